/*
 * Turns the three visualizer run events into changes of a document's optional state and looks
 * those states up by document. A start event replaces the state and records the editor's current
 * text, later steps are appended to that recording, and an end event marks it finished. While the
 * slot is empty, steps and ends change nothing.
 */
#include "visualizer/state.h"

#include <algorithm>
#include <utility>

#include "editor_view/view.h"

namespace vandrel {

void replace_visualizer_state(std::optional<VisualizerState>& state, editor_view::Editor& definitions) {
    state.emplace();
    std::erase_if(definitions.marked_ranges,
                  [](const editor::MarkedRange& m) { return m.kind == kVizMarkWork || m.kind == kVizMarkStep; });
    definitions.line_notes.clear();
}

void apply_viz_start(std::optional<VisualizerState>& state, editor_view::Editor& definitions,
                     const RunEvent::VizStart& start) {
    // Has to come first: it builds a new state, which would wipe the fields set below.
    replace_visualizer_state(state, definitions);
    state->max_steps = start.max_steps;
    state->recording.set_source(definitions.buffer.content.slice(CharPos{0}, definitions.buffer.content.end_pos()));
    state->source_version = definitions.buffer.version;
}

void apply_viz_step(std::optional<VisualizerState>& state, VizStep step) {
    if (state) state->recording.push_step(std::move(step));
}

void apply_viz_end(std::optional<VisualizerState>& state, const RunEvent::VizEnd& end) {
    if (!state) return;
    state->finished = true;
    state->truncated = end.truncated;
}

bool apply_viz_event(std::optional<VisualizerState>& state, editor_view::Editor& definitions, RunEvent::Variant& event) {
    if (const auto* start = std::get_if<RunEvent::VizStart>(&event)) {
        apply_viz_start(state, definitions, *start);
    } else if (auto* step = std::get_if<VizStep>(&event)) {
        // The step is moved out even when no state takes it, so the caller must not read it
        // afterwards.
        apply_viz_step(state, std::move(*step));
    } else if (const auto* end = std::get_if<RunEvent::VizEnd>(&event)) {
        apply_viz_end(state, *end);
    } else {
        return false;
    }
    return true;
}

VisualizerState* VisualizerStates::find(std::uint64_t doc_id) {
    auto it = by_doc.find(doc_id);
    // of() leaves an empty optional under a new id, so a found key alone does not mean there is a
    // state.
    return it == by_doc.end() || !it->second ? nullptr : &*it->second;
}

const VisualizerState* VisualizerStates::find(std::uint64_t doc_id) const {
    auto it = by_doc.find(doc_id);
    return it == by_doc.end() || !it->second ? nullptr : &*it->second;
}

void VisualizerStates::forget_closed(const std::function<bool(std::uint64_t doc_id)>& open) {
    std::erase_if(by_doc, [&](const auto& entry) { return !open(entry.first); });
}

}  // namespace vandrel
