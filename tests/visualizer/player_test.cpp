// The player's rules on the fixture recordings and small hand-made ones:
// counter, playback clock, keys, timeline, zoom box, divider, speed cycle,
// jump to the cursor's line, object colours, output so far and the editor
// synchronisation.
#include "visualizer/player.h"

#include <gtest/gtest.h>

#include <cmath>

#include "editor_view/view.h"
#include "fixture_recording.h"
#include "viz_values.h"
#include "support/char_spans.h"

namespace vandrel {
namespace {

// Builds n equal steps. A non-empty `depths` replaces the recording's own after the pushes and
// should have one entry per step; leaving it empty keeps what the pushes produced.
VisualizerState with_steps(std::size_t n, bool finished, std::vector<std::uint64_t> depths = {}) {
    VisualizerState s;
    for (std::size_t i = 0; i < n; ++i) s.recording.push_step(test::make_step("result"));
    if (!depths.empty()) s.recording.depths = std::move(depths);
    s.finished = finished;
    return s;
}

TEST(PlayerCounter, OneStepReadsOneOfOnePlusWhileRecording) {
    VisualizerState s = with_steps(1, false);
    // The counter starts at 1 although steps are indexed from 0, and the plus sign says that more
    // steps may still arrive. It goes as soon as the recording is finished.
    EXPECT_EQ(step_counter_long(s), "Step 1 of 1+");
    EXPECT_EQ(step_counter_short(s), "1/1+");
    s.finished = true;
    EXPECT_EQ(step_counter_long(s), "Step 1 of 1");
    EXPECT_EQ(step_counter_short(s), "1/1");
}

TEST(PlayerPlayback, PlayAtTheEndRewindsAndSpaceThereStopsAtTheFirstTick) {
    VisualizerState s = with_steps(5, true);
    s.current_step = 4;
    // The button and the Space key differ at the last step: the button rewinds to step 0 before it
    // plays, while Space starts from where the player stands.
    toggle_play_button(s);
    EXPECT_TRUE(s.playing);
    EXPECT_EQ(s.current_step, 0u);

    s.playing = false;
    s.current_step = 4;
    PlayerMoves moves;
    apply_player_keys(s, PlayerKeys{.space = true}, moves);
    EXPECT_TRUE(s.playing);
    EXPECT_EQ(s.current_step, 4u);  // Space does not rewind
    // The clock starts at 0, so a tick is long due at time 100. With a finished recording and no
    // next step, that tick ends playback instead of moving.
    advance_playback(s, 100);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.current_step, 4u);
}

TEST(PlayerPlayback, AnUnfinishedRecordingWaitsAtItsLastStepStillPlaying) {
    VisualizerState s = with_steps(2, false);
    s.playing = true;
    s.speed = 2;  // a tick every 0.5 s
    advance_playback(s, 0.1);
    EXPECT_EQ(s.current_step, 0u);  // not yet: 0.1 s since 0
    advance_playback(s, 0.5);
    EXPECT_EQ(s.current_step, 1u);
    // The tick is due but has no step to go to. Since the recording is unfinished, playback goes
    // on, and the tick still counts: the next one is due at 1.5, which is why the new step is not
    // taken at 1.2.
    advance_playback(s, 1.0);
    EXPECT_EQ(s.current_step, 1u);
    EXPECT_TRUE(s.playing);
    s.recording.push_step(test::make_step("result"));
    advance_playback(s, 1.2);  // within the interval of the last tick
    EXPECT_EQ(s.current_step, 1u);
    advance_playback(s, 1.5);
    EXPECT_EQ(s.current_step, 2u);
    // At most one step a frame, however long the pause was.
    s.recording.push_step(test::make_step("result"));
    s.recording.push_step(test::make_step("result"));
    // Two steps are waiting and many intervals have passed, yet the player moves from 2 to 3 and
    // no further, so a stalled frame does not skip steps unseen.
    advance_playback(s, 100);
    EXPECT_EQ(s.current_step, 3u);
}

TEST(PlayerKeys, ArrowsMoveJumpAndLeftWinsOverRight) {
    VisualizerState fact = test::load_viz_fixture("fact");
    ASSERT_EQ(fact.recording.steps[1].kind, "call");
    struct Case {
        const char* name;
        StepIndex from;
        PlayerKeys keys;
        StepIndex to;
    };
    // Held apart because shift and right at the last step must stay there instead of running past
    // the end.
    const StepIndex last = fact.recording.steps.size() - 1;
    // Shift changes the right arrow on a call only, where it goes to the matching return; on other
    // steps it moves by one as usual. Left takes precedence when both arrows are down.
    const Case cases[] = {
        {"right", 0, {.right = true}, 1},
        {"left", 3, {.left = true}, 2},
        {"left wins", 3, {.right = true, .left = true}, 2},
        {"shift right on a non-call", 2, {.right = true, .shift = true}, 3},
        {"shift right on the last step", last, {.right = true, .shift = true}, last},
        {"shift right on a call reaches its return", 1, {.right = true, .shift = true},
         fact.recording.step_over_target(1)},
        {"up without shift", 3, {.up = true}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fact.current_step = c.from;
        fact.playing = true;
        PlayerMoves moves;
        // Keys fill in `moves` first, and the state changes when these are applied, so a case has
        // to run both calls in this order to see its step change.
        apply_player_keys(fact, c.keys, moves);
        apply_player_moves(fact, moves);
        EXPECT_EQ(fact.current_step, c.to);
    }
    EXPECT_EQ(fact.recording.steps[fact.recording.step_over_target(1)].kind, "return");
}

TEST(PlayerTimeline, BucketsTakeTheLargestDepthOfTheirSteps) {
    std::vector<std::uint64_t> depths(1500);
    // Exactly one step in each group of five, the fourth, has a depth above 0. A bucket that took
    // its first or last step, or an average, would therefore give a wrong height; the i % 7 part
    // varies the heights between buckets.
    for (std::size_t i = 0; i < depths.size(); ++i) depths[i] = (i % 5 == 3) ? 1 + i % 7 : 0;
    VisualizerState s = with_steps(1500, true, depths);
    // 1500 steps over a width of 300 give one bar per pixel, so each bar stands for five steps and
    // bar b starts at 10 + b.
    const TimelineGeometry g = timeline_geometry(s, 10, 310, 0);
    ASSERT_EQ(g.bars.size(), 300u);
    for (std::size_t b = 0; b < g.bars.size(); ++b) {
        std::uint64_t want = 0;
        for (std::size_t i = b * 5; i < b * 5 + 5; ++i) want = std::max(want, depths[i]);
        EXPECT_EQ(g.bars[b].depth, want) << b;
        EXPECT_FLOAT_EQ(g.bars[b].x0, 10 + static_cast<float>(b));
    }

    VisualizerState narrow = with_steps(3, true, {1, 2, 3});
    // The width of 1 would leave a single bar, but two is the lower limit.
    EXPECT_EQ(timeline_geometry(narrow, 10, 11, 0).bars.size(), 2u);

    VisualizerState one = with_steps(1, false, {2});
    const TimelineGeometry g1 = timeline_geometry(one, 10, 310, 0);
    EXPECT_TRUE(g1.bars.empty());
    // One step spans no distance along the timeline: there are no bars, and the cursor stands at
    // the right end.
    EXPECT_FLOAT_EQ(g1.cursor_x, 310);

    VisualizerState deep = with_steps(20, true, std::vector<std::uint64_t>(20, 3));
    deep.recording.depths[0] = 1;
    EXPECT_EQ(timeline_tooltip(deep, 11), "Step 12: 3 calls deep");
    EXPECT_EQ(timeline_tooltip(deep, 0), "Step 1: 1 call deep");
    // An index past the last step reads as depth 0 instead of reaching outside `depths`.
    EXPECT_EQ(timeline_tooltip(deep, 99), "Step 100: 0 calls deep");
    // The pointer is halfway, and the last index is 19, so the position is 9.5 and rounds to step
    // 10.
    EXPECT_EQ(timeline_step_at(deep, 10 + 150, 10, 310), 10u);  // 0.5 × 19 rounds away from zero
    // No width: never a division by zero.
    EXPECT_EQ(timeline_step_at(deep, 50, 10, 10), 0u);
    EXPECT_EQ(timeline_step_at(deep, 50, 10, 5), 0u);
    const TimelineGeometry zero = timeline_geometry(deep, 10, 10, 0);
    EXPECT_EQ(zero.bars.size(), 2u);
    const TimelineGeometry negative = timeline_geometry(deep, 10, -100, 0);
    EXPECT_EQ(negative.bars.size(), 2u);
    // Infinite and NaN widths must not reach the conversion to a bar count unchecked, since
    // converting such a float to an integer is undefined. Infinity is held to 65536 bars at most,
    // and NaN falls to the minimum of two.
    EXPECT_LE(timeline_geometry(deep, 0, std::numeric_limits<float>::infinity(), 0).bars.size(), 1u << 16);
    EXPECT_EQ(timeline_geometry(deep, 0, std::nanf(""), 0).bars.size(), 2u);
}

TEST(PlayerZoom, TheLimitsHoldAndPanStays) {
    VisualizerState s;
    s.zoom = 0.2f;
    s.pan = {40, 50};
    // At a limit the scale does not change, so pan must not change either. Were it adjusted by the
    // requested factor, the drawing would drift with every click.
    zoom_canvas(s, 0.8333333f, 800, 600);
    EXPECT_FLOAT_EQ(s.zoom, 0.2f);
    EXPECT_FLOAT_EQ(s.pan.x, 40);
    EXPECT_FLOAT_EQ(s.pan.y, 50);
    s.zoom = 2.5f;
    zoom_canvas(s, 1.2f, 800, 600);
    EXPECT_FLOAT_EQ(s.zoom, 2.5f);
    EXPECT_FLOAT_EQ(s.pan.x, 40);
    EXPECT_FALSE(s.fit_pending);
    // The canvas centre stays in place.
    s.zoom = 1;
    s.pan = {0, 0};
    zoom_canvas(s, 1.2f, 800, 600);
    // This maps the centre of the 800 wide canvas back to drawing coordinates. It was at 400
    // before the zoom, so at 1.2 the pan has to be 400 − 480 = −80 to keep it there.
    EXPECT_FLOAT_EQ((400 - s.pan.x) / s.zoom, 400);
    EXPECT_EQ(zoom_percent_text(1), "100%");
    EXPECT_EQ(zoom_percent_text(0.2f), "20%");
    // NaN cannot be converted to an integer, so it gets a defined text of its own.
    EXPECT_EQ(zoom_percent_text(std::nanf("")), "0%");
}

TEST(PlayerLayout, TheDividerKeepsThePaneWithinItsLimits) {
    EXPECT_FLOAT_EQ(clamp_explain_height(20, 800), 90);
    EXPECT_FLOAT_EQ(clamp_explain_height(700, 800), 600);
    EXPECT_FLOAT_EQ(clamp_explain_height(170, 800), 170);
    // Here the upper limit is 100 − 200 = −100, below the lower one of 90, and the lower one wins.
    // The order matters to anyone using std::clamp, which is undefined when its limits are
    // reversed.
    EXPECT_FLOAT_EQ(clamp_explain_height(170, 100), 90);  // H − 200 below 90
    EXPECT_FLOAT_EQ(clamp_explain_height(std::nanf(""), 800), 90);
}

TEST(PlayerSpeed, TheLabelsCycle) {
    // Starting at 2 and taking six labels goes past 8 and back to 1, so the wrap is covered as
    // well as a repeat. The bytes C3 97 are the multiplication sign in UTF-8.
    float speed = 2;
    std::vector<std::string> labels;
    for (int i = 0; i < 6; ++i) {
        labels.push_back(speed_label(speed));
        speed = next_speed(speed);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"2\xC3\x97", "4\xC3\x97", "8\xC3\x97", "1\xC3\x97", "2\xC3\x97",
                                                "4\xC3\x97"}));
}

