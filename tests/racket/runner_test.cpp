// The real runner.rkt driven through its standard streams: requests are
// written as the IDE writes them, events are parsed from its output lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "racket/backend_programs.h"

namespace vandrel::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

const char* kDefaultOptions =
    R"({"instrument":"errortrace","submodules":["main","test"],"memory_limit_mb":null,)"
    R"("breakpoints":[],"print_width":80,"trace":false})";
const char* kModule = R"({"kind":"module"})";

std::string run_line(const std::string& source, size_t offset = 0, const std::string& path = "",
                     const std::string& language = kModule) {
    return std::string(R"({"cmd":"run","path":)") + (path.empty() ? "null" : json(path).dump()) +
           R"(,"source":)" + json(source).dump() + R"(,"offset":)" + std::to_string(offset) +
           R"(,"language":)" + language + R"(,"options":)" + kDefaultOptions + "}";
}

std::string eval_line(int id, const std::string& source) {
    return R"({"cmd":"eval","id":)" + std::to_string(id) + R"(,"source":)" + json(source).dump() + "}";
}

const std::string kBslHeader =
    ";; The first three lines of this file were inserted by DrRacket. They record metadata\n"
    ";; about the language level of this file in a form that our tools can easily process.\n"
    "#reader(lib \"htdp-beginner-reader.ss\" \"lang\")((modname foo) (read-case-sensitive #t) "
    "(teachpacks ()) (htdp-settings #(#t constructor repeating-decimal #f #t none #f () #f)))\n";

const std::string kSdpAdvancedHeader =
    ";; Die ersten drei Zeilen dieser Datei wurden von DrRacket eingefügt. Sie enthalten Metadaten\n"
    ";; über die Sprachebene dieser Datei in einer Form, die DrRacket verarbeiten kann.\n"
    "#reader(lib \"advanced-reader.rkt\" \"deinprogramm\" \"sdp\")((modname foo) "
    "(read-case-sensitive #f) (teachpacks ()) (deinprogramm-settings "
    "#(#f write repeating-decimal #f #t none datum #f ())))\n";

// Length in characters (what the IDE sends as offset), not in bytes.
size_t char_length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

class Runner : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend_folder().ok) << "backend programs failed to install or compile";
    }

    void start(const std::vector<std::string>& env = {}) {
        pipe = RacketPipe::start({"racket", backend_folder().dir + "/runner.rkt"}, env);
        ASSERT_TRUE(pipe);
    }

    // Reads events until one has "ev" == ev; gives every event read by this
    // call, the matching one last, or fails the test on timeout.
    std::vector<json> until(const std::string& ev, std::chrono::seconds timeout = 30s) {
        std::vector<json> got;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto line = pipe->read_line(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
            if (!line) break;
            json js = json::parse(*line, nullptr, false);
            EXPECT_FALSE(js.is_discarded()) << "not JSON: " << *line;
            if (js.is_discarded()) continue;
            if (js.value("ev", "") == "log") continue;  // library warnings may come at any time
            got.push_back(js);
            if (js.value("ev", "") == ev) return got;
        }
        ADD_FAILURE() << "no \"" << ev << "\" event; got " << json(got).dump()
                      << "\nstderr: " << pipe->stderr_text();
        return got;
    }

    static std::vector<json> of_kind(const std::vector<json>& evs, const std::string& ev) {
        std::vector<json> out;
        for (const auto& e : evs)
            if (e.value("ev", "") == ev) out.push_back(e);
        return out;
    }

    std::unique_ptr<RacketPipe> pipe;
};

