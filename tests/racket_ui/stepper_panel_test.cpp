// The Stepper panel: its pure tables (total, counter, navigation, layout
// width, kind labels), then whole windows on a headless ImGui context with a
// fake stepper that logs what it is sent: the arrows with and without a
// focused widget, Restart, the editor highlight of a panel no longer drawn,
// and the finished sentence.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "../racket/fake_backends.h"
#include "app/app.h"
#include "racket_ui/panels/stepper.h"
#include "support/app_frames.h"
#include "widgets/spinner.h"
#include "support/wait.h"
#include "racket_ui/state.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The highlight ranges fit the short texts used here: in "(f 0)" the range {0, 3} covers "(f ",
// and in "x" the range {0, 1} covers the whole text. The default source span is one character at
// position 0, which gives the editor something to mark.
StepperEvent::Step make_step(std::string before, std::string after, std::uint64_t pos = 0, std::uint64_t span = 1) {
    StepperEvent::Step s;
    s.kind = "user-application";
    s.before = {StepExpr{std::move(before), {{0, 3}}}};
    s.after = {StepExpr{std::move(after), {{0, 1}}}};
    s.before_src = SrcSpan{pos, span};
    return s;
}

// Builds a session without a process. Step i shows "(f i)", so the text on screen tells which
// index is drawn. A step error is appended after the ordinary steps: session_with(2, true, true)
// holds three entries.
StepperSession session_with(std::size_t steps, bool finished, bool step_error_last = false) {
    StepperSession s;
    for (std::size_t i = 0; i < steps; ++i) s.steps.emplace_back(make_step("(f " + std::to_string(i) + ")", "x"));
    if (step_error_last) s.steps.emplace_back(StepperEvent::StepError{0, {StepExpr{"(/ 1 0)", {}}}, "division by zero", std::nullopt, {}});
    // Keeps one image slot for each step, the error entry included.
    s.images.resize(s.steps.size());
    s.finished = finished;
    return s;
}

// ---------------------------------------------------------------------------
// Pure tables
// ---------------------------------------------------------------------------

TEST(StepperTotal, CountsTheFinishedPseudoStepOnlyWhenEndedCleanly) {
    EXPECT_EQ(stepper_total(session_with(3, true), true), 4u) << "on, finished";
    // No steps plus the pseudo-step gives one position, not zero.
    EXPECT_EQ(stepper_total(session_with(0, true), true), 1u) << "on, finished, empty";
    EXPECT_EQ(stepper_total(session_with(3, true), false), 3u) << "off";
    EXPECT_EQ(stepper_total(session_with(3, false), true), 3u) << "unfinished";
    // Two steps and the error entry already make three, so nothing is added for the finish.
    EXPECT_EQ(stepper_total(session_with(2, true, true), true), 3u) << "a step error last";
    StepperSession with_error = session_with(3, true);
    with_error.error = "boom";
    EXPECT_EQ(stepper_total(with_error, true), 3u) << "an error";
}

TEST(StepperCounter, Texts) {
    StepperSession arriving = session_with(5, false);
    // The index counts from zero and the text from one, so 2 reads as "Step 3". The plus sign
    // marks a session that may still grow.
    arriving.index = 2;
    EXPECT_EQ(stepper_counter(arriving, true), "Step 3 of 5+");
    StepperSession done = session_with(6, true);
    done.index = 5;
    EXPECT_EQ(stepper_counter(done, false), "Step 6 of 6");
    // Now the index 5 equals steps.size(), so it stands on the pseudo-step and no entry of steps
    // belongs to it.
    done.steps.pop_back();  // five steps and the pseudo-step
    EXPECT_EQ(stepper_counter(done, true), "Step 6 of 6");
    // The total is 1 for this session, yet the counter says "No steps": the empty list is looked
    // at before the position. Unfinished and empty gives the starting text instead.
    EXPECT_EQ(stepper_counter(session_with(0, true), true), "No steps");
    EXPECT_EQ(stepper_counter(session_with(0, false), true), "Starting…");
}

TEST(StepperNavigation, ClampsAtBothEnds) {
    struct Case {
        std::uint64_t index;
        StepNav nav;
        std::size_t total;
        std::uint64_t expected;
    };
    // Index 9 of 3 is first pulled back to 2, and Previous then gives 1. With a total of 0 there
    // is no valid position, so the index 4 stays as it was.
    const Case cases[] = {
        {0, StepNav::Previous, 3, 0}, {2, StepNav::Next, 3, 2},  {1, StepNav::Next, 3, 2},
        {2, StepNav::Previous, 3, 1}, {2, StepNav::First, 3, 0}, {0, StepNav::Last, 3, 2},
        {9, StepNav::Previous, 3, 1},  // an index past the end counts as the last
        {4, StepNav::Next, 0, 4},      // no positions: left alone
        {0, StepNav::Last, 0, 0},
    };
    for (const Case& c : cases) {
        StepperSession s = session_with(3, true);
        s.index = c.index;
        // The limit is the total handed in, not the session's own step count. That is why a
        // session with three steps can be used for the rows with a total of 0.
        navigate_stepper(s, c.nav, c.total);
        EXPECT_EQ(s.index, c.expected) << c.index << " " << static_cast<int>(c.nav) << " of " << c.total;
    }
}

