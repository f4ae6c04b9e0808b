/*
 * Checks the two ends that make_channel returns: order of delivery across threads, the timed
 * receive, and how one end learns that the other has gone. An end is dropped by moving it into a
 * short-lived local.
 */
#include "platform/channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vandrel {
namespace {

using namespace std::chrono_literals;

TEST(Channel, ManyProducersDeliverEverythingInPerSenderOrder) {
    auto [tx, rx] = make_channel<int>();
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([tx, p] {
            for (int i = 0; i < 1000; ++i) tx.send(p * 1000 + i);
        });
    }
    { auto drop = std::move(tx); }
    // Starting at -1 lets item 0 pass the strict comparison.
    std::vector<int> last(4, -1);
    int count = 0;
    while (auto v = rx.receive_for(5s)) {
        // A value holds its producer and position: 3042 is item 42 of producer 3.
        int p = *v / 1000;
        EXPECT_GT(*v % 1000, last[p]);
        last[p] = *v % 1000;
        ++count;
    }
    for (auto& t : producers) t.join();
    EXPECT_EQ(count, 4000);
    // The loop also ends after five silent seconds, so this confirms that it ended because the
    // senders had gone.
    EXPECT_TRUE(rx.closed());
}

TEST(Channel, ReceiveForTimesOutAndClosesWhenSendersAreGone) {
    auto [tx, rx] = make_channel<int>();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(rx.receive_for(50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_FALSE(rx.closed());

    std::thread closer([sender = std::move(tx)]() mutable {
        sender.send(7);
        auto dropped = std::move(sender);
    });
    EXPECT_EQ(rx.receive_for(5s), 7);
    // The last sender leaving wakes a waiting receiver at once.
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(rx.receive_for(5s));
    // Far below the 5s limit, so a receiver that merely timed out fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    closer.join();
    EXPECT_TRUE(rx.closed());
}

TEST(Channel, SendFailsOnceTheReceiverIsDropped) {
    auto [tx, rx] = make_channel<std::string>();
    EXPECT_TRUE(tx.send("a"));
    EXPECT_TRUE(tx.connected());
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send("b"));
    EXPECT_FALSE(tx.connected());
}

}  // namespace
}  // namespace vandrel
