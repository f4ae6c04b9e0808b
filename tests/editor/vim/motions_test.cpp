/*
 * Checks cursor motions, text objects and the operators that use them by typing keys into a marked
 * text, where | is the caret. Table rows give the text before, the keys and the text after. Tests
 * that depend on what earlier keys left behind, such as a wanted column, a mark or a visible line
 * range, keep one VimKeys and type into it step by step. The last two tests call vim_find_char and
 * vim_parse_motion directly, without a buffer, to pin their return values.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor/vim/commands.h"
#include "editor/vim/motions.h"
#include "support/vim_keys.h"

namespace {

using namespace vandrel::editor;
using vandrel::test::run_vim_table;
using vandrel::test::VimKeys;

// An empty line counts as a word in both directions: with foo, an empty line and bar, w from foo
// and b from bar both land on character 4. In the ge row the caret starts after the r of bar, yet
// it must reach the last o of foo and not that r.
TEST(VimMotions, Words) {
    run_vim_table({
        {"(|foo-bar? baz)", "w", "(foo-bar? |baz)"},      // one Racket symbol
        {"|(foo bar)", "w", "(|foo bar)"},                // a delimiter run is a word of its own
        {"|((foo", "w", "((|foo"},
        {"|foo\n\nbar", "w", "foo\n|\nbar"},              // stops on the empty line
        {"foo\n|\nbar", "w", "foo\n\n|bar"},
        {"|a b c", "2w", "a b |c"},
        {"a b |c", "b", "a |b c"},
        {"foo\n\n|bar", "b", "foo\n|\nbar"},
        {"|foo-bar? x", "e", "foo-bar|? x"},
        {"foo bar|", "ge", "fo|o bar"},
        {"|a.b c", "W", "a.b |c"},
        {"a.b |c", "B", "|a.b c"},
    });
}

// Counts are one-based: 4| lands on index 3, the d, and 2G on the second line. 2$ goes one line
// down and then to its end, so the count includes the current line. The motions +, -, Enter and G
// land on the first non-blank of their line, not on column 0.
TEST(VimMotions, LinesAndColumns) {
    run_vim_table({
        {"fo|o\nx", "l", "fo|o\nx"},                      // l stops on the last char
        {"fo|o\nx", "dl", "f|o\nx"},                      // but dl takes it
        {"ab|c", "h", "a|bc"},
        {"|ab", "h", "|ab"},
        {"  a|b", "0", "|  ab"},
        {"  a|b", "^", "  |ab"},
        {"|abc\nde", "$", "ab|c\nde"},
        {"|abc\nde", "2$", "abc\nd|e"},
        {"|ab  ", "g_", "a|b  "},
        {"|abcdef", "4|", "abc|def"},
        {"|a\n  b\nc", "+", "a\n  |b\nc"},
        {"a\n  b\n|c", "-", "a\n  |b\nc"},
        {"a\n|b\n  c", "<CR>", "a\nb\n  |c"},
        {"a\nb\n|c", "gg", "|a\nb\nc"},
        {"|a\nb\n  c", "G", "a\nb\n  |c"},
        {"|a\nb\nc", "2G", "a\n|b\nc"},
        {"|a\n\nb\nc\n\nd", "}", "a\n|\nb\nc\n\nd"},
        {"|a\n\nb\nc\n\nd", "2}", "a\n\nb\nc\n|\nd"},
        {"|a\nb", "d}", "|"},                             // no blank line after: the text end
        {"a\n\nb\n|c", "{", "a\n|\nb\nc"},
        {"a\nb\n|c", "{", "|a\nb\nc"},
    });
}

// The wanted column is 10 from the start. The middle line only has columns 0 and 1, so the caret
// shows at 1 there, but the 10 has to survive for the next j or k. Storing the clamped column
// instead would bring the caret to column 1 of the long line.
TEST(VimMotions, StickyColumnThroughShortLine) {
    VimKeys v("0123456789|abc\nxy\n0123456789abcdef");
    v.type("j");
    EXPECT_EQ(v.marked(), "0123456789abc\nx|y\n0123456789abcdef");
    v.type("j");
    EXPECT_EQ(v.marked(), "0123456789abc\nxy\n0123456789|abcdef");
    v.type("kk");
    EXPECT_EQ(v.marked(), "0123456789|abc\nxy\n0123456789abcdef");
    v.type("lj");  // a horizontal motion forgets the column
    EXPECT_EQ(v.marked(), "0123456789abc\nx|y\n0123456789abcdef");
}

TEST(VimMotions, PercentOfTheText) {
    std::string text;
    for (int i = 0; i < 201; ++i) text += "line\n";
    // Without its last break the text has exactly 201 lines and no empty row after them, which the
    // percentages below rely on.
    text.pop_back();
    VimKeys v("|" + text);
    v.type("50%");
    EXPECT_EQ(v.buffer.char_to_line(CharPos(v.caret())).value, 100u);
    v.type("1%");
    EXPECT_EQ(v.buffer.char_to_line(CharPos(v.caret())).value, 2u);
}

// From a caret on no bracket, % looks ahead for the first one, here the ( before y, and goes on to
// its partner. With no bracket to find, the caret stays.
TEST(VimMotions, BracketMatchUsesTokens) {
    run_vim_table({
        {"|(a (b) c)", "%", "(a (b) c|)"},
        {"(a (b) c|)", "%", "|(a (b) c)"},
        {"|x \"(\" (y)", "%", "x \"(\" (y|)"},  // the paren in the string is no bracket
        {"#|(1 2)", "%", "#(1 2|)"},
        {"|abc", "%", "|abc"},
    });
}

// A comma repeats the search the other way: f) goes to character 2, ; to 6 and the comma back to
// 2. T( directly after a ( has nowhere to go and stays, while 2T( counts that ( as the first and
// stops after the one at 4.
TEST(VimMotions, FindOnTheLine) {
    run_vim_table({
        {"|(a) (b) (c)", "t)", "(|a) (b) (c)"},
        {"|(a) (b) (c)", "t);", "(a) (|b) (c)"},     // ; does not stay stuck before the same )
        {"|(a) (b) (c)", "t);;", "(a) (b) (|c)"},
        {"|(a) (b) (c)", "f);,", "(a|) (b) (c)"},
        {"|(a) (b) (c)", "2f)", "(a) (b|) (c)"},
        {"(a) (b) (|c)", "F(", "(a) (b) |(c)"},
        {"(a) (b) (|c)", "T(", "(a) (b) (|c)"},
        {"(a) (b) (|c)", "2T(", "(a) (|b) (c)"},
        {"|abc", "fz", "|abc"},
        {"|a\nb", "fb", "|a\nb"},                      // never past the line
        {"|(a b)", "dt)", "|)"},
        {"|(a b)", "df ", "|b)"},
    });
}

TEST(VimMotions, ScreenLinesAndMarks) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "  l" + std::to_string(i) + "\n";
    VimKeys v("|" + text, 2, 10);
    v.type("3H");
    EXPECT_EQ(v.buffer.char_to_line(CharPos(v.caret())).value, 4u);
    EXPECT_EQ(v.buffer.column_of(CharPos(v.caret())).value, 2u);  // first non-blank
    v.type("99H");
    EXPECT_EQ(v.buffer.char_to_line(CharPos(v.caret())).value, 10u);  // never past the last visible line
    v.type("L");
    EXPECT_EQ(v.buffer.char_to_line(CharPos(v.caret())).value, 10u);
    v.type("M");
    EXPECT_EQ(v.buffer.char_to_line(CharPos(v.caret())).value, 6u);

    VimKeys m("foo\n  b|ar\nbaz");
    m.type("magg'a");
    EXPECT_EQ(m.marked(), "foo\n  |bar\nbaz");
    m.type("gg`a");
    EXPECT_EQ(m.marked(), "foo\n  b|ar\nbaz");
    m.type("gg'b");  // a mark that is not set goes nowhere
    EXPECT_EQ(m.marked(), "|foo\n  bar\nbaz");
}

TEST(VimMotions, ScreenLinesPastAShortenedText) {
    // The view still shows lines 30..40 of a text that now has three lines.
    VimKeys v("|a\nb\nc", 30, 40);
    for (const char* keys : {"H", "L", "M", "<C-d>", "<C-f>"}) {
        v.type(keys);
        EXPECT_EQ(v.buffer.char_to_line(CharPos(v.caret())).value, 2u) << keys;
        v.type("gg");
    }
}

// A count widens the object: from c, 2i( passes the inner pair and empties the outer one. The
// "around" forms also take neighbouring blanks: da" removes both spaces after the string, and dap
// removes the empty line that dip leaves.
TEST(VimTextObjects, Table) {
    run_vim_table({
        {"(foo\n  b|ar\n  )", "di(", "|(\n  )"},  // whole lines between the brackets' lines, as vim
        {"(\n  b|ar\n  )", "dib", "(\n  |)"},
        {"(a (b |c) d)", "da(", "(a | d)"},
        {"(a (b |c) d)", "d2i(", "(|)"},
        {"[a |b]", "di[", "[|]"},
        {"{a |b}", "diB", "{|}"},
        {"(a <b |c> d)", "di<", "(a <b |c> d)"},           // no tokens for angle brackets
        {"(a \"x (|y) z\")", "di(", "(|)"},                // a paren in a string is text
        {"(s \"a\\\"|b\" x)", "ci\"z<Esc>", "(s \"|z\" x)"},  // the escaped quote is text
        {"(s \"a|b\"  x)", "da\"", "(s |x)"},
        {"|x 'ab'", "di'", "x '|'"},                       // the first pair after the caret
        {"foo b|ar baz", "diw", "foo | baz"},
        {"foo b|ar baz", "daw", "foo |baz"},
        {"foo b|ar", "daw", "fo|o"},                       // no space after: the one before
        {"a-b|.c d", "diW", "| d"},
        {"a\n\nb|b\ncc\n\nd", "dip", "a\n\n|\nd"},
        {"a\n\nb|b\ncc\n\nd", "dap", "a\n\n|d"},
    });
}

// The same two keys mean different things by mode. In viwd the selection must also grow backwards,
// since the caret starts on the b and the a is deleted too.
TEST(VimTextObjects, OnlyAfterAnOperatorOrInVisual) {
    VimKeys v("a|bc def");
    v.type("iw");  // i enters insert mode, then w is typed
    EXPECT_EQ(v.text(), "awbc def");
    VimKeys w("a|bc def");
    w.type("viwd");
    EXPECT_EQ(w.marked(), "| def");
}

// The last argument says that the search is a repeat. The brackets are at 1 and 3: t) from 0 finds
// the one at 1 and returns 0, no move at all, while a repeat skips that one and returns 2. A
// search without a match gives nullopt, not the start position.
TEST(VimFindChar, RepeatingTillSkipsTheAdjacentMatch) {
    const std::u32string line = U"a)b)c";
    EXPECT_EQ(vim_find_char(line, 0, U't', U')', 1, false), 0u);
    EXPECT_EQ(vim_find_char(line, 0, U't', U')', 1, true), 2u);
    EXPECT_EQ(vim_find_char(line, 4, U'F', U')', 2, false), 1u);
    EXPECT_EQ(vim_find_char(line, 0, U'f', U'x', 1, false), std::nullopt);
    EXPECT_EQ(vim_find_char(line, 0, U'T', U')', 1, false), std::nullopt);
}

// The flag admits text objects, so i is Invalid without it and Incomplete with it. Incomplete asks
// for another key, whereas a key too many, as in wx, makes the whole sequence Invalid. Escape
// after f is no search target.
TEST(VimParseMotion, Keys) {
    using S = MotionParse::Status;
    EXPECT_EQ(vim_parse_motion(U"w", false).status, S::Complete);
    EXPECT_EQ(vim_parse_motion(U"wx", false).status, S::Invalid);
    EXPECT_EQ(vim_parse_motion(U"f", false).status, S::Incomplete);
    EXPECT_EQ(vim_parse_motion(U"f\x1b", false).status, S::Invalid);
    EXPECT_EQ(vim_parse_motion(U"'a", false).status, S::Complete);
    EXPECT_EQ(vim_parse_motion(U"'1", false).status, S::Invalid);
    EXPECT_EQ(vim_parse_motion(U"gx", false).status, S::Invalid);
    EXPECT_EQ(vim_parse_motion(U"i", false).status, S::Invalid);
    EXPECT_EQ(vim_parse_motion(U"i", true).status, S::Incomplete);
    EXPECT_EQ(vim_parse_motion(U"i(", true).status, S::Complete);
    EXPECT_EQ(vim_parse_motion(U"ix", true).status, S::Invalid);
}

}  // namespace
