/*
 * Draws the debugger of one document, chosen anew on each draw: a start button while it has no
 * debug run, otherwise the toolbar and, at a stop, the result, variables and call stack. The
 * drawing helpers change no debugger state; they return the clicked action or frame, and
 * show_debugger_panel then sends the action to the run session or moves the caret. What was drawn
 * is also noted as plain text in tools.debugger_drawn, which starts afresh with each document
 * drawn.
 */
#include "racket_ui/panels/debugger.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "workbench/shell.h"
#include "editor/shortcut_text.h"
#include "gui/fonts.h"
#include "gui/interact.h"
#include "gui/places.h"
#include "racket_ui/interactions.h"
#include "racket_ui/panel_kit.h"
#include "racket_ui/run.h"
#include "racket_ui/srcloc.h"
#include "widgets/widgets.h"
#include "racket_ui/state.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace {

// Makes document `index` active with an empty selection at `pos`.
void put_caret(Workbench& wb, std::size_t index, std::uint64_t pos) {
    // The index must be that of an open document, since it is used unchecked. The position is cut
    // to the text's length: 120 in a text of 100 characters puts the caret at 100.
    wb.docs.active_document = index;
    editor_view::Editor& ed = wb.docs.documents[index]->definitions;
    const std::uint64_t at = std::min<std::uint64_t>(pos, ed.buffer.len_chars().value);
    ed.select_range(at, at);
}

// A stack frame is followed only inside open documents; no file is opened.
// A frame is followed through the edits made since the run read its text
// (the program's own or another tab's); one whose code was edited is not.
void follow_frame(Workbench& wb, std::size_t shown, const PlaceOrigin& origin, const Srcloc& loc) {
    if (!loc.pos) return;
    std::optional<std::size_t> target;
    // The shown document is tried first. Failing that, the others are compared by file path and
    // the first match wins, so a document without a path is not found this way.
    if (srcloc_in_document(*wb.docs.documents[shown], loc)) {
        target = shown;
    } else if (loc.path) {
        for (std::size_t i = 0; i < wb.docs.documents.size() && !target; ++i) {
            const Document& d = *wb.docs.documents[i];
            if (d.file_path && same_path(d.file_path->string(), *loc.path)) target = i;
        }
    }
    if (!target) return;
    // The span is empty because just a caret is wanted; its start is where the frame's position
    // lies in the text as it is now.
    const std::optional<editor::CharSpan> at =
        follow_run_place(origin, *wb.docs.documents[*target], editor::CharSpan::from_raw(*loc.pos, *loc.pos));
    if (at) put_caret(wb, *target, at->start.value);
}

}  // namespace

// A paused debug run goes before a running one, and within each pass the active document goes
// before the others, which follow in index order. With document 1 active and running and document
// 0 paused, the answer is 0. When nothing fits, the active index comes back unchecked, so with no
// documents open it is not a valid index and callers must test it.
std::size_t debugger_document(const RacketTools& tools, const DocumentSet& docs) {
    const std::size_t active = docs.active_document, n = docs.documents.size();
    const auto first = [&](auto fits) -> std::optional<std::size_t> {
        if (active < n && fits(tools.state_of(*docs.documents[active]))) return active;
        for (std::size_t i = 0; i < n; ++i)
            if (fits(tools.state_of(*docs.documents[i]))) return i;
        return std::nullopt;
    };
    if (auto i = first([](const RacketDocState& s) { return in_debug_run(s) && s.paused.has_value(); })) return *i;
    // Between two stops (a step, Continue) the program runs: its controls stay.
    if (auto i = first([](const RacketDocState& s) { return in_debug_run(s) && s.running; })) return *i;
    return active;
}

// The array's order is the order of the buttons from left to right.
const std::array<DebugButton, 5>& debug_buttons() {
    static const std::array<DebugButton, 5> buttons = {{
        {"\uE037", "Continue", DebugAction::Continue},
        {"\uE034", "Pause", DebugAction::Pause},
        {"\uF6FF", "Step Over", DebugAction::StepOver},
        {"\uF701", "Step Into", DebugAction::StepInto},
        {"\uF700", "Step Out", DebugAction::StepOut},
    }};
    return buttons;
}

// Pause needs a program that runs and is not stopped; the other four need a stop. With both flags
// false no button is enabled.
bool debug_button_enabled(DebugAction action, bool paused, bool running) {
    if (action == DebugAction::Pause) return !paused && running;
    return paused;
}

