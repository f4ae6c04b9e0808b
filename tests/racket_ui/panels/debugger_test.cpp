// The Debugger panel: which document it follows, the toolbar's enabling
// and commands, the paused view and stack clicks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "racket_ui/panels/debugger.h"
#include "racket_ui/panels/panel_frames.h"
#include "racket_ui/state.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DrawnScene;
using test::ToolPanels;

// Both paused rows expect the same buttons and label whether or not the running flag is set, so a
// pause outranks running and that flag decides only between "Running" and "Finished".
TEST(DebuggerPanel, EnablingAndStatus) {
    struct Case {
        bool paused, running;
        std::vector<DebugAction> enabled;
        std::string_view status;
    };
    using A = DebugAction;
    const std::vector<Case> cases = {
        {true, true, {A::Continue, A::StepOver, A::StepInto, A::StepOut}, "Paused"},
        {true, false, {A::Continue, A::StepOver, A::StepInto, A::StepOut}, "Paused"},
        {false, true, {A::Pause}, "Running"},
        {false, false, {}, "Finished"},
    };
    for (const Case& c : cases) {
        std::vector<DebugAction> got;
        // The buttons are gathered in the order debug_buttons() gives them, so the comparison
        // below checks their order as well as which ones are enabled.
        for (const DebugButton& b : debug_buttons())
            if (debug_button_enabled(b.action, c.paused, c.running)) got.push_back(b.action);
        EXPECT_EQ(got, c.enabled) << c.status;
        EXPECT_EQ(debug_status_label(c.paused, c.running), c.status);
    }
    // This pins the order of the whole toolbar, with Pause second, which the enabling cases above
    // can't show because Pause is never enabled together with the others.
    std::vector<std::string_view> tips;
    for (const DebugButton& b : debug_buttons()) tips.push_back(b.tooltip);
    EXPECT_EQ(tips, (std::vector<std::string_view>{"Continue", "Pause", "Step Over", "Step Into", "Step Out"}));
}

PausedState pause_at(std::vector<Local> locals, std::vector<DebugFrame> stack, std::optional<std::string> result) {
    PausedState p;
    p.srcloc = Srcloc{std::nullopt, 2, 0, 14, 3};
    p.locals = std::move(locals);
    p.stack = std::move(stack);
    p.result = std::move(result);
    return p;
}

// The document has no debug run yet, so the panel shows its hint and a start button. Texts sought
// in the pane are written without their spaces: "Start Debugging" is looked for as
// "StartDebugging".
TEST_F(ToolPanels, DebuggerPlaceholderStartsADebugRun) {
    start({file("a.rkt", "#lang racket\n(+ 1 2)\n")});
    show(PanelKind::Debugger);
    EXPECT_TRUE(in_pane(U"Clicktheguttertosetbreakpoints,thenDebug(Ctrl+Shift+D)"));
    click_text(U"StartDebugging");
    const std::vector<std::string> lines = runner_lines(1);
    EXPECT_NE(lines[0].find(R"("instrument":"debug")"), std::string::npos) << lines[0];
}

