// The real runner.rkt driven the way the app drives it: the installer puts
// the programs into the folder the test processes share, runners are started with
// spawn_runner, requests go through the RunnerCommand encoders and events
// come back decoded on the runner's channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <thread>

#include "racket/lang.h"
#include "runner_support.h"
#include "support/files.h"
#include "support/racket_pipe.h"
#include "support/scoped_env.h"
#include "support/wait.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;
using Ev = RunEvent;

class Runner : public RunnerTest {};

TEST_F(Runner, OutputKeepsOrderAcrossStreams) {
    start();
    send(run_cmd("#lang racket/base\n(display \"a\")(display \"b\" (current-error-port))(display \"c\")"));
    auto evs = until<Ev::Ready>();
    ASSERT_FALSE(evs.empty());
    auto outs = of_kind<Ev::Output>(evs);
    const std::vector<Ev::Output> expected{
        {OutputStream::Out, "a", std::nullopt}, {OutputStream::Err, "b", std::nullopt}, {OutputStream::Out, "c", std::nullopt}};
    EXPECT_EQ(outs, expected) << debug_text_of(evs);
    const auto* started = std::get_if<Ev::Started>(&evs.front().event);
    ASSERT_TRUE(started) << evs.front().fmt_debug();
    EXPECT_EQ(started->language, "module");
    EXPECT_FALSE(started->racket_version.empty());
    EXPECT_EQ(evs.back(), Ev{Ev::Ready{std::nullopt}});
}

TEST_F(Runner, LargeWriteIsOneOutputEvent) {
    start();
    send(run_cmd("#lang racket/base\n(display (make-string 100000 #\\x))"));
    auto outs = of_kind<Ev::Output>(until<Ev::Ready>());
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0].text, std::string(100000, 'x'));
}

// Long output goes out in pieces under the channel's line limit (lowered
// here), nothing lost.
TEST_F(Runner, LongOutputGoesOutInPieces) {
    ScopedEnv piece("VANDREL_OUTPUT_PIECE_CHARS", "1000");
    start();
    send(run_cmd("#lang racket/base\n(display (make-string 2500 #\\x))"));
    auto outs = of_kind<Ev::Output>(until<Ev::Ready>());
    ASSERT_EQ(outs.size(), 3u);
    EXPECT_EQ(outs[0].text, std::string(1000, 'x'));
    EXPECT_EQ(outs[1].text, std::string(1000, 'x'));
    EXPECT_EQ(outs[2].text, std::string(500, 'x'));
}

