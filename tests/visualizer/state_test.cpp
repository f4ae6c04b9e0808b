// The document's visualizer state: fresh values, the three runner events,
// and the replacement that clears the old recording's editor marks.
#include "visualizer/state.h"

#include <gtest/gtest.h>

#include "editor_view/view.h"
#include "visualizer/viz_values.h"
#include "support/char_spans.h"

namespace vandrel {
namespace {

using namespace test;

// Drives an optional VisualizerState and an editor through runner events and direct replacements,
// then checks both. The state stays empty until a start event or a replacement fills it, and
// either one also edits the editor that is passed along. The editor built here therefore carries
// step and work marks, which must go, mixed with run errors, which must stay, plus two line notes.
// Later tests compare the surviving marks by exact range and order, so a change to this list
// changes their expected values.
editor_view::Editor marked_editor(std::string_view text) {
    editor_view::Editor e = editor_view::Editor::make(text, editor_view::widget_id("viz-state", 1));
    e.marked_ranges = {{cspan(0, 1), editor::MarkKind::VisualizerStep}, {cspan(0, 2), editor::MarkKind::RunError}, {cspan(1, 2), editor::MarkKind::VisualizerWork}, {cspan(2, 3), editor::MarkKind::RunError}, {cspan(3, 4), editor::MarkKind::VisualizerWork}};
    e.line_notes = {{"n = 3", 1, 0}, {"returns 6", 3, 1}};
    return e;
}

TEST(VisualizerState, FreshValues) {
    const VisualizerState s;
    EXPECT_FALSE(s.editor_synced_step);
    EXPECT_FALSE(s.explain_hover_object);
    EXPECT_FALSE(s.canvas_hover_object);
    EXPECT_TRUE(s.recording.steps.empty());
    EXPECT_EQ(s.max_steps, 0u);
    EXPECT_FALSE(s.finished);
    EXPECT_FALSE(s.truncated);
    EXPECT_EQ(s.current_step, 0u);
    EXPECT_EQ(s.pan, (VisualizerState::Point{16, 16}));
    EXPECT_EQ(s.speed, 2.0f);
    EXPECT_EQ(s.zoom, 1.0f);
    EXPECT_EQ(s.explain_height, 170.0f);
    EXPECT_FALSE(s.playing);
    EXPECT_TRUE(s.fit_pending);
    EXPECT_FALSE(s.show_work);
}

TEST(VisualizerState, VizStartReplacesTheStateAndClearsTheOldMarks) {
    editor_view::Editor e = marked_editor("(λ (x) x)\n(f 1)");
    std::optional<VisualizerState> state;
    // Steps and ends before any start are dropped.
    RunEvent::Variant step = make_step("call");
    // The result says that the event belongs to the visualizer, not that it had an effect: it is
    // true here although there is no state to add the step to.
    EXPECT_TRUE(apply_viz_event(state, e, step));
    RunEvent::Variant end = RunEvent::VizEnd{1, true};
    EXPECT_TRUE(apply_viz_event(state, e, end));
    EXPECT_FALSE(state);
    // Dropped events must not touch the editor either, so both notes are still there.
    EXPECT_EQ(e.line_notes.size(), 2u);

    RunEvent::Variant start = RunEvent::VizStart{1500};
    ASSERT_TRUE(apply_viz_event(state, e, start));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->max_steps, 1500u);
    // The source is held as UTF-32, so the λ is one element; the two top-level groups become the
    // two forms counted next.
    EXPECT_EQ(state->recording.source, U"(λ (x) x)\n(f 1)");
    EXPECT_EQ(state->recording.forms.size(), 2u);
    // Of the five marks, the step at 0-1 and the work at 1-2 and 3-4 go; the two errors keep their
    // order.
    EXPECT_EQ(e.marked_ranges, (std::vector<editor::MarkedRange>{{cspan(0, 2), editor::MarkKind::RunError}, {cspan(2, 3), editor::MarkKind::RunError}}));
    EXPECT_TRUE(e.line_notes.empty());

    // A recording in progress: playback moved on, steps arrived, the end came.
    state->current_step = 1;
    state->playing = true;
    state->editor_synced_step = 1;
    EXPECT_TRUE(apply_viz_event(state, e, step));
    EXPECT_TRUE(apply_viz_event(state, e, step));
    EXPECT_TRUE(apply_viz_event(state, e, end));
    EXPECT_EQ(state->recording.steps.size(), 2u);
    EXPECT_TRUE(state->finished);
    EXPECT_TRUE(state->truncated);

    // Recording again starts over, and again takes the new marks out.
    e.marked_ranges.push_back({cspan(5, 6), editor::MarkKind::VisualizerStep});
    e.line_notes.push_back({"x", 0, 0});
    ASSERT_TRUE(apply_viz_event(state, e, start));
    EXPECT_TRUE(state->recording.steps.empty());
    EXPECT_FALSE(state->finished);
    EXPECT_EQ(state->current_step, 0u);
    EXPECT_FALSE(state->playing);
    EXPECT_FALSE(state->editor_synced_step);
    // The two errors outlived both starts, and only the step mark pushed above was taken out.
    EXPECT_EQ(e.marked_ranges.size(), 2u);
    EXPECT_TRUE(e.line_notes.empty());

    RunEvent::Variant other = RunEvent::Exit{0};
    // False leaves the event to others, even while a recording exists.
    EXPECT_FALSE(apply_viz_event(state, e, other));
}

TEST(VisualizerState, TheVisualizeCommandsReplacementClearsTheMarksToo) {
    editor_view::Editor e = marked_editor("(f 1)");
    std::optional<VisualizerState> state;
    state.emplace();
    state->recording.set_source("old");
    state->recording.push_step(make_step("call"));
    state->zoom = 3;
    // The optional ends up holding a fresh state rather than nothing. Unlike a start event, this
    // leaves the source empty instead of filling it from the editor's text.
    replace_visualizer_state(state, e);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->recording.steps.empty());
    EXPECT_TRUE(state->recording.source.empty());
    EXPECT_EQ(state->zoom, 1.0f);
    EXPECT_EQ(e.marked_ranges, (std::vector<editor::MarkedRange>{{cspan(0, 2), editor::MarkKind::RunError}, {cspan(2, 3), editor::MarkKind::RunError}}));
    EXPECT_TRUE(e.line_notes.empty());
}

TEST(VisualizerState, DeeplyNestedProgramStartsWithoutACrash) {
    // None of these parentheses is closed, so they make one form that reaches the end of the text.
    // Work that used a stack frame per level would go 200,000 deep here.
    const std::string program(200'000, '(');
    editor_view::Editor e = editor_view::Editor::make(program, editor_view::widget_id("viz-state", 2));
    std::optional<VisualizerState> state;
    apply_viz_start(state, e, RunEvent::VizStart{1500});
    ASSERT_TRUE(state);
    ASSERT_EQ(state->recording.forms.size(), 1u);
    EXPECT_EQ(state->recording.forms[0].end, 200'000u);
    // Destroying the state is part of the test, since freeing deeply nested data can exhaust the
    // stack just as building it can.
    state.reset();
}

}  // namespace
}  // namespace vandrel
