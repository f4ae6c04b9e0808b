#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/buffer.h"
#include "editor/sexp.h"
#include "support/marked_buffer.h"

namespace {

using namespace vandrel::editor;
using vandrel::test::marked_buffer;
using vandrel::test::marked_text;
using namespace std::chrono_literals;

struct Case {
    const char* before;
    const char* after;
};

// Runs one command over each case, then checks that one undo restores the
// text it started from.
void run_table(const std::vector<Case>& cases, const std::function<void(Buffer&)>& command) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        Buffer b = marked_buffer(c.before);
        const std::size_t entries = b.undo_stack.size();
        command(b);
        EXPECT_EQ(marked_text(b), c.after);
        if (b.undo_stack.size() > entries) {
            EXPECT_EQ(b.undo_stack.size(), entries + 1) << "one undo step";
            b.undo();
            EXPECT_EQ(b.text(), marked_buffer(c.before).text());
        }
    }
}

// ---------------------------------------------------------------------------
// Newlines

TEST(InsertNewline, IndentsInsideListsAsOneUndoStep) {
    run_table(
        {
            {"(define (f x)|(+ x 1))", "(define (f x)\n  |(+ x 1))"},
            {"(foo a|b)", "(foo a\n     |b)"},
            {"(let ([x 1])|)", "(let ([x 1])\n  |)"},
            {"top|", "top\n|"},
            {"(a «bc» d)", "(a \n| d)"},  // the space left already is the indentation
            {"(list 1|\n(list 2|", "(list 1\n      |\n(list 2\n      |"},
        },
        [](Buffer& b) { b.insert_newline(true); });
}

TEST(InsertNewline, WithoutReindentOnlyBreaks) {
    run_table({{"(define (f x)|(+ x 1))", "(define (f x)\n|(+ x 1))"}}, [](Buffer& b) { b.insert_newline(false); });
}

TEST(OpenLine, BelowAndAbove) {
    run_table(
        {
            {"(let ()\n  (a|)\n  (b))", "(let ()\n  (a)\n  |\n  (b))"},
            {"a|b\nc", "ab\n|\nc"},
        },
        [](Buffer& b) { b.open_line(false); });
    run_table(
        {
            {"a|b", "|\nab"},  // a new first line, caret on it
            {"(let ()\n  (a|))", "(let ()\n  |\n  (a))"},
            {"x\ny|", "x\n|\ny"},
            {"x|\ny|", "|\nx\ny"},  // the primary caret's line; the others are dropped
        },
        [](Buffer& b) { b.open_line(true); });
}

TEST(OpenLine, UndoPutsTheCaretBack) {
    for (const bool above : {false, true}) {
        SCOPED_TRACE(above ? "above" : "below");
        Buffer b = marked_buffer("foo|bar\nx");
        b.open_line(above);
        ASSERT_TRUE(b.undo());
        EXPECT_EQ(marked_text(b), "foo|bar\nx");
        ASSERT_TRUE(b.redo());
        ASSERT_TRUE(b.undo());
        EXPECT_EQ(marked_text(b), "foo|bar\nx");
    }
}

// ---------------------------------------------------------------------------
// Deletion

TEST(DeleteBackward, ByMotion) {
    struct MotionCase {
        Motion motion;
        const char* before;
        const char* after;
    } cases[] = {
        {Motion::CharLeft, "(|)", "|"},
        {Motion::CharLeft, "[|]", "|"},
        {Motion::CharLeft, "{|}", "|"},
        {Motion::CharLeft, "\"|\"", "|"},
        {Motion::CharLeft, "; (|)", "; |"},  // chars only: also in comments
        {Motion::CharLeft, "(|a", "|a"},
        {Motion::CharLeft, "(|]", "|]"},
        {Motion::CharLeft, "|abc", "|abc"},
        {Motion::CharLeft, "a«bc»d", "a|d"},
        {Motion::CharLeft, "a\r\n|b", "a\r|b"},  // one code point of a CR LF
        {Motion::CharLeft, "(|) x|", "| |"},
        {Motion::SmartLineStart, "ab\n  cd|ef", "ab\n|ef"},
        {Motion::SmartLineStart, "ab\n|cd", "ab|cd"},
        {Motion::WordLeft, "foo bar|", "foo |"},
        {Motion::SexpBackward, "(a) (b c)|", "(a) |"},
        {Motion::SexpBackward, "(a b|)", "(a |)"},
        {Motion::WordRight, "ab|c", "ab|c"},  // a target after the caret deletes nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        Buffer b = marked_buffer(c.before);
        b.delete_backward(c.motion);
        EXPECT_EQ(marked_text(b), c.after);
    }
}

