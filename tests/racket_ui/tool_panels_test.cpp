// The Tests, Debugger, Profiler, Log and Docs panels: their pure tables, then
// whole windows on a headless ImGui context with fake runners and a fake
// language server that log what they read, and a fake opener.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../racket/fake_backends.h"
#include "app/app.h"
#include "racket_ui/panels/debugger.h"
#include "racket_ui/panels/docs.h"
#include "racket_ui/panels/log.h"
#include "racket_ui/panels/profiler.h"
#include "racket_ui/panels/tests.h"
#include "racket_ui/srcloc.h"
#include "support/app_frames.h"
#include "support/wait.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DrawnScene;

// ---------------------------------------------------------------------------
// Pure tables
// ---------------------------------------------------------------------------

TEST(TestsPanel, CoverageButtonLabel) {
    editor::Editor ed;
    EXPECT_EQ(coverage_button_label(ed), "Run with test coverage");
    // A mark of another kind must leave the label alone: an Uncovered mark is what tells the
    // button that coverage is already on display.
    ed.marked_ranges.push_back(make_mark(0, 3, MarkKind::RunError));
    EXPECT_EQ(coverage_button_label(ed), "Run with test coverage");
    ed.marked_ranges.push_back(make_mark(4, 9, MarkKind::Uncovered));
    EXPECT_EQ(coverage_button_label(ed), "Re-run with coverage");
}

TEST(DebuggerPanel, EnablingAndStatus) {
    struct Case {
        bool paused, running;
        std::vector<DebugAction> enabled;
        std::string_view status;
    };
    using A = DebugAction;
    // Pausing wins over running: the first two cases differ in the running flag alone and expect
    // the same buttons and the same status.
    const std::vector<Case> cases = {
        {true, true, {A::Continue, A::StepOver, A::StepInto, A::StepOut}, "Paused"},
        {true, false, {A::Continue, A::StepOver, A::StepInto, A::StepOut}, "Paused"},
        {false, true, {A::Pause}, "Running"},
        {false, false, {}, "Finished"},
    };
    for (const Case& c : cases) {
        // The enabled actions are gathered in the order of debug_buttons(), so each expected list
        // above has to follow that order too.
        std::vector<DebugAction> got;
        for (const DebugButton& b : debug_buttons())
            if (debug_button_enabled(b.action, c.paused, c.running)) got.push_back(b.action);
        EXPECT_EQ(got, c.enabled) << c.status;
        EXPECT_EQ(debug_status_label(c.paused, c.running), c.status);
    }
    std::vector<std::string_view> tips;
    for (const DebugButton& b : debug_buttons()) tips.push_back(b.tooltip);
    EXPECT_EQ(tips, (std::vector<std::string_view>{"Continue", "Pause", "Step Over", "Step Into", "Step Out"}));
}

// The total defaults to 0 because the ordering tests depend on self time alone.
ProfileNode node(std::string name, double self, double total = 0) {
    ProfileNode n;
    n.name = std::move(name);
    n.self_ms = self;
    n.total_ms = total;
    return n;
}

TEST(ProfilerPanel, RowsBySelfTimeKeepingTies) {
    ProfileReport r;
    // Sorted by falling self time, the 5s come first, then the 3, then the 1s. Equal times keep
    // their input order, so b stays before d and a before c, which gives "bdeac".
    r.nodes = {node("a", 1), node("b", 5), node("c", 1), node("d", 5), node("e", 3)};
    std::string order;
    for (const ProfileNode& n : profile_rows(r)) order += n.name;
    EXPECT_EQ(order, "bdeac");
    // The stored report keeps the runner's order.
    EXPECT_EQ(r.nodes[0].name, "a");

    // The self times run from 0 to 249 in rising order. With the largest first and a limit of 200
    // rows, the last row kept is 249 - 199 = 50.
    ProfileReport big;
    for (int i = 0; i < 250; ++i) big.nodes.push_back(node(std::to_string(i), i));
    const std::vector<ProfileNode> rows = profile_rows(big);
    ASSERT_EQ(rows.size(), 200u);
    EXPECT_EQ(rows.front().name, "249");
    EXPECT_EQ(rows.back().name, "50");
}

