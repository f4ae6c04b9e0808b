#include "racket_ui/wait_words.h"

#include <algorithm>
#include <string>

#include "app/document.h"

namespace vandrel {

std::optional<bool> tools_wait_condition(std::string_view word, const Document* active, bool docs_searching) {
    if (word == "check-done")
        return active && active->check_syntax && !active->check_in_flight && !active->check_pending;
    if (word == "run-started") return active && active->running;
    if (word == "run-finished") return active && !active->running;
    if (word == "stepper-ready")
        return active && active->stepper && (!active->stepper->steps.empty() || active->stepper->finished);
    // A debug run stopped at a breakpoint or a step.
    if (word == "paused") return active && active->paused.has_value();
    // "paused-at:LINE:COL" or "paused-at:LINE:COL=RESULT": stopped before the
    // expression at that line (from 1) and column (from 0), or after it with
    // that result; a step that stops at the same place again is told apart
    // by the result.
    if (constexpr std::string_view at = "paused-at:"; word.starts_with(at)) {
        if (!active || !active->paused) return false;
        const PausedState& p = *active->paused;
        if (!p.srcloc.line || !p.srcloc.col) return false;
        std::string here = std::to_string(*p.srcloc.line) + ":" + std::to_string(*p.srcloc.col);
        if (p.result) here += "=" + *p.result;
        return word.substr(at.size()) == here;
    }
    // The run waits on the memory card's answer.
    if (word == "memory-paused") return active && active->memory_limit_pause.has_value();
    // A script waits for the report before it clears it: "tests-cleared"
    // also holds before any run.
    if (word == "tests-reported") return active && active->test_report.has_value();
    if (word == "tests-cleared") return active && !active->test_report.has_value();
    if (word == "macros-ready") return active && active->macro_steps && !active->macro_steps_waiting;
    // A whole recording is in and nothing plays: the panel holds still.
    if (word == "viz-ready")
        return active && active->visualizer && active->visualizer->finished && !active->visualizer->playing;
    if (word == "docs-ready") return !docs_searching;
    // "log-has:X": an entry of the active document's log holds X.
    if (constexpr std::string_view has = "log-has:"; word.starts_with(has))
        return active && std::ranges::any_of(active->log, [&](const LogEntry& e) {
                   return e.message.find(word.substr(has.size())) != std::string::npos;
               });
    // The module graph is in; "modules-with-libs" also asks for a library among its nodes.
    const auto* modules = active && active->module_browser ? &*active->module_browser : nullptr;
    const bool graph_in = modules && !modules->loading && modules->graph.has_value();
    if (word == "modules-ready") return graph_in;
    if (word == "modules-with-libs")
        return graph_in && std::ranges::any_of(modules->graph->nodes, [](const GraphNode& n) { return n.lib; });
    return std::nullopt;
}

}  // namespace vandrel