TEST_F(Runner, InputWantedThenInputThenEof) {
    start();
    send(run_cmd("#lang racket/base\n(write (read-line))\n(write (read-line))"));
    until<Ev::InputWanted>();
    send(RunnerCommand{RunnerCommand::Input{"x\n"}});
    auto evs = until<Ev::InputWanted>();
    auto outs = of_kind<Ev::Output>(evs);
    ASSERT_EQ(outs.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(outs[0].text, "\"x\"");
    send(RunnerCommand{RunnerCommand::InputEof{}});
    evs = until<Ev::Ready>();
    outs = of_kind<Ev::Output>(evs);
    ASSERT_EQ(outs.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(outs[0].text, "#<eof>");
    EXPECT_TRUE(of_kind<Ev::InputWanted>(evs).empty());
}

// Looks at the input that do not wait ask for nothing, however many: the
// only "input-wanted" is the read's that waits, after the program said it
// had polled; once answered, no other follows.
TEST_F(Runner, OnlyAReadThatWaitsAsksForInput) {
    start();
    send(run_cmd("#lang racket/base\n(require (only-in racket/port read-bytes-evt))\n"
                 "(define in (current-input-port))\n(define b (make-bytes 4))\n"
                 "(for ([i 40])\n"
                 "  (char-ready?) (byte-ready? in) (sync/timeout 0 in)\n"
                 "  (peek-bytes-avail!* b 0 #f in) (read-bytes-avail!* b in)\n"
                 "  (sync/timeout 0 (read-bytes-evt 1 in)) (sync/timeout 0 (port-progress-evt in))\n"
                 "  (sleep 0.001))\n"
                 "(displayln \"polled\")\n(write (read-line))"));
    auto evs = until<Ev::InputWanted>();
    ASSERT_EQ(of_kind<Ev::InputWanted>(evs).size(), 1u) << debug_text_of(evs);
    const auto outs = of_kind<Ev::Output>(evs);
    ASSERT_EQ(outs.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(outs[0].text, "polled\n");
    send(RunnerCommand{RunnerCommand::Input{"typed\n"}});
    evs = until<Ev::Ready>();
    EXPECT_TRUE(of_kind<Ev::InputWanted>(evs).empty()) << debug_text_of(evs);
    const auto after = of_kind<Ev::Output>(evs);
    ASSERT_EQ(after.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(after[0].text, "\"typed\"");
}

// A Break of a read (the program's, or one typed at the prompt) ends that
// wait only: the next read of each kind asks for input again and takes the
// line sent for it, which is never evaluated as code.
TEST_F(Runner, EveryReadAfterABreakAsksForInputAgain) {
    struct Case {
        const char* read;
        const char* input;
        const char* value;
    };
    const Case cases[] = {
        {"(read-line)", "xyz\n", "\"xyz\""},
        // Inputs each read takes whole: none is left for the next case.
        {"(read-char)", "q", "#\\q"},
        {"(read)", "(a b)", "'(a b)"},
        {"(peek-char)", "p", "#\\p"},
    };
    start();
    send(run_cmd("#lang racket/base\n(display \"name? \")\n(define l (read-line))\n(displayln l)"));
    until<Ev::InputWanted>();
    send(RunnerCommand{RunnerCommand::Break{}});
    auto evs = until<Ev::Ready>();
    ASSERT_EQ(of_kind<ErrorReport>(evs).size(), 1u) << debug_text_of(evs);
    std::uint64_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        // Broken once, then asked again and answered.
        send(eval_cmd(id, c.read));
        until<Ev::InputWanted>();
        send(RunnerCommand{RunnerCommand::Break{}});
        evs = until<Ev::Ready>();
        ASSERT_EQ(of_kind<ErrorReport>(evs).size(), 1u) << debug_text_of(evs);
        EXPECT_EQ(evs.back(), Ev{Ev::Ready{id}});
        ++id;
        send(eval_cmd(id, c.read));
        until<Ev::InputWanted>();
        send(RunnerCommand{RunnerCommand::Input{c.input}});
        evs = until<Ev::Ready>();
        auto values = of_kind<Ev::Value>(evs);
        ASSERT_EQ(values.size(), 1u) << debug_text_of(evs);
        EXPECT_EQ(values[0].text, c.value);
        EXPECT_TRUE(of_kind<ErrorReport>(evs).empty()) << debug_text_of(evs);
        ++id;
    }
}

// The IDE takes "ready" as the end of every wait for input: a thread's
// read that began waiting before it asks again after it, and takes the line
// sent then. Once that read has its line, a ready asks for nothing.
TEST_F(Runner, ReadWaitingAtReadyAsksForInputAgain) {
    start();
    // The idle wait holds the module back until the thread's read waits.
    send(run_cmd("#lang racket/base\n(define t (thread (lambda () (printf \"got ~s\\n\" (read-line)))))\n"
                 "(sync (system-idle-evt))\n(displayln \"main done\")"));
    auto evs = until<Ev::Ready>();
    ASSERT_EQ(of_kind<Ev::InputWanted>(evs).size(), 1u) << debug_text_of(evs);
    until<Ev::InputWanted>();
    send(RunnerCommand{RunnerCommand::Input{"hello\n"}});
    send(eval_cmd(1, "(thread-wait t)"));
    evs = until<Ev::Ready>();
    EXPECT_TRUE(of_kind<Ev::InputWanted>(evs).empty()) << debug_text_of(evs);
    const auto outs = of_kind<Ev::Output>(evs);
    ASSERT_EQ(outs.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(outs[0].text, "got \"hello\"\n");
    // Nothing came after that ready: the next request's events come first.
    send(eval_cmd(2, "2"));
    evs = until<Ev::Ready>();
    EXPECT_TRUE(of_kind<Ev::InputWanted>(evs).empty()) << debug_text_of(evs);
    EXPECT_EQ(of_kind<Ev::Value>(evs).size(), 1u) << debug_text_of(evs);
}

TEST_F(Runner, ValuesPrintedOneByOneAndVoidPrintsNothing) {
    start();
    send(run_cmd("#lang racket/base\n1\n(values 2 3)\n(void)"));
    auto evs = until<Ev::Ready>();
    std::vector<Ev::Value> expected;
    for (const char* t : {"1", "2", "3"}) expected.push_back({t, {Segment{Segment::Text{t}}}});
    EXPECT_EQ(of_kind<Ev::Value>(evs), expected);
    EXPECT_EQ(evs.size(), 5u) << debug_text_of(evs);  // started, 3 values, ready
}

TEST_F(Runner, ModuleLanguageNeedsExactlyOneModule) {
    const std::string message =
        "Module Language: only a module expression is allowed, either\n"
        "    #lang <language-name>\n or\n    (module <name> <language> ...)\n";
    struct Case {
        const char* source;
        ErrorKind kind;
        std::string message;
        std::optional<std::uint64_t> pos;  // of the reported location; none: no location
    };
    const Case cases[] = {
        {"", ErrorKind::Runtime, message, std::nullopt},
        {"(module m racket/base 1)\n(+ 1 2)", ErrorKind::Syntax, message.substr(0, message.size() - 1), 25},
    };
    for (const auto& c : cases) {
        start();
        send(run_cmd(c.source));
        auto errors = of_kind<ErrorReport>(until<Ev::Ready>());
        ASSERT_EQ(errors.size(), 1u) << c.source;
        EXPECT_EQ(errors[0].kind, c.kind) << c.source;
        EXPECT_EQ(errors[0].message, c.message);
        if (!c.pos) {
            EXPECT_TRUE(errors[0].srclocs.empty());
        } else {
            ASSERT_EQ(errors[0].srclocs.size(), 1u);
            EXPECT_EQ(errors[0].srclocs[0].pos, c.pos);
        }
    }
}

TEST_F(Runner, ErrorInInteractionStopsLaterForms) {
    start();
    send(run_cmd("#lang racket/base\n"));
    until<Ev::Ready>();
    send(eval_cmd(1, "(define x 41) (car 1) (display 2)"));
    auto evs = until<Ev::Ready>();
    ASSERT_FALSE(evs.empty());
    EXPECT_EQ(evs.back(), Ev{Ev::Ready{1}});
    auto errors = of_kind<ErrorReport>(evs);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].kind, ErrorKind::Runtime);
    ASSERT_FALSE(errors[0].srclocs.empty());
    EXPECT_EQ(errors[0].srclocs[0].path, std::nullopt);
    EXPECT_EQ(errors[0].srclocs[0].pos, 14u);  // 0-based within the input
    EXPECT_TRUE(of_kind<Ev::Output>(evs).empty()) << debug_text_of(evs);
    send(eval_cmd(2, "(+ x 1)"));
    evs = until<Ev::Ready>();
    auto values = of_kind<Ev::Value>(evs);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].text, "42");
    EXPECT_EQ(evs.back(), Ev{Ev::Ready{2}});
}

// The value of each input, evaluated one by one at the prompt.
class Prompt : public RunnerTest {
protected:
    std::string value_of(std::uint64_t id, const std::string& input) {
        send(eval_cmd(id, input));
        auto evs = until<Ev::Ready>();
        auto values = of_kind<Ev::Value>(evs);
        if (values.size() != 1 || !of_kind<ErrorReport>(evs).empty()) return "(no value) " + debug_text_of(evs);
        return values[0].text;
    }
};

