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

}  // namespace
}  // namespace vandrel
