// Commands made of several parts: an operator with a search or another
// motion, macros played with a count or by themselves, and text objects with
// a count. Every row is what vim 9.0 gives for the same bytes and keys
// (`vim -u NONE -N`, the keys typed from a script with `-s`, the file
// written back with 'nofixendofline' and the caret read with line(".") and
// col(".")). Rows where this editor differs from vim by design are left
// out: `>` indents by two spaces, and words follow Racket's delimiters.
#include <gtest/gtest.h>

#include "editor/vim/state.h"
#include "support/vim_keys.h"

namespace {

using namespace vandrel::editor;
using vandrel::test::run_vim_table;
using vandrel::test::VimKeys;

constexpr const char* kText =
    "|alpha beta gamma delta\n  one two three four five\ncall(first, second) and (inner (deep) words)\n";

// `/` and `?` after an operator or a count take the pattern from the command
// line and act as vim's exclusive search motion: an end at a line's start
// moves to the line before, and whole lines go when the start is in the
// indentation. Marks, `f` `t` `;` `,` `n` `N` `*` `#` with operators too.
TEST(VimCompound, OperatorsWithSearchAndOtherMotions) {
    run_vim_table({
        {kText, "d/three<CR>", "|three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "jjc/and<CR>X<Esc>", "alpha beta gamma delta\n  one two three four five\n|Xand (inner (deep) words)\n"},
        {kText, "y/tail<CR>P", "|alpha beta gamma delta\n  one two three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "y/two<CR>P", "|alpha beta gamma delta\n  one alpha beta gamma delta\n  one two three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "Gd?one<CR>", "alpha beta gamma delta\n|call(first, second) and (inner (deep) words)\n"},
        {kText, "3/e<CR>x", "alpha beta gamma delta\n  on| two three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "d3/e<CR>", "|e two three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "2d/e<CR>", "|elta\n  one two three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "y/call<CR>P", "|alpha beta gamma delta\n  one two three four five\nalpha beta gamma delta\n  one two three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "c/call<CR>X<Esc>", "|X\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "wgU/call<CR>", "alpha |BETA GAMMA DELTA\n  ONE TWO THREE FOUR FIVE\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "gu/FIVE<CR>", "|alpha beta gamma delta\n  one two three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "g~?a<CR>", "|ALPHA BETA GAMMA DELTA\n  ONE TWO THREE FOUR FIVE\nCALL(FIRST, SECOND) and (inner (deep) words)\n"},
        {kText, "d/three<CR>j.", "|call(first, second) and (inner (deep) words)\n"},
        {kText, "d/zzz<CR>x", "|lpha beta gamma delta\n  one two three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "v/two<CR>d", "|wo three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "V/call<CR>d", "|"},
        {kText, "/two<CR>d/<CR>", "alpha beta gamma delta\n  one |two three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "/e<CR>dn", "alpha b|elta\n  one two three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "G$dN", "alpha beta gamma delta\n  one two three four five\ncall(first, second) and (inner (deep) words|)\n"},
        {kText, "wd*", "alpha |beta gamma delta\n  one two three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "jd#", "alpha beta gamma delta\n|one two three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "jwmajjd`a", "alpha beta gamma delta\n  |ll(first, second) and (inner (deep) words)\n"},
        {kText, "jwmagg0d'a", "|call(first, second) and (inner (deep) words)\n"},
        {kText, "jwmaggy`aP", "|alpha beta gamma delta\n  alpha beta gamma delta\n  one two three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "\"ad/three<CR>\"aP", "|alpha beta gamma delta\n  one two three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "d/three<BS><BS>ee<CR>", "|three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "d/three<Esc>x", "|lpha beta gamma delta\n  one two three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "jjd/(<CR>.", "alpha beta gamma delta\n  one two three four five\n|(inner (deep) words)\n"},
        {kText, "jjc2/(<CR>X<Esc>", "alpha beta gamma delta\n  one two three four five\n|X(inner (deep) words)\n"},
        {kText, "df(", "|alpha beta gamma delta\n  one two three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "jjd2f(", "alpha beta gamma delta\n  one two three four five\n|inner (deep) words)\n"},
        {kText, "jjd3f(", "alpha beta gamma delta\n  one two three four five\n|deep) words)\n"},
        {kText, "jjd2t)", "alpha beta gamma delta\n  one two three four five\n|) words)\n"},
        {kText, "jj$dF(", "alpha beta gamma delta\n  one two three four five\ncall(first, second) and (inner |)\n"},
        {kText, "jj$d2T(", "alpha beta gamma delta\n  one two three four five\ncall(first, second) and (|)\n"},
        {kText, "jjfdd;", "alpha beta gamma delta\n  one two three four five\ncall(first, secon| (inner (deep) words)\n"},
        {kText, "jjfdd,", "alpha beta gamma delta\n  one two three four five\ncall(first, secon|d) and (inner (deep) words)\n"},
        {kText, "qa/t<CR>q@ax", "alpha beta gamma del|a\n  one two three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "qa/t<CR>xq2@a", "alpha bea gamma dela\n  one |wo three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "d/three<CR>u.", "|three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "jd/two<CR>", "alpha beta gamma delta\n|two three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "ggd/  one<CR>", "  |one two three four five\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "wc/call<CR>X<Esc>", "alpha |X\ncall(first, second) and (inner (deep) words)\n"},
        {kText, "jj=/call<CR>", "alpha beta gamma delta\n  one two three four five\n|call(first, second) and (inner (deep) words)\n"},
    });
}

TEST(VimCompound, SearchLineWithAnOperatorPending) {
    VimKeys v(kText);
    v.type("2d/");
    ASSERT_TRUE(v.state.command_line);
    EXPECT_EQ(v.state.prompt, U'/');
    EXPECT_TRUE(v.state.pending_keys.empty());
    v.type("e<CR>");
    EXPECT_FALSE(v.state.command_line);
    EXPECT_FALSE(v.state.search_command);
    EXPECT_EQ(v.state.last_change, U"2d/e\r");  // what `.` types again
    EXPECT_EQ(v.reg(U'"')->text, "alpha beta gamma d");
    v.type("c/<Esc>");  // dropped with the line: the next keys are commands again
    EXPECT_FALSE(v.state.search_command);
    v.type("x");
    EXPECT_EQ(v.text(), "lta\n  one two three four five\ncall(first, second) and (inner (deep) words)\n");
}

// A macro played with a count, or playing itself, stops at the first command
// that fails: a motion that cannot move (`j` on the last line, `h` at a
// line's start, `w` from the text's last char), a search or `f` without a
// match, a text object or mark that is not there, `J` on the last line,
// Ctrl-A without a number, `r` past the line's end, redo with nothing to
// redo, or a register that is empty. `x` on an empty line and `dh` at a
// line's start do not fail. Searches and ex commands are recorded whole.
TEST(VimCompound, MacrosStopAtTheFirstFailure) {
    run_vim_table({
        {"|row1\nrow2\nrow3\nrow4\nrow5\nrow6\nrow7\nrow8\nrow9\nrow10\n", "ggqajjddq100@a", "row1\nrow2\nrow4\nrow5\nrow7\nrow8\n|row10\n"},
        {"|row1\nrow2\nrow3\nrow4\nrow5\nrow6\nrow7\nrow8\nrow9\nrow10\n", "qa0xjq100@a", "ow1\now2\now3\now4\now5\now6\now7\now8\now9\n|ow10\n"},
        {"|row1\nrow2\nrow3\nrow4\nrow5\nrow6\nrow7\nrow8\nrow9\nrow10\n", "qaqqaddj@aqugg@a", "row2\nrow4\nrow6\nrow8\n|row10\n"},
        {"|ax1\nb2\ncx3\nd4\nex5\n", "qa0fxxjq9@a", "a1\n|b2\ncx3\nd4\nex5\n"},
        {"|row1\nrow2\nrow3\nrow4\nrow5\nrow6\nrow7\nrow8\nrow9\nrow10\n", "qa/row<CR>xq5@a", "row1\now2\now3\now4\now5\now6\n|ow7\nrow8\nrow9\nrow10\n"},
        {"|row1\nrow2\nrow3\nrow4\nrow5\nrow6\nrow7\nrow8\nrow9\nrow10\n", "qa/w1<CR>xq5@a", "ro1\nrow2\nrow3\nrow4\nrow5\nrow6\nrow7\nrow8\nrow9\nro|10\n"},
        {"|row1\nrow2\nrow3\nrow4\nrow5\nrow6\nrow7\nrow8\nrow9\nrow10\n", "qa3jxq9@a", "row1\nrow2\nrow3\now4\nrow5\nrow6\now7\nrow8\nrow9\n|ow10\n"},
        {"|row1\nrow2\nrow3\nrow4\nrow5\nrow6\nrow7\nrow8\nrow9\nrow10\n", "Gqakkxq9@a", "|row1\now2\nrow3\now4\nrow5\now6\nrow7\now8\nrow9\nrow10\n"},
        {"|row1\nrow2\nrow3\nrow4\nrow5\nrow6\nrow7\nrow8\nrow9\nrow10\n", "qa5lxq3@a", "ro|w\nrow2\nrow3\nrow4\nrow5\nrow6\nrow7\nrow8\nrow9\nrow10\n"},
        {"|a b\nc d\ne f\n", "Gqawxq5@a", "a b\nc d\ne| \n"},
        {"|a b\nc d\n", "qabxq5@a", "| b\nc d\n"},
        {"|a b\nc d\nx\n", "qa%xjq3@a", " b\n|c d\nx\n"},
        {"|ab\ncd\n", "qa<C-r>xq3@a", "|b\ncd\n"},
        {"|x1\nx\nx3\n", "qa<C-a>jq5@a", "x2\n|x\nx3\n"},
        {"|ab\n\ncd\n", "qarxjq5@a", "xb\n|\ncd\n"},
        {"|a b\nc\nd e\n", "qaJjq5@a", "a b c\nd |e\n"},
        {"|ab\ncd\nef\n", "qa@bjxq3@a", "ab\n|d\nef\n"},
        {"|ab\n\ncd\nef\n", "qaxjq9@a", "b\n\nd\n|f\n"},
        {"|ab\n\ncd\nef\n", "qaXjq9@a", "ab\n\ncd\n|ef\n"},
        {"|abc\nabc\nxyz\nabc\n", "qadfbjq5@a", "c\nc\n|xyz\nabc\n"},
        {"|abc\nabc\nxyz\nabc\n", "dfbj.j.j.", "c\nc\nxyz\n|c\n"},
        {"|abc\nabc\nxyz\nabc\n", "qadfbj.jq5@a", "c\nc\n|xyz\nabc\n"},
        {"|abc\nabc\nxyz\nabc\n", "qadiwjq5@a", "\n\n\n|\n"},
        {"|ab\ncd\n", "Gdj", "ab\n|cd\n"},
        {"|ab\ncd\n", "dk", "|ab\ncd\n"},
        {"|ab\ncd\n", "Gyjp", "ab\n|cd\n"},
        {"|ab\ncd\n", "G>j", "ab\n|cd\n"},
        {"|a\nb\nc\nd\ne\nf\n", "qaddjq9@a", "b\nd\n|f\n"},
        {"|a\nb\nc\nd\ne\nf\n", "qajq9@ax", "a\nb\nc\nd\ne\n|\n"},
        {"|a(b)\nc\nd(e)\n", "qa%xjjq5@a", "a(b\nc\nd|e)\n"},
        {"|ab\ncd\n", "qa'zxq3@a", "|b\ncd\n"},
        {"|ab\ncd\n", "maqa'axjq3@a", "\n|cd\n"},
        {"|row1\nrow2\nrow3\n", "qa/zz<CR>xq3@a", "|ow1\nrow2\nrow3\n"},
        {"|a1\na2\na3\n", "qatxjxq3@a", "a1\n|2\na3\n"},
        {"|a b c\n", "qawiX<Esc>q9@a", "a Xb XXXXXXXX|Xc\n"},
        {"|a b c\n", "qaciwX<Esc>wq9@a", "X X |X\n"},
        {"|ab\ncd\nef\n", "qaggjq3@ax", "ab\n|d\nef\n"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "qaxjq9@a", "1 a\n1 b\n\n2 c\n|2 d\n"},
    });
}

// A failure ends every replay the typed key started, `.` inside a macro too,
// but the keys typed after it run.
TEST(VimCompound, AFailureEndsOnlyTheReplays) {
    VimKeys v("|a\nb\nc\n");
    v.type("qajxq");
    EXPECT_FALSE(v.state.command_failed);
    v.type("5@a");
    EXPECT_TRUE(v.state.command_failed);
    EXPECT_EQ(v.marked(), "a\n\n|\n");
    v.type("kx");  // typed keys run after a failure
    EXPECT_FALSE(v.state.command_failed);
    EXPECT_EQ(v.marked(), "a\n|\n\n");
}

// `iw` `aw` with a count take that many words (`iw` counts the white space
// between as words too), across line ends as vim does; `ip` `ap` make a
// visual selection linewise and take a count of paragraphs.
TEST(VimCompound, TextObjectCountsAndParagraphLines) {
    run_vim_table({
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "vipyGp", "p1 a\np1 b\n\np2 c\np2 d\n|p1 a\np1 b\n"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "jjjvipd", "p1 a\np1 b\n|\n"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "vapd", "|p2 c\np2 d\n"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "jjjvapd", "p1 a\n|p1 b\n"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "vipd", "|\np2 c\np2 d\n"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "jjvipd", "p1 a\np1 b\n|p2 c\np2 d\n"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "jjvapd", "p1 a\n|p1 b\n"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "Vipd", "|\np2 c\np2 d\n"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "vip<Esc>x", "p1 a\n|1 b\n\np2 c\np2 d\n"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "vipy", "|p1 a\np1 b\n\np2 c\np2 d\n"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "v2apd", "|"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "d2ap", "|"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "d2ip", "|p2 c\np2 d\n"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "d3ip", "|"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "jjdip", "p1 a\np1 b\n|p2 c\np2 d\n"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "jjdap", "p1 a\n|p1 b\n"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "jjd2ip", "p1 a\n|p1 b\n"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "y2apGp", "p1 a\np1 b\n\np2 c\np2 d\n|p1 a\np1 b\n\np2 c\np2 d\n"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "jjjdap", "p1 a\n|p1 b\n"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "c2ipX<Esc>", "|X\np2 c\np2 d\n"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "gUip", "|P1 A\nP1 B\n\np2 c\np2 d\n"},
        {"|p1 a\np1 b\n\np2 c\np2 d\n", "vipJ", "p1 a| p1 b\n\np2 c\np2 d\n"},
        {"|alpha beta gamma delta\n  one two three four five\n", "w3daw", "alph|a\n  one two three four five\n"},
        {"|alpha beta gamma delta\n  one two three four five\n", "wv3iwd", "alpha | delta\n  one two three four five\n"},
        {"|alpha beta gamma delta\n  one two three four five\n", "wd3aw", "alph|a\n  one two three four five\n"},
        {"|alpha beta gamma delta\n  one two three four five\n", "wc3iwX<Esc>", "alpha |X delta\n  one two three four five\n"},
        {"|alpha beta gamma delta\n  one two three four five\n", "d2iw", "|beta gamma delta\n  one two three four five\n"},
        {"|alpha beta gamma delta\n  one two three four five\n", "wd5aw", "alpha| three four five\n"},
        {"|alpha beta gamma delta\n  one two three four five\n", "wd9iw", "alpha | three four five\n"},
        {"|alpha beta gamma delta\n  one two three four five\n", "$d2aw", "alpha beta gamma| two three four five\n"},
        {"|alpha beta gamma delta\n  one two three four five\n", "$d2iw", "alpha beta gamma |one two three four five\n"},
        {"|alpha beta gamma delta\n  one two three four five\n", "wwwwd3aw", "alpha beta gamma delta\n  |four five\n"},
        {"|alpha beta gamma delta\n  one two three four five\n", "wwwd3aw", "alpha beta gamma| three four five\n"},
        {"|alpha beta gamma delta\n  one two three four five\n", "jd2aw", "alpha beta gamma delta\n| three four five\n"},
        {"|alpha beta gamma delta\n  one two three four five\n", "jd2iw", "alpha beta gamma delta\n| two three four five\n"},
        {"|alpha beta gamma delta\n  one two three four five\n", "jwd3iw", "alpha beta gamma delta\n  | three four five\n"},
        {"|alpha beta gamma delta\n  one two three four five\n", "v3awd", "|delta\n  one two three four five\n"},
        {"|alpha beta gamma delta\n  one two three four five\n", "wv2awd", "alpha |delta\n  one two three four five\n"},
        {"|alpha beta gamma delta\n  one two three four five\n", "wy3awP", "alpha beta gamma delt|a beta gamma delta\n  one two three four five\n"},
        {"|alpha beta gamma delta\n  one two three four five\n", "wgU2aw", "alpha |BETA GAMMA delta\n  one two three four five\n"},
        {"|alpha beta gamma delta\n  one two three four five\n", "w3dawu.", "alph|a\n  one two three four five\n"},
        {"|alpha beta gamma delta\n  one two three four five\n", "jVwiwd", "alpha beta gamma delta\n| two three four five\n"},
        {"|ab\n\ncd\n", "jdiw", "ab\n|\ncd\n"},
        {"|ab\n\ncd\n", "jdaw", "|ab\n"},
        {"|ab\n\n\ncd\n", "jd2aw", "|ab\n"},
        {"|ab\n\ncd\n", "jviwd", "ab\n|cd\n"},
        {"|ab\n\ncd\n", "jciwX<Esc>", "ab\n|X\ncd\n"},
        {"|ab\n\ncd ef\n", "jd2aw", "|ab\n"},
        {"|foo bar\nbaz\n", "wd2aw", "fo|o\n"},
        {"|foo bar\nbaz\n", "wd2iw", "foo| \n"},
        {"|foo bar\n  baz qux\n", "wd2aw", "foo| qux\n"},
    });
}

// `/` and `?` with an empty pattern search for the last pattern the way of
// the key typed, with an operator, a count or in visual mode too, and `n`
// and `N` follow that way from then on; `:s` with an empty pattern replaces
// the last search's.
TEST(VimCompound, EmptyPatternSearchesTheWayOfItsKey) {
    constexpr const char* kFoo = "|foo 1\nbar 2\nfoo 3\nbar 4\nfoo 5\nbar 6\nfoo 7\n";
    run_vim_table({
        {kFoo, "/foo<CR>jjd?<CR>", "foo 1\nbar 2\n|foo 5\nbar 6\nfoo 7\n"},
        {kFoo, "/foo<CR>jjjd?<CR>", "foo 1\nbar 2\nfoo 3\nbar 4\n|bar 6\nfoo 7\n"},
        {kFoo, "/foo<CR>jjy?<CR>P", "foo 1\nbar 2\n|foo 3\nbar 4\nfoo 3\nbar 4\nfoo 5\nbar 6\nfoo 7\n"},
        {kFoo, "/foo<CR>jjc?<CR>X<Esc>", "foo 1\nbar 2\n|X\nfoo 5\nbar 6\nfoo 7\n"},
        {kFoo, "/foo<CR>jjd?<CR>.", "|foo 5\nbar 6\nfoo 7\n"},
        {kFoo, "/foo<CR>jj?<CR>x", "foo 1\nbar 2\n|oo 3\nbar 4\nfoo 5\nbar 6\nfoo 7\n"},
        {kFoo, "/foo<CR>jj?<CR>nx", "|oo 1\nbar 2\nfoo 3\nbar 4\nfoo 5\nbar 6\nfoo 7\n"},
        {kFoo, "/foo<CR>jj?<CR>Nx", "foo 1\nbar 2\nfoo 3\nbar 4\n|oo 5\nbar 6\nfoo 7\n"},
        {kFoo, "/foo<CR>jj2?<CR>x", "|oo 1\nbar 2\nfoo 3\nbar 4\nfoo 5\nbar 6\nfoo 7\n"},
        {kFoo, "/foo<CR>?<CR>?<CR>x", "foo 1\nbar 2\nfoo 3\nbar 4\nfoo 5\nbar 6\n|oo 7\n"},
        {kFoo, "/foo<CR>jjv?<CR>d", "foo 1\nbar 2\n|oo 5\nbar 6\nfoo 7\n"},
        {kFoo, "G?foo<CR>/<CR>x", "foo 1\nbar 2\nfoo 3\nbar 4\nfoo 5\nbar 6\n|oo 7\n"},
        {kFoo, "G?foo<CR>/<CR>nx", "|oo 1\nbar 2\nfoo 3\nbar 4\nfoo 5\nbar 6\nfoo 7\n"},
        {kFoo, "G?foo<CR>kk/<CR>Nx", "foo 1\nbar 2\n|oo 3\nbar 4\nfoo 5\nbar 6\nfoo 7\n"},
        {kFoo, "?<CR>x", "|oo 1\nbar 2\nfoo 3\nbar 4\nfoo 5\nbar 6\nfoo 7\n"},
        {kFoo, "/foo<CR>:s//X/<CR>", "foo 1\nbar 2\n|X 3\nbar 4\nfoo 5\nbar 6\nfoo 7\n"},
        {kFoo, "*jj:s//X/<CR>", "foo 1\nbar 2\nfoo 3\nbar 4\n|X 5\nbar 6\nfoo 7\n"},
        {kFoo, "jj:s//X/<CR>", "foo 1\nbar 2\n|foo 3\nbar 4\nfoo 5\nbar 6\nfoo 7\n"},
    });
}

// A count on an insert command types the insert that many times when Escape
// ends it (`o` and `O` open a line for each copy, `R` replaces on), keys such
// as Enter, Backspace, Ctrl-W, Ctrl-U and Ctrl-R typed again with it; Ctrl-O
// drops the count. `.` repeats the insert with its count, and `.` with a
// count types it that many times in place of the first count. The counts of
// `s` `S` `C` `c` take chars, lines and words, not copies.
TEST(VimCompound, CountsOnTheInsertCommands) {
    constexpr const char* kAbc = "|abc\nabc\n";
    run_vim_table({
        {kAbc, "3ix<Esc>", "xx|xabc\nabc\n"},
        {kAbc, "5A!<Esc>", "abc!!!!|!\nabc\n"},
        {kAbc, "3oZ<Esc>", "abc\nZ\nZ\n|Z\nabc\n"},
        {kAbc, "2O-<Esc>", "-\n|-\nabc\nabc\n"},
        {kAbc, "2I#<Esc>", "#|#abc\nabc\n"},
        {kAbc, "03a-<Esc>", "a--|-bc\nabc\n"},
        {kAbc, "3ix<Esc>.", "xxxx|xxabc\nabc\n"},
        {kAbc, "3ix<Esc>2.", "xxx|xxabc\nabc\n"},
        {kAbc, "ix<Esc>3.", "xx|xxabc\nabc\n"},
        {kAbc, "2ix<Esc>j03.", "xxabc\nxx|xabc\n"},
        {kAbc, "3ix<Esc>j0.", "xxxabc\nxx|xabc\n"},
        {kAbc, "\"a3ix<Esc>j02.", "xxxabc\nx|xabc\n"},
        {kAbc, "3gIx<Esc>j0.", "xxxabc\nxx|xabc\n"},
        {kAbc, "5A!<Esc>j.", "abc!!!!!\nabc!!!!|!\n"},
        {kAbc, "2I#<Esc>j.", "##abc\n#|#abc\n"},
        {kAbc, "3oZ<Esc>j.", "abc\nZ\nZ\nZ\nabc\nZ\nZ\n|Z\n"},
        {kAbc, "3oZ<Esc>2.", "abc\nZ\nZ\nZ\nZ\n|Z\nabc\n"},
        {kAbc, "3ox<Esc>k2.", "abc\nx\nx\nx\n|x\nx\nabc\n"},
        {kAbc, "2Oa<Esc>j.", "a\na\na\n|a\nabc\nabc\n"},
        {kAbc, "2Oa<CR>b<Esc>", "a\nb\na\n|b\nabc\nabc\n"},
        {kAbc, "2oa<CR>b<Esc>", "abc\na\nb\na\n|b\nabc\n"},
        {kAbc, "3o<Esc>", "abc\n\n\n|\nabc\n"},
        {kAbc, "3iab<CR>c<Esc>", "ab\ncab\ncab\n|cabc\nabc\n"},
        {kAbc, "2i<CR><Esc>", "\n\n|abc\nabc\n"},
        {kAbc, "3ixy<BS>z<Esc>", "xzxzx|zabc\nabc\n"},
        {kAbc, "3ixy<C-w>z<Esc>", "|zabc\nabc\n"},
        {kAbc, "3ix<C-u>y<Esc>", "|yabc\nabc\n"},
        {kAbc, "\"ayl3ix<C-r>a<Esc>", "xaxax|aabc\nabc\n"},
        {kAbc, "3ix<C-o>ly<Esc>", "xa|ybc\nabc\n"},
        {kAbc, "3ix<C-o>ly<Esc>j0.", "xaybc\n|yabc\n"},
        {kAbc, "3ix<C-o>l<Esc>j0.", "xabc\nxx|xabc\n"},
        {kAbc, "ix<C-o>lyz<Esc>j0.", "xayzbc\ny|zabc\n"},
        {kAbc, "Ax<C-o>0yz<Esc>j$.", "yzabcx\naby|zc\n"},
        {kAbc, "l2gix<Esc>", "ax|xbc\nabc\n"},
        {"|  abc\nabc\n", "$2gI#<Esc>", "#|#  abc\nabc\n"},
        {"|\nabc\n", "3a-<Esc>", "--|-\nabc\n"},
        {kAbc, "2A<Esc>", "ab|c\nabc\n"},
        {kAbc, "3i<Esc>", "|abc\nabc\n"},
        {kAbc, "3ix<Esc>u", "|abc\nabc\n"},
        {kAbc, "3oZ<Esc>u", "|abc\nabc\n"},
        {kAbc, "qa2ix<Esc>jq@a", "xxabc\nax|xbc\n"},
        {"|abcdefgh\nabc\n", "3Rxy<Esc>", "xyxyx|ygh\nabc\n"},
        {"|abcdefgh\nabc\n", "3Rxy<Esc>j0.", "xyxyxygh\nxyxyx|y\n"},
        {"|abcdefgh\nabcdefgh\n", "3Rxy<Esc>j02.", "xyxyxygh\nxyx|yefgh\n"},
        {"|abcdefgh\nabc\nxyz\n", "3sX<Esc>", "|Xdefgh\nabc\nxyz\n"},
        {"|abcdefgh\nabc\nxyz\n", "2SX<Esc>", "|X\nxyz\n"},
        {"|abcdefgh\nabc\nxyz\n", "2CX<Esc>", "|X\nxyz\n"},
        {"|ab cd ef gh\n", "c2wX<Esc>", "|X ef gh\n"},
        {"|ab cd ef gh\n", "2cwX<Esc>", "|X ef gh\n"},
    });
}

// An edit or an insert sets the column that `j` and `k` keep (`zz` keeps
// it), so a `j` after them, or one that fails on the last line, keeps the
// caret's column.
TEST(VimCompound, AnEditSetsTheColumnThatJAndKKeep) {
    run_vim_table({
        {"|abcdef\nab\nabcdef\n", "jAxy<Esc>j", "abcdef\nabxy\nabc|def\n"},
        {"|abcdef\nab\nabcdef\n", "$jxj", "abcdef\na\n|abcdef\n"},
        {"|abcdef\nab\nabcdef\n", "$jzzj", "abcdef\nab\nabcde|f\n"},
        {"|abcdef\nabc\nabcdef\n", "$jIx<Esc>j", "abcdef\nxabc\n|abcdef\n"},
        {"|abc\nabc\n", "jAxy<Esc>j", "abc\nabcx|y\n"},
    });
}

// A count may come before a register name as well as after it ("3"ap,
// "2"a3p" puts six times, "2"ad3w" deletes six words), and `.` repeats the
// whole command with its register and counts.
TEST(VimCompound, CountsAroundARegisterName) {
    run_vim_table({
        {"|(define (foo x)\n  (+ x 1))\n", "\"ayyj3\"ap", "(define (foo x)\n  (+ x 1))\n|(define (foo x)\n(define (foo x)\n(define (foo x)\n"},
        {"|alpha\nbeta\ngamma\ndelta\nepsilon\n", "\"byyjj2\"bp", "alpha\nbeta\ngamma\n|alpha\nalpha\ndelta\nepsilon\n"},
        {"|alpha\nbeta\ngamma\ndelta\nepsilon\n", "\"ayy2\"a3p", "alpha\n|alpha\nalpha\nalpha\nalpha\nalpha\nalpha\nbeta\ngamma\ndelta\nepsilon\n"},
        {"|alpha\nbeta\ngamma\ndelta\nepsilon\n", "\"ayyj3\"apj.", "alpha\nbeta\nalpha\nalpha\n|alpha\nalpha\nalpha\nalpha\ngamma\ndelta\nepsilon\n"},
        {"|alpha\nbeta\ngamma\ndelta\nepsilon\n", "\"ayy2\"a3pG.", "alpha\nalpha\nalpha\nalpha\nalpha\nalpha\nalpha\nbeta\ngamma\ndelta\nepsilon\n|alpha\nalpha\nalpha\nalpha\nalpha\nalpha\n"},
        {"|alpha\nbeta\ngamma\ndelta\nepsilon\n", "\"a\"byyj\"bp", "alpha\nbeta\n|alpha\ngamma\ndelta\nepsilon\n"},
        {"|alpha\nbeta\ngamma\ndelta\nepsilon\n", "2\"ayyG\"aP", "alpha\nbeta\ngamma\ndelta\n|alpha\nbeta\nepsilon\n"},
        {"|alpha\nbeta\ngamma\ndelta\nepsilon\n", "yyj3\"\"p", "alpha\nbeta\n|alpha\nalpha\nalpha\ngamma\ndelta\nepsilon\n"},
        {"|alpha\nbeta\ngamma\ndelta\nepsilon\n", "\"ayyj3\"a", "alpha\n|beta\ngamma\ndelta\nepsilon\n"},
        {"|one two three four five six seven eight nine ten\n", "2\"ad3w\"aP", "one two three four five six| seven eight nine ten\n"},
        {"|one two three four five six seven eight nine ten\n", "2\"ad3w.", "|\n"},
        {"|one two three four five six seven eight nine ten\n", "\"a2d2wu.", "|five six seven eight nine ten\n"},
        {"|one two three four five six seven eight nine ten\n", "2\"ad3w\"bdw\"aP", "one two three four five six| eight nine ten\n"},
        {"|one two three four five six seven eight nine ten\n", "2\"ad3w$\"aP", "seven eight nine teone two three four five six| n\n"},
        {"|one two three four five six seven eight nine ten\n", "3\"ax$\"ap", " two three four five six seven eight nine tenon|e\n"},
        {"|one two three four five six seven eight nine ten\n", "2\"a3x$.", "o three four five six seven eight nine t|e\n"},
        {"|one two three four five six seven eight nine ten\n", "\"ayiw2\"a3P", "oneoneoneoneoneon|eone two three four five six seven eight nine ten\n"},
        {"|one two three four five six seven eight nine ten\n", "2\"ac2wX<Esc>w.", "X |X nine ten\n"},
        {"|one two three four five six seven eight nine ten\n", "3\"a<Esc>x", "|ne two three four five six seven eight nine ten\n"},
    });
}

// The clipboard's register takes the counts the same way.
TEST(VimCompound, CountBeforeTheClipboardRegister) {
    VimKeys v("|one\ntwo\n");
    v.clipboard = "clip\n";
    v.type("j3\"+P");
    EXPECT_EQ(v.marked(), "one\n|clip\nclip\nclip\ntwo\n");
    v.type("G.");
    EXPECT_EQ(v.text(), "one\nclip\nclip\nclip\nclip\nclip\nclip\ntwo\n");
}

// Backspace in Replace mode puts back the char the typing replaced; a char
// added past the line's end or a line break typed in Replace mode goes; a
// char that was there before `R` is only passed over (to the line before,
// too). These rows come from vim with 'backspace' at "indent,eol,start", as
// Backspace in this editor's insert mode goes past where the insert began.
TEST(VimCompound, ReplaceModeBackspaceRestores) {
    run_vim_table({
        {"|delta\n", "0RXYZ<BS><BS><Esc>", "|Xelta\n"},
        {"|(define (foo x)\n  (+ x 1))\n", "Rabcd<BS><BS><Esc>", "a|befine (foo x)\n  (+ x 1))\n"},
        {"|delta\nomega\n", "0Rabcdefgh<BS><BS><BS><Esc>", "abcd|e\nomega\n"},
        {"|delta\nomega\n", "$RXYZ<BS><BS><Esc>", "delt|X\nomega\n"},
        {"|delta\nomega\n", "3lRX<BS><BS><BS><Esc>", "|delta\nomega\n"},
        {"|delta\nomega\n", "jRX<BS><BS><BS><Esc>", "del|ta\nomega\n"},
        {"|delta\nomega\n", "0RXY<CR>Z<BS><BS><Esc>", "X|Ylta\nomega\n"},
        {"|delta\nomega\n", "0RXY<CR>Z<BS><BS><BS><BS><Esc>", "|delta\nomega\n"},
        {"|delta\nomega\n", "0RXYZ<BS><BS><Esc>j0.", "Xelta\n|Xmega\n"},
        {"|delta\nomega\n", "0Rabcdefgh<BS><BS><BS><Esc>j0.", "abcde\nabcd|e\n"},
        {"|delta\nomega\n", "$RXYZ<BS><BS><Esc>j.", "deltX\nomeg|X\n"},
        {"|delta\nomega\n", "3lRX<BS><BS><BS><Esc>j.", "del|ta\nomega\n"},
        {"|delta\nomega\n", "0RXY<CR>Z<BS><BS><BS><Esc>j.", "Xelta\n|Xmega\n"},
        {"|delta\nomega\n", "0RXYZ<BS><BS>W<Esc>", "X|Wlta\nomega\n"},
        {"|delta\nomega\n", "0RXYZ<BS><BS><Esc>u", "|delta\nomega\n"},
        {"|delta\nomega\n", "qa0RXYZ<BS><BS><Esc>jq@a", "Xelta\n|Xmega\n"},
        {"|e\u0301b\n", "RXY<BS><BS><Esc>", "|e\u0301b\n"},
    });
}

}  // namespace