// The prompt reads as the program's language reads its text: a teaching
// level's decimals are exact, a case-insensitive level folds case, and a
// language that changes no reader setting reads with Racket's.
TEST_F(Prompt, ReadsAsTheProgramsLanguage) {
    struct Case {
        std::string what;
        RunnerCommand run;
        std::vector<std::pair<std::string, std::string>> inputs;  // input, value
    };
    const Case cases[] = {
        {"#lang htdp/bsl", run_cmd("#lang htdp/bsl\n(+ 0.1 0.2)\n"),
         {{"(+ 0.1 0.2)", "0.3"}, {"(exact? 0.5)", "#true"}}},
        {"Beginning Student header", teaching_run(LanguageLevel::Beginner, "(define x 0.5)"),
         {{"(exact? 0.5)", "#true"}, {"(* x 2)", "1"}}},
        {"DeinProgramm header, case-insensitive",
         teaching_run(LanguageLevel::SdpBeginner, "(define sq (lambda (x) (* x x)))\n(SQ 3)"),
         {{"(SQ 3)", "9"}, {"(Sq 4)", "16"}}},
        {"#lang racket/base", run_cmd("#lang racket/base\n(define Hello 1)\n"),
         {{"(exact? 0.5)", "#f"}, {"'Hello", "'Hello"}, {"Hello", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        send(c.run);
        auto evs = until<Ev::Ready>();
        ASSERT_TRUE(of_kind<ErrorReport>(evs).empty()) << debug_text_of(evs);
        std::uint64_t id = 1;
        for (const auto& [input, value] : c.inputs) EXPECT_EQ(value_of(id++, input), value) << input;
    }
}

// A check-within typed at a teaching prompt compares with the exact
// tolerance typed, as the same check in the file does.
TEST_F(Prompt, TeachingCheckReadsItsDecimalsExactly) {
    start();
    send(run_cmd("#lang htdp/bsl\n(check-within (/ 2 3) 0.5 0.01)\n"));
    auto in_file = of_kind<TestReport>(until<Ev::Ready>());
    ASSERT_EQ(in_file.size(), 1u);
    ASSERT_EQ(in_file[0].failures.size(), 1u);
    send(eval_cmd(1, "(check-within (/ 2 3) 0.5 0.01)"));
    auto reports = of_kind<TestReport>(until<Ev::Ready>());
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].failures.size(), 2u);
    EXPECT_EQ(reports[0].failures[1].message, in_file[0].failures[0].message);
    EXPECT_EQ(reports[0].failures[1].message.find("#i"), std::string::npos) << reports[0].failures[1].message;
}

// After a failed import, a break in an import, a read error or a syntax
// error, the prompt still evaluates in the program's language (its own
// printing included), or in racket/base.
TEST_F(Prompt, EvaluatesAfterTheProgramFails) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    write_all(dir.path / "errmod.rkt", "#lang racket/base\n(error 'errmod \"boom\")\n");
    write_all(dir.path / "loops.rkt", "#lang racket/base\n(displayln \"looping\")\n(let loop () (loop))\n");
    const std::string importer = "#lang racket\n(require \"errmod.rkt\")\n";
    const std::string looper = "#lang racket\n(require \"loops.rkt\")\n";
    write_all(dir.path / "importer.rkt", importer);
    write_all(dir.path / "looper.rkt", looper);
    struct Case {
        std::string what;
        RunnerCommand run;
        bool needs_break;
        ErrorKind kind;
        std::vector<std::pair<std::string, std::string>> inputs;  // input, value
    };
    const Case cases[] = {
        {"failed import", run_cmd(importer, 0, wire_path(dir.path / "importer.rkt")), false, ErrorKind::Runtime,
         {{"(+ 1 2)", "3"}, {"(first (list 4 5))", "4"}}},
        {"break in an import", run_cmd(looper, 0, wire_path(dir.path / "looper.rkt")), true, ErrorKind::Break,
         {{"(+ 1 2)", "3"}}},
        {"extra closing bracket", run_cmd("#lang racket\n(define x 1))\n"), false, ErrorKind::Read,
         {{"(+ 1 2)", "3"}, {"(first (list 4 5))", "4"}}},
        {"not a module", run_cmd("(define x 1)\n"), false, ErrorKind::Syntax, {{"(+ 1 2)", "3"}}},
        {"teaching syntax error", teaching_run(LanguageLevel::Beginner, "(define (f x) x)\n(define)"), false,
         ErrorKind::Syntax, {{"(+ 1 2)", "3"}, {"(exact? 0.5)", "#true"}}},
        {"teaching read error", teaching_run(LanguageLevel::SdpBeginner, "(define x 1))"), false, ErrorKind::Read,
         {{"(+ 1 2)", "3"}, {"(define sq (lambda (x) (* x x)))", "(no value) "}, {"(SQ 3)", "9"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        send(c.run);
        if (c.needs_break) {
            until<Ev::Output>();  // the import printed, so its loop runs
            send(RunnerCommand{RunnerCommand::Break{}});
        }
        auto evs = until<Ev::Ready>();
        auto errors = of_kind<ErrorReport>(evs);
        ASSERT_EQ(errors.size(), 1u) << debug_text_of(evs);
        EXPECT_EQ(errors[0].kind, c.kind) << errors[0].message;
        std::uint64_t id = 1;
        for (const auto& [input, value] : c.inputs) {
            const std::string got = value_of(id++, input);
            if (value.starts_with("(no value)")) EXPECT_TRUE(got.starts_with(value)) << input << ": " << got;
            else EXPECT_EQ(got, value) << input;
        }
    }
}

// A teaching file whose teachpack fails to load, whether it is missing, not
// a module path its level takes, or fails as it starts (the world teachpack
// without a display), gets a prompt in its level without the teachpack.
TEST_F(Prompt, TeachpackThatFailsLeavesTheLevel) {
    struct Case {
        std::string what;
        std::string teachpack;
        const char* display;  // the runner's DISPLAY
    };
    const Case cases[] = {
        {"missing", R"((lib "nosuch.rkt" "teachpack" "2htdp"))", nullptr},
        {"not a teachpack spec", R"((file "/no/such/teachpack.rkt"))", nullptr},
        {"fails as it starts", R"((lib "universe.rkt" "teachpack" "2htdp"))", ":65000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TeachingSettings settings = teaching_settings_for_level(LanguageLevel::Beginner);
        settings.teachpacks = {c.teachpack};
        const BackendSource src =
            backend_source_text(LanguageLevel::Beginner, settings, std::nullopt, "(define x 0.5)\n");
        {
            ScopedEnv display("DISPLAY", c.display);
            ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
            start();
        }
        send(run_cmd(src.text, src.offset.value));
        auto evs = until<Ev::Ready>();
        ASSERT_EQ(of_kind<ErrorReport>(evs).size(), 1u) << debug_text_of(evs);
        EXPECT_EQ(value_of(1, "(exact? 0.5)"), "#true");
        EXPECT_EQ(value_of(2, "(+ 0.1 0.2)"), "0.3");
        EXPECT_EQ(value_of(3, "(first (list 4 5))"), "4");
    }
}

// A check typed at the prompt has no place in the file: its failure comes
// marked as from the Interactions, while the file's own keep theirs.
TEST_F(Prompt, CheckTypedThereComesFromTheInteractions) {
    struct Case {
        std::string program;
        std::string check;
    };
    const Case cases[] = {
        {"#lang htdp/bsl\n(define (sign x) (if (> x 0) \"pos\" \"neg\"))\n(check-expect (sign 1) \"neg\")\n",
         "(check-expect (sign -1) \"pos\")"},
        {"#lang racket/base\n(require rackunit)\n(check-equal? 1 2)\n", "(check-equal? 3 4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        start();
        send(run_cmd(c.program));
        until<Ev::Ready>();
        send(eval_cmd(1, c.check));
        auto reports = of_kind<TestReport>(until<Ev::Ready>());
        ASSERT_FALSE(reports.empty());
        const auto& failures = reports.back().failures;
        ASSERT_EQ(failures.size(), 2u);
        EXPECT_FALSE(failures[0].interactions);
        EXPECT_EQ(failures[0].srcloc.line, 3u);
        EXPECT_TRUE(failures[1].interactions);
        EXPECT_EQ(failures[1].srcloc.line, 1u);
        EXPECT_EQ(failures[1].srcloc.pos, 0u);
    }
}

TEST_F(Runner, ExitSendsItsCodeAndEndsTheProcess) {
    struct Case {
        const char* call;
        std::int32_t event_code;
        int process_code;
    };
    const Case cases[] = {{"(exit 3)", 3, 3}, {"(exit 300)", 300, 0}, {"(exit 'done)", 0, 0}};
    for (const auto& c : cases) {
        start();
        send(run_cmd(std::string("#lang racket/base\n(display \"bye\")\n") + c.call + "\n(display \"never\")"));
        auto evs = until<Ev::Exit>();
        ASSERT_EQ(evs.size(), 3u) << c.call << "\n" << debug_text_of(evs);
        EXPECT_EQ(evs[1], (Ev{Ev::Output{OutputStream::Out, "bye", std::nullopt}}));
        EXPECT_EQ(evs[2], Ev{Ev::Exit{c.event_code}}) << c.call;
        EXPECT_EQ(wait_exit_status(backend(), 10s), std::optional<int>(c.process_code)) << c.call;
        // The reader ends the channel once the runner's output closes.
        auto rest = until<Ev::Terminated>();
        EXPECT_EQ(rest.size(), 1u) << debug_text_of(rest);
    }
}

TEST_F(Runner, ProgramThatShutsItsCustodianEndsRunnerWithCodeOne) {
    start();
    send(run_cmd("#lang racket/base\n(custodian-shutdown-all (current-custodian))"));
    auto evs = until<Ev::Exit>();
    auto errors = of_kind<ErrorReport>(evs);
    ASSERT_EQ(errors.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(errors[0].message, "The evaluation thread is no longer running.");
    EXPECT_EQ(evs.back(), Ev{Ev::Exit{1}});
    EXPECT_EQ(wait_exit_status(backend(), 10s), std::optional<int>(1));
}

// A program that closes its own output port: writing to it afterwards is
// the program's error, and the Interactions go on.
TEST_F(Runner, AProgramThatClosesItsOutputPortGoesOn) {
    start();
    send(run_cmd("#lang racket/base\n(close-output-port (current-output-port))\n"));
    auto evs = until<Ev::Ready>();
    EXPECT_TRUE(of_kind<ErrorReport>(evs).empty()) << debug_text_of(evs);
    send(eval_cmd(1, "(display 1)"));
    evs = until<Ev::Ready>();
    auto errors = of_kind<ErrorReport>(evs);
    ASSERT_EQ(errors.size(), 1u) << debug_text_of(evs);
    EXPECT_NE(errors[0].message.find("closed"), std::string::npos) << errors[0].message;
    send(eval_cmd(2, "(+ 1 2)"));
    evs = until<Ev::Ready>();
    const auto values = of_kind<Ev::Value>(evs);
    ASSERT_EQ(values.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(values[0].text, "3");
    EXPECT_TRUE(of_kind<Ev::Exit>(evs).empty());
}

TEST_F(Runner, WriteEndingInsideUtf8CharacterSendsItWholeLater) {
    start();
    // "h" and the first byte of "é", a pause longer than the flush period,
    // then the second byte of "é" and "!".
    send(run_cmd("#lang racket/base\n(write-bytes (bytes 104 195))\n(sleep 0.2)\n"
                 "(void (write-bytes (bytes 169 33)))"));
    auto outs = of_kind<Ev::Output>(until<Ev::Ready>());
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_EQ(outs[0].text, "h");
    EXPECT_EQ(outs[1].text, "\u00e9!");
}

// The process's own standard output is not the event channel: what a
// program writes there, an event-like line or bytes that are not UTF-8, is
// its output, and the run goes on.
TEST_F(Runner, WritesToTheProcessStandardOutputAreOutput) {
    start();
    send(run_cmd("#lang racket/base\n"
                 "(define p (open-output-file \"/dev/stdout\" #:exists 'append))\n"
                 "(write-bytes #\"{\\\"ev\\\":\\\"exit\\\",\\\"code\\\":7}\\n\" p)\n"
                 "(write-bytes #\"bad \\377 line\\n\" p)\n"
                 "(flush-output p)\n"
                 "(display \"end\")"));
    auto evs = until<Ev::Ready>();
    EXPECT_TRUE(of_kind<Ev::Exit>(evs).empty()) << debug_text_of(evs);
    std::string out;
    for (const auto& o : of_kind<Ev::Output>(evs)) {
        EXPECT_EQ(o.stream, OutputStream::Out);
        out += o.text;
    }
    EXPECT_NE(out.find("{\"ev\":\"exit\",\"code\":7}\n"), std::string::npos) << out;
    EXPECT_NE(out.find("bad \uFFFD line\n"), std::string::npos) << out;
    EXPECT_NE(out.find("end"), std::string::npos) << out;
    send(eval_cmd(1, "(+ 1 2)"));
    const auto values = of_kind<Ev::Value>(until<Ev::Ready>());
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].text, "3");
}

TEST_F(Runner, ImagesInsideValuesAndDisplayedImages) {
    start();
    send(run_cmd("#lang racket/base\n(require 2htdp/image)\n"
                 "(list 1 (circle 1 \"solid\" \"red\") 2)\n(display (square 3 \"solid\" \"blue\"))"));
    auto evs = until<Ev::Ready>();
    auto values = of_kind<Ev::Value>(evs);
    ASSERT_EQ(values.size(), 1u) << debug_text_of(evs);
    const auto& segs = values[0].segments;
    ASSERT_EQ(segs.size(), 3u) << evs[1].fmt_debug();
    EXPECT_EQ(segs[0], Segment{Segment::Text{"(list 1 "}});
    const auto* image = std::get_if<ImageData>(&segs[1].form);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(segs[2], Segment{Segment::Text{" 2)"}});
    EXPECT_EQ(values[0].text, "(list 1  2)");
    auto outs = of_kind<Ev::Output>(evs);
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0].text, "");
    ASSERT_TRUE(outs[0].image);
    EXPECT_EQ(outs[0].image->width, 3u);
    EXPECT_EQ(outs[0].image->height, 3u);
}

TEST_F(Runner, CompletionsFromTheProgramNamespace) {
    start();
    send(RunnerCommand{RunnerCommand::Complete{4, "str"}});
    auto evs = until<Ev::Completions>();
    ASSERT_FALSE(evs.empty());
    EXPECT_EQ(evs.back(), (Ev{Ev::Completions{4, {}}}));
    send(run_cmd("#lang racket/base\n(define string-zfrobnicate 1)"));
    until<Ev::Ready>();

    auto items_for = [&](std::uint64_t id, std::string prefix) {
        send(RunnerCommand{RunnerCommand::Complete{id, std::move(prefix)}});
        auto got = until<Ev::Completions>();
        auto c = of_kind<Ev::Completions>(got);
        if (c.empty()) return std::vector<std::string>{};
        EXPECT_EQ(c[0].id, id);
        return c[0].items;
    };
    auto items = items_for(5, "string-a");
    EXPECT_NE(std::find(items.begin(), items.end(), "string-append"), items.end());
    for (const auto& i : items) EXPECT_TRUE(i.starts_with("string-a")) << i;
    EXPECT_EQ(items_for(6, "string-z"), std::vector<std::string>{"string-zfrobnicate"});
    items = items_for(7, "");
    EXPECT_EQ(items.size(), 200u);
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));
}

TEST_F(Runner, ImageValueArrivesAsPngSegment) {
    start();
    send(run_cmd("#lang racket/base\n(require 2htdp/image)\n(circle 5 \"solid\" \"red\")"));
    auto values = of_kind<Ev::Value>(until<Ev::Ready>());
    ASSERT_EQ(values.size(), 1u);
    ASSERT_EQ(values[0].segments.size(), 1u);
    const auto* image = std::get_if<ImageData>(&values[0].segments[0].form);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->png.starts_with("iVBORw0KGgo")) << image->png.substr(0, 20);  // PNG signature
    EXPECT_EQ(image->width, 10u);
    EXPECT_EQ(image->height, 10u);
    EXPECT_EQ(values[0].text, "");
}

