// The real stepper.rkt driven the way the app drives it: the installer puts
// the programs into a private cache folder, start_stepper starts a stepper
// with its first request, and the steps come back decoded on its channel.
// The stepper runs requests one after another, so the suite's runs share one
// process; a test about the process itself starts its own. Every stepper is
// killed when its suite or test ends, and the shared one also when a test
// fails, since a failed test may leave it in the middle of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/json.h"
#include "platform/png.h"
#include "racket/lang.h"
#include "racket/protocol_stepper.h"
#include "runner_support.h"
#include "support/racket_pipe.h"
#include "support/utf32.h"

namespace vandrel {

inline void PrintTo(const StepExpr& e, std::ostream* os) {
    *os << json::debug_quote(e.text) << " [";
    for (const auto& [a, b] : e.highlights) *os << "[" << a << "," << b << "]";
    *os << "]";
}

}  // namespace vandrel

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;
using SEv = StepperEvent;

std::string describe(const SEv& e) {
    std::string out;
    auto exprs = [&](const std::vector<StepExpr>& es) {
        for (const auto& x : es) out += " " + json::debug_quote(x.text);
    };
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, SEv::Step>) {
                out = "step " + std::to_string(v.index) + " " + v.kind + " before:";
                exprs(v.before);
                out += " after:";
                exprs(v.after);
            } else if constexpr (std::is_same_v<T, SEv::StepError>) {
                out = "step-error " + std::to_string(v.index) + " " + json::debug_quote(v.message);
                exprs(v.before);
            } else if constexpr (std::is_same_v<T, SEv::Error>) {
                out = "error " + json::debug_quote(v.message);
            } else if constexpr (std::is_same_v<T, SEv::Paused>) {
                out = "paused " + std::to_string(v.count);
            } else if constexpr (std::is_same_v<T, SEv::Finished>) {
                out = "finished " + std::to_string(v.count);
            } else {
                out = "terminated, stderr: " + v.stderr;
            }
        },
        e.event);
    return out;
}

std::string describe_all(const std::vector<SEv>& events) {
    std::string out;
    for (const auto& e : events) out += describe(e) + "\n";
    return out;
}

template <class T>
std::vector<T> of(const std::vector<SEv>& events) {
    std::vector<T> out;
    for (const auto& e : events)
        if (const T* v = std::get_if<T>(&e.event)) out.push_back(*v);
    return out;
}

StepperRequest::Step step_request(std::string source, std::string level = "beginner", std::uint32_t width = 60) {
    StepperRequest::Step s;
    s.source = std::move(source);
    s.level = std::move(level);
    s.width = width;
    return s;
}

// A step request written by hand, for fields the app's encoder cannot
// express (a missing level, a negative or fractional width).
std::string raw_step_line(const std::string& source, const std::string& extra_fields) {
    return "{\"cmd\":\"step\",\"path\":null,\"source\":" + json::to_string(source) + extra_fields + "}";
}

class Stepper : public ::testing::Test {
protected:
    static void TearDownTestSuite() { shared_.reset(); }

    void SetUp() override {
        const auto& installed = installed_backend();
        ASSERT_TRUE(installed.env) << installed.problem;
    }

    void TearDown() override {
        // A run cut short or an event nobody read would reach the next test.
        if (shared_ && (HasFailure() || shared_->receiver.try_receive())) shared_.reset();
    }

    // A stepper of this test's own, started with `step` (and the document's
    // folder as its working directory); dropping a previous one kills it.
    void start(StepperRequest::Step step, std::optional<std::filesystem::path> document = std::nullopt) {
        stepper = nullptr;
        own_.reset();
        auto started = start_stepper(*installed_backend().env, StepperStart{std::move(step), std::move(document)});
        ASSERT_TRUE(started) << started.error().text();
        own_.emplace(std::move(*started));
        stepper = &*own_;
    }

