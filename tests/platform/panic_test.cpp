#include "platform/panic.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string_view>

#include "platform/thread.h"

namespace {

// Prints what it was handed, so the dying child's stderr shows it.
void print_report(std::string_view thread, std::string_view message) {
    std::fprintf(stderr, "report of %.*s: %.*s\n", static_cast<int>(thread.size()), thread.data(),
                 static_cast<int>(message.size()), message.data());
}

TEST(Panic, AbortsWithTheMessageAfterTheReporter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without a reporter only the line on stderr.
    EXPECT_DEATH(vandrel::panic("no table"), "^vandrel: panic: no table");
    // The reporter runs first, on the panicking thread, with its name.
    EXPECT_DEATH(
        {
            vandrel::set_panic_reporter(&print_report);
            vandrel::name_current_thread("loader");
            vandrel::panic("bad icon theme");
        },
        "^report of loader: bad icon theme\nvandrel: panic: bad icon theme");
}

}  // namespace