TEST(ProfilerPanel, BarsAndTimes) {
    // A total of zero or less gives an empty bar instead of a division. Other results are held
    // between 0 and 1: 50 of 10 would be 5 and becomes 1, and -3 of 100 becomes 0.
    EXPECT_EQ(profile_bar_fraction(5, 0), 0);
    EXPECT_EQ(profile_bar_fraction(5, -1), 0);
    EXPECT_EQ(profile_bar_fraction(50, 10), 1);
    EXPECT_FLOAT_EQ(profile_bar_fraction(25, 100), 0.25f);
    EXPECT_EQ(profile_bar_fraction(-3, 100), 0);
    // The total is rounded to whole milliseconds, so 1234.56 reads 1235, while a row's time keeps
    // one decimal, so 12.34 reads 12.3.
    EXPECT_EQ(profile_total_label(1234.56), "Total 1235 ms");
    EXPECT_EQ(profile_total_label(0), "Total 0 ms");
    EXPECT_EQ(format_ms(12.34), "12.3 ms");
    EXPECT_EQ(format_ms(0), "0.0 ms");
}

TEST(LogPanel, CountAndBadges) {
    const Theme theme = theme_by_name({}, kDefaultThemeName);
    // The noun does not change with the count, so a single entry also reads "messages".
    EXPECT_EQ(log_count_label(1), "1 messages");
    EXPECT_EQ(log_count_label(5000), "5000 messages");
    EXPECT_EQ(log_level_color(theme, "error"), theme.error);
    EXPECT_EQ(log_level_color(theme, "fatal"), theme.error);
    EXPECT_EQ(log_level_color(theme, "warning"), theme.warning);
    EXPECT_EQ(log_level_color(theme, "info"), theme.text_muted);
    EXPECT_EQ(log_level_color(theme, "Error"), theme.text_muted);  // compared exactly
    EXPECT_EQ(log_badge_text("info"), "INFO");
    EXPECT_EQ(log_badge_text("warning"), "WARNING");
}

TEST(DocsPanel, GlyphsAndDetail) {
    const std::vector<std::pair<std::string, std::string_view>> glyphs = {
        {"procedure", "\uF866"}, {"syntax", "\uE663"}, {"form", "\uE663"},  {"struct", "\uE4FD"},
        {"value", "\uEAD3"},     {"macro", "\uE873"},  {"Procedure", "\uE873"}, {"", "\uE873"},
    };
    // Kinds are compared exactly. "Procedure" with a capital and the empty kind both fall back to
    // the glyph that "macro" has.
    for (const auto& [kind, glyph] : glyphs) EXPECT_EQ(docs_kind_glyph(kind), glyph) << kind;
    EXPECT_EQ(docs_detail_line(DocsHit{"map", {"racket/base", "racket"}, "procedure", {}, {}}),
              "procedure  racket/base, racket");
    // With no modules to list, the two separating spaces after the kind remain.
    EXPECT_EQ(docs_detail_line(DocsHit{"map", {}, "procedure", {}, {}}), "procedure  ");
}

// ---------------------------------------------------------------------------
// The panels in a whole window
// ---------------------------------------------------------------------------

class ToolPanels : public test::WorkbenchFrames {
protected:
    void SetUp() override {
        WorkbenchFrames::SetUp();
        runner_log_ = backends_.dir.path / "runner.log";
        server_log_ = backends_.dir.path / "server.log";
        // The fake backends append every request line they read to a log.
        test::write_all(backends_.dir.path / "runner.rkt", "cat >> '" + runner_log_.string() + "'\n");
        // The script is a single cat, which never answers. A test therefore sees just what the app
        // wrote, and puts results such as search hits or a paused state into the app by hand.
        test::write_all(backends_.dir.path / "server.rkt", "cat >> '" + server_log_.string() + "'\n");
    }

