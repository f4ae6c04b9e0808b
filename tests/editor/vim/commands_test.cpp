#include <gtest/gtest.h>

#include <string>

#include "editor/vim/commands.h"
#include "support/vim_keys.h"

namespace {

using namespace vandrel::editor;
using vandrel::test::run_vim_table;
using vandrel::test::VimKeys;
using Kind = VimEffect::Kind;
constexpr VimMode kInsert = VimMode::Insert;

TEST(VimOperators, CountsAndLines) {
    run_vim_table({
        {"|a b c d e f g", "2d3w", "|g"},                 // the counts multiply
        {"|a b c d e f g", "d3w", "|d e f g"},
        {"a\n|b\nc", "3dd", "|a"},                        // the last lines and the break before them
        {"|a\nb\nc", "dd", "|b\nc"},
        {"|  a\n  b\nc", "2dd", "|c"},
        {"x\n|  a\n  b", "dj", "|x"},
        {"|a\n  b\nc", "dj", "|c"},
        {"|foo bar", "cwX<Esc>", "|X bar"},              // cw changes only the word
        {"|foo bar", "c2wX<Esc>", "|X"},
        {"|a b", "cwX<Esc>", "|X b"},                     // a one-char word: only that char
        {"|a b c", "c2wX<Esc>", "|X c"},
        {"|a.b c", "cWX<Esc>", "|X c"},
        {"foo |bar\nbaz", "dw", "foo| \nbaz"},            // dw keeps the line break
        {"foo |bar\n   \nbaz", "dw", "foo| \n   \nbaz"},  // and the blank line `w` skipped
        {"foo |bar \n   \nbaz", "dw", "foo| \n   \nbaz"},
        {"foo |bar\nbaz\n   \nqux", "2dw", "foo| \n   \nqux"},  // the last word's line end
        {"foo |bar\n\nbaz", "2dw", "foo| \nbaz"},        // an empty line is a word
        {"|foo   bar", "dw", "|bar"},
        {"|a\nb\nc\nd", "d3w", "|d"},                   // from a line start to a line end: whole lines
        {"|a b\n  c", "d2w", "|\n  c"},
        {"a |b c", "d$", "a| "},
        {"|(a b) c", "d%", "| c"},
        {"|abc", "dfc", "|"},
        {"(a\n  |b)", "cc<Esc>", "(a\n | "},              // cc keeps the indentation
        {"|a\nb", "yyjp", "a\nb\n|a\n"},
    });
}

TEST(VimOperators, BlackHoleAndAppendingRegisters) {
    VimKeys v("|foo\nbar");
    v.type("\"_dd");
    EXPECT_EQ(v.text(), "bar");
    EXPECT_TRUE(v.state.registers.empty());
    EXPECT_EQ(v.count(Kind::SetClipboard), 0u);

    VimKeys a("|foo bar");
    a.type("\"ayww\"Ayw");
    ASSERT_TRUE(a.reg(U'a'));
    EXPECT_EQ(a.reg(U'a')->text, "foo bar");
    EXPECT_FALSE(a.reg(U'a')->linewise);
    EXPECT_EQ(a.count(Kind::SetClipboard), 0u);
    EXPECT_EQ(a.reg(U'0')->text, "bar");  // a yank also fills register 0
}

TEST(VimOperators, CaseIndentCommentAndReindent) {
    run_vim_table({
        {"|FOO bar", "guw", "|foo bar"},
        {"|foo bar", "gUiw", "|FOO bar"},
        {"|FoO", "g~~", "|fOo"},
        {"|FoO", "g~g~", "|fOo"},
        {"|ab\ncd", "gUU", "|AB\ncd"},
        {"|ab\ncd", "gugu", "|ab\ncd"},
        {"|ωաß", "gU$", "|ΩԱß"},                         // one char for one: positions stay
        {"|(a)", "gcc", "|; (a)"},
        {"|a\nb", "gcj", "|; a\n; b"},
        {"|a\nb", ">>", "  |a\nb"},
        {"|a\n\nb", "3>>", "  |a\n\n  b"},                // blank lines stay blank
        {"    |a", "<<", "  |a"},
        {" |a", "<<", "|a"},
        {"(define (f)\n|x)", "==", "(define (f)\n  |x)"},
    });
}

TEST(VimOperators, YankFlashAndCaret) {
    VimKeys v("a\nb|c\nd");
    v.type("yy");
    ASSERT_TRUE(v.state.yank_flash);
    EXPECT_EQ(*v.state.yank_flash, std::make_pair(std::uint64_t{2}, std::uint64_t{4}));
    EXPECT_EQ(v.marked(), "a\nb|c\nd");  // the caret stays on the first line of the range
    EXPECT_EQ(v.clipboard, "bc\n");
    v.type("yiw");
    EXPECT_EQ(*v.state.yank_flash, std::make_pair(std::uint64_t{2}, std::uint64_t{4}));
    EXPECT_EQ(v.marked(), "a\n|bc\nd");
}

TEST(VimVisual, Commands) {
    run_vim_table({
        {"|foo bar", "vlrx", "|xxo bar"},
        {"|foo bar", "vex", "| bar"},
        {"a\n|b\nc", "Vd", "a\n|c"},
        {"a\n|bc\nd", "vD", "a\n|d"},
        {"|a\nb\nc", "VjjJ", "a b| c"},
        {"|a\nb\nc", "vJ", "a| b\nc"},
        {"|foo bar", "viwU", "|FOO bar"},
        {"|Foo bar", "v~", "|foo bar"},
        {"|a\nb", "Vj>", "  |a\n  b"},
        {"|foo bar", "vec<Esc>", "| bar"},
        {"|foo bar", "vecX", "X| bar", kInsert},
        {"|ab", "vv", "|ab"},
        {"|ab", "vVd", "|"},
    });
}

TEST(VimVisual, PutReplacesTheRange) {
    VimKeys v("|foo bar");
    v.type("yiwwviwp");
    EXPECT_EQ(v.marked(), "foo fo|o");
    EXPECT_EQ(v.state.mode, VimMode::Normal);
    VimKeys l("|x\nfoo\nbar");
    l.type("yiwjVp");  // a charwise register in V-LINE gets a line break
    EXPECT_EQ(l.text(), "x\nx\nbar");
}

// `.` after a change made in a visual mode makes it again on a selection of
// the same size from the caret: as many lines, and on one line as many chars
// (over several lines, to the same column of the last one), the line's break
// included when the line is shorter. Every row is what vim 9.0 gives for the
// same bytes and keys (`vim -u NONE -N -es`).
TEST(VimVisual, DotRepeatsTheChangeOverTheSameExtent) {
    run_vim_table({
        {"|1\n2\n3\n4\n5\n", "Vjd.", "|5\n"},
        {"|1\n2\n3\n4\n5\n6\n7\n", "Vjdj.", "3\n|6\n7\n"},
        {"|1\n2\n3\n4\n5\n", "Vjjd.", "|"},
        {"1\n2\n3\n|4\n5\n", "Vjdk.", "|1\n"},
        {"|abcd\nab\nxy\n", "vlldj0.", "d\n|xy\n"},
        {"|abcd\nabcdef\nxy\n", "vlldj0.", "d\n|def\nxy\n"},
        {"|abcd\nabcdef\nxy\n", "vlldj0..", "d\n|\nxy\n"},
        {"a|bcd\nabcdef\nxyz\nuvw\n", "vjdj.", "acdef\nx|w\n"},
        {"a|bcd\nabcdef\nxyz\nuvw\nqrs\n", "vjld.", "|a\nuvw\nqrs\n"},
        {"|abc abc\nx\n", "vlc-<Esc>3l.", "-c |-c\nx\n"},
        {"|ab\ncd\nef\n", "Vj>j.", "  ab\n    |cd\n  ef\n"},
        {"|  ab\n  cd\n  ef\n", "Vj<j.", "ab\n|cd\nef\n"},
        {"|abcd\nabcd\n", "vl~j0.", "ABcd\n|ABcd\n"},
        {"|abcd\nabcd\n", "vlUj0.", "ABcd\n|ABcd\n"},
        {"|ABCD\nABCD\n", "vluj0.", "abCD\n|abCD\n"},
        {"|abcd\nabcd\n", "vlrxj0.", "xxcd\n|xxcd\n"},
        {"|a\nb\nc\nd\ne\n", "VjJj.", "a b\nc| d\ne\n"},
        {"|a\nb\nc\nd\ne\n", "vjJj.", "a b\nc| d\ne\n"},
        {"|abcd\nabcd\n", "xvlyj0.", "bcd\n|bcd\n"},
        {"|ab\ncd\nef\ngh\n", "Vjdu.", "|ef\ngh\n"},
        {"|ab\ncd\nef\ngh\n", "vjD.", "|"},
        {"|ab cd\nef gh\n", "vlc<Esc>j0.", " cd\n| gh\n"},
        {"|ab\ncd\nef\ngh\nij\n", "VjcX<Esc>j.", "X\n|X\nij\n"},
        {"|1\n2\n3\n4\n5\n6\n", "Vjd.Vjd.", "|"},
        {"|abcdef\n", "vld..", "|\n"},
        {"|abcdef\n", "vlhd.", "|cdef\n"},
        {"ab|cdef\n", "vhd.", "a|f\n"},
        {"|ab\ncd\n", "Vd.", "|"},
        {"|ab\n", "Vd.", "|"},
    });
}

TEST(VimVisual, DotLeavesNothingPending) {
    for (const char* keys : {"Vjd.", "vjd.", "vld."}) {
        SCOPED_TRACE(keys);
        VimKeys v("|ab\ncd\nef\ngh\nij\nkl\n");
        v.type(keys);
        EXPECT_TRUE(v.state.pending_keys.empty());
        EXPECT_EQ(v.state.mode, VimMode::Normal);
        const std::string after = v.text();
        v.type("j");
        EXPECT_EQ(v.text(), after) << "j only moves";
    }
    // Played by a macro, the same as typed.
    VimKeys m("|1\n2\n3\n4\n5\n6\n7\n8\n");
    m.type("qaVjd.q@a");
    EXPECT_EQ(m.text(), "");
    VimKeys r("|1\n2\n3\n4\n5\n6\n7\n8\n");
    r.type("Vjdqa.q@a");
    EXPECT_EQ(r.text(), "7\n8\n");
    // A count repeats the change that many times (vim would make it once).
    VimKeys c("|1\n2\n3\n4\n5\n6\n7\n8\n");
    c.type("Vjd2.");
    EXPECT_EQ(c.text(), "7\n8\n");
    // A normal-mode change after it is repeated as typed.
    VimKeys n("|abc\nabc\n");
    n.type("Vdx.");
    EXPECT_EQ(n.text(), "c\n");
}

TEST(VimVisual, SwapEndsAndCommandLine) {
    VimKeys v("|abcd");
    v.type("vll");
    EXPECT_EQ(v.marked(), "«abc»d");
    v.type("o");
    EXPECT_EQ(v.state.visual_head, 0u);
    EXPECT_EQ(v.state.visual_anchor, 2u);
    v.type("l");
    EXPECT_EQ(v.marked(), "a«bc»d");

    VimKeys c("a\n|bc\nde\nf");
    c.type("Vj:");
    ASSERT_TRUE(c.state.command_line);
    EXPECT_EQ(*c.state.command_line, U"'<,'>");
    EXPECT_EQ(c.state.prompt, U':');
    EXPECT_EQ(c.state.mode, VimMode::Normal);
    EXPECT_EQ(c.state.marks[U'<'], 2u);  // start of the first line
    EXPECT_EQ(c.state.marks[U'>'], 7u);  // the last char: the second line's break
    c.type("<Esc>");
    EXPECT_FALSE(c.state.command_line);
}

TEST(VimNamed, JoinAndChars) {
    run_vim_table({
        {"|foo\n  bar", "J", "foo| bar"},
        {"|(foo\n  )", "J", "(foo|)"},
        {"|foo  \n\n", "J", "fo|o\n"},                    // a blank next line: no space
        {"|a\nb\nc\nd", "3J", "a b| c\nd"},
        {"|a\nb\nc", "2J", "a| b\nc"},
        {"|a\n  b", "gJ", "a|  b"},
        {"|a", "J", "|a"},
        {"ab|cd\nx", "5x", "a|b\nx"},                    // never the line break
        {"ab|cd", "2X", "|cd"},
        {"ab|c\nd", "D", "a|b\nd"},
        {"a|bc\nd\ne", "2D", "|a\ne"},
        {"a|bc", "Cx<Esc>", "a|x"},
        {"a|bc", "sX<Esc>", "a|Xc"},
        {"|ab\ncd", "SX<Esc>", "|X\ncd"},
        {"|abc", "2~", "AB|c"},
        {"|abc", "3rx", "xx|x"},
        {"|abc", "4rx", "|abc"},                          // past the line end: nothing
        {"ab|cdef", "3r<CR>", "ab\n|f"},
        {"a|bc", "Ax<Esc>", "abc|x"},
        {"  a|bc", "Ix<Esc>", "  |xabc"},
        {"  a|bc", "gIx<Esc>", "|x  abc"},
        {"ab|c", "gix<Esc>", "ab|xc"},                    // no mark '^': gi acts as i
        {"a|b", "ax<Esc>", "ab|x"},
        {"|", "ax<Esc>", "|x"},
    });
}

// A char with the combining marks after it is one char: `x` `X` `r` `s` `~`
// and Replace take it whole, and the caret never stands on a mark. A
// zero-width joiner is no mark. Every row is what vim 9.0 gives for the same
// bytes and keys (`vim -u NONE -N -es`).
TEST(VimNamed, ACharGoesWithItsCombiningMarks) {
    run_vim_table({
        {"|e\u0301a", "x", "|a"},
        {"a|e\u0301b", "x", "a|b"},
        {"|e\u0301e\u0301e\u0301b", "2x", "|e\u0301b"},
        {"|e\u0301e\u0301e\u0301b", "x.", "|e\u0301b"},
        {"|e\u0301e\u0301e\u0301b", "qaxq@a", "|e\u0301b"},  // as xx
        {"|e\u0301e\u0301e\u0301b", "5x", "|"},
        {"ae\u0301|b", "X", "a|b"},
        {"e\u0301e\u0301|b", "2X", "|b"},
        {"|e\u0301b", "rx", "|xb"},
        {"|e\u0301e\u0301b", "2rx", "x|xb"},
        {"|e\u0301b", "sx<Esc>", "|xb"},
        {"|e\u0301e\u0301b", "2sx<Esc>", "|xb"},
        {"|e\u0301b", "Rxy<Esc>", "x|y"},
        {"|e\u0301b", "~", "E\u0301|b"},
        {"|e\u0301e\u0301b", "3~", "E\u0301E\u0301|B"},
        {"|e\u0301b", "lx", "|e\u0301"},
        {"e\u0301|b", "hx", "|b"},
        {"|e\u0301b", "ax<Esc>", "e\u0301|xb"},
        {"|ae\u0301", "$x", "|a"},
        {"|ae\u0301", "$", "a|e\u0301"},
        {"|ae\u0301", "vlx", "|"},
        {"|ae\u0301b", "vld", "|b"},
        {"|e\u0301bc", "vlrx", "|xxc"},
        {"|e\u0301bc", "vlU", "|E\u0301Bc"},
        {"|ae\u0301b", "ld$", "|a"},
        {"|ae\u0301b", "dl", "|e\u0301b"},
        {"|ae\u0301b", "dll", "e\u0301|b"},
        {"|ae\u0301b", "lylP", "a|e\u0301e\u0301b"},
        {"|e\u0301bc", "ylp", "e\u0301|e\u0301bc"},
        {"|ae\u0301", "ylp", "a|ae\u0301"},
        {"|e\u0301\u0327b", "x", "|b"},
        {"|a\u200db", "x", "|\u200db"},
        {"|e\u0301b", "xu.", "|b"},
        {"|ae\u0301b\nxe\u0301yz\n", "vlldj0.", "\n|z\n"},
        {"|ae\u0301\nb\n", "lJ", "ae\u0301| b\n"},
        {"|ae\u0301e\u0301", "3|x", "a|e\u0301"},
        {"|ae\u0301b", "fbx", "a|e\u0301"},
        {"|e\u0301\ne\u0301x\n", "jlx", "e\u0301\n|e\u0301\n"},
    });
}

TEST(VimNamed, Put) {
    run_vim_table({
        {"a\n|b", "yyp", "a\nb\n|b\n"},                  // a last line without a break
        {"|a\nb", "yyP", "|a\na\nb"},
        {"|ab", "yl3p", "aaa|ab"},
        {"|ab", "ylP", "|aab"},
        {"|\nx", "jylkp", "|x\nx"},                       // an empty line puts at the caret
    });
}

TEST(VimNamed, NumberChange) {
    run_vim_table({
        {"|x = -7", "<C-a>", "x = -|6"},
        {"|5", "10<C-x>", "-|5"},
        {"a1|2b", "<C-a>", "a1|3b"},
        {"|abc", "<C-a>", "|abc"},
        {"|9223372036854775807", "<C-a>", "|9223372036854775807"},      // overflow changes nothing
        {"|-9223372036854775808", "<C-x>", "|-9223372036854775808"},
        {"|-9223372036854775808", "<C-a>", "-922337203685477580|7"},
        {"|99999999999999999999", "<C-a>", "|99999999999999999999"},    // does not fit
    });
}

TEST(VimNamed, UndoRedoAndRepeat) {
    VimKeys v("|abc");
    v.type("xu.");
    EXPECT_EQ(v.marked(), "|bc");  // . repeats the change, not the undo
    VimKeys o("|a");
    o.type("u");
    EXPECT_EQ(o.state.message, "Already at oldest change");
    o.type("<C-r>");
    EXPECT_EQ(o.state.message, "Already at newest change");
    o.type("x");
    EXPECT_FALSE(o.state.message);  // a command clears it
    o.type("3u");
    EXPECT_EQ(o.text(), "a");
    EXPECT_EQ(o.state.message, "Already at oldest change");
}

TEST(VimNamed, OpenLineUndoPutsTheCaretBack) {
    for (const char* keys : {"ox<Esc>u", "Ox<Esc>u"}) {
        SCOPED_TRACE(keys);
        VimKeys v("foo|bar");
        v.type(keys);
        EXPECT_EQ(v.marked(), "foo|bar");
    }
}

TEST(VimNamed, Macros) {
    VimKeys v("|abcdef");
    v.type("qqxq");
    ASSERT_TRUE(v.reg(U'q'));
    EXPECT_EQ(v.reg(U'q')->text, "x");  // no final q
    v.type("@@");                        // nothing played yet: register q
    EXPECT_EQ(v.text(), "cdef");
    v.type("qAlq");                      // an uppercase register replaces
    EXPECT_EQ(v.reg(U'a')->text, "l");
    v.type("2@q");
    EXPECT_EQ(v.marked(), "c|f");
    v.type("@z");
    EXPECT_EQ(v.marked(), "c|f");
}

// The editor writes a yank to the clipboard only after the key that played
// the replay; a put inside the replay still takes what the replay yanked,
// as typing the same keys does.
TEST(VimNamed, ReplaysPutWhatTheirOwnYankTook) {
    VimKeys v("|A\nB\nC\nD");
    v.type("qayyjpq");
    ASSERT_EQ(v.text(), "A\nB\nA\nC\nD");
    v.type("j@a");
    EXPECT_EQ(v.text(), "A\nB\nA\nC\nD\nC\n");
    EXPECT_EQ(v.clipboard, "C\n");

    VimKeys c("|A\nB\nC\nD");
    c.clipboard = "elsewhere";
    c.state.registers[U'a'] = {"jyyp", false};
    c.type("2@a");
    EXPECT_EQ(c.text(), "A\nB\nB\nC\nC\nD");

    VimKeys d("|foo bar");
    d.type("ciw<C-r>\"X<Esc>");
    ASSERT_EQ(d.text(), "fooX bar");
    d.type("w.");
    EXPECT_EQ(d.text(), "fooX barX");  // the replayed Ctrl-R reads what its ciw deleted

    // Past the replay, the clipboard is read again: text copied elsewhere wins.
    d.clipboard = "new";
    d.type("$p");
    EXPECT_EQ(d.text(), "fooX barXnew");
}

TEST(VimNamed, Effects) {
    struct Case {
        const char* keys;
        VimEffects want;
    };
    const std::vector<Case> cases = {
        {"ZZ", {VimEffect::save(), VimEffect::close(false)}},
        {"ZQ", {VimEffect::close(true)}},
        {"<C-s>", {VimEffect::save()}},
        {"K", {VimEffect::of(Kind::OpenDocumentation)}},
        {"gd", {VimEffect::of(Kind::GoToDefinition)}},
        {"gr", {VimEffect::of(Kind::RenameSymbol)}},
        {"]b[b", {VimEffect::run_command("NextTab"), VimEffect::run_command("PrevTab")}},
        {"]d[q", {VimEffect::run_command("NextProblem"), VimEffect::run_command("NextProblem")}},
        {"zzz.zt",
         {VimEffect::scroll(VimScroll::Center, 0), VimEffect::scroll(VimScroll::Center, 0),
          VimEffect::scroll(VimScroll::Top, 0)}},
        {"z<CR>zbz-",
         {VimEffect::scroll(VimScroll::Top, 0), VimEffect::scroll(VimScroll::Bottom, 0),
          VimEffect::scroll(VimScroll::Bottom, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        VimKeys v("|a\nb");
        v.type(c.keys);
        EXPECT_EQ(v.effects, c.want);
    }
}

TEST(VimParse, Outcomes) {
    using S = CommandParse::Status;
    VimState st;
    EXPECT_EQ(vim_parse_command(st, U"\"").status, S::Wait);
    EXPECT_EQ(vim_parse_command(st, U"\"-").status, S::Invalid);
    EXPECT_EQ(vim_parse_command(st, U"2").status, S::Wait);
    EXPECT_EQ(vim_parse_command(st, U"d2").status, S::Wait);
    EXPECT_EQ(vim_parse_command(st, U"dz").status, S::Invalid);
    EXPECT_EQ(vim_parse_command(st, U"g").status, S::Wait);
    EXPECT_EQ(vim_parse_command(st, U"gu").status, S::Wait);
    EXPECT_EQ(vim_parse_command(st, U"gug").status, S::Wait);
    EXPECT_EQ(vim_parse_command(st, U"gx").status, S::Invalid);
    EXPECT_EQ(vim_parse_command(st, U" ").status, S::Wait);  // a leader sequence begins
    EXPECT_EQ(vim_parse_command(st, U" z").status, S::Invalid);
    EXPECT_EQ(vim_parse_command(st, U"Q").status, S::Invalid);
    const auto d = vim_parse_command(st, U"\"a2d3w");
    ASSERT_EQ(d.status, S::Complete);
    EXPECT_EQ(d.command->count, 6u);
    EXPECT_EQ(d.command->register_name, U'a');
    EXPECT_EQ(d.command->op, VimOperator::Delete);
    EXPECT_EQ(vim_parse_command(st, U"3\"").status, S::Wait);  // a count before the register name
    EXPECT_EQ(vim_parse_command(st, U"3\"a").status, S::Wait);
    EXPECT_EQ(vim_parse_command(st, U"3\"a2").status, S::Wait);
    EXPECT_EQ(vim_parse_command(st, U"3\"-").status, S::Invalid);
    const auto put = vim_parse_command(st, U"2\"a3p");
    ASSERT_EQ(put.status, S::Complete);
    EXPECT_EQ(put.command->count, 6u);
    EXPECT_EQ(put.command->register_name, U'a');
    const auto* named = std::get_if<VimNamed>(&put.command->target);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->keys, U"p");
    const auto three = vim_parse_command(st, U"2\"b3d4w");
    ASSERT_EQ(three.status, S::Complete);
    EXPECT_EQ(three.command->count, 24u);
    EXPECT_EQ(three.command->register_name, U'b');
    const auto huge_put = vim_parse_command(st, U"99999999999\"a99999999999p");
    ASSERT_EQ(huge_put.status, S::Complete);
    EXPECT_EQ(huge_put.command->count, ~std::uint64_t{0});
    const auto huge = vim_parse_command(st, U"99999999999d99999999999w");
    ASSERT_EQ(huge.status, S::Complete);
    EXPECT_EQ(huge.command->count, ~std::uint64_t{0});  // the product saturates
    std::size_t i = 0;
    EXPECT_EQ(vim_parse_count(U"99999999999999999999x", i), std::nullopt);
    EXPECT_EQ(i, 20u);
    i = 0;
    EXPECT_EQ(vim_parse_count(U"0", i), std::nullopt);
    EXPECT_EQ(i, 0u);
}

}  // namespace
