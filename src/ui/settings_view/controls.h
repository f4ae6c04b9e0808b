// The controls at the right end of the settings rows: the option row shared
// with other dialogs, and one control per kind of setting. Each draws from the
// current value every frame and writes a change straight into the field; the
// Settings window saves afterwards. The on/off switch is `toggle_switch` in
// ui/widgets.h, shared with the whole workbench.
//
// Controls are drawn into a `ControlArea` (rows.h), which places their parts
// from the right edge leftwards: the first part added is the rightmost.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/config.h"
#include "settings/theme.h"
#include "settings/value_ranges.h"

namespace vandrel {

class ControlArea;

// ---------------------------------------------------------------------------
// Shared widgets
// ---------------------------------------------------------------------------

// A ring with the label beside it, (label width + 30) × 26; the ring and its
// dot in the accent colour when `selected`. Changes nothing itself: true when
// clicked this frame. Its id comes from the label under the current id stack.
bool radio_row(const Theme& theme, bool selected, std::string_view label);

// ---------------------------------------------------------------------------
// Row controls
// ---------------------------------------------------------------------------

// The fixed ranges and speeds of the drag values.
struct DragRange {
    double lo = 0, hi = 0;
    double speed = 1;  // change per pixel dragged
};
inline constexpr DragRange kBufferFontSizeRange{kBufferFontSizeLimits.lo, kBufferFontSizeLimits.hi, 0.25};
inline constexpr DragRange kUiFontSizeRange{kUiFontSizeLimits.lo, kUiFontSizeLimits.hi, 0.1};
inline constexpr DragRange kTerminalFontSizeRange{kTerminalFontSizeLimits.lo, kTerminalFontSizeLimits.hi, 0.25};
inline constexpr DragRange kLineHeightRange{kLineHeightLimits.lo, kLineHeightLimits.hi, 0.01};
inline constexpr DragRange kAutosaveDelayRange{kAutosaveDelayLimits.lo, kAutosaveDelayLimits.hi, 10};

// What a drag value keeps after an edit: `edited` clamped into the range, or
// `previous` when the edit is not a finite number (typed "nan" or "inf").
double drag_result(double previous, double edited, const DragRange& range);

// The caret width a slider edit keeps: snapped to steps of 0.5 within 1 … 6,
// or `previous` for a value that is not a finite number.
float snap_caret_width(float previous, float edited);

// "Bar", "Block", "Underline" as selectable buttons.
void caret_shape_choice(ControlArea& area, CursorShape& shape);
// A slider 1 … 6 in steps of 0.5, " px".
void caret_width_slider(ControlArea& area, float& width);
// While `on`, a colour button on `shown`; then a switch over `on`. Writes
// `cursor_color` as "#RRGGBB" when the colour changes or the switch turns on,
// and removes it when the switch turns off.
void caret_color_control(ControlArea& area, const Theme& theme, bool on, Color shown,
                         std::optional<std::string>& cursor_color);
// "Highlights", "Lines", "Off" as selectable buttons.
void indent_style_choice(ControlArea& area, IndentStyle& style);
// While `autosave` is on, a drag value for the delay (100 … 10000 ms); then
// a switch over `autosave`.
void autosave_control(ControlArea& area, const Theme& theme, bool& autosave, std::uint64_t& delay_ms);
// A combo box (id salt "memory-limit", 120 wide) of 128, 256, 512, 1024,
// 2048 MB and no limit.
void memory_limit_combo(ControlArea& area, std::optional<std::uint64_t>& limit_mb);
// A drag value over a font size in `range`, " px".
void font_size_field(ControlArea& area, std::string_view id, float& size, const DragRange& range);
// A drag value over the line height, 1.0 … 2.4.
void line_height_field(ControlArea& area, float& line_height);
// One-line fields 220 wide over a page's text buffer: placeholder "auto",
// and "$SHELL".
void racket_path_field(ControlArea& area, std::string& text);
void shell_field(ControlArea& area, std::string& text);
// A switch over a plain bool row's field.
void bool_switch(ControlArea& area, const Theme& theme, std::string_view id, bool& value);

// The text for a memory limit: "No limit", "512 MB", "1 GB", "1.5 GB".
std::string memory_limit_label(std::optional<std::uint64_t> limit_mb);

}  // namespace vandrel
