// What the terminal panel paints over its rows, read back from the recorded
// shapes: the cursor in its shapes and blink, the scrollbar's thumb and its
// drag, and the pointer icon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/terminal_frames.h"
#include "terminal/paint.h"

namespace vandrel::terminal {
namespace {

using namespace std::chrono_literals;

// Draws the panel frame by frame on the TerminalFrames base and compares the recorded shapes with
// rectangles computed from the session's own cell metrics. A test starts a program, waits for its
// output, then takes a shot() and looks at that one frame.
class OverlayTest : public test::TerminalFrames {
protected:
    // The recorded fills in `colour`.
    std::vector<gui::ShapeRecord> fills(Color colour) const {
        std::vector<gui::ShapeRecord> out;
        for (const gui::ShapeRecord& s : shapes_.of(gui::ShapeKind::Fill))
            if (s.color == colour) out.push_back(s);
        return out;
    }
    std::vector<gui::ShapeRecord> cursor_fills() const { return fills(theme_.cursor); }
    // The thumb: the rounded fill at the right edge.
    std::optional<gui::ShapeRecord> thumb() const {
        // The thumb is known by its corner radius of 3 and a right edge 2 points inside the panel,
        // so a change of either in the painting makes it look absent here.
        for (const gui::ShapeRecord& s : shapes_.of(gui::ShapeKind::Fill))
            if (s.radius == 3 && s.max.x == w_ - 2) return s;
        return std::nullopt;
    }
    void shot(std::vector<gui::Event> events = {}) {
        // The old shapes go first, so that counts such as one cursor fill apply to the new frame
        // alone.
        shapes_.clear();
        frame(std::move(events));
    }
    // A program that prints `text` and waits; the frame after it shows.
    void show_text(const std::string& printf_text, const std::string& visible) {
        // Callers double their backslashes, which leaves the octal escapes for the shell's printf
        // to turn into bytes.
        run("printf '" + printf_text + "'; sleep 60");
        ASSERT_TRUE(frames_until([&] { return screen_has(visible); }));
    }
    // Cell (column, line)'s rectangle, as the cursor snaps it at 1 pixel per point.
    ImVec4 cell(int column, int line, float width_cells = 1) const {
        // Position and size are rounded separately. With origin 0 and a cell width of 8.4, column
        // 1 spans 8 to 16, though column 2 starts at 17.
        const float x = std::round(session_->origin_x + column * session_->cell_width);
        const float y = std::round(session_->origin_y + line * session_->cell_height);
        return ImVec4(x, y, x + std::round(session_->cell_width * width_cells), y + std::round(session_->cell_height));
    }
    static void expect_rect(const gui::ShapeRecord& s, ImVec4 r) {
        EXPECT_FLOAT_EQ(s.min.x, r.x);
        EXPECT_FLOAT_EQ(s.min.y, r.y);
        EXPECT_FLOAT_EQ(s.max.x, r.z);
        EXPECT_FLOAT_EQ(s.max.y, r.w);
    }

    test::ShapeRecording shapes_;
};

TEST_F(OverlayTest, ScrolledBackThereIsNoCursorButAThumb) {
    run("i=0; while [ $i -lt 80 ]; do echo line$i; i=$((i+1)); done; sleep 60");
    ASSERT_TRUE(frames_until([&] { return screen_has("line79"); }));
    focus();
    shot();
    EXPECT_EQ(cursor_fills().size(), 1u);
    EXPECT_FALSE(thumb());
    {
        // The direct calls to scroll_display in these tests are made with the term's lock held.
        std::lock_guard lock(session_->term->lock());
        session_->term->scroll_display(5);
    }
    shot();
    EXPECT_TRUE(cursor_fills().empty());
    ASSERT_TRUE(thumb());
    EXPECT_EQ(thumb()->color, theme_.scrollbar_thumb);
}

TEST_F(OverlayTest, UnfocusedCursorIsAnOutlineOfTheCell) {
    show_text("ab\\033[6 q\\033[D", "ab");  // a beam, on the "b"
    shot();
    const auto strokes = shapes_.of(gui::ShapeKind::Stroke);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].color, theme_.cursor);
    EXPECT_EQ(strokes[0].width, 1.0f);
    // The program stepped back one column after "ab", so the cursor is on column 1. Without focus
    // its beam shape has no effect.
    expect_rect(strokes[0], cell(1, 0));
    EXPECT_TRUE(cursor_fills().empty());
    // Focused the beam is two points wide, the underline two points tall.
    focus();
    shot();
    ASSERT_EQ(cursor_fills().size(), 1u);
    const ImVec4 c = cell(1, 0);
    expect_rect(cursor_fills()[0], ImVec4(c.x, c.y, c.x + 2, c.w));
    feed("\x1b[4 q");
    shot();
    ASSERT_EQ(cursor_fills().size(), 1u);
    expect_rect(cursor_fills()[0], ImVec4(c.x, c.w - 2, c.z, c.w));
}

