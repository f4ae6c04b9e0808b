// The one way a floating-point value becomes an integer: truncated toward
// zero, NaN as 0, and clamped to the target type's range (or to lo..hi), so
// no conversion is ever undefined; and the saturating sum of two counts.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace vandrel {

// trunc(x) clamped to lo..hi (lo when the range is empty); NaN gives 0
// clamped to the range.
template <std::integral T>
T float_to_int(double x, T lo = std::numeric_limits<T>::min(), T hi = std::numeric_limits<T>::max()) {
    if (hi < lo) hi = lo;
    if (std::isnan(x)) x = 0;
    if (x <= static_cast<double>(lo)) return lo;
    if (x >= static_cast<double>(hi)) return hi;
    return static_cast<T>(std::trunc(x));
}

// a + b, or the largest value where the sum would wrap.
constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace vandrel
