// Drawing the toasts: where each one goes, its glyph and colour, and the
// timed repaint that makes it vanish on time.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "workbench/toasts.h"
#include "gui/application.h"
#include "settings/theme.h"

namespace vandrel {

inline constexpr float kToastContentWidth = 420;
inline constexpr float kToastMarginX = 14, kToastMarginY = 10;
inline constexpr float kToastRadius = 10;
inline constexpr float kToastGlyphSize = 18;
inline constexpr float kToastRight = 16, kToastBottom = 48, kToastGap = 8;

struct ToastBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the frame, margins included
    friend bool operator==(const ToastBox&, const ToastBox&) = default;
};

// Frames for toasts with these content heights (oldest first), anchored at
// the bottom right of a screen of `width` × `height`: the newest lowest,
// each older one above the previous with a gap.
std::vector<ToastBox> layout_toasts(std::span<const float> content_heights, float width, float height);

// The glyph (UTF-8, icons-filled family) and colour of a kind.
std::string_view toast_glyph(ToastKind kind);
Color toast_color(const Theme& theme, ToastKind kind);

// Seconds until the soonest expiry, floored at 0.05; none when every toast
// stays for good (or there is none).
std::optional<double> toast_repaint_delay(std::span<const Toast> toasts, double now);

// Drops expired toasts, draws the rest above everything, and asks for the
// repaint that removes the next one.
void show_toasts(ToastList& list, const Theme& theme, gui::Context& ctx);

}  // namespace vandrel