    // `step` queued on the suite's stepper, which the first one starts.
    void send(StepperRequest::Step step) {
        stepper = nullptr;
        if (!shared_) {
            auto started = start_stepper(*installed_backend().env, StepperStart{std::move(step), std::nullopt});
            ASSERT_TRUE(started) << started.error().text();
            shared_.emplace(std::move(*started));
        } else {
            auto w = write_stepper_request(shared_->backend, StepperRequest{std::move(step)});
            ASSERT_TRUE(w) << w.error().text();
        }
        stepper = &*shared_;
    }

    void write_line(const std::string& line) {
        auto w = stepper->backend.write_all(line + "\n");
        EXPECT_TRUE(w) << w.error().text();
    }

    // Events up to and including the first of alternative T; fails the test
    // when none arrives in time or the stepper's output ends first.
    template <class T>
    std::vector<SEv> until(std::chrono::seconds timeout = 120s) {
        std::vector<SEv> got;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            auto left = deadline - std::chrono::steady_clock::now();
            if (left <= 0s) break;
            auto e = stepper->receiver.receive_for(left);
            if (!e) break;
            got.push_back(std::move(*e));
            if (std::holds_alternative<T>(got.back().event)) return got;
            if (std::holds_alternative<SEv::Terminated>(got.back().event)) break;
        }
        ADD_FAILURE() << "expected event did not arrive; got:\n"
                      << describe_all(got) << "stderr: " << stepper->backend.stderr_text();
        return got;
    }

    // The events of one run on the suite's stepper: up to its `finished`.
    std::vector<SEv> run(StepperRequest::Step step) {
        send(std::move(step));
        if (!stepper) return {};
        return until<SEv::Finished>();
    }

    SpawnedBackend<StepperEvent>* stepper = nullptr;  // the one the test talks to

private:
    std::optional<SpawnedBackend<StepperEvent>> own_;
    static inline std::optional<SpawnedBackend<StepperEvent>> shared_;
};

std::uint64_t finished_count(const std::vector<SEv>& evs) {
    auto f = of<SEv::Finished>(evs);
    return f.empty() ? ~std::uint64_t{0} : f.back().count;
}

// The width and height in a PNG's header.
std::pair<std::uint32_t, std::uint32_t> step_png_size(const std::string& base64) {
    auto bytes = base64_decode(base64);
    if (!bytes || bytes->size() < 24) return {0, 0};
    auto image = image_from_png(std::move(*bytes));
    return image ? std::pair{image->width, image->height} : std::pair<std::uint32_t, std::uint32_t>{0, 0};
}

// ---------------------------------------------------------------------------
// Steps, highlights and positions
// ---------------------------------------------------------------------------

TEST_F(Stepper, ArithmeticStepsWithHighlightsAndSourceSpans) {
    auto evs = run(step_request("(+ 1 (* 2 3))"));
    auto steps = of<SEv::Step>(evs);
    ASSERT_EQ(steps.size(), 2u) << describe_all(evs);

    EXPECT_EQ(steps[0].index, 0u);
    EXPECT_EQ(steps[0].kind, "normal");
    EXPECT_EQ(steps[0].before, (std::vector<StepExpr>{{"(+ 1 (* 2 3))", {{5, 12}}}}));
    EXPECT_EQ(steps[0].after, (std::vector<StepExpr>{{"(+ 1 6)", {{5, 6}}}}));
    EXPECT_EQ(steps[0].before_src, (SrcSpan{5, 7}));
    EXPECT_TRUE(steps[0].images.empty());

    EXPECT_EQ(steps[1].index, 1u);
    EXPECT_EQ(steps[1].before, (std::vector<StepExpr>{{"(+ 1 6)", {{0, 7}}}}));
    EXPECT_EQ(steps[1].after, (std::vector<StepExpr>{{"7", {{0, 1}}}}));
    EXPECT_EQ(steps[1].before_src, (SrcSpan{0, 13}));

    EXPECT_EQ(evs.back(), SEv{SEv::Finished{2}});
    EXPECT_EQ(evs.size(), 3u) << describe_all(evs);
}

