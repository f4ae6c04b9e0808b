/*
 * Draws the active document's last test report and acts on what is clicked there. Everything is
 * looked up again each frame: the document, then its report, then the toolbar, then a scrolling
 * card with the coverage button under it. Clicks inside the scroll area are only noted in locals
 * and carried out once it has ended. Without a report the toolbar is not drawn either.
 */
#include "racket_ui/panels/tests.h"

#include <imgui.h>

#include <algorithm>
#include <optional>

#include "gui/interact.h"
#include "workbench/shell.h"
#include "editor/shortcut_text.h"
#include "gui/fonts.h"
#include "racket_ui/panel_kit.h"
#include "racket_ui/run.h"
#include "racket_ui/srcloc.h"
#include "racket_ui/test_report_card.h"
#include "widgets/widgets.h"
#include "racket_ui/state.h"
#include "workbench/workbench.h"

namespace vandrel {

// The label follows the editor's marks, not the report: one Uncovered mark is enough, and a
// coverage run that left none reads like no coverage run.
std::string_view coverage_button_label(const editor_view::Editor& editor) {
    const bool uncovered = std::any_of(editor.marked_ranges.begin(), editor.marked_ranges.end(),
                                       [](const Mark& m) { return m.kind == MarkKind::Uncovered; });
    return uncovered ? "Re-run with coverage" : "Run with test coverage";
}

namespace {

// The editor-annotation switch with its label at the left, Clear at the
// right; true when Clear was clicked.
bool tests_toolbar(Workbench& wb, const Theme& theme) {
    // Measured before the switch is drawn; after it, the region would be only what is left of the
    // row.
    const float row_x = ImGui::GetCursorPosX();
    const float row_width = ImGui::GetContentRegionAvail().x;
    bool in_editor = wb.settings.test_results_in_editor;
    if (toggle_switch(theme, in_editor, "tests-in-editor").changed) {
        wb.settings.test_results_in_editor = in_editor;
        (void)wb.settings.save();  // the switch keeps working without a writable settings file
    }
    ImGui::SameLine();
    const float row_height = ImGui::GetItemRectSize().y;
    const gui::Galley show = lay_out_label("Show in editor", gui::FontId{std::string(gui::kProportional), body_size()},
                                           theme.text_muted);
    // Centres the label on the switch: heights 20 and 14 move it down by 3, and a taller label is
    // not moved up.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max((row_height - show.height) / 2, 0.0f));
    place_galley(show, theme.text_muted);
    ImGui::SameLine();
    const float clear_width = ImGui::CalcTextSize("Clear").x + 2 * ImGui::GetStyle().FramePadding.x;
    // Right-aligned: a row at 8, 300 wide, puts a 50 wide button at 258. In a narrow panel it
    // follows the label instead of covering it.
    ImGui::SetCursorPosX(std::max(row_x + row_width - clear_width, ImGui::GetCursorPosX()));
    return gui::button("Clear");
}

}  // namespace

void show_tests_panel(Workbench& wb, RacketTools& tools) {
    const Theme theme = wb.themes.theme;
    Document* doc = wb.active_document();
    if (!doc) return;
    RacketDocState& doc_tools = tools.state_of(*doc);
    if (!doc_tools.test_report) {
        empty_state(theme, "\uEA4B", "No test results yet",
                    editor::shortcut_text("Run the program (⌘R) to run check-expect and rackunit tests"));
        return;
    }
    const gui::FontId code{std::string(gui::kMonospace), reduced_mono_size(wb.settings.buffer_font_size)};

    const bool clear = tests_toolbar(wb, theme);
    ImGui::Dummy(ImVec2(0, 6));

    if (clear) {
        // Coverage marks stay: they belong to the coverage run, not to the report.
        doc_tools.test_report = std::nullopt;
        // The editor keeps its badges apart from the report, so resetting the report alone would
        // leave them standing.
        doc->definitions.test_badges.clear();
        return;
    }
    // Bound only after the Clear branch, which empties the optional this refers to.
    const TestReport& report = *doc_tools.test_report;

    std::optional<Srcloc> chosen;
    bool run_coverage = false;  // one frame only: the click is acted on after the scroll area
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // ImGui reads a child size of zero as "fill the rest", so a collapsed panel skips the child.
    if (avail.x >= 1 && avail.y >= 1) {
        if (ImGui::BeginChild("tests", avail, false, ImGuiWindowFlags_NoBackground)) {
            show_test_report_card(report, theme, code, chosen, ImGui::GetContentRegionAvail().x);
            ImGui::Dummy(ImVec2(0, 10));
            const std::string button(coverage_button_label(doc->definitions));
            if (gui::button(button.c_str())) {
                // The coverage run wins over a place chosen in the same frame, so at most one of
                // the two actions below happens.
                chosen = std::nullopt;
                run_coverage = true;
            }
        }
        // ImGui wants EndChild even when BeginChild returned false.
        ImGui::EndChild();
    }
    if (run_coverage) run_program(wb, tools, wb.docs.active_document, Instrument::Coverage);
    if (chosen) reveal_srcloc(wb, *chosen, run_origin(*doc, doc_tools));
}

}  // namespace vandrel
