// The signature box: the bluebox of the call around the caret, painted in
// the bottom-right corner of the editor while the definitions editor has
// the keyboard.
#pragma once

#include <imgui.h>

#include <cstddef>

namespace vandrel::gui {
class Context;
}

namespace vandrel {

struct Workbench;
struct RacketTools;

inline constexpr std::size_t kBlueboxLines = 6;  // lines shown at most

// Monospace at max(round(clamp(size, 8, 48) × 0.72), 11) points.
float bluebox_font_size(float buffer_font_size);
// The box's widest text: min(0.6 × the editor's width, 560) less the margins.
float bluebox_width_limit(float editor_width);
inline float bluebox_text_width(float editor_width) { return bluebox_width_limit(editor_width) - 24; }

// Paints the active document's `name_bluebox` over the editor rectangle
// (x0, y0, x1, y1) in the current window; nothing unless its definitions
// editor holds the keyboard.
void show_bluebox_popup(const Workbench& wb, const RacketTools& tools, gui::Context& ctx, ImVec4 editor_rect);

}  // namespace vandrel