// Requests are run one after another in one process; fields the app's
// encoder always writes may be missing or odd when written by hand.
TEST_F(Stepper, MissingLevelAndOddWidthsUseTheDefaults) {
    const std::string a40(40, 'a'), b40(40, 'b');
    const std::string source = "(string-append \"" + a40 + "\" \"" + b40 + "\")";
    send(step_request(source, "beginner", 120));
    ASSERT_TRUE(stepper);
    // Queued behind the first run: no level (beginner), then widths that
    // are not exact positive integers, or none at all (72).
    write_line(raw_step_line("(+ 1 2)", ""));
    for (const char* width : {",\"width\":0", ",\"width\":-3", ",\"width\":2.5", "", ",\"width\":null"})
        write_line(raw_step_line(source, width));

    auto wide = of<SEv::Step>(until<SEv::Finished>());
    ASSERT_FALSE(wide.empty());
    EXPECT_EQ(wide[0].before.at(0).text.find('\n'), std::string::npos) << wide[0].before.at(0).text;

    auto no_level = until<SEv::Finished>();
    EXPECT_EQ(of<SEv::Step>(no_level).size(), 1u) << describe_all(no_level);
    EXPECT_EQ(finished_count(no_level), 1u);

    for (const char* width : {"0", "-3", "2.5", "absent", "null"}) {
        SCOPED_TRACE(width);
        auto steps = of<SEv::Step>(until<SEv::Finished>());
        ASSERT_FALSE(steps.empty());
        const std::string& text = steps[0].before.at(0).text;
        EXPECT_NE(text.find('\n'), std::string::npos) << text;
        std::size_t start = 0, longest = 0;
        while (start <= text.size()) {
            std::size_t nl = text.find('\n', start);
            if (nl == std::string::npos) nl = text.size();
            longest = std::max(longest, nl - start);
            start = nl + 1;
        }
        EXPECT_LE(longest, 72u) << text;
    }
}

TEST_F(Stepper, StepErrorCarriesTheStepThatRaised) {
    auto evs = run(step_request("(/ 1 0)"));
    auto errors = of<SEv::StepError>(evs);
    ASSERT_EQ(errors.size(), 1u) << describe_all(evs);
    EXPECT_EQ(errors[0].message, "/: division by zero");
    ASSERT_EQ(errors[0].before.size(), 1u);
    EXPECT_NE(errors[0].before[0].text.find("(/ 1 0)"), std::string::npos);
    EXPECT_EQ(errors[0].before_src, (SrcSpan{0, 7}));
    EXPECT_TRUE(of<SEv::Error>(evs).empty()) << describe_all(evs);
    EXPECT_EQ(evs.back(), SEv{SEv::Finished{0}});
}

TEST_F(Stepper, SyntaxErrorIsAnErrorThenFinishedZero) {
    auto evs = run(step_request("(define (f x) x)\n(f 1 2)"));
    auto errors = of<SEv::Error>(evs);
    ASSERT_EQ(errors.size(), 1u) << describe_all(evs);
    EXPECT_NE(errors[0].message.find("f: expects only 1 argument, but found 2"), std::string::npos)
        << errors[0].message;
    EXPECT_TRUE(of<SEv::Step>(evs).empty()) << describe_all(evs);
    EXPECT_EQ(evs.back(), SEv{SEv::Finished{0}});
}

