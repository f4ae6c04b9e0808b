// The grid without a PTY: output fed straight in, replies caught on a loop
// channel of our own.
#include "terminal/grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vandrel::terminal {
namespace {

// Joins a 24 by 80 Grid to a LoopChannel that the test reads itself. The grid's listener and the
// test share state_, so titles, clipboard stores and colours can be seen from both sides, and what
// the grid writes back passes through state_->sender into channel_.
class GridTest : public ::testing::Test {
protected:
    GridTest() {
        state_ = std::make_shared<TerminalListenerState>();
        channel_ = *LoopChannel::create();
        state_->sender.set(LoopSender(channel_));
        grid_ = std::make_unique<Grid>(24, 80, TerminalListener(state_));
    }
    void feed(std::string_view bytes) { grid_->feed(bytes); }
    // Everything the grid wrote back to the program.
    std::string replies() {
        // take() leaves the queue empty, so a second call returns only what was written since the
        // first. Messages other than msg::Input are skipped.
        std::string out;
        for (auto& m : channel_->take())
            if (auto* in = std::get_if<msg::Input>(&m)) out += in->bytes;
        return out;
    }
    // The reference points into line_, which the next call overwrites, so a test that holds
    // several cells at once has to copy them.
    const Cell& cell(int line, int column) {
        line_ = grid_->line(line);
        return line_.cells.at(static_cast<std::size_t>(column));
    }

    std::shared_ptr<TerminalListenerState> state_;
    std::shared_ptr<LoopChannel> channel_;
    std::unique_ptr<Grid> grid_;
    Line line_;
};

// ---------------------------------------------------------------------------
// Modes
// ---------------------------------------------------------------------------

TEST_F(GridTest, PrivateModesAreReported) {
    struct Case {
        const char* set;
        std::uint32_t flag;
    };
    const Case cases[] = {
        {"\x1b[?1h", kModeAppCursor},        {"\x1b[?1000h", kModeMouseClick}, {"\x1b[?1002h", kModeMouseDrag},
        {"\x1b[?1003h", kModeMouseMotion},   {"\x1b[?1004h", kModeFocusReport}, {"\x1b[?1006h", kModeSgrMouse},
        {"\x1b[?1049h", kModeAltScreen},     {"\x1b[?2004h", kModeBracketedPaste},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set + 1);
        EXPECT_EQ(grid_->modes() & c.flag, 0u);
        feed(c.set);
        EXPECT_NE(grid_->modes() & c.flag, 0u);
        std::string reset = c.set;
        // Set and reset differ only in the final byte: "\x1b[?1h" turns the mode on and "\x1b[?1l"
        // turns it off.
        reset.back() = 'l';
        feed(reset);
        EXPECT_EQ(grid_->modes() & c.flag, 0u);
    }
    feed("\x1b[?25l");
    EXPECT_EQ(grid_->modes() & kModeShowCursor, 0u);
    // The mouse modes replace each other.
    feed("\x1b[?1000h\x1b[?1003h");
    EXPECT_EQ(grid_->modes() & kModeAnyMouse, kModeMouseMotion);
}

TEST_F(GridTest, ModeSplitAcrossReadsIsSeen) {
    // With the mode turned off first, the bit can only come from the sequence cut between "10" and
    // "07h", so the parser has to carry its state from one feed to the next.
    feed("\x1b[?1007l");
    ASSERT_EQ(grid_->modes() & kModeAlternateScroll, 0u);
    feed("\x1b[?10");
    feed("07h");
    EXPECT_NE(grid_->modes() & kModeAlternateScroll, 0u);
    // Several modes in one sequence, split inside the parameters.
    feed("\x1b[?1;20");
    // The pieces join to "?1;2004h": the number 2004 is put together from "20" and "04", and the 1
    // before it must not be lost.
    feed("04h");
    EXPECT_NE(grid_->modes() & kModeAppCursor, 0u);
    EXPECT_NE(grid_->modes() & kModeBracketedPaste, 0u);
}

