// The automation driver on a headless App with a fake frame clock: when
// steps run, which events they append, the waits, the time-out, screenshots
// and the start from the environment.
#include "automation/automation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "gui/fonts.h"
#include "platform/files.h"
#include "platform/png.h"
#include "support/automation_app.h"
#include "support/config_dir.h"
#include "support/wait.h"
#include "support/char_spans.h"
#include "visualizer/state.h"
#include "racket_ui/state.h"

namespace {

using namespace vandrel;
using gui::Event;
using gui::EventKind;
using gui::Key;
using gui::Modifiers;
using ::testing::HasSubstr;

// ---------------------------------------------------------------------------
// Key chords
// ---------------------------------------------------------------------------

TEST(AutomationKeyChord, PartsModifiersAndAliases) {
    // The word ctrl sets both the ctrl and the command flag, while cmd sets only command; the
    // cases below rest on that difference.
    const Modifiers ctrl{.ctrl = true, .command = true};
    const Modifiers ctrl_shift{.ctrl = true, .shift = true, .command = true};
    struct Case {
        const char* text;
        std::optional<KeyChord> want;
    };
    // Parts are split at +, matched without regard to case, and modifiers may come in any order.
    // Each non-modifier part replaces the key before it, so "a+b" is B and "b+nosuchkey" ends
    // without a key.
    const Case cases[] = {
        {"ctrl+shift+p", KeyChord{Key::P, ctrl_shift}},
        {"Shift+Ctrl+P", KeyChord{Key::P, ctrl_shift}},
        {"control+s", KeyChord{Key::S, ctrl}},
        {"cmd+s", KeyChord{Key::S, Modifiers{.command = true}}},
        {"Command+Option+Left", KeyChord{Key::ArrowLeft, Modifiers{.alt = true, .command = true}}},
        {"alt+opt+x", KeyChord{Key::X, Modifiers{.alt = true}}},
        {"f5", KeyChord{Key::F5, {}}},
        {"enter", KeyChord{Key::Enter, {}}},
        {"Return", KeyChord{Key::Enter, {}}},
        {"esc", KeyChord{Key::Escape, {}}},
        {"Escape", KeyChord{Key::Escape, {}}},
        {".", KeyChord{Key::Period, {}}},
        {"ctrl+/", KeyChord{Key::Slash, ctrl}},
        {"ctrl+\\", KeyChord{Key::Backslash, ctrl}},
        {"`", KeyChord{Key::Backtick, {}}},
        {"up", KeyChord{Key::ArrowUp, {}}},
        {"pagedown", KeyChord{Key::PageDown, {}}},
        {"ctrl+1", KeyChord{Key::Num1, ctrl}},
        {"a+b", KeyChord{Key::B, {}}},        // the last key part wins
        {"shift+ctrl", std::nullopt},        // modifiers only
        {"ctrl+", std::nullopt},             // an empty last part names no key
        {"", std::nullopt},
        {"ctrl+nosuchkey", std::nullopt},
        {"b+nosuchkey", std::nullopt},       // a bad last key part leaves no key
    };
    for (const Case& c : cases) EXPECT_EQ(parse_key_chord(c.text), c.want) << c.text;
}

TEST(AutomationKeyChord, HeldModifiersAreModifierWordsOnly) {
    struct Case {
        const char* text;
        std::optional<Modifiers> want;
    };
    // An empty optional means the text was refused; an empty Modifiers is a valid answer that
    // releases everything, so the two must not be mixed up.
    const Case cases[] = {
        {"ctrl", Modifiers{.ctrl = true, .command = true}},
        {"Shift+Alt", Modifiers{.alt = true, .shift = true}},
        {"", Modifiers{}},               // lets every modifier go
        {"ctrl+s", std::nullopt},        // a key is no modifier
        {"ctrl+", std::nullopt},
        {"hyper", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_modifiers(c.text), c.want) << c.text;
}

// ---------------------------------------------------------------------------
// Pieces: diagnostics, alpha, delivery
// ---------------------------------------------------------------------------

TEST(AutomationPieces, DiagnosticLinesAndTheirQuotedList) {
    // The first two problems share one range and differ in origin, which is what the held mark
    // depends on. The second message carries a quote, a line break, a tab and a backslash for the
    // quoting below.
    std::vector<editor::Problem> problems = {
        {.shown_since = std::nullopt, .message = "unbound x", .range = cspan(3, 8), .origin = editor::ProblemOrigin::CheckSyntax},
        {.shown_since = std::nullopt, .message = "run \"error\"\n\tat\\", .range = cspan(3, 8), .origin = editor::ProblemOrigin::Run},
        {.shown_since = std::nullopt, .message = "far", .range = cspan(20, 22), .origin = editor::ProblemOrigin::CheckSyntax},
    };
    EXPECT_EQ(diagnostic_lines(problems, std::nullopt),
              (std::vector<std::string>{"3..8 unbound x", "3..8 run \"error\"\n\tat\\", "20..22 far"}));
    // Only Check Syntax problems are held, and both ends of the range count.
    for (std::uint64_t held : {3u, 8u}) {
        auto lines = diagnostic_lines(problems, held);
        EXPECT_EQ(lines[0], "3..8 (held) unbound x") << held;
        EXPECT_EQ(lines[1], "3..8 run \"error\"\n\tat\\");
        EXPECT_EQ(lines[2], "20..22 far");
    }
    // Position 9 is one past the end of 3..8, so nothing is held.
    EXPECT_EQ(diagnostic_lines(problems, 9)[0], "3..8 unbound x");
    EXPECT_EQ(quoted_list(diagnostic_lines(problems, 3)),
              R"(["3..8 (held) unbound x", "3..8 run \"error\"\n\tat\\", "20..22 far"])");
    EXPECT_EQ(quoted_list({}), "[]");
    // A control character has no short escape here and is written as its code point in braces.
    EXPECT_EQ(quoted_list(std::vector<std::string>{std::string("a\x01", 2)}), R"(["a\u{1}"])");
    // The cast picks the overload for a document; with none active the list is empty.
    EXPECT_EQ(diagnostic_lines(static_cast<const Document*>(nullptr)), std::vector<std::string>{});
}

TEST(AutomationPieces, DiagnosticLinesOfADocumentMarkWhatItsEditPositionHolds) {
    Document doc;
    doc.definitions = editor_view::Editor::make("(define x y)", editor_view::widget_id("editor", 1));
    doc.interactions_input = editor_view::Editor::make("", editor_view::widget_id("repl-input", 1));
    // In "(define x y)" the y stands at character 10, so the range 10..11 covers it alone.
    doc.definitions.problems = {
        {.shown_since = std::nullopt, .message = "unbound y", .range = cspan(10, 11), .origin = editor::ProblemOrigin::CheckSyntax},
        {.shown_since = std::nullopt, .message = "y: undefined", .range = cspan(10, 11), .origin = editor::ProblemOrigin::Run},
    };
    EXPECT_EQ(diagnostic_lines(&doc), (std::vector<std::string>{"10..11 unbound y", "10..11 y: undefined"}));
    // 11 is the end of the range, which still counts as held; only the Check Syntax problem takes
    // the mark.
    doc.definitions.edit_pos = 11;
    EXPECT_EQ(diagnostic_lines(&doc), (std::vector<std::string>{"10..11 (held) unbound y", "10..11 y: undefined"}));
}

TEST(AutomationPieces, UnpremultiplyKeepsOpaqueAndClearPixels) {
    std::vector<std::uint8_t> px = {
        10, 20, 30, 0,      // clear: kept
        10, 20, 30, 255,    // opaque: kept
        64, 32, 0, 128,     // half: 64*255/128 + .5 = 128.0 -> 128, 32 -> 64.25 -> 64
        1, 1, 1, 1,         // 255.5 -> 255
        200, 3, 1, 100,     // 510.5 clamps to 255; 3*2.55+.5 = 8.15 -> 8; 1 -> 3.05 -> 3
    };
    // Works in place on RGBA groups of four bytes and leaves each alpha as it is. A colour becomes
    // c * 255 / a + 0.5, cut to a whole number and limited to 255.
    unpremultiply(px);
    EXPECT_EQ(px, (std::vector<std::uint8_t>{10, 20, 30, 0, 10, 20, 30, 255, 128, 64, 0, 128, 255, 255, 255, 1,
                                             255, 8, 3, 100}));
}

TEST(AutomationPieces, FramesTheGuiLayerNeedsToHandEventsOn) {
    using gui::PointerButton;
    const auto press = [](bool down) { return gui::pointer_button(PointerButton::Primary, down, 1, 1); };
    EXPECT_EQ(frames_to_deliver({}), 0u);
    const std::vector<Event> click = {gui::pointer_moved(1, 1), press(true), press(false)};
    // ImGui takes one change of a button per frame, so the release has to wait a frame after the
    // press.
    EXPECT_EQ(frames_to_deliver(click), 1u);
    const std::vector<Event> twice = {press(true), press(false), press(true), press(false)};
    // Four changes of one button: the first arrives at once, the other three need a frame each.
    EXPECT_EQ(frames_to_deliver(twice), 3u);
    const std::vector<Event> typed = {gui::text_event("a"), gui::key_event(Key::Enter, true), gui::text_event("b")};
    // Text and a different key do not hold each other up; the one frame is the delay of keyboard
    // input.
    EXPECT_EQ(frames_to_deliver(typed), 1u);
    const std::vector<Event> chord = {gui::key_event(Key::S, true), gui::key_event(Key::S, false)};
    // One frame for that delay and one because the release of S cannot arrive together with its
    // press.
    EXPECT_EQ(frames_to_deliver(chord), 2u);
    EXPECT_EQ(frames_to_deliver(std::vector<Event>{gui::pointer_moved(5, 5)}), 0u);
}

// ---------------------------------------------------------------------------
// The driver on a headless App
// ---------------------------------------------------------------------------

class AutomationDriverTest : public test::AutomationApp {
protected:
    // Runs frames 1/60 s apart from `first`; for each frame, what it printed.
    std::vector<std::string> frames_printing(Automation& a, int count, int first = 0) {
        std::vector<std::string> out;
        // Stderr is captured anew for each frame, so the index in the result tells in which frame
        // a message was printed. Frame first + i runs at (first + i) / 60 s.
        for (int i = 0; i < count; ++i) {
            ::testing::internal::CaptureStderr();
            frame(a, (first + i) / 60.0);
            out.push_back(::testing::internal::GetCapturedStderr());
        }
        return out;
    }
};

TEST_F(AutomationDriverTest, LogRunsOnTheFourthFrameThenIdlesUntilTheTimeOut) {
    Automation a = make(R"([{"log": "hello"}])");
    const auto printed = frames_printing(a, 8);
    // The driver starts with three frames to wait, so the first step runs in frame 3, counted from
    // 0.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(printed[i], i == 3 ? "automation: hello\n" : "") << "frame " << i;
    // Idle after the last step: only the time-out asks for a frame.
    ASSERT_TRUE(a.frame_request);
    // frame_request is a delay counted from the frame that set it, here the last one at 7/60 s;
    // added up it must point at the time-out, 300 s after the first frame at 0.
    EXPECT_NEAR(7 / 60.0 + *a.frame_request, 300.0, 1e-9);
    ::testing::internal::CaptureStderr();
    frame(a, 299.9);
    EXPECT_TRUE(exits_.empty());
    frame(a, 300.2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "automation: timeout\n");
    // The exit status lands in exits_ instead of ending the process, so the test can go on and
    // read it.
    EXPECT_EQ(exits_, std::vector<int>{2});
}

// Steps are three frames apart. A wait_frames of n puts the next step n + 1 frames later: 9 to 20
// for 10, 23 to 24 for 0, 27 to 29 for 1.
TEST_F(AutomationDriverTest, StepsRunThreeFramesApartAndWaitFramesSetsTheGap) {
    Automation a = make(R"([{"log": "a"}, {"log": "b"}, {"wait_frames": 10}, {"log": "c"},
                            {"wait_frames": 0}, {"log": "d"}, {"wait_frames": 1}, {"log": "e"}])");
    const auto printed = frames_printing(a, 40);
    std::vector<std::pair<int, std::string>> seen;
    for (int i = 0; i < 40; ++i)
        if (!printed[i].empty()) seen.emplace_back(i, printed[i]);
    // a at 3, b at 6, wait_frames at 9, ten frames pass (10..19), c at 20,
    // wait_frames 0 at 23, d at 24, wait_frames 1 at 27, e at 29.
    const std::vector<std::pair<int, std::string>> want = {
        {3, "automation: a\n"}, {6, "automation: b\n"}, {20, "automation: c\n"}, {24, "automation: d\n"},
        {29, "automation: e\n"}};
    EXPECT_EQ(seen, want);
}

