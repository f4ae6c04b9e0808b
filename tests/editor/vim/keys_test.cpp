#include <gtest/gtest.h>

#include <string>

#include "editor/vim/state.h"
#include "support/vim_keys.h"

namespace {

using namespace vandrel::editor;
using vandrel::test::run_vim_table;
using vandrel::test::VimKeys;
using Kind = VimEffect::Kind;
constexpr VimMode kInsert = VimMode::Insert;

TEST(VimKey, EscapeLeavesInsertModeOneCharLeft) {
    run_vim_table({
        {"|abc", "i<Esc>", "|abc"},          // column 0 stays
        {"abcde|f", "i<Esc>", "abcd|ef"},    // column 5 goes to 4
        {"ab\n|cd", "i<Esc>", "ab\n|cd"},
        {"abc|", "a<Esc>", "ab|c"},          // the end-of-key clamp: not on the line end
    });
}

TEST(VimKey, InsertModeKeys) {
    run_vim_table({
        {"  foo b|ar", "i<C-u>", "  |ar", kInsert},     // from the first non-blank
        {"  |foo", "i<C-u>", "|foo", kInsert},            // at it: from the line start
        {"|foo", "i<C-u>", "|foo", kInsert},
        {"fo|o", "i<C-t>", "  fo|o", kInsert},
        {"    fo|o", "i<C-d>", "  fo|o", kInsert},
        {" |foo", "i<C-d>", "|foo", kInsert},
        {"abcd\nx|y", "i<C-y>", "abcd\nxb|y", kInsert},
        {"x|y\nabcd", "i<C-e>", "xb|y\nabcd", kInsert},
        {"x\nabcd|", "i<C-y>", "x\nabcd|", kInsert},     // the line above is too short
        {"ab|", "i<BS>", "a|", kInsert},
        {"foo bar|", "i<C-w>", "foo |", kInsert},
        {"(a|", "i<CR>", "(a\n |", kInsert},
        {"a|bc", "Rxy<Esc>", "ax|y"},
        {"a|b", "Rxyz<Esc>", "axy|z"},                   // past the line end it appends
        {"a|b", "i\x01", "a|b", kInsert},                 // other control chars are ignored
    });
}

TEST(VimKey, DotRepeatsTheWholeChange) {
    VimKeys v("|a b");
    v.type("cwfoo<Esc>");
    EXPECT_EQ(v.marked(), "fo|o b");
    EXPECT_EQ(v.state.last_change, vim_parse_key_notation("cwfoo<Esc>"));
    v.type("w3.");  // each replay types foo again, over the last o of the one before
    EXPECT_EQ(v.marked(), "foo fofofo|o");
    v.type("u");  // the three replays are one undo step
    EXPECT_EQ(v.text(), "foo b");
}

TEST(VimKey, CtrlOLeavesOneCommandThenInsertAgain) {
    VimKeys v("ab|c");
    v.type("ix<C-o>");
    EXPECT_EQ(v.state.mode, VimMode::Normal);
    EXPECT_TRUE(v.state.one_command);
    const auto label = vim_label_segments(v.state);
    ASSERT_FALSE(label.empty());
    EXPECT_EQ(label[0], (VimLabelSegment{"(INSERT)", VimLabelColor::Created}));
    EXPECT_EQ(v.state.last_change, vim_parse_key_notation("ix<Esc>"));
    v.type("0");
    EXPECT_EQ(v.state.mode, VimMode::Insert);
    EXPECT_FALSE(v.state.one_command);
    EXPECT_EQ(v.marked(), "|abxc");
    v.type("<C-o><Esc>");  // Escape with nothing pending goes back too
    EXPECT_EQ(v.state.mode, VimMode::Insert);
}

TEST(VimKey, MacroRecordingKeepsTheCommandLineButNotTheFinalQ) {
    VimKeys v("|abc");
    v.type("qax:wq<CR>q");
    ASSERT_TRUE(v.reg(U'a'));
    EXPECT_EQ(v.reg(U'a')->text, "x:wq\r");  // played, the line is typed again, as vim does
    EXPECT_FALSE(v.reg(U'a')->linewise);
    EXPECT_FALSE(v.state.macro_record);
    EXPECT_EQ(v.count(Kind::Save), 1u);
    EXPECT_EQ(v.count(Kind::Close), 1u);
}

TEST(VimKey, RegistersAndTheClipboard) {
    VimKeys v("|foo\nbar");
    v.type("\"ayw");
    EXPECT_FALSE(v.clipboard);  // a named register leaves the clipboard alone
    v.type("j\"Ayy");
    EXPECT_FALSE(v.clipboard);
    EXPECT_EQ(v.reg(U'a'), (RegisterValue{"foobar\n", true}));

    VimKeys y("|foo\nbar");
    y.type("yyp");  // right after yy the unnamed register equals the clipboard: linewise
    EXPECT_EQ(y.marked(), "foo\n|foo\nbar");
    y.clipboard = "X";  // copied elsewhere in the system
    y.type("p");
    EXPECT_EQ(y.marked(), "foo\nf|Xoo\nbar");
    y.clipboard = "line\n";
    y.type("p");
    EXPECT_EQ(y.marked(), "foo\nfXoo\n|line\nbar");
}

TEST(VimKey, ReadingRegisters) {
    VimState st;
    VimContext ctx;
    std::optional<std::string> clip;
    ctx.read_clipboard = [&] { return clip; };
    EXPECT_EQ(vim_get_register(st, std::nullopt, ctx), std::nullopt);
    st.registers[U'"'] = {"u", false};
    EXPECT_EQ(vim_get_register(st, std::nullopt, ctx), (RegisterValue{"u", false}));  // unreadable clipboard
    clip = "c\n";
    EXPECT_EQ(vim_get_register(st, U'*', ctx), (RegisterValue{"c\n", true}));
    st.registers[U'"'] = {"c\n", false};
    EXPECT_EQ(vim_get_register(st, U'+', ctx), (RegisterValue{"c\n", false}));  // equal: the register's own flag
    st.registers[U'b'] = {"b", false};
    EXPECT_EQ(vim_get_register(st, U'B', ctx), (RegisterValue{"b", false}));
    EXPECT_EQ(vim_get_register(st, U'c', ctx), std::nullopt);
}

TEST(VimKey, MouseSelectionBecomesVisual) {
    VimKeys v("«foo» bar");
    v.type("l");
    EXPECT_EQ(v.state.mode, VimMode::Visual);
    EXPECT_EQ(v.state.visual_anchor, 0u);
    EXPECT_EQ(v.state.visual_head, 3u);  // from the last selected char (2), one right
    EXPECT_EQ(v.marked(), "«foo »bar");
    VimKeys d("«foo» bar");
    d.type("d");
    EXPECT_EQ(d.marked(), "| bar");
}

TEST(VimKey, CtrlRInsertsARegister) {
    VimKeys v("|x");
    v.state.registers[U'a'] = {"abc", false};
    v.type("i<C-r>");
    EXPECT_TRUE(v.state.ctrl_r_pending);
    EXPECT_EQ(vim_pending_keys_text(v.state), "^R");
    v.type("a");
    EXPECT_EQ(v.marked(), "abc|x");
    v.state.registers[U'"'] = {"(u", false};
    v.type("<C-r><C-w>");  // the unnamed register, typed without pairing
    EXPECT_EQ(v.marked(), "abc(u|x");
    v.type("<C-r>z");  // no value: nothing
    EXPECT_EQ(v.marked(), "abc(u|x");
}

TEST(VimKey, KeysTheEditorTypesAreRecorded) {
    VimKeys v("|ab");
    v.type("qai");
    v.buffer.type_text("x", false);  // typed by the editor itself, then recorded
    vim_record_key(v.state, U'x');
    v.type("<Esc>q");
    EXPECT_EQ(v.state.last_change, vim_parse_key_notation("ix<Esc>"));
    EXPECT_EQ(v.reg(U'a')->text, "ix\x1b");
    v.state.replay_depth = 1;  // replayed keys are never recorded
    v.state.change_record = U"i";
    vim_record_key(v.state, U'y');
    EXPECT_EQ(v.state.change_record, U"i");
}

// Text the editor pasted goes into the record char by char after Ctrl-V,
// so `.` and the macro insert it as it was pasted: no closer added to `(`,
// no reindent after the line break, the Tab kept, CR LF as one break.
TEST(VimKey, PastedTextIsRecordedAsPasted) {
    VimKeys v("|x\ny\nz\n");
    v.ctx.auto_close_brackets = true;
    v.type("qai");
    v.buffer.paste("(a\r\n\tb]");  // pasted by the editor itself, then recorded
    vim_record_text(v.state, "(a\r\n\tb]");
    v.type("c<Esc>q");
    EXPECT_EQ(v.state.last_change, vim_parse_key_notation("i<C-v>(<C-v>a<C-v>") + U"\n" +
                                       vim_parse_key_notation("<C-v><Tab><C-v>b<C-v>]c<Esc>"));
    EXPECT_EQ(v.reg(U'a')->text, "i\026(\026a\026\n\026\t\026b\026]c\033");
    v.type("j0.");
    EXPECT_EQ(v.text(), "(a\n\tb]cx\n(a\n\tb]cy\nz\n");
    v.type("jj0@a");
    EXPECT_EQ(v.text(), "(a\n\tb]cx\n(a\n\tb]cy\n(a\n\tb]cz\n");
    EXPECT_FALSE(v.state.literal_pending);
    v.state.replay_depth = 1;  // replayed keys are never recorded
    v.state.change_record = U"i";
    vim_record_text(v.state, "q");
    EXPECT_EQ(v.state.change_record, U"i");
}

TEST(VimKey, GvRestoresTheLastVisualSelection) {
    VimKeys v("|abc\ndef");
    v.type("Vj<Esc>gg");
    EXPECT_EQ(v.state.mode, VimMode::Normal);
    v.type("gv");
    EXPECT_EQ(v.state.mode, VimMode::VisualLine);
    EXPECT_EQ(v.marked(), "«abc\ndef»");
    v.type("<Esc>ggdG");
    v.type("gv");  // clamped to the now empty text
    EXPECT_EQ(v.marked(), "|");
}

TEST(VimKey, Labels) {
    struct Case {
        char32_t key;
        const char* label;
    };
    for (const Case& c : std::vector<Case>{{8, "<BS>"}, {9, "<Tab>"}, {13, "<CR>"}, {27, "<Esc>"}, {U' ', "␣"},
                                           {23, "^W"}, {1, "^A"}, {0, "^@"}, {U'x', "x"}, {U'λ', "λ"}}) {
        EXPECT_EQ(vim_key_label(c.key), c.label);
    }
    VimState st;
    st.pending_keys = U"\"a2d";
    EXPECT_EQ(vim_pending_keys_text(st), "\"a2d");
}

TEST(VimKey, ModeLabel) {
    VimKeys v("|ab");
    EXPECT_EQ(vim_label_segments(v.state), (std::vector<VimLabelSegment>{{"NORMAL", VimLabelColor::Focused}}));
    v.type("qa2d");
    v.state.message = "E492: Not an editor command: x";
    EXPECT_EQ(vim_label_segments(v.state),
              (std::vector<VimLabelSegment>{{"NORMAL", VimLabelColor::Focused},
                                            {"recording @a", VimLabelColor::Error},
                                            {"2d", VimLabelColor::Text},
                                            {"E492: Not an editor command: x", VimLabelColor::Error}}));
    v.type("<Esc><Esc>v");
    EXPECT_EQ(vim_label_segments(v.state)[0], (VimLabelSegment{"VISUAL", VimLabelColor::Keyword}));
    v.type("V");
    EXPECT_EQ(vim_label_segments(v.state)[0], (VimLabelSegment{"V-LINE", VimLabelColor::Keyword}));
    v.type("<Esc>R");
    EXPECT_EQ(vim_label_segments(v.state)[0], (VimLabelSegment{"REPLACE", VimLabelColor::Error}));
    v.state.message = "3 substitutions";
    EXPECT_EQ(vim_label_segments(v.state).back(), (VimLabelSegment{"3 substitutions", VimLabelColor::Muted}));
}

TEST(VimKey, NotationAndEnterAsLineFeed) {
    EXPECT_EQ(vim_parse_key_notation("a<Esc><CR><BS><Tab><C-a><Space><lt>x<nope>"),
              std::u32string(U"a\x1b\r\x08\t\x01 <x<nope>"));
    VimKeys v("|a\nb");
    vim_key(v.state, v.buffer, v.ctx, U'\n');  // 10 is Enter too
    EXPECT_EQ(v.marked(), "a\n|b");
}

}  // namespace