    // Call this before show(), doc() or settle(), which all go through app_. It points the app at
    // the fake backends' scripts and sets the started flag and the version directly, so no real
    // Racket is needed.
    App& start(std::vector<fs::path> paths) {
        app_ = make(std::move(paths));
        app_->racket.racket_started = true;
        app_->racket.scripts = backends_.env;
        app_->racket.racket_version = "8.7";
        // Links are recorded in opened_ instead of being handed to a browser.
        app_->hooks.open_url = [this](const std::string& url) { opened_.push_back(url); };
        return *app_;
    }
    // The panel goes to the right dock because in_pane() and colour_in_pane() look for text there.
    void show(PanelKind kind) {
        app_->layout.show_panel(kind, DockSide::Right);
        settle();
    }
    Document& doc() { return *app_->active_document(); }
    // Several frames are drawn because a change made during one frame, such as a click on Clear,
    // may not show until the next.
    void settle() {
        for (int i = 0; i < 4; ++i) step(*app_);
    }

    // A runner whose standard input the log receives.
    void give_session(Document& d) {
        auto spawned = spawn_runner(*backends_.env);
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(spawned);
        d.run_session.emplace(std::move(*spawned));
    }
    // Only lines already ended by a newline are returned. The backend may still be writing, so a
    // log holding "a\nb" yields just "a", and b is picked up by a later read once its newline is
    // there.
    static std::vector<std::string> read_lines(const fs::path& log) {
        std::vector<std::string> out;
        const std::string all = test::read_all(log);
        for (std::size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
            out.push_back(all.substr(at, nl - at));
        return out;
    }
    // The runner's lines, once there are `count`.
    std::vector<std::string> runner_lines(std::size_t count) {
        std::vector<std::string> out;
        // The runner is a separate process, so its lines reach the log some time after the click
        // that caused them; hence the polling, for up to ten seconds.
        test::wait_until([&] { return (out = read_lines(runner_log_)).size() >= count; }, 10s);
        return out;
    }

    // The rectangle runs from x 850 to 1400 and y 0 to 900, which is where the right dock lies in
    // these windows. As elsewhere, the text is given without its spaces.
    std::optional<ImVec2> in_pane(std::u32string_view text) { return last_.centre_of(text, ImVec4(850, 0, 1400, 900)); }
    // The colour of the first run holding `text` inside the right dock,
    // within a row's height of `y` when given (the window's toolbar has glyphs too).
    std::optional<ImU32> colour_in_pane(std::u32string_view text, std::optional<float> y = std::nullopt) {
        for (const test::DrawnText& t : last_.texts_with(text))
            if (t.min.x >= 850 && (!y || std::abs(t.centre().y - *y) < 20)) return t.colour;
        // An empty result is unequal to every colour, so a test expecting a different colour must
        // first prove that the text is there, as the debugger test does with its ASSERT on the two
        // glyphs.
        return std::nullopt;
    }
    // The position comes from the last frame drawn, so after changing the state by hand call
    // settle() first.
    void click_text(std::u32string_view text) {
        const auto at = in_pane(text);
        ASSERT_TRUE(at) << std::string(text.begin(), text.end());
        click(*app_, *at);
    }

    test::FakeBackendFolder backends_;
    fs::path runner_log_, server_log_;
    // Declared after backends_, so the app is destroyed first, while the backends' folder object
    // still exists.
    std::unique_ptr<App> app_;
    std::vector<std::string> opened_;
};

// --- Tests ------------------------------------------------------------------

TestReport failing_report(std::optional<std::string> path, std::uint64_t pos) {
    TestFailure f;
    f.message = "got 3, expected 4";
    f.srcloc = Srcloc{std::move(path), 2, 0, pos, 5};
    // One of two tests passed, so the panel reports "1 of 2 tests failed".
    return TestReport{1, 2, "", {f}};
}

TEST_F(ToolPanels, TestsEmptyStateHasNoCoverageButton) {
    start({file("a.rkt", "#lang racket\n")});
    show(PanelKind::Tests);
    EXPECT_TRUE(in_pane(U"Notestresultsyet"));
    EXPECT_TRUE(in_pane(U"Runtheprogram(Ctrl+R)toruncheck-expectandrackunittests"));
    // Neither wording of the button may appear before there is a report.
    EXPECT_FALSE(in_pane(U"Runwithtestcoverage"));
    EXPECT_FALSE(in_pane(U"Re-runwithcoverage"));
}

TEST_F(ToolPanels, TestsCoverageButtonStartsACoverageRun) {
    start({file("a.rkt", "#lang racket\n(check-equal? 1 2)\n")});
    doc().test_report = failing_report(std::nullopt, 13);
    show(PanelKind::Tests);
    EXPECT_TRUE(in_pane(U"1of2testsfailed"));
    EXPECT_TRUE(in_pane(U"Runwithtestcoverage"));
    // The mark is added by hand in place of a finished coverage run; the button's label must
    // follow it in the next frames.
    doc().definitions.marked_ranges.push_back(make_mark(13, 17, MarkKind::Uncovered));
    settle();
    EXPECT_FALSE(in_pane(U"Runwithtestcoverage"));
    click_text(U"Re-runwithcoverage");
    // The test sets up no session itself: the click has to start the runner and send it the run
    // request.
    const std::vector<std::string> lines = runner_lines(1);
    EXPECT_NE(lines[0].find(R"("instrument":"coverage")"), std::string::npos) << lines[0];
    EXPECT_EQ(doc().last_instrument, Instrument::Coverage);
}

TEST_F(ToolPanels, TestsClearKeepsCoverageMarks) {
    start({file("a.rkt", "#lang racket\n(check-equal? 1 2)\n")});
    doc().test_report = failing_report(std::nullopt, 13);
    doc().definitions.test_badges.push_back(TestAnnotation{});
    doc().definitions.marked_ranges.push_back(make_mark(13, 17, MarkKind::Uncovered));
    show(PanelKind::Tests);
    // Clear takes away the report and the badges in the editor, which come from the tests. The
    // Uncovered mark describes coverage and has to survive.
    click_text(U"Clear");
    EXPECT_FALSE(doc().test_report);
    EXPECT_TRUE(doc().definitions.test_badges.empty());
    ASSERT_EQ(doc().definitions.marked_ranges.size(), 1u);
    EXPECT_EQ(doc().definitions.marked_ranges[0].kind, MarkKind::Uncovered);
    settle();
    EXPECT_TRUE(in_pane(U"Notestresultsyet"));
}

TEST_F(ToolPanels, TestsSwitchSavesTheSetting) {
    start({file("a.rkt", "#lang racket\n")});
    doc().test_report = TestReport{1, 1, "", {}};
    show(PanelKind::Tests);
    // The setting must be on at first, since the click below is expected to turn it off.
    ASSERT_TRUE(app_->settings.test_results_in_editor);
    const std::vector<test::DrawnText> label = last_.texts_with(U"Showineditor");
    ASSERT_FALSE(label.empty());
    // The switch sits just left of its label.
    const ImVec2 knob(label[0].min.x - 8 - 18, (label[0].min.y + label[0].max.y) / 2);
    click(*app_, knob);
    EXPECT_FALSE(app_->settings.test_results_in_editor);
    // The file is read straight after the click with no further frames, so the setting has to be
    // saved by the time the click's frames are done.
    EXPECT_NE(test::read_all(config_ / "settings.json").find("\"test_results_in_editor\": false"), std::string::npos)
        << test::read_all(config_ / "settings.json");
}

TEST_F(ToolPanels, TestsFailureLinkOpensTheOtherFile) {
    const std::string other_text = "#lang racket\n(check-equal? 3 4)\n";
    const fs::path other = file("other.rkt", other_text);
    start({file("a.rkt", "#lang racket\n(require \"other.rkt\")\n")});
    doc().test_report = failing_report(other.string(), 13);
    show(PanelKind::Tests);
    click_text(U"atline2");
    // The failure names a file that is not open, so the click adds it as a second document and
    // makes it the active one.
    ASSERT_EQ(app_->docs.documents.size(), 2u);
    ASSERT_TRUE(doc().file_path);
    EXPECT_EQ(*doc().file_path, other);
    const editor::Selection& sel = doc().definitions.buffer.primary_selection();
    // The smaller and larger ends are compared because the direction of the selection does not
    // matter. Position 13 with a span of 5 gives 13 to 18.
    EXPECT_EQ(std::min(sel.anchor, sel.head), 13u);
    EXPECT_EQ(std::max(sel.anchor, sel.head), 18u);
}

// --- Debugger -----------------------------------------------------------------

PausedState pause_at(std::vector<Local> locals, std::vector<DebugFrame> stack, std::optional<std::string> result) {
    PausedState p;
    // The place of the pause is the same for each test; what varies is the locals, the stack and
    // the result. The missing path leaves the location without a file of its own.
    p.srcloc = Srcloc{std::nullopt, 2, 0, 14, 3};
    p.locals = std::move(locals);
    p.stack = std::move(stack);
    p.result = std::move(result);
    return p;
}

TEST_F(ToolPanels, DebuggerPlaceholderStartsADebugRun) {
    start({file("a.rkt", "#lang racket\n(+ 1 2)\n")});
    show(PanelKind::Debugger);
    EXPECT_TRUE(in_pane(U"Clicktheguttertosetbreakpoints,thenDebug(Ctrl+Shift+D)"));
    // As with coverage, the button has to start a runner by itself, and the request's instrument
    // tells which kind of run was asked for.
    click_text(U"StartDebugging");
    const std::vector<std::string> lines = runner_lines(1);
    EXPECT_NE(lines[0].find(R"("instrument":"debug")"), std::string::npos) << lines[0];
}

TEST_F(ToolPanels, DebuggerButtonsFollowTheState) {
    start({file("a.rkt", "#lang racket\n(define (f x)\n  (* x 2))\n(f 1)\n")});
    Document& d = doc();
    give_session(d);
    // With the session above and the running flag below, this sets up a debug run by hand, without
    // pressing the start button.
    d.last_instrument = Instrument::Debug;
    d.running = true;
    show(PanelKind::Debugger);
    EXPECT_TRUE(in_pane(U"Running"));
    const auto pause = in_pane(U"\uE034");
    const auto cont = in_pane(U"\uE037");
    ASSERT_TRUE(pause && cont);
    // Disabled glyphs take the dimmed colour.
    const float row = in_pane(U"Running")->y;
    EXPECT_EQ(colour_in_pane(U"\uE037", row), test::packed(app_->themes.theme.text_disabled));
    EXPECT_NE(colour_in_pane(U"\uE034", row), test::packed(app_->themes.theme.text_disabled));

    // The running flag stays true during a pause; the status must still change to Paused.
    d.paused = pause_at({}, {}, std::nullopt);
    settle();
    EXPECT_TRUE(in_pane(U"Paused"));
    click(*app_, *pause);  // disabled while paused: nothing is written
    click(*app_, *cont);
    // Comparing the whole list also covers the click on Pause: had it written anything, that line
    // would stand in the log ahead of the continue command.
    EXPECT_EQ(runner_lines(1), std::vector<std::string>{R"({"cmd":"debug","action":"continue"})"});
    // The panel leaves the state to the runner's events.
    EXPECT_TRUE(d.paused);

    d.paused = std::nullopt;
    // The session is still there, so the status and the dimmed buttons must follow the paused and
    // running flags and not the session's presence.
    d.running = false;
    settle();
    EXPECT_TRUE(in_pane(U"Finished"));
    for (char32_t c : std::u32string(U"\uE037\uE034\uF6FF\uF701\uF700")) {
        EXPECT_EQ(colour_in_pane(std::u32string(1, c), in_pane(U"Finished")->y), test::packed(app_->themes.theme.text_disabled))
            << static_cast<std::uint32_t>(c);
    }
}

TEST_F(ToolPanels, DebuggerPausedView) {
    start({file("a.rkt", "#lang racket\n(define (f x)\n  (* x 2))\n(f 1)\n")});
    Document& d = doc();
    give_session(d);
    d.last_instrument = Instrument::Debug;
    d.running = true;
    // A pause with no locals, no stack and no result: the variables get a placeholder text, while
    // the result's section is left out altogether.
    d.paused = pause_at({}, {}, std::nullopt);
    show(PanelKind::Debugger);
    EXPECT_TRUE(in_pane(U"Nolocalbindings"));
    EXPECT_FALSE(in_pane(U"RESULT"));
    const auto vars = in_pane(U"VARIABLES"), stack = in_pane(U"CALLSTACK");
    ASSERT_TRUE(vars && stack);
    EXPECT_LT(vars->y, stack->y);

    d.paused = pause_at({Local{"x", "1"}}, {DebugFrame{"(f 1)", Srcloc{std::nullopt, 4, 0, 33, 5}}}, "2");
    settle();
    const auto result = in_pane(U"RESULT");
    ASSERT_TRUE(result);
    // When there is a result, its section comes first, above the variables.
    EXPECT_LT(result->y, in_pane(U"VARIABLES")->y);
    EXPECT_FALSE(in_pane(U"Nolocalbindings"));
    EXPECT_TRUE(in_pane(U"line4"));
    EXPECT_TRUE(in_pane(U"(f1)"));
}

TEST_F(ToolPanels, DebuggerStackClicksStayInsideOpenDocuments) {
    const fs::path a = file("a.rkt", "#lang racket\n(define y 1)\n");
    const fs::path b = file("b.rkt", "#lang racket\n(define (f x)\n  (* x 2))\n(f 1)\n");
    const fs::path closed = file("c.rkt", "#lang racket\n(define z 3)\n");
    start({a, b});
    // The first document is made active on purpose, so that the debug run belongs to one in the
    // background.
    app_->docs.active_document = 0;
    Document& second = *app_->docs.documents[1];
    give_session(second);
    second.last_instrument = Instrument::Debug;
    second.running = true;
    // The three frames cover the three cases: no path, which means the paused document itself, a
    // path that is open in another document, and a path that is not open.
    second.paused = pause_at({Local{"x", "1"}},
                             {DebugFrame{"(* x 2)", Srcloc{std::nullopt, 3, 2, 29, 7}},
                              DebugFrame{"(define y 1)", Srcloc{a.string(), 2, 0, 13, 12}},
                              DebugFrame{"(define z 3)", Srcloc{closed.string(), 2, 0, 13, 12}}},
                             std::nullopt);
    show(PanelKind::Debugger);
    // The active document has no debug run: the panel follows the second one.
    EXPECT_TRUE(in_pane(U"Paused"));
    click_text(U"(*x2)");
    EXPECT_EQ(app_->docs.active_document, 1u);
    editor::Selection sel = second.definitions.buffer.primary_selection();
    // A stack click places a bare caret, so both ends are equal, unlike a failure link, which
    // selects the span. Offset 29 is 13 for the first line, 14 for the second and 2 for the
    // indent.
    EXPECT_EQ(sel.anchor, 29u);
    EXPECT_EQ(sel.head, 29u);

    // Even though the click above made the second document active, the panel still lists its
    // stack, and this frame leads back to the first.
    click_text(U"(definey1)");
    EXPECT_EQ(app_->docs.active_document, 0u);
    sel = app_->docs.documents[0]->definitions.buffer.primary_selection();
    EXPECT_EQ(sel.head, 13u);

    click_text(U"(definez3)");
    // A frame in a file that is not open neither opens it nor changes the active document.
    EXPECT_EQ(app_->docs.documents.size(), 2u);
    EXPECT_EQ(app_->docs.active_document, 0u);
}

// --- Profiler -----------------------------------------------------------------

TEST_F(ToolPanels, ProfilerRowsAndBars) {
    const std::string text = "#lang racket\n(define (fib n) n)\n";
    start({file("a.rkt", text)});
    show(PanelKind::Profiler);
    EXPECT_TRUE(in_pane(U"Runwithprofilingtoseewheretimegoes") || in_pane(U"RunwithProfilingtoseewheretimegoes"));
    EXPECT_TRUE(in_pane(U"ProfileProgram"));

    ProfileReport r;
    r.total_ms = 1234.56;
    ProfileNode fib = node("fib", 2000, 2000);  // above the total: a full bar
    // "(define (fib n) n)" starts at 13 and is 18 characters long, so a click on the row selects
    // 13 to 31.
    fib.srcloc = Srcloc{std::nullopt, 2, 0, 13, 18};
    // The nodes are given in the wrong order on purpose: fib has the larger self time and must be
    // drawn above nowhere.
    r.nodes = {node("nowhere", 12.34, 50), fib};
    doc().profile = r;
    settle();
    EXPECT_TRUE(in_pane(U"Total1235ms"));
    EXPECT_TRUE(in_pane(U"12.3ms"));
    EXPECT_TRUE(in_pane(U"50.0ms"));
    const auto fib_at = in_pane(U"fib"), nowhere_at = in_pane(U"nowhere");
    ASSERT_TRUE(fib_at && nowhere_at);
    EXPECT_LT(fib_at->y, nowhere_at->y);
    const Color bar = color_with_alpha(app_->themes.theme.text_accent, 40);
    float widest = 0;
    for (const test::DrawnShape& s : last_.shapes_of(test::packed(bar))) widest = std::max(widest, s.width());
    // The dock is 550 points wide, and the bar of nowhere covers about 1% of its row (12.34 of
    // 1234.56), so a width over 300 can only come from the full bar of fib.
    EXPECT_GT(widest, 300);

    // A row without a location does nothing; one with a location selects it.
    const editor::Selection before = doc().definitions.buffer.primary_selection();
    click(*app_, *nowhere_at);
    // The row called nowhere was given no location, so the selection must be exactly what it was.
    EXPECT_EQ(doc().definitions.buffer.primary_selection(), before);
    click(*app_, *fib_at);
    const editor::Selection sel = doc().definitions.buffer.primary_selection();
    EXPECT_EQ(std::min(sel.anchor, sel.head), 13u);
    EXPECT_EQ(std::max(sel.anchor, sel.head), 31u);

    // A total of 0 draws no bars, and the times still show.
    doc().profile->total_ms = 0;
    settle();
    EXPECT_TRUE(last_.shapes_of(test::packed(bar)).empty());
    EXPECT_TRUE(in_pane(U"Total0ms"));
    EXPECT_TRUE(in_pane(U"2000.0ms"));
}

// --- Log ------------------------------------------------------------------------

TEST_F(ToolPanels, LogBadgesAndClear) {
    start({file("a.rkt", "#lang racket\n")});
    show(PanelKind::Log);
    EXPECT_TRUE(in_pane(U"Nologmessages"));
    const Theme& theme = app_->themes.theme;
    doc().log = {LogEntry{"warning", "my-topic", "careful now"}};
    settle();
    EXPECT_TRUE(in_pane(U"1messages"));
    // The entries cover the four badge levels. Just the first has a topic, which lets the
    // positions below be compared with a row that has none.
    doc().log = {LogEntry{"error", "db", "broken"}, LogEntry{"fatal", std::nullopt, "gone"},
                 LogEntry{"warning", std::nullopt, "careful"}, LogEntry{"info", std::nullopt, "fyi"}};
    settle();
    const std::vector<std::pair<std::u32string, Color>> badges = {
        {U"ERROR", theme.error}, {U"FATAL", theme.error}, {U"WARNING", theme.warning}, {U"INFO", theme.text_muted}};
    for (const auto& [badge, colour] : badges) {
        const std::vector<test::DrawnText> t = last_.texts_with(badge);
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t[0].colour, test::packed(colour));
    }
    // The topic sits between the badge and the message; no topic, no gap for one.
    const auto error = in_pane(U"ERROR"), db = in_pane(U"db"), broken = in_pane(U"broken");
    ASSERT_TRUE(error && db && broken);
    EXPECT_LT(error->x, db->x);
    EXPECT_LT(db->x, broken->x);
    // Without a topic the message moves left into the freed place, so "gone" starts before
    // "broken".
    EXPECT_LT(in_pane(U"gone")->x, broken->x);

