// The one polling helper of the tests: wait for a state, never for a time.
#pragma once

#include <chrono>
#include <thread>

namespace vandrel::test {

// Polls `cond` every `poll` until it holds or `limit` has passed; its last value.
template <class F>
bool wait_until(F&& cond, std::chrono::milliseconds limit,
                std::chrono::milliseconds poll = std::chrono::milliseconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(poll);
    }
    return cond();
}

}  // namespace vandrel::test
