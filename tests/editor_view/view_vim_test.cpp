// The vim bridge through `Editor::show`: which keys reach vim and as which
// chars, insert typing, the effects turned into requests, the E37 refusal,
// the pointer's visual mode, and the frame hooks (presence, scroll, gutter
// numbers, caret shapes, the yank flash).
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "editor/clipboard.h"
#include "editor_view/painters.h"
#include "editor_view/vim_overlay.h"
#include "gui/shapes.h"
#include "support/editor_frames.h"

namespace vandrel::editor_view {
namespace {

using gui::Key;
using test::EditorFrames;

// Colours of their own for the caret, the gutter numbers and the flash.
void distinct_colors(Theme& t) {
    t.cursor = rgb(1, 2, 3);
    t.editor_line_number = rgb(4, 5, 6);
    t.editor_active_line_number = rgb(7, 8, 9);
    t.warning = rgb(10, 11, 12);
}

// An editor with vim mode on, one frame drawn so that vim exists.
struct VimFrames : EditorFrames {
    explicit VimFrames(std::string_view marked, bool repl = false) : EditorFrames(marked, repl) {
        distinct_colors(theme);
        settings.vim_mode = true;
        frame();
    }
    editor::VimState& vim() { return *editor.vim; }
    // Typed chars arrive as text events, one frame each.
    void keys(std::string_view text) {
        for (char32_t c : decode_utf8_lossy(text)) type(utf8_of(c));
    }
    std::vector<editor::VimEffect> vim_requests() const {
        std::vector<editor::VimEffect> out;
        for (const EditorRequest& r : editor.requests)
            if (auto* v = std::get_if<EditorRequest::Vim>(&r.value)) out.push_back(v->effect);
        return out;
    }
};

TEST(VimBridge, KeysSentToVimInNormalMode) {
  {
    VimFrames f("|ab\ncd\nef\n");
    f.key(Key::ArrowDown, test::shift());
    EXPECT_EQ(f.editor.buffer.primary_selection().head.value, 3u) << "Shift+Down is j";
    f.key(Key::ArrowRight);
    EXPECT_EQ(f.editor.buffer.primary_selection().head.value, 4u) << "Right is l";

    // Space as a key is not vim's: the key event stays for others and the
    // char comes as text.
    f.frame({gui::key_event(Key::Space, true, {})});
    EXPECT_FALSE(f.ctx.input().events.front().consumed);
    EXPECT_EQ(f.editor.buffer.primary_selection().head.value, 4u);
  }
    // PageDown is Ctrl-F: the same as feeding char 6 to the engine.
    VimFrames g("|" + std::string(200, '\n'));
    editor::Buffer copy = g.editor.buffer;
    editor::VimState state = g.vim();
    const editor::VimContext ctx = g.editor.vim_context({g.theme, g.settings, 16.0f, false});
    editor::vim_key(state, copy, ctx, editor::vim_ctrl(U'f'));
    g.key(Key::PageDown);
    EXPECT_GT(copy.primary_selection().head.value, 0u);
    EXPECT_EQ(g.editor.buffer.primary_selection().head.value, copy.primary_selection().head.value);
}

TEST(VimBridge, CommandChordsSkipVim) {
    VimFrames f("ab|c");
    f.keys("i");
    ASSERT_EQ(f.vim().mode, editor::VimMode::Insert);
    // Linux Ctrl+W carries `command`: vim never sees it, and the binding
    // table has no Ctrl+W.
    f.key(Key::W, test::ctrl());
    EXPECT_EQ(f.marked(), "ab|c");
    EXPECT_EQ(f.vim().mode, editor::VimMode::Insert);
    // macOS Control+W reaches vim as char 23: delete the word before.
    f.key(Key::W, test::mac_control());
    EXPECT_EQ(f.marked(), "|c");
}

TEST(VimBridge, InsertTypingReplaceAndRecording) {
  {
    VimFrames f("|abc");
    f.keys("R");
    ASSERT_EQ(f.vim().mode, editor::VimMode::Replace);
    f.type("xy");
    EXPECT_EQ(f.editor.buffer.text(), "xyc");
  }

    VimFrames g("|abc");
    g.keys("qai");
    ASSERT_TRUE(g.vim().macro_record);
    g.type("z");
    g.key(Key::Backspace);
    EXPECT_EQ(*g.vim().macro_record, U"iz\b");
    g.vim().replay_depth = 1;
    g.type("w");
    g.key(Key::Enter);
    g.vim().replay_depth = 0;
    EXPECT_EQ(*g.vim().macro_record, U"iz\b") << "nothing recorded while replaying";
    EXPECT_EQ(g.editor.buffer.text(), "w\nabc");
}

// Backspace and Enter pressed in Replace mode go to vim's Replace mode:
// Backspace puts back what the typing replaced, and takes away a line break
// typed there; `.` does the same again.
TEST(VimBridge, ReplaceModeBackspaceAndEnterKeys) {
    VimFrames f("|delta\nomega\n");
    f.keys("R");
    f.type("XY");
    f.key(Key::Enter);
    f.type("Z");
    EXPECT_EQ(f.editor.buffer.text(), "XY\nZta\nomega\n");
    f.key(Key::Backspace);
    f.key(Key::Backspace);
    EXPECT_EQ(f.editor.buffer.text(), "XYlta\nomega\n");
    f.key(Key::Backspace);
    f.key(Key::Escape);
    EXPECT_EQ(f.editor.buffer.text(), "Xelta\nomega\n");
    f.keys("j0.");
    EXPECT_EQ(f.editor.buffer.text(), "Xelta\nXmega\n");
}

// A paste in insert mode is part of the insert `.` and a macro repeat, as
// pasted, and the keys typed while its text is on its way go in after it.
TEST(VimBridge, APasteInInsertModeIsRecorded) {
    {
        VimFrames f("|one\ntwo\n");
        f.keys("i");
        gui::Event paste = gui::make_event(gui::EventKind::Paste);
        paste.text = "XYZ";
        f.frame({paste});
        f.type("abc");
        f.key(Key::Escape);
        f.keys("j0.");
        EXPECT_EQ(f.editor.buffer.text(), "XYZabcone\nXYZabctwo\n");
    }
    VimFrames f("|one\ntwo\n");
    f.keys("qai");
    auto ticket = std::make_shared<gui::PasteTicket>();
    gui::Event paste = gui::make_event(gui::EventKind::Paste);
    paste.paste = ticket;
    f.frame({paste});
    EXPECT_TRUE(ticket->claimed);
    f.type("abc");
    f.key(Key::Escape);
    EXPECT_EQ(f.editor.buffer.text(), "one\ntwo\n") << "the keys wait for the paste";
    gui::PasteResult r;
    r.text = "(X\n";
    ticket->fulfil(r);
    f.frame();
    EXPECT_TRUE(ticket->settled);
    EXPECT_EQ(f.vim().mode, editor::VimMode::Normal);
    EXPECT_EQ(f.editor.buffer.text(), "(X\nabcone\ntwo\n");
    f.keys("jjq0.");
    EXPECT_EQ(f.editor.buffer.text(), "(X\nabcone\n(X\nabctwo\n");
    f.keys("gg@a");
    EXPECT_EQ(f.editor.buffer.text(), "(X\nabc(X\nabcone\n(X\nabctwo\n");
}

// A key the editor handles in insert mode is recorded as the vim key that
// does the same, so `.` and a macro do what it did: Alt leaves Backspace and
// Enter what they are, Control+Backspace deletes a word (Ctrl-W), and
// Shift+Tab, with or without Alt, does nothing (a Tab would reindent).
TEST(VimBridge, InsertKeysAreRecordedAsWhatTheyDid) {
    struct Case {
        const char* before;
        Key key;
        gui::Modifiers mods;
        const char* after_change;
        const char* after_repeat;
    };
    const Case cases[] = {
        {"|xyz", Key::Backspace, test::alt(), "xyzab", "xyzabab"},
        {"|xyz", Key::Enter, test::alt(), "xyzab\nb", "xyzab\nbab\nb"},
        {"|xyz", Key::Backspace, test::mac_control(), "b", "b"},
        {"|xyz", Key::Backspace, test::ctrl(), "b", "b"},
        {"|  xyz", Key::Tab, test::shift(), "  xyzabb", "  xyzabbabb"},
        {"|  xyz", Key::Tab, test::alt_shift(), "  xyzabb", "  xyzabbabb"},
        {"|  xyz", Key::Tab, test::alt(), "xyzabb", "xyzabbabb"},
    };
    for (const Case& c : cases) {
        for (const bool macro : {false, true}) {
            SCOPED_TRACE(std::string(c.after_change) + (macro ? " by a macro" : " by ."));
            VimFrames f(c.before);
            if (macro) f.keys("qa");
            f.keys("A");
            f.type("ab");
            f.key(c.key, c.mods);
            f.type("b");
            f.key(Key::Escape);
            if (macro) f.keys("q");
            ASSERT_EQ(f.vim().mode, editor::VimMode::Normal);
            ASSERT_EQ(f.editor.buffer.text(), c.after_change);
            f.keys(macro ? "@a" : ".");
            EXPECT_EQ(f.editor.buffer.text(), c.after_repeat);
        }
    }
}

// The clipboard takes a yank at the frame's end; a put typed in the same
// frame, in the same text or a later event, takes the yank all the same.
TEST(VimBridge, PutInTheYanksFrameTakesTheYank) {
    for (const bool one_text : {true, false}) {
        SCOPED_TRACE(one_text ? "one text" : "two texts");
        VimFrames f("A\nB\n|C\nD");
        f.ctx.set_clipboard_reader([]() -> std::optional<std::string> { return "old\n"; });
        if (one_text) f.frame({gui::text_event("yyjp")});
        else f.frame({gui::text_event("yy"), gui::text_event("jp")});
        EXPECT_EQ(f.editor.buffer.text(), "A\nB\nC\nD\nC\n");
    }
}

TEST(VimBridge, EffectsSaveCloseAndRefusal) {
    VimFrames f("|abc");
    f.editor.buffer.saved_version = f.editor.buffer.version;
    f.keys("x");  // modified now
    f.editor.requests.clear();

    // Save then Close in one batch: both queued.
    f.keys(":wq");
    f.key(Key::Enter);
    EXPECT_EQ(f.vim_requests(), (std::vector{editor::VimEffect::save(), editor::VimEffect::close(false)}));
    EXPECT_NE(f.vim().message.value_or("").rfind("E37", 0), 0u);
    f.editor.requests.clear();

    f.keys(":q");
    f.key(Key::Enter);
    EXPECT_TRUE(f.vim_requests().empty());
    EXPECT_EQ(f.vim().message, "E37: No write since last change (add ! to override)");

    f.keys(":q!");
    f.key(Key::Enter);
    EXPECT_EQ(f.vim_requests(), (std::vector{editor::VimEffect::close(true)}));
}

TEST(VimBridge, ClipboardPublishesImagesFirst) {
    VimFrames f("|x");
    InlineImage img;
    img.width = 1;
    img.height = 1;
    img.png_base64 = std::make_shared<const std::string>("AAAA");
    f.editor.insert_image(img);
    f.frame();
    const std::string text = f.editor.buffer.text();
    ASSERT_NE(text, "x");
    editor::publish_clipboard_images({}, "");
    f.keys("0yy");
    ASSERT_TRUE(f.ctx.copied_text());
    EXPECT_EQ(*f.ctx.copied_text(), text + "\n");
    EXPECT_EQ(editor::clipboard_images().size(), f.editor.buffer.images.size()) << "the placeholder's image is published";
}

// A drag from the char b to the char e selects b to e, both included, as
// in vim; a click ends visual mode.
TEST(VimBridge, PointerVisualModeAndClickBack) {
    VimFrames f("|abcdef");
    f.move_to(f.at(0, 1));
    f.press();
    f.move_to(f.at(0, 4));
    f.frame();
    f.release();
    ASSERT_EQ(f.vim().mode, editor::VimMode::Visual);
    EXPECT_EQ(f.vim().visual_anchor, 1u);
    EXPECT_EQ(f.vim().visual_head, 4u);
    f.click(f.at(0, 5));
    EXPECT_EQ(f.vim().mode, editor::VimMode::Normal);
}

// Points on the right half of a char and right of a line's end.
Vec2 right_half(const EditorFrames& f, std::uint64_t line, std::uint64_t column) {
    const float a = f.editor.column_x(line, column), b = f.editor.column_x(line, column + 1);
    return {a + (b - a) * 0.8f, f.editor.row_top(line) + f.editor.row_height / 2};
}
Vec2 past_end(const EditorFrames& f, std::uint64_t line, std::uint64_t length) {
    return {f.editor.column_x(line, length) + 3 * f.editor.char_width, f.editor.row_top(line) + f.editor.row_height / 2};
}

// In Normal and the visual modes a click puts the block caret on the char
// under the pointer, on a line's last char right of its end; Insert places
// the caret at the nearest boundary, past the end at the line's end.
TEST(VimBridge, AClickPutsTheBlockCaretOnTheCharUnderThePointer) {
  {
    VimFrames f("|agh\n(define x)");
    f.click(past_end(f, 0, 3));
    EXPECT_EQ(f.marked(), "ag|h\n(define x)");
    f.keys("iZ");
    f.key(Key::Escape);
    EXPECT_EQ(f.editor.buffer.text(), "agZh\n(define x)");
    f.click(right_half(f, 1, 1));
    EXPECT_EQ(f.marked(), "agZh\n(|define x)");
    f.keys("x");
    EXPECT_EQ(f.editor.buffer.text(), "agZh\n(efine x)");
    f.click(past_end(f, 1, 9));
    f.keys("x");
    EXPECT_EQ(f.marked(), "agZh\n(efine |x");
  }
  {
    VimFrames f("|agh\nxyz");
    f.keys("vj");
    ASSERT_EQ(f.vim().mode, editor::VimMode::Visual);
    f.click(right_half(f, 0, 0));
    EXPECT_EQ(f.vim().mode, editor::VimMode::Normal);
    EXPECT_EQ(f.marked(), "|agh\nxyz");
    f.keys("V");
    f.click(past_end(f, 1, 3));
    EXPECT_EQ(f.vim().mode, editor::VimMode::Normal);
    EXPECT_EQ(f.marked(), "agh\nxy|z");
  }
  {
    VimFrames f("|agh\nxyz");
    f.keys("i");
    f.click(right_half(f, 0, 1));
    EXPECT_EQ(f.marked(), "ag|h\nxyz");
    f.click(past_end(f, 1, 3));
    EXPECT_EQ(f.marked(), "agh\nxyz|");
    f.type("Q");
    EXPECT_EQ(f.editor.buffer.text(), "agh\nxyzQ");
  }
}

// A drag selects from the char pressed on to the char under the pointer,
// both included, either way, past a line's end to its last char; the visual
// selection follows the drag to its end.
TEST(VimBridge, ADragSelectsTheCharsUnderItsEnds) {
    struct Case {
        std::uint64_t from_line, from_col;
        bool from_right_half;
        std::uint64_t to_line, to_col;
        bool past;  // to the right of line `to_line` (`to_col` its length)
        const char* after_d;
    };
    const Case cases[] = {
        {0, 1, true, 0, 3, false, "a|e\nxyz"},
        {0, 3, true, 0, 1, false, "a|e\nxyz"},
        {0, 1, false, 0, 5, true, "|a\nxyz"},
        {0, 2, true, 1, 3, true, "a|b"},
        {1, 1, false, 0, 5, true, "abcd|z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after_d);
        VimFrames f("|abcde\nxyz");
        f.move_to(c.from_right_half ? right_half(f, c.from_line, c.from_col) : f.at(c.from_line, c.from_col));
        f.press();
        // Through another char first: the selection follows the drag.
        f.move_to(f.at(c.to_line, 0));
        f.frame();
        f.move_to(c.past ? past_end(f, c.to_line, c.to_col) : right_half(f, c.to_line, c.to_col));
        f.frame();
        f.release();
        ASSERT_EQ(f.vim().mode, editor::VimMode::Visual);
        f.keys("d");
        EXPECT_EQ(f.marked(), c.after_d);
    }
}

// An arrow key or a click in an insert typed with a count drops the count,
// and `.` then types only what came after it, as vim does.
TEST(VimBridge, ACaretMovedInAnInsertDropsItsCount) {
  {
    VimFrames f("|abc\nabc");
    f.keys("3i");
    f.type("x");
    f.key(Key::ArrowLeft);
    f.type("y");
    f.key(Key::Escape);
    EXPECT_EQ(f.marked(), "|yxabc\nabc");
    f.keys("j0.");
    EXPECT_EQ(f.marked(), "yxabc\n|yabc");
  }
  {
    VimFrames f("|abc\nabc");
    f.keys("3i");
    f.type("x");
    f.click(f.at(1, 1));
    f.type("y");
    f.key(Key::Escape);
    EXPECT_EQ(f.marked(), "xabc\na|ybc");
  }
  {
    VimFrames f("|abc\nabc");
    f.keys("3i");
    f.type("x");
    f.key(Key::Backspace);
    f.type("yz");
    f.key(Key::Escape);
    EXPECT_EQ(f.marked(), "yzyzy|zabc\nabc");
    f.keys("j0.");
    EXPECT_EQ(f.marked(), "yzyzyzabc\nyzyzy|zabc");
  }
}

TEST(VimBridge, PresenceFollowsSettingsAndEditor) {
  {
    VimFrames repl("|", true);
    EXPECT_FALSE(repl.editor.vim);
  }

    VimFrames f("|abc");
    ASSERT_TRUE(f.editor.vim);
    f.keys("yyma");
    f.vim().macro_record = U"x";
    ASSERT_FALSE(f.vim().registers.empty());
    f.settings.vim_mode = false;
    f.frame();
    EXPECT_FALSE(f.editor.vim);
    f.settings.vim_mode = true;
    f.frame();
    ASSERT_TRUE(f.editor.vim);
    EXPECT_TRUE(f.vim().registers.empty());
    EXPECT_TRUE(f.vim().marks.empty());
    EXPECT_FALSE(f.vim().macro_record);

    f.editor.read_only = true;
    f.frame();
    EXPECT_FALSE(f.editor.vim);
}

// ---------------------------------------------------------------------------
// Frame hooks
// ---------------------------------------------------------------------------

TEST(VimHooks, ScrollCommands) {
    VimFrames f("|" + std::string(300, '\n'));
    const float rh = f.editor.row_height;
    const float vh = f.editor.metrics.view_height;
    // Ctrl-F: vim's view is the rows of the 600-point pane less two, and a
    // page is that less two more. The view scrolls by as many rows and the
    // caret, now on its top row, is then revealed with a two-row margin.
    const double rows = std::trunc(600.0 / rh);
    f.key(Key::PageDown);
    EXPECT_FLOAT_EQ(f.editor.scroll.y, static_cast<float>((rows - 6) * rh));
    EXPECT_EQ(f.editor.buffer.char_to_line(CharPos(f.editor.buffer.primary_selection().head.value)).value,
              static_cast<std::uint64_t>(rows - 4));
    f.keys("100G");
    const double yc = 99.0 * rh;
    f.keys("zt");
    EXPECT_FLOAT_EQ(f.editor.scroll.y, yc);
    f.keys("zz");
    EXPECT_FLOAT_EQ(f.editor.scroll.y, yc - (vh - rh) / 2);
    f.keys("zb");
    EXPECT_FLOAT_EQ(f.editor.scroll.y, yc + rh - vh);
}

// The bounding box of the vertices of one colour in the last frame.
struct Box {
    float x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    bool empty() const { return x1 < x0; }
};
Box box_of(ImU32 col) {
    Box b;
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int l = 0; dd && l < dd->CmdListsCount; ++l)
        for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer)
            if (v.col == col) {
                b.x0 = std::min(b.x0, v.pos.x), b.y0 = std::min(b.y0, v.pos.y);
                b.x1 = std::max(b.x1, v.pos.x), b.y1 = std::max(b.y1, v.pos.y);
            }
    return b;
}

TEST(VimHooks, CaretShapeFollowsMode) {
    VimFrames f("|ab");
    f.settings.cursor_shape = CursorShape::Bar;
    const ImU32 cc = paint_color(f.theme.cursor);
    f.frame();
    const float c = f.editor.char_width, h = f.editor.row_height;
    Box b = box_of(cc);
    ASSERT_FALSE(b.empty());
    // Anti-aliased edges sit half a point inside in the caret's own colour.
    EXPECT_NEAR(b.x1 - b.x0, c, 1.1) << "Normal: block";
    EXPECT_NEAR(b.y1 - b.y0, h - 4, 1.1);
    f.keys("i");
    b = box_of(cc);
    EXPECT_LT(b.x1 - b.x0, c / 2) << "Insert: bar";
    f.key(Key::Escape);
    EXPECT_EQ(f.vim().mode, editor::VimMode::Normal) << "Escape reaches vim";
    f.keys("R");
    b = box_of(cc);
    EXPECT_NEAR(b.x1 - b.x0, c, 1.1) << "Replace: underline";
    EXPECT_LT(b.y1 - b.y0, 7);
}

// The active-line band stands for an empty selection: a visual selection hides it.
TEST(VimHooks, NoActiveLineBandUnderAVisualSelection) {
    VimFrames f("a\n|bc\nd");
    f.theme.editor_active_line_background = rgb(13, 14, 15);
    const ImU32 band = paint_color(f.theme.editor_active_line_background);
    f.frame();
    EXPECT_FALSE(box_of(band).empty()) << "Normal";
    for (const char* mode : {"v", "V"}) {
        SCOPED_TRACE(mode);
        f.keys(mode);
        ASSERT_TRUE(editor::vim_is_visual(f.vim().mode));
        EXPECT_TRUE(box_of(band).empty());
        f.key(Key::Escape);
        EXPECT_FALSE(box_of(band).empty()) << "back in Normal";
    }
}

// A visual selection is painted on its own lines only, and so is the caret
// (the input method's too):
// a V-LINE selection ends at the start of the line below, and a charwise one
// over an empty line ends at the next line's start, where nothing is selected.
TEST(VimHooks, VisualSelectionAndCaretStayOnTheirLines) {
    struct Case {
        const char* text;
        const char* keys;
        std::uint64_t first, last;  // the selected lines
    };
    for (const Case& c : {Case{"a\n|bc\nde\nf", "V", 1, 1}, Case{"a\n|bc\nde\nf", "Vj", 1, 2},
                          Case{"ab\n|\ncd\nef", "v", 1, 1}, Case{"|ab\n\ncd", "vj", 0, 1}}) {
        SCOPED_TRACE(std::string(c.text) + " " + c.keys);
        VimFrames f(c.text);
        f.theme.selection = rgb(16, 17, 18);
        f.keys(c.keys);
        ASSERT_TRUE(editor::vim_is_visual(f.vim().mode));
        const float top = f.editor.row_top(c.first), bottom = f.editor.row_top(c.last) + f.editor.row_height;
        for (const ImU32 col : {paint_color(f.theme.selection), paint_color(f.theme.cursor)}) {
            const Box b = box_of(col);
            ASSERT_FALSE(b.empty());
            EXPECT_GE(b.y0, top - 0.5f);
            EXPECT_LE(b.y1, bottom + 0.5f);
        }
        // The input method's caret too.
        ASSERT_TRUE(f.ctx.ime_area());
        EXPECT_GE(f.ctx.ime_area()->y0, top - 0.5f);
        EXPECT_LE(f.ctx.ime_area()->y1, bottom + 0.5f);
    }
}

// Whether the glyph of `digit` is drawn in colour `col` on the row of `line`.
bool digit_drawn(const EditorFrames& f, ImU32 col, std::uint64_t line, char digit) {
    const ImFont* font = editor_font(0.86f * 16.0f);
    const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(digit));
    if (!g) return false;
    const float top = f.editor.row_top(line), bottom = top + f.editor.row_height;
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int l = 0; dd && l < dd->CmdListsCount; ++l)
        for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer)
            if (v.col == col && v.pos.y >= top && v.pos.y <= bottom && v.uv.x == g->U0 && v.uv.y == g->V0)
                return true;
    return false;
}