TEST_F(AutomationDriverTest, TypeAppendsTextAndEnterPressesInOneFrame) {
    Automation a = make(R"([{"type": "a\nλb"}, {"log": "next"}])");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(frame(a, i / 60.0).empty());
    const auto ev = frame(a, 3 / 60.0);
    // Four events for the typed text: one text event for each of its three letters, and the line
    // break turned into a press of Enter that has no release event.
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0].kind, EventKind::Text);
    EXPECT_EQ(ev[0].text, "a");
    EXPECT_EQ(ev[1].kind, EventKind::Key);
    EXPECT_EQ(ev[1].key, Key::Enter);
    EXPECT_TRUE(ev[1].pressed);
    EXPECT_FALSE(ev[1].repeat);
    EXPECT_EQ(ev[1].mods, Modifiers{});
    EXPECT_EQ(ev[2].text, "λ");  // one character, however many bytes
    EXPECT_EQ(ev[3].text, "b");
    // Keyboard input reaches ImGui a frame late: one more quiet frame.
    const auto printed = frames_printing(a, 5, 4);
    // The text went out in frame 3, the usual gap is three frames and the extra one makes four, so
    // the log comes in frame 7, index 3 of this run.
    EXPECT_EQ(printed, (std::vector<std::string>{"", "", "", "automation: next\n", ""}));
}

