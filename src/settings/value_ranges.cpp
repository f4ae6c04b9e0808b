/*
 * Pulls settings back into the header's ranges, taking the replacement for a non-finite float from
 * a default-constructed Settings.
 */
#include "settings/value_ranges.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vandrel {

namespace {

float clamped(float v, ValueRange r, float fallback) {
    // std::clamp would hand a NaN straight back, since comparisons with it are false; an infinity
    // also takes the default, not the nearest limit.
    if (!std::isfinite(v)) return fallback;
    return std::clamp(v, static_cast<float>(r.lo), static_cast<float>(r.hi));
}

}  // namespace

void clamp_to_ranges(Settings& s) {
    const Settings d;
    s.buffer_font_size = clamped(s.buffer_font_size, kBufferFontSizeLimits, d.buffer_font_size);
    s.ui_font_size = clamped(s.ui_font_size, kUiFontSizeLimits, d.ui_font_size);
    s.terminal_font_size = clamped(s.terminal_font_size, kTerminalFontSizeLimits, d.terminal_font_size);
    s.line_height = clamped(s.line_height, kLineHeightLimits, d.line_height);
    s.cursor_width = clamped(s.cursor_width, kCursorWidthLimits, d.cursor_width);
    // An integer needs no finite check: 50 becomes 100 and 20000 becomes 10000.
    s.autosave_delay_ms = std::clamp<std::uint64_t>(s.autosave_delay_ms, static_cast<std::uint64_t>(kAutosaveDelayLimits.lo),
                                                    static_cast<std::uint64_t>(kAutosaveDelayLimits.hi));
}

}  // namespace vandrel
