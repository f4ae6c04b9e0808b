// The runner's instrumented runs (runner.rkt) driven through the real runner:
// coverage, the profiler, the debugger, the teaching languages' test report,
// call tracing, the memory monitor, output cut inside a character, and the
// programs folder the test processes share.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "runner_support.h"
#include "support/files.h"
#include "support/temp_tree.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;
using Runs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

RunOptions with_instrument(Instrument instrument) {
    RunOptions o;
    o.instrument = instrument;
    return o;
}

RunOptions debug_options(std::vector<std::uint64_t> breakpoints) {
    RunOptions o = with_instrument(Instrument::Debug);
    o.breakpoints = std::move(breakpoints);
    return o;
}

RunnerCommand debug_cmd(DebugAction action) { return RunnerCommand{RunnerCommand::Debug{action}}; }

std::vector<std::string> output_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

class Instruments : public RunnerTest {
protected:
    // The one profile report of a profiled run of a module program.
    ProfileReport profile_of(const std::string& source) {
        start();
        send(run_cmd(source, 0, std::nullopt, RunLanguage::module(), with_instrument(Instrument::Profile)));
        auto evs = until<Ev::Ready>(120s);
        auto profiles = of_kind<ProfileReport>(evs);
        EXPECT_EQ(profiles.size(), 1u) << debug_text_of(evs);
        EXPECT_TRUE(of_kind<ErrorReport>(evs).empty()) << debug_text_of(evs);
        return profiles.empty() ? ProfileReport{} : profiles[0];
    }

    // The one "paused" that ends the events up to the next pause.
    PausedState next_pause() {
        auto evs = until<PausedState>();
        auto paused = of_kind<PausedState>(evs);
        if (paused.empty()) return {};
        return paused.back();
    }
};

// ---------------------------------------------------------------------------
// Coverage
// ---------------------------------------------------------------------------

