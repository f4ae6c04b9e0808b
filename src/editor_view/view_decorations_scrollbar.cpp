// The editor's vertical scrollbar: a 12-point strip along the right edge
// that scrolls when dragged or clicked and shows the whole document in
// small: find matches, problems, the visualizer's ranges and the caret line.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor_view/view_decorations.h"
#include "gui/im_color.h"

namespace vandrel::editor_view {

namespace {


editor::StripGeometry geometry_of(Rect area, const ViewMetrics& m) {
    const float content = static_cast<float>(static_cast<double>(m.line_count) * m.row_height) + m.scroll_space;
    return editor::strip_geometry(area.min.y, area.max.y, area.max.x, m.view_height, content);
}

// The pixel rows of the track that hold a mark of one colour. Thousands of
// marks share a few hundred rows, so each run of neighbouring rows is drawn
// as one mark from its first row to its last (the union of the marks it
// stands for), which keeps the draw list small whatever the count.
class MarkedRows {
public:
    explicit MarkedRows(const editor::StripGeometry& g)
        : top_(g.track_top), rows_(static_cast<std::size_t>(std::clamp(g.track, 0.0f, 1e6f)) + 1, false) {}
    void add(float y) {
        const float r = std::floor(y - top_);
        if (r >= 0 && r < static_cast<float>(rows_.size())) rows_[static_cast<std::size_t>(r)] = true;
    }
    // Calls draw(top, bottom) with the tops of each run's first and last row.
    template <class Draw>
    void draw_runs(Draw&& draw) const {
        for (std::size_t i = 0; i < rows_.size();) {
            if (!rows_[i]) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j + 1 < rows_.size() && rows_[j + 1]) ++j;
            draw(top_ + static_cast<float>(i), top_ + static_cast<float>(j));
            i = j + 1;
        }
    }

private:
    float top_;
    std::vector<bool> rows_;
};

}  // namespace

StripState scrollbar_input(Editor& e, Rect area, const ViewMetrics& m) {
    StripState state;
    state.geometry = geometry_of(area, m);
    const editor::StripGeometry& g = state.geometry;
    if (!g.shown) return state;
    // Submitted before the text area, so a press here never reaches the text.
    ImGui::SetCursorScreenPos(ImVec2(g.left, g.track_top));
    ImGui::InvisibleButton("vscroll", ImVec2(editor::kStripWidth, std::max(g.track, 1.0f)), ImGuiButtonFlags_MouseButtonLeft);
    const ImGuiIO& io = ImGui::GetIO();
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    // The pointer's way to the press is no drag.
    if (active && !ImGui::IsItemActivated() && io.MouseDown[0] && io.MouseDelta.y != 0)
        e.scroll.y = g.dragged(e.scroll.y, io.MouseDelta.y);
    const float threshold = io.MouseDragThreshold;
    if (ImGui::IsItemDeactivated() && hovered && io.MouseDragMaxDistanceSqr[0] < threshold * threshold)
        e.scroll.y = g.clicked(e.scroll.y, io.MousePos.y);
    state.hot = hovered || active;
    state.took_pointer = hovered || active;
    state.dragged = active;
    return state;
}

