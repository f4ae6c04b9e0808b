// The Tests, Profiler, Debugger and Docs panels fed by the real racket and
// backend programs: test results, a coverage run, a profile, a pause at a
// breakpoint and a documentation search.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "../racket/runner_support.h"
#include "racket_ui/state.h"
#include "real_backends.h"
#include "app/app.h"
#include "workbench/commands.h"
#include "racket_ui/run.h"
#include "support/app_frames.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;

// Runs small Racket programs through the App and checks both the document's state and what the
// panels draw from it. A test opens its text with `start`, begins the work with `run_program`, a
// command or a panel's query, then hands `poll_until` a condition. Each poll advances the shared
// clock, draws a frame and keeps its scene, so a condition can look at the state and the drawn
// text of the same moment. State is awaited first and drawn text second, so a failure shows which
// of the two did not arrive.
class RealPanels : public test::RealBackendsTest<test::AppFrames> {
protected:
    // The base set-up goes first because `ImGui::GetIO` needs a current ImGui context.
    void SetUp() override {
        RealBackendsTest::SetUp();
        ImGui::GetIO().DisplaySize = ImVec2(1400, 900);
    }

    // The automatic check is turned off before the test polls its first frame, so that it does not
    // run beside the program under test.
    App& start(std::vector<std::filesystem::path> paths) {
        App& app = start_app(std::move(paths));
        app.settings.online_check_syntax = false;
        return app;
    }

    // Frames with a clock that moves 50 ms a frame, until `done`.
    bool poll_until(const std::function<bool()>& done, std::chrono::seconds limit = 90s) {
        return test::wait_until(
            [&] {
                // The frame is drawn before `done` is asked, so `done` sees the scene this frame
                // left in `last_`.
                t_ += 0.05;
                last_ = frame(*app_, t_);
                return done();
            },
            limit);
    }

    // Seconds on the frames' clock. Every wait carries on from the last value, so time never runs
    // backwards within a test.
    double t_ = 0;
    test::DrawnScene last_;
};

// Compares the whole text of a notice, not a part of it; entries of other kinds are passed over.
bool has_notice(const RacketDocState& state, std::string_view text) {
    return std::any_of(state.transcript.begin(), state.transcript.end(), [&](const TranscriptEntry& e) {
        const auto* n = std::get_if<TranscriptEntry::Notice>(&e.entry);
        return n && n->text == text;
    });
}

TEST_F(RealPanels, CheckExpectResultsInTheTestsPanel) {
    // `(+ 1 2)` gives 3, not 4, so the first check fails and the second passes: 1 of 2. There is
    // no `#lang` line, so the language has to be set on the document below.
    const std::string text = "(check-expect (+ 1 2) 4)\n(check-expect 1 1)\n";
    App& app = start({file("t.rkt", text)});
    Document& doc = *app.docs.active();
    doc.language_level = LanguageLevel::Beginner;
    doc.teaching_settings = teaching_settings_for_level(LanguageLevel::Beginner);
    run_program(app, app.racket_tools(), 0, Instrument::Errortrace);
    ASSERT_TRUE(poll_until([&] { return doc_state(app, doc).test_report && !doc_state(app, doc).running; }));
    app.layout.show_panel(PanelKind::Tests, DockSide::Right);
    ASSERT_TRUE(poll_until([&] { return last_.has_text(U"1of2testsfailed"); }));
    const auto& badges = doc.definitions.test_badges;
    const auto failed = std::find_if(badges.begin(), badges.end(), [](const TestAnnotation& b) { return b.failed; });
    ASSERT_NE(failed, badges.end());
    EXPECT_EQ(failed->message, "got 3, expected 4");
    // Offset 0 is where the first `check-expect` starts, which ties the failed badge to that form.
    EXPECT_EQ(failed->range.start.value, 0u);
}

TEST_F(RealPanels, CoverageRunMarksTheUncoveredBranch) {
    // `(f 1)` takes the `pos` branch since 1 > 0, so `(display "neg")` is the one expression that
    // is not evaluated.
    const std::string text =
        "#lang racket\n(define (f x) (if (> x 0) (display \"pos\") (display \"neg\")))\n(f 1)";
    App& app = start({file("c.rkt", text)});
    Document& doc = *app.docs.active();
    run_program(app, app.racket_tools(), 0, Instrument::Coverage);
    ASSERT_TRUE(poll_until([&] { return !doc_state(app, doc).running && has_notice(doc_state(app, doc), "1 expression was not covered (highlighted)."); }));
    std::vector<Mark> uncovered;
    // The editor's marks can be of several kinds, so only the uncovered ones are counted.
    for (const Mark& m : doc.definitions.marked_ranges)
        if (m.kind == MarkKind::Uncovered) uncovered.push_back(m);
    ASSERT_EQ(uncovered.size(), 1u);
    EXPECT_EQ(uncovered[0].range.start.value, text.find("(display \"neg\")"));
    // The end is exclusive: the start plus the 15 characters of `(display "neg")`.
    EXPECT_EQ(uncovered[0].range.end.value, text.find("(display \"neg\")") + std::string("(display \"neg\")").size());
}

