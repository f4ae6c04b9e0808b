#include "racket_ui/wait_words.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "workbench/document.h"
#include "racket_ui/doc_state.h"
#include "racket_ui/test_report_card.h"
#include "visualizer/state.h"

namespace vandrel {

namespace {

// The transcript as text: inputs as "> TEXT", each entry on its own line.
std::string transcript_text(const RacketDocState& state) {
    std::string out;
    for (const TranscriptEntry& t : state.transcript) {
        std::visit(
            [&]<typename E>(const E& e) {
                if constexpr (std::is_same_v<E, TranscriptEntry::Input>) out += "> " + e.text;
                else if constexpr (std::is_same_v<E, TranscriptEntry::Output>) out += e.text();
                else if constexpr (std::is_same_v<E, TranscriptEntry::Rich>) {
                    for (const ValuePart& p : e.parts)
                        if (const auto* text = std::get_if<ValuePart::Text>(&p.part)) out += text->text;
                } else if constexpr (std::is_same_v<E, TranscriptEntry::Error>) out += e.report.message;
                else if constexpr (std::is_same_v<E, TranscriptEntry::TestSummary>) out += "(tests)";
                else out += e.text;
            },
            t.entry);
        if (!out.empty() && out.back() != '\n') out += '\n';
    }
    return out;
}

// What the Stepper shows for its current step: the step's expressions,
// before and after, one a line, and a step error's message; with no step,
// the stepping's error.
std::string stepper_text(const StepperSession& session) {
    if (session.index >= session.steps.size()) return session.steps.empty() ? session.error.value_or("") : "";
    std::string out;
    auto add = [&](const std::vector<StepExpr>& exprs) {
        for (const StepExpr& e : exprs) out += e.text + "\n";
    };
    std::visit(
        [&]<typename E>(const E& e) {
            add(e.before);
            if constexpr (std::is_same_v<E, StepperEvent::Step>) add(e.after);
            else out += e.message + "\n";
        },
        session.steps[session.index]);
    return out;
}

std::optional<editor::MarkKind> mark_kind_named(std::string_view name) {
    using editor::MarkKind;
    if (name == "run-error") return MarkKind::RunError;
    if (name == "stepper") return MarkKind::StepperExpr;
    if (name == "uncovered") return MarkKind::Uncovered;
    if (name == "pause") return MarkKind::PausePos;
    return std::nullopt;
}

// The marks of one kind as "S..E" char ranges, comma-separated, in list order.
std::string mark_ranges_text(const std::vector<editor::MarkedRange>& marks, editor::MarkKind kind) {
    std::string out;
    for (const editor::MarkedRange& m : marks) {
        if (m.kind != kind) continue;
        if (!out.empty()) out += ',';
        out += std::to_string(m.range.start.value) + ".." + std::to_string(m.range.end.value);
    }
    return out;
}

}  // namespace

std::optional<bool> tools_wait_condition(std::string_view word, const Document* active, const RacketDocState* state,
                                         const VisualizerState* active_viz, bool docs_searching) {
    // The check shown is of the text as it stands, and no other is coming.
    if (word == "check-done")
        return active && state->check_syntax && !state->check_in_flight && !state->check_pending &&
               state->checked_version == active->definitions.buffer.version;
    // "check-running": a Check Syntax request is out, not answered yet.
    if (word == "check-running") return active && state->check_in_flight.has_value();
    if (word == "run-started") return active && state->running;
    if (word == "run-finished") return active && !state->running;
    // "run-acknowledged": the runner of the current run has said Started.
    if (word == "run-acknowledged") return active && state->run_session && state->run_session->started;
    // "transcript-has:X": the Interactions transcript, each entry on a line
    // and inputs as "> TEXT", holds X.
    if (constexpr std::string_view has = "transcript-has:"; word.starts_with(has))
        return active && transcript_text(*state).find(word.substr(has.size())) != std::string::npos;
    if (word == "stepper-ready")
        return active && state->stepper && (!state->stepper->steps.empty() || state->stepper->finished);
    // "stepper-has:X": what the Stepper shows for its current step holds X.
    if (constexpr std::string_view has = "stepper-has:"; word.starts_with(has))
        return active && state->stepper && stepper_text(*state->stepper).find(word.substr(has.size())) != std::string::npos;
    // A debug run stopped at a breakpoint or a step.
    if (word == "paused") return active && state->paused.has_value();
    // "paused-at:LINE:COL" or "paused-at:LINE:COL=RESULT": stopped before the
    // expression at that line (from 1) and column (from 0), or after it with
    // that result; a step that stops at the same place again is told apart
    // by the result.
    if (constexpr std::string_view at = "paused-at:"; word.starts_with(at)) {
        if (!active || !state->paused) return false;
        const PausedState& p = *state->paused;
        if (!p.srcloc.line || !p.srcloc.col) return false;
        std::string here = std::to_string(*p.srcloc.line) + ":" + std::to_string(*p.srcloc.col);
        if (p.result) here += "=" + *p.result;
        return word.substr(at.size()) == here;
    }
    // The run waits on the memory card's answer.
    if (word == "memory-paused") return active && state->memory_limit_pause.has_value();
    // A script waits for the report before it clears it: "tests-cleared"
    // also holds before any run.
    if (word == "tests-reported") return active && state->test_report.has_value();
    if (word == "tests-cleared") return active && !state->test_report.has_value();
    // "tests-shows:X": the Tests panel's summary reads X ("1 of 2 tests failed").
    if (constexpr std::string_view shows = "tests-shows:"; word.starts_with(shows))
        return active && state->test_report && test_card_look(*state->test_report).summary == word.substr(shows.size());
    // "test-badges:F/N": the definitions carry N test badges, F of them failed.
    if (constexpr std::string_view badges = "test-badges:"; word.starts_with(badges)) {
        if (!active) return false;
        const auto& all = active->definitions.test_badges;
        const auto failed = std::ranges::count_if(all, [](const editor::TestBadge& b) { return b.failed; });
        return std::to_string(failed) + "/" + std::to_string(all.size()) == word.substr(badges.size());
    }
    // "test-badge-failed-at:N": a failed test badge starts on line N (from 1).
    if (constexpr std::string_view at = "test-badge-failed-at:"; word.starts_with(at)) {
        if (!active) return false;
        const editor::Buffer& b = active->definitions.buffer;
        return std::ranges::any_of(active->definitions.test_badges, [&](const editor::TestBadge& badge) {
            return badge.failed &&
                   std::to_string(b.char_to_line(badge.range.start).value + 1) == word.substr(at.size());
        });
    }
    // "test-badge-lines:passed=3,4;failed=5": the lines (from 1) the passed
    // and the failed test badges start on, each list in line order.
    if (constexpr std::string_view lines = "test-badge-lines:"; word.starts_with(lines)) {
        if (!active) return false;
        const editor::Buffer& b = active->definitions.buffer;
        std::vector<std::uint64_t> of[2];
        for (const editor::TestBadge& badge : active->definitions.test_badges)
            of[badge.failed ? 1 : 0].push_back(b.char_to_line(badge.range.start).value + 1);
        std::string text;
        for (int k = 0; k < 2; ++k) {
            std::ranges::sort(of[k]);
            text += k == 0 ? "passed=" : ";failed=";
            for (std::size_t i = 0; i < of[k].size(); ++i) text += (i ? "," : "") + std::to_string(of[k][i]);
        }
        return text == word.substr(lines.size());
    }
    // "test-failure-has:X": a failure of the report placed in the file holds
    // X; "prompt-failure-has:X": one of a check typed at the prompt does.
    for (const auto& [prefix, from_prompt] : {std::pair{std::string_view("test-failure-has:"), false},
                                             std::pair{std::string_view("prompt-failure-has:"), true}}) {
        if (!word.starts_with(prefix)) continue;
        return active && state->test_report &&
               std::ranges::any_of(state->test_report->failures, [&](const TestFailure& f) {
                   return f.interactions == from_prompt &&
                          f.message.find(word.substr(prefix.size())) != std::string::npos;
               });
    }
    // "marks:KIND=S..E,S..E": the definitions carry exactly these marks of
    // KIND (run-error, stepper, uncovered, pause), as char ranges in list
    // order; "marks:KIND=" none.
    if (constexpr std::string_view marks = "marks:"; word.starts_with(marks)) {
        const std::string_view rest = word.substr(marks.size());
        const std::size_t eq = rest.find('=');
        if (!active || eq == std::string_view::npos) return false;
        const std::optional<editor::MarkKind> kind = mark_kind_named(rest.substr(0, eq));
        return kind && mark_ranges_text(active->definitions.marked_ranges, *kind) == rest.substr(eq + 1);
    }
    // "bluebox-shows:NAME": the signature box shows NAME's; "bluebox-none": no box.
    if (constexpr std::string_view shows = "bluebox-shows:"; word.starts_with(shows))
        return active && state->name_bluebox && state->name_bluebox->name == word.substr(shows.size());
    if (word == "bluebox-none") return active && !state->name_bluebox;
    // "chip-shows:X": the Interactions pane's language chip last showed X for the active document.
    if (constexpr std::string_view shows = "chip-shows:"; word.starts_with(shows))
        return active && state->language_chip_drawn == word.substr(shows.size());
    // "caret-line:N": the definitions' caret is on line N (from 1).
    if (constexpr std::string_view at = "caret-line:"; word.starts_with(at)) {
        if (!active) return false;
        const editor::Buffer& b = active->definitions.buffer;
        return std::to_string(b.char_to_line(b.primary_selection().head).value + 1) == word.substr(at.size());
    }
    // "input-caret-in-view": the Interactions input's last frame showed its
    // caret, its line and its column.
    if (word == "input-caret-in-view") {
        if (!active) return false;
        const editor_view::Editor& ed = active->interactions_input;
        const editor::Buffer& b = ed.buffer;
        const CharPos head = b.primary_selection().head;
        const std::uint64_t line = b.char_to_line(head).value;
        const double rh = ed.metrics.row_height;
        const double top = static_cast<double>(line) * rh;
        const float x = ed.column_x(line, b.column_of(head).value);
        return top >= ed.scroll.y && top + rh <= ed.scroll.y + ed.metrics.view_height && x >= ed.text_origin.x &&
               x <= ed.metrics.rect_right;
    }
    if (word == "macros-ready") return active && state->macro_steps && !state->macro_steps_waiting;
    // A whole recording is in and nothing plays: the panel holds still.
    if (word == "viz-ready")
        return active && active_viz && active_viz->finished && !active_viz->playing;
    // "viz-step:N": the Visualizer shows step N (from 0).
    if (constexpr std::string_view at = "viz-step:"; word.starts_with(at))
        return active && active_viz && std::to_string(active_viz->current_step) == word.substr(at.size());
    if (word == "docs-ready") return !docs_searching;
    // "log-has:X": an entry of the active document's log holds X.
    if (constexpr std::string_view has = "log-has:"; word.starts_with(has))
        return active && std::ranges::any_of(state->log, [&](const LogEntry& e) {
                   return e.message.find(word.substr(has.size())) != std::string::npos;
               });
    // The module graph is in; "modules-with-libs" also asks for a library among its nodes.
    const auto* modules = active && state->module_browser ? &*state->module_browser : nullptr;
    const bool graph_in = modules && !modules->loading && modules->graph.has_value();
    if (word == "modules-ready") return graph_in;
    if (word == "modules-with-libs")
        return graph_in && std::ranges::any_of(modules->graph->nodes, [](const GraphNode& n) { return n.lib; });
    return std::nullopt;
}

}  // namespace vandrel
