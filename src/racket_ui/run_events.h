// What a runner's events do to the document that runs the program (and to
// the window): transcript, marks, problems, test annotations, the debugger's
// pause, profile, log, memory figures, the visualizer's recording and the
// evaluations queued until the program is ready.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/textures.h"
#include "editor/buffer.h"
#include "racket/protocol_events.h"
#include "settings/layout.h"

namespace vandrel {

struct Document;
struct Workbench;
struct RacketTools;
struct VisualizerStates;

namespace gui {
class Context;
}

// What the events reach besides the document itself.
struct RunEventScope {
    std::vector<std::unique_ptr<Document>>& documents;
    std::size_t& active_document;
    RacketTools& tools;  // the documents' state
    std::optional<std::string>& racket_version;
    Layout* layout = nullptr;                // panels brought forward; none in some tests
    gui::TextureCache* textures = nullptr;   // result images; none: images are left out
    std::vector<std::string>* refusals = nullptr;  // pictures refused for the document's cap, told as toasts
    VisualizerStates* visualizers = nullptr;  // the recordings the viz events fill; none: they are dropped
    double typed_at = -1;  // frame clock of the last key typed anywhere (gui::Context::last_typed)
};

// Applies every waiting event of the document's run session, in order; does
// nothing without a session.
void apply_run_events(RunEventScope& scope, std::size_t index);
// Applies the events, one by one, as if they had come from the session.
void apply_run_event_list(RunEventScope& scope, std::size_t index, std::vector<RunEvent> events);

// How long a runner may leave written requests unread before it counts as
// stopped.
inline constexpr std::chrono::seconds kRunnerStallLimit{10};

// The application's per-frame call for one document.
void handle_run_events(Workbench& wb, RacketTools& tools, std::size_t index, gui::Context& ctx);

// The [start, end] ranges of the buffer's test forms, in outline order.
std::vector<std::pair<std::uint64_t, std::uint64_t>> test_form_ranges(editor::Buffer& buffer);

// The annotation text of a failure message: white space normalised, the two
// check-expect/check-within forms shortened, long texts cut to 69 characters
// and "…".
std::string test_failure_text(std::string_view message);

// The last six lines of a runner's standard error, without "\r".
std::string stderr_tail(std::string_view text);

}  // namespace vandrel
