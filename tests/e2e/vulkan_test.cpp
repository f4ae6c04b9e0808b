// The real program under Xvfb with each renderer: `default` draws through
// Vulkan (lavapipe) and falls back to OpenGL in the same process when Vulkan
// cannot start; every renderer shows the test image beside text, and a
// picture put on the X clipboard arrives as one image paste and is drawn.
#include <gtest/gtest.h>
#include <signal.h>
#include <stb/stb_image_write.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/test_card/placeholder_app.h"
#include "support/program_run.h"
#include "support/xvfb_server.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::wait_until;
using test::read_file;

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The test card program (not the application) and frame
// statistics, drawn by `renderer`, with `more` environment entries.
std::vector<std::string> card_env(const std::string& renderer, std::vector<std::string> more = {}) {
    std::vector<std::string> env = {"VANDREL_FRAME_STATS=1", "VANDREL_RENDERER=" + renderer,
                                    test::inherited_env("LSAN_OPTIONS")};
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// Ends the program with TERM; it must exit with 0 within 10 s.
void expect_clean_exit(test::ProgramRun& run) {
    const auto status = run.stop(SIGTERM);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.log();
}

int count_near(const test::Screenshot& img, int x0, int y0, int x1, int y1, const unsigned char* rgb, int tol) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = img.at(x, y);
            if (std::abs(p[0] - rgb[0]) <= tol && std::abs(p[1] - rgb[1]) <= tol && std::abs(p[2] - rgb[2]) <= tol) ++n;
        }
    return n;
}

std::string png_of_color(int w, int h, const unsigned char* rgb) {
    std::vector<unsigned char> px;
    for (int i = 0; i < w * h; ++i) px.insert(px.end(), {rgb[0], rgb[1], rgb[2], 255});
    std::string out;
    stbi_write_png_to_func([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
                           &out, w, h, 4, px.data(), w * 4);
    return out;
}

struct Case {
    const char* renderer;
    const char* renderer_line_part;  // in the "renderer:" line
};

class RendererImageTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (!test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    }
};

TEST_P(RendererImageTest, TestImageBesideTextAndAPastedPictureAreDrawn) {
    test::ProgramRun run;
    run.use_binary(VANDREL_TEST_CARD_BINARY);
    ASSERT_NO_FATAL_FAILURE(run.create("vandrel-vulkan-test", std::nullopt));
    ASSERT_NO_FATAL_FAILURE(run.launch({}, card_env(GetParam().renderer)));
    ASSERT_TRUE(run.wait_drawn(10s, 60s)) << run.log();
    const std::string log = run.log();
    const auto line_at = log.find("renderer: ");
    ASSERT_NE(line_at, std::string::npos) << log;
    const std::string line = log.substr(line_at, log.find('\n', line_at) - line_at);
    EXPECT_NE(line.find(GetParam().renderer_line_part), std::string::npos) << line;
    EXPECT_EQ(log.find("Vulkan is not available"), std::string::npos) << log;

    const int left = (1600 - 1480) / 2, top = (1000 - 940) / 2;
    const int cx = left + test_card_x, cy = top + test_card_y;
    const int qw = test_card_width / 2, qh = test_card_height / 2;
    auto img = test::screenshot_when(run.display(), run.dir(), [&](const test::Screenshot& s) {
        return s.w == 1600 && count_near(s, cx + 4, cy + 4, cx + qw - 4, cy + qh - 4, test_card_colors[0], 3) ==
                                  (qw - 8) * (qh - 8);
    }, 10s);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->w, 1600);
    for (int q = 0; q < 4; ++q) {
        SCOPED_TRACE(q);
        const int x = cx + (q % 2) * qw, y = cy + (q / 2) * qh;
        // Each quadrant's inner part is exactly its colour.
        EXPECT_EQ(count_near(*img, x + 4, y + 4, x + qw - 4, y + qh - 4, test_card_colors[q], 3), (qw - 8) * (qh - 8));
    }
    // Just outside the card: the background.
    EXPECT_EQ(count_near(*img, cx - 6, cy, cx - 2, cy + test_card_height, placeholder_background, 2), 4 * test_card_height);
    // The label beside it: light text on the dark background.
    const unsigned char white[3] = {0xff, 0xff, 0xff};
    EXPECT_GT(count_near(*img, cx + test_card_width + 4, cy, cx + test_card_width + 120, cy + 20, white, 0x40), 20);

    // A picture on the X clipboard, then Ctrl+V into the window.
    const unsigned char orange[3] = {0xff, 0x99, 0x11};
    const fs::path png = run.write("paste.png", png_of_color(40, 30, orange));
    const std::vector<std::string> xenv = {"PATH=/usr/bin:/bin", "DISPLAY=" + run.display()};
    ASSERT_TRUE(test::offer_with_xclip(run.display(), png, "image/png", run.dir(), 10s));
    const fs::path ids = run.dir() / "window.txt";
    ASSERT_TRUE(wait_until([&] {
        test::run_ok({"xdotool", "search", "--pid", std::to_string(run.pid()), "--name", "Vandrel"}, xenv, ids, 10s);
        return !read_file(ids).empty();
    }, 10s));
    const std::string window = read_file(ids).substr(0, read_file(ids).find('\n'));
    ASSERT_TRUE(run.xdotool({"key", "--window", window, "ctrl+v"}, 10s));
    ASSERT_TRUE(wait_until([&] { return run.log().find("image paste 1: 40x30") != std::string::npos; }, 60s))
        << run.log();
    // The pasted picture drawn, some frames after the paste event.
    auto pasted = [&](const test::Screenshot& s) {
        return count_near(s, cx, cy + test_card_height, cx + 60, cy + test_card_height + 100, orange, 3) == 40 * 30;
    };
    img = test::screenshot_when(run.display(), run.dir(), pasted, 60s);
    ASSERT_TRUE(img);
    EXPECT_TRUE(pasted(*img)) << "the pasted picture is not drawn";
    EXPECT_EQ(count_of(run.log(), "image paste"), 1u) << "one event per paste";
    expect_clean_exit(run);
}