TEST_F(OverlayTest, BlockCursorRepaintsItsCharacterInTheBackground) {
    const Color background = terminal_palette(theme_)[kSlotBackground];
    show_text("a\\033[D", "a");
    focus();
    shot();
    ASSERT_EQ(cursor_fills().size(), 1u);
    expect_rect(cursor_fills()[0], cell(0, 0));
    const auto a = shapes_.texts("a");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].color, background);
    EXPECT_FLOAT_EQ(a[0].min.x, cell(0, 0).x);

    // A box-drawing character is drawn as shapes in that colour.
    session_.reset();
    show_text("\\342\\224\\202\\033[D", "\xe2\x94\x82");
    focus();
    shot();
    ASSERT_EQ(cursor_fills().size(), 1u);
    EXPECT_TRUE(shapes_.texts("\xe2\x94\x82").empty());
    const ImU32 bg = to_straight_u32(background);
    const auto rects = test::recorded_rects(*list_, first_vertex_);
    // Counts the pieces of the line drawn in the background colour inside the cursor. The width
    // test leaves out a rectangle that fills the whole cell.
    const auto in_cursor = std::count_if(rects.begin(), rects.end(), [&](const test::RecordedRect& r) {
        const ImVec4 c = cell(0, 0);
        return r.colour == bg && r.min.x >= c.x && r.max.x <= c.z && r.min.y >= c.y && r.max.y <= c.w &&
               r.max.x - r.min.x < c.z - c.x;
    });
    EXPECT_GE(in_cursor, 1);

    // A wide character: the block covers both cells.
    session_.reset();
    // The character is two columns wide, so the cursor must go back two to stand on it.
    show_text("\\344\\270\\255\\033[2D", "\xe4\xb8\xad");
    focus();
    shot();
    ASSERT_EQ(cursor_fills().size(), 1u);
    expect_rect(cursor_fills()[0], cell(0, 0, 2));
}

TEST_F(OverlayTest, CursorBlinksFromTheLastInput) {
    show_text("x", "x");
    focus();
    const auto start = session_->last_input_at;
    struct Step {
        int ms;
        bool painted;
    };
    // The cursor is on for 530 ms and off for 530 ms, counted from last_input_at, and the steps
    // sit on both sides of each change. At 529 ms the next repaint is due in 1 ms, at 530 in the
    // full 530. The input method's area stays in place while the cursor is hidden.
    for (const Step& s : {Step{0, true}, Step{529, true}, Step{530, false}, Step{1059, false}, Step{1060, true}}) {
        SCOPED_TRACE(s.ms);
        now_ = start + std::chrono::milliseconds(s.ms);
        shot();
        EXPECT_EQ(cursor_fills().size(), s.painted ? 1u : 0u);
        ASSERT_TRUE(ctx_.repaint_deadline());
        EXPECT_NEAR(*ctx_.repaint_deadline() - ctx_.time(), (530 - s.ms % 530) / 1000.0, 1e-9);
        ASSERT_TRUE(ctx_.ime_area());
        EXPECT_FLOAT_EQ(ctx_.ime_area()->x0, cell(1, 0).x);
    }
}

TEST_F(OverlayTest, ThumbLengthFollowsTheHistory) {
    run("seq 1 10100; sleep 60");
    frame();
    // A panel of 24 rows.
    h_ = 24 * session_->cell_height + 2 * kTextInsetY + 1;
    ASSERT_TRUE(frames_until([&] { return history() == kScrollbackLines && screen_has("10100"); }));
    ASSERT_EQ(session_->grid_lines, 24u);
    {
        std::lock_guard lock(session_->term->lock());
        session_->term->scroll_display(1);
    }
    shot();
    ASSERT_TRUE(thumb());
    // 24 rows of 10024 are about 0.24% of the track, far less than 24 points here, so this is the
    // minimum length.
    EXPECT_FLOAT_EQ(thumb()->max.y - thumb()->min.y, 24.0f);
    // A track shorter than that is all thumb.
    h_ = 40;
    // A height of 40 alone would leave up to 36 points between the two margins of 2; the padding
    // brings the track below the 24-point minimum.
    pad_top_ = 20;
    frame();
    {
        std::lock_guard lock(session_->term->lock());
        session_->term->scroll_display(1);
    }
    shot();
    const float top = session_->origin_y - kTextInsetY;
    ASSERT_TRUE(thumb());
    EXPECT_FLOAT_EQ(thumb()->min.y, top + 2);
    EXPECT_FLOAT_EQ(thumb()->max.y, h_ - 2);
}

