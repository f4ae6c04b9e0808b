// The real program under Xvfb with the software renderer: the text-layout
// demo of the placeholder window shows its icons, an italic comment (leaning
// where its upright copy does not) and a highlighted snippet at two sizes,
// each checked pixel by pixel at its known place.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/test_card/placeholder_app.h"
#include "e2e/test_card/text_demo.h"
#include "support/program_run.h"
#include "support/xvfb_server.h"
#include "settings/theme_catalog.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

Rgb rgb_of(Color c) {
    const StraightRgba s = to_straight_rgba(c);
    return {s.r, s.g, s.b};
}

// The pixels of a rectangle (screen coordinates) within `tol` of a colour.
struct Pixels {
    std::vector<std::pair<int, int>> at;
    std::size_t size() const { return at.size(); }
    int min_x() const { int v = 1 << 30; for (auto [x, y] : at) v = std::min(v, x); return v; }
    int max_x() const { int v = -1; for (auto [x, y] : at) v = std::max(v, x); return v; }
    int min_y() const { int v = 1 << 30; for (auto [x, y] : at) v = std::min(v, y); return v; }
    int max_y() const { int v = -1; for (auto [x, y] : at) v = std::max(v, y); return v; }
    bool has(int x, int y) const { return std::find(at.begin(), at.end(), std::make_pair(x, y)) != at.end(); }
    // Mean x of the upper half minus that of the lower half: how far the
    // shapes lean right.
    double lean() const {
        const double mid = (min_y() + max_y()) / 2.0;
        double top = 0, bottom = 0;
        int nt = 0, nb = 0;
        for (auto [x, y] : at) {
            if (y < mid) { top += x; ++nt; }
            if (y > mid) { bottom += x; ++nb; }
        }
        return nt && nb ? top / nt - bottom / nb : 0.0;
    }
};

Pixels matching(const test::Screenshot& img, int x0, int y0, int x1, int y1, Rgb c, int tol) {
    Pixels p;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* px = img.at(x, y);
            if (std::abs(px[0] - c.r) <= tol && std::abs(px[1] - c.g) <= tol && std::abs(px[2] - c.b) <= tol)
                p.at.emplace_back(x, y);
        }
    return p;
}

// Everything that differs clearly from the background.
Pixels ink(const test::Screenshot& img, int x0, int y0, int x1, int y1) {
    Pixels p;
    const unsigned char* bg = placeholder_background;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* px = img.at(x, y);
            if (std::abs(px[0] - bg[0]) > 40 || std::abs(px[1] - bg[1]) > 40 || std::abs(px[2] - bg[2]) > 40)
                p.at.emplace_back(x, y);
        }
    return p;
}

