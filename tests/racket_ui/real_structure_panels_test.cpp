// The Stepper, Macro Stepper and Modules panels over the real racket and
// backend programs: stepping a Beginning Student program to its end, the
// expansion steps of a small macro, and the module graph of two files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "../racket/runner_support.h"
#include "racket_ui/state.h"
#include "real_backends.h"
#include "app/app.h"
#include "workbench/commands.h"
#include "racket_ui/panels/modules.h"
#include "racket_ui/panels/stepper.h"
#include "racket_ui/stepper_start.h"
#include "support/app_frames.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;

// Runs the panels in an app whose frames the test drives itself: start opens the files, poll_until
// steps the app while a backend works, and shown looks for text in last_. A test that changes
// state directly has to step the app before it looks.
class RealStructurePanels : public test::RealBackendsTest<test::WorkbenchFrames> {
protected:
    App& start(std::vector<std::filesystem::path> paths) {
        App& app = start_app(std::move(paths));
        app.settings.online_check_syntax = false;
        return app;
    }

    // The app takes one step before each question, so done sees the state that step left. Answers
    // from the backend programs reach the document while the app is stepping, so a plain sleep
    // here would wait for nothing.
    bool poll_until(const std::function<bool()>& done, std::chrono::seconds limit = 90s) {
        return test::wait_until(
            [&] {
                step(*app_);
                return done();
            },
            limit);
    }
    bool shown(std::u32string_view text) const { return last_.shows(text); }
};

TEST_F(RealStructurePanels, StepperStepsABeginningStudentProgramToItsEnd) {
    App& app = start({file("s.rkt", "(define (f x) (* x 2))\n(f 3)")});
    Document& doc = *app.docs.active();
    // The program has no #lang line, so the language level and its teaching settings are put on
    // the document, and this has to happen before the command starts the stepper.
    doc.language_level = LanguageLevel::Beginner;
    doc.teaching_settings = teaching_settings_for_level(LanguageLevel::Beginner);
    // The finish then counts as a step of its own, which is why the label checked below reads n +
    // 1 of n + 1 for n steps.
    app.settings.stepper_count_finish = true;
    execute_command(app, Command{"Stepper"});
    ASSERT_TRUE(doc_state(app, doc).stepper) << (app.toasts.toasts.empty() ? "" : app.toasts.toasts.back().text);
    // An error ends the wait too, so a failing backend shows its message in the next assertion
    // instead of running into the time limit.
    ASSERT_TRUE(poll_until([&] { return !doc_state(app, doc).stepper->steps.empty() || doc_state(app, doc).stepper->error; }));
    ASSERT_FALSE(doc_state(app, doc).stepper->steps.empty()) << doc_state(app, doc).stepper->error.value_or("");

    // Last, through the button, until the stepper has nothing more to give.
    ASSERT_TRUE(poll_until([&] {
        // The search is limited to the right part of the window, x from 850 to 1400. The button
        // may be missing from a frame, so each try looks for it afresh and clicks it when it is
        // there.
        if (const auto last = last_.centre_of(U"\uE5DD", ImVec4(850, 0, 1400, 900))) click(*app_, *last);
        return doc_state(app, doc).stepper->finished && !doc_state(app, doc).stepper->paused;
    }));
    // Once finished, Last reaches the finished pseudo-step.
    const auto last = last_.centre_of(U"\uE5DD", ImVec4(850, 0, 1400, 900));
    ASSERT_TRUE(last);
    click(*app_, *last);
    const StepperSession& s = *doc_state(app, doc).stepper;
    ASSERT_FALSE(s.error) << *s.error;
    int highlighted = 0;
    for (const StepEntry& e : s.steps)
        if (const auto* st = std::get_if<StepperEvent::Step>(&e))
            highlighted += std::any_of(st->before.begin(), st->before.end(),
                                       [](const StepExpr& x) { return !x.highlights.empty(); });
    // any_of adds 0 or 1 for each step, so this counts steps with a highlighted expression before
    // the reduction. The program gives at least two: (f 3) to (* 3 2), then (* 3 2) to 6.
    EXPECT_GE(highlighted, 2);
    const std::size_t n = s.steps.size();
    // The steps have indexes 0 to n - 1, so index n is the finished position after the last of
    // them.
    EXPECT_EQ(s.index, n);
    EXPECT_TRUE(last_.has_text(U"Step " + [&] {
        const std::string k = std::to_string(n + 1);
        return std::u32string(k.begin(), k.end()) + U" of " + std::u32string(k.begin(), k.end());
    }()));
    EXPECT_TRUE(shown(U"All of the definitions have been successfully evaluated."));
}