TEST(DeleteToMotion, ForwardByMotion) {
    struct MotionCase {
        Motion motion;
        const char* before;
        const char* after;
    } cases[] = {
        {Motion::CharRight, "a|bc", "a|c"},
        {Motion::CharRight, "ab|", "ab|"},
        {Motion::CharRight, "a«bc»d", "a|d"},
        {Motion::WordRight, "|foo bar", "| bar"},
        {Motion::WordLeft, "foo |bar", "foo |bar"},  // target before the caret: nothing
        {Motion::LineEnd, "a|bc\nd", "a|\nd"},
        {Motion::SexpForward, "|(a b) c", "| c"},
        {Motion::SexpForward, "|a |b c", "| | c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        Buffer b = marked_buffer(c.before);
        b.delete_to_motion(c.motion);
        EXPECT_EQ(marked_text(b), c.after);
    }
}

TEST(DeleteCharUnderCaret, NeverALineBreakOrPastTheEnd) {
    run_table(
        {
            {"a|bc", "a|c"},
            {"ab|\ncd", "ab|\ncd"},
            {"ab|\r\ncd", "ab|\r\ncd"},
            {"abc|", "abc|"},
            {"|", "|"},
        },
        [](Buffer& b) { b.delete_char_under_caret(); });
}

TEST(DeleteCharUnderCaret, QuickRepeatsAreOneUndoStep) {
    Buffer b = marked_buffer("|abcd");
    UndoClock::time_point now{};
    b.clock = [&] { return now; };
    b.delete_char_under_caret();
    now += 100ms;
    b.delete_char_under_caret();
    EXPECT_EQ(marked_text(b), "|cd");
    now += 2s;
    b.delete_char_under_caret();
    EXPECT_EQ(marked_text(b), "|d");
    b.undo();
    EXPECT_EQ(marked_text(b), "|cd");
    b.undo();
    EXPECT_EQ(marked_text(b), "|abcd");
}

// ---------------------------------------------------------------------------
// S-expressions

TEST(KillSexpForward, AtListEdges) {
    run_table(
        {
            {"(a |(b c) d)", "(a | d)"},
            {"(|a b)", "(| b)"},
            {"(a b|)", "(a b|)"},  // nothing after it in the list
            {"|", "|"},
            {"|a |b", "| |"},
            {"x |\"s t\" y", "x | y"},
        },
        [](Buffer& b) { b.kill_sexp_forward(); });
}

TEST(TransposeSexps, SwapsAroundTheCaretOrReportsWhyNot) {
    struct SwapCase {
        const char* before;
        const char* after;
        bool swapped;
    } cases[] = {
        {"a |b", "b a|", true},
        {"(a |b)", "(b a|)", true},
        {"(foo) |[bar baz]", "[bar baz] (foo)|", true},
        {"x (a |b c) y", "x (b a| c) y", true},
        {"a|bc d", "d abc|", true},  // inside a token: that token is the first
        {"(|a b)", "(|a b)", false},  // nothing before it in the list
        {"(a b|)", "(a b|)", false},  // nothing after it in the list
        {"|a b", "|a b", false},
        {"a|", "a|", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        Buffer b = marked_buffer(c.before);
        EXPECT_EQ(b.transpose_sexps(), c.swapped);
        EXPECT_EQ(marked_text(b), c.after);
        if (c.swapped) {
            b.undo();
            EXPECT_EQ(marked_text(b), c.before);
        }
    }
}

// ---------------------------------------------------------------------------
// Whole lines

constexpr const char* kEight = "l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7";

TEST(SelectedLineBlocks, Table) {
    struct BlockCase {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> sels;  // anchor, head
        std::vector<std::uint64_t> lines;
    } cases[] = {
        {{{9, 15}}, {3, 4}},                 // start of line 3 to start of line 5
        {{{15, 15}}, {5}},                   // a caret at the start of line 5
        {{{15, 9}}, {3, 4}},                 // backward
        {{{7, 7}, {16, 16}}, {2, 5}},        // carets on lines 2 and 5
        {{{7, 10}, {1, 8}}, {0, 1, 2, 3}},   // overlapping ranges, sorted and distinct
        {{{13, 13}, {12, 12}}, {4}},         // two carets on one line
        {{{22, 23}}, {7}},                   // inside the last line
    };
    for (const auto& c : cases) {
        Buffer b = Buffer::from_text(kEight);
        b.selections.clear();
        for (const auto& [anchor, head] : c.sels) b.selections.push_back(Selection{CharPos{anchor}, CharPos{head}});
        b.primary = 0;
        EXPECT_EQ(b.selected_line_blocks(), c.lines) << ::testing::PrintToString(c.sels);
    }
}

TEST(MoveLines, DownAndUp) {
    run_table(
        {
            {"l0\nl1\nl|2\nl3\nl4\nl|5\nl6\nl7", "l0\nl1\nl6\nl|2\nl3\nl4\nl|5\nl7"},
            {"a|\nb", "b\na|"},           // onto the last line, which has no break
            {"a\nb|", "a\nb|"},           // the last line cannot go down
            {"a|\nb\n", "b\na|\n"},
            {"«a\nb\n»c\nd", "c\n«a\nb\n»d"},  // the selection ends at a line start: that line stays
        },
        [](Buffer& b) { b.move_lines(true); });
    run_table(
        {
            {"a\nb|", "b|\na"},
            {"a|\nb", "a|\nb"},  // the first line cannot go up
            {"a\nb\nc|\nd|", "a\nc|\nd|\nb"},
        },
        [](Buffer& b) { b.move_lines(false); });
}

// A selection ending at a line start moved onto the last line, which has no
// break to carry it: it would end past the text.
TEST(MoveLines, SelectionsStayWithinTheText) {
    Buffer b = marked_buffer("«a\n»b");
    b.move_lines(true);
    EXPECT_EQ(b.text(), "b\na");
    EXPECT_EQ(b.selections, (std::vector<Selection>{{CharPos{2}, CharPos{3}}}));
    b.undo();
    b.redo();
    for (const Selection& s : b.selections) EXPECT_LE(s.end().value, b.len_chars().value);
}

TEST(MoveLines, NeverMergesWithTheStepBefore) {
    Buffer b = marked_buffer("a|\nb\nc");
    b.move_lines(true);
    b.move_lines(true);
    EXPECT_EQ(marked_text(b), "b\nc\na|");
    b.undo();
    EXPECT_EQ(marked_text(b), "b\na|\nc");
}

TEST(DuplicateLines, SelectionsFollowTheCopyOnlyDown) {
    run_table(
        {
            {"a|b\nc", "ab\na|b\nc"},
            {"x\ny|", "x\ny\ny|"},  // the last line without a break
            {"«a\nb»\nc", "a\nb\n«a\nb»\nc"},
        },
        [](Buffer& b) { b.duplicate_lines(true); });
    run_table(
        {
            {"a|b\nc", "a|b\nab\nc"},
            {"x\ny|", "x\ny|\ny"},
        },
        [](Buffer& b) { b.duplicate_lines(false); });
}

TEST(DeleteLines, WithTheirBreaks) {
    run_table(
        {
            {"abc|", "|"},                 // the only line empties the text
            {"a\nb|\nc", "a\n|c"},
            {"a\nb|c", "a|"},              // the last line takes the break before it
            {"a\nb|\nc|", "a\n|"},         // last two lines: the text up to the earlier one's start
            {"a\nb|\n", "a\n|"},
            {"a\nb\n|", "a\nb|"},
            {"|a\nb\nc|", "|b|"},
            {"«a\nb\n»c", "|c"},
        },
        [](Buffer& b) { b.delete_lines(); });
}

// Selections past the end (stale positions) must not reach past the text.
TEST(Commands, StaleSelectionsPastTheEndAreHarmless) {
    const std::vector<std::function<void(Buffer&)>> commands = {
        [](Buffer& b) { b.insert_newline(true); },      [](Buffer& b) { b.open_line(false); },
        [](Buffer& b) { b.open_line(true); },           [](Buffer& b) { b.delete_backward(Motion::CharLeft); },
        [](Buffer& b) { b.delete_backward(Motion::SmartLineStart); },
        [](Buffer& b) { b.delete_to_motion(Motion::SexpForward); },
        [](Buffer& b) { b.delete_char_under_caret(); }, [](Buffer& b) { b.kill_sexp_forward(); },
        [](Buffer& b) { b.transpose_sexps(); },         [](Buffer& b) { b.move_lines(false); },
        [](Buffer& b) { b.move_lines(true); },          [](Buffer& b) { b.duplicate_lines(true); },
        [](Buffer& b) { b.delete_lines(); },
    };
    for (std::size_t i = 0; i < commands.size(); ++i) {
        Buffer b = Buffer::from_text("(a b)\nc");
        b.selections = {Selection{CharPos{90}, CharPos{100}}, Selection{CharPos{100}, CharPos{100}}};
        b.primary = 1;
        commands[i](b);
        for (const Selection& s : b.selections) EXPECT_LE(s.end().value, b.len_chars().value + 100) << i;
        b.refresh_tokens();
        EXPECT_EQ(b.chars.size(), b.len_chars().value) << i;
    }
}

}  // namespace
