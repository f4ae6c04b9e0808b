// The painters of an editor pane: each draws one layer of the frame from
// the frame's view model (editor/view_model.h) into the window's draw list.
// `Editor::show` calls them back to front; a new layer is one more painter
// and one more line there.
#pragma once

#include <imgui.h>

#include "editor/overlays.h"
#include "editor/view_model.h"
#include "editor_view/view.h"

namespace vandrel::editor_view {

// What every painter of one frame shares.
struct PaintFrame {
    gui::Context& ctx;
    ImDrawList* dl;
    const EditorParams& params;
    const editor::FrameModel& model;
    Rect area;
    float font_size = 16;
    bool focused = false;
    double now = 0;
    float text_left = 0;  // left edge of the text's clip: the gutter's right edge, or the area's left in the REPL
};

ImU32 paint_color(Color c);
ImU32 paint_color(Color c, std::uint8_t alpha);
// An alpha of 0..255 from a double, clamped and truncated.
std::uint8_t paint_alpha(double a);
// The editor's monospace font at `size`, or ImGui's current font.
ImFont* editor_font(float size);
// The width of one cell of the editor font at `font_size` (the advance of M).
float editor_char_width(float font_size);
// Filled, rounded boxes over the chars start..end on every visible line.
void paint_range(const Editor& e, const PaintFrame& f, std::uint64_t start, std::uint64_t end, ImU32 color);
// The same over a span of chars.
inline void paint_range(const Editor& e, const PaintFrame& f, editor::CharSpan r, ImU32 color) {
    paint_range(e, f, r.start.value, r.end.value, color);
}

void paint_active_line(const Editor& e, const PaintFrame& f);
void paint_bracket_pair(const Editor& e, const PaintFrame& f);
void paint_occurrences(const Editor& e, const PaintFrame& f);
void paint_find_matches(Editor& e, const PaintFrame& f);
void paint_flash(Editor& e, const PaintFrame& f);
void paint_selections(const Editor& e, const PaintFrame& f);
void paint_indent_guides(const Editor& e, const PaintFrame& f);
void paint_text_rows(const Editor& e, const PaintFrame& f);
void paint_carets(Editor& e, const PaintFrame& f);
void paint_gutter(const Editor& e, const PaintFrame& f);

// The toolkit's layout of one line, as the text paints it.
LaidOutRow lay_out_row(const LineJob& job, float size);

// The sticky header (painters_overlays.cpp). Its click target is submitted
// before the text so it takes the pointer first (true when it did); a click
// is served at the start of the next frame.
struct StripState;
std::optional<editor::StickyForm> current_sticky_form(const Editor& e);
bool sticky_header_input(Editor& e, Rect area);
void serve_sticky_jump(Editor& e);
void paint_sticky_header(Editor& e, const PaintFrame& f);
// The hovered token's hints (definition underline, binding arrows) and,
// after the rest delay, the hover popup.
void paint_hover(Editor& e, const PaintFrame& f, const PointerFacts& pointer, bool hovered, const StripState& strip);
// The focused editor's caret rectangle for the input method.
void report_ime_area(const Editor& e, gui::Context& ctx, bool focused);
// Where the primary caret is shown: on vim's visual cursor in a visual mode,
// which lies inside the selection (the selection's head may not).
CharPos shown_primary_caret(const Editor& e);

}  // namespace vandrel::editor_view