TEST_F(Runner, OutputKeepsOrderAcrossStreams) {
    start();
    pipe->send(run_line("#lang racket/base\n(display \"a\")(display \"b\" (current-error-port))(display \"c\")"));
    auto evs = until("ready");
    auto outs = of_kind(evs, "output");
    ASSERT_EQ(outs.size(), 3u) << json(evs).dump();
    EXPECT_EQ(outs[0], json({{"ev", "output"}, {"stream", "out"}, {"text", "a"}}));
    EXPECT_EQ(outs[1], json({{"ev", "output"}, {"stream", "err"}, {"text", "b"}}));
    EXPECT_EQ(outs[2], json({{"ev", "output"}, {"stream", "out"}, {"text", "c"}}));
    EXPECT_EQ(evs.front()["ev"], "started");
    EXPECT_EQ(evs.front()["language"], "module");
    EXPECT_TRUE(evs.back()["id"].is_null());
}

TEST_F(Runner, LargeWriteIsOneOutputEvent) {
    start();
    pipe->send(run_line("#lang racket/base\n(display (make-string 100000 #\\x))"));
    auto outs = of_kind(until("ready"), "output");
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0]["text"].get<std::string>(), std::string(100000, 'x'));
}

TEST_F(Runner, InputWantedThenInputThenEof) {
    start();
    pipe->send(run_line("#lang racket/base\n(write (read-line))\n(write (read-line))"));
    auto evs = until("input-wanted");
    pipe->send(R"({"cmd":"input","text":"x\n"})");
    evs = until("input-wanted");
    auto outs = of_kind(evs, "output");
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0]["text"], "\"x\"");
    pipe->send(R"({"cmd":"input-eof"})");
    evs = until("ready");
    outs = of_kind(evs, "output");
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0]["text"], "#<eof>");
    EXPECT_TRUE(of_kind(evs, "input-wanted").empty());
}