// Takes one document through running, paused and finished by writing its state directly. Each
// change needs a settle() before the pane is searched again, since the searches look at what was
// last drawn.
TEST_F(ToolPanels, DebuggerButtonsFollowTheState) {
    start({file("a.rkt", "#lang racket\n(define (f x)\n  (* x 2))\n(f 1)\n")});
    Document& d = doc();
    give_session(d);
    state_of(d).last_instrument = Instrument::Debug;
    state_of(d).running = true;
    show(PanelKind::Debugger);
    EXPECT_TRUE(in_pane(U"Running"));
    // Both places are taken while the program runs and clicked later while it is paused, so the
    // test also relies on the buttons keeping their places between the two states.
    const auto pause = in_pane(U"\uE034");
    const auto cont = in_pane(U"\uE037");
    ASSERT_TRUE(pause && cont);
    // Disabled glyphs take the dimmed colour.
    const float row = in_pane(U"Running")->y;
    // The status label stands in the same row as the buttons, so its height picks out the
    // toolbar's glyph.
    EXPECT_EQ(colour_in_pane(U"\uE037", row), test::packed(wb_.themes.theme.text_disabled));
    EXPECT_NE(colour_in_pane(U"\uE034", row), test::packed(wb_.themes.theme.text_disabled));

    state_of(d).paused = pause_at({}, {}, std::nullopt);
    settle();
    EXPECT_TRUE(in_pane(U"Paused"));
    click(*pause);  // disabled while paused: nothing is written
    click(*cont);
    // The whole log is compared, not searched: one line from two clicks shows that the click on
    // the disabled Pause button wrote nothing.
    EXPECT_EQ(runner_lines(1), std::vector<std::string>{R"({"cmd":"debug","action":"continue"})"});
    // The panel leaves the state to the runner's events.
    EXPECT_TRUE(state_of(d).paused);

    // Clearing both flags leaves last_instrument at Debug, which is why the panel reports a
    // finished run here instead of going back to its start button.
    state_of(d).paused = std::nullopt;
    state_of(d).running = false;
    settle();
    EXPECT_TRUE(in_pane(U"Finished"));
    // The string holds the five toolbar glyphs, one char32_t each, and after the end of a run each
    // has to be dimmed. The cast in the message prints the code point as a number.
    for (char32_t c : std::u32string(U"\uE037\uE034\uF6FF\uF701\uF700")) {
        EXPECT_EQ(colour_in_pane(std::u32string(1, c), in_pane(U"Finished")->y), test::packed(wb_.themes.theme.text_disabled))
            << static_cast<std::uint32_t>(c);
    }
}

// A step the program can no longer be sent is told, not dropped.
TEST_F(ToolPanels, DebuggerActionThatCannotBeSentIsAFailureToast) {
    start({file("a.rkt", "#lang racket\n(define (f x)\n  (* x 2))\n(f 1)\n")});
    // A runner that outlives its closed input: the session stays, only the
    // step cannot be written.
    test::write_all(backends_.dir.path / "runner.rkt", "cat >> '" + runner_log_.string() + "'\nexec sleep 600\n");
    Document& d = doc();
    give_session(d);
    state_of(d).last_instrument = Instrument::Debug;
    state_of(d).running = true;
    show(PanelKind::Debugger);
    state_of(d).paused = pause_at({}, {}, std::nullopt);
    settle();
    // With its input closed, cat ends and the script goes on to exec sleep in the same process.
    // The click below therefore meets a live, paused session whose input can't be written.
    state_of(d).run_session->backend.close_stdin();
    const auto cont = in_pane(U"\uE037");
    ASSERT_TRUE(cont);
    click(*cont);
    // This has to be an ASSERT, because back() on an empty list is undefined.
    ASSERT_FALSE(wb_.toasts.toasts.empty());
    EXPECT_EQ(wb_.toasts.toasts.back().text, "Debugger: stdin closed");
    EXPECT_EQ(wb_.toasts.toasts.back().kind, ToastKind::Failure);
}

// Draws a pause with nothing in it first, then one with a local, a frame and a result. The RESULT
// section appears only with a result and then stands above VARIABLES, while the section headings
// for variables and call stack show even when both are empty.
TEST_F(ToolPanels, DebuggerPausedView) {
    start({file("a.rkt", "#lang racket\n(define (f x)\n  (* x 2))\n(f 1)\n")});
    Document& d = doc();
    give_session(d);
    state_of(d).last_instrument = Instrument::Debug;
    state_of(d).running = true;
    state_of(d).paused = pause_at({}, {}, std::nullopt);
    show(PanelKind::Debugger);
    EXPECT_TRUE(in_pane(U"Nolocalbindings"));
    EXPECT_FALSE(in_pane(U"RESULT"));
    const auto vars = in_pane(U"VARIABLES"), stack = in_pane(U"CALLSTACK");
    ASSERT_TRUE(vars && stack);
    EXPECT_LT(vars->y, stack->y);

    state_of(d).paused = pause_at({Local{"x", "1"}}, {DebugFrame{"(f 1)", Srcloc{std::nullopt, 4, 0, 33, 5}}}, "2");
    settle();
    const auto result = in_pane(U"RESULT");
    ASSERT_TRUE(result);
    EXPECT_LT(result->y, in_pane(U"VARIABLES")->y);
    EXPECT_FALSE(in_pane(U"Nolocalbindings"));
    EXPECT_TRUE(in_pane(U"line4"));
    EXPECT_TRUE(in_pane(U"(f1)"));
}