// Reaching the last position of a paused session clears the flag and sends the backend a request
// for more steps. The steps are made up here; only the process that receives the command is real.
TEST(StepperNavigation, EndOfAPausedBatchAsksForMore) {
    test::FakeBackendFolder backends;
    const fs::path log = backends.dir.path / "stdin.log";
    // Shell text despite the file's name: it copies whatever arrives on standard input to the log,
    // so the test can read what was sent.
    test::write_all(backends.dir.path / "stepper.rkt", "cat >> '" + log.string() + "'\n");
    StepperStart start;
    start.step.source = "(f 3)";
    start.step.level = "beginner";
    auto spawned = start_stepper(*backends.env, std::move(start));
    ASSERT_TRUE(spawned);
    StepperSession s = session_with(3, false);
    // The session takes over the process here, and navigation writes to it through this member.
    s.backend.emplace(std::move(spawned->backend));
    s.paused = true;

    navigate_stepper(s, StepNav::Next, 3);  // 0 → 1: not the end yet
    EXPECT_TRUE(s.paused);
    navigate_stepper(s, StepNav::Last, 3);
    EXPECT_EQ(s.index, 2u);
    EXPECT_FALSE(s.paused);
    // The log is written by another process, so it has to be polled rather than read once.
    ASSERT_TRUE(test::wait_until([&] { return test::read_all(log).find("{\"cmd\":\"more\"}\n") != std::string::npos; }, 10s))
        << test::read_all(log);

    // Without a backend the flag still goes, and nothing is written.
    StepperSession ended = session_with(3, true);
    ended.paused = true;
    navigate_stepper(ended, StepNav::Last, 3);
    EXPECT_FALSE(ended.paused);
}

TEST(StepperLayout, WidthAndKindLabels) {
    // The limit itself is still narrow; the wide layout starts one above it.
    EXPECT_TRUE(stepper_wide(761));
    EXPECT_FALSE(stepper_wide(760));
    EXPECT_EQ(step_kind_label("user-application"), "function application");
    // The kind must match in full. One extra letter, an empty string or an unfamiliar kind gets
    // the general label.
    for (const char* kind : {"", "rewrite", "user-applicationx", "beta"}) EXPECT_EQ(step_kind_label(kind), "reduction");
    EXPECT_EQ(stepper_font_size(16), 13);
    EXPECT_EQ(stepper_font_size(8), 11);  // the floor
    EXPECT_EQ(stepper_row_height(13), 21);
}

// ---------------------------------------------------------------------------
// Whole windows
// ---------------------------------------------------------------------------

class StepperPanel : public test::WorkbenchFrames {
protected:
    // The stub reads until its input closes and prints nothing, so a stepper started through the
    // app stays alive without delivering a step.
    void SetUp() override {
        WorkbenchFrames::SetUp();
        log_ = backends_.dir.path / "stdin.log";
        test::write_all(backends_.dir.path / "stepper.rkt", "cat >> '" + log_.string() + "'\n");
    }