TEST_F(GridTest, ResetsClearSnoopedModes) {
    // ESC c is the full reset and CSI ! p the soft one. The first literal is split because c is a
    // hex digit and "\x1bc" would be read as a single escape.
    for (const char* reset : {"\x1b" "c", "\x1b[!p"}) {
        SCOPED_TRACE(reset + 1);
        feed("\x1b[?2004h\x1b[?1h\x1b[?1004h\x1b[?1006h");
        ASSERT_NE(grid_->modes() & kModeBracketedPaste, 0u);
        feed(reset);
        EXPECT_EQ(grid_->modes() & (kModeBracketedPaste | kModeAppCursor | kModeFocusReport | kModeSgrMouse), 0u);
    }
    // "ESC ( c" is a character-set choice, not a reset.
    feed("\x1b[?2004h\x1b(c");
    EXPECT_NE(grid_->modes() & kModeBracketedPaste, 0u);
}

// ---------------------------------------------------------------------------
// Attributes
// ---------------------------------------------------------------------------

TEST_F(GridTest, DimAndHiddenSurviveLibvterm) {
    struct Case {
        std::vector<std::string> writes;  // fed one after the other; "X" lands at column 0
        bool dim, hidden;
    };
    // In an SGR sequence 2 is dim and 8 is hidden, but after 38 or 48 the same numbers can be
    // colour data. "38;5;2;8" is colour index 2 followed by hidden, while in "48;2;8;8;8" each 8
    // is a colour component and the cell stays visible. Some cases cut the sequence between
    // writes, so "\x1b[", "2", ";8mX" must still give both attributes.
    const Case cases[] = {
        {{"\x1b[2;31mX"}, true, false},
        {{"\x1b[8mX"}, false, true},
        {{"\x1b[38;5;2;8mX"}, false, true},
        {{"\x1b[48;2;8;8;8mX"}, false, false},
        {{"\x1b[38:2:1:2:3mX"}, false, false},
        {{"\x1b[2;8m", "\x1b[0mX"}, false, false},
        {{"\x1b[2;8m", "\x1b[mX"}, false, false},
        {{"\x1b[2;8m", "\x1b[", "0mX"}, false, false},
        {{"\x1b[", "2", ";8mX"}, true, true},
        {{"\x1b[2m", "\x1b[22mX"}, false, false},
        {{"\x1b[8m", "\x1b[1;28mX"}, false, false},
        {{"\x1b[2m\x1b[1m\x1b[8mX"}, true, true},
        {{"\x1b[11mX"}, false, false},  // a program's font choice is dropped
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const auto& w : c.writes) trace += w.substr(1) + " | ";
        SCOPED_TRACE(trace);
        // Clears the attributes and homes the cursor, so nothing carries over from the case before
        // and X lands in cell (0, 0).
        feed("\x1b[0m\x1b[H");
        for (const auto& w : c.writes) feed(w);
        const Cell& x = cell(0, 0);
        EXPECT_EQ(x.ch, U'X');
        EXPECT_EQ(x.has(kDim), c.dim);
        EXPECT_EQ(x.has(kHidden), c.hidden);
    }
}

TEST_F(GridTest, RewrittenSgrKeepsItsOtherAttributes) {
    // The attributes accumulate. A gets dim, colour 1, bold and underline; B adds hidden and
    // changes the colour to 2; C drops hidden with 28 and both bold and dim with 22, which leaves
    // underline.
    feed("\x1b[2;31;1;4mA\x1b[38;5;2;8mB\x1b[28;22mC");
    const Cell a = cell(0, 0);
    EXPECT_TRUE(a.has(kDim) && a.has(kBold) && a.has(kUnderline));
    EXPECT_EQ(a.fg, CellColor::indexed(1));
    const Cell b = cell(0, 1);
    EXPECT_TRUE(b.has(kHidden) && b.has(kDim));
    EXPECT_EQ(b.fg, CellColor::indexed(2));
    const Cell c = cell(0, 2);
    EXPECT_FALSE(c.has(kHidden) || c.has(kDim) || c.has(kBold));
    EXPECT_TRUE(c.has(kUnderline));
    feed("\x1b[0m\x1b[38;2;10;20;30mD");
    EXPECT_EQ(cell(0, 3).fg, CellColor::direct({10, 20, 30}));
    EXPECT_EQ(cell(0, 3).bg, CellColor{});
}

