// Saving a document with a picture from the close-tab and quit questions in
// the real program with the real Racket: the language server writes the
// file, and the tab closes or the program ends only once it has. A script
// brings each question up; the test clicks its Save button with xdotool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/png.h"
#include "racket/transport.h"
#include "settings/theme_catalog.h"
#include "support/program_run.h"
#include "support/xvfb_server.h"
#include "widgets/widgets.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vandrel::test::read_file;
using vandrel::test::Screenshot;

// The centre of the largest run of rows holding `colour` (the dialog's one
// accent-filled button), in screen pixels; none when no such pixels show.
std::optional<std::pair<int, int>> button_centre(const Screenshot& s, std::array<int, 3> colour) {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1, n = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const unsigned char* p = s.at(x, y);
            if (std::abs(p[0] - colour[0]) + std::abs(p[1] - colour[1]) + std::abs(p[2] - colour[2]) > 6) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            ++n;
        }
    // A button: a filled block some tens of pixels wide and about 30 high.
    if (n < 400 || x1 - x0 > 300 || y1 - y0 > 60) return std::nullopt;
    return std::pair{(x0 + x1) / 2, (y0 + y1) / 2};
}

class ImageSaveE2e : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
        ASSERT_TRUE(vandrel::find_racket(std::nullopt)) << "racket not found";
        ASSERT_NO_FATAL_FAILURE(run_.create(
            "vandrel-image-save",
            R"({"cursor_blink": false, "restore_session": false, "autosave": false, "auto_close_brackets": false})"));
        dir_ = run_.dir();
        run_.write("a.rkt", "#lang racket\n");
        run_.write("b.rkt", "#lang racket\n");
        const std::string script = read_file(fs::path(VANDREL_SOURCE_DIR) / "tests/e2e/scripts/image_save_answers.json");
        std::string text = script;
        for (auto at = text.find("$DIR"); at != std::string::npos; at = text.find("$DIR", at))
            text.replace(at, 4, dir_.string());
        run_.write("script.json", text);
        // A picture on the clipboard for Ctrl+V.
        std::vector<std::uint8_t> px;
        for (int i = 0; i < 40 * 20; ++i) px.insert(px.end(), {200, 40, 40, 255});
        auto png = vandrel::encode_png_base64(std::move(px), 40, 20);
        ASSERT_TRUE(png);
        std::ofstream(dir_ / "paste.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png->png->data()), static_cast<std::streamsize>(png->png->size()));
        const std::vector<std::string> env = {"DISPLAY=" + run_.display(), "PATH=/usr/bin:/bin"};
        xclip_ = vandrel::test::spawn_logged(
            {"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", (dir_ / "paste.png").string()}, env,
            dir_ / "xclip.log");
        ASSERT_GT(xclip_, 0);
        ASSERT_TRUE(vandrel::test::clipboard_serves(run_.display(), dir_ / "paste.png", "image/png", dir_, 10s))
            << "xclip does not offer the picture";
    }
    void TearDown() override {
        run_.stop(SIGKILL, 10s);
        if (xclip_ > 0) {
            kill(xclip_, SIGTERM);
            vandrel::test::wait_child(xclip_, 5s);
        }
    }

    bool logged(const std::string& line, std::chrono::milliseconds limit = 120s) {
        return vandrel::test::wait_until([&] { return run_.log().find("automation: " + line + "\n") != std::string::npos; },
                                         limit);
    }
    // Waits for the question's accent button and clicks it.
    void click_save() {
        const vandrel::Theme theme = vandrel::theme_by_name(vandrel::load_theme_catalog(), vandrel::kDefaultThemeName);
        const vandrel::Color accent = vandrel::accent_color(theme);
        const std::array<int, 3> colour{accent.r, accent.g, accent.b};
        std::optional<std::pair<int, int>> at;
        vandrel::test::screenshot_when(run_.display(), dir_, [&](const Screenshot& s) {
            return (at = button_centre(s, colour)).has_value();
        }, 20s);
        ASSERT_TRUE(at) << "no Save button on screen";
        ASSERT_TRUE(run_.xdotool({"mousemove", std::to_string(at->first), std::to_string(at->second)}));
        ASSERT_TRUE(run_.xdotool({"click", "1"}));
    }

    vandrel::test::ProgramRun run_;
    fs::path dir_;
    pid_t xclip_ = -1;
};

TEST_F(ImageSaveE2e, SaveInTheQuestionsWritesThenClosesTheTabAndQuits) {
    ASSERT_NO_FATAL_FAILURE(run_.start({}, {"VANDREL_AUTOMATION=" + (dir_ / "script.json").string()}));
    ASSERT_TRUE(logged("close asked")) << run_.log();
    ASSERT_NO_FATAL_FAILURE(click_save());
    // The tab closes once the server has written the file; a failed write
    // leaves it open with its toast.
    const std::string failed = "automation: toast Save failed: ";
    ASSERT_TRUE(vandrel::test::wait_until([&] {
        const std::string log = run_.log();
        return log.find("automation: closed\n") != std::string::npos || log.find(failed) != std::string::npos;
    }, 60s)) << run_.log();
    ASSERT_TRUE(logged("closed", 1s)) << run_.log();
    const std::string a = read_file(dir_ / "a.rkt");
    EXPECT_NE(a.find("WXME"), std::string::npos) << a;
    EXPECT_NE(a.find("(x)"), std::string::npos) << a;

    // Opened again, only its language changed: the text and its saved
    // version stay as they were, and Save still closes the tab after the write.
    ASSERT_TRUE(logged("language close asked")) << run_.log();
    ASSERT_NO_FATAL_FAILURE(click_save());
    ASSERT_TRUE(vandrel::test::wait_until([&] {
        const std::string log = run_.log();
        return log.find("automation: language closed\n") != std::string::npos || log.find(failed) != std::string::npos;
    }, 60s)) << run_.log();
    ASSERT_TRUE(logged("language closed", 1s)) << run_.log();

    // Closing the window asks; Save All & Quit writes b.rkt (edited) and
    // a.rkt (its language changed once more) and ends the program with 0.
    ASSERT_TRUE(logged("edited")) << run_.log();
    ASSERT_EQ(kill(run_.pid(), SIGTERM), 0);
    ASSERT_NO_FATAL_FAILURE(click_save());
    const std::optional<int> status = run_.wait(60s);
    ASSERT_TRUE(status) << "still running; log:\n" << run_.log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const std::string b = read_file(dir_ / "b.rkt");
    EXPECT_NE(b.find("(y)"), std::string::npos) << b;
}

}  // namespace
