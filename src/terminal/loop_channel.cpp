/*
 * Passes messages to the event loop through a locked queue and an eventfd that the loop can poll.
 * The queue carries the messages; the descriptor's counter only says that something is waiting.
 */
#include "terminal/loop_channel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vandrel::terminal {

std::expected<std::shared_ptr<LoopChannel>, std::error_code> LoopChannel::create() {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    return std::make_shared<LoopChannel>(fd);
}

LoopChannel::~LoopChannel() {
    if (event_fd_ >= 0) ::close(event_fd_);
}

bool LoopChannel::send(LoopMessage message) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        if (std::holds_alternative<msg::Shutdown>(message)) shutdown_.store(true, std::memory_order_relaxed);
        queue_.push_back(std::move(message));
    }
    const std::uint64_t one = 1;
    // The counter only saturates after 2^64 - 2 unread wake-ups; a failed
    // write then still leaves the descriptor readable.
    [[maybe_unused]] const ssize_t n = ::write(event_fd_, &one, sizeof one);
    return true;
}

std::vector<LoopMessage> LoopChannel::take() {
    // The counter is cleared before the queue is emptied. A message queued in between is taken now
    // and at worst leaves a wake-up with nothing to take; the other order could swallow the
    // wake-up of a message still queued.
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(event_fd_, &count, sizeof count);
    std::lock_guard lock(mutex_);
    std::vector<LoopMessage> out(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
    return out;
}

void LoopChannel::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
}

}  // namespace vandrel::terminal
