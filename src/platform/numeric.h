// Turning floating-point values (widths, positions, pixel sizes, counts
// computed from them) into integers without undefined behaviour: a cast of
// NaN or of a value outside the target's range is undefined in C++.
#pragma once

#include <concepts>
#include <limits>

namespace vandrel {

// `v` truncated toward zero into T: NaN gives 0, values beyond T's range
// give T's smallest or largest value.
template <std::integral T, std::floating_point F>
constexpr T saturating_cast(F v) {
    if (v != v) return 0;
    // The bounds as F: the largest rounds up to a power of two, so anything at
    // or above it is out of range and the cast below always fits.
    constexpr F lo = static_cast<F>(std::numeric_limits<T>::min());
    constexpr F hi = static_cast<F>(std::numeric_limits<T>::max());
    if (v <= lo) return std::numeric_limits<T>::min();
    if (v >= hi) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

}  // namespace vandrel