    // Opens one file for each text, with the fake backends in place, every document at the
    // beginner level and the Stepper panel shown on the right. The fixture owns the app, so the
    // returned reference lasts until app_ is replaced.
    App& start(std::vector<std::string_view> texts = {"(define (f x) (* x 2))\n(f 3)\n"}) {
        std::vector<fs::path> paths;
        for (std::size_t i = 0; i < texts.size(); ++i) paths.push_back(file("s" + std::to_string(i) + ".rkt", texts[i]));
        app_ = make(paths);
        // Racket is marked as started and given the fake scripts before settle() draws the panel.
        app_->racket.racket_started = true;
        app_->racket.scripts = backends_.env;
        app_->racket.racket_version = "8.7";
        for (auto& d : app_->docs.documents) d->language_level = LanguageLevel::Beginner;
        app_->layout.show_panel(PanelKind::Stepper, DockSide::Right);
        settle();
        return *app_;
    }
    Document& doc() { return *app_->active_document(); }
    // Runs frames without input. Call it after changing state directly, so that last_ shows the
    // result and not the scene from before.
    void settle() {
        for (int i = 0; i < 4; ++i) step(*app_);
    }
    // Moves the clock on by a sixtieth of a second and keeps the drawn scene in last_, which the
    // text and shape checks read.
    test::DrawnScene events(std::vector<gui::Event> evs) { return last_ = frame(*app_, t_ += 1.0 / 60, std::move(evs)); }
    // Press and release go into separate frames; the scene returned is that of the release.
    test::DrawnScene press(gui::Key key) {
        events({gui::key_event(key, true)});
        return events({gui::key_event(key, false)});
    }
    // Adds each comparison as 0 or 1, so marks of other kinds do not disturb the count.
    std::size_t stepper_marks(const Document& d) const {
        std::size_t count = 0;
        for (const auto& m : d.definitions.marked_ranges) count += m.kind == MarkKind::StepperExpr;
        return count;
    }
    // Searches only from x = 850 on, where the panel is docked, so the same glyph elsewhere in the
    // window is not clicked by mistake.
    std::optional<ImVec2> in_dock(std::u32string_view text) { return last_.centre_of(text, ImVec4(850, 0, 1400, 900)); }
    // Program text is drawn a token at a time: looked for in the frame's whole text.
    bool shown(std::u32string_view text) const { return last_.shows(text); }

    test::FakeBackendFolder backends_;
    fs::path log_;
    std::unique_ptr<App> app_;
};

TEST_F(StepperPanel, RightStepsOnlyWhileNoWidgetHasFocus) {
    start();
    doc_state(*app_, doc()).stepper = session_with(3, true);
    // The panel takes the arrows only when nothing is focused, so any focus left from opening the
    // file is dropped first.
    ctx_.focus().clear();
    settle();
    EXPECT_TRUE(last_.has_text(U"Step 1 of 4"));
    press(gui::Key::ArrowRight);
    EXPECT_EQ(doc_state(*app_, doc()).stepper->index, 1u);
    EXPECT_TRUE(last_.has_text(U"Step 2 of 4"));
    press(gui::Key::ArrowLeft);
    EXPECT_EQ(doc_state(*app_, doc()).stepper->index, 0u);

    // With the definitions focused the arrow moves the caret instead.
    doc().definitions.focus_request = true;
    settle();
    // Without this check a lost focus would let the arrow step the panel, and the failure below
    // would point at the wrong cause.
    ASSERT_TRUE(ctx_.focus().focused());
    // A copy taken before the key press, to compare with the selection afterwards.
    const editor::SelectionSet caret = doc().definitions.buffer.selection_set();
    press(gui::Key::ArrowRight);
    EXPECT_EQ(doc_state(*app_, doc()).stepper->index, 0u);
    EXPECT_NE(doc().definitions.buffer.selection_set(), caret);
}

TEST_F(StepperPanel, NextButtonAndTheStepView) {
    start();
    doc_state(*app_, doc()).stepper = session_with(2, true);
    settle();
    // The last text comes from the step's kind, "user-application", passed through the label
    // table.
    for (std::u32string_view t : {U"BEFORE", U"AFTER", U"(f0)", U"functionapplication"})
        EXPECT_TRUE(shown(t)) << std::string(t.begin(), t.end());
    const auto next = in_dock(U"\uE5CC");
    ASSERT_TRUE(next);
    // The same point is clicked again further down, so the test relies on the button not moving
    // between steps.
    click(*app_, *next);
    EXPECT_EQ(doc_state(*app_, doc()).stepper->index, 1u);
    EXPECT_TRUE(shown(U"(f 1)"));
    // The BEFORE highlight: the function colour at 55/255 behind "(f ".
    EXPECT_FALSE(last_.shapes_of(test::packed(color_with_alpha(app_->themes.theme.syntax_function.color, 55))).empty());
    // On to the pseudo-step: the finished sentence instead of a step.
    click(*app_, *next);
    EXPECT_EQ(doc_state(*app_, doc()).stepper->index, 2u);
    EXPECT_TRUE(last_.has_text(U"Allofthedefinitionshavebeensuccessfullyevaluated."));
    EXPECT_TRUE(last_.has_text(U"Step 3 of 3"));
}

TEST_F(StepperPanel, FinishedSentenceUnderTheLastStepWhenThePseudoStepIsOff) {
    start();
    // With the setting off the total is 2 instead of 3, so there is no separate position for the
    // sentence and it has to appear below step 2.
    app_->settings.stepper_count_finish = false;
    doc_state(*app_, doc()).stepper = session_with(2, true);
    doc_state(*app_, doc()).stepper->index = 1;
    settle();
    EXPECT_TRUE(last_.has_text(U"Step 2 of 2"));
    // The sentence follows the step's AFTER column.
    const std::u32string all = last_.all_text();
    const auto sentence = all.find(U"Allofthedefinitionshavebeensuccessfullyevaluated.");
    const auto after = all.find(U"AFTER");
    // A text that is not found gives npos, the largest value, which would pass the greater-than
    // check below. Both searches are therefore checked first.
    ASSERT_NE(sentence, std::u32string::npos);
    ASSERT_NE(after, std::u32string::npos);
    EXPECT_GT(sentence, after);
    // Not under an earlier step.
    doc_state(*app_, doc()).stepper->index = 0;
    settle();
    EXPECT_FALSE(last_.has_text(U"Allofthedefinitionshavebeensuccessfullyevaluated."));
}