void paint_scrollbar(const Editor& e, const Theme& theme, const StripState& strip, const ViewMetrics& m,
                     ImDrawList* dl) {
    const editor::StripGeometry& g = strip.geometry;
    if (!g.shown) return;
    const editor::Buffer& buf = e.buffer;
    const float s = g.left, right = g.right, rh = m.row_height;
    const std::uint64_t n = m.line_count;
    // The first char of every pixel row of the track: a mark's row is then a
    // search among a few hundred positions instead of a walk down the text
    // for each of thousands of marks.
    const std::vector<std::uint64_t>* row_starts = nullptr;
    const std::size_t track_rows = static_cast<std::size_t>(std::clamp(g.track, 0.0f, 1e5f)) + 1;
    const std::size_t marks = e.problems.size() + e.marked_ranges.size() + (e.find.open ? e.find.matches.size() : 0);
    if (marks > 4 * track_rows) {
        const double whole = std::max(static_cast<double>(n) * rh, static_cast<double>(g.content));
        std::vector<std::uint64_t> lines;
        lines.reserve(track_rows + 1);
        for (std::size_t r = 0; r <= track_rows; ++r)  // the first line whose y lies in row r
            lines.push_back(to_count(std::ceil(static_cast<double>(r) / g.track * whole / rh), n));
        row_starts = &e.strip_rows.starts(buf, lines);
    }
    std::size_t last_row = 0;  // marks usually come in text order: try the previous one's row first
    auto y_of = [&](CharPos at) {
        if (!row_starts) return g.line_y(buf.char_to_line(at).value, rh, n);
        const std::uint64_t pos = at.value;
        const std::vector<std::uint64_t>& rs = *row_starts;
        auto holds = [&](std::size_t r) { return rs[r] <= pos && (r + 1 == rs.size() || pos < rs[r + 1]); };
        if (!holds(last_row)) {
            if (last_row + 1 < rs.size() && holds(last_row + 1)) {
                ++last_row;
            } else {
                const auto it = std::upper_bound(rs.begin(), rs.end(), pos);
                last_row = static_cast<std::size_t>(std::max<std::ptrdiff_t>(it - rs.begin() - 1, 0));
            }
        }
        return g.track_top + static_cast<float>(last_row);
    };
    dl->PushClipRect(ImVec2(s, g.track_top), ImVec2(right, g.track_top + g.track), true);

    if (e.find.open) {
        MarkedRows rows(g);
        const std::size_t count = std::min(e.find.matches.size(), editor::kMaxFindMarks);
        for (std::size_t i = 0; i < count; ++i) rows.add(y_of(CharPos{e.find.matches[i].start}));
        rows.draw_runs([&](float y0, float y1) {
            dl->AddRectFilled(ImVec2(s + 2, y0), ImVec2(s + 6, y1 + 2), u32(theme.text_accent, 180));
        });
    }
    MarkedRows error_rows(g), warning_rows(g);
    for (const editor::Problem& p : e.problems)
        if (!editor::problem_held(p, e.edit_pos)) (p.severity == editor::Severity::Error ? error_rows : warning_rows).add(y_of(p.range.start));
    for (const auto& [rows, colour] : {std::pair{&error_rows, theme.error}, std::pair{&warning_rows, theme.warning}})
        rows->draw_runs([&](float y0, float y1) {
            dl->AddRectFilled(ImVec2(right - 6, y0), ImVec2(right - 2, y1 + 3), u32(colour), 1);
        });
    MarkedRows step_rows(g), work_rows(g);
    for (const editor::MarkedRange& r : e.marked_ranges) {
        if (r.kind == editor::MarkKind::VisualizerStep) step_rows.add(y_of(r.range.start));
        else if (r.kind == editor::MarkKind::VisualizerWork) work_rows.add(y_of(r.range.start));
    }
    const Color work = mark_color(editor::MarkKind::VisualizerWork, theme);
    for (const auto& [rows, colour] : {std::pair{&step_rows, theme.text_accent}, std::pair{&work_rows, work}})
        rows->draw_runs([&](float y0, float y1) {
            dl->AddRectFilled(ImVec2(s + 2, y0), ImVec2(s + 6, y1 + 3), u32(colour), 1);
        });
    const float yc = y_of(buf.primary_selection().head);
    dl->AddLine(ImVec2(s + 2, yc), ImVec2(right - 2, yc), u32(theme.text, 70), 1.5f);

    const float top = g.thumb_top(e.scroll.y);
    dl->AddRectFilled(ImVec2(s + 3, top), ImVec2(s + 9, top + g.thumb),
                      u32(strip.hot ? theme.scrollbar_thumb_hover : theme.scrollbar_thumb), 4);
    dl->PopClipRect();
}

}  // namespace vandrel::editor_view
