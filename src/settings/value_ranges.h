// The ranges of the settings the Settings window edits, kept to when the file
// is read.
#pragma once

#include "settings/config.h"

namespace vandrel {

// A value's range in the Settings window; one read from the file outside it
// is clamped into it.
struct ValueRange {
    double lo = 0, hi = 0;
};
inline constexpr ValueRange kBufferFontSizeLimits{9, 40};
inline constexpr ValueRange kUiFontSizeLimits{11, 20};
inline constexpr ValueRange kTerminalFontSizeLimits{9, 32};
inline constexpr ValueRange kLineHeightLimits{1.0, 2.4};
inline constexpr ValueRange kCursorWidthLimits{1, 6};
inline constexpr ValueRange kAutosaveDelayLimits{100, 10000};

// Puts every value with a range into it; a value that is not a number takes
// its default.
void clamp_to_ranges(Settings& s);

}  // namespace vandrel
