// A bounded multi-producer, single-consumer channel: a send waits while the
// queue holds `capacity` values, so a fast producer is held to the pace of
// its consumer (channel.h is the unbounded one).
//
//   auto [tx, rx] = make_bounded_channel<Frame>(4);
//   tx.send_for(frame, 5s);                       // waits for room, at most 5 s
//   while (auto f = rx.receive()) write(*f);      // until every sender is gone
//
// The channel is closed for the receiver once every sender is gone and the
// queue is empty; a send fails at once when the receiver is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vandrel {

namespace detail {
template <class T>
struct BoundedState {
    explicit BoundedState(std::size_t cap) : capacity(cap > 0 ? cap : 1) {}
    std::mutex mutex;
    std::condition_variable readable;  // a value arrived, or the last sender left
    std::condition_variable writable;  // room was made, or the receiver left
    std::deque<T> queue;
    std::size_t capacity;
    std::size_t senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

enum class SendResult { Sent, Disconnected, TimedOut };

template <class T>
class BoundedReceiver;

template <class T>
class BoundedSender {
public:
    BoundedSender() = default;
    BoundedSender(const BoundedSender& other) : state_(other.state_) { attach(); }
    BoundedSender(BoundedSender&& other) noexcept : state_(std::move(other.state_)) {}
    BoundedSender& operator=(BoundedSender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~BoundedSender() { close(); }

    // Waits up to `timeout` for room. The value is dropped unless Sent.
    template <class Rep, class Period>
    SendResult send_for(T value, std::chrono::duration<Rep, Period> timeout) const {
        if (!state_) return SendResult::Disconnected;
        std::unique_lock lock(state_->mutex);
        const bool ready = state_->writable.wait_for(lock, timeout, [&] {
            return !state_->receiver_alive || state_->queue.size() < state_->capacity;
        });
        if (!state_->receiver_alive) return SendResult::Disconnected;
        if (!ready) return SendResult::TimedOut;
        state_->queue.push_back(std::move(value));
        lock.unlock();
        state_->readable.notify_one();
        return SendResult::Sent;
    }

    // Waits for room as long as it takes; false when the receiver is gone.
    bool send(T value) const {
        if (!state_) return false;
        std::unique_lock lock(state_->mutex);
        state_->writable.wait(lock, [&] { return !state_->receiver_alive || state_->queue.size() < state_->capacity; });
        if (!state_->receiver_alive) return false;
        state_->queue.push_back(std::move(value));
        lock.unlock();
        state_->readable.notify_one();
        return true;
    }

    bool is_open() const { return state_ != nullptr; }

    // This sender lets go; the receiver sees the close once all have.
    void close() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->readable.notify_all();
        state_.reset();
    }

private:
    template <class U>
    friend std::pair<BoundedSender<U>, BoundedReceiver<U>> make_bounded_channel(std::size_t capacity);
    explicit BoundedSender(std::shared_ptr<detail::BoundedState<T>> state) : state_(std::move(state)) { attach(); }

    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }

    std::shared_ptr<detail::BoundedState<T>> state_;
};

template <class T>
class BoundedReceiver {
public:
    BoundedReceiver() = default;
    BoundedReceiver(const BoundedReceiver&) = delete;
    BoundedReceiver& operator=(const BoundedReceiver&) = delete;
    BoundedReceiver(BoundedReceiver&& other) noexcept : state_(std::move(other.state_)) {}
    BoundedReceiver& operator=(BoundedReceiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~BoundedReceiver() { release(); }

    // The oldest value, waiting for one; none once the channel is closed and empty.
    std::optional<T> receive() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (state_->queue.empty()) return std::nullopt;
        std::optional<T> value(std::move(state_->queue.front()));
        state_->queue.pop_front();
        lock.unlock();
        state_->writable.notify_one();
        return value;
    }

    // The oldest value without waiting.
    std::optional<T> try_receive() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        if (state_->queue.empty()) return std::nullopt;
        std::optional<T> value(std::move(state_->queue.front()));
        state_->queue.pop_front();
        lock.unlock();
        state_->writable.notify_one();
        return value;
    }

private:
    template <class U>
    friend std::pair<BoundedSender<U>, BoundedReceiver<U>> make_bounded_channel(std::size_t capacity);
    explicit BoundedReceiver(std::shared_ptr<detail::BoundedState<T>> state) : state_(std::move(state)) {}

    void release() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        // Senders waiting for room learn that nobody will make any.
        state_->writable.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::BoundedState<T>> state_;
};

template <class T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> make_bounded_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::BoundedState<T>>(capacity);
    return {BoundedSender<T>(state), BoundedReceiver<T>(state)};
}

}  // namespace vandrel