TEST(VimHooks, RelativeNumbersOnlyWithVim) {
    for (bool vim_on : {false, true}) {
        EditorFrames f("a\nb\n|c\nd\ne\n");
        f.settings.relative_line_numbers = true;
        f.settings.show_line_numbers = true;
        f.settings.vim_mode = vim_on;
        distinct_colors(f.theme);
        f.frame();
        f.frame();
        EXPECT_EQ(f.editor.vim.has_value(), vim_on);
        const ImU32 number = paint_color(f.theme.editor_line_number);
        // Line 0 is two lines above the caret; line 4 two below.
        EXPECT_EQ(digit_drawn(f, number, 0, '2'), vim_on);
        EXPECT_EQ(digit_drawn(f, number, 0, '1'), !vim_on);
        EXPECT_EQ(digit_drawn(f, number, 4, '2'), vim_on);
        EXPECT_TRUE(digit_drawn(f, paint_color(f.theme.editor_active_line_number), 2, '3'));
    }
}

TEST(VimHooks, YankFlashFades) {
    VimFrames f("|abc\n");
    const Color w = f.theme.warning;
    auto alpha_shown = [&](std::uint8_t a) { return !box_of(paint_color(w, a)).empty(); };
    f.ctx.input().time = 100.0 - 1.0 / 60.0;
    f.type("y");
    f.ctx.input().time = 100.0 - 1.0 / 60.0;
    f.type("y");  // the flash starts at 100.0
    ASSERT_TRUE(f.editor.flash);
    EXPECT_DOUBLE_EQ(std::get<2>(*f.editor.flash), 100.0);
    f.ctx.input().time = 100.1 - 1.0 / 60.0;
    f.frame();
    EXPECT_TRUE(alpha_shown(100));
    f.ctx.input().time = 100.35 - 1.0 / 60.0;
    f.frame();
    EXPECT_TRUE(alpha_shown(50));
    f.ctx.input().time = 100.5 - 1.0 / 60.0;
    f.frame();
    EXPECT_FALSE(f.editor.flash);
}