TEST_F(GridTest, WideCharacterHasSpacer) {
    feed("\xe6\xbc\xa2x");  // 漢
    // The character takes two columns: cell 0 holds it with kWide and cell 1 is a spacer, so x
    // lands in column 2. line_text leaves the spacer out.
    const Cell first = cell(0, 0);
    EXPECT_EQ(first.ch, U'\u6f22');
    EXPECT_TRUE(first.has(kWide));
    EXPECT_TRUE(cell(0, 1).has(kSpacer));
    EXPECT_EQ(cell(0, 2).ch, U'x');
    EXPECT_EQ(grid_->line_text(0), "\xe6\xbc\xa2x");
    // The same three UTF-8 bytes arrive one per feed, and the unfinished character must be held
    // until the last one.
    feed("\r\n\xe6");
    feed("\xbc");
    feed("\xa2");
    EXPECT_EQ(grid_->line_text(1), "\xe6\xbc\xa2");
}

TEST_F(GridTest, CombiningMarksStayWithTheirCell) {
    feed("e\xcc\x81!");  // e + combining acute
    EXPECT_EQ(grid_->line_text(0), "e\xcc\x81!");
    // Also after the line went into history and came back as text.
    for (int i = 0; i < 24; ++i) feed("\r\n");
    // From row 0, 23 line feeds reach the bottom row and the 24th scrolls, which moves just the
    // first row into history.
    ASSERT_EQ(grid_->history_size(), 1u);
    EXPECT_EQ(grid_->line_text(-1), "e\xcc\x81!");
}

// ---------------------------------------------------------------------------
// Titles, clipboard and queries
// ---------------------------------------------------------------------------

TEST_F(GridTest, TitleEvents) {
    feed("\x1b]2; x \x07");
    EXPECT_EQ(state_->title.get(), std::optional<std::string>(" x "));
    feed("\x1b]0;name\x1b\\");
    EXPECT_EQ(state_->title.get(), std::optional<std::string>("name"));
    feed("\x1b]2;\x07");
    EXPECT_EQ(state_->title.get(), std::nullopt);
    // A title that arrives in pieces is set whole.
    feed("\x1b]2;ab");
    feed("c");
    // The two-byte terminator is cut between reads. The backslash must finish the title, and only
    // the X behind it is text for the screen.
    feed("d\x1b");
    feed("\\X");
    EXPECT_EQ(state_->title.get(), std::optional<std::string>("abcd"));
    EXPECT_EQ(grid_->line_text(0), "X");
}

TEST_F(GridTest, ClipboardStoreIsQueuedDecodedAndLoadGetsNoReply) {
    // The letter c selects Clipboard and p Selection. "aGVsbG8gd29ybGQ=" decodes to "hello world"
    // and "c2Vs", which comes in a read of its own, to "sel". The query with ? and the text that
    // isn't base64 add nothing to the queue.
    feed("\x1b]52;c;aGVsbG8gd29ybGQ=\x07");
    feed("\x1b]52;p;");
    feed("c2Vs\x1b\\");
    feed("\x1b]52;c;?\x07");
    feed("\x1b]52;c;not base64!\x07");
    const std::vector<ClipboardStore> expected = {{ClipboardKind::Clipboard, "hello world"},
                                                  {ClipboardKind::Selection, "sel"}};
    EXPECT_EQ(state_->clipboard.get(), expected);
    EXPECT_EQ(replies(), "");
}