TEST_F(RealPanels, ProfiledFibShowsInTheProfiler) {
    // `(fib 40)` makes about 331 million calls, so nearly all the run's time is spent in `fib` and
    // the profile has something to show.
    App& app = start({file("fib.rkt", "#lang racket\n(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))\n"
                                      "(fib 40)\n")});
    Document& doc = *app.docs.active();
    execute_command(app, Command{"Profile"});
    ASSERT_TRUE(poll_until([&] { return doc_state(app, doc).profile && !doc_state(app, doc).running; }, 120s));
    const auto& nodes = doc_state(app, doc).profile->nodes;
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [](const ProfileNode& n) { return n.name == "fib"; }));
    // The test never shows the panel itself; the command has to have brought it into the layout.
    ASSERT_TRUE(app.layout.find_panel(PanelKind::Profiler));
    ASSERT_TRUE(poll_until([&] { return last_.has_text(U"Total"); }));
    EXPECT_TRUE(last_.has_text(U"fib"));
}

TEST_F(RealPanels, BreakpointPausesWithLocalsAndContinueFinishes) {
    const std::string text = "#lang racket\n(define (f x)\n  (* x 2))\n(f 21)\n";
    App& app = start({file("d.rkt", text)});
    Document& doc = *app.docs.active();
    // Lines count from 0: `#lang` is 0, the `define` is 1 and the body is 2.
    doc.definitions.breakpoints.insert(2);  // the line of (* x 2)
    app.layout.show_panel(PanelKind::Debugger, DockSide::Right);
    run_program(app, app.racket_tools(), 0, Instrument::Debug);
    // The second half ends the wait early when the session is gone without a pause; the assertion
    // after it then fails at once instead of after the full limit.
    ASSERT_TRUE(poll_until([&] { return doc_state(app, doc).paused.has_value() || !doc_state(app, doc).run_session; }));
    ASSERT_TRUE(doc_state(app, doc).paused);
    // This refers into `paused`, so it is read before more frames are drawn and must not be used
    // once the program continues.
    const auto& locals = doc_state(app, doc).paused->locals;
    EXPECT_TRUE(std::any_of(locals.begin(), locals.end(), [](const Local& l) { return l.name == "x"; }));
    ASSERT_TRUE(poll_until([&] { return last_.has_text(U"Paused") && last_.has_text(U"VARIABLES"); }));
    // Continue through the panel's own button.
    const auto cont = last_.centre_of(U"\uE037");
    ASSERT_TRUE(cont);
    // Draws one frame with the pointer on the button and the left mouse button up or down.
    auto press = [&](bool down) {
        mouse_ = *cont;
        down_[0] = down;
        t_ += 0.05;
        last_ = frame(*app_, t_);
    };
    // Up, down, up, one frame each: the pointer first rests on the button, then the press and the
    // release are seen as separate changes.
    press(false);
    press(true);
    press(false);
    ASSERT_TRUE(poll_until([&] { return !doc_state(app, doc).running && !doc_state(app, doc).paused; }));
    ASSERT_TRUE(poll_until([&] { return last_.has_text(U"Finished"); }));
}

TEST_F(RealPanels, DocsSearchFindsMap) {
    App& app = start({});
    app.layout.show_panel(PanelKind::Docs, DockSide::Right);
    app.racket_tools().docs_panel.query = "map";
    // Results may be there while the search still runs, so both conditions are needed before the
    // list is read.
    ASSERT_TRUE(poll_until([&] { return !app.racket_tools().docs_panel.results.empty() && !app.racket_tools().docs_panel.searching; }, 120s));
    const auto hit = std::find_if(app.racket_tools().docs_panel.results.begin(), app.racket_tools().docs_panel.results.end(),
                                  [](const DocsHit& h) { return h.name == "map" && h.kind == "procedure"; });
    // `hit` points into the panel's results, so it is used up before the next poll can change
    // them.
    ASSERT_NE(hit, app.racket_tools().docs_panel.results.end());
    EXPECT_NE(std::find(hit->libs.begin(), hit->libs.end(), "racket/base"), hit->libs.end());
    ASSERT_TRUE(poll_until([&] { return last_.has_text(U"procedureracket/base"); }));
}

}  // namespace
}  // namespace vandrel