// ---------------------------------------------------------------------------
// Overlays
// ---------------------------------------------------------------------------

namespace overlay {

struct Logged {
    gui::ShapeLog log;
    Logged() { gui::set_shape_log(&log); }
    ~Logged() { gui::set_shape_log(nullptr); }
    bool has_text(std::string_view text, std::string_view family = {}) const {
        for (const gui::ShapeRecord& s : log.shapes)
            if (s.kind == gui::ShapeKind::Text && s.text == text && (family.empty() || s.family == family)) return true;
        return false;
    }
    std::size_t count(gui::ShapeKind kind) const {
        return static_cast<std::size_t>(std::count_if(log.shapes.begin(), log.shapes.end(),
                                                      [kind](const gui::ShapeRecord& s) { return s.kind == kind; }));
    }
};

const char* kHint = "w saves, q closes, %s/old/new/g, a line number, or any command";

TEST(VimOverlays, CommandLinePanel) {
    VimFrames f("|abc");
    {
        Logged l;
        f.keys(":");
        EXPECT_TRUE(l.has_text("\xee\xae\x8e", "icons"));
        EXPECT_TRUE(l.has_text(kHint));
        EXPECT_EQ(l.count(gui::ShapeKind::Shadow), 1u);
        const auto panel = command_line_panel(f.editor.rect, f.vim());
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->rows, 8u) << "23 completions, 8 shown";
        EXPECT_FLOAT_EQ(panel->rect.w - panel->rect.y, 298);
        EXPECT_FLOAT_EQ(panel->rect.z - panel->rect.x, 560);
        EXPECT_FLOAT_EQ(panel->rect.y, 600 * 0.12f);
        EXPECT_TRUE(l.has_text(":w", gui::kMonospace));
        EXPECT_FALSE(l.has_text(":Docs", gui::kMonospace)) << "only the first 8 rows";
    }
    f.vim().ex_completion_index = 8;
    EXPECT_FALSE(command_line_panel(f.editor.rect, f.vim())->highlight);
    f.vim().ex_completion_index = 7;
    EXPECT_EQ(command_line_panel(f.editor.rect, f.vim())->highlight, 7u);
    {
        Logged l;
        f.keys("w");
        EXPECT_FALSE(l.has_text(kHint)) << "one typed char removes the hint";
    }
    f.key(Key::Escape);
    for (const char* prompt : {"/", "?"}) {
        Logged l;
        f.keys(prompt);
        const auto panel = command_line_panel(f.editor.rect, f.vim());
        ASSERT_TRUE(panel);
        EXPECT_FLOAT_EQ(panel->rect.w - panel->rect.y, 44);
        EXPECT_EQ(panel->rows, 0u);
        EXPECT_TRUE(l.has_text("\xee\xbd\xba", "icons"));
        EXPECT_TRUE(l.has_text(*prompt == '/' ? "search forward" : "search backward"));
        f.key(Key::Escape);
    }
    Logged l;
    f.frame();
    EXPECT_EQ(l.count(gui::ShapeKind::Shadow), 0u) << "closed: no panel";
}

