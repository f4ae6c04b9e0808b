/*
 * Four threads each add 20000 to a plain counter while a std::lock_guard holds the FairLock, so
 * two holders at once would show up as a total other than 80000.
 */
#include "terminal/fair_lock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace vandrel::terminal {
namespace {

TEST(FairLockTest, ExcludesConcurrentHolders) {
    FairLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                std::lock_guard guard(lock);
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
}

}  // namespace
}  // namespace vandrel::terminal