TEST_F(Runner, ValuesPrintedOneByOneAndVoidPrintsNothing) {
    start();
    pipe->send(run_line("#lang racket/base\n1\n(values 2 3)\n(void)"));
    auto evs = until("ready");
    std::vector<std::string> texts;
    for (const auto& v : of_kind(evs, "value")) {
        texts.push_back(v["text"]);
        EXPECT_EQ(v["segments"], json::array({{{"text", v["text"]}}}));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(evs.size(), 5u) << json(evs).dump();  // started, 3 values, ready
}

TEST_F(Runner, ModuleLanguageNeedsExactlyOneModule) {
    const std::string message =
        "Module Language: only a module expression is allowed, either\n"
        "    #lang <language-name>\n or\n    (module <name> <language> ...)\n";
    struct Case {
        const char* source;
        const char* kind;
        std::string message;
        int pos;  // of the reported location, -1 for none
    };
    const Case cases[] = {
        {"", "runtime", message, -1},
        {"(module m racket/base 1)\n(+ 1 2)", "syntax", message.substr(0, message.size() - 1), 25},
    };
    for (const auto& c : cases) {
        start();
        pipe->send(run_line(c.source));
        auto evs = until("ready");
        auto errors = of_kind(evs, "error");
        ASSERT_EQ(errors.size(), 1u) << c.source;
        EXPECT_EQ(errors[0]["kind"], c.kind);
        EXPECT_EQ(errors[0]["message"], c.message);
        if (c.pos < 0) {
            EXPECT_TRUE(errors[0]["srclocs"].empty());
        } else {
            ASSERT_EQ(errors[0]["srclocs"].size(), 1u);
            EXPECT_EQ(errors[0]["srclocs"][0]["pos"], c.pos);
        }
        pipe.reset();
    }
}

TEST_F(Runner, ErrorInInteractionStopsLaterForms) {
    start();
    pipe->send(run_line("#lang racket/base\n"));
    until("ready");
    pipe->send(eval_line(1, "(define x 41) (car 1) (display 2)"));
    auto evs = until("ready");
    EXPECT_EQ(evs.back()["id"], 1);
    ASSERT_EQ(of_kind(evs, "error").size(), 1u);
    const json err = of_kind(evs, "error")[0];
    EXPECT_EQ(err["kind"], "runtime");
    EXPECT_TRUE(err["srclocs"][0]["path"].is_null());
    EXPECT_EQ(err["srclocs"][0]["pos"], 14);  // 0-based within the input
    EXPECT_TRUE(of_kind(evs, "output").empty()) << json(evs).dump();
    pipe->send(eval_line(2, "(+ x 1)"));
    evs = until("ready");
    ASSERT_EQ(of_kind(evs, "value").size(), 1u);
    EXPECT_EQ(of_kind(evs, "value")[0]["text"], "42");
    EXPECT_EQ(evs.back()["id"], 2);
}

TEST_F(Runner, ExitSendsItsCodeAndEndsTheProcess) {
    struct Case {
        const char* call;
        int event_code;
        int process_code;
    };
    const Case cases[] = {{"(exit 3)", 3, 3}, {"(exit 300)", 300, 0}, {"(exit 'done)", 0, 0}};
    for (const auto& c : cases) {
        start();
        pipe->send(run_line(std::string("#lang racket/base\n(display \"bye\")\n") + c.call +
                            "\n(display \"never\")"));
        auto evs = until("exit");
        ASSERT_EQ(evs.size(), 3u) << json(evs).dump();
        EXPECT_EQ(evs[1]["text"], "bye");
        EXPECT_EQ(evs[2]["code"], c.event_code) << c.call;
        EXPECT_EQ(pipe->wait_exit(10s), std::optional<int>(c.process_code)) << c.call;
        pipe.reset();
    }
}

TEST_F(Runner, ProgramThatShutsItsCustodianEndsRunnerWithCodeOne) {
    start();
    pipe->send(run_line("#lang racket/base\n(custodian-shutdown-all (current-custodian))"));
    auto evs = until("exit");
    auto errors = of_kind(evs, "error");
    ASSERT_EQ(errors.size(), 1u) << json(evs).dump();
    EXPECT_EQ(errors[0]["message"], "The evaluation thread is no longer running.");
    EXPECT_EQ(evs.back()["code"], 1);
    EXPECT_EQ(pipe->wait_exit(10s), std::optional<int>(1));
}

TEST_F(Runner, WriteEndingInsideUtf8CharacterSendsItWholeLater) {
    start();
    // "h" and the first byte of "é", a pause longer than the flush period,
    // then the second byte of "é" and "!".
    pipe->send(run_line("#lang racket/base\n(write-bytes (bytes 104 195))\n(sleep 0.2)\n"
                        "(void (write-bytes (bytes 169 33)))"));
    auto outs = of_kind(until("ready"), "output");
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_EQ(outs[0]["text"], "h");
    EXPECT_EQ(outs[1]["text"], "\u00e9!");
}

TEST_F(Runner, ImagesInsideValuesAndDisplayedImages) {
    start();
    pipe->send(run_line("#lang racket/base\n(require 2htdp/image)\n"
                        "(list 1 (circle 1 \"solid\" \"red\") 2)\n(display (square 3 \"solid\" \"blue\"))"));
    auto evs = until("ready");
    auto values = of_kind(evs, "value");
    ASSERT_EQ(values.size(), 1u);
    const auto& segs = values[0]["segments"];
    ASSERT_EQ(segs.size(), 3u) << values[0].dump();
    EXPECT_EQ(segs[0], json({{"text", "(list 1 "}}));
    EXPECT_EQ(segs[1]["width"], 2);
    EXPECT_EQ(segs[2], json({{"text", " 2)"}}));
    EXPECT_EQ(values[0]["text"], "(list 1  2)");
    auto outs = of_kind(evs, "output");
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0]["text"], "");
    EXPECT_EQ(outs[0]["image"]["width"], 3);
    EXPECT_EQ(outs[0]["image"]["height"], 3);
}

