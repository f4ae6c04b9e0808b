#include "racket_ui/wait_words.h"

#include "app/document.h"

namespace vandrel {

std::optional<bool> tools_wait_condition(std::string_view word, const Document* active, bool docs_searching) {
    if (word == "check-done")
        return active && active->check_syntax && !active->check_in_flight && !active->check_pending;
    if (word == "run-started") return active && active->running;
    if (word == "run-finished") return active && !active->running;
    if (word == "stepper-ready")
        return active && active->stepper && (!active->stepper->steps.empty() || active->stepper->finished);
    if (word == "macros-ready") return active && active->macro_steps && !active->macro_steps_waiting;
    // A whole recording is in and nothing plays: the panel holds still.
    if (word == "viz-ready")
        return active && active->visualizer && active->visualizer->finished && !active->visualizer->playing;
    if (word == "docs-ready") return !docs_searching;
    return std::nullopt;
}

}  // namespace vandrel
