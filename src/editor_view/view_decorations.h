// Painters of what other subsystems attach to an editor (marked ranges,
// inline images and their preview, problem underlines, line notes, failed
// test badges) and of the overview strip along its right edge. Each is one
// step of `Editor::show`; the geometry they use is editor/decorations.h.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "editor_view/view.h"
#include "gui/text_layout.h"

namespace vandrel::gui {
class TextureCache;
}

namespace vandrel::editor_view {

// What every decoration painter needs of the frame.
struct DecorationFrame {
    ImDrawList* dl = nullptr;
    std::uint64_t first = 0, last = 0;  // visible lines
    double now = 0;
    std::optional<Vec2> pointer;
    ImVec2 clip_min, clip_max;  // the editor's visible part
    float font_size = 16;
};

// Shades chars start..end on the visible lines (the editor's range painter).
using RangePainter = std::function<void(std::uint64_t start, std::uint64_t end, ImU32 colour)>;

// The colour of a marked range kind, and its fill alpha on this theme.
Color mark_color(editor::MarkKind kind, const Theme& theme);
std::uint8_t mark_fill_alpha(editor::MarkKind kind, const Theme& theme);

// Marked ranges: shading and underline in the text; in the gutter, the
// pointer of the visualizer's step (kind 4) and dots of its work ranges
// (kind 5).
void paint_marked_ranges(const Editor& e, const Theme& theme, const DecorationFrame& f, const RangePainter& paint_range);
void paint_marked_range_marks(const Editor& e, const Theme& theme, const DecorationFrame& f);

// Inline images over their placeholders; the image under the pointer, if any.
std::optional<InlineImage> paint_inline_images(const Editor& e, const DecorationFrame& f, gui::TextureCache* textures);
// The hover preview of an image at the pointer, with its "{} × {}" label.
void image_preview_popup(const InlineImage& image, Vec2 pointer, gui::TextureCache* textures);

// What `show_image_preview` drew: the images' boxes and the open preview's
// image box, if any (screen points).
struct ImagePreviewShown {
    std::vector<editor::BoxF> images;
    std::optional<editor::BoxF> preview;
};
// The images of a laid-out text (its placeholder chars found in `images`)
// drawn `h` points high at `origin`, through the same texture entries as the
// editor's inline images; the one under the pointer opens an enlarged
// preview. For texts outside the editor.
ImagePreviewShown show_image_preview(ImDrawList* dl, const gui::Galley& galley, std::u32string_view text,
                                     const editor::ImageMap& images, Vec2 origin, float h, gui::TextureCache* textures);

// A problem colour faded to `fade` (all four premultiplied channels scaled).
Color faded_color(Color c, float fade);
// Zigzag underlines of the shown problems, fading in; true while one fades.
bool paint_problem_underlines(Editor& e, const Theme& theme, const DecorationFrame& f);

// The layout job of the notes on one line.
gui::LayoutJob line_notes_job(std::span<const editor::LineNote* const> notes, const Theme& theme, float font_size);
void paint_line_notes(const Editor& e, const Theme& theme, const DecorationFrame& f);

// Failed test badges after the end of their line.
void paint_test_badges(const Editor& e, const Theme& theme, const Settings& settings, const DecorationFrame& f);

// The overview strip's pointer handling, before the text sees the pointer.
struct StripState {
    editor::StripGeometry geometry;
    bool hot = false;            // hovered or dragged: the thumb lights up
    bool took_pointer = false;   // the text must not see this frame's pointer
    bool dragged = false;        // held down on the strip: the wheel waits
};
StripState scrollbar_input(Editor& e, Rect area, const ViewMetrics& m);
// Marks of find matches, problems, the visualizer's ranges and the caret
// line, then the thumb.
void paint_scrollbar(const Editor& e, const Theme& theme, const StripState& strip, const ViewMetrics& m,
                     ImDrawList* dl);

}  // namespace vandrel::editor_view
