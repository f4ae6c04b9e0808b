// The grid's lock: a ticket lock, so a thread that asks for it is served
// before the holder can take it again. The reader thread re-locks the grid
// for every read; a plain mutex would let it starve the UI thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace vandrel::terminal {

class FairLock {
public:
    void lock() {
        const std::uint32_t ticket = next_.fetch_add(1, std::memory_order_relaxed);
        for (;;) {
            const std::uint32_t serving = serving_.load(std::memory_order_acquire);
            if (serving == ticket) return;
            serving_.wait(serving, std::memory_order_acquire);
        }
    }
    void unlock() {
        serving_.fetch_add(1, std::memory_order_release);
        serving_.notify_all();
    }

private:
    std::atomic<std::uint32_t> next_{0};
    std::atomic<std::uint32_t> serving_{0};
};

}  // namespace vandrel::terminal