// A run-time error ends the stepping with the step that raised, as a run
// stops there: the tests the program has left to run, which the teaching
// module runs on its way out, add no step after it and take none from it.
TEST_F(Stepper, RunTimeErrorIsTheLastStepWhateverTheTests) {
    struct Case {
        std::string source, message;
    };
    const std::string plus = "+: expects a number, given \"two\"";
    const std::vector<Case> cases{
        {"#lang htdp/bsl\n(check-expect (* 1 1) 1)\n(+ 1 \"two\")\n(+ 2 3)", plus},
        {"#lang htdp/bsl\n(+ 1 \"two\")\n(check-expect (* 1 1) 1)", plus},
        {"#lang htdp/isl+\n(define (f x) (/ x 0))\n(check-expect (f 2) 0)\n(+ 1 2)\n(f 3)", "/: division by zero"},
        {"#lang deinprogramm/sdp/beginner\n(check-expect (* 1 1) 1)\n(+ 1 \"two\")",
         "+: Zahl erwartet, \"two\" bekommen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto evs = run(step_request(c.source, "module"));
        EXPECT_TRUE(of<SEv::Error>(evs).empty()) << describe_all(evs);
        ASSERT_GE(evs.size(), 2u) << describe_all(evs);
        const auto* error = std::get_if<SEv::StepError>(&evs[evs.size() - 2].event);
        ASSERT_TRUE(error) << describe_all(evs);
        EXPECT_EQ(error->message, c.message);
        ASSERT_FALSE(error->before.empty());
        ASSERT_TRUE(error->before_src);
        // The step that raised is the program's own expression, not a test's.
        EXPECT_EQ(c.source.substr(error->before_src->pos, error->before_src->span).find("check-expect"),
                  std::string::npos);
        EXPECT_EQ(of<SEv::StepError>(evs).size(), 1u) << describe_all(evs);
    }

    // An error inside a test is the test's failure: the stepping goes on.
    auto evs = run(step_request("#lang htdp/bsl\n(check-expect (/ 1 0) 1)\n(+ 1 2)\n(* 2 3)", "module"));
    auto steps = of<SEv::Step>(evs);
    ASSERT_EQ(steps.size(), 2u) << describe_all(evs);
    EXPECT_EQ(steps[1].after.back().text, "6");
    EXPECT_TRUE(of<SEv::Error>(evs).empty()) << describe_all(evs);
}

// The runs of one process share the test engine: a run's tests, left
// queued when it stopped at an error or run at its end, step in no later run.
TEST_F(Stepper, TestsOfAnEarlierRunStepInNoLaterOne) {
    for (const char* earlier : {"#lang htdp/bsl\n(check-expect (* 1 1) 1)\n(+ 1 \"two\")",
                                "#lang htdp/bsl\n(check-expect (* 1 1) 1)\n(+ 1 2)"}) {
        SCOPED_TRACE(earlier);
        auto first = run(step_request(earlier, "module"));
        EXPECT_FALSE(of<SEv::Step>(first).empty() && of<SEv::StepError>(first).empty()) << describe_all(first);
        auto evs = run(step_request("#lang htdp/bsl\n(* 2 3)", "module"));
        auto steps = of<SEv::Step>(evs);
        ASSERT_EQ(steps.size(), 1u) << describe_all(evs);
        EXPECT_EQ(steps[0].after, (std::vector<StepExpr>{{"6", {{0, 1}}}}));
        EXPECT_EQ(evs.size(), 2u) << describe_all(evs);
    }
}

// A structure shows as Run prints it, at every level with define-struct:
// its fields and nothing else, and no step turns the constructor call into
// its value.
TEST_F(Stepper, StructuresShowAsRunPrintsThem) {
    const std::string source =
        "(define-struct pt (x y))\n(define p (make-pt 3 (make-pt 4 5)))\n(pt-x p)\n(list p)";
    for (const char* level : {"beginner", "beginner-abbr", "intermediate", "intermediate-lambda", "advanced"}) {
        SCOPED_TRACE(level);
        auto evs = run(step_request(source, level));
        auto steps = of<SEv::Step>(evs);
        EXPECT_TRUE(of<SEv::Error>(evs).empty()) << describe_all(evs);
        ASSERT_EQ(steps.size(), 3u) << describe_all(evs);
        EXPECT_EQ(steps[0].before.at(1).text, "(define p (make-pt 3 (make-pt 4 5)))");
        EXPECT_EQ(steps[0].after.at(1).text, "(define p (make-pt 3 (make-pt 4 5)))");
        EXPECT_EQ(steps[0].after.back().text, "(pt-x (make-pt 3 (make-pt 4 5)))");
        EXPECT_EQ(steps[1].after.back().text, "3");
        EXPECT_EQ(steps[2].after.back().text, "(list (make-pt 3 (make-pt 4 5)))");
        for (const auto& s : steps)
            for (const auto& e : s.after) EXPECT_EQ(e.text.find("#false"), std::string::npos) << e.text;
    }
}

// An error message names the program as Run's do: its file, or
// unsaved-editor for a program never saved.
TEST_F(Stepper, ErrorMessagesNameTheProgramsFile) {
    TempDir dir;
    const std::string source = "(define (f x) (g x))\n(f 1)";
    const std::string file = (dir.path / "prog.rkt").string();
    struct Case {
        std::optional<std::string> path;
        std::string named;
    };
    for (const Case& c : {Case{file, file}, Case{std::nullopt, "unsaved-editor"}}) {
        SCOPED_TRACE(c.named);
        StepperRequest::Step step = step_request(source);
        step.path = c.path;
        auto evs = run(std::move(step));
        auto errors = of<SEv::Error>(evs);
        ASSERT_EQ(errors.size(), 1u) << describe_all(evs);
        EXPECT_TRUE(errors[0].message.starts_with(c.named + ":1:15: g: this function is not defined"))
            << errors[0].message;
    }
}

// ---------------------------------------------------------------------------
// Levels and #lang
// ---------------------------------------------------------------------------

TEST_F(Stepper, LangLineNamesTheLevelAndPositionsStayInTheVisibleText) {
    const std::string source = "#lang htdp/isl\n(define (f x) (* x 2))\n(f 3)";
    auto evs = run(step_request(source, "module"));
    auto steps = of<SEv::Step>(evs);
    ASSERT_EQ(steps.size(), 2u) << describe_all(evs);
    ASSERT_TRUE(steps[0].before_src);
    EXPECT_EQ(steps[0].before_src->pos, 38u);
    EXPECT_EQ(source.substr(38, steps[0].before_src->span), "(f 3)");
    EXPECT_EQ(steps[0].before.back(), (StepExpr{"(f 3)", {{0, 5}}}));
    EXPECT_EQ(finished_count(evs), 2u);

    // A function passed as a value is Intermediate Student, an error in
    // Beginning Student.
    auto isl = run(step_request("#lang htdp/isl\n(map add1 (list 1 2))", "module"));
    EXPECT_TRUE(of<SEv::Error>(isl).empty()) << describe_all(isl);
    EXPECT_GT(finished_count(isl), 0u) << describe_all(isl);
    auto bsl = run(step_request("#lang htdp/bsl\n(map add1 (list 1 2))", "module"));
    EXPECT_EQ(of<SEv::Error>(bsl).size(), 1u) << describe_all(bsl);
}

TEST_F(Stepper, LangLinesOfDeinProgrammAndAfterBlockComments) {
    struct Case {
        std::string source;
        std::uint64_t steps;
    };
    const std::string body = "\n(define f (lambda (x) (+ x 1)))\n(f 1)";
    const std::vector<Case> cases{
        {"#lang deinprogramm/sdp/beginner" + body, 2},
        {"#lang deinprogramm/sdp" + body, 2},
        {"#lang deinprogramm/sdp/vanilla" + body, 2},
        {"#| c |#\n#lang htdp/bsl\n(+ 1 2)", 1},
        {"#| a #| nested |# b |#\n; line\n#lang htdp/bsl\n(+ 1 2)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto evs = run(step_request(c.source, "module"));
        EXPECT_EQ(of<SEv::Step>(evs).size(), c.steps) << describe_all(evs);
        EXPECT_TRUE(of<SEv::Error>(evs).empty()) << describe_all(evs);
        EXPECT_EQ(finished_count(evs), c.steps);
    }
}

TEST_F(Stepper, LevelsTheStepperRefuses) {
    struct Case {
        std::string source, level, message;
    };
    const std::vector<Case> cases{
        {"#lang racket\n(+ 1 2)", "module",
         "The stepper only works with the teaching languages (How to Design Programs and DeinProgramm)."},
        {"(+ 1 2)", "module",
         "The stepper only works with the teaching languages (How to Design Programs and DeinProgramm)."},
        {"(+ 1 2)", "sdp-advanced", "The stepper does not support the language level \"sdp-advanced\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level + ": " + c.source);
        auto evs = run(step_request(c.source, c.level));
        const std::vector<SEv> expected{SEv{SEv::Error{c.message}}, SEv{SEv::Finished{0}}};
        EXPECT_EQ(evs, expected) << describe_all(evs);
    }
}

// Every level the app asks the stepper for, with the settings the app sends,
// and Advanced Student, which only the stepper program knows.
TEST_F(Stepper, EveryTeachingLevelSteps) {
    for (LanguageLevel level : {LanguageLevel::Beginner, LanguageLevel::BeginnerAbbr, LanguageLevel::Intermediate,
                                LanguageLevel::IntermediateLambda, LanguageLevel::Advanced,
                                LanguageLevel::SdpBeginner, LanguageLevel::SdpVanilla}) {
        auto id = level.stepper_id("");
        if (level == LanguageLevel::Advanced)
            EXPECT_FALSE(id);
        else
            ASSERT_TRUE(id) << level.id();
        const std::string name = id ? std::string(*id) : "advanced";
        SCOPED_TRACE(name);
        StepperRequest::Step step = step_request("(+ 1 (* 2 3))", name);
        step.settings = teaching_settings_for_level(level).to_json();
        auto evs = run(std::move(step));
        EXPECT_EQ(finished_count(evs), 2u) << describe_all(evs);
        auto steps = of<SEv::Step>(evs);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back().after, (std::vector<StepExpr>{{"7", {{0, 1}}}}));
    }
}

// The options object reaches the level's printer; a null option is one not
// given.
TEST_F(Stepper, TeachingSettingsShapeTheRendering) {
    struct Case {
        std::string settings;
        std::vector<std::string> last_after;
    };
    const std::vector<Case> cases{
        {"{}", {"(list 1 2)", "#false"}},
        {R"({"printing_style":null,"true_false_empty_as_ids":null})", {"(list 1 2)", "#false"}},
        {R"({"printing_style":"quasiquote","true_false_empty_as_ids":true})", {"`(1 2)", "false"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        StepperRequest::Step step = step_request("(cons 1 (cons 2 empty))\n(and true false)");
        auto settings = json::parse(c.settings);
        ASSERT_TRUE(settings);
        step.settings = *settings;
        auto evs = run(std::move(step));
        auto steps = of<SEv::Step>(evs);
        ASSERT_FALSE(steps.empty()) << describe_all(evs);
        std::vector<std::string> texts;
        for (const auto& e : steps.back().after) texts.push_back(e.text);
        EXPECT_EQ(texts, c.last_after);
    }
}

// ---------------------------------------------------------------------------
// Batches of 500
// ---------------------------------------------------------------------------

constexpr const char* kCountdownSteps = "(define (count n) (if (= n 0) 0 (count (- n 1))))\n(count 200)";

std::vector<std::uint64_t> step_indices(const std::vector<SEv>& evs) {
    std::vector<std::uint64_t> out;
    for (const auto& s : of<SEv::Step>(evs)) out.push_back(s.index);
    return out;
}

std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t to) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t i = from; i < to; ++i) out.push_back(i);
    return out;
}

TEST_F(Stepper, PausesAfterFiveHundredStepsUntilMore) {
    start(step_request(kCountdownSteps));
    ASSERT_TRUE(stepper);
    auto first = until<SEv::Paused>(300s);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(), SEv{SEv::Paused{500}});
    EXPECT_EQ(step_indices(first), range(0, 500));
    EXPECT_EQ(first.size(), 501u) << describe(first.front());

    // Held: nothing more until asked.
    EXPECT_FALSE(stepper->receiver.receive_for(2s));

    send_stepper_more(stepper->backend);
    auto rest = until<SEv::Finished>(300s);
    EXPECT_EQ(step_indices(rest), range(500, 803));
    EXPECT_EQ(rest.back(), SEv{SEv::Finished{803}});
    EXPECT_EQ(rest.size(), 304u);

    // With its input closed after `finished` the process ends.
    stepper->backend.close_stdin();
    auto end = until<SEv::Terminated>(60s);
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(end.size(), 1u) << describe_all(end);
    EXPECT_EQ(wait_exit_status(stepper->backend, 30s), std::optional<int>(0));
}

