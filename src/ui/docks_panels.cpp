// The Outline and Problems dock bodies.
#include <imgui.h>

#include <algorithm>
#include <string>

#include "workbench/workbench.h"
#include "editor/decorations.h"
#include "gui/fonts.h"
#include "gui/im_color.h"
#include "gui/interact.h"
#include "gui/text_paint.h"
#include "ui/docks.h"
#include "ui/outline_look.h"
#include "widgets/widgets.h"

namespace vandrel {

namespace {


// A full-width row 28 high that senses clicks, with its hover state.
gui::Response list_row(std::size_t i) {
    // Each row's ID is the hash of the same "row" label under its own index, so it belongs to the
    // position, not the content: after the list changes, row 3 is whatever now stands third from
    // zero.
    ImGui::PushID(static_cast<int>(i));
    const ImGuiID id = ImGui::GetID("row");
    ImGui::PopID();
    return gui::interact(id, ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 28),
                         gui::Sense::Click);
}

}  // namespace

// Scans from the back and stops at the first match, so with starts 0, 40 and 90 a caret at 50
// gives index 1. An empty list, or a caret before every start, gives none.
std::optional<std::size_t> current_outline_item(std::span<const editor::OutlineItem> items, std::uint64_t caret) {
    for (std::size_t i = items.size(); i-- > 0;)
        if (items[i].start <= caret) return i;
    return std::nullopt;
}

std::string first_line(std::string_view message) {
    // Without a line feed `find` returns npos and `substr` takes the whole message; "bad\r\nmore"
    // is cut to "bad\r" here and to "bad" below.
    std::string_view line = message.substr(0, message.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return std::string(line);
}

std::vector<ProblemRow> problem_rows(const Workbench& wb) {
    std::vector<ProblemRow> rows;
    for (std::size_t d = 0; d < wb.docs.documents.size(); ++d) {
        const Document& doc = *wb.docs.documents[d];
        const editor_view::Editor& ed = doc.definitions;
        for (std::size_t p = 0; p < ed.problems.size(); ++p) {
            const editor::Problem& problem = ed.problems[p];
            // A skipped problem still counts in `p`: if problem 0 is held, the first row carries
            // index 1, which is what problems_body needs to look it up again.
            if (editor::problem_held(problem, ed.edit_pos)) continue;
            // The start is clamped to the buffer's end before the line lookup: a start of 120 in a
            // text ending at 80 is looked up as 80.
            const CharPos start = std::min(problem.range.start, ed.buffer.end_pos());
            rows.push_back({doc.display_name(), d, p, ed.buffer.char_to_line(start).value, problem.severity,
                            first_line(problem.message)});
        }
    }
    return rows;
}

void outline_body(Workbench& wb) {
    const Theme& theme = wb.themes.theme;
    Document* doc = wb.active_document();
    if (!doc) {
        empty_state(theme, "\uE8DE", "No file open", "");
        return;
    }
    // Holding the shared pointer keeps this list alive until the function returns, while the rows
    // and the click refer to it.
    const std::shared_ptr<const std::vector<editor::OutlineItem>> items = doc->definitions.buffer.outline();
    if (!items || items->empty()) {
        empty_state(theme, "\uE8DE", "No definitions", "Top-level defines appear here");
        return;
    }
    const UiColors ui = UiColors::from_theme(theme);
    const std::optional<std::size_t> current =
        current_outline_item(*items, doc->definitions.buffer.primary_selection().head.value);
    // The click is only noted in the loop and applied after the child area is closed, so every row
    // of a frame is drawn against the same selection.
    std::optional<std::uint64_t> clicked;
    // With no item spacing the 28-point rows touch, leaving no dead strip between them.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    if (ImGui::BeginChild("outline", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground)) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        for (std::size_t i = 0; i < items->size(); ++i) {
            const editor::OutlineItem& item = (*items)[i];
            const gui::Response r = list_row(i);
            // The row has already taken its place in the layout through list_row, so skipping the
            // painting leaves the scroll height unchanged.
            if (!r.visible()) continue;
            if (current == i) dl->AddRectFilled(r.min, r.max, u32(ui.open_fill), 6);
            else if (r.hovered) dl->AddRectFilled(r.min, r.max, u32(ui.hover_fill), 6);
            const float cy = (r.min.y + r.max.y) / 2;
            // Each depth level indents by 16: depth 2 puts x0 at 44 from the row's left edge, the
            // name 24 further on, and its width ends 6 short of the right edge.
            const float x0 = r.min.x + 12 + static_cast<float>(item.depth) * 16;
            const OutlineLook look = outline_look(theme, item.kind);
            gui::paint_text_centred(dl, look.glyph, "icons", 16, ImVec2(x0 + 8, cy), look.color);
            const bool test = item.kind == editor::kOutlineTest;
            paint_text(item.name, gui::FontId{std::string(gui::kMonospace), test ? 12.5f : 13.5f},
                       test ? theme.text_muted : theme.text, x0 + 24, cy, r.max.x - x0 - 30);
            if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            if (r.clicked) clicked = item.name_start;
        }
    }
    // ImGui wants EndChild whatever BeginChild returned, so it stays outside the `if`.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    if (!clicked) return;
    // Equal ends make an empty selection, which is just a caret at the name's start.
    doc->definitions.select_range(*clicked, *clicked);
    doc->definitions.focus_request = true;
}