// The three frames cover the three places a click can lead to: no path means the debugged
// document, a.rkt is open in another tab, and c.rkt is not open.
TEST_F(ToolPanels, DebuggerStackClicksStayInsideOpenDocuments) {
    const fs::path a = file("a.rkt", "#lang racket\n(define y 1)\n");
    const fs::path b = file("b.rkt", "#lang racket\n(define (f x)\n  (* x 2))\n(f 1)\n");
    const fs::path closed = file("c.rkt", "#lang racket\n(define z 3)\n");
    start({a, b});
    wb_.docs.active_document = 0;
    Document& second = *wb_.docs.documents[1];
    give_session(second);
    state_of(second).last_instrument = Instrument::Debug;
    state_of(second).running = true;
    // The offsets count from zero. In b.rkt the first line takes 13 characters and the second 14,
    // and the expression is indented by 2, so "(* x 2)" starts at 13 + 14 + 2 = 29.
    state_of(second).paused = pause_at({Local{"x", "1"}},
                             {DebugFrame{"(* x 2)", Srcloc{std::nullopt, 3, 2, 29, 7}},
                              DebugFrame{"(define y 1)", Srcloc{a.string(), 2, 0, 13, 12}},
                              DebugFrame{"(define z 3)", Srcloc{closed.string(), 2, 0, 13, 12}}},
                             std::nullopt);
    show(PanelKind::Debugger);
    // The active document has no debug run: the panel follows the second one.
    EXPECT_TRUE(in_pane(U"Paused"));
    click_text(U"(*x2)");
    EXPECT_EQ(wb_.docs.active_document, 1u);
    editor::Selection sel = second.definitions.buffer.primary_selection();
    // Anchor and head are equal: the click sets a caret at the start of the expression and does
    // not select its 7 characters.
    EXPECT_EQ(sel.anchor.value, 29u);
    EXPECT_EQ(sel.head.value, 29u);

    click_text(U"(definey1)");
    EXPECT_EQ(wb_.docs.active_document, 0u);
    sel = wb_.docs.documents[0]->definitions.buffer.primary_selection();
    // The definition in a.rkt starts right after "#lang racket" and its newline, at offset 13.
    EXPECT_EQ(sel.head.value, 13u);

    // The place is in a file with no tab. The click neither opens one nor leaves the document the
    // previous click made active.
    click_text(U"(definez3)");
    EXPECT_EQ(wb_.docs.documents.size(), 2u);
    EXPECT_EQ(wb_.docs.active_document, 0u);
}

// A deep stack comes folded: a frame tells how many like it follow. A
// library's place kept shortened (".../dir/file.rkt") opens nothing.
TEST_F(ToolPanels, DebuggerStackShowsFoldedFramesAndShortenedPlacesOpenNothing) {
    start({file("a.rkt", "#lang racket\n(define (f x)\n  (* x 2))\n(f 1)\n")});
    Document& d = doc();
    give_session(d);
    state_of(d).last_instrument = Instrument::Debug;
    state_of(d).running = true;
    DebugFrame deep{"(f (sub1 x))", Srcloc{std::nullopt, 3, 2, 29, 7}};
    // The count leaves out the frame that is shown: 99'999 reads "repeats 99999 more times", so
    // the row stands for 100'000 frames.
    deep.repeats = 99'999;
    state_of(d).paused = pause_at({}, {deep, DebugFrame{"(helper)", Srcloc{".../private/list.rkt", 5, 2, 80, 9}}},
                                  std::nullopt);
    show(PanelKind::Debugger);
    EXPECT_TRUE(in_pane(U"(f(sub1x))[repeats99999moretimes]"));
    const editor::Selection before = d.definitions.buffer.primary_selection();
    click_text(U"(helper)");
    EXPECT_EQ(wb_.docs.documents.size(), 1u);
    EXPECT_EQ(d.definitions.buffer.primary_selection(), before);
    // A toast of either kind fails the test and gives its text, so a click on a shortened place
    // must also stay silent.
    for (const Toast& t : wb_.toasts.toasts) ADD_FAILURE() << t.text;
}

