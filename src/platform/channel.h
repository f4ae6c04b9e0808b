// A multi-producer, single-consumer channel for handing values from worker
// threads to another thread (mostly the UI thread).
//
//   auto [tx, rx] = make_channel<Event>();
//   spawn_thread("worker", [tx] { tx.send(Event{}); });   // senders copy freely
//   while (auto e = rx.try_receive()) apply(*e);          // per frame, never blocks
//
// It is unbounded, or bounded (make_bounded_channel in bounded_channel.h):
// then a send waits while the queue holds `capacity` values, so a fast
// producer is held to the pace of its consumer.
//
// The channel is closed for the receiver once every sender is gone and the
// queue is empty; a send fails at once when the receiver is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vandrel {

namespace detail {
template <class T>
struct ChannelState {
    explicit ChannelState(std::size_t cap) : capacity(cap > 0 ? cap : 1) {}
    std::mutex mutex;
    std::condition_variable readable;  // a value arrived, or the last sender left
    std::condition_variable writable;  // room was made, or the receiver left
    std::deque<T> queue;
    std::size_t capacity;  // the most values the queue holds before a send waits
    std::size_t senders = 0;
    bool receiver_alive = true;

    bool has_room() const { return queue.size() < capacity; }
};
}  // namespace detail

enum class SendResult { Sent, Disconnected, TimedOut };

template <class T>
class Receiver;

template <class T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { close(); }

    // Waits for room as long as it takes (never, unbounded); false (and the
    // value dropped) when the receiver no longer exists.
    bool send(T value) const {
        if (!state_) return false;
        std::unique_lock lock(state_->mutex);
        state_->writable.wait(lock, [&] { return !state_->receiver_alive || state_->has_room(); });
        if (!state_->receiver_alive) return false;
        state_->queue.push_back(std::move(value));
        lock.unlock();
        state_->readable.notify_one();
        return true;
    }

    // Waits up to `timeout` for room. The value is dropped unless Sent.
    template <class Rep, class Period>
    SendResult send_for(T value, std::chrono::duration<Rep, Period> timeout) const {
        if (!state_) return SendResult::Disconnected;
        std::unique_lock lock(state_->mutex);
        const bool ready =
            state_->writable.wait_for(lock, timeout, [&] { return !state_->receiver_alive || state_->has_room(); });
        if (!state_->receiver_alive) return SendResult::Disconnected;
        if (!ready) return SendResult::TimedOut;
        state_->queue.push_back(std::move(value));
        lock.unlock();
        state_->readable.notify_one();
        return SendResult::Sent;
    }

    bool connected() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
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
        // Wakes a receiver blocked on an empty queue so it sees the close.
        if (last) state_->readable.notify_all();
        state_.reset();
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t capacity);
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }

    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { release(); }

    // The oldest waiting value, without blocking.
    std::optional<T> try_receive() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        return pop(lock);
    }

    // The oldest value, waiting for one; none once the channel is closed and empty.
    std::optional<T> receive() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop(lock);
    }

    // Waits up to `timeout` for a value. Returns at once, with nothing, when
    // the channel is closed and empty.
    template <class Rep, class Period>
    std::optional<T> receive_for(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->readable.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop(lock);
    }

    // Every sender is gone and nothing is left to take.
    bool closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->queue.empty() && state_->senders == 0;
    }

    bool valid() const { return state_ != nullptr; }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t capacity);
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    // Takes the front value under `lock` and tells a sender waiting for room.
    std::optional<T> pop(std::unique_lock<std::mutex>& lock) {
        if (state_->queue.empty()) return std::nullopt;
        std::optional<T> value(std::move(state_->queue.front()));
        state_->queue.pop_front();
        lock.unlock();
        state_->writable.notify_one();
        return value;
    }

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

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// `capacity` bounds the queue; the default leaves it unbounded.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity = std::numeric_limits<std::size_t>::max()) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace vandrel