TEST_F(Runner, BeginningStudentErrorsAtVisiblePositions) {
    struct Case {
        std::string body;
        std::string culprit;  // the text the error must point at
        ErrorKind kind;
        std::uint32_t line;
    };
    const Case cases[] = {
        {"(define x 1)\n(define y)", "(define y)", ErrorKind::Syntax, 2},
        {"(define (f x) (+ x 1))\n\n(f \"a\")", "(+ x 1)", ErrorKind::Runtime, 1},
    };
    for (const auto& c : cases) {
        start();
        send(teaching_run(LanguageLevel::Beginner, c.body));
        auto errors = of_kind<ErrorReport>(until<Ev::Ready>());
        ASSERT_EQ(errors.size(), 1u) << c.body;
        EXPECT_EQ(errors[0].kind, c.kind) << c.body;
        ASSERT_FALSE(errors[0].srclocs.empty()) << c.body;
        const auto& loc = errors[0].srclocs[0];
        std::string shown;
        loc.debug(shown);
        EXPECT_EQ(loc.pos, c.body.find(c.culprit)) << shown;
        EXPECT_EQ(loc.span, c.culprit.size()) << shown;
        EXPECT_EQ(loc.line, c.line) << shown;
        EXPECT_EQ(loc.path, std::nullopt) << shown;
    }
}