TEST_F(Runner, CompletionsFromTheProgramNamespace) {
    start();
    pipe->send(R"({"cmd":"complete","id":4,"prefix":"str"})");
    auto evs = until("completions");
    EXPECT_EQ(evs.back(), json({{"ev", "completions"}, {"id", 4}, {"items", json::array()}}));
    pipe->send(run_line("#lang racket/base\n(define string-zfrobnicate 1)"));
    until("ready");
    pipe->send(R"({"cmd":"complete","id":5,"prefix":"string-a"})");
    auto items = until("completions").back()["items"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(items.begin(), items.end(), "string-append"), items.end());
    for (const auto& i : items) EXPECT_EQ(i.rfind("string-a", 0), 0u) << i;
    pipe->send(R"({"cmd":"complete","id":6,"prefix":"string-z"})");
    EXPECT_EQ(until("completions").back()["items"], json::array({"string-zfrobnicate"}));
    pipe->send(R"({"cmd":"complete","id":7,"prefix":""})");
    items = until("completions").back()["items"].get<std::vector<std::string>>();
    EXPECT_EQ(items.size(), 200u);
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));
}

TEST_F(Runner, ImageValueArrivesAsPngSegment) {
    start();
    pipe->send(run_line("#lang racket/base\n(require 2htdp/image)\n(circle 5 \"solid\" \"red\")"));
    auto values = of_kind(until("ready"), "value");
    ASSERT_EQ(values.size(), 1u);
    const auto& segs = values[0]["segments"];
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0]["png"].get<std::string>().rfind("iVBORw0KGgo", 0), 0u);  // PNG signature
    EXPECT_EQ(segs[0]["width"], 10);
    EXPECT_EQ(segs[0]["height"], 10);
    EXPECT_EQ(values[0]["text"], "");
}

TEST_F(Runner, BeginningStudentErrorsAtVisiblePositions) {
    struct Case {
        std::string body;
        std::string culprit;  // the text the error must point at
        const char* kind;
        int line;
    };
    const Case cases[] = {
        {"(define x 1)\n(define y)", "(define y)", "syntax", 2},
        {"(define (f x) (+ x 1))\n\n(f \"a\")", "(+ x 1)", "runtime", 1},
    };
    for (const auto& c : cases) {
        start();
        pipe->send(run_line(kBslHeader + c.body, char_length(kBslHeader)));
        auto errors = of_kind(until("ready"), "error");
        ASSERT_EQ(errors.size(), 1u) << c.body;
        EXPECT_EQ(errors[0]["kind"], c.kind);
        ASSERT_FALSE(errors[0]["srclocs"].empty());
        const auto& loc = errors[0]["srclocs"][0];
        EXPECT_EQ(loc["pos"], c.body.find(c.culprit)) << errors[0].dump();
        EXPECT_EQ(loc["span"], c.culprit.size());
        EXPECT_EQ(loc["line"], c.line);
        EXPECT_TRUE(loc["path"].is_null());
        pipe.reset();
    }
}

TEST_F(Runner, ErrortraceReportsFrameInsideFunction) {
    std::string dir = make_temp_dir("vandrel-user");
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/prog.rkt";
    const std::string source = "#lang racket/base\n(define (f x)\n  (car x))\n(f 1)\n";
    install_files(dir, {{"prog.rkt", source}});
    start();
    pipe->send(run_line(source, 0, path));
    auto errors = of_kind(until("ready"), "error");
    std::filesystem::remove_all(dir);
    ASSERT_EQ(errors.size(), 1u);
    const auto& stack = errors[0]["stack"];
    ASSERT_FALSE(stack.empty()) << errors[0].dump();
    EXPECT_EQ(stack[0]["name"], "(car x)");
    EXPECT_EQ(stack[0]["path"], path);
    EXPECT_EQ(stack[0]["line"], 3);
    EXPECT_EQ(stack[0]["col"], 2);
    EXPECT_EQ(stack[0]["pos"], source.find("(car x)"));
    EXPECT_EQ(stack[0]["span"], 7);
    EXPECT_EQ(errors[0]["srclocs"][0]["pos"], source.find("(car x)"));
}

