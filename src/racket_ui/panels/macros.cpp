/*
 * Shows one macro expansion step of the active document, with a toolbar to move between steps. The
 * document's state decides what is drawn: an offer to start, a spinner, a note that there are no
 * steps, or the step itself. The step index lives in that state, is clamped before use and is
 * changed by the toolbar before the counter and the step are drawn, so a click shows in the same
 * frame. macro_side draws the code before and after the step in the same way, each with its own
 * foci and highlight colour.
 */
#include "racket_ui/panels/macros.h"

#include <imgui.h>

#include <algorithm>
#include <optional>

#include "workbench/shell.h"
#include "workbench/document.h"
#include "editor/shortcut_text.h"
#include "editor_view/snippet.h"
#include "gui/im_color.h"
#include "gui/places.h"
#include "racket_ui/commands.h"
#include "racket_ui/panel_kit.h"
#include "widgets/spinner.h"
#include "widgets/widgets.h"
#include "racket_ui/state.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace {

constexpr std::string_view kGlyphMacros = "\uE663";


// One side of a step: header, then the code in its frame with the foci marked.
void macro_side(const Theme& theme, const UiColors& ui, std::string_view word, const std::string& text,
                const std::vector<PosPair>& foci, Color highlight, const gui::FontId& font, float width) {
    ImGui::Dummy(ImVec2(0, 6));
    label(word, gui::FontId{"semibold", 11.5f}, theme.text_placeholder);
    std::vector<editor_view::CharRange> ranges;
    ranges.reserve(foci.size());
    // The foci are handed on as start and end in the text as it is, so the text must not be
    // trimmed or rewrapped by hand before highlighting.
    for (const auto& [start, end] : foci) ranges.push_back({start, end});
    gui::LayoutJob job = editor_view::highlight_snippet(text, theme, font, ranges, highlight);
    // The frame is 16 wider than the text, 8 on each side. A width of 400 gives text of 364 in a
    // frame of 380, leaving 20 free at the right; the lower bound keeps the wrap width positive in
    // a very narrow panel.
    const float inner = std::max(width - 36, 1.0f);
    job.wrap.max_width = inner;
    const gui::Galley galley = gui::layout(job);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = galley.height + 12;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Filled before the text is painted, since a draw list paints in the order of its calls.
    dl->AddRectFilled(at, ImVec2(at.x + inner + 16, at.y + h), u32(mix_colors(ui.base_fill, theme.text, 0.035f)), 6);
    gui::paint_galley(dl, ImVec2(at.x + 8, at.y + 6), galley, theme.text);
    // Drawing through the draw list does not move the cursor; this takes up the frame's space so
    // that what follows lands below it and the scroll range includes it.
    ImGui::Dummy(ImVec2(inner + 16, h));
}

}  // namespace

// With three steps an index of 9 reads "Step 3 of 3"; without steps the text is empty, which also
// keeps size() - 1 from wrapping.
std::string macro_counter(const std::vector<MacroStep>& steps, std::uint64_t index) {
    if (steps.empty()) return "";
    const std::size_t i = static_cast<std::size_t>(std::min<std::uint64_t>(index, steps.size() - 1));
    // The toolbar holds one row: a name of several lines (a syntax error's
    // message) shows its first there and in full in the step view.
    const std::string& name = steps[i].name;
    const std::size_t end = name.find('\n');
    // "bad syntax\nin: x" is shown as "bad syntax …"; the ellipsis tells that more follows.
    const std::string shown = end == std::string::npos ? name : name.substr(0, end) + " \u2026";
    return "Step " + std::to_string(i + 1) + " of " + std::to_string(steps.size()) + "  \u00B7  " + shown;
}

// The index is clamped before the move: with 3 steps, 9 counts as 2, so Previous gives 1 and Next
// stays at 2. Previous at 0 stays at 0, as an unsigned index would wrap.
std::uint64_t macro_step_moved(std::uint64_t index, std::size_t count, bool forward) {
    if (count == 0) return 0;
    const std::uint64_t last = count - 1;
    const std::uint64_t i = std::min(index, last);
    return forward ? std::min(i + 1, last) : (i > 0 ? i - 1 : 0);
}

float macro_font_size(float buffer_font_size) { return reduced_mono_size(buffer_font_size); }