TEST_F(OverlayTest, DraggingTheThumbScrollsAndClamps) {
    run("seq 1 300; sleep 60");
    ASSERT_TRUE(frames_until([&] { return screen_has("300"); }));
    const std::size_t top = history();
    ASSERT_GT(top, 200u);
    {
        std::lock_guard lock(session_->term->lock());
        session_->term->scroll_display(1);
        session_->term->scroll_display(-1);
    }
    // The thumb at the bottom, grabbed in its middle.
    const ImVec2 grab(w_ - 5, h_ - 2 - 12);
    shot({move(grab)});
    shot({press(grab)});
    // travel is the track less the thumb's length, the distance between its lowest and highest
    // positions. Moving by all of it takes the offset from 0 to the full history.
    const float track = h_ - 4, travel = track - thumb().value_or(gui::ShapeRecord{}).max.y +
                                          thumb().value_or(gui::ShapeRecord{}).min.y;
    ASSERT_GT(travel, 100);
    shot({move(ImVec2(grab.x, grab.y - 10))});
    shot({move(ImVec2(grab.x, grab.y - travel))});
    EXPECT_EQ(offset(), top);
    EXPECT_EQ(session_->last_scroll_at, now_);
    EXPECT_FALSE(session_->selecting);  // the press was the scrollbar's
    shot({move(ImVec2(grab.x, grab.y - travel - 300))});
    EXPECT_EQ(offset(), top);
    shot({move(ImVec2(grab.x, grab.y + 300))});
    EXPECT_EQ(offset(), 0u);
    // After overshooting both ends, half the travel still means half the history: the offset
    // follows from the distance to the grab point, not from a sum of moves that were cut off.
    shot({move(ImVec2(grab.x, grab.y - travel / 2))});
    EXPECT_NEAR(static_cast<double>(offset()), top / 2.0, 1.0);
    ASSERT_TRUE(thumb());
    EXPECT_EQ(thumb()->color, theme_.scrollbar_thumb_hover);
    shot({release(ImVec2(grab.x, grab.y - travel / 2))});
    shot();
    EXPECT_FALSE(session_->scrollbar_drag);
}

TEST_F(OverlayTest, ThumbGoesAwaySoonAfterAScroll) {
    run("i=0; while [ $i -lt 80 ]; do echo line$i; i=$((i+1)); done; sleep 60");
    ASSERT_TRUE(frames_until([&] { return screen_has("line79"); }));
    const ImVec2 inside(100, 100);
    // Up and down again by the same amount puts the view back at the bottom, so the thumb is there
    // only because of the recent scroll.
    shot({move(inside), gui::wheel_event(0, 50)});
    shot({gui::wheel_event(0, -50)});
    ASSERT_EQ(offset(), 0u);
    const auto scrolled = now_;
    ASSERT_TRUE(thumb());
    // The thumb lasts 1200 ms and the repaint is asked for at 1250, so that frame finds it
    // expired. After that no further frame is requested.
    EXPECT_NEAR(*ctx_.repaint_deadline() - ctx_.time(), 1.25, 1e-9);
    now_ = scrolled + 1199ms;
    shot();
    EXPECT_TRUE(thumb());
    now_ = scrolled + 1200ms;
    shot();
    EXPECT_FALSE(thumb());
    EXPECT_FALSE(ctx_.repaint_deadline());
}

TEST_F(OverlayTest, PointerIconFollowsMouseReporting) {
    show_text("x", "x");
    shot({move(ImVec2(100, 100))});
    EXPECT_EQ(cursor_icon_, ImGuiMouseCursor_TextInput);
    feed("\x1b[?1000h");
    shot();
    EXPECT_EQ(cursor_icon_, ImGuiMouseCursor_Arrow);
    // Holding Shift brings the text pointer back although the program still has mouse reporting
    // on.
    mods_.shift = true;
    shot();
    EXPECT_EQ(cursor_icon_, ImGuiMouseCursor_TextInput);
}

}  // namespace
}  // namespace vandrel::terminal
