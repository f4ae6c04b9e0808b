// The code waiting for a running call, found around the call site and shown
// with the call as a slot and earlier work by value.
#include "visualizer/continuation.h"

#include <gtest/gtest.h>

#include "visualizer/fixture_recording.h"
#include "visualizer/viz_values.h"

namespace vandrel {
namespace {

using namespace test;

// A recording of `source` with one step whose frame 0 is the call at the
// first occurrence of `call`; the top level waits for it.
struct Waiting {
    VizRecording recording;
    VizStep step;
};

Waiting waiting_on(std::string_view source, std::string_view call, std::vector<VizEval> top_done = {}) {
    Waiting w;
    w.recording.set_source(source);
    const std::size_t at = source.find(call);
    EXPECT_NE(at, std::string_view::npos) << call;
    w.step = make_step("call");
    // The sources here are ASCII: byte positions are character positions.
    w.step.frames = {VizFrame{"f", {}, false, 0, at, call.size(), {}}};
    w.step.top_done = std::move(top_done);
    w.recording.push_step(w.step);
    return w;
}

std::optional<std::string> top_level_text(const Waiting& w) {
    auto pieces = pending_continuation(w.recording, w.step, std::nullopt);
    if (!pieces) return std::nullopt;
    return continuation_text(*pieces);
}

TEST(Continuation, TheEnclosingApplicationWithASlot) {
    const struct {
        const char* source;
        const char* call;
        std::optional<std::string> text;
    } cases[] = {
        {"(+ 1 (f 4))", "(f 4)", "(+ 1 •••)"},
        {"(+ 1 (* 2 (f 4)) 5)", "(f 4)", "(+ 1 (* 2 •••) 5)"},
        {"(list [vector 1] (f 2) {h x})", "(f 2)", "(list [vector 1] ••• {h x})"},
        {"(cons '(1 2) (f 2))", "(f 2)", "(cons '(1 2) •••)"},
        {"(if (f x) 1 2)", "(f x)", std::nullopt},
        {"(define (h x) (if (f x) 1 2))", "(f x)", std::nullopt},
        {"(cond [(f x) 1] [else 2])", "(f x)", std::nullopt},
        {"(cond [(> (f x) 0) 1])", "(f x)", "(> ••• 0)"},
        {"(define y (f 1))", "(f 1)", std::nullopt},
        {"(let ([a (f 1)]) a)", "(f 1)", std::nullopt},
        {"(g [+ 1 (f 1)])", "(f 1)", std::nullopt},
        {"(f 4)", "(f 4)", std::nullopt},
        {"(+ 1 (f 4)) (f 4)", "(f 4)", "(+ 1 •••)"},
    };
    for (const auto& c : cases) EXPECT_EQ(top_level_text(waiting_on(c.source, c.call)), c.text) << c.source;
}

TEST(Continuation, AFinishedSubResultShowsItsValue) {
    Waiting w = waiting_on("(cons (g 1) (f 2))", "(f 2)", {VizEval{6, 5, {}, num(7)}});
    auto pieces = pending_continuation(w.recording, w.step, std::nullopt);
    ASSERT_TRUE(pieces);
    using P = ContinuationPiece;
    EXPECT_EQ(*pieces, (std::vector<P>{P::source("(cons "), P::value("7"), P::source(" "), P::slot(), P::source(")")}));
    // A done entry without a value leaves the code as written.
    Waiting bare = waiting_on("(cons (g 1) (f 2))", "(f 2)", {VizEval{6, 5, {}, std::nullopt}});
    EXPECT_EQ(top_level_text(bare), "(cons (g 1) •••)");
}

TEST(Continuation, TheWaitingFrameShowsItsVariablesBeforeTheCall) {
    const VizRecording r = load_viz_fixture("fact").recording;
    // Step 5: fact 3 → fact 2 → fact 1; frame 0 (n = 3) waits for fact 2.
    const VizStep& step = r.steps[5];
    ASSERT_EQ(step.frames.size(), 3u);
    auto pieces = pending_continuation(r, step, 0);
    ASSERT_TRUE(pieces);
    using P = ContinuationPiece;
    EXPECT_EQ(*pieces, (std::vector<P>{P::source("(* "), P::value("3"), P::source(" "), P::slot(), P::source(")")}));
    EXPECT_EQ(continuation_text(*pending_continuation(r, step, 1)), "(* 2 •••)");
    // The innermost frame waits for nothing; the top level's call is a whole form.
    EXPECT_FALSE(pending_continuation(r, step, 2));
    EXPECT_FALSE(pending_continuation(r, step, std::nullopt));
    EXPECT_FALSE(pending_continuation(r, step, 99));
}

TEST(Continuation, AFrameWithoutAPositionHasNone) {
    Waiting w = waiting_on("(+ 1 (f 4))", "(f 4)");
    w.step.frames[0].pos.reset();
    EXPECT_FALSE(top_level_text(w));
    w.step.frames.clear();
    EXPECT_FALSE(top_level_text(w));
}

TEST(Continuation, DeepFormsStopAtTheWalkLimit) {
    const std::size_t n = 20'000;
    std::string source;
    for (std::size_t i = 0; i < n; ++i) source += "(h ";
    source += "(f 1)" + std::string(n, ')');
    Waiting w = waiting_on(source, "(f 1)");
    auto text = top_level_text(w);
    ASSERT_TRUE(text);
    // The form at the last level still opens; its head and its argument are
    // both nodes at the limit.
    std::string want;
    for (std::size_t i = 0; i + 1 < kMaxWalkDepth; ++i) want += "(h ";
    want += "(… …)" + std::string(kMaxWalkDepth - 1, ')');
    // Compared whole, but not printed whole on failure.
    EXPECT_TRUE(*text == want) << text->size() << " characters, want " << want.size() << "; "
                               << text->substr(text->size() - 40);
}

}  // namespace
}  // namespace vandrel