void show_macros_panel(Shell& shell, gui::Context& ctx, ImVec4 body) {
    Workbench& wb = shell.state();
    const Theme theme = wb.themes.theme;
    Document* doc = wb.active_document();
    if (!doc) return;  // the panel's placeholder is drawn by show_racket_panel
    // An absent list means the stepper was not started for this document, whereas an empty one
    // means it found nothing. The waiting flag is tested in between, so an empty list is not
    // reported as "no steps" while the answer is still due.
    if (!doc_state(shell, *doc).macro_steps) {
        empty_state(theme, kGlyphMacros, "Macro Stepper",
                    editor::shortcut_text("See every macro expansion step (⇧⌘M)"));
        if (start_button(theme, StartButton::Macros, body)) run_racket_command(shell, kMacroStepper);
        return;
    }
    if (doc_state(shell, *doc).macro_steps_waiting) {
        const float size = 22;
        // body holds left, top, right and bottom in x, y, z and w, so the half sums are its
        // centre.
        ImGui::SetCursorScreenPos(
            ImVec2((body.x + body.z) / 2 - size / 2, (body.y + body.w) / 2 - size / 2));
        spinner(ctx, theme, size);
        return;
    }
    const std::vector<MacroStep>& steps = *doc_state(shell, *doc).macro_steps;
    if (steps.empty()) {
        empty_state(theme, kGlyphMacros, "No macro steps", "This program uses no (non-library) macros");
        return;
    }

    const UiColors ui = UiColors::from_theme(theme);
    const float width = body.z - body.x;
    // The stored index may lie beyond the present list, so it is clamped in the state itself; the
    // index into steps further down relies on this.
    doc_state(shell, *doc).macro_step_index = std::min<std::uint64_t>(doc_state(shell, *doc).macro_step_index, steps.size() - 1);

    // The toolbar.
    ImGui::SetCursorScreenPos(ImVec2(body.x + 6, body.y + 4));
    // Both style changes stay in force until after EndChild and are popped together there.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 0));
    if (ImGui::BeginChild("macros-toolbar", ImVec2(std::max(width - 12, 1.0f), 34), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoScrollWithMouse)) {
        ImGui::SetCursorPos(ImVec2(0, 2));
        // The index is written at once, so the counter laid out below already names the new step.
        if (icon_button(theme, "\uE5CB", "Previous", 30, 20, std::nullopt, false).clicked)
            doc_state(shell, *doc).macro_step_index = macro_step_moved(doc_state(shell, *doc).macro_step_index, steps.size(), false);
        ImGui::SameLine();
        if (icon_button(theme, "\uE5CC", "Next", 30, 20, std::nullopt, false).clicked)
            doc_state(shell, *doc).macro_step_index = macro_step_moved(doc_state(shell, *doc).macro_step_index, steps.size(), true);
        ImGui::SameLine(0, 8);
        // One row, cut with "…" at the toolbar's end.
        const gui::Galley counter =
            lay_out_text(macro_counter(steps, doc_state(shell, *doc).macro_step_index), gui::FontId{"medium", 13},
                         theme.text_muted, gui::one_row(std::max(ImGui::GetContentRegionAvail().x, 1.0f)));
        // Centres the text in the toolbar's height of 34; a counter 16 high starts at 9.
        ImGui::SetCursorPosY((34 - counter.height) / 2);
        const gui::Response shown = place_galley(counter, theme.text_muted);
        if (gui::noting_places()) {
            // The name noted tells whether the counter was cut, something the rectangle alone
            // would not show.
            gui::note_place(counter.elided ? "macro-counter:cut" : "macro-counter", shown.min, shown.max);
            gui::note_place("macros-toolbar", ImGui::GetWindowPos(),
                            ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowWidth(),
                                   ImGui::GetWindowPos().y + ImGui::GetWindowHeight()));
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(2);

    ImGui::GetWindowDrawList()->AddLine(ImVec2(body.x, body.y + 42), ImVec2(body.z, body.y + 42), u32(ui.separator), 1);

    // The step.
    const ImVec2 min(body.x + 12, body.y + 52), max(body.z - 12, body.w - 8);
    // Leaves before the style push and BeginChild, so nothing is left open.
    if (max.x - min.x < 1 || max.y - min.y < 1) return;
    const MacroStep& step = steps[static_cast<std::size_t>(doc_state(shell, *doc).macro_step_index)];
    const gui::FontId font{std::string(gui::kMonospace), macro_font_size(wb.settings.buffer_font_size)};
    ImGui::SetCursorScreenPos(min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    if (ImGui::BeginChild("macros-body", ImVec2(max.x - min.x, max.y - min.y), false, ImGuiWindowFlags_NoBackground)) {
        if (ImGui::BeginChild("macro-scroll", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground)) {
            // With no item spacing, the gaps in the step view are exactly those its Dummy items
            // make.
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
            const float w = ImGui::GetContentRegionAvail().x;
            label(step.type, gui::FontId{std::string(gui::kProportional), 12}, theme.text_placeholder);
            // A name of one line already stands in the toolbar; only one with line breaks, which
            // is cut there, is repeated here in full.
            if (step.name.find('\n') != std::string::npos) {
                ImGui::Dummy(ImVec2(0, 4));
                label(step.name, font, step.type == "error" ? theme.error : theme.text, std::max(w - 4, 1.0f));
            }
            macro_side(theme, ui, "BEFORE", step.before, step.foci_before,
                       color_with_alpha(theme.syntax_function.color, 55), font, w);
            macro_side(theme, ui, "AFTER", step.after, step.foci_after, color_with_alpha(theme.syntax_string.color, 55),
                       font, w);
            ImGui::PopStyleVar();
        }
        // Each EndChild stands outside its own BeginChild test, and the style pop follows the
        // outer one, matching the order of the pushes.
        ImGui::EndChild();
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

}  // namespace vandrel
