// The Racket status line and the automation wait words over the tools' state.
#include "visualizer/state.h"
#include "racket_ui/status.h"
#include "racket_ui/state.h"

#include <gtest/gtest.h>

#include "workbench/documents.h"
#include "racket/racket_side.h"
#include "racket_ui/wait_words.h"

namespace vandrel {
namespace {

// Each slot a test compares gets its own red value, so a status drawn in the wrong one of these
// five colours cannot pass by chance. The remaining members stay value-initialised.
Theme test_theme() {
    Theme t{};
    t.error = Color{1, 0, 0, 255};
    t.text_muted = Color{2, 0, 0, 255};
    t.warning = Color{3, 0, 0, 255};
    t.info = Color{4, 0, 0, 255};
    t.success = Color{5, 0, 0, 255};
    return t;
}

// Conditions are piled up from the weakest row to the strongest and, apart from the build state,
// never taken back. Each new text therefore shows that its row beats those already set: version,
// running, input wanted, memory limit, pause, tools being built, Racket missing.
TEST(RacketStatus, RowsInOrder) {
    const Theme theme = test_theme();
    RacketSide racket;
    DocumentSet docs;
    RacketTools tools;
    // Captures by reference and computes the status afresh, so each call sees the fields changed
    // since the last one.
    auto status = [&] { return racket_status_text(racket, tools, docs, theme); };

    EXPECT_EQ(status().text, "");
    EXPECT_EQ(status().color, theme.text_muted);
    racket.racket_version = "8.7";
    EXPECT_EQ(status().text, "Racket 8.7");

    // No document: rows 3 to 6 never match.
    add_document(docs, std::nullopt, "");
    Document& d = *docs.documents[0];
    tools.state_of(d).running = true;
    EXPECT_EQ(status().text, "Running…");
    EXPECT_EQ(status().color, theme.success);
    tools.state_of(d).input_wanted = true;
    EXPECT_EQ(status().text, "Waiting for input");
    EXPECT_EQ(status().color, theme.info);
    // The running and input flags are still set here, so the text changes only because the memory
    // pause ranks above both.
    tools.state_of(d).memory_limit_pause = std::pair<std::uint64_t, std::uint64_t>{10, 8};
    EXPECT_EQ(status().text, "Paused: memory limit");
    tools.state_of(d).paused = PausedState{};
    EXPECT_EQ(status().text, "Paused");
    EXPECT_EQ(status().color, theme.warning);

    // Up to this point the status was asked for with no scripts assigned, so the build row has to
    // cope with their absence.
    racket.scripts = std::make_shared<BackendEnv>();
    racket.scripts->set_build_state(BuildState::running());
    EXPECT_EQ(status().text, "Preparing Racket tools…");
    // A failed build claims no row in this text. The pause set earlier is still there and shows
    // again.
    racket.scripts->set_build_state(BuildState::failed("x"));
    EXPECT_EQ(status().text, "Paused");
    // This outranks the pause even though a version string is still stored.
    racket.racket_missing = true;
    EXPECT_EQ(status().text, "Racket not found");
    EXPECT_EQ(status().color, theme.error);
}

// The status line normally follows the active document. A debug run is the exception: a pause in
// another document is shown too, provided that document was last run with Debug and has a run
// session.
TEST(RacketStatus, ThePauseOfAnotherDocumentInADebugRunShows) {
    const Theme theme = test_theme();
    RacketSide racket;
    racket.racket_version = "8.7";
    DocumentSet docs;
    RacketTools tools;
    add_document(docs, std::nullopt, "");
    add_document(docs, std::nullopt, "");
    docs.active_document = 0;
    Document& other = *docs.documents[1];
    tools.state_of(other).paused = PausedState{};
    // Not in a debug run: the active document decides, and it is not paused.
    EXPECT_EQ(racket_status_text(racket, tools, docs, theme).text, "Racket 8.7");
    tools.state_of(other).last_instrument = Instrument::Debug;
    // A debug run also needs a session: one over a child that ends at once.
    SpawnedBackend<RunEvent> none = [] {
        BackendEnv env;
        env.racket = "/bin/true";
        env.folder = "/nonexistent";
        auto r = spawn_runner(env);
        // ASSERT_TRUE does a bare return, which a lambda returning a value cannot compile, hence
        // EXPECT_TRUE. The test body further down returns void and can assert.
        EXPECT_TRUE(r);
        return std::move(*r);
    }();
    tools.state_of(other).run_session.emplace(std::move(none));
    EXPECT_EQ(racket_status_text(racket, tools, docs, theme).text, "Paused");

    // An old finished debug run in an earlier tab does not hide the pause.
    add_document(docs, std::nullopt, "");
    // The new third document is active and idle. Document 0 is about to get a debug session
    // without a pause, while document 1 keeps both. A search that stopped at the first debug
    // session would settle on document 0 and print "Racket 8.7".
    docs.active_document = 2;
    Document& first = *docs.documents[0];
    tools.state_of(first).last_instrument = Instrument::Debug;
    BackendEnv env;
    env.racket = "/bin/true";
    env.folder = "/nonexistent";
    auto finished = spawn_runner(env);
    ASSERT_TRUE(finished);
    tools.state_of(first).run_session.emplace(std::move(*finished));
    EXPECT_EQ(racket_status_text(racket, tools, docs, theme).text, "Paused");
}

// The function has three answers: true or false for a word it knows, and an empty optional for one
// it does not. The rest of the test changes one field at a time to find what each word depends on.
TEST(WaitWords, EachHoldsOnItsFields) {
    DocumentSet docs;
    RacketTools tools;
    // Comparing the optional with false fails for an empty one, so this checks that each word is
    // recognised as well as unmet. Without a document even "tests-cleared" and "run-finished" are
    // false, though both hold for a fresh document below.
    for (const char* w : {"check-done", "run-started", "run-finished", "run-acknowledged", "stepper-ready", "macros-ready", "viz-ready", "paused",
                          "memory-paused", "tests-reported", "tests-cleared", "log-has:x", "modules-ready",
                          "modules-with-libs"})
        EXPECT_EQ(tools_wait_condition(w, nullptr, nullptr, nullptr, false), false) << w;
    // Depends on the last argument alone, inverted, and so can hold with no document.
    EXPECT_EQ(tools_wait_condition("docs-ready", nullptr, nullptr, nullptr, false), true);
    EXPECT_EQ(tools_wait_condition("docs-ready", nullptr, nullptr, nullptr, true), false);
    EXPECT_EQ(tools_wait_condition("racket-ready", nullptr, nullptr, nullptr, false), std::nullopt);

    add_document(docs, std::nullopt, "");
    Document& d = *docs.documents[0];
    std::optional<VisualizerState> viz;
    // Dereferences the answer, so pass only words the function knows. The visualizer pointer is
    // null until viz is filled.
    auto holds = [&](const char* w) { return *tools_wait_condition(w, &d, &tools.state_of(d), viz ? &*viz : nullptr, false); };

    EXPECT_FALSE(holds("check-done"));
    tools.state_of(d).check_syntax = CheckSyntaxResult{};
    tools.state_of(d).checked_version = d.definitions.buffer.version;
    EXPECT_TRUE(holds("check-done"));
    // The stored result still matches the text's version, but a check under way overrides it.
    tools.state_of(d).check_in_flight = 4;
    EXPECT_FALSE(holds("check-done"));
    tools.state_of(d).check_in_flight.reset();
    tools.state_of(d).check_pending = true;
    EXPECT_FALSE(holds("check-done"));
    tools.state_of(d).check_pending = false;
    // A result of an older text is not the check of this one.
    d.definitions.buffer.apply_edits({editor::Edit{"x", CharPos{}, CharPos{}}}, std::nullopt, editor::EditKind::NeverMerged);
    EXPECT_FALSE(holds("check-done"));
    tools.state_of(d).checked_version = d.definitions.buffer.version;
    EXPECT_TRUE(holds("check-done"));

    // Holds for a document that never ran, because it is just the opposite of running. A script
    // that starts a run should wait for "run-started" first, or this may hold before the run
    // begins.
    EXPECT_TRUE(holds("run-finished"));
    EXPECT_FALSE(holds("run-started"));
    tools.state_of(d).running = true;
    EXPECT_FALSE(holds("run-finished"));
    EXPECT_TRUE(holds("run-started"));

    EXPECT_FALSE(holds("stepper-ready"));
    // An empty session is not enough: it needs either the finished flag or at least one entry in
    // steps. The two are tried separately below, and an error entry counts as a step.
    tools.state_of(d).stepper.emplace();
    EXPECT_FALSE(holds("stepper-ready"));
    tools.state_of(d).stepper->finished = true;
    EXPECT_TRUE(holds("stepper-ready"));
    tools.state_of(d).stepper->finished = false;
    tools.state_of(d).stepper->steps.emplace_back(StepperEvent::StepError{});
    EXPECT_TRUE(holds("stepper-ready"));

    EXPECT_FALSE(holds("macros-ready"));
    tools.state_of(d).macro_steps.emplace();
    tools.state_of(d).macro_steps_waiting = true;
    EXPECT_FALSE(holds("macros-ready"));
    tools.state_of(d).macro_steps_waiting = false;
    EXPECT_TRUE(holds("macros-ready"));

    EXPECT_FALSE(holds("paused"));
    EXPECT_FALSE(holds("paused-at:6:7"));
    tools.state_of(d).paused.emplace();
    EXPECT_TRUE(holds("paused"));
    EXPECT_FALSE(holds("paused-at:6:7")) << "a stop without a line";
    tools.state_of(d).paused->srcloc.line = 6;
    tools.state_of(d).paused->srcloc.col = 7;
    // One row of the table: the word, and its expected answer without and with a result on the
    // same stop.
    struct At {
        const char* word;
        bool before, after;  // holds before the expression; after it, with the result "6"
    };
    // A word without "=" matches only while there is no result; with "=" the result must be equal
    // in full. So "=60" does not match "6", and a bare "=" matches neither a missing result nor
    // "6". Line and column must both agree.
    const At ats[] = {
        {"paused-at:6:7", true, false},   {"paused-at:6:7=6", false, true}, {"paused-at:6:7=", false, false},
        {"paused-at:6:8", false, false},  {"paused-at:7:7", false, false},  {"paused-at:6", false, false},
        {"paused-at:6:7=60", false, false},
    };
    for (const At& a : ats) {
        // The previous row left a result behind, so it is cleared before the first check.
        tools.state_of(d).paused->result.reset();
        EXPECT_EQ(holds(a.word), a.before) << a.word;
        tools.state_of(d).paused->result = "6";
        EXPECT_EQ(holds(a.word), a.after) << a.word << " after";
    }

    // The ordinary pause is still set, which shows that the two words read separate fields.
    EXPECT_FALSE(holds("memory-paused"));
    tools.state_of(d).memory_limit_pause = std::pair<std::uint64_t, std::uint64_t>{40, 32};
    EXPECT_TRUE(holds("memory-paused"));

    EXPECT_FALSE(holds("tests-reported"));
    EXPECT_TRUE(holds("tests-cleared"));
    tools.state_of(d).test_report.emplace();
    EXPECT_TRUE(holds("tests-reported"));
    EXPECT_FALSE(holds("tests-cleared"));

    EXPECT_FALSE(holds("log-has:slow"));
    tools.state_of(d).log.push_back(LogEntry{"warning", std::nullopt, "fib is slow"});
    EXPECT_TRUE(holds("log-has:slow"));
    EXPECT_FALSE(holds("log-has:fast"));

    EXPECT_FALSE(holds("modules-ready"));
    tools.state_of(d).module_browser.emplace();
    // A graph that already has nodes does not count while loading is set.
    tools.state_of(d).module_browser->loading = true;
    tools.state_of(d).module_browser->graph.emplace();
    tools.state_of(d).module_browser->graph->nodes.push_back(GraphNode{"/a.rkt", "a.rkt", false});
    EXPECT_FALSE(holds("modules-ready"));
    tools.state_of(d).module_browser->loading = false;
    EXPECT_TRUE(holds("modules-ready"));
    EXPECT_FALSE(holds("modules-with-libs"));
    // The first node has a path and a false last field, which left "modules-with-libs" unmet. This
    // one has no path and a true last field.
    tools.state_of(d).module_browser->graph->nodes.push_back(GraphNode{std::nullopt, "racket/base", true});
    EXPECT_TRUE(holds("modules-with-libs"));
    tools.state_of(d).module_browser->loading = true;
    EXPECT_FALSE(holds("modules-with-libs"));

    EXPECT_FALSE(holds("viz-ready"));
    viz.emplace();
    EXPECT_FALSE(holds("viz-ready"));
    // Finished alone is enough here, but playing, set next, cancels it.
    viz->finished = true;
    EXPECT_TRUE(holds("viz-ready"));
    viz->playing = true;
    EXPECT_FALSE(holds("viz-ready"));
}

}  // namespace
}  // namespace vandrel