INSTANTIATE_TEST_SUITE_P(Renderers, RendererImageTest,
                         ::testing::Values(Case{"default", "(Vulkan, Cpu"}, Case{"opengl", "(OpenGL, "},
                                           Case{"software", "SDL software renderer"}),
                         [](const auto& info) { return std::string(info.param.renderer); });

// No Vulkan driver: `default` draws with OpenGL in the same process, saves no
// renderer and still shows the image.
TEST(VulkanFallback, DefaultWithoutAVulkanDriverDrawsWithOpenGl) {
    if (!test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    test::ProgramRun run;
    run.use_binary(VANDREL_TEST_CARD_BINARY);
    ASSERT_NO_FATAL_FAILURE(run.create("vandrel-vulkan-test", std::nullopt));
    ASSERT_NO_FATAL_FAILURE(run.launch(
        {}, card_env("default", {"VK_ICD_FILENAMES=/nonexistent/icd.json", "VK_DRIVER_FILES=/nonexistent/icd.json"})));
    ASSERT_TRUE(run.wait_drawn(10s, 60s)) << run.log();
    const std::string log = run.log();
    EXPECT_NE(log.find("Vulkan is not available"), std::string::npos) << log;
    EXPECT_NE(log.find("(OpenGL, "), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(run.dir() / "config" / "renderer")) << "the fallback inside one start saves nothing";
    const int left = (1600 - 1480) / 2, top = (1000 - 940) / 2;
    auto card_corner = [&](const test::Screenshot& s) {
        return count_near(s, left + test_card_x + 4, top + test_card_y + 4, left + test_card_x + 28,
                          top + test_card_y + 28, test_card_colors[0], 3);
    };
    // The window is made twice in this start; under load the second one's
    // first frames can take a while.
    auto img = test::screenshot_when(run.display(), run.dir(),
                                     [&](const test::Screenshot& s) { return card_corner(s) == 24 * 24; }, 30s);
    ASSERT_TRUE(img);
    EXPECT_EQ(card_corner(*img), 24 * 24) << run.log();
    expect_clean_exit(run);
}

}  // namespace
}  // namespace vandrel