TEST(PlayerJump, TheNextStepOnTheLineWrapsAndStopsPlayback) {
    VisualizerState s = with_steps(6, true);
    const std::vector<std::optional<std::uint64_t>> pos = {10, 20, std::nullopt, 10, 30, 20};
    for (std::size_t i = 0; i < pos.size(); ++i) s.recording.steps[i].pos = pos[i];
    auto line_of = [](std::uint64_t p) { return p / 10; };  // positions 10, 20, 30 on lines 1, 2, 3
    s.current_step = 3;
    s.playing = true;
    jump_to_line(s, 2, line_of);
    EXPECT_EQ(s.current_step, 5u);
    EXPECT_FALSE(s.playing);
    jump_to_line(s, 1, line_of);  // wraps
    EXPECT_EQ(s.current_step, 0u);
    s.current_step = 4;
    s.playing = true;
    // The search goes all the way round and comes back to step 4. That still counts as a hit, so
    // playback stops although the step stays the same.
    jump_to_line(s, 3, line_of);  // only the current step there
    EXPECT_EQ(s.current_step, 4u);
    EXPECT_FALSE(s.playing);
    s.playing = true;
    jump_to_line(s, 9, line_of);  // none: nothing happens
    EXPECT_TRUE(s.playing);
}

TEST(PlayerColours, TheSeventhObjectTakesTheFirstColourAgain) {
    StepExplanation e;
    for (std::uint64_t id = 1; id <= 7; ++id) e.lines.push_back({ExplainSegment::object("o", id)});
    // Object 3 appears in the title, a line and the work. It is listed once, at its first visit,
    // which moves it ahead of 1 and 2.
    e.title = {ExplainSegment::object("o", 3)};  // the title is visited first
    e.work = {{ExplainSegment::object("o", 3)}};
    const auto ids = explanation_object_ids(e);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{3, 1, 2, 4, 5, 6, 7}));
    std::map<std::uint64_t, Color> colors;
    assign_object_colors(colors, ids, 0);
    EXPECT_EQ(colors[3], rgb(0x3B, 0x82, 0xF6));
    // Colours go by place in the visiting order and not by id: 7 is the seventh entry, and with
    // six colours it gets the same one as 3, the first. Id 1 is second and gets the second colour.
    EXPECT_EQ(colors[7], rgb(0x3B, 0x82, 0xF6));
    EXPECT_EQ(colors[1], rgb(0xF5, 0x9E, 0x0B));
}