// Compiled library code keeps its source only as ".../lang/prim.rkt"; the
// error names the library's own file instead, so its place can be opened.
TEST_F(Runner, AnErrorInsideALibraryNamesTheLibrarysFile) {
    start();
    send(run_cmd("#lang htdp/bsl\n(require 2htdp/image)\n"));
    until<Ev::Ready>();
    send(eval_cmd(1, "(image-width)"));
    const auto errors = of_kind<ErrorReport>(until<Ev::Ready>());
    ASSERT_EQ(errors.size(), 1u);
    ASSERT_FALSE(errors[0].srclocs.empty());
    std::vector<Srcloc> places = errors[0].srclocs;
    for (const StackFrame& f : errors[0].stack) places.push_back(f.srcloc);
    for (const Srcloc& loc : places) {
        ASSERT_TRUE(loc.path);
        EXPECT_TRUE(loc.path->ends_with("/lang/prim.rkt")) << *loc.path;
        EXPECT_TRUE(fs::path(*loc.path).is_absolute()) << *loc.path;
        EXPECT_TRUE(fs::is_regular_file(*loc.path)) << *loc.path;
    }
}

TEST_F(Runner, ErrortraceReportsFrameInsideFunction) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const auto file = dir.path / "prog.rkt";
    const std::string source = "#lang racket/base\n(define (f x)\n  (car x))\n(f 1)\n";
    write_all(file, source);
    const std::string path = wire_path(file);
    start();
    send(run_cmd(source, 0, path));
    auto errors = of_kind<ErrorReport>(until<Ev::Ready>());
    ASSERT_EQ(errors.size(), 1u);
    const auto& stack = errors[0].stack;
    std::string shown;
    errors[0].debug(shown);
    ASSERT_FALSE(stack.empty()) << shown;
    EXPECT_EQ(stack[0].name, "(car x)");
    const Srcloc expected{path, 3, 2, source.find("(car x)"), 7};
    EXPECT_EQ(stack[0].srcloc, expected) << shown;
    ASSERT_FALSE(errors[0].srclocs.empty());
    EXPECT_EQ(errors[0].srclocs[0].pos, source.find("(car x)"));
}