TEST_F(Runner, BreakStopsEndlessLoopAndInteractionsGoOn) {
    start();
    pipe->send(run_line("#lang racket/base\n(displayln \"go\")\n(let loop () (loop))"));
    until("output");
    std::this_thread::sleep_for(100ms);
    pipe->send(R"({"cmd":"break"})");
    auto evs = until("ready");
    auto errors = of_kind(evs, "error");
    ASSERT_EQ(errors.size(), 1u) << json(evs).dump();
    EXPECT_EQ(errors[0]["kind"], "break");
    EXPECT_TRUE(evs.back()["id"].is_null());
    pipe->send(eval_line(7, "(+ 1 2)"));
    evs = until("ready");
    ASSERT_EQ(of_kind(evs, "value").size(), 1u);
    EXPECT_EQ(of_kind(evs, "value")[0]["text"], "3");
    EXPECT_EQ(evs.back()["id"], 7);
}

TEST_F(Runner, KillingTheGroupEndsRunnerAndItsChildren) {
    start();
    pipe->send(run_line("#lang racket/base\n(define-values (p o i e) (subprocess #f #f #f \"/bin/sleep\" \"300\"))\n"
                        "(display (subprocess-pid p))"));
    auto outs = of_kind(until("ready"), "output");
    ASSERT_EQ(outs.size(), 1u);
    pid_t child = std::stoi(outs[0]["text"].get<std::string>());
    pid_t runner = pipe->pid();
    ASSERT_EQ(::kill(child, 0), 0);
    pipe.reset();
    EXPECT_EQ(::kill(runner, 0), -1);
    // The orphaned child is reaped by init shortly after it dies.
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = ::kill(child, 0) == -1 && errno == ESRCH;
        if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone);
}

TEST_F(Runner, StdinEndEndsRunnerWithCodeZero) {
    start();
    pipe->send(run_line("#lang racket/base\n(display 1)"));
    until("ready");
    pipe->close_stdin();
    EXPECT_EQ(pipe->wait_exit(10s), std::optional<int>(0));
}

TEST_F(Runner, LevelEightFileRuns) {
    start();
    pipe->send(run_line(kSdpAdvancedHeader + "(define x 5)\n(+ x 1)", char_length(kSdpAdvancedHeader)));
    auto evs = until("ready");
    EXPECT_TRUE(of_kind(evs, "error").empty()) << json(evs).dump();
    auto values = of_kind(evs, "value");
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values[0]["text"], "6");
}

TEST_F(Runner, R5rsTopLevelProgram) {
    start();
    pipe->send(run_line("(define (f x) (* x 2))\n(f 21)\n'(1 2)\n(car '())", 0, "",
                        R"({"kind":"toplevel","init":"r5rs"})"));
    auto evs = until("ready");
    EXPECT_EQ(evs.front()["language"], "toplevel");
    auto values = of_kind(evs, "value");
    ASSERT_EQ(values.size(), 2u) << json(evs).dump();
    EXPECT_EQ(values[0]["text"], "42");
    EXPECT_EQ(values[1]["text"], "(1 2)");
    auto errors = of_kind(evs, "error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["srclocs"][0]["line"], 4);
}

TEST_F(Runner, PrettyBigUnderXvfb) {
    auto x = Xvfb::start();
    ASSERT_TRUE(x) << "Xvfb did not start";
    start({"DISPLAY=" + x->display()});
    pipe->send(run_line("(define (f x) (* x 2))\n(f 21)\n(printf \"~a\" 5)", 0, "",
                        R"({"kind":"toplevel","init":"lang/plt-pretty-big"})"));
    auto evs = until("ready");
    EXPECT_TRUE(of_kind(evs, "error").empty()) << json(evs).dump();
    auto values = of_kind(evs, "value");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0]["text"], "42");
    pipe.reset();
}

}  // namespace
}  // namespace vandrel::test
