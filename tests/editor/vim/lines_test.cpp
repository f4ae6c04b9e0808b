// Lines as vim counts them: a final line break ends the last line, and the
// empty row the editor shows after it is no line. Every row's result is what
// vim 9.0 gives for the same bytes and keys (`vim -u NONE -N -es` with
// 'nofixendofline', the caret read back with line(".") and col(".")).
#include <gtest/gtest.h>

#include <string>

#include "editor/vim/state.h"
#include "support/vim_keys.h"

namespace {

using namespace vandrel::editor;
using vandrel::test::run_vim_table;
using vandrel::test::VimKeys;

TEST(VimLines, AFinalLineBreakEndsTheLastLine) {
    run_vim_table({
        // Motions and counts that name a line.
        {"1\n2\n|3\n4\n", "G", "1\n2\n3\n|4\n"},
        {"|1\n2\n3\n4\n", "Gdd", "1\n2\n|3\n"},
        {"|1\n2\n3\n4\n", "4Gdd", "1\n2\n|3\n"},
        {"|1\n2\n3\n4\n", "Gdddd", "1\n|2\n"},
        {"|1\n2\n3\n4\n", "Gdd.", "1\n|2\n"},
        {"|1\n2\n3\n4\n", "qaGddq@a", "1\n|2\n"},  // as GddGdd
        {"|1\n2\n3\n4\n", ":$<CR>", "1\n2\n3\n|4\n"},
        {"|1\n2\n3\n4\n", ":9<CR>", "1\n2\n3\n|4\n"},
        {"|1\n2\n3\n4\n", "100j", "1\n2\n3\n|4\n"},
        {"|1\n2\n3\n4\n", "Gk", "1\n2\n|3\n4\n"},
        {"|1\n2\n3\n4\n", "9gg", "1\n2\n3\n|4\n"},
        {"|1\n2\n3\n4\n", "10+", "1\n2\n3\n|4\n"},
        {"|1\n2\n3\n4\n", "10_", "1\n2\n3\n|4\n"},
        {"|1\n2\n3\n4\n", "10<CR>", "1\n2\n3\n|4\n"},
        {"1\n2\n3\n|4\n", "-", "1\n2\n|3\n4\n"},
        {"|1\n2\n3\n4\n", "50%", "1\n|2\n3\n4\n"},
        {"|1\n2\n3\n4\n", "100%", "1\n2\n3\n|4\n"},
        // Linewise yank, put, delete and change on the last line.
        {"|1\n2\n3\n", "ggyGGp", "1\n2\n3\n|1\n2\n3\n"},
        {"|1\n2\n3\n", "ggyGGP", "1\n2\n|1\n2\n3\n3\n"},
        {"|1\n2\n3\n", "Gyyp", "1\n2\n3\n|3\n"},
        {"|1\n2\n3\n", "GyyP", "1\n2\n|3\n3\n"},
        {"|1\n2\n3\n", "yyGp", "1\n2\n3\n|1\n"},
        {"1\n|2\n3\n", "3dd", "|1\n"},
        {"1\n|2\n3\n", "dG", "|1\n"},
        {"|1\n2\n3\n", "dG", "|"},
        {"|1\n2\n3\n", "Gdk", "|1\n"},
        {"|1\n2\n3\n", "GVd", "1\n|2\n"},
        {"1\n|2\n3\n", "Vjd", "|1\n"},
        {"|1\n2\n3\n", "VGd", "|"},
        {"1\n|2\n3\n", "VjyP", "1\n|2\n3\n2\n3\n"},
        {"1\n|2\n3\n", "Vjp", "|1\n"},
        // A visual selection never takes the final line break.
        {"1\n|22\n", "v$d", "1\n|\n"},
        {"1\n|22\n", "v$yP", "1\n2|222\n"},
        {"1\n|\n", "vd", "1\n|\n"},
        // Join, open, shift and change on the last line.
        {"|1\n2\n3\n", "GJ", "1\n2\n|3\n"},
        {"|1\n2\n3\n", "2GJ", "1\n2| 3\n"},
        {"|1\n\n", "J", "|1\n"},
        {"|1\n2\n", "Gox<Esc>", "1\n2\n|x\n"},
        {"|1\n2\n", "GOx<Esc>", "1\n|x\n2\n"},
        {"|1\n2\n", "G>>", "1\n  |2\n"},
        {"|1\n2\n", ">G", "  |1\n  2\n"},
        {"|1\n2\n", "Vj>", "  |1\n  2\n"},
        {"|  1\n  2\n", "G<<", "  1\n|2\n"},
        {"|1\n2\n", "Gccx<Esc>", "1\n|x\n"},
        {"|1\n2\n", "GSx<Esc>", "1\n|x\n"},
        {"|1\n2\n", "cGx<Esc>", "|x\n"},
        {"|1\n2\n", "yGP", "|1\n2\n1\n2\n"},
        // Motions that run to the end of the text.
        {"1\n|2\n3\n", "}", "1\n2\n|3\n"},
        {"1\n|2\n3\n", "d}", "|1\n"},
        {"1\n2|3\n4\n", "d}", "1\n|2\n"},
        {"1\n2|3\n4", "d}", "1\n|2"},
        {"1\n|2\n3\n", "c}x<Esc>", "1\n|x\n"},
        {"1\n|2\n3\n", "v}d", "1\n|\n"},
        {"1\n|2 3\n", "Gw", "1\n2 |3\n"},
        {"1\n|2 3\n", "Gwx", "1\n2| \n"},
        {"1\n|2 3\n", "Gdw", "1\n|3\n"},
        {"1\n|2 3\n", "Gwdw", "1\n2| \n"},
        {"1\n|2\n", "Ge", "1\n|2\n"},
        {"1\n|2 3\n", "G$x", "1\n2| \n"},
        {"|1\n2\n", "Gmaggd`a", "|2\n"},
        {"|\n", "dd", "|"},
        {"1\n2 |3\n", "wx", "1\n2| \n"},
        // A text of one line break, and the empty text.
        {"|\n", "yyp", "\n|\n"},
        {"|\n", "ox<Esc>", "\n|x\n"},
        {"|\n", "J", "|\n"},
        {"|", "dd", "|"},
        {"|", "yyp", "\n|\n"},
        {"1\n2\n|3", "dd", "1\n|2"},
        // A line break of two chars.
        {"|1\r\n2\r\n", "Gyyp", "1\r\n2\r\n|2\r\n"},
    });
    // `y}` takes the last line without its break (vim puts the caret at the
    // start of a put of several lines; here it goes to the last char put).
    VimKeys y("1\n|2\n3\n");
    y.type("y}P");
    EXPECT_EQ(y.text(), "1\n2\n32\n3\n");
}

// Without a final line break the last line ends at the text end: deleting it
// takes the break before it. A linewise put after it gives the text a final
// break (as vim's default 'fixendofline' writes it; with 'nofixendofline'
// vim would leave it out).
TEST(VimLines, TextWithoutAFinalLineBreak) {
    run_vim_table({
        {"1\n|2\n3", "2dd", "|1"},
        {"|1\n2\n3", "Gdd", "1\n|2"},
        {"|1\r\n2\r\n", "Gdd", "|1\r\n"},
        {"1\n|2\n3", "Vjd", "|1"},
        {"1\n|2\n3", "dG", "|1"},
        {"1\n|2\n3", "Gox<Esc>", "1\n2\n3\n|x"},
        {"|1\n2\n3", "GyyP", "1\n2\n|3\n3"},
        {"|1\n2\n3", "Gyyp", "1\n2\n3\n|3\n"},
        {"|1\n2\n3", "ggyGGp", "1\n2\n3\n|1\n2\n3\n"},
    });
}

// H, M and L with the whole text on show, as the view reports it: its last
// visible row is the row after a final line break. Each row is vim's line for
// the keys typed after gg on n lines "l1".."ln", with and without a final
// break (the window taller than the text).
TEST(VimLines, ScreenLinesWithTheWholeTextShown) {
    struct Case {
        int lines;
        const char* keys;
        std::uint64_t line;  // vim's line('.')
    };
    const Case cases[] = {
        {1, "M", 1},   {1, "3L", 1},  {1, "9H", 1},
        {2, "M", 1},   {2, "3L", 1},  {2, "L", 2},   {2, "3H", 2},  {2, "9L", 1},
        {7, "M", 4},   {7, "3L", 5},  {7, "L", 7},   {7, "3H", 3},  {7, "9H", 7},  {7, "9L", 1},
        {8, "M", 4},   {8, "3L", 6},  {8, "L", 8},   {8, "3H", 3},  {8, "9H", 8},  {8, "9L", 1},
        {9, "M", 5},   {9, "3L", 7},  {9, "L", 9},   {9, "9H", 9},  {9, "9L", 1},
        {12, "M", 6},  {12, "3L", 10}, {12, "L", 12}, {12, "9H", 9}, {12, "9L", 4},
    };
    for (const Case& c : cases) {
        for (const bool final_break : {true, false}) {
            std::string text = "|";
            for (int i = 1; i <= c.lines; ++i) text += "l" + std::to_string(i) + (i < c.lines || final_break ? "\n" : "");
            SCOPED_TRACE(testing::Message() << c.lines << " lines, final break " << final_break << ": " << c.keys);
            VimKeys v(text);
            v.ctx.last_visible_line = v.buffer.len_lines() - 1;
            v.type(c.keys);
            EXPECT_EQ(v.buffer.char_to_line(CharPos(v.caret())).value + 1, c.line);
        }
    }
}

// A caret the mouse put on the row after the final line break (vim has no
// such place) counts from the last line, and leaves that row at the first key.
TEST(VimLines, CaretOnTheRowAfterTheFinalLineBreak) {
    run_vim_table({
        {"1\n2\n3\n|", "k", "1\n|2\n3\n"},
        {"1\n2\n3\n|", "dd", "1\n|2\n"},
        {"1\n2\n3\n|", "<Esc>", "1\n2\n|3\n"},
        {"1\n22\n|", "x", "1\n|2\n"},
    });
}

}  // namespace