    doc().log.assign(5000, LogEntry{"warning", std::nullopt, "many"});
    settle();
    EXPECT_TRUE(in_pane(U"5000messages"));
    const DrawnScene cleared = click(*app_, *in_pane(U"Clear"));
    // The click's frame still counts the old entries; the next shows the empty state.
    EXPECT_TRUE(doc().log.empty());
    EXPECT_TRUE(cleared.has_text(U"5000messages"));
    settle();
    EXPECT_TRUE(in_pane(U"Nologmessages"));
}

// --- Docs ------------------------------------------------------------------------

class DocsPanelFrames : public ToolPanels {
protected:
    // No file is opened here. The language server is put in place before the panel is shown, and a
    // failed ASSERT in SetUp keeps the test body from running.
    void SetUp() override {
        ToolPanels::SetUp();
        start({});
        auto server = LanguageServer::create(backends_.env);
        ASSERT_TRUE(server);
        app_->racket.language_server.emplace(std::move(*server));
        show(PanelKind::Docs);
    }
    // The docs-search lines the server read so far.
    std::vector<std::string> searches() {
        std::vector<std::string> out;
        // The server may hear other commands as well, so just the search requests are counted.
        for (const std::string& l : read_lines(server_log_))
            if (l.find("\"docs-search\"") != std::string::npos) out.push_back(l);
        return out;
    }
    void type(std::string text) {
        // The query is written into the app's state in one go, not typed key by key. The panel
        // then sees the same text for four frames and must still send a single request.
        app_->docs_query = std::move(text);
        settle();
    }
    std::vector<std::string> wait_searches(std::size_t count) {
        std::vector<std::string> out;
        // After ten seconds this returns whatever has arrived, possibly fewer lines than asked
        // for, which is why the tests check the size before reading a line.
        test::wait_until([&] { return (out = searches()).size() >= count; }, 10s);
        return out;
    }
};

