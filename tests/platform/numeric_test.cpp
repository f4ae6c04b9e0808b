#include "platform/numeric.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vandrel {
namespace {

TEST(SaturatingCast, NanZeroAndClampedToEveryTargetRange) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(saturating_cast<int>(nan), 0);
    EXPECT_EQ(saturating_cast<std::uint64_t>(nan), 0u);
    EXPECT_EQ(saturating_cast<int>(std::numeric_limits<float>::quiet_NaN()), 0);

    EXPECT_EQ(saturating_cast<int>(inf), std::numeric_limits<int>::max());
    EXPECT_EQ(saturating_cast<int>(-inf), std::numeric_limits<int>::min());
    EXPECT_EQ(saturating_cast<int>(3e9), std::numeric_limits<int>::max());
    EXPECT_EQ(saturating_cast<std::int64_t>(1e19), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(saturating_cast<std::int64_t>(-1e19), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(saturating_cast<std::uint64_t>(1.9e19), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(saturating_cast<std::uint64_t>(-1.0), 0u);
    EXPECT_EQ(saturating_cast<std::uint8_t>(300.0f), 255);
    EXPECT_EQ(saturating_cast<std::int16_t>(-40000.0f), -32768);
    // float's nearest value to INT32_MAX is 2^31, out of range.
    EXPECT_EQ(saturating_cast<std::int32_t>(2147483647.0f), std::numeric_limits<std::int32_t>::max());

    // In range: truncated toward zero.
    EXPECT_EQ(saturating_cast<int>(2.9), 2);
    EXPECT_EQ(saturating_cast<int>(-2.9), -2);
    EXPECT_EQ(saturating_cast<std::uint64_t>(0.5), 0u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(4294967294.0), 4294967294u);
}

}  // namespace
}  // namespace vandrel