TEST_F(AutomationDriverTest, KeyChordPressesReleasesAndLetsTheModifiersGoNextFrame) {
    Automation a = make(R"([{"key": "ctrl+shift+p"}, {"key": "ctrl+"}])");
    for (int i = 0; i < 3; ++i) frame(a, i / 60.0);
    const Modifiers m{.ctrl = true, .shift = true, .command = true};
    // All three events carry the same modifiers; the change comes first so that the key press
    // already finds them down.
    const auto ev = frame(a, 3 / 60.0);
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].kind, EventKind::ModifiersChanged);
    EXPECT_EQ(ev[0].mods, m);
    EXPECT_EQ(ev[1].kind, EventKind::Key);
    EXPECT_EQ(ev[1].key, Key::P);
    EXPECT_TRUE(ev[1].pressed);
    EXPECT_EQ(ev[1].mods, m);
    EXPECT_EQ(ev[2].key, Key::P);
    EXPECT_FALSE(ev[2].pressed);
    EXPECT_EQ(ev[2].mods, m);
    // The release of the modifiers is held back one frame and takes an event of its own.
    const auto next = frame(a, 4 / 60.0);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].kind, EventKind::ModifiersChanged);
    EXPECT_EQ(next[0].mods, Modifiers{});
    // The flag that asked for the release is cleared once it has been sent, so it happens a single
    // time.
    EXPECT_FALSE(a.release_modifiers);
    const auto printed = frames_printing(a, 6, 5);
    // The list starts at frame 5, so index 3 is frame 8: the chord ran in frame 3, then come the
    // gap of three and two frames for delivery.
    EXPECT_EQ(printed[3], "automation: unknown key ctrl+\n");  // four quiet frames after a chord
}

TEST_F(AutomationDriverTest, HeldModifiersStayDownThroughFramesAndChordsUntilLetGo) {
    Automation a = make(R"([{"hold": "ctrl"}, {"key": "shift+x"}, {"hold": ""}, {"hold": "super"}, {"log": "end"}])");
    const Modifiers ctrl{.ctrl = true, .command = true};
    // Every frame the window's own state says no modifier is down.
    struct Seen {
        std::vector<Event> events;
        Modifiers mods;
    };
    std::vector<Seen> frames;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 40; ++i) {
        // Plays the window layer, which reports the real keyboard in each frame. The driver has to
        // write the held modifiers back over it every time.
        ctx_.input().modifiers = Modifiers{};
        auto ev = frame(a, i / 60.0);
        // Read after the tick, so mods is what the rest of the frame would see.
        frames.push_back({std::move(ev), ctx_.input().modifiers});
    }
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // Gives the index of the first frame from `from` on with a matching event, or frames.size() if
    // there is none; the ASSERT_LT lines turn that into a failure before it is used as an index.
    auto first_with = [&](auto pred, std::size_t from) {
        for (std::size_t i = from; i < frames.size(); ++i)
            for (const Event& e : frames[i].events)
                if (pred(e)) return i;
        return frames.size();
    };
    const auto changed_to = [](Modifiers m) {
        return [m](const Event& e) { return e.kind == EventKind::ModifiersChanged && e.mods == m; };
    };
    const std::size_t held = first_with(changed_to(ctrl), 0);
    const std::size_t chord = first_with([](const Event& e) { return e.kind == EventKind::Key && e.key == Key::X; }, 0);
    // Also fails when no frame held Ctrl, since held would then be frames.size().
    ASSERT_LT(held, chord);
    // The frame after the chord must exist, because the chord's modifiers are let go there.
    ASSERT_LT(chord + 1, frames.size());
    for (std::size_t i = held; i < chord; ++i) EXPECT_EQ(frames[i].mods, ctrl) << "frame " << i;
    // The chord's own modifiers, with the held Ctrl still down.
    EXPECT_EQ(frames[chord].mods, (Modifiers{.ctrl = true, .shift = true, .command = true}));
    // The chord lets go back to the held Ctrl, not to nothing.
    const std::size_t back = first_with(changed_to(ctrl), chord);
    // The search may start at the chord's own frame: its change carries Shift as well and so does
    // not match plain Ctrl.
    EXPECT_EQ(back, chord + 1);
    const std::size_t released = first_with(changed_to(Modifiers{}), back);
    ASSERT_LT(released, frames.size());
    for (std::size_t i = back; i < released; ++i) EXPECT_EQ(frames[i].mods, ctrl) << "frame " << i;
    // After the release the driver stops overwriting the window's state, and the refused "super"
    // does not bring anything back.
    for (std::size_t i = released; i < frames.size(); ++i) EXPECT_EQ(frames[i].mods, Modifiers{}) << "frame " << i;
    // A word that is no modifier changes nothing.
    EXPECT_THAT(printed, HasSubstr("automation: unknown modifiers super\nautomation: end\n"));
    EXPECT_FALSE(a.held_modifiers.any());
}

