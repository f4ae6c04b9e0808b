// The one float-to-integer conversion: truncation, NaN, infinities and
// values outside the target's range never reach an undefined cast.
#include "platform/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace vandrel {
namespace {

TEST(FloatToInt, TruncatesAndClampsEveryInput) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        int lo, hi, want;
    };
    const Case cases[] = {
        {1.8, 0, 255, 1},       {-1.8, -10, 10, -1}, {1.8, 0, 0, 0},    {300.0, 0, 255, 255},
        {-5.0, 0, 255, 0},      {std::nan(""), 3, 9, 3}, {std::nan(""), -3, 9, 0}, {inf, 0, 24, 24},
        {-inf, 0, 24, 0},       {1e300, 0, 24, 24},  {24.0, 0, 24, 24}, {7.0, 9, 3, 9},  // an empty range gives lo
    };
    for (const Case& c : cases) EXPECT_EQ(float_to_int<int>(c.x, c.lo, c.hi), c.want) << c.x;
    EXPECT_EQ(float_to_int<std::uint8_t>(255.9), 255);
    EXPECT_EQ(float_to_int<std::uint8_t>(-0.5), 0);
    EXPECT_EQ(float_to_int<std::int64_t>(1e30), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(float_to_int<std::size_t>(-1e30), 0u);
}

TEST(FloatToInt, NanZeroAndClampedToEveryTargetRange) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(float_to_int<int>(nan), 0);
    EXPECT_EQ(float_to_int<std::uint64_t>(nan), 0u);
    EXPECT_EQ(float_to_int<int>(std::numeric_limits<float>::quiet_NaN()), 0);

    EXPECT_EQ(float_to_int<int>(inf), std::numeric_limits<int>::max());
    EXPECT_EQ(float_to_int<int>(-inf), std::numeric_limits<int>::min());
    EXPECT_EQ(float_to_int<int>(3e9), std::numeric_limits<int>::max());
    EXPECT_EQ(float_to_int<std::int64_t>(1e19), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(float_to_int<std::int64_t>(-1e19), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(float_to_int<std::uint64_t>(1.9e19), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(float_to_int<std::uint64_t>(-1.0), 0u);
    EXPECT_EQ(float_to_int<std::uint8_t>(300.0f), 255);
    EXPECT_EQ(float_to_int<std::int16_t>(-40000.0f), -32768);
    // float's nearest value to INT32_MAX is 2^31, out of range.
    EXPECT_EQ(float_to_int<std::int32_t>(2147483647.0f), std::numeric_limits<std::int32_t>::max());

    // In range: truncated toward zero.
    EXPECT_EQ(float_to_int<int>(2.9), 2);
    EXPECT_EQ(float_to_int<int>(-2.9), -2);
    EXPECT_EQ(float_to_int<std::uint64_t>(0.5), 0u);
    EXPECT_EQ(float_to_int<std::uint32_t>(4294967294.0), 4294967294u);
}

}  // namespace
}  // namespace vandrel
