// The workbench of the real program under Xvfb, driven with xdotool as a
// user would: the welcome screen and its New File action, a splitter drag
// that the session keeps, the left dock's toggle in the title bar, and a
// middle click that closes an editor tab.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/version.h"
#include "settings/theme_catalog.h"
#include "support/editor_window.h"
#include "support/program_run.h"
#include "support/workbench_geometry.h"
#include "support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vandrel::Box;
using vandrel::test::Screenshot;

int distance(const unsigned char* px, std::array<int, 3> c) {
    return std::abs(px[0] - c[0]) + std::abs(px[1] - c[1]) + std::abs(px[2] - c[2]);
}

int count_near(const Screenshot& s, int x0, int y0, int x1, int y1, std::array<int, 3> c, int tolerance) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, s.h); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, s.w); ++x) n += distance(s.at(x, y), c) <= tolerance;
    return n;
}

class WorkbenchTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
        ASSERT_NO_FATAL_FAILURE(run_.create("vandrel-workbench", R"({"cursor_blink": false})"));
        // This version ran before: What's New stays out of the centre.
        run_.write("config/last-version", std::string(vandrel::vandrel_version));
        theme_ = vandrel::theme_by_name(vandrel::load_theme_catalog(), vandrel::kDefaultThemeName);
    }
    bool click(int x, int y) {
        return run_.xdotool({"mousemove", std::to_string(x), std::to_string(y)}) && run_.xdotool({"click", "1"});
    }
    vandrel::test::ProgramRun run_;
    vandrel::Theme theme_;
};

TEST_F(WorkbenchTest, WelcomeScreenAndNewFile) {
    ASSERT_NO_FATAL_FAILURE(run_.start({}));
    const auto win = *run_.window();
    const vandrel::WindowGeometry g = vandrel::test::default_workbench(win.w, win.h);
    const Box e = g.editor;
    const float W = std::min(e.x1 - e.x0 - 48, 560.0f);
    const int x0 = win.x + static_cast<int>((e.x0 + e.x1) / 2 - W / 2);
    const int y0 = win.y + static_cast<int>(e.y0 + std::max((e.y1 - e.y0) * 0.12f, 36.0f));
    // The logo's light top and blue, and the accent glyph of the first action.
    auto logo = [&](const Screenshot& s) { return count_near(s, x0, y0 - 2, x0 + 40, y0 + 60, {0xe8, 0xeb, 0xee}, 20); };
    const auto accent = vandrel::test::on_screen(theme_.text_accent, theme_.editor_background);
    auto action_glyph = [&](const Screenshot& s) {
        return count_near(s, x0 + 12, y0 + 92 + 14, x0 + 36, y0 + 92 + 38, accent, 60);
    };
    auto shot = vandrel::test::screenshot_when(run_.display(), run_.dir(), [&](const Screenshot& s) {
        return logo(s) > 5 && action_glyph(s) > 5;
    }, 60s);
    ASSERT_TRUE(shot) << run_.log();
    EXPECT_GT(count_near(*shot, x0, y0 - 2, x0 + 40, y0 + 60, {0x61, 0xaf, 0xef}, 40), 5);

    // New File: a tab, and the welcome screen gives way to the editor.
    ASSERT_TRUE(click(x0 + 80, y0 + 92 + 26));
    // The tab's label "Untitled" sits in the strip: muted text pixels in the tab row.
    const auto text = vandrel::test::on_screen(theme_.text, theme_.editor_background);
    auto tab_label = [&](const Screenshot& s) {
        return count_near(s, win.x + static_cast<int>(e.x0) + 30, win.y + static_cast<int>(e.y0) + 8,
                          win.x + static_cast<int>(e.x0) + 200, win.y + static_cast<int>(e.y0) + 34, text, 80);
    };
    // The frame that drops the logo may come before the one with the tab.
    auto after = vandrel::test::screenshot_when(run_.display(), run_.dir(), [&](const Screenshot& s) {
        return logo(s) == 0 && tab_label(s) > 10;
    }, 60s);
    ASSERT_TRUE(after);
    EXPECT_EQ(logo(*after), 0);
    EXPECT_GT(tab_label(*after), 10);
}