TEST_F(Stepper, MoreSentAheadLetsThePauseThrough) {
    send(step_request(kCountdownSteps));
    ASSERT_TRUE(stepper);
    send_stepper_more(stepper->backend);
    auto evs = until<SEv::Finished>(300s);
    EXPECT_EQ(step_indices(evs), range(0, 803));
    ASSERT_EQ(evs.size(), 805u) << describe_all(evs);
    EXPECT_EQ(evs[500], SEv{SEv::Paused{500}});
    EXPECT_EQ(evs.back(), SEv{SEv::Finished{803}});
}

// ---------------------------------------------------------------------------
// Images and teachpacks
// ---------------------------------------------------------------------------

TEST_F(Stepper, ImagesBecomePlaceholdersNumberedPerStep) {
    StepperRequest::Step step = step_request("(define c (circle 5 \"solid\" \"red\"))\n(beside c c)");
    step.teachpacks = {"(lib \"image.rkt\" \"2htdp\")"};
    auto evs = run(std::move(step));
    auto steps = of<SEv::Step>(evs);
    ASSERT_GE(steps.size(), 3u) << describe_all(evs);
    EXPECT_TRUE(of<SEv::Error>(evs).empty()) << describe_all(evs);

    const std::string circle = utf8(std::u32string(1, kFirstImagePlaceholder));
    auto count_of = [](const std::string& text, const std::string& needle) {
        std::size_t n = 0;
        for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    };
    // The step that replaces the second c: both arguments are the circle.
    auto second_c = std::find_if(steps.begin(), steps.end(), [&](const SEv::Step& s) {
        return !s.after.empty() && count_of(s.after.back().text, circle) == 2 &&
               s.after.back().text.starts_with("(beside");
    });
    ASSERT_NE(second_c, steps.end()) << describe_all(evs);
    ASSERT_EQ(second_c->images.size(), 1u);
    EXPECT_EQ(second_c->images.begin()->first, "983040");
    EXPECT_EQ(step_png_size(second_c->images.begin()->second), (std::pair<std::uint32_t, std::uint32_t>{10, 10}));
    EXPECT_EQ(second_c->images.begin()->second.find('\n'), std::string::npos);

    for (const auto& s : steps) {
        SCOPED_TRACE(s.index);
        std::string texts;
        for (const auto& e : s.before) texts += e.text;
        for (const auto& e : s.after) texts += e.text;
        for (const auto& [key, png] : s.images) {
            auto code = image_key_code_point(key);
            ASSERT_TRUE(code) << key;
            EXPECT_GE(*code, kFirstImagePlaceholder);
            EXPECT_NE(texts.find(utf8(std::u32string(1, *code))), std::string::npos) << key;
        }
    }
}