TEST_F(AutomationDriverTest, WaitWordsForDocksAndTheEditorsPointerMarks) {
    // The default layout gives the panels known docks, on which the panel-in cases rest.
    app_->layout = Layout::defaults();
    struct Case {
        const char* word;
        bool want;
    };
    // panel-in takes a dock and the panel's full title, and a leading ! reverses the answer. An
    // unknown dock, a missing title or a missing document is simply false, not an error.
    const Case cases[] = {
        {"panel-in:left:Outline", true},
        {"panel-in:right:Interactions", true},
        {"panel-in:bottom:Outline", false},
        {"panel-in:left:Outlin", false},      // the whole title
        {"panel-in:middle:Outline", false},   // no such dock
        {"panel-in:left", false},
        {"!panel-in:bottom:Outline", true},
        {"!panel-in:left:Outline", false},
        {"underline-shown", false},           // no document
        {"hover-has:x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(wait_condition_met(*app_, c.word), c.want) << c.word;
    app_->layout.move_panel(PanelKind::Outline, DockSide::Bottom);
    EXPECT_TRUE(wait_condition_met(*app_, "panel-in:bottom:Outline"));
    EXPECT_FALSE(wait_condition_met(*app_, "panel-in:left:Outline"));
    EXPECT_TRUE(wait_condition_met(*app_, "!panel-in:left:Outline"));

    new_untitled_document(*app_);
    Document* doc = app_->active_document();
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(wait_condition_met(*app_, "hover-has:bound"));
    editor::HoverText tip;
    tip.text = "1 bound occurrence";
    // The popup's text alone is not enough: hover_box, set below, says that the popup was drawn.
    doc->definitions.hover_popup = {tip};
    EXPECT_FALSE(wait_condition_met(*app_, "hover-has:bound")) << "a list with no popup drawn";
    doc->definitions.hover_box = editor::BoxF{0, 0, 10, 10};
    EXPECT_TRUE(wait_condition_met(*app_, "hover-has:bound"));
    EXPECT_FALSE(wait_condition_met(*app_, "hover-has:imported"));
    EXPECT_FALSE(wait_condition_met(*app_, "underline-shown"));
    doc->definitions.definition_underline = std::pair{1.0f, 5.0f};
    EXPECT_TRUE(wait_condition_met(*app_, "underline-shown"));

    EXPECT_FALSE(wait_condition_met(*app_, "completion-open"));
    doc->definitions.completion = editor::CompletionPopup{{{"define", true}}, 0, 0};
    EXPECT_TRUE(wait_condition_met(*app_, "completion-open"));
    // Rows of 20 in a view 100 high: ten lines down, the caret's line is below
    // the view until the view scrolls there.
    editor_view::Editor& ed = doc->definitions;
    ed.metrics.row_height = 20;
    ed.metrics.view_height = 100;
    // Ten line breaks put the caret at least ten lines down; text the new document already holds
    // can only push it further, hence ASSERT_GE.
    ed.buffer.type_text(std::string(10, '\n'), false);
    const float caret_top = 20.0f * static_cast<float>(ed.buffer.char_to_line(ed.buffer.primary_selection().head).value);
    ASSERT_GE(caret_top, 200);
    EXPECT_FALSE(wait_condition_met(*app_, "caret-in-view"));
    // Puts the line at 90 to 110 in a view of 100, so it is cut off at the bottom.
    ed.scroll.y = caret_top - 90;
    EXPECT_FALSE(wait_condition_met(*app_, "caret-in-view")) << "the line's top is in view, its bottom is not";
    // Now it covers 80 to 100 and just fits; the lower edge may touch that of the view.
    ed.scroll.y = caret_top - 80;
    EXPECT_TRUE(wait_condition_met(*app_, "caret-in-view"));

    EXPECT_FALSE(wait_condition_met(*app_, "toast-has:not found"));
    push_toast(app_->toasts, "Racket was not found.", ToastKind::Failure);
    // Part of the toast's text is enough here, and the match needs no automation log: the toast is
    // on the list.
    EXPECT_TRUE(wait_condition_met(*app_, "toast-has:not found"));
    EXPECT_FALSE(wait_condition_met(*app_, "toast-has:Saved"));
}

// The counters read as drawn: the Stepper's with the count-finish setting.
TEST_F(AutomationDriverTest, WaitWordsForTheSteppersCounters) {
    EXPECT_FALSE(wait_condition_met(*app_, "stepper-shows:No steps"));  // no document
    new_untitled_document(*app_);
    Document& doc = *app_->active_document();
    EXPECT_FALSE(wait_condition_met(*app_, "stepper-shows:Starting…"));
    EXPECT_FALSE(wait_condition_met(*app_, "macros-shows:"));

    doc_state(*app_, doc).stepper.emplace();
    EXPECT_TRUE(wait_condition_met(*app_, "stepper-shows:Starting…"));
    // Three steps with index 1, which counts from 0, read as step 2 of 3; the plus stays as long
    // as finished is false.
    doc_state(*app_, doc).stepper->steps.resize(3, StepEntry{StepperEvent::StepError{}});
    doc_state(*app_, doc).stepper->index = 1;
    EXPECT_TRUE(wait_condition_met(*app_, "stepper-shows:Step 2 of 3+"));
    EXPECT_FALSE(wait_condition_met(*app_, "stepper-shows:Step 2 of 3"));
    EXPECT_FALSE(wait_condition_met(*app_, "stepper-shows:Step 2"));  // the whole text
    doc_state(*app_, doc).stepper->finished = true;
    EXPECT_TRUE(wait_condition_met(*app_, "stepper-shows:Step 2 of 3"));

    doc_state(*app_, doc).macro_steps.emplace();
    doc_state(*app_, doc).macro_steps_waiting = true;
    EXPECT_FALSE(wait_condition_met(*app_, "macros-shows:"));  // still awaited
    doc_state(*app_, doc).macro_steps_waiting = false;
    EXPECT_TRUE(wait_condition_met(*app_, "macros-shows:"));
    doc_state(*app_, doc).macro_steps->resize(2);
    (*doc_state(*app_, doc).macro_steps)[1].name = "macro";
    doc_state(*app_, doc).macro_step_index = 1;
    // The macro's name follows the counter after a dot between two pairs of blanks; index 1 is
    // again the second step.
    EXPECT_TRUE(wait_condition_met(*app_, "macros-shows:Step 2 of 2  \u00B7  macro"));
    EXPECT_FALSE(wait_condition_met(*app_, "macros-shows:Step 1 of 2  \u00B7  "));
}

TEST_F(AutomationDriverTest, DragMovesInEightFramesAndReleasesOnTheNinth) {
    Automation a = make(R"([{"drag": [[100, 100], [300, 100]]}, {"log": "after"}])");
    for (int i = 0; i < 3; ++i) frame(a, i / 60.0);
    // The first frame of a drag moves to the start and presses there, so the press lands on the
    // right spot.
    const auto start = frame(a, 3 / 60.0);
    ASSERT_EQ(start.size(), 2u);
    EXPECT_EQ(start[0].kind, EventKind::PointerMoved);
    EXPECT_EQ((std::pair{start[0].x, start[0].y}), (std::pair{100.0f, 100.0f}));
    EXPECT_EQ(start[1].kind, EventKind::PointerButton);
    EXPECT_TRUE(start[1].pressed);
    for (int n = 1; n <= 8; ++n) {
        const auto ev = frame(a, (3 + n) / 60.0);
        ASSERT_EQ(ev.size(), 1u) << n;
        EXPECT_EQ(ev[0].kind, EventKind::PointerMoved);
        // 200 pixels in eight equal moves are 25 each, so the last one reaches x = 300 with the
        // button still down.
        EXPECT_FLOAT_EQ(ev[0].x, 100.0f + 25.0f * n);
        EXPECT_FLOAT_EQ(ev[0].y, 100.0f);
    }
    // The release comes alone in frame 12, after the move to the end point has had a frame to
    // itself.
    const auto release = frame(a, 12 / 60.0);
    ASSERT_EQ(release.size(), 1u);
    EXPECT_EQ(release[0].kind, EventKind::PointerButton);
    EXPECT_FALSE(release[0].pressed);
    EXPECT_EQ((std::pair{release[0].x, release[0].y}), (std::pair{300.0f, 100.0f}));
    const auto printed = frames_printing(a, 4, 13);
    EXPECT_EQ(printed, (std::vector<std::string>{"", "", "automation: after\n", ""}));
}

TEST_F(AutomationDriverTest, PointerStepsAppendTheirEvents) {
    using gui::PointerButton;
    struct Case {
        const char* step;
        std::vector<std::tuple<EventKind, PointerButton, bool>> want;  // kind, button, pressed
    };
    // A move has no button; its last two values are fillers that the loop below skips.
    const auto mv = std::tuple{EventKind::PointerMoved, PointerButton::Primary, false};
    const auto down = std::tuple{EventKind::PointerButton, PointerButton::Primary, true};
    const auto up = std::tuple{EventKind::PointerButton, PointerButton::Primary, false};
    const Case cases[] = {
        {R"({"click": [40, 50]})", {mv, down, up}},
        {R"({"double_click": [40, 50]})", {mv, down, up, down, up}},
        {R"({"right_click": [40, 50]})",
         {mv, {EventKind::PointerButton, PointerButton::Secondary, true},
          {EventKind::PointerButton, PointerButton::Secondary, false}}},
        {R"({"hover": [40, 50]})", {mv}},
        {R"({"mouse_down": [40, 50]})", {mv, down}},
        {R"({"mouse_up": [40, 50]})", {mv, up}},
    };
    for (const Case& c : cases) {
        // A new driver for each case, so that the step always runs in the fourth frame.
        Automation a = make(std::string("[") + c.step + "]");
        for (int i = 0; i < 3; ++i) frame(a, i / 60.0);
        const auto ev = frame(a, 3 / 60.0);
        ASSERT_EQ(ev.size(), c.want.size()) << c.step;
        for (std::size_t i = 0; i < ev.size(); ++i) {
            EXPECT_EQ(ev[i].kind, std::get<0>(c.want[i])) << c.step << " #" << i;
            if (ev[i].kind == EventKind::PointerButton) {
                EXPECT_EQ(ev[i].button, std::get<1>(c.want[i])) << c.step << " #" << i;
                EXPECT_EQ(ev[i].pressed, std::get<2>(c.want[i])) << c.step << " #" << i;
                EXPECT_EQ(ev[i].mods, Modifiers{});
            }
            EXPECT_EQ((std::pair{ev[i].x, ev[i].y}), (std::pair{40.0f, 50.0f})) << c.step << " #" << i;
        }
    }
    Automation s = make(R"([{"scroll": [3, -40]}])");
    for (int i = 0; i < 3; ++i) frame(s, i / 60.0);
    const auto ev = frame(s, 3 / 60.0);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, EventKind::Wheel);
    EXPECT_EQ((std::pair{ev[0].dx, ev[0].dy}), (std::pair{3.0f, -40.0f}));
    EXPECT_EQ(ev[0].mods, Modifiers{});
}

TEST_F(AutomationDriverTest, ALostFocusDoesNotReachTheGuiLayer) {
    Automation a = make("[]");
    gui::Input& raw = ctx_.input();
    raw.events = {gui::make_event(EventKind::Focus)};
    raw.events[0].focused = false;
    // Calls the driver directly to see what it does to events that came from the window. ImGui
    // lets go of keys and buttons when focus is lost, which would break scripted input to a window
    // in the background.
    automation_tick(a, *app_, ctx_, raw);
    ASSERT_EQ(raw.events.size(), 1u);
    EXPECT_TRUE(raw.events[0].focused);
}

TEST_F(AutomationDriverTest, ScreenshotNeverDeliveredEndsAtTheTimeOut) {
    Automation a = make(R"([{"screenshot": "never.png"}, {"log": "not reached"}])");
    ::testing::internal::CaptureStderr();
    // The step runs in frame 3; no run loop is there to call its callback, so pending_screenshot
    // stays set and holds the script.
    for (int i = 0; i < 20; ++i) frame(a, i / 60.0);
    ASSERT_TRUE(a.pending_screenshot);
    // While it waits, a frame is asked for no later than the time-out.
    frame(a, 100.0);
    ASSERT_TRUE(a.frame_request);
    // At most, not exactly: the driver may ask for frames sooner while it waits for the picture.
    EXPECT_LE(100.0 + *a.frame_request, 300.0 + 1e-9);
    EXPECT_TRUE(exits_.empty());
    frame(a, 300.5);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "automation: timeout\n");
    EXPECT_EQ(exits_, std::vector<int>{2});
}

