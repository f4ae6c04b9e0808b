// The messages the UI thread (and replies from the reader thread itself)
// send to a terminal's event loop, with the eventfd that wakes its poll.
#pragma once

#include <atomic>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "terminal/types.h"

namespace vandrel::terminal {

namespace msg {
struct Input {
    std::string bytes;
};
struct Resize {
    TextAreaSize size;
};
struct Shutdown {};
}  // namespace msg

using LoopMessage = std::variant<msg::Input, msg::Resize, msg::Shutdown>;

class LoopChannel {
public:
    static std::expected<std::shared_ptr<LoopChannel>, std::error_code> create();
    explicit LoopChannel(int event_fd) : event_fd_(event_fd) {}
    ~LoopChannel();
    LoopChannel(const LoopChannel&) = delete;
    LoopChannel& operator=(const LoopChannel&) = delete;

    // Queues the message and wakes the loop; false once the loop has ended.
    bool send(LoopMessage message);
    // The loop's side: everything queued, clearing the wake-up.
    std::vector<LoopMessage> take();
    // The loop has ended: later sends fail.
    void close();
    int wake_fd() const { return event_fd_; }
    // A shutdown message is queued: the loop stops feeding output at once.
    bool shutdown_requested() const { return shutdown_.load(std::memory_order_relaxed); }

private:
    std::mutex mutex_;
    std::deque<LoopMessage> queue_;
    bool closed_ = false;
    std::atomic<bool> shutdown_{false};
    int event_fd_ = -1;
};

// The sending end handed to the session and the listener.
class LoopSender {
public:
    LoopSender() = default;
    explicit LoopSender(std::shared_ptr<LoopChannel> channel) : channel_(std::move(channel)) {}
    bool send(LoopMessage message) const { return channel_ && channel_->send(std::move(message)); }

private:
    std::shared_ptr<LoopChannel> channel_;
};

}  // namespace vandrel::terminal
