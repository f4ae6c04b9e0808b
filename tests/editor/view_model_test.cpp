// The frame's view model without the toolkit: occurrence highlights, the
// bracket pair, indent guides, the active line and the gutter marks.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "editor/view_model.h"
#include "support/marked_buffer.h"
#include "support/char_spans.h"

namespace vandrel::editor {
namespace {

using test::marked_buffer;
using test::tokens_of;

LineRange all_lines(const Buffer& b) { return {0, b.len_lines() - 1}; }

// The text with every span wrapped in braces.
std::string braced(const Buffer& b, const std::vector<CharSpan>& spans) {
    const std::u32string text = decode_utf8_lossy(b.text());
    std::u32string out;
    for (std::uint64_t i = 0; i <= text.size(); ++i) {
        for (const CharSpan& s : spans)
            if (s.end.value == i && s.start != s.end) out += U'}';
        for (const CharSpan& s : spans)
            if (s.start.value == i) out += U'{';
        if (i < text.size()) out += text[i];
    }
    return encode_utf8(out);
}

TEST(ViewModelOccurrences, SymbolsOfTheSameTextOnTheVisibleLines) {
    struct Case {
        const char* marked;
        const char* highlighted;
    };
    const Case cases[] = {
        {"(define (f x) (+ x| 1))", "(define (f {x}) (+ {x} 1))"},
        {"(define (f |x) (+ x 1))", "(define (f {x}) (+ {x} 1))"},
        // Whole symbols only: not inside another symbol, a string or a comment.
        {"(x| xs \"x\" x) ; x", "({x} xs \"x\" {x}) ; x"},
        // One occurrence alone is not highlighted.
        {"(foo| bar)", "(foo bar)"},
        // Core forms are not highlighted.
        {"(def|ine a) (define b)", "(define a) (define b)"},
        // A selection turns it off.
        {"(«x» x)", "(x x)"},
        // Nothing under the caret.
        {"(x x) |", "(x x) "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marked);
        Buffer b = marked_buffer(c.marked);
        const auto tokens = tokens_of(b);
        EXPECT_EQ(braced(b, occurrence_highlights(b, tokens, nullptr, all_lines(b))), c.highlighted);
    }
}

TEST(ViewModelOccurrences, OnlyVisibleLinesButAlwaysTheCaretsOwn) {
    Buffer b = marked_buffer("x|\nx\nx\nx");
    const auto tokens = tokens_of(b);
    EXPECT_EQ(braced(b, occurrence_highlights(b, tokens, nullptr, {2, 2})), "{x}\nx\n{x}\nx");
    EXPECT_EQ(braced(b, occurrence_highlights(b, tokens, nullptr, {1, 3})), "{x}\n{x}\n{x}\n{x}");
    // Along a line, only the columns that can show (3..8 here), and the caret's own.
    Buffer line = marked_buffer("x| x xx x x\nx x x");
    const auto line_tokens = tokens_of(line);
    EXPECT_EQ(braced(line, occurrence_highlights(line, line_tokens, nullptr, {0, 1}, {3, 8})),
              "{x} x xx {x} x\nx x {x}");
}

TEST(ViewModelOccurrences, CheckSyntaxBindingsWinOverTheText) {
    // (let ([a 1]) (f a b a)): the binding a at 7 and its two uses; the same
    // text elsewhere is not one of them.
    Buffer b = marked_buffer("(let ([a 1]) (f |a b a)) a");
    const auto tokens = tokens_of(b);
    CheckOverlay overlay;
    overlay.arrows = {{cspan(7, 8), cspan(20, 21), BindingArrow::Kind::Lexical}, {cspan(7, 8), cspan(16, 17), BindingArrow::Kind::Lexical}, {cspan(1, 4), cspan(16, 17), BindingArrow::Kind::Imported}};
    EXPECT_EQ(braced(b, occurrence_highlights(b, tokens, &overlay, all_lines(b))), "(let ([{a} 1]) (f {a} b {a})) a");
    // Only imported arrows around the caret: back to the text.
    overlay.arrows = {{cspan(1, 4), cspan(16, 17), BindingArrow::Kind::Imported}};
    EXPECT_EQ(braced(b, occurrence_highlights(b, tokens, &overlay, all_lines(b))), "(let ([{a} 1]) (f {a} b {a})) {a}");
}

TEST(ViewModelBracket, PairAtOrBeforeALoneCaret) {
    struct Case {
        const char* marked;
        std::optional<BracketHighlight> pair;
    };
    const Case cases[] = {
        {"|(a (b) c)", BracketHighlight{cspan(0, 1), cspan(8, 9), 0}},
        {"(a (b)| c)", BracketHighlight{cspan(3, 4), cspan(5, 6), 1}},
        {"(a |b c)", std::nullopt},
        {"|(a) |(b)", std::nullopt},   // two carets
        {"«(a)»", std::nullopt},       // a selection
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marked);
        Buffer b = marked_buffer(c.marked);
        EXPECT_EQ(bracket_highlight(b, tokens_of(b)), c.pair);
    }
}

TEST(ViewModelIndent, GuidesStandAtOpenersOfEarlierLinesOutermostFirst) {
    Buffer b = marked_buffer("(define (f x)\n  (let ([y 1])\n    y|))\n\n(g\n\n 1)");
    const auto tokens = tokens_of(b);
    const std::vector<IndentGuide> expected{
        {1, 0, 0, false},
        {2, 0, 0, false},
        {2, 2, 1, true},  // the list around the caret
        {5, 0, 0, false}, // a blank line inside a list
        {6, 0, 0, false},
    };
    EXPECT_EQ(indent_guides(b, tokens, all_lines(b), b.primary_selection().head.value), expected);
    // Only the visible lines.
    EXPECT_EQ(indent_guides(b, tokens, {2, 2}, b.primary_selection().head.value),
              (std::vector<IndentGuide>{expected[1], expected[2]}));
}

TEST(ViewModelIndent, RunsCoverLeadingWhiteSpaceOfNonBlankLines) {
    Buffer b = marked_buffer("a\n  b\n   \n\tc");
    EXPECT_EQ(indent_runs(b, all_lines(b)), (std::vector<IndentRun>{{1, 2}, {3, 1}}));
}

TEST(ViewModelFrame, ActiveLineOnlyWithNoSelectionOnAVisibleLineOutsideTheInteractions) {
    struct Case {
        const char* marked;
        bool repl;
        LineRange visible;
        std::optional<std::uint64_t> active;
        std::optional<std::uint64_t> vim_cursor = std::nullopt;  // vim's Visual modes
    };
    const Case cases[] = {
        {"a\nb|\nc", false, {0, 2}, 1},
        {"a\nb|\nc", true, {0, 2}, std::nullopt},
        {"a\nb|\nc", false, {2, 2}, std::nullopt},
        {"a\n«b»\nc", false, {0, 2}, std::nullopt},
        {"|a\nb|\nc", false, {0, 2}, 0},  // the primary caret's line
        {"|a\n«b»\nc", false, {0, 2}, std::nullopt},
        {"a\n«b»\nc", false, {0, 2}, std::nullopt, 2},  // a visual selection too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marked);
        Buffer b = marked_buffer(c.marked);
        FrameInputs in;
        in.visible = c.visible;
        in.repl = c.repl;
        in.highlight_active_line = true;
        in.vim_cursor = c.vim_cursor;
        const FrameModel m = frame_model(b, tokens_of(b), in);
        EXPECT_EQ(m.active_line, c.active);
        EXPECT_EQ(m.gutter.size(), c.repl ? 0u : c.visible.last - c.visible.first + 1);
    }
}

TEST(ViewModelGutter, OneMarkPerLineMostImportantFirst) {
    // Lines start at 0, 2, 4, 6, 8.
    Buffer b = marked_buffer("a\nb\nc\nd\ne");
    const std::set<std::uint64_t> breakpoints{0};
    const std::vector<Problem> problems{
        {std::nullopt, "p", cspan(0, 1), Severity::Error, ProblemOrigin::Run},  // under the breakpoint
        {std::nullopt, "w", cspan(2, 3), Severity::Warning, ProblemOrigin::Run},  // a warning
        {std::nullopt, "e", cspan(4, 5), Severity::Warning, ProblemOrigin::Run},  // a warning and an error on one line
        {std::nullopt, "e", cspan(4, 5), Severity::Error, ProblemOrigin::Run},
        {std::nullopt, "held", cspan(6, 7), Severity::Error, ProblemOrigin::CheckSyntax},   // Check Syntax, around the edit position
        {std::nullopt, "run", cspan(8, 9), Severity::Warning, ProblemOrigin::Run},
    };
    const std::vector<TestBadge> badges{{"failed", cspan(2, 3), true}, {"passed", cspan(2, 3), false}, {"ok", cspan(8, 9), false}};
    FrameInputs in;
    in.visible = all_lines(b);
    in.problems = problems;
    in.test_badges = badges;
    in.breakpoints = &breakpoints;
    in.edit_pos = 6;

    using G = GutterMark;
    FrameModel m = frame_model(b, tokens_of(b), in);
    EXPECT_EQ(m.gutter, (std::vector<GutterLine>{
                            {G::Breakpoint, G::Error}, {G::Warning, G::Warning}, {G::Error, G::Error},
                            {G::None, G::None}, {G::Warning, G::Warning}}));

    in.test_results = true;
    in.pointer_line = 2;
    m = frame_model(b, tokens_of(b), in);
    EXPECT_EQ(m.gutter, (std::vector<GutterLine>{
                            {G::Breakpoint, G::Error}, {G::TestFailed, G::Warning}, {G::BreakpointHint, G::Error},
                            {G::None, G::None}, {G::TestPassed, G::Warning}}));

    // Once the edit position leaves it, the Check Syntax problem shows again.
    in.edit_pos.reset();
    EXPECT_EQ(gutter_line(b, 3, in), (GutterLine{G::Error, G::Error}));
}

TEST(ViewModelGutter, HeldMeansACheckSyntaxProblemAroundTheEditPosition) {
    const Problem check{std::nullopt, "", cspan(4, 8), Severity::Error, ProblemOrigin::CheckSyntax};
    const Problem run{std::nullopt, "", cspan(4, 8), Severity::Error, ProblemOrigin::Run};
    EXPECT_TRUE(problem_held(check, 4));
    EXPECT_TRUE(problem_held(check, 8));
    EXPECT_FALSE(problem_held(check, 9));
    EXPECT_FALSE(problem_held(check, std::nullopt));
    EXPECT_FALSE(problem_held(run, 6));
}

}  // namespace
}  // namespace vandrel::editor
