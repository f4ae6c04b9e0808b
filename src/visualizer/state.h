// What a document keeps of the visualizer between frames: the recording and
// the panel's and canvas's playback state. Also the handling of the
// runner's three visualizer events, and the one way a state is replaced.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "editor/decorations.h"
#include "racket/protocol_events.h"
#include "visualizer/animation.h"
#include "visualizer/images.h"
#include "visualizer/layout.h"
#include "visualizer/recording.h"

namespace vandrel {

namespace editor_view {
struct Editor;
}

struct VisualizerState {
    struct Point {
        float x = 0, y = 0;
        friend bool operator==(Point, Point) = default;
    };

    std::optional<StepIndex> editor_synced_step;        // step last pushed into the definitions editor
    std::optional<std::uint64_t> explain_hover_object;  // set by the explanation pane, read by the canvas next frame
    std::optional<std::uint64_t> canvas_hover_object;   // set by the canvas, read by the pane in the same frame
    VizRecording recording;
    // The definitions' buffer version whose text was recorded: the steps'
    // places are in it and follow the edits since.
    std::uint64_t source_version = 0;
    std::uint64_t max_steps = 0;  // announced by viz-start
    bool finished = false;        // viz-end arrived
    bool truncated = false;       // the runner stopped recording at max_steps
    StepIndex current_step = 0;
    double last_advance = 0.0;  // input time playback last moved on by itself
    Point pan{16.0f, 16.0f};    // drawing origin from the canvas's top left, screen points
    float speed = 2.0f;                  // playback steps per second
    float zoom = 1.0f;
    float explain_height = 170.0f;  // points
    bool playing = false;
    bool fit_pending = true;  // the canvas still has to fit the drawing into view
    bool show_work = false;   // "Show the work" expanded

    std::optional<SnapshotLayout> layout_cache;  // the canvas's layout of `layout_cache_step`
    StepIndex layout_cache_step = 0;
    std::optional<SnapshotLayout> transition_from;  // shown before the last step change
    double transition_start = 0.0;                  // input time of that change
    AnimationMap animations;                        // of the items in `layout_cache`
    VizImages images;                               // pictures of image objects, decoded on first paint
};

// The visualizer's state of each document, by document id (a document has
// none until its first Visualize or viz-start), and what its panel last showed.
struct VisualizerStates {
    std::map<std::uint64_t, std::optional<VisualizerState>> by_doc;
    // The panel's last drawing said "Recording…" (its document's program runs
    // and no step has come yet); read by automation scripts.
    bool panel_showed_recording = false;

    // The document's slot, made empty on first use.
    std::optional<VisualizerState>& of(std::uint64_t doc_id) { return by_doc[doc_id]; }
    // The document's state; none when it has none.
    VisualizerState* find(std::uint64_t doc_id);
    const VisualizerState* find(std::uint64_t doc_id) const;
    // Drops the state of every document `open` no longer names.
    void forget_closed(const std::function<bool(std::uint64_t doc_id)>& open);
};

// The highlight kinds the visualizer puts into the editor's marked ranges.
inline constexpr editor::MarkKind kVizMarkWork = editor::MarkKind::VisualizerWork;
inline constexpr editor::MarkKind kVizMarkStep = editor::MarkKind::VisualizerStep;

// Gives the document a fresh state (dropping any older recording) and takes
// the old recording's marks and line notes out of the definitions editor:
// the fresh state has synced no step, so nothing would clear them later.
void replace_visualizer_state(std::optional<VisualizerState>& state, editor_view::Editor& definitions);

// A fresh state that expects up to `max_steps` steps of the program text
// now in the definitions editor.
void apply_viz_start(std::optional<VisualizerState>& state, editor_view::Editor& definitions,
                     const RunEvent::VizStart& start);
// Appends the step; dropped when the document has no state.
void apply_viz_step(std::optional<VisualizerState>& state, VizStep step);
void apply_viz_end(std::optional<VisualizerState>& state, const RunEvent::VizEnd& end);

// Applies a viz-start, viz-step or viz-end event; false for any other event,
// which is left untouched.
bool apply_viz_event(std::optional<VisualizerState>& state, editor_view::Editor& definitions, RunEvent::Variant& event);

}  // namespace vandrel