TEST_F(AutomationDriverTest, HugeWaitEndsAtTheTimeOut) {
    Automation a = make(R"([{"wait_ms": 1000000000}, {"log": "not reached"}])");
    for (int i = 0; i < 6; ++i) frame(a, i / 60.0);  // wait_ms at 3, two quiet frames
    ASSERT_TRUE(a.deadline);
    // The next wish for a frame is the smaller of the time to the deadline and the time to the
    // time-out: 300 - 10 = 290 s.
    frame(a, 10.0);
    ASSERT_TRUE(a.frame_request);
    EXPECT_NEAR(10.0 + *a.frame_request, 300.0, 1e-9);  // not the deadline a million seconds away
    ::testing::internal::CaptureStderr();
    frame(a, 300.01);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "automation: timeout\n");
    EXPECT_EQ(exits_, std::vector<int>{2});
}

TEST_F(AutomationDriverTest, WaitMsHoldsTheNextStepUntilItsDeadline) {
    Automation a = make(R"([{"wait_ms": 500}, {"log": "late"}])");
    for (int i = 0; i < 4; ++i) frame(a, i / 60.0);  // wait_ms runs at 3/60
    ::testing::internal::CaptureStderr();
    // Uneven frames past the quiet ones: from here only the clock holds the log step back.
    frame(a, 0.2);
    frame(a, 0.3);
    frame(a, 0.4);
    ASSERT_TRUE(a.frame_request);
    // The wait began at 3/60 = 0.05 s, so its end is 0.55 s and 0.15 s remain at 0.4 s.
    EXPECT_NEAR(*a.frame_request, 0.05 + 0.5 - 0.4, 1e-9);
    frame(a, 0.56);  // deadline passed: the step runs in this frame
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "automation: late\n");
}

TEST_F(AutomationDriverTest, QuitTrueEndsWithZeroAndQuitFalseGoesOn) {
    Automation a = make(R"([{"quit": false}, {"log": "still here"}, {"quit": true}])");
    const auto printed = frames_printing(a, 12);
    EXPECT_EQ(printed[6], "automation: still here\n");
    // Only one exit although frames 10 and 11 still run after the quit in frame 9, because the
    // test's exit returns.
    EXPECT_EQ(exits_, std::vector<int>{0});
}