TEST(PlayerOutput, TheLastTwelveLinesOfEverythingSoFar) {
    VisualizerState s = with_steps(21, true);
    // Step 0 prints nothing, so has_output is false there and becomes true from step 1 on.
    for (int i = 1; i <= 20; ++i) s.recording.steps[i].output = "line " + std::to_string(i) + "\n";
    std::string want;
    // Of 20 lines the last twelve are 9 to 20. The final newline is left out of the expected text,
    // as the tail drops newlines at its end.
    for (int i = 9; i <= 20; ++i) want += "line " + std::to_string(i) + (i < 20 ? "\n" : "");
    EXPECT_EQ(output_tail(s.recording, 20), want);
    EXPECT_EQ(output_tail(s.recording, 2), "line 1\nline 2");
    EXPECT_FALSE(has_output(s.recording, 0));
    EXPECT_TRUE(has_output(s.recording, 1));
    // Output split inside a line, across steps.
    VisualizerState split = with_steps(3, true);
    split.recording.steps[0].output = "ab";
    split.recording.steps[1].output = "c\nd";
    split.recording.steps[2].output = "e\n\n";
    // The pieces join to "abc", "de" and a blank line before they are cut into lines. The trailing
    // newlines go first; otherwise a tail of one line would be blank instead of "de".
    EXPECT_EQ(output_tail(split.recording, 2, 1), "de");
    EXPECT_EQ(output_tail(split.recording, 2, 12), "abc\nde");
    VisualizerState blank = with_steps(2, true);
    blank.recording.steps[1].output = "\n\n\n";
    EXPECT_TRUE(has_output(blank.recording, 1));
    // Output made of newlines counts as output, yet its tail is empty, so the two functions can
    // disagree and a caller should not derive one from the other.
    EXPECT_EQ(output_tail(blank.recording, 1), "");
}