TEST(TextLayoutDemo, IconsItalicCommentAndSnippetsAtTwoSizesReachTheScreen) {
    if (!test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    // The placeholder with its test card and text demo, not the application.
    test::ProgramRun run;
    run.use_binary(VANDREL_TEST_CARD_BINARY);
    ASSERT_NO_FATAL_FAILURE(run.create("vandrel-text-layout-test", std::nullopt));
    ASSERT_NO_FATAL_FAILURE(
        run.launch({}, {"VANDREL_RENDERER=software", test::inherited_env("LSAN_OPTIONS")}));
    ASSERT_TRUE(run.wait_drawn(10s, 60s)) << run.log();
    // The window (1480 × 940) sits centred on the 1600 × 1000 screen.
    const int ox = (1600 - 1480) / 2 + text_demo::origin_x, oy = (1000 - 940) / 2 + text_demo::origin_y;
    const Theme theme = theme_by_name({}, kDefaultThemeName);
    const Rgb icon{text_demo::icon_rgb[0], text_demo::icon_rgb[1], text_demo::icon_rgb[2]};

    // Sizes asked for in the first frames are baked a frame later: wait for
    // the last icon.
    const int last_icon_x = ox + 2 * text_demo::icon_pitch;
    auto shot = test::screenshot_when(run.display(), run.dir(), [&](const test::Screenshot& s) {
        return s.w == 1600 && matching(s, last_icon_x - 4, oy - 4, last_icon_x + text_demo::icon_size + 8,
                                       oy + text_demo::icon_size + 8, icon, 40).size() > 20;
    }, 10s);
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->w, 1600);
    const test::Screenshot& img = *shot;

    // Icons: each in its square, in the icon colour; the plus and the cross
    // cross at their middle, where a replacement box would be hollow.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int x0 = ox + i * text_demo::icon_pitch;
        const Pixels p = matching(img, x0 - 4, oy - 4, x0 + text_demo::icon_size + 8, oy + text_demo::icon_size + 8,
                                  icon, 40);
        ASSERT_GT(p.size(), 20u);
        EXPECT_LT(p.max_x() - p.min_x(), text_demo::icon_size);
        if (i == 1) {
            EXPECT_GT(p.size(), 100u) << "the gear is a filled shape";
            continue;
        }
        const int cx = (p.min_x() + p.max_x()) / 2, cy = (p.min_y() + p.max_y()) / 2;
        bool centre = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) centre = centre || p.has(cx + dx, cy + dy);
        EXPECT_TRUE(centre) << "nothing at the icon's middle (" << cx << ", " << cy << ")";
    }
    // Between the icons: background.
    EXPECT_EQ(ink(img, ox + text_demo::icon_size + 4, oy, ox + text_demo::icon_pitch - 4, oy + text_demo::icon_size).size(), 0u);

    // The comment in the theme's comment colour, twice: the italic one leans
    // right, the upright copy does not. Measured on the "||||" strokes
    // (characters 2 to 5 of the comment).
    ASSERT_TRUE(theme.syntax_comment.italic);
    const Rgb comment = rgb_of(theme.syntax_comment.color);
    const float cell = text_demo::comment_size * 0.5f;  // the code font's advance is about half its size
    const int bars_x0 = ox + static_cast<int>(1.6f * cell), bars_x1 = ox + static_cast<int>(6.4f * cell);
    const int h = text_demo::comment_size + 6;
    const Pixels slanted = matching(img, bars_x0, oy + text_demo::italic_y, bars_x1, oy + text_demo::italic_y + h, comment, 20);
    const Pixels upright = matching(img, bars_x0, oy + text_demo::upright_y, bars_x1, oy + text_demo::upright_y + h, comment, 20);
    ASSERT_GT(slanted.size(), 60u);
    ASSERT_GT(upright.size(), 60u);
    EXPECT_LT(std::fabs(upright.lean()), 0.75) << "upright strokes stand straight";
    EXPECT_GT(slanted.lean() - upright.lean(), 1.5) << "italic strokes lean right";
    // The whole comment line is there in the comment colour, italic and upright alike.
    const Pixels line = matching(img, ox, oy + text_demo::italic_y, ox + 800, oy + text_demo::italic_y + h, comment, 20);
    EXPECT_GT(line.max_x() - line.min_x(), 20 * cell);

    // The snippet at two sizes: its keyword, function name and string in
    // their theme colours on both rows, and the larger row larger in both
    // directions by about the ratio of the sizes.
    const struct {
        const char* name;
        Color color;
    } classes[] = {{"keyword", theme.syntax_keyword.color},
                   {"function", theme.syntax_function.color},
                   {"string", theme.syntax_string.color}};
    const int small_y = oy + text_demo::small_y, large_y = oy + text_demo::large_y;
    for (const auto& c : classes) {
        SCOPED_TRACE(c.name);
        const Pixels s = matching(img, ox - 4, small_y, ox + 800, small_y + text_demo::small_size + 4, rgb_of(c.color), 40);
        const Pixels l = matching(img, ox - 4, large_y, ox + 800, large_y + text_demo::large_size + 6, rgb_of(c.color), 40);
        EXPECT_GT(s.size(), 10u);
        EXPECT_GT(l.size(), 2 * s.size());
    }
    const Pixels small = ink(img, ox - 4, small_y, ox + 900, small_y + text_demo::small_size + 4);
    const Pixels large = ink(img, ox - 4, large_y, ox + 900, large_y + text_demo::large_size + 6);
    ASSERT_GT(small.size(), 200u);
    ASSERT_GT(large.size(), 200u);
    const double ratio = static_cast<double>(text_demo::large_size) / text_demo::small_size;
    const double wide = static_cast<double>(large.max_x() - large.min_x()) / (small.max_x() - small.min_x());
    const double tall = static_cast<double>(large.max_y() - large.min_y()) / (small.max_y() - small.min_y());
    EXPECT_NEAR(wide, ratio, 0.2);
    EXPECT_NEAR(tall, ratio, 0.5);
    EXPECT_LE(std::abs(large.min_x() - small.min_x()), 2) << "both rows start at the same x";

    const auto status = run.stop(SIGTERM);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.log();
}

// The file icons drawn as SVG pictures beside the widgets, on the CPU and the
// OpenGL renderer alike: each icon's own colour fills its 16-pixel square.
class TextDemoIcons : public ::testing::TestWithParam<const char*> {};

TEST_P(TextDemoIcons, RacketAndFolderIconsShowTheirColours) {
    if (!test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    test::ProgramRun run;
    run.use_binary(VANDREL_TEST_CARD_BINARY);
    ASSERT_NO_FATAL_FAILURE(run.create("vandrel-text-demo-icons", std::nullopt));
    ASSERT_NO_FATAL_FAILURE(run.launch({}, {std::string("VANDREL_RENDERER=") + GetParam(),
                                            test::inherited_env("LSAN_OPTIONS")}));
    ASSERT_TRUE(run.wait_drawn(10s, 60s)) << run.log();
    const int ox = (1600 - 1480) / 2 + text_demo::origin_x, oy = (1000 - 940) / 2 + text_demo::origin_y;
    const int y0 = oy + text_demo::svg_y, n = text_demo::svg_size;
    const Rgb blue{text_demo::racket_blue[0], text_demo::racket_blue[1], text_demo::racket_blue[2]};
    const Rgb folder{text_demo::folder_rgb[0], text_demo::folder_rgb[1], text_demo::folder_rgb[2]};
    // The pictures appear once their textures are made: wait for them, not for a time.
    std::size_t racket_px = 0, folder_px = 0, blue_in_folder = 0;
    const auto shot = test::screenshot_when(run.display(), run.dir(), [&](const test::Screenshot& s) {
        const int rx = ox + text_demo::racket_x, fx = ox + text_demo::folder_x;
        racket_px = matching(s, rx, y0, rx + n, y0 + n, blue, 24).size();
        folder_px = matching(s, fx, y0, fx + n, y0 + n, folder, 24).size();
        blue_in_folder = matching(s, fx, y0, fx + n, y0 + n, blue, 24).size();
        return racket_px > 30 && folder_px > 60;
    }, 30s);
    ASSERT_TRUE(shot);
    EXPECT_GT(racket_px, 30u) << "the racket icon's blue half";
    EXPECT_GT(folder_px, 60u) << "the folder's colour";
    EXPECT_EQ(blue_in_folder, 0u);

    const auto status = run.stop(SIGTERM);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.log();
}

INSTANTIATE_TEST_SUITE_P(Renderers, TextDemoIcons, ::testing::Values("software", "opengl"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace vandrel