TEST_F(WorkbenchTest, LeftSplitterDragIsKeptInTheSession) {
    ASSERT_NO_FATAL_FAILURE(run_.start({}));
    const auto win = *run_.window();
    const vandrel::WindowGeometry g = vandrel::test::default_workbench(win.w, win.h);
    ASSERT_TRUE(g.left);
    const int sx = win.x + static_cast<int>((g.left->splitter.x0 + g.left->splitter.x1) / 2);
    const int sy = win.y + static_cast<int>((g.content.y0 + g.content.y1) / 2);
    const auto edge = vandrel::test::on_screen(vandrel::UiColors::from_theme(theme_).separator,
                                              vandrel::UiColors::from_theme(theme_).window_fill);
    const int old_edge = win.x + static_cast<int>(g.editor.x0), new_edge = old_edge + 80;
    ASSERT_TRUE(vandrel::test::screenshot_when(run_.display(), run_.dir(), [&](const Screenshot& s) {
        return distance(s.at(old_edge, sy), edge) <= 30;
    }, 10s));
    // On the splitter, its grip shows once the pointer rests there.
    ASSERT_TRUE(run_.xdotool({"mousemove", std::to_string(sx), std::to_string(sy)}));
    const auto grip = vandrel::test::on_screen(vandrel::color_with_alpha(theme_.border_focused, 110),
                                              vandrel::UiColors::from_theme(theme_).window_fill);
    ASSERT_TRUE(vandrel::test::screenshot_when(run_.display(), run_.dir(), [&](const Screenshot& s) {
        return distance(s.at(sx, sy), grip) <= 40;
    }, 10s)) << "no grip on the splitter";
    ASSERT_TRUE(run_.xdotool({"mousedown", "1"}));
    for (int dx = 10; dx <= 80; dx += 10)
        ASSERT_TRUE(run_.xdotool({"mousemove", std::to_string(sx + dx), std::to_string(sy)}));
    ASSERT_TRUE(run_.xdotool({"mouseup", "1"}));
    // Drawn with the wider dock: the editor area's border moved by 80.
    ASSERT_TRUE(vandrel::test::screenshot_when(run_.display(), run_.dir(), [&](const Screenshot& s) {
        return distance(s.at(new_edge, sy), edge) <= 30 && distance(s.at(old_edge, sy), edge) > 30;
    }, 10s)) << "the dock did not widen";
    auto status = run_.stop(SIGTERM);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const std::string text = vandrel::test::read_file(run_.dir() / "config" / "session.json");
    const nlohmann::json session = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(session.is_discarded()) << text;
    const float size = session["layout"]["left"]["size"].get<float>();
    EXPECT_NEAR(size, vandrel::clamp_left_size(g.left_size + 80, g.content.x1 - g.content.x0), 0.5) << text << run_.log();
}

TEST_F(WorkbenchTest, LeftToggleHidesTheDock) {
    ASSERT_NO_FATAL_FAILURE(run_.start({}));
    const auto win = *run_.window();
    const vandrel::WindowGeometry g = vandrel::test::default_workbench(win.w, win.h);
    const vandrel::TitleRightGroup t = vandrel::title_right_group(g.title_inner, 100);
    const auto edge = vandrel::test::on_screen(vandrel::UiColors::from_theme(theme_).separator,
                                              vandrel::UiColors::from_theme(theme_).window_fill);
    const int cx = win.x + static_cast<int>(g.content.x0), cy = win.y + static_cast<int>((g.content.y0 + g.content.y1) / 2);
    // Drawn: the left dock's frame at the content's left edge, the editor area further right.
    ASSERT_TRUE(vandrel::test::screenshot_when(run_.display(), run_.dir(), [&](const Screenshot& s) {
        return distance(s.at(cx, cy), edge) <= 30;
    }, 10s));
    ASSERT_TRUE(click(win.x + static_cast<int>((t.left_toggle.x0 + t.left_toggle.x1) / 2),
                      win.y + static_cast<int>((t.left_toggle.y0 + t.left_toggle.y1) / 2)));
    // Hidden: the editor area's border is now at the content's left edge, and
    // the old editor edge (after the dock and its splitter) is inside the editor.
    const int old_edge = win.x + static_cast<int>(g.editor.x0);
    auto shot = vandrel::test::screenshot_when(run_.display(), run_.dir(), [&](const Screenshot& s) {
        return distance(s.at(cx, cy), edge) <= 30 && distance(s.at(old_edge, cy), edge) > 30;
    }, 10s);
    ASSERT_TRUE(shot);
}

// A middle click on the only editor tab closes it: the welcome screen (its
// logo's light top) takes the centre, and the file is left as it was.
TEST_F(WorkbenchTest, MiddleClickClosesAnEditorTab) {
    const fs::path file = run_.write("only.rkt", "(only)\n");
    ASSERT_NO_FATAL_FAILURE(run_.start({file.string()}));
    const auto win = *run_.window();
    const vandrel::WindowGeometry g = vandrel::test::default_workbench(win.w, win.h);
    const Box e = g.editor;
    const float W = std::min(e.x1 - e.x0 - 48, 560.0f);
    const int x0 = win.x + static_cast<int>((e.x0 + e.x1) / 2 - W / 2);
    const int y0 = win.y + static_cast<int>(e.y0 + std::max((e.y1 - e.y0) * 0.12f, 36.0f));
    auto logo = [&](const Screenshot& s) { return count_near(s, x0, y0 - 2, x0 + 40, y0 + 60, {0xe8, 0xeb, 0xee}, 20); };
    // The tab (from 6 in, 4 down, 32 high), shown as the active one.
    const vandrel::UiColors ui = vandrel::UiColors::from_theme(theme_);
    const auto open_fill = vandrel::test::on_screen(ui.open_fill, ui.base_fill);
    const int tx = win.x + static_cast<int>(e.x0) + 6, ty = win.y + static_cast<int>(e.y0) + 20;
    ASSERT_TRUE(vandrel::test::screenshot_when(run_.display(), run_.dir(), [&](const Screenshot& s) {
        return distance(s.at(tx + 3, ty), open_fill) <= 6 && logo(s) == 0;
    }, 10s)) << "no tab drawn\n" << run_.log();
    ASSERT_TRUE(run_.xdotool({"mousemove", std::to_string(tx + 40), std::to_string(ty)}));
    ASSERT_TRUE(run_.xdotool({"click", "2"}));
    auto closed = vandrel::test::screenshot_when(run_.display(), run_.dir(), [&](const Screenshot& s) {
        return logo(s) > 5 && distance(s.at(tx + 3, ty), open_fill) > 6;
    }, 10s);
    ASSERT_TRUE(closed) << "the tab is still open\n" << run_.log();
    EXPECT_EQ(vandrel::test::read_file(file), "(only)\n");
}

}  // namespace