TEST_F(AutomationDriverTest, ScreenshotStepWaitsForItsFileAndTheCallbackWritesIt) {
    const auto path = root_ / "shots" / "deep" / "one.png";
    Automation a = make(R"([{"screenshot": ")" + path.string() + R"("}, {"log": "after"}])");
    for (int i = 0; i < 4; ++i) frame(a, i / 60.0);
    ASSERT_TRUE(a.pending_screenshot);
    ::testing::internal::CaptureStderr();
    // Eight frames, well past the usual gap: the log step would have run in frame 6.
    for (int i = 4; i < 12; ++i) frame(a, i / 60.0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // held while the image is not saved

    // The step's callback, as the run loop would call it.
    SaveScreenshot save{path, a.pending_screenshot, &ctx_};
    // One half-transparent pixel and one opaque one, in premultiplied form. The first is stored as
    // 100 * 255 / 128 + 0.5 = 199.7, cut to 199, and 50 gives 100.
    gui::RgbaImage img{2, 1, {100, 50, 0, 128, 1, 2, 3, 255}};
    ::testing::internal::CaptureStderr();
    // Creates the folders shots/deep as well and sets the flag that a.pending_screenshot shares.
    save(img);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "automation: saved " + path.string() + "\n");
    auto bytes = read_whole_file(path);
    ASSERT_TRUE(bytes);
    auto decoded = decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, 2u);
    EXPECT_EQ(decoded->rgba, (std::vector<std::uint8_t>{199, 100, 0, 128, 1, 2, 3, 255}));

    ::testing::internal::CaptureStderr();
    // The gap has long passed, so the log runs in the first frame that finds the picture saved.
    frame(a, 12 / 60.0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "automation: after\n");
}

TEST_F(AutomationDriverTest, ScreenshotWithoutAKnownExtensionFailsAndTheScriptGoesOn) {
    for (const char* name : {"shot.bmpx", "shot"}) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        SaveScreenshot save{root_ / "made" / name, flag, &ctx_};
        ::testing::internal::CaptureStderr();
        save(gui::RgbaImage{1, 1, {0, 0, 0, 255}});
        EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                    HasSubstr("automation: screenshot failed: unsupported image format"));
        // The flag is set on failure too; left clear, it would hold the script until the time-out.
        EXPECT_TRUE(flag->load());
        EXPECT_FALSE(std::filesystem::exists(root_ / "made" / name));
    }
}

// The filter byte of each row of a PNG's pixels (its IDAT data inflated).
std::vector<int> png_row_filters(const std::string& png, std::uint32_t width, std::uint32_t height) {
    std::string idat;
    // Chunks start after the 8-byte signature. Each is a 4-byte length, a 4-byte type, the data
    // and a 4-byte checksum, so the next one lies 12 + length further.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        // Goes through unsigned char, since a negative char would spread its sign over the upper
        // bits.
        const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(png[i])); };
        const std::uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        // The pixel data may be cut into several IDAT chunks that form one zlib stream, so it is
        // joined before inflating.
        if (png.compare(at + 4, 4, "IDAT") == 0) idat += png.substr(at + 8, length);
        at += 12 + length;
    }
    int size = 0;
    char* raw = stbi_zlib_decode_malloc(idat.data(), static_cast<int>(idat.size()), &size);
    std::vector<int> filters;
    // A row is its filter byte and four bytes per pixel: 257 bytes at a width of 64.
    const std::size_t stride = 1 + 4 * std::size_t{width};
    // Damaged data or another size leaves the list empty, so the comparison with one value per row
    // fails rather than reading outside the buffer.
    if (raw && static_cast<std::size_t>(size) == stride * height)
        for (std::uint32_t y = 0; y < height; ++y) filters.push_back(static_cast<unsigned char>(raw[y * stride]));
    // The decoder hands over a malloc'd buffer; free also accepts the null it gives on failure.
    std::free(raw);
    return filters;
}

// A window's picture packs best with its rows as they are; the encoder's
// per-row choice of filter only costs time there.
TEST_F(AutomationDriverTest, ScreenshotRowsAreStoredUnfiltered) {
    const std::uint32_t w = 64, h = 48;
    gui::RgbaImage img{static_cast<int>(w), static_cast<int>(h), {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const bool glyph = y % 12 > 3 && y % 12 < 9 && x % 7 < 4;  // rows of "text" on a shaded fill
            // At most 30 + 47 + 7 = 84 on the fill, so the sum fits in a byte.
            const auto shade = static_cast<std::uint8_t>(glyph ? 230 : 30 + y + x / 8);
            // Alpha 255 keeps the colours out of the unpremultiply step, and the file must give
            // them back unchanged.
            img.pixels.insert(img.pixels.end(), {shade, shade, static_cast<std::uint8_t>(shade / 2), 255});
        }
    const auto path = root_ / "shots" / "rows.png";
    auto flag = std::make_shared<std::atomic<bool>>(false);
    SaveScreenshot save{path, flag, &ctx_};
    ::testing::internal::CaptureStderr();
    save(img);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "automation: saved " + path.string() + "\n");
    const auto bytes = read_whole_file(path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(png_row_filters(*bytes, w, h), std::vector<int>(h, 0));
    auto decoded = decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->rgba, img.pixels);
}

TEST_F(AutomationDriverTest, OpenNewFileCommandsAndMessages) {
    const auto file = root_ / "demo.rkt";
    std::ofstream(file) << "#lang racket\n(+ 1 2)\n";
    const auto folder = root_ / "proj";
    std::filesystem::create_directories(folder);
    Automation a = make(R"([{"open_folder": ")" + folder.string() + R"("}, {"open": ")" + file.string() +
                        R"("}, {"command": "NewFile"},
        {"command": "run"}, {"menu": ["File", "Save"]}, {"new_file": false},
        {"log_diagnostics": true}, {"wait_until": "no-such-word"}, {"wait_until": "docs-ready"},
        {"log": "done"}])");
    ::testing::internal::CaptureStderr();
    // Frames 0 to 35. The ten steps begin at frame 3 and lie three apart, so the last needs about
    // frame 30.
    for (int i = 0; i < 3 + 3 * 11; ++i) frame(a, i / 60.0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Command names are matched with their case, so "run" is unknown. The wait for an unknown word
    // neither prints nor holds the script up.
    EXPECT_EQ(err,
              "automation: unknown command run\n"
              "automation: no menu item File / Save\n"
              "automation: diagnostics []\n"
              "automation: done\n");
    ASSERT_EQ(app_->docs.documents.size(), 1u);
    EXPECT_EQ(app_->docs.documents[0]->file_path, file);
    // NewFile, found by its identifier, asks for a name in the open folder
    // (the document lies outside it).
    const TextPrompt* prompt = app_->modal.get<TextPrompt>();
    ASSERT_TRUE(prompt);
    TextPrompt asked = *prompt;
    asked.text = "probe.txt";
    confirm_prompt(*app_, asked);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "probe.txt"));
    ASSERT_TRUE(app_->workspace);  // the folder opened as the project of the one tab
    EXPECT_EQ(app_->projects.size(), 1u);
    EXPECT_EQ(app_->projects[0].folder, folder);
}