TEST_F(StepperPanel, StepErrorFrameAndAStoppedSession) {
    start();
    // One step plus the error entry, so index 1 selects the error.
    doc_state(*app_, doc()).stepper = session_with(1, true, true);
    doc_state(*app_, doc()).stepper->index = 1;
    settle();
    EXPECT_TRUE(last_.has_text(U"Step 2 of 2")) << "no pseudo-step after a step error";
    EXPECT_TRUE(shown(U"division by zero"));
    EXPECT_TRUE(shown(U"(/ 1 0)"));
    EXPECT_FALSE(last_.shapes_of(test::packed(app_->themes.theme.error_background)).empty());

    // Stopped before any step: the error text alone.
    StepperSession stopped;
    stopped.finished = true;
    stopped.error = "read: unexpected )";
    doc_state(*app_, doc()).stepper = std::move(stopped);
    settle();
    EXPECT_TRUE(last_.has_text(U"No steps"));
    EXPECT_TRUE(shown(U"read: unexpected )"));
}

TEST_F(StepperPanel, RestartStartsANewProcessAndEndsTheOld) {
    start();
    // Uses the command instead of a hand-made session, because Restart is about a real process.
    execute_command(*app_, Command{"Stepper"});
    ASSERT_TRUE(doc_state(*app_, doc()).stepper && doc_state(*app_, doc()).stepper->backend);
    // The number is copied out now, since Restart replaces the session that holds it.
    const pid_t first = doc_state(*app_, doc()).stepper->backend->pid();
    settle();
    // The stub never answers, so the session stays empty and unfinished for as long as the test
    // needs.
    EXPECT_TRUE(last_.has_text(U"Starting…"));
    EXPECT_FALSE(last_.shapes_of(test::packed(spinner_color(app_->themes.theme))).empty()) << "a spinner while waiting";
    const auto restart = in_dock(U"\uF053");
    ASSERT_TRUE(restart);
    click(*app_, *restart);
    ASSERT_TRUE(doc_state(*app_, doc()).stepper && doc_state(*app_, doc()).stepper->backend);
    EXPECT_NE(doc_state(*app_, doc()).stepper->backend->pid(), first);
    // Signal 0 delivers nothing and only asks whether the process exists. An exited child that has
    // not been reaped still exists, so this passes only once the old one has ended and been
    // collected.
    EXPECT_TRUE(test::wait_until([&] { return ::kill(first, 0) != 0; }, 10s));
}

TEST_F(StepperPanel, HighlightFollowsThePanelBeingDrawn) {
    start({"(define (f x) (* x 2))\n(f 3)\n", "(+ 1 2)\n"});
    Document& a = *app_->docs.documents[0];
    Document& b = *app_->docs.documents[1];
    // Both sessions stand on a first step with a source span, so each document would get one mark
    // if its panel were drawn.
    doc_state(*app_, a).stepper = session_with(2, true);
    doc_state(*app_, b).stepper = session_with(2, true);
    app_->docs.active_document = 0;
    settle();
    EXPECT_EQ(app_->stepper_highlight_doc, a.doc_id);
    EXPECT_TRUE(doc_state(*app_, a).stepper->highlighted);
    EXPECT_EQ(stepper_marks(a), 1u);

    // Another tab: its panel draws its own session; the first one's marks go.
    app_->docs.active_document = 1;
    settle();
    EXPECT_EQ(app_->stepper_highlight_doc, b.doc_id);
    EXPECT_EQ(stepper_marks(a), 0u);
    // The flag goes together with the marks; the session itself stays with its document.
    EXPECT_FALSE(doc_state(*app_, a).stepper->highlighted);
    EXPECT_EQ(stepper_marks(b), 1u);

    // The Interactions tab in front: nobody's stepper is shown.
    app_->layout.show_panel(PanelKind::Interactions, DockSide::Right);
    settle();
    // Document b is still active and still has its session, so it is the panel being visible that
    // decides, not the active tab.
    EXPECT_FALSE(app_->stepper_highlight_doc);
    EXPECT_EQ(stepper_marks(b), 0u);
}

}  // namespace
}  // namespace vandrel