// The pause is tested first, so it wins when both flags are set. "Finished" is what remains when a
// debug run neither runs nor is stopped.
std::string_view debug_status_label(bool paused, bool running) {
    if (paused) return "Paused";
    if (running) return "Running";
    return "Finished";
}

namespace {

// The five buttons and the status label; the enabled button clicked, if any.
std::optional<DebugAction> debug_toolbar(const Theme& theme, bool paused, bool running, std::vector<std::string>& drawn) {
    std::optional<DebugAction> action;
    std::string enabled_tips;
    // Narrows the horizontal gap between the buttons and keeps the vertical one; popped right
    // after the loop so the rest of the panel keeps its usual spacing.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
    for (const DebugButton& b : debug_buttons()) {
        const bool enabled = debug_button_enabled(b.action, paused, running);
        // Joined with commas for the record: at a stop "Continue,Step Over,Step Into,Step Out",
        // while running "Pause".
        if (enabled) enabled_tips += (enabled_tips.empty() ? "" : ",") + std::string(b.tooltip);
        // A disabled button keeps its place, dimmed, and lets clicks go by.
        if (icon_button(theme, b.glyph, b.tooltip, 30, 20, std::nullopt, false, enabled).clicked) action = b.action;
        ImGui::SameLine();
    }
    ImGui::PopStyleVar();
    // The loop already left the cursor on the buttons' row; this second call sets the gap before
    // the status to 8.
    ImGui::SameLine(0, 8);
    const Color color = paused ? theme.warning : running ? theme.success : theme.text_muted;
    const gui::Galley status = lay_out_label(debug_status_label(paused, running), gui::FontId{"medium", 13}, color);
    // Centres the status in a row 30 high: a text 16 high moves down by 7. The max keeps a taller
    // text from moving up.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max((30 - status.height) / 2, 0.0f));
    place_galley(status, color);
    drawn.push_back("status " + std::string(debug_status_label(paused, running)));
    drawn.push_back("enabled " + enabled_tips);
    return action;
}

void header(std::string_view text, const Theme& theme) {
    label(text, gui::FontId{"semibold", 11.5f}, theme.text_placeholder);
}

void show_locals(const std::vector<Local>& locals, const Theme& theme, std::vector<std::string>& drawn) {
    if (locals.empty()) {
        label("No local bindings", gui::FontId{std::string(gui::kProportional), body_size()}, theme.text_muted);
        return;
    }
    const gui::FontId mono{std::string(gui::kMonospace), 13};
    for (const Local& local : locals) {
        // Recorded as one line, though drawn as three labels so that the name, the sign and the
        // value have their own colours.
        drawn.push_back(local.name + " = " + local.value);
        label(local.name, mono, theme.syntax_variable.color);
        ImGui::SameLine();
        label("=", mono, theme.text_placeholder);
        ImGui::SameLine();
        label(local.value, mono, theme.text);
    }
}

// One row per frame; the location of a clicked one.
std::optional<Srcloc> show_stack(const PausedState& paused, const Theme& theme, float width,
                                 std::vector<std::string>& drawn) {
    const std::vector<DebugFrame>& stack = paused.stack;
    std::optional<Srcloc> chosen;
    const UiColors ui = UiColors::from_theme(theme);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const gui::FontId name_font{std::string(gui::kMonospace), 12.5f};
    const gui::FontId line_font{std::string(gui::kProportional), 12};
    for (std::size_t i = 0; i < stack.size(); ++i) {
        const DebugFrame& frame = stack[i];
        drawn.push_back(frame.repeats > 0 ? frame.name + "   " + repeats_text(frame.repeats) : frame.name);
        // The rows share the id "frame", and a recursion repeats names as well, so the index is
        // what keeps their ids apart.
        ImGui::PushID(static_cast<int>(i));
        const gui::Response r = gui::interact(ImGui::GetID("frame"), ImVec2(width, 24), gui::Sense::Click);
        ImGui::PopID();
        // A row scrolled out of view has still taken its 24 points and been recorded; just its
        // text and hover fill are skipped, which keeps a long stack cheap.
        if (!r.visible()) continue;
        if (gui::noting_places()) gui::note_place("debugger-frame:" + std::to_string(i), r.min, r.max);
        const float x0 = r.min.x, x1 = r.max.x, yc = (r.min.y + r.max.y) / 2;
        if (r.hovered) dl->AddRectFilled(r.min, r.max, to_straight_u32(ui.hover_fill), 5);
        // The name gets the row's width less 70, which leaves room for the line number at the
        // right: 230 in a row 300 wide.
        paint_text(frame.repeats > 0 ? frame.name + "   " + repeats_text(frame.repeats) : frame.name, name_font,
                   theme.text, x0 + 6, yc, (x1 - x0) - 70);
        if (frame.srcloc.line) {
            const gui::Galley line =
                lay_out_label("line " + std::to_string(*frame.srcloc.line), line_font, theme.text_placeholder);
            gui::paint_galley(dl, ImVec2(x1 - 6 - line.width, yc - line.height / 2), line, theme.text_placeholder);
        }
        // A click on a frame whose location cannot be opened is ignored.
        if (r.clicked && srcloc_opens(frame.srcloc)) chosen = frame.srcloc;
    }
    // A pause deep in a recursion comes with its stack cut, as an error's does.
    if (paused.stack_omitted > 0 || paused.stack_truncated) {
        const std::string omitted = omitted_frames_text(paused.stack_omitted, paused.stack_truncated);
        label(omitted, name_font, theme.text_muted);
        drawn.push_back(omitted);
    }
    return chosen;
}

// The stop: its result, the variables and the call stack, scrolled together.
std::optional<Srcloc> paused_view(const PausedState& paused, const Theme& theme, std::vector<std::string>& drawn) {
    std::optional<Srcloc> chosen;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // ImGui reads a child size of 0 as "all that is left", so a panel without room must return
    // before BeginChild.
    if (avail.x < 1 || avail.y < 1) return chosen;
    if (ImGui::BeginChild("debugger", avail, false, ImGuiWindowFlags_NoBackground)) {
        // Measured inside the child, so that a scrollbar does not cover the line numbers at the
        // right.
        const float width = ImGui::GetContentRegionAvail().x;
        if (paused.result) {
            header("RESULT", theme);
            label(*paused.result, gui::FontId{std::string(gui::kMonospace), 13}, theme.syntax_string.color, width);
            ImGui::Dummy(ImVec2(0, 8));
        }
        header("VARIABLES", theme);
        show_locals(paused.locals, theme, drawn);
        ImGui::Dummy(ImVec2(0, 10));
        header("CALL STACK", theme);
        chosen = show_stack(paused, theme, width, drawn);
    }
    // ImGui wants EndChild even when BeginChild returned false, hence its place outside the
    // condition.
    ImGui::EndChild();
    return chosen;
}

}  // namespace