TEST(VimOverlays, WhichKeyGeometry) {
    const Rect narrow{{0, 0}, {427, 500}};
    EXPECT_EQ(which_key_panel(narrow, 16).columns, 1u);
    const Rect wide{{100, 0}, {1000, 500}};
    const WhichKeyPanel p = which_key_panel(wide, 9);
    EXPECT_FLOAT_EQ(p.rect.z - p.rect.x, 760);
    EXPECT_FLOAT_EQ(p.rect.x, 100 + 450 - 380);
    EXPECT_EQ(p.columns, 3u);
    EXPECT_EQ(p.per_column, 3u);
    EXPECT_FLOAT_EQ(p.rect.w, 500 - 12);
    EXPECT_FLOAT_EQ(p.rect.w - p.rect.y, 3 * 24 + 50);
    // Column-major: rows 0..2 down the first column, 3 starts the second.
    EXPECT_EQ(which_key_row(p, 2).x, which_key_row(p, 0).x);
    EXPECT_FLOAT_EQ(which_key_row(p, 2).y, which_key_row(p, 0).y + 48);
    EXPECT_FLOAT_EQ(which_key_row(p, 3).x, which_key_row(p, 0).x + 190);
    EXPECT_FLOAT_EQ(which_key_row(p, 3).y, which_key_row(p, 0).y);
}

TEST(VimOverlays, WhichKeyPanelDrawn) {
    VimFrames f("|abc");
    {
        Logged l;
        f.keys(" ");
        EXPECT_TRUE(l.has_text("Space", "semibold"));
        EXPECT_TRUE(l.has_text("\xe2\x90\xa3", gui::kMonospace)) << "the Space row";
        EXPECT_TRUE(l.has_text("+file"));
        EXPECT_EQ(l.count(gui::ShapeKind::Shadow), 1u);
    }
    {
        Logged l;
        f.keys("r");
        EXPECT_TRUE(l.has_text("Space r", "semibold"));
        EXPECT_TRUE(l.has_text("Clear interactions"));
        EXPECT_TRUE(l.has_text("rx", gui::kMonospace)) << "a row shows all its keys";
        EXPECT_FALSE(l.has_text("x", gui::kMonospace));
    }
    Logged l;
    f.keys("z");
    EXPECT_EQ(l.count(gui::ShapeKind::Shadow), 0u);
}

}  // namespace overlay

}  // namespace
}  // namespace vandrel::editor_view