// The cast to char keeps one byte per character, so recorded character positions are valid in this
// buffer as they stand.
editor_view::Editor definitions_of(const VizRecording& r) {
    std::string text;
    for (char32_t c : r.source) text += static_cast<char>(c);  // the fixtures are ASCII
    return editor_view::Editor::make(text, editor_view::widget_id("player-test", 1));
}

TEST(PlayerEditorSync, TheStepsMarkAndNoteReplaceOnlyTheVisualizersDecorations) {
    VisualizerState s = test::load_viz_fixture("fact");
    editor_view::Editor ed = definitions_of(s.recording);
    // Three marks belong to other features and one is an old step mark of the visualizer. A sync
    // has to remove that one, keep the others in their order and append its own, which is what the
    // index checks below rely on.
    ed.marked_ranges = {{cspan(0, 1), editor::MarkKind::RunError},
                        {cspan(2, 3), editor::MarkKind::PausePos},
                        {cspan(5, 6), kVizMarkStep},
                        {cspan(7, 8), editor::MarkKind::StepperExpr}};
    // A leftover step note of kind 0, which the sync must replace and not add to. Notes on work
    // use kind 1.
    ed.line_notes = {{"old", 0, 0}};
    s.current_step = 1;  // the call (fact 3)
    sync_editor(s, ed, recording_text_of(s.recording));
    const VizStep& step = s.recording.steps[1];
    // Guards the indexing of the first four marks below.
    ASSERT_GE(ed.marked_ranges.size(), 4u);
    EXPECT_EQ(ed.marked_ranges[0], (editor::MarkedRange{cspan(0, 1), editor::MarkKind::RunError}));
    EXPECT_EQ(ed.marked_ranges[1], (editor::MarkedRange{cspan(2, 3), editor::MarkKind::PausePos}));
    EXPECT_EQ(ed.marked_ranges[2], (editor::MarkedRange{cspan(7, 8), editor::MarkKind::StepperExpr}));
    EXPECT_EQ(ed.marked_ranges[3], (editor::MarkedRange{cspan(*step.pos, *step.pos + step.span), editor::MarkKind::VisualizerStep}));
    ASSERT_EQ(ed.line_notes.size(), 1u);
    EXPECT_EQ(ed.line_notes[0].kind, 0);
    EXPECT_EQ(ed.line_notes[0].pos, *step.pos);
    // The state remembers which step the editor shows; clear_editor_sync empties it again.
    EXPECT_EQ(s.editor_synced_step, std::optional<StepIndex>(1));

    // Work marks and their notes sit at the start of their ranges.
    s.current_step = 3;  // (fact 2): (- n 1) was worked out on the way
    sync_editor(s, ed, recording_text_of(s.recording));
    const auto highlights = step_work_highlights(s.recording, s.recording.steps[3], recording_text_of(s.recording));
    // Without this, an empty list would let the loop below pass with nothing checked.
    ASSERT_FALSE(highlights.empty());
    for (const WorkHighlight& w : highlights) {
        EXPECT_NE(std::find(ed.marked_ranges.begin(), ed.marked_ranges.end(),
                            editor::MarkedRange{cspan(w.start, w.end), editor::MarkKind::VisualizerWork}),
                  ed.marked_ranges.end());
        // The label is optional: a highlight without one gets a mark in the text but no note.
        if (w.label) {
            EXPECT_NE(std::find(ed.line_notes.begin(), ed.line_notes.end(), editor::LineNote{*w.label, w.start, 1}),
                      ed.line_notes.end());
        }
    }

    // Not shown: everything of the visualizer goes; shown again: it comes back.
    const auto marks = ed.marked_ranges;
    const auto notes = ed.line_notes;
    clear_editor_sync(s, ed);
    EXPECT_FALSE(s.editor_synced_step);
    // The three left are the run error, the pause position and the stepper's expression.
    EXPECT_EQ(ed.marked_ranges.size(), 3u);
    EXPECT_TRUE(ed.line_notes.empty());
    sync_editor(s, ed, recording_text_of(s.recording));
    EXPECT_EQ(ed.marked_ranges, marks);
    EXPECT_EQ(ed.line_notes, notes);
}