void problems_body(Workbench& wb) {
    const Theme& theme = wb.themes.theme;
    const std::vector<ProblemRow> rows = problem_rows(wb);
    if (rows.empty()) {
        empty_state(theme, "\uF0BE", "No problems", "Errors from Run and Check Syntax appear here");
        return;
    }
    const UiColors ui = UiColors::from_theme(theme);
    std::optional<std::pair<std::size_t, std::size_t>> clicked;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    if (ImGui::BeginChild("problems", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground)) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const ProblemRow& row = rows[i];
            const gui::Response r = list_row(i);
            if (!r.visible()) continue;
            if (r.hovered) dl->AddRectFilled(r.min, r.max, u32(ui.hover_fill), 6);
            const float cy = (r.min.y + r.max.y) / 2;
            const bool error = row.severity == editor::Severity::Error;
            gui::paint_text_centred(dl, error ? "\uF8B6" : "\uF083", "icons-filled", 16, ImVec2(r.min.x + 14, cy),
                                    error ? theme.error : theme.warning);
            const std::string location = row.file + ":" + std::to_string(row.line + 1);
            // The location is measured first because it sits at the right and the message gets the
            // rest: in a row 400 wide with a location of 80, the message spans 30 to 300 and the
            // location starts at 310.
            const float lw = gui::text_width(location, gui::kProportional, 12.5f);
            paint_text(location, gui::FontId{std::string(gui::kProportional), 12.5f}, theme.text_muted,
                       r.max.x - 10 - lw, cy, lw + 1);
            paint_text(row.message, gui::FontId{std::string(gui::kProportional), 13.5f}, theme.text, r.min.x + 30, cy,
                       r.max.x - r.min.x - lw - 50);
            if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            if (r.clicked) clicked = std::make_pair(row.document, row.problem);
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
    // The row's indices are checked against the live lists again before use, first the document,
    // then the problem.
    if (!clicked || clicked->first >= wb.docs.documents.size()) return;
    wb.docs.active_document = clicked->first;
    Document& doc = *wb.docs.documents[clicked->first];
    // A problem gone since the rows were built only switches the document.
    if (clicked->second >= doc.definitions.problems.size()) return;
    const editor::Problem& p = doc.definitions.problems[clicked->second];
    doc.definitions.select_range(p.range);
    doc.definitions.focus_request = true;
}

}  // namespace vandrel