// The frames the runner left out of a deep pause are told in a last row,
// as an error card tells them.
TEST_F(ToolPanels, DebuggerStackTellsTheFramesLeftOut) {
    start({file("a.rkt", "#lang racket\n(define (f x)\n  (* x 2))\n(f 1)\n")});
    Document& d = doc();
    give_session(d);
    state_of(d).last_instrument = Instrument::Debug;
    state_of(d).running = true;
    state_of(d).paused = pause_at({}, {DebugFrame{"(f 1)", Srcloc{std::nullopt, 4, 0, 33, 5}}}, std::nullopt);
    state_of(d).paused->stack_omitted = 1'800;
    show(PanelKind::Debugger);
    const auto row = in_pane(U"…1800moreframesnotshown");
    ASSERT_TRUE(row);
    EXPECT_GT(row->y, in_pane(U"(f1)")->y);
    // With this flag the omitted count is a lower bound, so the same 1800 now reads "more than
    // 1800".
    state_of(d).paused->stack_truncated = true;
    settle();
    EXPECT_TRUE(in_pane(U"…morethan1800moreframesnotshown"));
}

// Which document's run the panel follows: a paused one
// (the active one first), else one running between its stops, else the
// active one; an old finished debug run elsewhere is not shown.
TEST_F(ToolPanels, DebuggerFollowsThePausedProgramElseTheActiveDocument) {
    // None is a document without a debug run. The other three get a session and differ in the
    // flags set below; Paused sets running too, as a paused program has not ended.
    enum class Run { None, Finished, Running, Paused };
    struct Case {
        const char* name;
        std::vector<Run> runs;
        std::size_t active;
        std::size_t shown;
    };
    // The cases put the wanted run where a simple search would miss it. In the second, index 0 is
    // finished and index 2 is active, yet the paused index 1 wins; in the last, both are paused
    // and the active index 1 wins over the earlier index 0.
    const Case cases[] = {
        {"a finished run elsewhere, a file never debugged active", {Run::Finished, Run::None}, 1, 1},
        {"paused elsewhere, an old finished run first", {Run::Finished, Run::Paused, Run::None}, 2, 1},
        {"paused elsewhere, the active one finished", {Run::Finished, Run::Paused}, 0, 1},
        {"running between stops elsewhere", {Run::Running, Run::None}, 1, 0},
        {"the active one finished, none other", {Run::None, Run::Finished}, 1, 1},
        {"two paused: the active one", {Run::Paused, Run::Paused}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its tabs alone: dropping the states ends their runners.
        wb_.docs.documents.clear();
        shell_.racket_tools().docs.clear();
        std::vector<fs::path> files;
        for (std::size_t i = 0; i < c.runs.size(); ++i)
            files.push_back(file("f" + std::to_string(i) + ".rkt", "#lang racket\n(+ 1 2)\n"));
        start(files);
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            Document& d = *wb_.docs.documents[i];
            if (c.runs[i] == Run::None) continue;
            give_session(d);
            state_of(d).last_instrument = Instrument::Debug;
            state_of(d).running = c.runs[i] != Run::Finished;
            if (c.runs[i] == Run::Paused) state_of(d).paused = pause_at({}, {}, std::nullopt);
        }
        wb_.docs.active_document = c.active;
        // The choice is checked first as an index and then through what the panel draws, so a
        // failure tells a wrong choice from a wrong view.
        EXPECT_EQ(debugger_document(shell_.racket_tools(), wb_.docs), c.shown);
        const bool paused = c.runs[c.shown] == Run::Paused;
        show(PanelKind::Debugger);
        if (c.runs[c.shown] == Run::None) EXPECT_TRUE(in_pane(U"StartDebugging"));
        else EXPECT_TRUE(in_pane(paused ? U"Paused" : c.runs[c.shown] == Run::Running ? U"Running" : U"Finished"));
    }
}

}  // namespace
}  // namespace vandrel
