// The ranges of the settings the Settings window edits, kept to when the file
// is read, and what the user is told when the file cannot be used.
#pragma once

#include <optional>
#include <string>
#include <vector>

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

// The reader's error once, when the file read at start was unusable and the
// user was not told yet (none after take_held_settings_error told it); the
// program says it from its first frame on.
std::optional<std::string> take_unusable_settings_error();
// What reading settings.json put into range, once: one text per value
// ("buffer_font_size 1e308 is outside 9 to 40; 40 is used"), for a toast each.
std::vector<std::string> take_settings_notices();
// The toast telling the user that settings.json cannot be used.
std::string settings_error_notice(const std::string& error);

}  // namespace vandrel
