// Typing into the program's editor under Xvfb with xdotool: Return after
// "(define (f x)" puts the caret on an indented next line, and Ctrl+Z takes
// the line break and its indentation back in one step, and Ctrl+S saves. The
// caret is found on screen by its colour.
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
using vandrel::test::on_screen;

// Mean x of the caret-coloured pixels in a row band; none when there are too few.
std::optional<double> caret_x(const Screenshot& s, int x0, int x1, int y0, int y1, std::array<int, 3> c) {
    long sum = 0;
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, s.h); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, s.w); ++x) {
            const unsigned char* p = s.at(x, y);
            if (std::abs(p[0] - c[0]) + std::abs(p[1] - c[1]) + std::abs(p[2] - c[2]) <= 30) sum += x, ++n;
        }
    if (n < 8) return std::nullopt;
    return static_cast<double>(sum) / n;
}

class EditorInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
        ASSERT_NO_FATAL_FAILURE(run_.create(
            "vandrel-editor-input", R"({"cursor_blink": false, "smooth_caret": false, "auto_close_brackets": false})"));
        dir_ = run_.dir();
        run_.write("demo.rkt", "");
    }
    vandrel::test::ProgramRun run_;  // stops the program and removes its folder when the test ends
    fs::path dir_;
};

TEST_F(EditorInputTest, ReturnIndentsAndCtrlZUndoesInOneStep) {
    const std::string display = run_.display();
    ASSERT_NO_FATAL_FAILURE(run_.start({(dir_ / "demo.rkt").string()}));
    const std::optional<Window> win = run_.window();
    ASSERT_TRUE(win) << "no window";

    const vandrel::Theme theme = vandrel::theme_by_name(vandrel::load_theme_catalog(), vandrel::kDefaultThemeName);
    const Color bg = theme.editor_background;
    const auto caret_on_band = on_screen(theme.cursor, vandrel::flatten_onto(theme.editor_active_line_background, bg));
    const int row = 26;  // round(16 × 1.6)
    // The editor sits in the editor area, below the title bar and the tab strip.
    const vandrel::Box ed = vandrel::test::editor_rect(vandrel::test::default_workbench(win->w, win->h));
    const int top = win->y + static_cast<int>(ed.y0) + 6;
    auto row_y = [&](int k) { return top + k * row; };
    const int x0 = win->x + static_cast<int>(ed.x0) + 40, x1 = win->x + static_cast<int>(ed.x1) - 20;
    auto caret_in_row = [&](const Screenshot& s, int k) { return caret_x(s, x0, x1, row_y(k) + 4, row_y(k) + row - 4, caret_on_band); };

    // Fonts asked for in the first frames are baked a frame later.
    auto start = vandrel::test::screenshot_when(display, dir_, [&](const Screenshot& s) { return caret_in_row(s, 0).has_value(); }, 60s);
    ASSERT_TRUE(start);
    const auto column0 = caret_in_row(*start, 0);
    ASSERT_TRUE(column0) << "no caret on the first row";

    ASSERT_TRUE(run_.xdotool({"type", "--delay", "30", "(define (f x)"}, 20s));
    ASSERT_TRUE(run_.xdotool({"key", "Return"}, 10s));
    auto typed = vandrel::test::screenshot_when(
        display, dir_, [&](const Screenshot& s) { return !caret_in_row(s, 0) && caret_in_row(s, 1); }, 60s);
    ASSERT_TRUE(typed);
    EXPECT_FALSE(caret_in_row(*typed, 0));
    const auto indented = caret_in_row(*typed, 1);
    ASSERT_TRUE(indented) << "no caret on the second row\n" << run_.log();
    // Two columns of indentation: between one and three monospace chars at 16 points.
    EXPECT_GT(*indented - *column0, 12);
    EXPECT_LT(*indented - *column0, 30);

    ASSERT_TRUE(run_.xdotool({"key", "ctrl+z"}, 10s));
    auto undone = vandrel::test::screenshot_when(
        display, dir_, [&](const Screenshot& s) { return !caret_in_row(s, 1) && caret_in_row(s, 0); }, 60s);
    ASSERT_TRUE(undone);
    EXPECT_FALSE(caret_in_row(*undone, 1));
    const auto back = caret_in_row(*undone, 0);
    ASSERT_TRUE(back) << "the caret did not come back to the first row\n" << run_.log();
    // After the 13 typed chars: the line break went, the typing stayed.
    EXPECT_GT(*back - *column0, 100);

    // Ctrl+S writes the edited text to the file; the unmodified window then closes on TERM.
    ASSERT_TRUE(run_.xdotool({"key", "ctrl+s"}, 10s));
    EXPECT_TRUE(vandrel::test::wait_until(
        [&] { return vandrel::test::read_file(dir_ / "demo.rkt") == "(define (f x)"; }, 60s))
        << vandrel::test::read_file(dir_ / "demo.rkt") << "\n" << run_.log();
    auto status = run_.stop(SIGTERM);
    ASSERT_TRUE(status) << "still running after TERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
