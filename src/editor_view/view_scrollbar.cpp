// The editor's vertical scrollbar: a 12-point strip along the right edge
// that scrolls when dragged or clicked and shows the whole document in
// small: find matches, problems, the visualizer's ranges and the caret line.
#include <imgui.h>

#include <algorithm>

#include "editor_view/view_decorations.h"

namespace vandrel::editor {

namespace {

// Handles the pointer on the scrollbar strip and later in the frame paints it. The input half must
// run before the text area is submitted; it changes the editor's scroll directly and returns a
// StripState. That state carries the geometry to the painter, so the strip is drawn where it was
// pressed, and tells the text area when the pointer is taken. Both halves measure in whole
// document height, which is the line count times the row height plus the extra scroll space.
ImU32 col(Color c) { return to_straight_u32(c); }
ImU32 col(Color c, std::uint8_t alpha) { return to_straight_u32(color_with_alpha(c, alpha)); }

StripGeometry geometry_of(Rect area, const ViewMetrics& m) {
    const float content = static_cast<float>(static_cast<double>(m.line_count) * m.row_height) + m.scroll_space;
    return strip_geometry(area.min.y, area.max.y, area.max.x, m.view_height, content);
}

}  // namespace

StripState scrollbar_input(Editor& e, Rect area, const ViewMetrics& m) {
    StripState state;
    state.geometry = geometry_of(area, m);
    const StripGeometry& g = state.geometry;
    if (!g.shown) return state;
    // Submitted before the text area, so a press here never reaches the text.
    ImGui::SetCursorScreenPos(ImVec2(g.left, g.track_top));
    // The height is kept at 1 or more because ImGui asserts that an invisible button has a size.
    ImGui::InvisibleButton("vscroll", ImVec2(kStripWidth, std::max(g.track, 1.0f)), ImGuiButtonFlags_MouseButtonLeft);
    const ImGuiIO& io = ImGui::GetIO();
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    // The pointer's way to the press is no drag.
    if (active && !ImGui::IsItemActivated() && io.MouseDown[0] && io.MouseDelta.y != 0)
        e.scroll.y = g.dragged(e.scroll.y, io.MouseDelta.y);
    const float threshold = io.MouseDragThreshold;
    // A click counts on release, with the pointer still on the strip. The distance is squared, so
    // a threshold of 6 accepts a farthest travel of 5 (25 < 36). As it is the farthest point that
    // counts, a drag that returns to its start is no click.
    if (ImGui::IsItemDeactivated() && hovered && io.MouseDragMaxDistanceSqr[0] < threshold * threshold)
        e.scroll.y = g.clicked(e.scroll.y, io.MousePos.y);
    // Active keeps the strip lit, and the pointer taken, while a drag wanders off it.
    state.hot = hovered || active;
    state.took_pointer = hovered || active;
    return state;
}

void paint_scrollbar(const Editor& e, const Theme& theme, const StripState& strip, const ViewMetrics& m,
                     ImDrawList* dl) {
    const StripGeometry& g = strip.geometry;
    if (!g.shown) return;
    const Buffer& buf = e.buffer;
    const float s = g.left, right = g.right, rh = m.row_height;
    const std::uint64_t n = m.line_count;
    // Marks are placed by line, so several on one line share the same height.
    auto y_of = [&](std::uint64_t pos) { return g.line_y(buf.char_to_line(pos), rh, n); };
    dl->PushClipRect(ImVec2(s, g.track_top), ImVec2(right, g.track_top + g.track), true);

    if (e.find.open) {
        // The cap bounds the work of a frame; matches past it get no mark.
        const std::size_t count = std::min(e.find.matches.size(), kMaxFindMarks);
        for (std::size_t i = 0; i < count; ++i) {
            const float y = y_of(e.find.matches[i].start);
            dl->AddRectFilled(ImVec2(s + 2, y), ImVec2(s + 6, y + 2), col(theme.text_accent, 180));
        }
    }
    for (const Problem& p : e.problems) {
        // The edit position is the caret's place after a typed edit, so a problem held there stays
        // off the strip for now.
        if (problem_held(p, e.edit_pos)) continue;
        const float y = y_of(p.start);
        dl->AddRectFilled(ImVec2(right - 6, y), ImVec2(right - 2, y + 3), col(p.severity == 0 ? theme.error : theme.warning),
                          1);
    }
    for (const MarkedRange& r : e.marked_ranges) {
        if (!is_mark(r, MarkKind::VisualizerStep) && !is_mark(r, MarkKind::VisualizerWork)) continue;
        const float y = y_of(r.start);
        dl->AddRectFilled(ImVec2(s + 2, y), ImVec2(s + 6, y + 3),
                          col(is_mark(r, MarkKind::VisualizerStep) ? theme.text_accent : mark_color(r.kind, theme)), 1);
    }
    const float yc = y_of(buf.primary_selection().head);
    dl->AddLine(ImVec2(s + 2, yc), ImVec2(right - 2, yc), col(theme.text, 70), 1.5f);

    // The scroll is read here rather than taken from the input half, so the thumb shows where this
    // frame's scrolling ended. It is painted last and lies over the marks.
    const float top = g.thumb_top(e.scroll.y);
    dl->AddRectFilled(ImVec2(s + 3, top), ImVec2(s + 9, top + g.thumb),
                      col(strip.hot ? theme.scrollbar_thumb_hover : theme.scrollbar_thumb), 4);
    dl->PopClipRect();
}

}  // namespace vandrel::editor