// A step shown after the text was edited stands where its code stands now;
// one whose code was edited is not shown.
TEST(PlayerEditorSync, TheStepsMarkFollowsEditsOrIsDropped) {
    VisualizerState s = test::load_viz_fixture("fact");
    editor_view::Editor ed = definitions_of(s.recording);
    // Ties the recording to the buffer before the first edit. Positions can then be carried
    // forward through the edits made since that version, so this must come before apply_edits.
    s.source_version = ed.buffer.version;
    ed.buffer.apply_edits({editor::Edit{";; x\n", CharPos{0}, CharPos{0}}}, std::nullopt, editor::EditKind::NeverMerged);
    s.current_step = 1;  // the call (fact 3)
    sync_editor(s, ed, recording_text_of(s.recording));
    const VizStep& step = s.recording.steps[1];
    // A function rather than a stored list, as each sync changes marked_ranges and the checks need
    // the current ones.
    const auto step_marks = [&ed] {
        std::vector<editor::MarkedRange> out;
        for (const editor::MarkedRange& m : ed.marked_ranges)
            if (m.kind == kVizMarkStep) out.push_back(m);
        return out;
    };
    ASSERT_EQ(step_marks().size(), 1u);
    // The inserted ";; x" and its newline are 5 characters, so both ends of the range move by 5.
    // The slice below confirms that the moved range still covers exactly the call.
    EXPECT_EQ(step_marks()[0].range, cspan(*step.pos + 5, *step.pos + step.span + 5));
    EXPECT_EQ(ed.buffer.slice(step_marks()[0].range.start, step_marks()[0].range.end), "(fact 3)");
    ASSERT_EQ(ed.line_notes.size(), 1u);
    EXPECT_EQ(ed.line_notes[0].pos, *step.pos + 5);

    // An edit inside the call's code: the step has no place in the text now.
    ed.buffer.apply_edits({editor::Edit{"4", CharPos{*step.pos + 5 + 6}, CharPos{*step.pos + 5 + 7}}}, std::nullopt,
                          editor::EditKind::NeverMerged);
    // The edit above replaced the 3 of "(fact 3)", the character at offset 6 in the call. Going to
    // step 2 and back makes the player place step 1 anew against the changed text.
    s.current_step = 2;
    sync_editor(s, ed, recording_text_of(s.recording));
    s.current_step = 1;
    sync_editor(s, ed, recording_text_of(s.recording));
    EXPECT_TRUE(step_marks().empty());
    EXPECT_TRUE(ed.line_notes.empty());
}