void show_debugger_panel(Workbench& wb, RacketTools& tools, ImVec4 body) {
    const Theme theme = wb.themes.theme;
    if (wb.docs.documents.empty()) return;
    const std::size_t index = debugger_document(tools, wb.docs);
    // Needed because debugger_document can return an active index that matches no document.
    if (index >= wb.docs.documents.size()) return;
    Document& doc = *wb.docs.documents[index];
    RacketDocState& doc_tools = tools.state_of(doc);
    std::vector<std::string>& drawn = tools.debugger_drawn;
    drawn = {"document " + doc.display_name()};
    if (!in_debug_run(doc_tools)) {
        drawn.push_back("start");
        empty_state(theme, "\uE868", "Debugger",
                    editor::shortcut_text("Click the gutter to set breakpoints, then Debug (⇧⌘D)"));
        // Runs the document shown here, by its index, under debug instrumentation.
        if (start_button(theme, StartButton::Debug, body)) run_program(wb, tools, index, Instrument::Debug);
        return;
    }
    // A reference into the document's state, not a copy; it is read again below, after the action
    // has been sent.
    const std::optional<PausedState>& paused = doc_tools.paused;
    // A click without a run session is dropped. A send that fails shows a toast and changes
    // nothing else here.
    const std::optional<DebugAction> action = debug_toolbar(theme, paused.has_value(), doc_tools.running, drawn);
    // The runner's next events change the document's state, not this panel.
    if (action && doc_tools.run_session)
        if (IoResult<void> sent = send_debug_action(*doc_tools.run_session, *action); !sent)
            push_toast(wb.toasts, "Debugger: " + sent.error().text(), ToastKind::Failure);
    // While the program runs, or once it has finished, the toolbar is all there is to show.
    if (!paused) return;
    ImGui::Dummy(ImVec2(0, 6));
    // The frame is followed after the whole view is drawn, since that may make another document
    // active. The origin comes from the shown document, whose run produced the stack, even when
    // the frame lies in another one.
    if (const std::optional<Srcloc> chosen = paused_view(*paused, theme, drawn))
        follow_frame(wb, index, run_origin(doc, doc_tools), *chosen);
}

}  // namespace vandrel