// A picture in the program text arrives in the request's images and comes
// back in the steps that show it.
TEST_F(Stepper, ImageInTheSourceIsShownInTheSteps) {
    auto rect = encode_png_base64(std::vector<std::uint8_t>(3 * 2 * 4, 0x80), 3, 2);
    ASSERT_TRUE(rect);
    StepperRequest::Step step =
        step_request("(define x " + utf8(std::u32string(1, kFirstImagePlaceholder)) + ")\n(+ 1 2)");
    step.images = {{"983040", *rect->png_base64}};
    auto evs = run(std::move(step));
    auto steps = of<SEv::Step>(evs);
    ASSERT_EQ(steps.size(), 1u) << describe_all(evs);
    ASSERT_EQ(steps[0].before.size(), 2u);
    EXPECT_EQ(steps[0].before[0].text, "(define x " + utf8(std::u32string(1, kFirstImagePlaceholder)) + ")");
    ASSERT_EQ(steps[0].images.size(), 1u);
    EXPECT_EQ(step_png_size(steps[0].images.at("983040")), (std::pair<std::uint32_t, std::uint32_t>{3, 2}));
    // The picture is one character of the visible text.
    EXPECT_EQ(steps[0].before_src, (SrcSpan{13, 7}));
}

TEST_F(Stepper, TeachpackThatDoesNotReadDoesNotStopStepping) {
    StepperRequest::Step step = step_request("(+ 1 2)");
    step.teachpacks = {"(lib"};
    auto evs = run(std::move(step));
    auto steps = of<SEv::Step>(evs);
    ASSERT_EQ(steps.size(), 1u) << describe_all(evs);
    EXPECT_EQ(steps[0].after.back(), (StepExpr{"3", {{0, 1}}}));
    EXPECT_EQ(finished_count(evs), 1u);
}

