// The bounded channel: a send waits for room (at most its time-out), a
// receiver's end wakes a waiting sender, and the close reaches the receiver.
#include "platform/bounded_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/wait.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;

TEST(BoundedChannel, SendWaitsForRoomAndTimesOut) {
    auto [tx, rx] = make_bounded_channel<int>(2);
    EXPECT_EQ(tx.send_for(1, 0ms), SendResult::Sent);
    EXPECT_EQ(tx.send_for(2, 0ms), SendResult::Sent);
    EXPECT_EQ(tx.send_for(3, 20ms), SendResult::TimedOut);
    EXPECT_EQ(rx.receive(), 1);
    EXPECT_EQ(tx.send_for(4, 0ms), SendResult::Sent);
    // A sender blocked on a full channel goes on once the receiver takes one.
    std::atomic<bool> sent{false};
    std::thread t([&, tx2 = tx] {
        tx2.send(5);
        sent = true;
    });
    EXPECT_FALSE(test::wait_until([&] { return sent.load(); }, 100ms));
    EXPECT_EQ(rx.receive(), 2);
    t.join();
    EXPECT_TRUE(sent);
    tx.close();
    EXPECT_EQ(rx.receive(), 4);
    EXPECT_EQ(rx.receive(), 5);
    EXPECT_EQ(rx.receive(), std::nullopt);  // every sender gone
}

TEST(BoundedChannel, ASendToAGoneReceiverFailsAtOnce) {
    auto [tx, rx] = make_bounded_channel<int>(1);
    EXPECT_EQ(tx.send_for(1, 0ms), SendResult::Sent);
    std::thread t([&] {
        EXPECT_EQ(tx.send_for(2, 10s), SendResult::Disconnected);  // woken by the receiver's end
    });
    { auto gone = std::move(rx); }
    t.join();
}

}  // namespace
}  // namespace vandrel