// Errortrace's library is let go once the Interactions rest (the runner
// gives its memory back) and loaded again by the next evaluation, whose
// errors still carry the program's frames.
TEST_F(Runner, ErrortraceIsLetGoAtRestAndComesBackForTheNextEvaluation) {
    const std::string source = "#lang racket/base\n(define (f x)\n  (car x))\n";
    start();
    send(run_cmd(source));
    until<Ev::Ready>();
    long peak = rss_kib(backend().pid());
    ASSERT_TRUE(wait_until(
        [&] {
            const long now = rss_kib(backend().pid());
            peak = std::max(peak, now);
            return now > 0 && now + 5 * 1024 < peak;
        },
        60s))
        << "resident " << rss_kib(backend().pid()) << " KiB, peak " << peak;
    send(eval_cmd(1, "(f 5)"));
    auto errors = of_kind<ErrorReport>(until<Ev::Ready>());
    ASSERT_EQ(errors.size(), 1u);
    std::string shown;
    errors[0].debug(shown);
    ASSERT_FALSE(errors[0].stack.empty()) << shown;
    EXPECT_EQ(errors[0].stack[0].name, "(car x)");
    EXPECT_EQ(errors[0].stack[0].srcloc.pos, source.find("(car x)")) << shown;
}

TEST_F(Runner, BreakStopsEndlessLoopAndInteractionsGoOn) {
    start();
    send(run_cmd("#lang racket/base\n(displayln \"go\")\n(let loop () (loop))"));
    until<Ev::Output>();  // the program printed, so it is past the start and into the loop
    send(RunnerCommand{RunnerCommand::Break{}});
    auto evs = until<Ev::Ready>();
    auto errors = of_kind<ErrorReport>(evs);
    ASSERT_EQ(errors.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(errors[0].kind, ErrorKind::Break);
    EXPECT_EQ(evs.back(), Ev{Ev::Ready{std::nullopt}});
    send(eval_cmd(7, "(+ 1 2)"));
    evs = until<Ev::Ready>();
    EXPECT_TRUE(of_kind<ErrorReport>(evs).empty()) << "the break is reported once";
    auto values = of_kind<Ev::Value>(evs);
    ASSERT_EQ(values.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(values[0].text, "3");
    EXPECT_EQ(evs.back(), Ev{Ev::Ready{7}});
}

// A break asked while nothing is evaluated has nothing to stop: it must not
// wait in the runner and end the next evaluation.
TEST_F(Runner, BreakWhileIdleDoesNotStopTheNextEvaluation) {
    start();
    send(run_cmd("#lang racket/base\n(define (slow) (sleep 0.3) 42)"));
    until<Ev::Ready>();
    send(RunnerCommand{RunnerCommand::Break{}});
    send(eval_cmd(3, "(slow)"));
    auto evs = until<Ev::Ready>();
    EXPECT_TRUE(of_kind<ErrorReport>(evs).empty()) << debug_text_of(evs);
    auto values = of_kind<Ev::Value>(evs);
    ASSERT_EQ(values.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(values[0].text, "42");
}

// A break that lands after an evaluation, while the runner flushes and
// reports, has nothing to stop: the runner stays up and the next evaluation
// runs. The program's own output port breaks the user thread on the flush
// that follows the evaluation, so the break lands there every time.
TEST_F(Runner, ABreakAfterTheEvaluationEndsNothing) {
    start();
    send(run_cmd("#lang racket/base\n(define t (current-thread))\n(define plain (current-output-port))\n"
                 "(define armed #f)\n"
                 "(define breaking (make-output-port 'breaking always-evt\n"
                 "  (lambda (bs s e nb? br?) (when (and armed (= s e)) (set! armed #f) (break-thread t)) (- e s))\n"
                 "  void))"));
    until<Ev::Ready>();
    send(eval_cmd(1, "(begin (current-output-port breaking) (set! armed #t))"));
    auto evs = until<Ev::Ready>();
    ASSERT_FALSE(evs.empty());
    EXPECT_EQ(evs.back(), Ev{Ev::Ready{1}}) << debug_text_of(evs);
    send(eval_cmd(2, "(current-output-port plain)"));
    evs = until<Ev::Ready>();
    EXPECT_TRUE(of_kind<ErrorReport>(evs).empty()) << "the late break stopped the next evaluation: "
                                                     << debug_text_of(evs);
    send(eval_cmd(3, "(+ 1 2)"));
    evs = until<Ev::Ready>();
    EXPECT_TRUE(of_kind<ErrorReport>(evs).empty()) << debug_text_of(evs);
    const auto values = of_kind<Ev::Value>(evs);
    ASSERT_EQ(values.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(values[0].text, "3");
}

TEST_F(Runner, DroppingTheBackendEndsRunnerAndItsChildren) {
    start();
    send(run_cmd("#lang racket/base\n(define-values (p o i e) (subprocess #f #f #f \"/bin/sleep\" \"300\"))\n"
                 "(display (subprocess-pid p))"));
    auto outs = of_kind<Ev::Output>(until<Ev::Ready>());
    ASSERT_EQ(outs.size(), 1u);
    const pid_t child = std::stoi(outs[0].text);
    const pid_t runner_pid = backend().pid();
    ASSERT_EQ(::getpgid(child), runner_pid) << "the program's child is in the runner's group";
    ASSERT_EQ(::kill(child, 0), 0);
    runner.reset();
    EXPECT_EQ(::kill(runner_pid, 0), -1) << "killed and reaped";
    // The orphaned child is killed with the group; init reaps it shortly after.
    EXPECT_TRUE(wait_until([&] { return ::kill(child, 0) != 0 || process_state(child) == 'Z'; }, 30s));
}

// A child that leaves the runner's process group (setsid) is ended with the
// runner all the same.
TEST_F(Runner, DroppingTheBackendEndsAChildInItsOwnSession) {
    start();
    send(run_cmd("#lang racket/base\n"
                 "(define-values (p o i e) (subprocess #f #f #f (find-executable-path \"setsid\") \"sleep\" \"300\"))\n"
                 "(display (subprocess-pid p))"));
    auto outs = of_kind<Ev::Output>(until<Ev::Ready>());
    ASSERT_EQ(outs.size(), 1u);
    const pid_t child = std::stoi(outs[0].text);
    // setsid makes it a session (and group) leader of its own once it runs.
    ASSERT_TRUE(wait_until([&] { return ::getsid(child) == child; }, 10s));
    ASSERT_NE(::getpgid(child), backend().pid());
    runner.reset();
    EXPECT_TRUE(wait_until([&] { return ::kill(child, 0) != 0 || process_state(child) == 'Z'; }, 30s))
        << "the child in its own session still runs";
}

TEST_F(Runner, StdinEndEndsRunnerWithCodeZero) {
    start();
    send(run_cmd("#lang racket/base\n(display 1)"));
    until<Ev::Ready>();
    backend().close_stdin();
    EXPECT_EQ(wait_exit_status(backend(), 10s), std::optional<int>(0));
    until<Ev::Terminated>();
}

// The IDE killed: the backend's input ends and nobody reads its output any
// more. It ends whatever it was doing: a program in a loop that prints, a
// check whose expansion never ends.
TEST_F(Runner, BackendsEndWhenTheIdeIsGone) {
    std::string run_line;
    ASSERT_TRUE(run_cmd("#lang racket/base\n(let loop ([i 0]) (when (zero? (modulo i 100000)) (display i)) "
                        "(loop (add1 i)))")
                    .serialize(run_line));
    const std::string check_line =
        R"j({"id":1,"cmd":"check-syntax","path":null,"source":"#lang racket/base\n(require (for-syntax racket/base))\n(begin-for-syntax (let loop () (loop)))"})j";
    struct Case {
        const char* program;
        std::string request;
        const char* busy;  // a line that shows it is at work; none: the request is read before the end
    } cases[] = {{"runner.rkt", run_line, "\"output\""}, {"server.rkt", check_line, nullptr}};
    for (const auto& c : cases) {
        auto pipe = RacketPipe::start({installed_backend().env->racket.string(),
                                       (installed_backend().env->folder / c.program).string()});
        ASSERT_TRUE(pipe) << c.program;
        ASSERT_TRUE(pipe->send(c.request)) << c.program;
        if (c.busy) {
            std::optional<std::string> line;
            while ((line = pipe->read_line(60s)) && line->find(c.busy) == std::string::npos) {
            }
            ASSERT_TRUE(line) << c.program << ": " << pipe->stderr_text();
        }
        pipe->close_stdout();
        pipe->close_stdin();
        EXPECT_TRUE(pipe->wait_exit(30s)) << c.program << " still runs: " << pipe->stderr_text();
    }
}

TEST_F(Runner, LevelEightFileRuns) {
    start();
    send(teaching_run(LanguageLevel::SdpAdvanced, "(define x 5)\n(+ x 1)"));
    auto evs = until<Ev::Ready>();
    EXPECT_TRUE(of_kind<ErrorReport>(evs).empty()) << debug_text_of(evs);
    auto values = of_kind<Ev::Value>(evs);
    ASSERT_FALSE(values.empty()) << debug_text_of(evs);
    EXPECT_EQ(values[0].text, "6");
}

TEST_F(Runner, R5rsTopLevelProgram) {
    start();
    send(run_cmd("(define (f x) (* x 2))\n(f 21)\n'(1 2)\n(car '())", 0, std::nullopt, RunLanguage::toplevel("r5rs")));
    auto evs = until<Ev::Ready>();
    ASSERT_FALSE(evs.empty());
    const auto* started = std::get_if<Ev::Started>(&evs.front().event);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->language, "toplevel");
    auto values = of_kind<Ev::Value>(evs);
    ASSERT_EQ(values.size(), 2u) << debug_text_of(evs);
    EXPECT_EQ(values[0].text, "42");
    EXPECT_EQ(values[1].text, "(1 2)");
    auto errors = of_kind<ErrorReport>(evs);
    ASSERT_EQ(errors.size(), 1u);
    ASSERT_FALSE(errors[0].srclocs.empty());
    EXPECT_EQ(errors[0].srclocs[0].line, 4u);
}

// A racket/gui callback that loops while the prompt waits takes a Break, as
// under `racket`: the break is reported, the expression that waited for it
// is evaluated, and no break is left over for the next one. Each event kind
// the waiting prompt serves: a timer, a queued callback, a canvas's paint.
TEST_F(Runner, BreakStopsAGuiCallbackAtTheIdlePrompt) {
    struct Case {
        const char* what;
        const char* program;
    };
    const Case cases[] = {
        {"timer", "(define t (new timer% [interval 100] [just-once? #t] [notify-callback loop]))\n"},
        {"queued callback", "(queue-callback loop)\n"},
        {"paint",
         "(define painted? #f)\n"
         "(void (new (class canvas% (super-new)\n"
         "             (define/override (on-paint) (unless painted? (set! painted? #t) (loop))))\n"
         "           [parent f]))\n"},
    };
    auto x = Xvfb::start();
    ASSERT_TRUE(x) << "Xvfb did not start";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            ScopedEnv display("DISPLAY", x->display());
            start();
        }
        send(run_cmd(std::string("#lang racket/gui\n"
                                 "(define (loop) (displayln \"looping\") (let spin () (spin)))\n"
                                 "(define f (new frame% [label \"looper\"] [width 200] [height 100]))\n") +
                     c.program + "(send f show #t)\n"));
        auto evs = until<Ev::Ready>(180s);
        EXPECT_TRUE(of_kind<ErrorReport>(evs).empty()) << debug_text_of(evs);
        std::string printed = outputs_of(evs, OutputStream::Out);
        while (printed.find("looping") == std::string::npos && !HasFailure())
            printed += outputs_of(until<Ev::Output>(), OutputStream::Out);
        ASSERT_EQ(printed, "looping\n");
        send(eval_cmd(1, "(* 111 3)"));
        send(RunnerCommand{RunnerCommand::Break{}});
        evs = until<Ev::Ready>();
        const auto errors = of_kind<ErrorReport>(evs);
        ASSERT_EQ(errors.size(), 1u) << debug_text_of(evs);
        EXPECT_EQ(errors[0].kind, ErrorKind::Break);
        EXPECT_EQ(errors[0].message, "user break");
        auto values = of_kind<Ev::Value>(evs);
        ASSERT_EQ(values.size(), 1u) << debug_text_of(evs);
        EXPECT_EQ(values[0].text, "333");
        EXPECT_EQ(evs.back(), Ev{Ev::Ready{1}});
        send(eval_cmd(2, "(+ 1 2)"));
        evs = until<Ev::Ready>();
        EXPECT_TRUE(of_kind<ErrorReport>(evs).empty()) << debug_text_of(evs);
        values = of_kind<Ev::Value>(evs);
        ASSERT_EQ(values.size(), 1u) << debug_text_of(evs);
        EXPECT_EQ(values[0].text, "3");
    }
    runner.reset();  // before the X server goes away
}

// Output written while the prompt waits, with no event after it, still
// reaches the IDE, and so does each later write.
TEST_F(Runner, OutputOfAnIdleProgramIsSent) {
    start();
    send(run_cmd("#lang racket/base\n"
                 "(void (thread (lambda ()\n"
                 "  (for ([w '(\"one\" \"two\" \"three\")])\n"
                 "    (sync (system-idle-evt)) (sleep 0.05) (display w)))))\n"));
    auto evs = until<Ev::Ready>();
    std::string printed = outputs_of(evs, OutputStream::Out);
    while (printed.size() < 11 && !HasFailure()) printed += outputs_of(until<Ev::Output>(), OutputStream::Out);
    EXPECT_EQ(printed, "onetwothree");
}

TEST_F(Runner, PrettyBigUnderXvfb) {
    auto x = Xvfb::start();
    ASSERT_TRUE(x) << "Xvfb did not start";
    {
        // The runner takes the display from the environment it inherits.
        ScopedEnv display("DISPLAY", x->display());
        start();
    }
    send(run_cmd("(define (f x) (* x 2))\n(f 21)\n(printf \"~a\" 5)", 0, std::nullopt,
                 RunLanguage::toplevel("lang/plt-pretty-big")));
    auto evs = until<Ev::Ready>();
    EXPECT_TRUE(of_kind<ErrorReport>(evs).empty()) << debug_text_of(evs);
    auto values = of_kind<Ev::Value>(evs);
    ASSERT_EQ(values.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(values[0].text, "42");
    auto outs = of_kind<Ev::Output>(evs);
    ASSERT_EQ(outs.size(), 1u) << debug_text_of(evs);
    EXPECT_EQ(outs[0].text, "5");
    runner.reset();  // before the X server goes away
}

}  // namespace
}  // namespace vandrel::test