TEST_F(DocsPanelFrames, OneRequestPerTrimmedQuery) {
    EXPECT_TRUE(in_pane(U"RacketDocumentation"));
    // A query of blanks counts as empty: the start page stays and nothing is sent.
    type("   ");
    EXPECT_TRUE(in_pane(U"RacketDocumentation"));
    EXPECT_FALSE(app_->docs_searching);
    type("map");
    std::vector<std::string> sent = wait_searches(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(R"(,"cmd":"docs-search","query":"map","limit":80})"), std::string::npos) << sent[0];
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // line begins with its id.
    EXPECT_EQ(sent[0].rfind(R"({"id":)", 0), 0u);
    EXPECT_TRUE(app_->docs_searching);
    EXPECT_FALSE(in_pane(U"RacketDocumentation"));
    // This query and the next trim to the "map" already asked for, so they send nothing. U+3000 is
    // the ideographic space, so trimming has to go beyond ASCII blanks.
    type("  map ");
    type("\u3000map\u3000");
    // Emptying the box makes the panel forget the last query, so the same word typed afterwards is
    // asked for again. That makes two requests in all.
    type("");
    EXPECT_TRUE(in_pane(U"RacketDocumentation"));
    type("map");
    sent = wait_searches(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[1].find(R"("query":"map")"), std::string::npos);
    // Nothing else came meanwhile.
    settle();
    EXPECT_EQ(searches().size(), 2u);
}