TEST_F(RealStructurePanels, MacroStepperShowsTheSwapExpansion) {
    App& app = start({file("m.rkt",
                           "#lang racket\n(define-syntax-rule (swap! a b) (let ([t a]) (set! a b) (set! b t)))\n"
                           "(define x 1)\n(define y 2)\n(swap! x y)\n")});
    Document& doc = *app.docs.active();
    execute_command(app, Command{"MacroStepper"});
    // Both conditions matter: the steps have to be there, and no answer may still be awaited,
    // before the list is searched.
    ASSERT_TRUE(poll_until([&] { return doc_state(app, doc).macro_steps && !doc_state(app, doc).macro_steps_waiting; }));
    ASSERT_TRUE(doc_state(app, doc).macro_steps);
    const auto& steps = *doc_state(app, doc).macro_steps;
    // The swap is looked up by its kind and text, because its place in the list depends on how
    // many steps the rest of the module takes.
    const auto swap = std::find_if(steps.begin(), steps.end(), [](const MacroStep& m) {
        return m.type == "macro" && m.name == "Macro transformation" &&
               m.before.find("(swap! x y)") != std::string::npos;
    });
    ASSERT_NE(swap, steps.end()) << steps.size() << " steps";
    EXPECT_FALSE(swap->foci_before.empty());
    doc_state(app, doc).macro_step_index = static_cast<std::uint64_t>(swap - steps.begin());
    app.layout.show_panel(PanelKind::Macros, DockSide::Right);
    // The index and the panel were changed directly, so a few frames are run to let the panel be
    // laid out and drawn before its text is looked for.
    for (int i = 0; i < 3; ++i) step(app);
    EXPECT_TRUE(shown(U"(swap! x y)"));
    EXPECT_TRUE(shown(U"Macro transformation"));
    // The highlight has no text to look for, so it is recognised by its packed colour, the theme's
    // function colour with alpha 55.
    EXPECT_FALSE(last_.shapes_of(test::packed(color_with_alpha(app.themes.theme.syntax_function.color, 55))).empty())
        << "the foci are highlighted";
}

TEST_F(RealStructurePanels, ModuleGraphOfTwoFiles) {
    const auto a = file("a.rkt", "#lang racket\n(require \"b.rkt\")\n(f 1)\n");
    file("b.rkt", "#lang racket\n(provide f)\n(define (f x) x)\n");
    App& app = start({a});
    Document& doc = *app.docs.active();
    // Reads the graph through the document's state at each call, so it also serves after the
    // second start. It needs a graph to be there, hence the assertions on graph before each use.
    auto user_nodes = [&] {
        std::size_t count = 0;
        for (const GraphNode& n : doc_state(app, doc).module_browser->graph->nodes) count += !n.lib;
        return count;
    };
    ASSERT_TRUE(start_module_browser(app, app.racket_tools(), 0, false));
    ASSERT_TRUE(poll_until([&] { return !doc_state(app, doc).module_browser->loading; }));
    ASSERT_TRUE(doc_state(app, doc).module_browser->graph) << doc_state(app, doc).module_browser->error.value_or("");
    EXPECT_EQ(user_nodes(), 2u);
    EXPECT_EQ(doc_state(app, doc).module_browser->graph->nodes.size(), 2u);
    // An edge is a pair of node indexes, from the requiring module to the required one: a.rkt is
    // node 0 and b.rkt node 1.
    EXPECT_EQ(doc_state(app, doc).module_browser->graph->edges, (std::vector<PosPair>{{0, 1}}));
    for (int i = 0; i < 3; ++i) step(app);
    EXPECT_TRUE(shown(U"b.rkt"));

    // The last argument brings the library modules into the graph. Without it the graph held the
    // two files alone; with it they must still be there, next to nodes marked lib.
    ASSERT_TRUE(start_module_browser(app, app.racket_tools(), 0, true));
    ASSERT_TRUE(poll_until([&] { return !doc_state(app, doc).module_browser->loading; }));
    ASSERT_TRUE(doc_state(app, doc).module_browser->graph) << doc_state(app, doc).module_browser->error.value_or("");
    const ModuleGraph& g = *doc_state(app, doc).module_browser->graph;
    EXPECT_EQ(user_nodes(), 2u);
    const auto layers = module_layers(g.nodes.size(), g.edges);
    std::size_t libs = 0;
    for (std::size_t i = 0; i < g.nodes.size(); ++i)
        if (g.nodes[i].lib) {
            ++libs;
            // Layer 0 is for modules at the top of the graph. A library is there because something
            // requires it, so it has to lie deeper.
            EXPECT_GT(layers[i], 0u) << g.nodes[i].label;
        }
    // Without this check a graph with no library nodes would pass the loop above untested.
    EXPECT_GT(libs, 0u);
}

}  // namespace
}  // namespace vandrel