TEST(PlayerEditorSync, AnOutOfViewLineIsScrolledToThirtyFivePercentDown) {
    VisualizerState s = test::load_viz_fixture("fact");
    std::string text;
    for (char32_t c : s.recording.source) text += static_cast<char>(c);
    // 100 lines above the program: its lines start at line 100.
    editor_view::Editor ed = editor_view::Editor::make(std::string(100, '\n') + text, editor_view::widget_id("player-test", 2));
    // The recording gets the same 100 newlines as the buffer, and the positions below move by 100
    // to match. All three have to agree, or the step's position would fall on another line.
    s.recording.set_source(std::string(100, '\n') + text);
    for (VizStep& step : s.recording.steps)
        if (step.pos) *step.pos += 100;
    ed.row_height = 20;
    ed.rect.min = {0, 0};
    ed.rect.max = {400, 200};
    ed.scroll.y = 0;
    s.current_step = 1;
    sync_editor(s, ed, recording_text_of(s.recording));
    const double line = static_cast<double>(ed.buffer.char_to_line(CharPos(*s.recording.steps[1].pos)).value);
    EXPECT_FLOAT_EQ(ed.scroll.y, static_cast<float>(line * 20 - 0.35 * 200));
    // In view: left alone.
    const float kept = ed.scroll.y;
    // The next step's line is already visible after the first scroll, so the view must not move;
    // setting the scroll at every step would make the text jump during playback.
    s.current_step = 2;
    sync_editor(s, ed, recording_text_of(s.recording));
    EXPECT_FLOAT_EQ(ed.scroll.y, kept);
}

}  // namespace
}  // namespace vandrel