TEST_F(GridTest, ColorQueriesAnswerFromTheTableWithTheQuerysTerminator) {
    // Slot 256 answers OSC 10 and slot 257 answers OSC 11. An 8-bit component is written twice, so
    // 0x12 becomes 1212, and a slot missing from the table, such as 17, gives a0a0 for all three.
    state_->colors.set({{1, {0x12, 0x34, 0x56}}, {257, {0xab, 0xcd, 0xef}}, {256, {1, 2, 3}}});
    struct Case {
        const char* query;
        const char* reply;
    };
    const Case cases[] = {
        {"\x1b]4;1;?\x07", "\x1b]4;1;rgb:1212/3434/5656\x07"},
        {"\x1b]4;1;?\x1b\\", "\x1b]4;1;rgb:1212/3434/5656\x1b\\"},
        {"\x1b]4;17;?\x07", "\x1b]4;17;rgb:a0a0/a0a0/a0a0\x07"},
        {"\x1b]11;?\x1b\\", "\x1b]11;rgb:abab/cdcd/efef\x1b\\"},
        {"\x1b]10;?\x07", "\x1b]10;rgb:0101/0202/0303\x07"},
        {"\x1b]12;?\x07", "\x1b]12;rgb:a0a0/a0a0/a0a0\x07"},
        {"\x1b]10;?;?\x07", "\x1b]10;rgb:0101/0202/0303\x07\x1b]11;rgb:abab/cdcd/efef\x07"},
        // Two queries in one read, each with its own terminator.
        {"\x1b]4;1;?\x07\x1b]4;1;?\x1b\\",
         "\x1b]4;1;rgb:1212/3434/5656\x07\x1b]4;1;rgb:1212/3434/5656\x1b\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query + 1);
        feed(c.query);
        EXPECT_EQ(replies(), c.reply);
    }
    state_->colors.set({});
    feed("\x1b]4;1;?\x07");
    EXPECT_EQ(replies(), "\x1b]4;1;rgb:a0a0/a0a0/a0a0\x07");
}

TEST_F(GridTest, ColorSetsAndResetsKeepTheOverrideTable) {
    // One OSC 4 can carry several pairs of slot and colour. Components are scaled to 8 bits:
    // "ffff/0000/8080" becomes 255, 0, 128, and the short "#abc" doubles its digits to aa, bb, cc.
    feed("\x1b]4;1;rgb:ff/80/00;2;#102030\x07\x1b]11;rgb:ffff/0000/8080\x07\x1b]10;#abc\x07");
    std::map<unsigned, Rgb> expected = {
        {1, {255, 128, 0}}, {2, {0x10, 0x20, 0x30}}, {257, {255, 0, 128}}, {256, {0xaa, 0xbb, 0xcc}}};
    EXPECT_EQ(grid_->color_overrides(), expected);
    // 104 with a number removes that one slot and 111 removes 257, so 2 and 256 stay until the
    // bare 104 and the 110 below.
    feed("\x1b]104;1\x07\x1b]111\x07");
    expected.erase(1);
    expected.erase(257);
    EXPECT_EQ(grid_->color_overrides(), expected);
    feed("\x1b]104\x07\x1b]110\x07");
    EXPECT_TRUE(grid_->color_overrides().empty());
    // The table is not what queries answer from.
    feed("\x1b]4;5;rgb:01/02/03\x07\x1b]4;5;?\x07");
    EXPECT_EQ(replies(), "\x1b]4;5;rgb:a0a0/a0a0/a0a0\x07");
}

TEST_F(GridTest, SizeQueriesAndDeviceAttributes) {
    // These values differ from the grid's own 24 by 80, so the replies must come from
    // text_area_size: 30 lines of 17 give a height of 510 and 100 columns of 8 give a width of
    // 800.
    state_->text_area_size.set({30, 100, 8, 17});
    feed("\x1b[14t");
    EXPECT_EQ(replies(), "\x1b[4;510;800t");
    feed("\x1b[16t");
    EXPECT_EQ(replies(), "\x1b[6;17;8t");
    feed("\x1b[18t");
    EXPECT_EQ(replies(), "\x1b[8;30;100t");
    feed("\x1b[c");
    EXPECT_EQ(replies(), "\x1b[?1;2c");
    feed("\x1b[5n");
    EXPECT_EQ(replies(), "\x1b[0n");
}

// ---------------------------------------------------------------------------
// Scrollback and view
// ---------------------------------------------------------------------------

std::string numbered_lines(int from, int to) {
    // The range is half open and a line break follows each line, so the cursor rests on an empty
    // row. A 24-row screen then shows the last 23 lines, and its top row is number to - 23, which
    // is 77 after (0, 100).
    std::string out;
    for (int i = from; i < to; ++i) out += "line " + std::to_string(i) + "\r\n";
    return out;
}

TEST_F(GridTest, HistoryKeepsTenThousandLines) {
    feed(numbered_lines(0, 30000));
    EXPECT_EQ(grid_->history_size(), kScrollbackLines);
    // The screen shows lines 29977..29999 and an empty last line.
    EXPECT_EQ(grid_->line_text(0), "line 29977");
    EXPECT_EQ(grid_->line_text(-1), "line 29976");
    EXPECT_EQ(grid_->line_text(-10000), "line 19977");
}

TEST_F(GridTest, ScrolledViewStaysOnItsText) {
    feed(numbered_lines(0, 100));
    grid_->scroll_display(10);
    const std::string top = grid_->view().lines.front().cells.empty() ? "" : grid_->line_text(-10);
    ASSERT_EQ(top, "line 67");
    // Reads the first row of the view and not a grid line, so the result depends on the display
    // offset. The blanks that fill the row are trimmed.
    auto view_top = [&] {
        const RenderableView v = grid_->view();
        std::string s;
        for (const Cell& c : v.lines.front().cells) s += static_cast<char>(c.ch);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    EXPECT_EQ(view_top(), "line 67");
    feed(numbered_lines(100, 150));
    EXPECT_EQ(view_top(), "line 67");
    EXPECT_EQ(grid_->display_offset(), 60u);
    grid_->scroll_to_bottom();
    EXPECT_EQ(grid_->display_offset(), 0u);
    EXPECT_EQ(view_top(), "line 127");
}

TEST_F(GridTest, ViewAtTheTopOfAFullHistorySlides) {
    feed(numbered_lines(0, 10100));
    grid_->scroll_display(1000000);
    EXPECT_EQ(grid_->display_offset(), kScrollbackLines);
    // A full history drops a line for each one added, so the offset can't grow to hold the text in
    // place and the view moves on to newer lines.
    feed(numbered_lines(10100, 10110));
    EXPECT_EQ(grid_->display_offset(), kScrollbackLines);
}

TEST_F(GridTest, ClearingHistoryEmptiesIt) {
    feed(numbered_lines(0, 100));
    grid_->scroll_display(5);
    grid_->clear_history();
    EXPECT_EQ(grid_->history_size(), 0u);
    EXPECT_EQ(grid_->display_offset(), 0u);
    EXPECT_EQ(grid_->line_text(0), "line 77");
    const RenderableView v = grid_->view();
    EXPECT_EQ(v.total_lines, 24u);
}

TEST_F(GridTest, ResizeMovesLinesThroughHistory) {
    feed(numbered_lines(0, 30));  // history 7, screen line 0 = "line 7"
    ASSERT_EQ(grid_->history_size(), 7u);
    grid_->resize(10, 40);
    EXPECT_EQ(grid_->screen_lines(), 10);
    EXPECT_EQ(grid_->columns(), 40);
    const auto shrunk = grid_->history_size();
    EXPECT_GT(shrunk, 7u);
    grid_->resize(30, 40);
    EXPECT_LT(grid_->history_size(), shrunk);
    EXPECT_EQ(grid_->line_text(-static_cast<std::int32_t>(grid_->history_size())), "line 0");
    // Narrowing truncates.
    feed("\x1b[2J\x1b[H0123456789");
    grid_->resize(30, 5);
    EXPECT_EQ(grid_->line_text(0), "01234");
}

TEST_F(GridTest, ViewCarriesCursorAndSize) {
    feed("ab\r\ncd\x1b[?25l");
    RenderableView v = grid_->view();
    EXPECT_EQ(v.columns, 80);
    EXPECT_EQ(v.screen_lines, 24);
    EXPECT_EQ(v.lines.size(), 24u);
    EXPECT_EQ(v.cursor.line, 1);
    EXPECT_EQ(v.cursor.column, 2);
    EXPECT_FALSE(v.cursor.visible);
    feed("\x1b[?25h\x1b[6 q");
    v = grid_->view();
    EXPECT_TRUE(v.cursor.visible);
    EXPECT_EQ(v.cursor.shape, CursorShape::Beam);
}

// ---------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------

TEST_F(GridTest, WordSelection) {
    feed("say foo(bar), baz\r\n");
    struct Case {
        int column;
        const char* text;
    };
    // Columns count from 0: foo is 4 to 6, the bracket 7, bar 8 to 10 and baz 14 to 16.
    // Punctuation ends a word, and a click on the bracket takes just that character.
    const Case cases[] = {{9, "bar"}, {4, "foo"}, {0, "say"}, {7, "("}, {16, "baz"}};
    for (const Case& c : cases) {
        grid_->start_selection(SelectionType::Word, {0, c.column}, Side::Left);
        EXPECT_EQ(grid_->selection_text(), c.text) << c.column;
    }
    // Dragging to another word takes both whole.
    grid_->start_selection(SelectionType::Word, {0, 5}, Side::Left);
    grid_->update_selection({0, 9}, Side::Right);
    EXPECT_EQ(grid_->selection_text(), "foo(bar");
}

TEST_F(GridTest, LineAndCharacterSelections) {
    feed("first row\r\nsecond row\r\nthird");
    grid_->start_selection(SelectionType::Line, {0, 3}, Side::Left);
    EXPECT_EQ(grid_->selection_text(), "first row\n");
    grid_->update_selection({1, 0}, Side::Left);
    EXPECT_EQ(grid_->selection_text(), "first row\nsecond row\n");

    grid_->start_selection(SelectionType::Character, {0, 6}, Side::Left);
    // Runs from the r in column 6 to the d in column 5 of the next row. The first row counts as
    // selected up to column 79, though its trailing blanks don't reach the text.
    grid_->update_selection({1, 5}, Side::Right);
    EXPECT_EQ(grid_->selection_text(), "row\nsecond");
    EXPECT_TRUE(grid_->is_selected({0, 79}));
    EXPECT_FALSE(grid_->is_selected({1, 6}));
    // Backwards gives the same cells.
    grid_->start_selection(SelectionType::Character, {1, 5}, Side::Right);
    grid_->update_selection({0, 6}, Side::Left);
    EXPECT_EQ(grid_->selection_text(), "row\nsecond");
    // A click without a drag selects nothing.
    grid_->start_selection(SelectionType::Character, {0, 2}, Side::Left);
    EXPECT_TRUE(grid_->selection_is_empty());
    EXPECT_EQ(grid_->selection_text(), "");
    grid_->update_selection({0, 2}, Side::Right);
    EXPECT_EQ(grid_->selection_text(), "r");
    grid_->clear_selection();
    EXPECT_FALSE(grid_->selection());
}

TEST_F(GridTest, SelectionOfAWideCharacterTakesItWhole) {
    // Column 2 is the spacer behind the character in column 1, and selecting that half alone must
    // give the whole character. The literal is split so that b isn't read as part of the hex
    // escape.
    feed("a\xe6\xbc\xa2" "b");
    grid_->start_selection(SelectionType::Character, {0, 2}, Side::Left);
    grid_->update_selection({0, 2}, Side::Right);
    EXPECT_EQ(grid_->selection_text(), "\xe6\xbc\xa2");
}

TEST_F(GridTest, SelectionFollowsItsTextIntoHistory) {
    feed("keep me\r\n");
    grid_->start_selection(SelectionType::Character, {0, 0}, Side::Left);
    grid_->update_selection({0, 6}, Side::Right);
    ASSERT_EQ(grid_->selection_text(), "keep me");
    feed(numbered_lines(0, 40));
    ASSERT_GT(grid_->history_size(), 0u);
    EXPECT_LT(grid_->selection_range()->start.line, 0);
    EXPECT_EQ(grid_->selection_text(), "keep me");
    grid_->clear_history();
    EXPECT_FALSE(grid_->selection());
}

TEST_F(GridTest, SelectAllTakesHistoryAndScreen) {
    feed(numbered_lines(0, 30));
    grid_->select_all();
    const std::string text = grid_->selection_text();
    EXPECT_TRUE(text.starts_with("line 0\nline 1\n")) << text;
    EXPECT_NE(text.find("line 29\n"), std::string::npos);
}

TEST(ProcessorTest, KeepsItsBufferCapacity) {
    Processor p;
    EXPECT_GE(p.capacity(), Processor::kBufferCapacity);
    Grid grid(24, 80, TerminalListener{});
    p.advance(grid, numbered_lines(0, 1000));
    EXPECT_GE(p.capacity(), Processor::kBufferCapacity);
    EXPECT_EQ(grid.line_text(0), "line 977");
}

}  // namespace
}  // namespace vandrel::terminal
