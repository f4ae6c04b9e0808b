// The program started with a Racket file under Xvfb shows it in an editor:
// coloured tokens, line numbers, the active line band and a steady caret
// (cursor_blink off), and a wheel turn over the text scrolls the view.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/editor_window.h"
#include "support/program_run.h"
#include "support/workbench_geometry.h"
#include "support/xvfb_server.h"
#include "settings/theme_catalog.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vandrel::Color;
using vandrel::test::Screenshot;
using vandrel::test::Window;
using vandrel::test::find_window;
using vandrel::test::on_screen;

int distance(const unsigned char* px, std::array<int, 3> c) {
    return std::abs(px[0] - c[0]) + std::abs(px[1] - c[1]) + std::abs(px[2] - c[2]);
}

// Pixels in the box whose colour lies within `tolerance` of `c`.
int count_near(const Screenshot& s, int x0, int y0, int x1, int y1, std::array<int, 3> c, int tolerance) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, s.h); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, s.w); ++x) n += distance(s.at(x, y), c) <= tolerance;
    return n;
}

class EditorHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
        ASSERT_NO_FATAL_FAILURE(run_.create("vandrel-editor-host", R"({"cursor_blink": false})"));
        dir_ = run_.dir();
        // An empty first line holds the caret alone on the active line.
        std::string src = "\n#lang racket\n(define (square x) (* x x))\n(define greeting \"hello, world\")\n";
        for (int i = 0; i < 300; ++i) src += "(displayln (square " + std::to_string(i) + "))\n";
        run_.write("demo.rkt", src);
    }
    vandrel::test::ProgramRun run_;  // stops the program and removes its folder when the test ends
    fs::path dir_;
};

TEST_F(EditorHostTest, ShowsColouredTextNumbersActiveLineAndCaretAndScrolls) {
    const std::string display = run_.display();
    ASSERT_NO_FATAL_FAILURE(run_.start({(dir_ / "demo.rkt").string()}));
    const std::optional<Window> win = run_.window();
    ASSERT_TRUE(win) << "no window";

    const vandrel::Theme theme = vandrel::theme_by_name(vandrel::load_theme_catalog(), vandrel::kDefaultThemeName);
    const Color bg = theme.editor_background;
    const int row = 26;         // round(16 × 1.6)
    // The editor sits in the editor area, below the title bar and the tab strip.
    const vandrel::Box ed = vandrel::test::editor_rect(vandrel::test::default_workbench(win->w, win->h));
    const int ex = win->x + static_cast<int>(ed.x0), ey = win->y + static_cast<int>(ed.y0);
    const int ex1 = win->x + static_cast<int>(ed.x1);
    const int top = ey + 6;  // top padding
    auto row_y = [&](int k) { return top + k * row; };
    const int text_x0 = ex + 60, text_x1 = std::min(ex + 600, ex1 - 20);

    // The third frame removes the starting marker; fonts asked for then are
    // baked a frame later: wait for the keyword's colour. The caret blinks,
    // so the same shot must catch it in its shown half.
    const Color band = theme.editor_active_line_background;
    const auto caret_px = on_screen(theme.cursor, vandrel::flatten_onto(band, bg));
    auto caret_shown = [&](const Screenshot& s) {
        return count_near(s, ex + 60, row_y(0) + 4, ex + 120, row_y(0) + row - 4, caret_px, 30) > 8;
    };
    auto shot = vandrel::test::screenshot_when(display, dir_, [&](const Screenshot& s) {
        return count_near(s, text_x0, row_y(2), text_x1, row_y(3), on_screen(theme.syntax_keyword.color, bg), 40) > 10 &&
               caret_shown(s);
    }, 10s);
    ASSERT_TRUE(shot);

    // Coloured text: the keyword "define" (row 2) and the string (row 3) in their own colours.
    EXPECT_GT(count_near(*shot, text_x0, row_y(2), text_x1, row_y(3), on_screen(theme.syntax_keyword.color, bg), 40), 10);
    EXPECT_GT(count_near(*shot, text_x0, row_y(3), text_x1, row_y(4), on_screen(theme.syntax_string.color, bg), 40), 10);
    EXPECT_GT(count_near(*shot, text_x0, row_y(4), text_x1, row_y(5), on_screen(theme.syntax_number.color, bg), 40), 3);

    // Line numbers in the gutter: the active one (row 0) and the others in their colours.
    const int gutter_x0 = ex + 20, gutter_x1 = ex + 50;
    EXPECT_GT(count_near(*shot, gutter_x0, row_y(1), gutter_x1, row_y(2),
                         on_screen(theme.editor_line_number, bg), 60), 3);
    EXPECT_GT(count_near(*shot, gutter_x0, row_y(0), gutter_x1, row_y(1),
                         on_screen(theme.editor_active_line_number, bg), 60), 0);  // a thin "1"

    // The active line band behind row 0, not behind row 1.
    const auto band_px = on_screen(band, bg);
    EXPECT_LE(distance(shot->at(ex1 - 40, row_y(0) + row / 2), band_px), 6);
    EXPECT_LE(distance(shot->at(ex1 - 40, row_y(1) + row / 2), on_screen(bg, bg)), 6);

    // The caret: a bar in the caret colour on the otherwise empty first row.
    EXPECT_TRUE(caret_shown(*shot));

    // A wheel turn over the text scrolls: the band and the first line leave the top.
    ASSERT_TRUE(run_.xdotool({"mousemove", std::to_string(ex + 300), std::to_string(ey + 300)}, 10s));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(run_.xdotool({"click", "5"}, 10s));
    auto after = vandrel::test::screenshot_when(display, dir_, [&](const Screenshot& s) {
        return distance(s.at(ex1 - 40, row_y(0) + row / 2), band_px) > 6;
    }, 10s);
    ASSERT_TRUE(after);
    EXPECT_GT(distance(after->at(ex1 - 40, row_y(0) + row / 2), band_px), 6);
    int changed = 0;
    for (int y = row_y(0); y < row_y(10); ++y)
        for (int x = text_x0; x < text_x1; ++x) changed += distance(shot->at(x, y), {after->at(x, y)[0], after->at(x, y)[1], after->at(x, y)[2]}) > 30;
    EXPECT_GT(changed, 500);

    auto status = run_.stop(SIGTERM);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
