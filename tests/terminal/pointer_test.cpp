// The terminal panel's pointer: selection by clicks and drags, Shift,
// the wheel, mouse reports and automatic scrolling, through the panel's
// frames with a real program behind it.
#include "terminal/pointer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gui/sdl_input.h"
#include "support/terminal_frames.h"

namespace vandrel::terminal {
namespace {

using namespace std::chrono_literals;

// Moves, presses, drags and wheels a simulated pointer over the panel and checks the selection,
// the scroll offset or the bytes the child received. Events take effect through frame(), and the
// click series depends on now_, which tests advance by hand. Selection and scrolling tests use
// run_text(), whose child only prints and sleeps; report tests use run_recorder() and compare
// recorded() with the exact sequences. Terminal modes are switched on with feed() before the
// pointer acts, because they decide whether a press or a wheel step goes to the program or to the
// view.
class PointerTest : public test::TerminalFrames {
protected:
    // A program that prints `lines` numbered lines, then "hello world foo" and waits.
    void run_text(int lines = 0) {
        // With 0 lines the loop is skipped. The last text has no newline, so nothing follows it on
        // the screen.
        run("i=0; while [ $i -lt " + std::to_string(lines) + " ]; do echo line$i; i=$((i+1)); done; " +
            "printf 'hello world foo'; sleep 60");
        ASSERT_TRUE(frames_until([&] { return screen_has("hello world foo"); }));
        frame();
    }
    // The screen line "hello world foo" is on.
    unsigned text_line() {
        std::lock_guard lock(session_->term->lock());
        for (std::int32_t l = 0; l < session_->term->screen_lines(); ++l)
            if (session_->term->line_text(l) == "hello world foo") return static_cast<unsigned>(l);
        // Marks the test as failed, then returns a line that exists so the caller can run on.
        ADD_FAILURE() << "no text line";
        return 0;
    }
    void click(ImVec2 p, gui::Modifiers m = {}) {
        // Press and release go into separate frames, so the panel is drawn once with the button
        // down.
        frame({move(p), press(p, m)});
        frame({release(p, m)});
    }
    gui::Event wheel(float points) { return gui::wheel_event(0, points); }
};

TEST_F(PointerTest, PressesCycleWordLineAndCharacter) {
    run_text();
    const unsigned l = text_line();
    const ImVec2 p = at(7, l);  // in "world"
    const SelectionType expected[] = {SelectionType::Character, SelectionType::Word, SelectionType::Line,
                                      SelectionType::Character};
    // A single click selects nothing and leaves an empty text. Column 7 lies in "world", columns 6
    // to 10. A line selection includes its line end, and the fourth press starts the cycle again.
    const char* texts[] = {"", "world", "hello world foo\n", ""};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        frame({move(p), press(p)});
        ASSERT_TRUE(selection());
        EXPECT_EQ(selection()->type, expected[i]);
        frame({release(p)});
        EXPECT_EQ(selection_text(), texts[i]);
        // 300 ms still continues a series of clicks, while the 400 ms further down does not.
        now_ += 300ms;
    }
    // Within the interval but on another cell: a single click.
    click(p);
    now_ += 300ms;
    frame({move(at(8, l)), press(at(8, l))});
    EXPECT_EQ(selection()->type, SelectionType::Character);
    frame({release(at(8, l))});
    // Too late for a double click.
    now_ += 400ms;
    frame({press(at(8, l))});
    EXPECT_EQ(selection()->type, SelectionType::Character);
    frame({release(at(8, l))});
}

TEST_F(PointerTest, ClickLeavesNothingAndDragLeavesTheRange) {
    run_text();
    const unsigned l = text_line();
    click(at(2, l));
    EXPECT_FALSE(selection());
    EXPECT_FALSE(session_->selecting);

    frame({move(at(0, l)), press(at(0, l))});
    // With `true`, the point takes the cell itself into the range: columns 0 to 4, "hello".
    frame({move(at(4, l, true))});
    frame({release(at(4, l, true))});
    EXPECT_EQ(selection_text(), "hello");

    // A release far outside the panel ends the drag: later motion changes nothing.
    frame({move(at(0, l)), press(at(0, l))});
    frame({move(at(10, l, true))});
    // Motion and release share a frame, and the range still ends at column 10: "hello world"
    // without "foo".
    frame({move(ImVec2(900, 900)), release(ImVec2(900, 900))});
    EXPECT_FALSE(session_->selecting);
    const std::string dragged = selection_text();
    frame({move(at(2, l))});
    EXPECT_EQ(selection_text(), dragged);
    EXPECT_EQ(dragged, "hello world");
}

TEST_F(PointerTest, ShiftExtendsEvenWhileTheProgramWantsReports) {
    run_text();
    const unsigned l = text_line();
    // Mode 1000 asks for button reports and 1006 for their SGR form. Without Shift, the clicks
    // below would go to the program.
    feed("\x1b[?1000h\x1b[?1006h");
    {
        std::lock_guard lock(session_->term->lock());
        // An anchor at the left of column 0, for the Shift click to extend.
        session_->term->start_selection(SelectionType::Character, {static_cast<std::int32_t>(l), 0}, Side::Left);
    }
    mods_.shift = true;
    const gui::Modifiers shift{.shift = true};
    click(at(4, l, true), shift);
    EXPECT_EQ(selection_text(), "hello");
    EXPECT_EQ(selection()->type, SelectionType::Character);
    // A Shift double click starts a word selection of its own.
    now_ += 1s;
    // A second has passed, so this counts as the first click of a new series; the press 100 ms
    // later is its double click.
    click(at(13, l), shift);
    now_ += 100ms;
    frame({press(at(13, l), shift)});
    EXPECT_EQ(selection()->type, SelectionType::Word);
    frame({release(at(13, l), shift)});
    EXPECT_EQ(selection_text(), "foo");
    // The program was not told of any press, so no release is owed to it.
    EXPECT_FALSE(session_->report_button_held);
}

TEST_F(PointerTest, WheelCarriesFractionsAndScrollsTheView) {
    run_text(100);
    frame({move(at(3, 3))});
    // A line takes 50 points. Steps of 20 add up to 0.4, 0.8 and 1.2 lines: only the third
    // scrolls, by one line, and 0.2 is carried on.
    frame({wheel(20)});
    frame({wheel(20)});
    EXPECT_EQ(offset(), 0u);
    // Fractions alone do not count as scrolling; the time is set once a whole line has been
    // reached.
    EXPECT_FALSE(session_->last_scroll_at);
    frame({wheel(20)});
    EXPECT_EQ(offset(), 1u);
    EXPECT_NEAR(session_->wheel_remainder, 0.2, 1e-5);
    EXPECT_EQ(session_->last_scroll_at, now_);

    // Down at the bottom: the view stays, the scroll time is marked.
    frame({wheel(-70)});
    EXPECT_EQ(offset(), 0u);
    // Moves the clock so that the new mark can be told from the one set before.
    now_ += 5s;
    frame({wheel(-200)});
    EXPECT_EQ(offset(), 0u);
    EXPECT_EQ(session_->last_scroll_at, now_);
    // Far up: clamped to the history.
    frame({wheel(50.0f * 1e6f)});
    EXPECT_EQ(offset(), history());
}

TEST_F(PointerTest, WheelReportsAreCappedAtTen) {
    run_recorder();
    feed("\x1b[?1000h\x1b[?1006h");
    frame({move(at(4, 2))});
    frame({wheel(25 * gui::kPointsPerScrollLine)});
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += "\x1b[<64;5;3M";
    EXPECT_EQ(recorded(), expected);
    EXPECT_EQ(offset(), 0u);
}

TEST_F(PointerTest, WheelInTheAlternateScreenSendsArrowsInOneWrite) {
    for (const bool app_cursor : {false, true}) {
        SCOPED_TRACE(app_cursor);
        run_recorder();
        // 1049 switches to the alternate screen and 1007 turns the wheel into arrow keys there. No
        // mouse mode is on, so the limit of ten does not apply and all 25 lines are sent.
        feed("\x1b[?1049h\x1b[?1007h");
        // Mode 1, application cursor keys, changes the arrow from ESC [ A to ESC O A.
        if (app_cursor) feed("\x1b[?1h");
        frame({move(at(4, 2))});
        frame({wheel(25 * gui::kPointsPerScrollLine)});
        std::string expected;
        for (int i = 0; i < 25; ++i) expected += app_cursor ? "\x1bOA" : "\x1b[A";
        EXPECT_EQ(recorded(), expected);
        session_.reset();
        // Removed after the child has ended, so the next pass does not find the bytes of this one.
        std::filesystem::remove(dir_ / "in.bin");
    }
}

TEST_F(PointerTest, MotionReportsOncePerCell) {
    run_recorder();
    feed("\x1b[?1003h\x1b[?1006h");
    // Both points lie in one cell and give one report; the next frame's return to it gives none.
    // The code 35 is 32 for motion plus 3 for no button.
    frame({move(at(4, 2)), move(at(4, 2, true))});
    frame({move(at(4, 2))});
    frame({move(at(5, 2))});
    EXPECT_EQ(recorded(), "\x1b[<35;5;3M\x1b[<35;6;3M");
}

TEST_F(PointerTest, ButtonsAreReportedWithTheirDrags) {
    run_recorder();
    feed("\x1b[?1002h\x1b[?1006h");
    frame({move(at(1, 1)), press(at(1, 1))});
    frame({move(at(2, 1))});
    frame({release(at(2, 1))});
    // Outside the panel a press is ignored; the extra buttons never count.
    frame({move(ImVec2(900, 900)), press(ImVec2(900, 900))});
    frame({gui::pointer_button(gui::PointerButton::Extra1, true, at(1, 1).x, at(1, 1).y)});
    // Button 0 is pressed at 2;2, dragged to 3;2 with 32 added for motion, and released there,
    // which SGR marks with a small m. Nothing comes from the last two frames.
    EXPECT_EQ(recorded(), "\x1b[<0;2;2M\x1b[<32;3;2M\x1b[<0;3;2m");
    EXPECT_FALSE(selection());
}

TEST_F(PointerTest, DraggingAboveThePanelScrollsToTheTopOfHistory) {
    run_text(60);
    const std::size_t top = history();
    ASSERT_GT(top, 10u);
    frame({move(at(3, 2)), press(at(3, 2))});
    const ImVec2 above(at(6, 0).x, -20);
    std::size_t frames = 0;
    // The limit of 200 ends the loop if scrolling gets stuck.
    while (offset() < top && frames < 200) {
        frame({move(above)});
        ++frames;
        ASSERT_TRUE(ctx_.repaint_deadline());
        // Each drawing asks for the next one 40 ms later, so scrolling goes on while the pointer
        // is held still.
        EXPECT_NEAR(*ctx_.repaint_deadline(), ctx_.time() + 0.040, 1e-9);
    }
    EXPECT_EQ(frames, top);  // one line per drawing
    frame();
    EXPECT_EQ(offset(), top);
    // The selection's end follows into the view's top line.
    ASSERT_TRUE(selection());
    EXPECT_EQ(selection()->end.point.line, -static_cast<std::int32_t>(top));
    EXPECT_EQ(selection()->end.point.column, 6);
    frame({release(above)});
    EXPECT_FALSE(session_->selecting);
}

TEST_F(PointerTest, TinyPanelsAndStrayPositionsStayInTheGrid) {
    // Past the last column and line, and a grid of nothing.
    EXPECT_EQ(cell_at(1000, 1000, 10, 6, 9, 18, 80, 24), (CellHit{79, 23, Side::Left}));
    // x lies 32 points into the text: column 3 starts at 27, and the remaining 5 are more than
    // half of 9, hence the right side.
    EXPECT_EQ(cell_at(10 + 9 * 3 + 5, 6, 10, 6, 9, 18, 80, 24), (CellHit{3, 0, Side::Right}));
    EXPECT_EQ(cell_at(50, 50, 10, 6, 9, 18, 0, 0), (CellHit{0, 0, Side::Left}));
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // NaN compares false with everything, so it needs handling of its own; here it lands in the
    // first cell.
    EXPECT_EQ(cell_at(nan, nan, 10, 6, 9, 18, 80, 24), (CellHit{0, 0, Side::Left}));
    EXPECT_EQ(cell_at(-5, -5, 10, 6, 9, 18, 80, 24), (CellHit{0, 0, Side::Left}));
    // A cell size of zero still gives a column inside the grid, the last one.
    EXPECT_EQ(cell_at(50, 50, 10, 6, 0, 0, 80, 24).column, 79u);
    EXPECT_EQ(cell_at(inf, -inf, 10, 6, 9, 18, 80, 24).column, 79u);
    // Rounds towards zero in both directions. Huge values stop at the limits of int32, because
    // converting a double beyond them is undefined in C++, and NaN counts as no lines.
    EXPECT_EQ(whole_lines(1.9), 1);
    EXPECT_EQ(whole_lines(-1.9), -1);
    EXPECT_EQ(whole_lines(1e30), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(whole_lines(-1e30), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(whole_lines(std::nan("")), 0);

    // A panel squeezed to its least height, drag-selecting past both edges.
    run_text(30);
    h_ = 40;
    // Leaves 1 of the 40 points to the panel, yet the grid keeps one line.
    pad_top_ = 39;
    frame();
    // Goes back from the text's origin to the panel's upper edge; the frame before has updated the
    // origin to the new size.
    const float top = session_->origin_y - kTextInsetY;
    frame({move(ImVec2(20, top + 0.5f)), press(ImVec2(20, top + 0.5f))});
    EXPECT_EQ(session_->grid_lines, 1u);
    // Below the panel the view is at the bottom already and cannot move. Above it, each of the
    // three frames scrolls one line, which gives the offset of 3.
    for (int i = 0; i < 3; ++i) frame({move(ImVec2(30, top + 300))});
    for (int i = 0; i < 3; ++i) frame({move(ImVec2(30, top - 30))});
    EXPECT_EQ(offset(), 3u);
    EXPECT_TRUE(selection());
    frame({release(ImVec2(30, top - 30))});
}

}  // namespace
}  // namespace vandrel::terminal