// ---------------------------------------------------------------------------
// Requests and the process
// ---------------------------------------------------------------------------

// A teachpack named by a relative file is found beside the saved document.
TEST_F(Stepper, SavedDocumentStepsInItsFolder) {
    TempDir dir;
    write_all(dir.path / "tp.rkt", "#lang racket/base\n(provide double)\n(define (double x) (* 2 x))\n");
    StepperRequest::Step step = step_request("(+ 1 (double 4))");
    step.teachpacks = {"\"tp.rkt\""};
    start(std::move(step), dir.path / "prog.rkt");
    ASSERT_TRUE(stepper);
    auto evs = until<SEv::Finished>();
    EXPECT_TRUE(of<SEv::Error>(evs).empty()) << describe_all(evs);
    auto steps = of<SEv::Step>(evs);
    ASSERT_FALSE(steps.empty()) << describe_all(evs);
    EXPECT_EQ(steps.back().after.back().text, "9");
}

TEST_F(Stepper, UnknownCommandsAreIgnored) {
    send(step_request("(+ 1 2)"));
    ASSERT_TRUE(stepper);
    write_line("{\"cmd\":\"frobnicate\"}\nnot json\n{\"cmd\":\"step\",\"source\":\"(* 2 3)\",\"level\":\"beginner\"}");
    auto one = until<SEv::Finished>();
    EXPECT_EQ(finished_count(one), 1u) << describe_all(one);
    auto two = until<SEv::Finished>();
    auto steps = of<SEv::Step>(two);
    ASSERT_EQ(steps.size(), 1u) << describe_all(two);
    EXPECT_EQ(steps[0].after.back().text, "6");
}

// Nobody can read another event once the app's end of the output is gone;
// the stepper ends instead of hanging in the middle of a step.
TEST(StepperProcess, EndsWhenItsOutputIsGone) {
    const auto& installed = installed_backend();
    ASSERT_TRUE(installed.env) << installed.problem;
    auto pipe = RacketPipe::start({installed.env->racket.string(), (installed.env->folder / "stepper.rkt").string()});
    ASSERT_TRUE(pipe);
    ASSERT_TRUE(pipe->send(raw_step_line(kCountdownSteps, ",\"level\":\"beginner\"")));
    // The first step shows the model is running; the next ones fill the pipe.
    ASSERT_TRUE(pipe->read_line(120s)) << pipe->stderr_text();
    pipe->close_stdout();
    EXPECT_EQ(pipe->wait_exit(120s), std::optional<int>(1)) << pipe->stderr_text();
}

}  // namespace
}  // namespace vandrel::test