TEST_F(DocsPanelFrames, HitsShowAndOpen) {
    type("map");
    // The hits are set after the query has been sent, standing in for the reply that the fake
    // server never gives; the searching flag is cleared by hand for the same reason.
    app_->docs_results = {DocsHit{"map", {"racket/base", "racket"}, "procedure", "/doc/reference/pairs.html", "(def map)"},
                          DocsHit{"mapping", {}, "macro", std::nullopt, std::nullopt}};
    app_->docs_searching = false;
    settle();
    EXPECT_TRUE(in_pane(U"procedureracket/base,racket"));
    const std::vector<test::DrawnText> glyph = last_.texts_with(U"\uF866");
    ASSERT_FALSE(glyph.empty());
    EXPECT_EQ(glyph[0].colour, test::packed(app_->themes.theme.syntax_function.color));
    EXPECT_TRUE(in_pane(U"\uE873"));
    click_text(U"mapping");
    // The second hit has no page, so a click on it opens nothing.
    EXPECT_TRUE(opened_.empty());
    const auto first = in_pane(U"procedureracket/base,racket");
    ASSERT_TRUE(first);
    click(*app_, *first);
    ASSERT_EQ(opened_.size(), 1u);
    // The address is built from the hit's page and its tag together, so it leads to the definition
    // and not just to the page.
    EXPECT_EQ(opened_[0], file_url("/doc/reference/pairs.html", std::string("(def map)")));
}

}  // namespace
}  // namespace vandrel