TEST_F(Instruments, CoverageOfModuleRunThenOfAnInteraction) {
    start();
    send(run_cmd("#lang racket/base\n(define (f x) (if (> x 0) 'pos 'neg))\n(define (g y) (* y 2))\n(f 1)\n", 0,
                 std::nullopt, RunLanguage::module(), with_instrument(Instrument::Coverage)));
    auto evs = until<Ev::Ready>();
    auto cov = of_kind<Ev::Coverage>(evs);
    ASSERT_EQ(cov.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(cov[0].covered, (Runs{{18, 31}, {53, 2}, {56, 14}, {77, 1}, {79, 5}}));
    EXPECT_EQ(cov[0].uncovered, (Runs{{49, 4}, {70, 7}}));  // 'neg and (* y 2)

    send(eval_cmd(1, "(f -1)"));
    evs = until<Ev::Ready>();
    cov = of_kind<Ev::Coverage>(evs);
    ASSERT_EQ(cov.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(cov[0].uncovered, (Runs{{70, 7}}));
    EXPECT_NE(std::find(cov[0].covered.begin(), cov[0].covered.end(), std::pair<std::uint64_t, std::uint64_t>{18, 37}),
              cov[0].covered.end())
        << "'neg ran and joins its definition";
}

TEST_F(Instruments, ModuleWithoutBodyHasEmptyCoverage) {
    for (const char* source : {"#lang racket/base\n", "#lang racket/base\n; only a comment\n"}) {
        start();
        send(run_cmd(source, 0, std::nullopt, RunLanguage::module(), with_instrument(Instrument::Coverage)));
        auto evs = until<Ev::Ready>();
        EXPECT_EQ(of_kind<Ev::Coverage>(evs), (std::vector<Ev::Coverage>{{}})) << source << debug_text_of(evs);
    }
}

TEST_F(Instruments, BeginningStudentCoverageIsInTheVisibleText) {
    const std::string visible = "(define (f x) (if (> x 0) 1 (* x 7)))\n(f 1)\n";
    start();
    send(teaching_run(LanguageLevel::Beginner, visible, std::nullopt, with_instrument(Instrument::Coverage)));
    auto evs = until<Ev::Ready>(60s);
    auto cov = of_kind<Ev::Coverage>(evs);
    ASSERT_EQ(cov.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(cov[0].uncovered, (Runs{{visible.find("(* x 7)"), 7}}));
    for (const auto* runs : {&cov[0].covered, &cov[0].uncovered})
        for (auto [pos, len] : *runs) EXPECT_LE(pos + len, visible.size()) << pos << "+" << len;
}

TEST_F(Instruments, TopLevelCoverageOnlyAfterAnEvaluation) {
    start();
    send(run_cmd("(define (f x) (if (> x 0) 1 2))\n(f 1)\n", 0, std::nullopt, RunLanguage::toplevel("r5rs"),
                 with_instrument(Instrument::Coverage)));
    auto evs = until<Ev::Ready>();
    EXPECT_TRUE(of_kind<Ev::Coverage>(evs).empty()) << debug_text_of(evs);
    send(eval_cmd(1, "(f 2)"));
    evs = until<Ev::Ready>();
    auto cov = of_kind<Ev::Coverage>(evs);
    ASSERT_EQ(cov.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(cov[0].uncovered, (Runs{{28, 1}}));  // the else branch, 2
}

// ---------------------------------------------------------------------------
// Profiler
// ---------------------------------------------------------------------------

const std::string kFib =
    "#lang racket\n(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))\n(fib 25)\n";

const ProfileNode* top_row(const ProfileReport& p) {
    if (p.nodes.empty()) return nullptr;
    return &*std::max_element(p.nodes.begin(), p.nodes.end(),
                              [](const ProfileNode& a, const ProfileNode& b) { return a.self_ms < b.self_ms; });
}

// Long enough (some 20 ms) for a sampler waking each millisecond to see it.
TEST_F(Instruments, ProfileOfRecursiveFunction) {
    const ProfileReport p =
        profile_of("#lang racket\n(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))\n(fib 32)\n");
    EXPECT_GT(p.total_ms, 0.0);
    // The Profiler panel's first row, the most self time, is the program's function.
    const ProfileNode* top = top_row(p);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, "fib");
    const std::string programs = installed_backend().env->folder.string();
    bool fib = false;
    for (const auto& n : p.nodes) {
        for (auto i : n.callers) EXPECT_LT(i, p.nodes.size());
        for (auto i : n.callees) EXPECT_LT(i, p.nodes.size());
        if (n.srcloc && n.srcloc->path) {
            EXPECT_FALSE(n.srcloc->path->starts_with(programs)) << *n.srcloc->path;
        }
        if (n.name == "fib") {
            fib = true;
            ASSERT_TRUE(n.srcloc);
            EXPECT_EQ(n.srcloc->line, 2u);
            EXPECT_EQ(n.srcloc->pos, 13u);
            EXPECT_EQ(n.srcloc->path, std::nullopt);
        }
    }
    EXPECT_TRUE(fib);
}

// The time of a library call made at module level is the library's, not
// that of the program's function called after it.
TEST_F(Instruments, ProfileChargesSortToSortNotToTheNextCall) {
    const ProfileReport p = profile_of(
        "#lang racket\n"
        "(define big (for/list ([i 100000]) (modulo (* i 7919) 100003)))\n"
        "(define (cheap xs) (car xs))\n"
        "(define sorted (for/last ([k 6]) (sort big <)))\n"
        "(cheap sorted)\n");
    ASSERT_GT(p.total_ms, 0.0);
    double in_sort = 0;
    for (const auto& n : p.nodes) {
        if (n.srcloc && n.srcloc->path && n.srcloc->path->ends_with("sort.rkt")) in_sort += n.self_ms;
        if (n.name == "cheap") {
            EXPECT_LT(n.self_ms, p.total_ms / 10) << n.self_ms << " of " << p.total_ms;
        }
    }
    // Building the list and collecting take their share too, more of it on a
    // busy machine, but most of what is left is the sort's.
    EXPECT_GT(in_sort, p.total_ms / 3) << in_sort << " of " << p.total_ms;
    const ProfileNode* top = top_row(p);
    ASSERT_TRUE(top);
    EXPECT_NE(top->name, "cheap");
}

// The imports are instantiated before the profiler starts; what they raise,
// a break included, ends the load as it would in a run without the
// profiler, and the program's own body never runs.
TEST_F(Instruments, WhatAProfiledRunsImportRaisesEndsTheLoad) {
    struct Case {
        const char* body;         // of the imported module, after its first output
        bool break_it;            // a Break is sent once the import printed
        ErrorKind kind;
        const char* message;
    };
    const Case cases[] = {
        {"(let loop () (sleep 0.01) (loop))", true, ErrorKind::Break, "user break"},
        {"(error 'slow \"cannot load\")", false, ErrorKind::Runtime, "slow: cannot load"},
        {"(raise 'oops)", false, ErrorKind::Runtime, "uncaught exception: 'oops"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        TempTree tree;
        tree.file("slow.rkt", std::string("#lang racket/base\n(displayln \"loading\")\n(flush-output)\n") + c.body + "\n");
        const fs::path main = tree.file("main.rkt");
        start();
        send(run_cmd("#lang racket/base\n(require \"slow.rkt\")\n(displayln \"main\")\n", 0, main.string(),
                     RunLanguage::module(), with_instrument(Instrument::Profile)));
        std::vector<RunEvent> evs;
        if (c.break_it) {
            evs = until<Ev::Output>(120s);
            send(RunnerCommand{RunnerCommand::Break{}});
        }
        auto rest = until<Ev::Ready>(120s);
        evs.insert(evs.end(), rest.begin(), rest.end());
        auto errors = of_kind<ErrorReport>(evs);
        EXPECT_EQ(errors.size(), 1u) << debug_text_of(evs);
        if (errors.size() != 1u) continue;
        EXPECT_EQ(errors[0].kind, c.kind);
        EXPECT_EQ(errors[0].message, c.message);
        EXPECT_EQ(outputs_of(evs, OutputStream::Out), "loading\n");
        EXPECT_TRUE(of_kind<ProfileReport>(evs).empty()) << debug_text_of(evs);
        EXPECT_EQ(evs.back(), Ev{Ev::Ready{std::nullopt}});
    }
}

// Imports named by a symbol (primitive modules) and the program's own
// submodules are instantiated as declared: the program runs and is profiled.
TEST_F(Instruments, ProfiledRunsLoadPrimitiveAndOwnSubmoduleImports) {
    const char* sources[] = {
        "(module m '#%kernel (#%require '#%paramz) (display \"ran\\n\"))",
        "#lang racket/base\n(module helper racket/base (provide v) (define v 'ran))\n(require 'helper)\n(displayln v)\n",
    };
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        start();
        send(run_cmd(source, 0, std::nullopt, RunLanguage::module(), with_instrument(Instrument::Profile)));
        auto evs = until<Ev::Ready>(120s);
        EXPECT_TRUE(of_kind<ErrorReport>(evs).empty()) << debug_text_of(evs);
        EXPECT_EQ(outputs_of(evs, OutputStream::Out), "ran\n");
        EXPECT_EQ(of_kind<ProfileReport>(evs).size(), 1u) << debug_text_of(evs);
    }
}

// A run over before the first sample: the total and no rows, and none of
// them from instantiating the language before the program.
TEST_F(Instruments, ProfileOfARunTooShortToSampleHasNoRows) {
    const ProfileReport p = profile_of("#lang racket\n(define (f x) x)\n(f 1)\n");
    EXPECT_GE(p.total_ms, 0.0);
    EXPECT_TRUE(p.nodes.empty()) << p.nodes.size() << " rows, the first " << p.nodes[0].name;
}

TEST_F(Instruments, NoProfileOutsideModuleProfileRuns) {
    const RunnerCommand cases[] = {
        run_cmd(kFib, 0, std::nullopt, RunLanguage::module(), with_instrument(Instrument::Errortrace)),
        run_cmd("(define (f n) (if (< n 1) 0 (f (- n 1))))\n(f 100000)\n", 0, std::nullopt,
                RunLanguage::toplevel("r5rs"), with_instrument(Instrument::Profile)),
    };
    for (const auto& c : cases) {
        start();
        send(c);
        auto evs = until<Ev::Ready>(120s);
        EXPECT_TRUE(of_kind<ProfileReport>(evs).empty()) << debug_text_of(evs);
        EXPECT_TRUE(of_kind<ErrorReport>(evs).empty()) << debug_text_of(evs);
    }
}

// ---------------------------------------------------------------------------
// Debugger
// ---------------------------------------------------------------------------

// Visible positions: (* x x) 35, (sq a) 70, (sq b) 77; 111 characters.
const std::string kSumSq =
    "#lang racket/base\n(define (sq x)\n  (* x x))\n(define (sum-sq a b)\n  (+ (sq a) (sq b)))\n"
    "(displayln (sum-sq 3 4))\n";

TEST_F(Instruments, FixtureHasTheExpectedPositions) {
    EXPECT_EQ(kSumSq.size(), 111u);
    EXPECT_EQ(kSumSq.find("(* x x)"), 35u);
    EXPECT_EQ(kSumSq.find("(sq a)"), 70u);
    EXPECT_EQ(kSumSq.find("(sq b)"), 77u);
}

TEST_F(Instruments, BreakpointPausesWithLocalsAndStack) {
    start();
    send(run_cmd(kSumSq, 0, std::nullopt, RunLanguage::module(), debug_options({35})));
    auto p = next_pause();
    EXPECT_EQ(p.srcloc.pos, 35u);
    EXPECT_EQ(p.srcloc.path, std::nullopt);
    EXPECT_EQ(p.result, std::nullopt);
    ASSERT_GE(p.locals.size(), 3u);
    EXPECT_EQ(p.locals[0], (Local{"x", "3"}));
    EXPECT_EQ(p.locals[1].name, "sq");
    EXPECT_EQ(p.locals[2].name, "sum-sq");
    ASSERT_GE(p.stack.size(), 2u);
    EXPECT_EQ(p.stack[0].name, "(* x x)");
    EXPECT_TRUE(std::any_of(p.stack.begin() + 1, p.stack.end(), [](const DebugFrame& f) { return f.name == "(sq a)"; }));
    for (const auto& f : p.stack) {
        EXPECT_EQ(f.name.find('\n'), std::string::npos) << f.name;
        EXPECT_LE(f.name.size(), 60u) << f.name;
    }

    send(debug_cmd(DebugAction::Continue));
    auto evs = until<PausedState>();
    ASSERT_GE(evs.size(), 2u);
    EXPECT_EQ(evs.front(), Ev{Ev::Resumed{}});
    p = of_kind<PausedState>(evs).back();
    EXPECT_EQ(p.srcloc.pos, 35u);
    ASSERT_FALSE(p.locals.empty());
    EXPECT_EQ(p.locals[0], (Local{"x", "4"}));

    send(debug_cmd(DebugAction::Continue));
    evs = until<Ev::Ready>();
    EXPECT_TRUE(of_kind<PausedState>(evs).empty()) << debug_text_of(evs);
    EXPECT_EQ(outputs_of(evs, OutputStream::Out), "25\n");
}

// A breakpoint reached 1,000 calls deep, through two call sites taken in
// turn so that no two frames fold: 200 frames come, and the pause counts
// the ones left out.
TEST_F(Instruments, ADeepPauseCountsTheFramesLeftOut) {
    const std::string program =
        "#lang racket/base\n(define (f n)\n  (cond [(zero? n) (box n)]\n"
        "        [(even? n) (list (f (sub1 n)))]\n        [else (vector (f (sub1 n)))]))\n(f 1000)\n";
    start();
    send(run_cmd(program, 0, std::nullopt, RunLanguage::module(), debug_options({program.find("(box n)")})));
    const PausedState p = next_pause();
    EXPECT_EQ(p.stack.size(), 200u);
    // The others of the thousand calls, their bodies' frames and the top level.
    EXPECT_GT(p.stack_omitted, 800u);
    EXPECT_FALSE(p.stack_truncated);
    for (const DebugFrame& f : p.stack) EXPECT_EQ(f.repeats, 0u) << f.name;
    send(debug_cmd(DebugAction::Continue));
    const auto evs = until<Ev::Ready>();
    EXPECT_TRUE(of_kind<ErrorReport>(evs).empty()) << debug_text_of(evs);
}

TEST_F(Instruments, BreakpointsSnapToTheNextStoppingPosition) {
    start();
    send(run_cmd(kSumSq, 0, std::nullopt, RunLanguage::module(), debug_options({34})));
    EXPECT_EQ(next_pause().srcloc.pos, 35u);
    send(debug_cmd(DebugAction::Continue));
    EXPECT_EQ(next_pause().srcloc.pos, 35u);
    send(debug_cmd(DebugAction::Continue));
    until<Ev::Ready>();

    // After every stopping position: never pauses.
    start();
    send(run_cmd(kSumSq, 0, std::nullopt, RunLanguage::module(), debug_options({110})));
    auto evs = until<Ev::Ready>();
    EXPECT_TRUE(of_kind<PausedState>(evs).empty()) << debug_text_of(evs);
    EXPECT_EQ(outputs_of(evs, OutputStream::Out), "25\n");
}

TEST_F(Instruments, StepIntoOutAndOver) {
    start();
    send(run_cmd(kSumSq, 0, std::nullopt, RunLanguage::module(), debug_options({70})));
    auto p = next_pause();
    EXPECT_EQ(p.srcloc.pos, 70u);
    EXPECT_EQ(p.result, std::nullopt);

    send(debug_cmd(DebugAction::StepInto));
    p = next_pause();
    EXPECT_EQ(p.srcloc.pos, 35u);

    send(debug_cmd(DebugAction::StepOut));
    p = next_pause();
    EXPECT_EQ(p.srcloc.pos, 70u);
    EXPECT_EQ(p.result, std::optional<std::string>("9"));

    send(debug_cmd(DebugAction::StepOver));
    p = next_pause();
    EXPECT_EQ(p.srcloc.pos, 77u);
    EXPECT_EQ(p.result, std::nullopt);

    send(debug_cmd(DebugAction::Continue));
    auto evs = until<Ev::Ready>();
    EXPECT_TRUE(of_kind<PausedState>(evs).empty()) << debug_text_of(evs);
}

TEST_F(Instruments, ActionSentBeforeAnyPauseIsTakenByTheFirst) {
    start();
    send(run_cmd(kSumSq, 0, std::nullopt, RunLanguage::module(), debug_options({70})));
    send(debug_cmd(DebugAction::StepOver));
    auto evs = until<PausedState>();
    EXPECT_EQ(of_kind<PausedState>(evs).back().srcloc.pos, 70u);
    evs = until<PausedState>();
    ASSERT_GE(evs.size(), 2u);
    EXPECT_EQ(evs.front(), Ev{Ev::Resumed{}});
    auto p = of_kind<PausedState>(evs).back();
    EXPECT_EQ(p.srcloc.pos, 70u);
    EXPECT_EQ(p.result, std::optional<std::string>("9"));
    send(debug_cmd(DebugAction::Continue));
    until<Ev::Ready>();
}

TEST_F(Instruments, PauseStopsARunningProgramAndBreakEndsIt) {
    start();
    send(run_cmd("#lang racket/base\n(define (spin n) (spin (+ n 1)))\n(spin 0)\n", 0, std::nullopt,
                 RunLanguage::module(), debug_options({})));
    until<Ev::Started>();
    send(debug_cmd(DebugAction::Pause));
    auto p = next_pause();
    EXPECT_EQ(p.result, std::nullopt);
    send(debug_cmd(DebugAction::Continue));
    send(RunnerCommand{RunnerCommand::Break{}});
    auto evs = until<Ev::Ready>();
    ASSERT_EQ(evs.size(), 3u) << debug_text_of(evs);
    EXPECT_EQ(evs[0], Ev{Ev::Resumed{}});
    const auto* error = std::get_if<ErrorReport>(&evs[1].event);
    ASSERT_TRUE(error) << debug_text_of(evs);
    EXPECT_EQ(error->kind, ErrorKind::Break);
}

TEST_F(Instruments, BreakpointsChangedWhileTheProgramRuns) {
    std::string source = kSumSq;
    source.insert(source.find("(displayln"), "(read-line)\n");
    ASSERT_EQ(source.find("(* x x)"), 35u);
    start();
    send(run_cmd(source, 0, std::nullopt, RunLanguage::module(), debug_options({})));
    until<Ev::InputWanted>();
    send(RunnerCommand{RunnerCommand::Breakpoints{{35}, std::nullopt}});
    send(RunnerCommand{RunnerCommand::Input{"go\n"}});
    EXPECT_EQ(next_pause().srcloc.pos, 35u);
    send(RunnerCommand{RunnerCommand::Breakpoints{{}, std::nullopt}});
    send(debug_cmd(DebugAction::Continue));
    auto evs = until<Ev::Ready>();
    EXPECT_TRUE(of_kind<PausedState>(evs).empty()) << debug_text_of(evs);
    EXPECT_EQ(outputs_of(evs, OutputStream::Out), "25\n");
}

TEST_F(Instruments, LocalsAreShortStrings) {
    const std::string source =
        "#lang racket/base\n"
        "(struct bad () #:property prop:custom-write (lambda (v o m) (error 'bad)))\n"
        "(define (show a b) (list a b))\n"
        "(void (show (bad) (make-string 400 #\\a)))\n"
        "(define later 1)\n";
    start();
    send(run_cmd(source, 0, std::nullopt, RunLanguage::module(), debug_options({source.find("(list a b)")})));
    auto p = next_pause();
    std::map<std::string, std::string> locals;
    for (const auto& l : p.locals) locals[l.name] = l.value;
    EXPECT_EQ(locals["a"], "#<unprintable>");
    const std::string b = locals["b"];
    EXPECT_EQ(b.size(), 299u + std::string("…").size());
    EXPECT_TRUE(b.ends_with("…")) << b;
    EXPECT_TRUE(locals.contains("show"));
    EXPECT_FALSE(locals.contains("later")) << "its definition has not run yet";
    send(debug_cmd(DebugAction::Continue));
    until<Ev::Ready>();
}

TEST_F(Instruments, AnotherOpenFileIsDebuggedFromItsEditorText) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    write_all(dir.path / "b.rkt", "#lang racket/base\n(provide h)\n(define (h) 1)\n");
    const std::string b_text = "#lang racket/base\n(provide h)\n(define (h)\n  (+ 1 1))\n";
    const std::string a_text = "#lang racket/base\n(require \"b.rkt\")\n(displayln (h))\n";
    write_all(dir.path / "a.rkt", a_text);
    RunOptions o = debug_options({});
    o.debug_modules.push_back(DebugModule{wire_path(dir.path / "b.rkt"), b_text, 0, {b_text.find("(+ 1 1)")}});
    start();
    send(run_cmd(a_text, 0, wire_path(dir.path / "a.rkt"), RunLanguage::module(), o));
    auto p = next_pause();
    ASSERT_TRUE(p.srcloc.path);
    EXPECT_EQ(fs::path(*p.srcloc.path).filename(), "b.rkt");
    EXPECT_EQ(p.srcloc.pos, b_text.find("(+ 1 1)"));
    send(debug_cmd(DebugAction::Continue));
    auto evs = until<Ev::Ready>();
    EXPECT_EQ(outputs_of(evs, OutputStream::Out), "2\n");
}

TEST_F(Instruments, PauseReachedFromAnInteraction) {
    // During an evaluation the input is the main program: the function's
    // frame is the innermost and the only one kept, labelled by its datum.
    start();
    send(run_cmd("#lang racket/base\n(define (sq x)\n  (* x x))\n", 0, std::nullopt, RunLanguage::module(),
                 debug_options({35})));
    until<Ev::Ready>();
    send(eval_cmd(4, "(+ 1 (sq 5))"));
    auto p = next_pause();
    EXPECT_EQ(p.srcloc.pos, 35u);
    ASSERT_EQ(p.stack.size(), 1u);
    EXPECT_EQ(p.stack[0].name, "(#%app * x x)");  // the expanded datum
    ASSERT_FALSE(p.locals.empty());
    EXPECT_EQ(p.locals[0], (Local{"x", "5"}));
    send(debug_cmd(DebugAction::Continue));
    auto evs = until<Ev::Ready>();
    auto values = of_kind<Ev::Value>(evs);
    ASSERT_EQ(values.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(values[0].text, "26");
    EXPECT_EQ(evs.back(), Ev{Ev::Ready{4}});
}

TEST_F(Instruments, TopLevelProgramRunsUnannotated) {
    start();
    send(run_cmd("(define (sq x) (* x x))\n(display (sq 3))\n", 0, std::nullopt, RunLanguage::toplevel("r5rs"),
                 debug_options({15, 16})));
    auto evs = until<Ev::Ready>();
    EXPECT_TRUE(of_kind<PausedState>(evs).empty()) << debug_text_of(evs);
    EXPECT_EQ(outputs_of(evs, OutputStream::Out), "9");
}

// ---------------------------------------------------------------------------
// Test report
// ---------------------------------------------------------------------------

const std::string kChecks = "(define (f x) (* x 2))\n(check-expect (f 1) 2)\n(check-expect (f 2) 5)\n";

TEST_F(Instruments, TeachingLanguageTestReportAndChecksAtThePrompt) {
    start();
    send(teaching_run(LanguageLevel::Beginner, kChecks));
    auto evs = until<Ev::Ready>(60s);
    auto reports = of_kind<TestReport>(evs);
    ASSERT_EQ(reports.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(reports[0].total, 2u);
    EXPECT_EQ(reports[0].passed, 1u);
    EXPECT_TRUE(reports[0].text.starts_with("Ran 2 tests.")) << reports[0].text;
    EXPECT_NE(reports[0].text.find("at line 3, column 0"), std::string::npos) << reports[0].text;
    ASSERT_EQ(reports[0].failures.size(), 1u);
    EXPECT_EQ(reports[0].failures[0].message, "Actual value 4 differs from 5, the expected value.");
    EXPECT_EQ(reports[0].failures[0].srcloc, (Srcloc{std::nullopt, 3, 0, 46, 22}));
    EXPECT_TRUE(outputs_of(evs, OutputStream::Out).empty()) << debug_text_of(evs);

    send(eval_cmd(1, "(check-expect (f 3) 6)"));
    evs = until<Ev::Ready>();
    reports = of_kind<TestReport>(evs);
    ASSERT_EQ(reports.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(reports[0].total, 3u);
    EXPECT_EQ(reports[0].passed, 2u);

    send(eval_cmd(2, "(+ 1 2)"));
    evs = until<Ev::Ready>();
    EXPECT_TRUE(of_kind<TestReport>(evs).empty()) << debug_text_of(evs);
    auto values = of_kind<Ev::Value>(evs);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].text, "3");
}

TEST_F(Instruments, TestReportNamesTheFile) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    start();
    send(teaching_run(LanguageLevel::Beginner, kChecks, wire_path(dir.path / "a.rkt")));
    auto evs = until<Ev::Ready>(60s);
    auto reports = of_kind<TestReport>(evs);
    ASSERT_EQ(reports.size(), 1u) << debug_text_of(evs);
    EXPECT_NE(reports[0].text.find("in a.rkt, line 3, column 0"), std::string::npos) << reports[0].text;
}

TEST_F(Instruments, DeinProgrammReportComesAsTests) {
    start();
    send(teaching_run(LanguageLevel::SdpBeginner, "(check-expect (+ 1 1) 3)\n"));
    auto evs = until<Ev::Ready>(60s);
    auto reports = of_kind<TestReport>(evs);
    ASSERT_EQ(reports.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(reports[0].total, 1u);
    EXPECT_EQ(reports[0].passed, 0u);
    for (const auto& o : of_kind<Ev::Output>(evs)) EXPECT_EQ(o.text.find("Ran"), std::string::npos) << o.text;
}

// rackunit checks at module level, in the test submodule and in a suite run
// by run-tests all count; each failure comes with its line and details.
TEST_F(Instruments, RackunitChecksComeAsTests) {
    const std::string source =
        "#lang racket/base\n"
        "(require rackunit rackunit/text-ui)\n"
        "(check-equal? (+ 1 1) 2)\n"
        "(check-equal? (+ 1 1) 3)\n"
        "(module+ test\n"
        "  (check-equal? 1 1)\n"
        "  (check-equal? 1 4 \"four\"))\n"
        "(void (run-tests (test-suite \"s\" (test-case \"ok\" (check-true #t))\n"
        "                   (test-case \"bad\" (car '())))))\n";
    start();
    send(run_cmd(source, 0, std::nullopt, RunLanguage::module()));
    auto evs = until<Ev::Ready>(60s);
    auto reports = of_kind<TestReport>(evs);
    ASSERT_EQ(reports.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(reports[0].total, 6u);
    EXPECT_EQ(reports[0].passed, 3u);
    ASSERT_EQ(reports[0].failures.size(), 3u) << debug_text_of(evs);
    EXPECT_EQ(reports[0].failures[0].message, "check-equal?\nactual: 2\nexpected: 3");
    EXPECT_EQ(reports[0].failures[0].srcloc, (Srcloc{std::nullopt, 4, 0, 79, 24}));
    EXPECT_EQ(reports[0].failures[1].srcloc.line, 9u);
    EXPECT_NE(reports[0].failures[1].message.find("car: contract violation"), std::string::npos);
    EXPECT_EQ(reports[0].failures[2].message, "check-equal?\nmessage: four\nactual: 1\nexpected: 4");
    EXPECT_EQ(reports[0].failures[2].srcloc.line, 7u);

    // A check typed at the prompt adds to the report.
    send(eval_cmd(1, "(check-equal? 'a 'b)"));
    evs = until<Ev::Ready>();
    reports = of_kind<TestReport>(evs);
    ASSERT_EQ(reports.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(reports[0].total, 7u);
    EXPECT_EQ(reports[0].failures.size(), 4u);

    send(eval_cmd(2, "(+ 1 2)"));
    evs = until<Ev::Ready>();
    EXPECT_TRUE(of_kind<TestReport>(evs).empty()) << debug_text_of(evs);
}

// Every failed check of each language's test forms comes with its own
// failure at its own line, as `raco test` reports it; a check whose
// expression names an undefined function among them, whose error points
// at the name ("caused by expression").
TEST_F(Instruments, EveryFailedCheckHasItsFailure) {
    struct Case {
        std::string what;
        RunnerCommand run;
        std::vector<std::uint32_t> lines;                     // of the failures, in order
        std::vector<std::pair<std::uint32_t, std::string>> says;  // line, part of its message
    };
    const std::string bsl_totals =
        "(define (total l)\n  (cond [(empty? l) 0]\n        [else (+ (first l) (total (rest l)))]))\n"
        "(check-expect (total (list 1)) 1)\n(check-expect (totl (list 1)) 1)\n";
    const Case cases[] = {
        {"#lang htdp/bsl, each kind of check",
         run_cmd("#lang htdp/bsl\n(define (f x) (/ x 0))\n(check-expect (+ 1 1) 3)\n(check-within 1.5 1 0.1)\n"
                 "(check-error (+ 1 1) \"boom\")\n(check-error (+ 1 1))\n(check-member-of 4 1 2 3)\n"
                 "(check-range 5 1 3)\n(check-satisfied 4 odd?)\n(check-expect (totl 1) 1)\n"
                 "(check-expect (f 1) 1)\n(check-random (random 10) 11)\n(check-expect 1 1)\n"),
         {3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {{10, "totl: this function is not defined"},
          {10, "caused by expression at line 10, column 15"},
          {11, "/: division by zero"},
          {12, "differs from 11"}}},
        {"Beginning Student header", teaching_run(LanguageLevel::Beginner, bsl_totals), {5},
         {{5, "totl: this function is not defined"}}},
        {"#lang htdp/isl+",
         run_cmd("#lang htdp/isl+\n(define (f x) (/ x 0))\n(check-expect (local [(define y (g 1))] y) 1)\n"
                 "(check-expect (f 1) 1)\n(check-satisfied 1 (lambda (x) (/ x 0)))\n(check-expect 1 1)\n"),
         {3, 4, 5},
         {{3, "g: this function is not defined"}, {5, "check-satisfied"}}},
        {"#lang htdp/asl",
         run_cmd("#lang htdp/asl\n(define v (vector 1))\n(check-expect (vector-ref v 3) 1)\n"
                 "(check-expect (begin (set! zz 1) zz) 1)\n(check-expect 2 1)\n"),
         {3, 4, 5},
         {{3, "vector-ref: index is out of range"}, {4, "zz: this variable is not defined"}}},
        {"DeinProgramm",
         teaching_run(LanguageLevel::SdpBeginner,
                      "(check-expect (+ 1 1) 3)\n(check-expect (g 1) 1)\n(check-within 1.5 1 0.1)\n"
                      "(check-property (for-all ((x natural)) (= x 3)))\n(check-expect 1 1)\n"),
         {1, 2, 3, 4},
         {{2, "g: "}, {4, "Property falsifiable"}}},
        // A check whose expression raises in a function defined elsewhere,
        // or whose own test raises, fails at the check as rackunit says.
        {"rackunit",
         run_cmd("#lang racket/base\n(require rackunit)\n(check-equal? 1 2)\n(check-equal? (car 1) 1)\n"
                 "(check-true #t)\n(define (g x)\n  (car x))\n(module+ test\n  (check-equal? (g '()) 1))\n"
                 "(check-pred car '())\n",
                 0, std::nullopt, RunLanguage::module()),
         {3, 4, 10, 9},
         {{4, "car: contract violation"}, {9, "check-equal?"}, {9, "car: contract violation"}, {10, "check-pred"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        send(c.run);
        auto evs = until<Ev::Ready>(60s);
        auto reports = of_kind<TestReport>(evs);
        ASSERT_EQ(reports.size(), 1u) << debug_text_of(evs);
        const TestReport& r = reports[0];
        EXPECT_EQ(r.failed(), c.lines.size()) << debug_text_of(evs);
        std::vector<std::uint32_t> lines;
        for (const TestFailure& f : r.failures) lines.push_back(f.srcloc.line.value_or(0));
        EXPECT_EQ(lines, c.lines) << debug_text_of(evs);
        for (const auto& [line, part] : c.says) {
            const auto f = std::ranges::find_if(r.failures, [&](const TestFailure& f) { return f.srcloc.line == line; });
            ASSERT_NE(f, r.failures.end()) << line;
            EXPECT_NE(f->message.find(part), std::string::npos) << line << ": " << f->message;
        }
    }
}

// Each rackunit check that passes comes with its own place, whatever its
// form, counted once per time it ran; those of a test case, which counts as
// one test, and those typed at the prompt do not.
TEST_F(Instruments, RackunitPassedChecksComeWithTheirPlaces) {
    const std::string source =
        "#lang racket/base\n(require rackunit)\n(check-true #t)\n(check-false #f)\n(check-pred odd? 3)\n"
        "(check-exn exn:fail? (lambda () (car '())))\n(check-not-false 1)\n(check = 1 1)\n"
        "(check-equal? 1 1)\n(check-not-equal? 1 2)\n(check-equal? 1 2)\n"
        "(for ([i 2]) (check-true #t))\n(test-case \"t\" (check-true #t))\n";
    start();
    send(run_cmd(source, 0, std::nullopt, RunLanguage::module()));
    auto evs = until<Ev::Ready>(60s);
    auto reports = of_kind<TestReport>(evs);
    ASSERT_EQ(reports.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(reports[0].total, 12u);
    EXPECT_EQ(reports[0].passed, 11u);
    std::vector<std::pair<std::uint32_t, std::uint64_t>> lines;
    for (const TestPasses& p : reports[0].passes) lines.emplace_back(p.srcloc.line.value_or(0), p.count);
    ASSERT_EQ(lines, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{
                         {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {12, 2}}))
        << debug_text_of(evs);
    EXPECT_EQ(reports[0].passes[0].srcloc, (Srcloc{std::nullopt, 3, 0, 37, 15}));

    send(eval_cmd(1, "(check-equal? 2 2)"));
    evs = until<Ev::Ready>();
    reports = of_kind<TestReport>(evs);
    ASSERT_EQ(reports.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(reports[0].passed, 12u);
    EXPECT_EQ(reports[0].passes.size(), 9u);
}

// Checks count as `raco test` counts them (4 tests, 1 failure here): a
// check run inside another is part of it, those of a test case count as the
// one test case, and a failure keeps its place.
TEST_F(Instruments, ChecksInsideChecksAndTestCasesCountAsRacoTestCounts) {
    const std::string source =
        "#lang racket/base\n(require rackunit)\n(check-exn exn:test:check? (lambda () (check-equal? 1 2)))\n"
        "(check-not-exn (lambda () (check-equal? 1 1)))\n(test-case \"t\" (check-equal? 1 1) (check-equal? 1 2))\n"
        "(check-equal? 3 3)\n";
    start();
    send(run_cmd(source, 0, std::nullopt, RunLanguage::module()));
    auto evs = until<Ev::Ready>(60s);
    auto reports = of_kind<TestReport>(evs);
    ASSERT_EQ(reports.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(reports[0].total, 4u);
    EXPECT_EQ(reports[0].passed, 3u);
    ASSERT_EQ(reports[0].failures.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(reports[0].failures[0].srcloc.line, 5u);
    std::vector<std::uint32_t> lines;
    for (const TestPasses& p : reports[0].passes) lines.push_back(p.srcloc.line.value_or(0));
    EXPECT_EQ(lines, (std::vector<std::uint32_t>{3, 4, 6})) << debug_text_of(evs);
}

RunOptions memory_limited(std::uint64_t mb) {
    RunOptions o;
    o.memory_limit_mb = mb;
    return o;
}

// A report does not grow with the checks run: a loop of checks is one place
// with its count, however many times it ran or failed, and the run stays far
// below a memory limit that `raco test` would stay below too. (200,000 checks keep
// the test short; a million behave the same, in about 7 s, as in `raco test`.)
TEST_F(Instruments, ALoopOfChecksIsOnePlaceWithItsCount) {
    const std::string source =
        "#lang racket/base\n(require rackunit)\n"
        "(for ([i 200000]) (check-equal? i i))\n"
        "(for ([i 10]) (check-equal? (modulo i 5) i))\n";
    start();
    send(run_cmd(source, 0, std::nullopt, RunLanguage::module(), memory_limited(256)));
    auto evs = until<Ev::Ready>(180s);
    EXPECT_TRUE(of_kind<Ev::MemoryLimit>(evs).empty()) << debug_text_of(evs);
    auto reports = of_kind<TestReport>(evs);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].total, 200010u);
    EXPECT_EQ(reports[0].passed, 200005u);
    // Failures too: the first at its place, with the number that failed there.
    ASSERT_EQ(reports[0].failures.size(), 1u);
    EXPECT_EQ(reports[0].failures[0].count, 5u);
    EXPECT_EQ(reports[0].failures[0].message, "check-equal?\nactual: 0\nexpected: 5");
    ASSERT_EQ(reports[0].passes.size(), 2u);
    EXPECT_EQ(reports[0].passes[0].srcloc.line, 3u);
    EXPECT_EQ(reports[0].passes[0].count, 200000u);
    EXPECT_EQ(reports[0].passes[1].srcloc.line, 4u);
    EXPECT_EQ(reports[0].passes[1].count, 5u);
}

// Tests that raised did not end, as `raco test` says ("test raised an
// exception"): the report says so, with the raise among its failures and
// the checks that ran before it counted. A failing test case is a failure,
// not a raise; an exit in the tests sends the report before the exit.
TEST_F(Instruments, TestsThatRaisedAreReportedAsRaised) {
    struct Case {
        std::string what;
        std::string body;  // after #lang racket/base and (define (g x) (/ 10 x)) on line 2
        bool raised;
        std::uint64_t passed, total;
        std::string last_failure;  // part of the last failure's message
    };
    const Case cases[] = {
        {"raise in the test submodule",
         "(module+ test (require rackunit) (check-equal? (g 5) 2) (g 0) (displayln \"after\"))\n", true, 1, 1,
         "/: division by zero"},
        {"raise in the module", "(require rackunit)\n(check-equal? (g 5) 2)\n(check-equal? 1 2)\n(car 1)\n", true, 1, 2,
         "car: contract violation"},
        {"raise in a test case", "(require rackunit)\n(test-case \"t\" (g 0))\n(check-equal? 1 1)\n", false, 1, 2,
         "/: division by zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        send(run_cmd("#lang racket/base\n(define (g x) (/ 10 x))\n" + c.body, 0, std::nullopt, RunLanguage::module()));
        auto evs = until<Ev::Ready>(60s);
        auto reports = of_kind<TestReport>(evs);
        ASSERT_EQ(reports.size(), 1u) << debug_text_of(evs);
        EXPECT_EQ(reports[0].raised, c.raised);
        EXPECT_EQ(reports[0].passed, c.passed);
        EXPECT_EQ(reports[0].total, c.total);
        ASSERT_FALSE(reports[0].failures.empty()) << debug_text_of(evs);
        EXPECT_NE(reports[0].failures.back().message.find(c.last_failure), std::string::npos)
            << reports[0].failures.back().message;
        EXPECT_EQ(outputs_of(evs, OutputStream::Out).find("after"), std::string::npos);
    }

    start();
    send(run_cmd("#lang racket/base\n(module+ test (require rackunit) (check-equal? 1 1) (exit 3))\n", 0,
                 std::nullopt, RunLanguage::module()));
    auto evs = until<Ev::Exit>(60s);
    auto reports = of_kind<TestReport>(evs);
    ASSERT_EQ(reports.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(reports[0].passed, 1u);
    EXPECT_FALSE(reports[0].raised);
    EXPECT_EQ(evs.back(), Ev{Ev::Exit{3}});
}

// A Break is the user's, not a test's: it is told as a break, and the
// checks that passed before it keep their passes, with no failure and no
// raise in the report (`raco test` prints the break and no summary).
TEST_F(Instruments, ABreakOfTheTestsIsNoTestFailure) {
    struct Case {
        std::string what;
        std::string body;  // after #lang racket/base; prints "looping" when the Break may come
    };
    const Case cases[] = {
        {"a loop in the module",
         "(require rackunit)\n(check-equal? 1 1)\n(displayln \"looping\")\n(let loop () (loop))\n(check-equal? 2 2)\n"},
        {"a loop in the test submodule",
         "(module+ test (require rackunit)\n(check-equal? 1 1)\n(displayln \"looping\")\n(let loop () (loop))\n"
         "(check-equal? 2 2))\n"},
        {"a break the tests raise themselves",
         "(module+ test (require rackunit)\n(check-equal? 1 1)\n(displayln \"looping\") (break-thread (current-thread)) "
         "(sleep 60))\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        send(run_cmd("#lang racket/base\n" + c.body, 0, std::nullopt, RunLanguage::module()));
        auto evs = until<Ev::Output>(60s);
        send(RunnerCommand{RunnerCommand::Break{}});
        auto rest = until<Ev::Ready>(60s);
        evs.insert(evs.end(), rest.begin(), rest.end());
        auto errors = of_kind<ErrorReport>(evs);
        ASSERT_EQ(errors.size(), 1u) << debug_text_of(evs);
        EXPECT_EQ(errors[0].kind, ErrorKind::Break);
        auto reports = of_kind<TestReport>(evs);
        ASSERT_EQ(reports.size(), 1u) << debug_text_of(evs);
        EXPECT_FALSE(reports[0].raised);
        EXPECT_EQ(reports[0].total, 1u);
        EXPECT_EQ(reports[0].passed, 1u);
        EXPECT_TRUE(reports[0].failures.empty()) << debug_text_of(evs);
        ASSERT_EQ(reports[0].passes.size(), 1u);
        EXPECT_EQ(reports[0].passes[0].srcloc.line, 3u);
    }
}

// A run that ended before its module ran (it did not read, did not
// compile, a Break came while it compiled) ran no check: no report comes,
// neither with the run nor with the expressions the prompt evaluates after
// it, one of them typed while the run was still going.
TEST_F(Instruments, AModuleThatNeverRanHasNoTestReport) {
    struct Case {
        std::string what;
        RunnerCommand run;
        bool break_it;  // a Break is sent once compiling printed
    };
    const Case cases[] = {
        {"an unbound name",
         run_cmd("#lang racket\n(require rackunit)\n(define (square x) (* x x))\nQ(define (total l) 0)\n"
                 "(check-equal? (square 3) 9)\n"),
         false},
        {"a syntax error", run_cmd("#lang racket/base\n(require rackunit)\n(check-equal? 1 1)\n(define)\n"), false},
        {"a read error", run_cmd("#lang racket/base\n(require rackunit)\n(check-equal? 1 1)\n(check-equal? 2 2\n"),
         false},
        {"a Break while compiling",
         run_cmd("#lang racket/base\n(require rackunit (for-syntax racket/base))\n(check-equal? 1 1)\n"
                 "(begin-for-syntax (displayln \"compiling\") (let loop () (sleep 0.01) (loop)))\n"),
         true},
        {"a teaching language's check", teaching_run(LanguageLevel::Beginner, "(check-expect 1 1)\nQ\n"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        send(c.run);
        std::vector<RunEvent> evs;
        if (c.break_it) {
            evs = until<Ev::Output>(60s);
            send(RunnerCommand{RunnerCommand::Break{}});
        }
        send(eval_cmd(1, "(+ 40 2)"));
        auto rest = until<Ev::Ready>(60s);
        evs.insert(evs.end(), rest.begin(), rest.end());
        ASSERT_EQ(of_kind<ErrorReport>(evs).size(), 1u) << debug_text_of(evs);
        rest = until<Ev::Ready>(60s);
        evs.insert(evs.end(), rest.begin(), rest.end());
        send(eval_cmd(2, "(+ 1 1)"));
        rest = until<Ev::Ready>(60s);
        evs.insert(evs.end(), rest.begin(), rest.end());
        EXPECT_TRUE(of_kind<TestReport>(evs).empty()) << debug_text_of(evs);
        auto values = of_kind<Ev::Value>(evs);
        ASSERT_EQ(values.size(), 2u) << debug_text_of(evs);
        EXPECT_EQ(values[0].text, "42");
        EXPECT_EQ(values[1].text, "2");
    }
}

// A check typed at the prompt is reported in the report that follows it,
// with its own failure from the Interactions, whatever raised in its
// expression; the next check's report adds nothing of it.
TEST_F(Instruments, ACheckAtThePromptIsReportedInItsOwnReport) {
    struct Case {
        std::string what;
        std::string program;   // one passing check, one failing at line 6
        std::string failing;   // typed at the prompt
        std::string says;      // part of the failures' messages
        std::string passing;   // typed next
    };
    const Case cases[] = {
        {"Beginning Student",
         "#lang htdp/bsl\n(define (total l)\n  (cond [(empty? l) 0]\n"
         "        [else (+ (first l) (total (rest l)))]))\n"
         "(check-expect (total (list 1)) 1)\n(check-expect (totl (list 1)) 1)\n",
         "(check-expect (totl (list 1)) 1)", "totl: this function is not defined", "(check-expect (total (list 1)) 1)"},
        {"rackunit", "#lang racket/base\n(require rackunit)\n\n\n(check-equal? 1 1)\n(check-equal? (car 1) 1)\n",
         "(check-equal? (car 1) 1)", "car: contract violation", "(check-equal? 2 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        send(run_cmd(c.program));
        auto evs = until<Ev::Ready>(60s);
        auto reports = of_kind<TestReport>(evs);
        ASSERT_EQ(reports.size(), 1u) << debug_text_of(evs);
        ASSERT_EQ(reports[0].failures.size(), 1u) << debug_text_of(evs);
        EXPECT_EQ(reports[0].failures[0].srcloc.line, 6u);
        EXPECT_FALSE(reports[0].failures[0].interactions);
        EXPECT_NE(reports[0].failures[0].message.find(c.says), std::string::npos) << reports[0].failures[0].message;

        send(eval_cmd(1, c.failing));
        evs = until<Ev::Ready>();
        reports = of_kind<TestReport>(evs);
        ASSERT_EQ(reports.size(), 1u) << debug_text_of(evs);
        EXPECT_EQ(reports[0].total, 3u);
        EXPECT_EQ(reports[0].passed, 1u);
        ASSERT_EQ(reports[0].failures.size(), 2u) << debug_text_of(evs);
        EXPECT_FALSE(reports[0].failures[0].interactions);
        EXPECT_TRUE(reports[0].failures[1].interactions);
        EXPECT_NE(reports[0].failures[1].message.find(c.says), std::string::npos) << reports[0].failures[1].message;

        send(eval_cmd(2, c.passing));
        evs = until<Ev::Ready>();
        reports = of_kind<TestReport>(evs);
        ASSERT_EQ(reports.size(), 1u) << debug_text_of(evs);
        EXPECT_EQ(reports[0].total, 4u);
        EXPECT_EQ(reports[0].passed, 2u);
        EXPECT_EQ(reports[0].failures.size(), 2u) << debug_text_of(evs);
    }
}

TEST_F(Instruments, TeachingLanguageErrorsAreRewritten) {
    start();
    send(teaching_run(LanguageLevel::Intermediate, "(define (g h) (h 1 2))\n(g add1)\n"));
    auto evs = until<Ev::Ready>(60s);
    auto errors = of_kind<ErrorReport>(evs);
    ASSERT_EQ(errors.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(errors[0].message, "add1: expects only 1 argument, but found 2");
}

// ---------------------------------------------------------------------------
// Call tracing
// ---------------------------------------------------------------------------

RunOptions traced(Instrument instrument = Instrument::Errortrace) {
    RunOptions o = with_instrument(instrument);
    o.trace = true;
    return o;
}

const std::string kCountdown = "#lang racket/base\n(define (f x) (if (= x 0) 0 (f (- x 1))))\n(f 2)\n";

TEST_F(Instruments, TracedCallsInOrder) {
    start();
    send(run_cmd(kCountdown, 0, std::nullopt, RunLanguage::module(), traced()));
    auto evs = until<Ev::Ready>();
    std::vector<std::string> calls;
    for (auto line : output_lines(outputs_of(evs, OutputStream::Trace))) {
        line.erase(0, line.find_first_not_of(' '));
        calls.push_back(line);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"(f 2)", "(f 1)", "(f 0)"})) << debug_text_of(evs);
}

TEST_F(Instruments, LongTraceLineIsCut) {
    start();
    send(run_cmd("#lang racket/base\n(define (g s) 1)\n(g (make-string 500 #\\a))\n", 0, std::nullopt,
                 RunLanguage::module(), traced()));
    auto evs = until<Ev::Ready>();
    auto lines = output_lines(outputs_of(evs, OutputStream::Trace));
    ASSERT_EQ(lines.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(lines[0].size(), 204u);
    EXPECT_TRUE(lines[0].ends_with(" ...")) << lines[0];
}

TEST_F(Instruments, NoTraceWhenOffForTopLevelOrDebug) {
    RunOptions off = with_instrument(Instrument::Errortrace);
    const RunnerCommand cases[] = {
        run_cmd(kCountdown, 0, std::nullopt, RunLanguage::module(), off),
        run_cmd("(define (f x) (if (= x 0) 0 (f (- x 1))))\n(f 2)\n", 0, std::nullopt, RunLanguage::toplevel("r5rs"),
                traced()),
        run_cmd(kCountdown, 0, std::nullopt, RunLanguage::module(), traced(Instrument::Debug)),
    };
    for (const auto& c : cases) {
        start();
        send(c);
        auto evs = until<Ev::Ready>();
        EXPECT_EQ(outputs_of(evs, OutputStream::Trace), "") << debug_text_of(evs);
        auto values = of_kind<Ev::Value>(evs);
        ASSERT_EQ(values.size(), 1u) << debug_text_of(evs);
        EXPECT_EQ(values[0].text, "0");
    }
}

// ---------------------------------------------------------------------------
// Memory monitor
// ---------------------------------------------------------------------------

void expect_reports_change(const std::vector<RunEvent::Memory>& reports) {
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_NE(reports[i].mb, reports[i - 1].mb) << "report " << i;
}

TEST_F(Instruments, MemoryLimitPausesTheProgramUntilContinue) {
    const std::string source =
        "#lang racket/base\n"
        "(define sleeper (thread (lambda () (thread-suspend (current-thread)) (displayln \"woke\"))))\n"
        "(sync (system-idle-evt))\n"
        "(define keep '())\n"
        "(for ([i 400]) (set! keep (cons (make-bytes 1048576) keep)) (display \".\") (sleep 0.01))\n"
        "(displayln (length keep))\n"
        "(sleep 0.1)\n"
        "(displayln (thread-running? sleeper))\n";
    // The program allocates a megabyte every 10 ms, so that the monitor,
    // which looks every 25 ms, is sure to find it past the limit before the
    // loop ends even on a machine too busy to run the monitor on time.
    start();
    send(run_cmd(source, 0, std::nullopt, RunLanguage::module(), memory_limited(64)));
    auto evs = until<Ev::MemoryLimit>(180s);
    auto limits = of_kind<Ev::MemoryLimit>(evs);
    ASSERT_EQ(limits.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(limits[0].limit, 64u);
    EXPECT_GE(limits[0].mb, 64u);
    // The program prints while it allocates: the pause never catches it
    // inside the runner's output buffer, which would stop all reporting.
    std::string printed = outputs_of(evs, OutputStream::Out);
    EXPECT_EQ(printed.find_first_not_of('.'), std::string::npos) << printed;

    // Paused: the program prints nothing for a second.
    auto quiet_until = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < quiet_until) {
        auto e = runner->receiver.receive_for(100ms);
        if (!e) continue;
        if (const auto* m = std::get_if<Ev::Memory>(&e->event)) {
            memory_events.push_back(*m);
            continue;
        }
        EXPECT_TRUE(holds<Ev::Log>(*e)) << "while paused: " << e->fmt_debug();
    }

    send(RunnerCommand{RunnerCommand::MemoryContinue{std::nullopt}});
    evs = until<Ev::Ready>(180s);
    printed += outputs_of(evs, OutputStream::Out);
    EXPECT_EQ(printed, std::string(400, '.') + "400\n#f\n") << "the self-suspended thread stays suspended";
    EXPECT_TRUE(of_kind<Ev::MemoryLimit>(evs).empty());
    EXPECT_FALSE(memory_events.empty());
    expect_reports_change(memory_events);
}

// Each Keep Going offers twice the limit, as the Interactions pane does; the
// program pauses again at every one of them and is never stopped on the way.
TEST_F(Instruments, KeepGoingPausesAgainAtEachDoubledLimit) {
    // The bytes are held by the program's thread, where Racket charges them
    // to the run's custodian, and a full collection at the end is when
    // Racket checks its own limit.
    const std::string source =
        "#lang racket/base\n"
        "(let loop ([keep '()])\n"
        "  (cond [(= (length keep) 88) (collect-garbage) (displayln (* 8 (length keep)))]\n"
        "        [else (sleep 0.04) (loop (cons (make-bytes 8388608 1) keep))]))\n";
    start();
    send(run_cmd(source, 0, std::nullopt, RunLanguage::module(), memory_limited(64)));
    std::vector<RunEvent> evs;
    for (std::uint64_t limit : {64u, 128u, 256u, 512u}) {
        evs = until<Ev::MemoryLimit>(180s);
        auto limits = of_kind<Ev::MemoryLimit>(evs);
        ASSERT_EQ(limits.size(), 1u) << "at " << limit << " MB:\n" << debug_text_of(evs);
        EXPECT_EQ(limits[0].limit, limit);
        EXPECT_GE(limits[0].mb, limit);
        EXPECT_TRUE(of_kind<ErrorReport>(evs).empty()) << debug_text_of(evs);
        send(RunnerCommand{RunnerCommand::MemoryContinue{2 * limit}});
    }
    evs = until<Ev::Ready>(180s);
    EXPECT_TRUE(of_kind<ErrorReport>(evs).empty()) << debug_text_of(evs);
    EXPECT_TRUE(of_kind<Ev::MemoryLimit>(evs).empty()) << debug_text_of(evs);
    EXPECT_EQ(outputs_of(evs, OutputStream::Out), "704\n");
}

// The machine's memory in bytes, as the kernel reports it.
std::uint64_t machine_memory() {
    const std::string info = read_file("/proc/meminfo");
    const std::size_t at = info.find("MemTotal:");
    return at == std::string::npos ? 0 : 1024 * std::strtoull(info.c_str() + at + 9, nullptr, 10);
}

// The monitor cannot stop one allocation half way; Racket's own limit, the
// backstop at half the machine's memory, refuses one that asks for the whole
// machine before it is made, and the error names the backstop.
TEST_F(Instruments, OneAllocationPastTheBackstopIsRefused) {
    const std::uint64_t machine = machine_memory();
    ASSERT_GT(machine, 0u);
    start();
    send(run_cmd("#lang racket/base\n(define b (make-bytes " + std::to_string(machine) + " 1))\n(displayln 'made)\n",
                 0, std::nullopt, RunLanguage::module(), memory_limited(256)));
    auto evs = until<Ev::Ready>(300s);
    auto errors = of_kind<ErrorReport>(evs);
    ASSERT_EQ(errors.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(errors[0].message, "out of memory: one allocation would have taken the program past " +
                                     std::to_string(machine / 2 / 1048576) +
                                     " MB, the most a run may take on this machine");
    EXPECT_EQ(outputs_of(evs, OutputStream::Out), "");
    const std::string status = read_file("/proc/" + std::to_string(backend().pid()) + "/status");
    const std::size_t at = status.find("VmHWM:");
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(std::strtoull(status.c_str() + at + 6, nullptr, 10), 512u * 1024u) << "KiB at the runner's peak";
}

// A Break does not turn the limit off: a program that catches the break and
// goes on growing is paused at the limit all the same. (It stops growing at
// 400 MB, where it ends when nothing pauses it.)
TEST_F(Instruments, TheLimitHoldsAfterABreak) {
    const std::string source =
        "#lang racket/base\n(define keep '())\n"
        "(define (grow)\n"
        "  (with-handlers ([exn:break? (lambda (e) (displayln \"caught\") (grow))])\n"
        "    (let loop ()\n"
        "      (when (< (length keep) 400)\n"
        "        (set! keep (cons (make-bytes 1048576 1) keep))\n"
        "        (when (= (length keep) 2) (displayln \"growing\"))\n"
        "        (sleep 0.01)\n"
        "        (loop)))))\n"
        "(grow)\n(displayln (length keep))\n";
    start();
    send(run_cmd(source, 0, std::nullopt, RunLanguage::module(), memory_limited(64)));
    auto evs = until<Ev::Output>(60s);
    ASSERT_EQ(outputs_of(evs, OutputStream::Out), "growing\n");
    send(RunnerCommand{RunnerCommand::Break{}});
    evs = until<Ev::MemoryLimit>(180s);
    EXPECT_EQ(outputs_of(evs, OutputStream::Out), "caught\n");
    auto limits = of_kind<Ev::MemoryLimit>(evs);
    ASSERT_EQ(limits.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(limits[0].limit, 64u);

    send(RunnerCommand{RunnerCommand::MemoryContinue{std::nullopt}});
    evs = until<Ev::Ready>(180s);
    EXPECT_EQ(outputs_of(evs, OutputStream::Out), "400\n");
}

// Output the program writes while it exits (its plumber's flush callbacks,
// run once) comes before the exit; a file it left open is flushed.
TEST_F(Instruments, OutputWrittenWhileExitingIsSent) {
    // Its own folder: another run of the suite may be at this test too.
    const fs::path dir = fs::path(::testing::TempDir()) / ("vandrel-plumber-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string source =
        "#lang racket/base\n"
        "(plumber-add-flush! (current-plumber)\n"
        "  (lambda (h)\n"
        "    (with-output-to-file \"" + (dir / "ran").string() + "\" #:exists 'append (lambda () (displayln 'ran)))\n"
        "    (displayln \"plumber flush ran\")))\n"
        "(define o (open-output-file \"" + (dir / "open").string() + "\"))\n"
        "(void (write-string \"kept\" o))\n"
        "(exit 0)\n";
    start();
    send(run_cmd(source, 0, std::nullopt, RunLanguage::module()));
    auto evs = until<Ev::Exit>(60s);
    EXPECT_EQ(outputs_of(evs, OutputStream::Out), "plumber flush ran\n");
    EXPECT_EQ(evs.back(), Ev{Ev::Exit{0}});
    EXPECT_EQ(wait_exit_status(backend(), 10s), std::optional<int>(0));
    EXPECT_EQ(read_file(dir / "ran"), "ran\n");
    EXPECT_EQ(read_file(dir / "open"), "kept");
    fs::remove_all(dir);
}

TEST_F(Instruments, GarbageAloneDoesNotPause) {
    start();
    send(run_cmd("#lang racket/base\n(for ([i 3000]) (make-bytes 1048576))\n(displayln 'done)\n", 0, std::nullopt,
                 RunLanguage::module(), memory_limited(64)));
    auto evs = until<Ev::Ready>(300s);
    EXPECT_TRUE(of_kind<Ev::MemoryLimit>(evs).empty()) << debug_text_of(evs);
    EXPECT_EQ(outputs_of(evs, OutputStream::Out), "done\n");
    expect_reports_change(memory_events);
}

// Whether the runner goes quiet: some half second in which it takes no
// processor time and its threads wait nearly undisturbed (a runner that
// polls wakes twenty times in one; one that works does not wait at all).
bool goes_quiet(pid_t pid) {
    long last_wakeups = -1;
    long last_ticks = -1;
    return wait_until(
        [&] {
            const long now_wakeups = wakeups(pid);
            const long now_ticks = cpu_ticks(pid);
            const bool quiet = last_wakeups >= 0 && now_wakeups - last_wakeups < 3 && now_ticks == last_ticks;
            last_wakeups = now_wakeups;
            last_ticks = now_ticks;
            return quiet;
        },
        60s, 500ms);
}

// A runner at rest sleeps: the spare before its run, and the runner waiting
// at the prompt after the run and after an evaluation. The next evaluation
// is watched again: past the limit it is paused.
TEST_F(Instruments, AnIdleRunnerSleepsAndTheNextEvaluationIsWatched) {
    start();
    EXPECT_TRUE(goes_quiet(backend().pid())) << "the spare";
    send(run_cmd("#lang racket/base\n(define x 1)\n", 0, std::nullopt, RunLanguage::module(), memory_limited(64)));
    until<Ev::Ready>();
    EXPECT_TRUE(goes_quiet(backend().pid())) << "after the run";
    send(eval_cmd(1, "(display 'hi)"));
    EXPECT_EQ(outputs_of(until<Ev::Ready>(), OutputStream::Out), "hi");
    EXPECT_TRUE(goes_quiet(backend().pid())) << "after an evaluation";
    send(eval_cmd(2, "(define keep '())\n(for ([i 400]) (set! keep (cons (make-bytes 1048576) keep)) (sleep 0.01))\n(length keep)"));
    auto evs = until<Ev::MemoryLimit>(180s);
    auto limits = of_kind<Ev::MemoryLimit>(evs);
    ASSERT_EQ(limits.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(limits[0].limit, 64u);
    send(RunnerCommand{RunnerCommand::MemoryContinue{std::nullopt}});
    evs = until<Ev::Ready>(180s);
    const auto values = of_kind<Ev::Value>(evs);
    ASSERT_EQ(values.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(values[0].text, "400");
}

// A thread the program left running goes on growing while the prompt
// waits: it is paused at the limit all the same, and what it prints arrives.
TEST_F(Instruments, AThreadLeftRunningAtThePromptIsPausedAtTheLimit) {
    const std::string source =
        "#lang racket/base\n(define keep '())\n"
        "(void (thread (lambda ()\n"
        "  (sync (system-idle-evt))\n"
        "  (display \"growing\\n\")\n"
        "  (for ([i 400]) (set! keep (cons (make-bytes 1048576) keep)) (sleep 0.01))\n"
        "  (display (format \"~a\\n\" (length keep))))))\n";
    start();
    send(run_cmd(source, 0, std::nullopt, RunLanguage::module(), memory_limited(64)));
    auto evs = until<Ev::MemoryLimit>(180s);
    auto limits = of_kind<Ev::MemoryLimit>(evs);
    ASSERT_EQ(limits.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(limits[0].limit, 64u);
    EXPECT_EQ(outputs_of(evs, OutputStream::Out), "growing\n");
    send(RunnerCommand{RunnerCommand::MemoryContinue{std::nullopt}});
    evs = until<Ev::Output>(180s);
    EXPECT_EQ(outputs_of(evs, OutputStream::Out), "400\n");
}

// ---------------------------------------------------------------------------
// Output cut inside a character
// ---------------------------------------------------------------------------

TEST_F(Instruments, CharacterCutAtTheEndOfOutputIsSent) {
    const std::string two = "\uFFFD\uFFFD";
    start();
    send(run_cmd("#lang racket/base\n(void (write-bytes #\"ab\\342\\202\"))\n"));
    auto evs = until<Ev::Ready>();
    EXPECT_EQ(outputs_of(evs, OutputStream::Out), "ab" + two);

    send(eval_cmd(1, "(void (write-bytes #\"\\342\"))"));
    evs = until<Ev::Ready>();
    EXPECT_EQ(outputs_of(evs, OutputStream::Out), "\uFFFD");
    EXPECT_EQ(evs.back(), Ev{Ev::Ready{1}});

    send(eval_cmd(2, "(void (write-bytes #\"x\\360\\237\" (current-error-port)))\n(exit 3)"));
    evs = until<Ev::Exit>();
    EXPECT_EQ(outputs_of(evs, OutputStream::Err), "x" + two);
    EXPECT_EQ(evs.back(), Ev{Ev::Exit{3}});
}

// ---------------------------------------------------------------------------
// The shared programs folder
// ---------------------------------------------------------------------------

std::map<fs::path, fs::file_time_type> modification_times(const fs::path& folder) {
    std::map<fs::path, fs::file_time_type> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out[e.path()] = e.last_write_time();
    return out;
}

TEST_F(Instruments, AnotherInstallLeavesTheSharedProgramsUntouched) {
    const auto& first = installed_backend();
    const auto before = modification_times(first.env->folder);
    ASSERT_TRUE(std::any_of(before.begin(), before.end(),
                            [](const auto& e) { return e.first.extension() == ".zo"; }));
    InstalledBackend second(shared_backend_base());
    ASSERT_TRUE(second.env) << second.problem;
    EXPECT_EQ(second.env->folder, first.env->folder);
    EXPECT_EQ(modification_times(second.env->folder), before);

    // The installer and raco make themselves leave an up-to-date folder alone.
    auto again = write_backend_scripts_in(shared_backend_base(), true, first.env->racket, {});
    ASSERT_TRUE(again) << again.error().text();
    ASSERT_TRUE(wait_until([&] { return (*again)->build_state().kind != BuildState::Kind::Running; }, 300s));
    EXPECT_EQ((*again)->build_state(), BuildState::ready()) << (*again)->build_state().error;
    EXPECT_EQ(modification_times(first.env->folder), before);
}

}  // namespace
}  // namespace vandrel::test