// "toast-has:" holds for a toast the log recorded since the last step that
// acts, even once it has left the screen (a busy machine's frames can be
// further apart than a toast lasts); the next step that acts starts afresh.
TEST_F(AutomationDriverTest, ToastHasHoldsForALoggedToastThatHasGone) {
    Automation a = make(R"([{"new_file": true}, {"wait_until": "toast-has:was not found"}, {"log": "seen"},
        {"new_file": true}, {"wait_until": "!toast-has:was not found"}, {"log": "afresh"},
        {"wait_until": "toast-has:was not found"}, {"log": "again"}])");
    // Has to be connected before the first toast; it is what prints the toast and records it for
    // the waits.
    app_->toasts.observer = automation_toast_observer(a);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) frame(a, i / 60.0);  // the first step runs on the fourth frame
    push_toast(app_->toasts, "Racket was not found.", ToastKind::Failure);
    app_->toasts.toasts.clear();  // gone before the wait looks
    for (int i = 4; i < 60; ++i) frame(a, i / 60.0);
    // "again" is absent: the second new_file started the record afresh, so the last wait is still
    // holding.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "automation: toast Racket was not found.\nautomation: seen\nautomation: afresh\n");
}

// "screenshot_when" takes its picture in the first frame that draws the
// toast: neither a toast past its time (gone in that frame) nor one the log
// recorded counts, and the steps after it wait for the picture.
TEST_F(AutomationDriverTest, ScreenshotWhenWaitsForAFrameThatShowsTheToast) {
    Automation a = make(R"([{"new_file": true},
        {"screenshot_when": {"path": "toast.png", "when": "toast-has:was not found"}}, {"log": "after"}])");
    app_->toasts.observer = automation_toast_observer(a);
    ::testing::internal::CaptureStderr();
    double t = 0;
    for (int i = 0; i < 10; ++i) frame(a, t += 1 / 60.0);
    EXPECT_FALSE(a.pending_screenshot);
    push_toast(app_->toasts, "Racket was not found.", ToastKind::Failure);
    app_->toasts.toasts.back().expires = t;  // logged, and gone in the next frame
    for (int i = 0; i < 10; ++i) frame(a, t += 1 / 60.0);
    EXPECT_FALSE(a.pending_screenshot);
    push_toast(app_->toasts, "Racket was not found, again.", ToastKind::Failure);
    // Time has moved by one frame and the toast is still alive, so this very frame must ask for
    // the picture.
    frame(a, t += 1 / 60.0);
    ASSERT_TRUE(a.pending_screenshot);
    for (int i = 0; i < 10; ++i) frame(a, t += 1 / 60.0);
    // No "after": nobody saves the picture here, so the log step stays blocked behind it.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "automation: toast Racket was not found.\nautomation: toast Racket was not found, again.\n");
}

// "files-row:NAME" holds once the Files panel lists an entry of that name.
TEST_F(AutomationDriverTest, FilesRowWaitsForTheEntryToBeListed) {
    const auto folder = root_ / "rows";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "m.rkt") << "m";
    EXPECT_FALSE(wait_condition_met(*app_, "files-row:m.rkt"));  // no folder open
    Automation a = make(R"([{"open_folder": ")" + folder.string() + R"("}])");
    for (int i = 0; i < 4; ++i) frame(a, i / 60.0);
    ASSERT_TRUE(app_->workspace);
    EXPECT_TRUE(wait_condition_met(*app_, "files-row:m.rkt"));
    EXPECT_FALSE(wait_condition_met(*app_, "files-row:m"));  // the whole name
    EXPECT_FALSE(wait_condition_met(*app_, "files-row:a0.rkt"));
    // Made after the folder was listed, so the row can only appear through a refresh.
    std::ofstream(folder / "a0.rkt") << "a";
    app_->workspace->refresh();
    // The new listing arrives through poll_events, which therefore has to be called in each try.
    EXPECT_TRUE(vandrel::test::wait_until([&] {
        app_->workspace->poll_events();
        return wait_condition_met(*app_, "files-row:a0.rkt");
    }, std::chrono::seconds(10)));
}

TEST_F(AutomationDriverTest, LanguageStepSwitchesTheActiveDocument) {
    const auto file = root_ / "lang.rkt";
    std::ofstream(file) << "#lang racket\n\n(+ 1 2)\n";
    Automation a = make(R"([{"open": ")" + file.string() + R"("}, {"language": "beginner"},
        {"language": "Beginner"}, {"log": "done"}])");
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3 + 3 * 4; ++i) frame(a, i / 60.0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "automation: unknown language Beginner\nautomation: done\n");
    ASSERT_EQ(app_->docs.documents.size(), 1u);
    const Document& doc = *app_->docs.documents[0];
    EXPECT_EQ(doc.language_level, LanguageLevel::Beginner);
    // The #lang line and the blank line after it are taken out for the teaching language, and that
    // counts as an edit.
    EXPECT_EQ(doc.definitions.buffer.text(), "(+ 1 2)\n");
    EXPECT_TRUE(doc.modified());
}

TEST_F(AutomationDriverTest, RightPanelWidthIsClampedByTheNextFrame) {
    Automation a = make(R"([{"right_panel_width": 2000}, {"log": "set"}])");
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3 + 3 * 2; ++i) frame(a, i / 60.0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "automation: set\n");
    // The step stores the number as given; only drawing the window limits it.
    EXPECT_FLOAT_EQ(app_->layout.right.size, 2000);
    // The window's next frame keeps it within the right dock's bounds.
    ImGui::GetIO().DisplaySize = ImVec2(1000 + 12, 700);
    gui::FrameInfo info;
    // Fonts come first: ImGui needs a built atlas when NewFrame is called, and asking for the
    // texture data builds it.
    if (gui::FontSystem* fonts = gui::current_fonts()) fonts->rebuild_if_needed();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    ImGui::NewFrame();
    app_->ui(ctx_, info);
    ImGui::Render();
    EXPECT_FLOAT_EQ(app_->layout.right.size, 450);
}

