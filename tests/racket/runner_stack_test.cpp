// An error's stack and places as the real runner sends them: a recursion a
// million levels deep still gives its error (and a Break its "user break")
// with a stack bounded before it is sent, and a library's shortened path is
// turned into a file only when the run loaded one file of that name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "runner_support.h"
#include "support/files.h"
#include "support/racket_pipe.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;
using Ev = RunEvent;

class RunnerStack : public RunnerTest {};

// The kept frames the runner sends at most (common.rkt's stack-frame-cap).
constexpr std::size_t kFrameCap = 200;

const std::string kDeep =
    "#lang racket\n(define (deep n) (if (= n 0) (car '()) (+ 1 (deep (sub1 n)))))\n(displayln \"deep start\")\n";

RunOptions instrumented(Instrument instrument) {
    RunOptions o;
    o.instrument = instrument;
    return o;
}

std::string shown(const ErrorReport& e) {
    std::string out;
    e.debug(out);
    return out.size() > 4000 ? out.substr(0, 4000) + "…" : out;
}

// The most repeats any one frame carries.
std::uint64_t most_repeats(const ErrorReport& e) {
    std::uint64_t most = 0;
    for (const StackFrame& f : e.stack) most = std::max(most, f.repeats);
    return most;
}

// A million levels: the error arrives, its stack folded (errortrace's frames
// in a traced Run and at the prompt, Racket's own trace in a plain run).
TEST_F(RunnerStack, AMillionLevelRecursionsErrorArrivesWithItsStackFolded) {
    struct Case {
        const char* what;
        Instrument instrument;
        bool at_prompt;
        std::uint64_t least_repeats;  // the folded frame's count
        bool exact;                   // errortrace counts every level
    };
    const Case cases[] = {
        {"run", Instrument::Errortrace, false, 999'999, true},
        {"prompt", Instrument::Errortrace, true, 999'999, true},
        // Racket keeps its own trace to some tens of thousands of entries.
        {"plain run", Instrument::None, false, 60'000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        const std::string call = "(deep 1000000)";
        send(run_cmd(c.at_prompt ? kDeep : kDeep + call + "\n", 0, std::nullopt, RunLanguage::module(),
                     instrumented(c.instrument)));
        auto evs = until<Ev::Ready>(180s);
        if (c.at_prompt) {
            ASSERT_TRUE(of_kind<ErrorReport>(evs).empty()) << debug_text_of(evs);
            send(eval_cmd(1, call));
            evs = until<Ev::Ready>(180s);
        }
        const auto errors = of_kind<ErrorReport>(evs);
        ASSERT_EQ(errors.size(), 1u) << debug_text_of(evs).substr(0, 4000);
        const ErrorReport& e = errors[0];
        EXPECT_TRUE(e.message.starts_with("car: contract violation")) << e.message.substr(0, 400);
        EXPECT_LE(e.stack.size(), kFrameCap) << shown(e);
        EXPECT_GE(most_repeats(e), c.least_repeats) << shown(e);
        EXPECT_FALSE(e.stack_truncated) << shown(e);
        if (c.exact) {
            // (car '()), the if around it and a million (+ 1 ...) frames.
            EXPECT_EQ(e.stack_frames(), 1'000'002u) << shown(e);
            EXPECT_EQ(e.stack.size(), 3u) << shown(e);
            ASSERT_FALSE(e.srclocs.empty()) << shown(e);
            // At the prompt the place is in the program's text, where deep is.
            const std::string text = kDeep + call + "\n";
            EXPECT_EQ(e.srclocs[0].pos, text.find("(car '())")) << shown(e);
            EXPECT_EQ(e.stack[0].repeats, 0u) << shown(e);
        }
    }
}

// A Break deep in a recursion raises "user break" there; its report comes
// with the same bounded stack. The program says when it is a million and a
// half levels deep, past where an unbounded stack would pass the line limit
// (a memory limit of its own stops it should the Break be lost).
const std::string kDeepBreak =
    "#lang racket\n(define (deep n)\n  (when (= n 98500000) (displayln \"deep enough\"))\n"
    "  (if (= n 0) (car '()) (+ 1 (deep (sub1 n)))))\n(displayln \"deep start\")\n(deep 100000000)\n";

// Every tool that runs the program places its error where Run does, at the
// expression that raised, not at the enclosing form Racket's own trace
// names; the debugger, whose marks stop at the calls, at the call that
// raised.
TEST_F(RunnerStack, AnErrorIsPlacedWhereItWasRaisedWhateverTheTool) {
    const std::string source =
        "#lang racket/base\n\n(define (f n) (/ 10 n))\n(for ([x (in-list (list 2 1 0))])\n  (displayln (f x)))\n";
    struct Case {
        const char* what;
        Instrument instrument;
        std::uint32_t line, col;
    };
    const Case cases[] = {
        {"Run", Instrument::Errortrace, 3, 14},
        {"coverage", Instrument::Coverage, 3, 14},
        {"Visualize", Instrument::Visualize, 3, 14},
        {"debugger", Instrument::Debug, 5, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        send(run_cmd(source, 0, std::nullopt, RunLanguage::module(), instrumented(c.instrument)));
        auto evs = until<Ev::Ready>(120s);
        auto errors = of_kind<ErrorReport>(evs);
        ASSERT_EQ(errors.size(), 1u) << debug_text_of(evs);
        EXPECT_EQ(errors[0].message, "/: division by zero");
        ASSERT_FALSE(errors[0].srclocs.empty()) << shown(errors[0]);
        EXPECT_EQ(errors[0].srclocs[0].line, c.line) << shown(errors[0]);
        EXPECT_EQ(errors[0].srclocs[0].col, c.col) << shown(errors[0]);
        ASSERT_FALSE(errors[0].stack.empty()) << shown(errors[0]);
        EXPECT_EQ(errors[0].stack[0].srcloc.line, c.line) << shown(errors[0]);
    }
}

TEST_F(RunnerStack, ABreakDuringADeepRecursionReportsUserBreak) {
    start();
    RunOptions options;
    options.memory_limit_mb = 4000;
    send(run_cmd(kDeepBreak, 0, std::nullopt, RunLanguage::module(), options));
    std::string printed;
    while (printed.find("deep enough") == std::string::npos) {
        const auto evs = until<Ev::Output>(180s);
        const auto outs = of_kind<Ev::Output>(evs);
        ASSERT_FALSE(outs.empty()) << debug_text_of(evs);
        printed += outs.back().text;
    }
    send(RunnerCommand{RunnerCommand::Break{}});
    const auto evs = until<Ev::Ready>(180s);
    const auto errors = of_kind<ErrorReport>(evs);
    ASSERT_EQ(errors.size(), 1u) << debug_text_of(evs).substr(0, 4000);
    const ErrorReport& e = errors[0];
    EXPECT_EQ(e.kind, ErrorKind::Break) << shown(e);
    EXPECT_EQ(e.message, "user break");
    EXPECT_LE(e.stack.size(), kFrameCap) << shown(e);
    EXPECT_GE(most_repeats(e), 1'500'000u) << shown(e);
    EXPECT_TRUE(of_kind<Ev::MemoryLimit>(evs).empty()) << "the Break came first";
}

// The debugger's stack at a pause is bounded the same way.
TEST_F(RunnerStack, APauseDeepInARecursionShowsItsStackFolded) {
    const std::string source = kDeep + "(deep 100000)\n";
    RunOptions options = instrumented(Instrument::Debug);
    options.breakpoints = {source.find("(car '())")};
    start();
    send(run_cmd(source, 0, std::nullopt, RunLanguage::module(), options));
    const auto pauses = of_kind<PausedState>(until<PausedState>(180s));
    ASSERT_EQ(pauses.size(), 1u);
    const PausedState& p = pauses[0];
    std::string text;
    p.debug(text);
    ASSERT_FALSE(p.stack.empty());
    EXPECT_LE(p.stack.size(), kFrameCap) << text.substr(0, 4000);
    EXPECT_EQ(p.stack[0].name, "(car '())");
    const auto deepest = std::max_element(p.stack.begin(), p.stack.end(), [](const DebugFrame& a, const DebugFrame& b) {
        return a.repeats < b.repeats;
    });
    EXPECT_EQ(deepest->repeats, 99'999u) << text.substr(0, 4000);
    EXPECT_EQ(deepest->name, "(deep (sub1 n))");
}

// Two libraries whose macros make procedures: compiled, each procedure's
// place names its macro's file only as ".../lang/prim.rkt", and a
// collection's file of that name exists too (htdp's lang/prim.rkt).
struct LibraryFixture {
    TempDir dir;
    std::string problem;

    LibraryFixture() {
        const std::string macro =
            "#lang racket/base\n(provide define-boomer)\n(define-syntax-rule (define-boomer name)\n"
            "  (define name\n    (lambda (x)\n      (if (zero? x) (car x) (+ 1 (name (sub1 x)))))))\n";
        write_file(dir.path / "a" / "lang" / "prim.rkt", macro);
        write_file(dir.path / "b" / "lang" / "prim.rkt", macro);
        write_file(dir.path / "lib" / "one.rkt",
                  "#lang racket/base\n(require \"../a/lang/prim.rkt\")\n(provide boom)\n(define-boomer boom)\n");
        write_file(dir.path / "lib" / "two.rkt",
                  "#lang racket/base\n(require \"../a/lang/prim.rkt\" (prefix-in b: \"../b/lang/prim.rkt\"))\n"
                  "(provide boom bang)\n(define-boomer boom)\n(b:define-boomer bang)\n");
        auto raco = RacketPipe::start({"raco", "make", (dir.path / "lib" / "one.rkt").string(),
                                       (dir.path / "lib" / "two.rkt").string()});
        if (!raco) {
            problem = "raco did not start";
            return;
        }
        const auto status = raco->wait_exit(120'000ms);
        if (status != 0) problem = "raco make failed: " + raco->stderr_text();
    }

    std::string program(const char* lib) const {
        return "#lang racket/base\n(require (file \"" + (dir.path / "lib" / lib).string() + "\"))\n";
    }
};

// The error's main place and every frame, on each road a user takes that
// shows a library's frames: a run without errortrace, Profile, Debug, and
// the prompt.
TEST_F(RunnerStack, AShortenedLibraryPathOpensOnlyTheOneLoadedFileOfItsName) {
    LibraryFixture fixture;
    ASSERT_TRUE(fixture.problem.empty()) << fixture.problem;
    const std::string a_file = (fixture.dir.path / "a" / "lang" / "prim.rkt").lexically_normal().string();
    struct Road {
        const char* what;
        Instrument instrument;
        bool at_prompt;
    };
    const Road roads[] = {
        {"plain run", Instrument::None, false},
        {"profile", Instrument::Profile, false},
        {"debug", Instrument::Debug, false},
        {"prompt", Instrument::None, true},
    };
    struct Loaded {
        const char* lib;
        std::string expected;  // the path every place names
    };
    const Loaded loaded[] = {
        {"one.rkt", a_file},
        // Two loaded files of the name: neither is guessed, nor the
        // collection's file of that name.
        {"two.rkt", ".../lang/prim.rkt"},
    };
    for (const Loaded& l : loaded) {
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(l.lib) + " " + road.what);
            start();
            const std::string program = fixture.program(l.lib);
            send(run_cmd(road.at_prompt ? program : program + "(boom 3)\n", 0, std::nullopt,
                         RunLanguage::module(), instrumented(road.instrument)));
            auto evs = until<Ev::Ready>();
            if (road.at_prompt) {
                ASSERT_TRUE(of_kind<ErrorReport>(evs).empty()) << debug_text_of(evs);
                send(eval_cmd(1, "(boom 3)"));
                evs = until<Ev::Ready>();
            }
            const auto errors = of_kind<ErrorReport>(evs);
            ASSERT_EQ(errors.size(), 1u) << debug_text_of(evs);
            const ErrorReport& e = errors[0];
            ASSERT_FALSE(e.srclocs.empty()) << shown(e);
            ASSERT_FALSE(e.stack.empty()) << shown(e);
            std::vector<Srcloc> places = e.srclocs;
            for (const StackFrame& f : e.stack) places.push_back(f.srcloc);
            for (const Srcloc& loc : places) {
                ASSERT_TRUE(loc.path) << shown(e);
                EXPECT_EQ(*loc.path, l.expected) << shown(e);
            }
        }
    }
}

}  // namespace
}  // namespace vandrel::test