TEST_F(AutomationDriverTest, VisualizerStepsShowAStepAndStartOrStopPlayback) {
    const auto file = root_ / "viz.rkt";
    std::ofstream(file) << "#lang racket\n(+ 1 2)\n";
    Automation a = make(R"([{"open": ")" + file.string() + R"("}, {"show_viz_step": 3}, {"viz_play": true},
        {"show_viz_step": 1000}, {"viz_play": true}, {"viz_play": false}, {"log": "done"}])");
    ::testing::internal::CaptureStderr();
    // A step runs every third frame from the fourth: open at frame 3, the
    // first "show_viz_step" at 6 finds no run and does nothing.
    int i = 0;
    // Runs up to and including frame `last`; i lives outside, so the calls carry on from one
    // another.
    auto until = [&](int last) {
        for (; i <= last; ++i) frame(a, i / 60.0);
    };
    until(6);
    Document* doc = app_->active_document();
    ASSERT_NE(doc, nullptr);
    // A reference to the slot itself, so the run put in below is the one the steps act on.
    std::optional<VisualizerState>& viz = app_->visualizers.of(doc->doc_id);
    EXPECT_FALSE(viz);
    // A run of 12 steps arrives.
    viz.emplace();
    for (int k = 0; k < 12; ++k) viz->recording.push_step(VizStep{});
    until(9);  // viz_play true
    EXPECT_TRUE(viz->playing);
    until(12);  // show_viz_step 1000
    // A step number beyond the end is cut to the last of the 12, index 11, and showing a step
    // stops playback.
    EXPECT_EQ(viz->current_step, 11u);
    EXPECT_FALSE(viz->playing);
    until(15);
    EXPECT_TRUE(viz->playing);
    until(21);
    EXPECT_FALSE(viz->playing);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "automation: done\n");
}

TEST_F(AutomationDriverTest, RacketReadyWaitsWhileNoLanguageServerExists) {
    Automation a = make(R"([{"wait_until": "racket-ready"}, {"log": "ready"}])");
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 30; ++i) frame(a, i / 60.0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The index moves on only when the condition holds, so 0 means the wait is still the current
    // step.
    EXPECT_EQ(a.next_step, 0u);
    EXPECT_EQ(a.frame_request, kWaitUntilPoll);  // looked at now and then, not in every frame
    // Only 0.05 s are left, less than the usual pause between looks, so the request shrinks to it.
    frame(a, 299.95);
    EXPECT_NEAR(299.95 + *a.frame_request, 300.0, 1e-9);  // and the time-out comes without input
}

TEST_F(AutomationDriverTest, WindowMaximizedFollowsTheWindowLayer) {
    Automation a = make(R"([{"wait_until": "window-maximized"}, {"log": "maximized"},
        {"wait_until": "!window-maximized"}, {"log": "restored"}])");
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 20; ++i) frame(a, i / 60.0);
    EXPECT_EQ(a.next_step, 0u);
    ctx_.set_window_state(true, false);
    for (int i = 20; i < 40; ++i) frame(a, i / 60.0);
    EXPECT_EQ(a.next_step, 2u);  // held at the restore
    ctx_.set_window_state(false, false);
    for (int i = 40; i < 60; ++i) frame(a, i / 60.0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "automation: maximized\nautomation: restored\n");
}

TEST_F(AutomationDriverTest, ThemeStepLeavesTheSettingsFileAlone) {
    const auto before = read_whole_file(config_ / "settings.json");
    Automation a = make(R"([{"theme": "No Such Theme"}, {"theme": "One Light"}])");
    // Nine frames cover the two steps at 3 and 6; the unknown theme must not stop the second.
    for (int i = 0; i < 9; ++i) frame(a, i / 60.0);
    EXPECT_EQ(a.next_step, 2u);
    EXPECT_EQ(read_whole_file(config_ / "settings.json"), before);
}

TEST_F(AutomationDriverTest, RunHookPutsTheAutomationBack) {
    auto s = parse_script(R"({"steps": [{"log": "x"}]})");
    ASSERT_TRUE(s);
    app_->automation = std::make_unique<Automation>(std::move(*s));
    Automation* before = app_->automation.get();
    run_automation_hook(app_->automation, *app_, ctx_, ctx_.input());
    // The same object, not a copy, sits in the App again after the hook.
    EXPECT_EQ(app_->automation.get(), before);
    // 3 at the start, less one: proof that the hook ran a tick.
    EXPECT_EQ(before->frames_to_wait, 2u);
}

// ---------------------------------------------------------------------------
// Start from the environment
// ---------------------------------------------------------------------------

class AutomationFromEnvTest : public test::ConfigDirTest {
protected:
    void SetUp() override {
        test::ConfigDirTest::SetUp();
        // A value left in the outer environment would change the time-out the tests expect.
        unsetenv("VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS");
        // Collects the status instead of ending the process. The function captures this, so
        // TearDown has to take it back before the fixture dies.
        set_automation_exit_for_tests([this](int status) { exits_.push_back(status); });
    }
    void TearDown() override {
        set_automation_exit_for_tests({});
        unsetenv("VANDREL_AUTOMATION");
        unsetenv("VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS");
        test::ConfigDirTest::TearDown();
    }
    std::vector<int> exits_;
};

TEST_F(AutomationFromEnvTest, NoVariableOrUnreadableFileIsNoAutomationAndNoMessage) {
    unsetenv("VANDREL_AUTOMATION");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(automation_from_env(), nullptr);
    setenv("VANDREL_AUTOMATION", (root_ / "missing.json").c_str(), 1);
    EXPECT_EQ(automation_from_env(), nullptr);
    // A folder exists as a path but cannot be read as a file, a different failure from the missing
    // one.
    setenv("VANDREL_AUTOMATION", root_.c_str(), 1);  // a folder
    EXPECT_EQ(automation_from_env(), nullptr);
    // Silence is the rule here, unlike for a script that is read but does not parse.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(exits_.empty());
}

TEST_F(AutomationFromEnvTest, ScriptStartsWithTheStartValues) {
    const auto path = root_ / "s.json";
    std::ofstream(path) << R"({"steps": [{"log": "a"}], "window": [800, 600]})";
    setenv("VANDREL_AUTOMATION", path.c_str(), 1);
    auto a = automation_from_env();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->script.steps.size(), 1u);
    EXPECT_EQ(a->next_step, 0u);
    EXPECT_EQ(a->frames_to_wait, 3u);
    EXPECT_EQ(a->timeout, 300.0);
    // The clock is not started by reading the script; the 300 s are counted from a later moment,
    // once frames run.
    EXPECT_FALSE(a->started_at);
    // The variable is read anew for each automation and takes fractions of a second.
    setenv("VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS", "2.5", 1);
    EXPECT_EQ(automation_from_env()->timeout, 2.5);
}

TEST_F(AutomationFromEnvTest, BadScriptPrintsRemovesTheStartingMarkerAndExitsWithTwo) {
    std::filesystem::create_directories(config_);
    std::ofstream(config_ / "starting") << "";
    const auto path = root_ / "bad.json";
    std::ofstream(path) << R"({"window": [800, 600]})";
    setenv("VANDREL_AUTOMATION", path.c_str(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(automation_from_env(), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "automation script error: missing field `steps` at line 1 column 22\n");
    EXPECT_EQ(exits_, std::vector<int>{2});
    // The marker written above must not outlive the failed start, although the normal shutdown is
    // never reached.
    EXPECT_FALSE(std::filesystem::exists(config_ / "starting"));
}

}  // namespace
