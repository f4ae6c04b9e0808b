// Questions and the keys around them in the real program under Xvfb: the
// window's close request sent as a window manager sends it, keys held down
// through X (xdotool) while a question opens, and what the question leaves
// behind once it is answered.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "settings/color.h"
#include "settings/theme.h"
#include "settings/theme_catalog.h"
#include "support/program_run.h"
#include "support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vandrel::test::read_file;
using vandrel::test::Screenshot;

// No caret blink, no autosave, no update check.
constexpr const char* kQuietSettings =
    R"({"cursor_blink": false, "smooth_caret": false, "auto_close_brackets": false, "restore_session": false,)"
    R"( "check_for_updates": false, "autosave": false})";

class QuestionKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    }
    void TearDown() override {
        // Nothing left down or repeating for the next test.
        if (vandrel::test::XvfbServer::shared().ok()) {
            for (const char* key : {"Return", "space", "v", "ctrl"}) x_client({"xdotool", "keyup", key});
            x_client({"xset", "r", "off"});
        }
        run_.cleanup();
    }
    static bool x_client(const std::vector<std::string>& argv) {
        return vandrel::test::run_ok(argv, {"DISPLAY=" + vandrel::test::XvfbServer::shared().display(), "PATH=/usr/bin:/bin"},
                                     "/dev/null", 10s);
    }
    // The server's key repeat, off for the tests (see XvfbServer), on while
    // a test holds a key down as a user does.
    void autorepeat(bool on) { ASSERT_TRUE(x_client({"xset", "r", on ? "on" : "off"})); }
    // Presses `keys` ("ctrl+v") and holds them with the key repeat on.
    void hold(const std::string& keys) {
        ASSERT_NO_FATAL_FAILURE(autorepeat(true));
        xdotool({"keydown", keys});
    }
    void release(const std::string& keys) {
        xdotool({"keyup", keys});
        ASSERT_NO_FATAL_FAILURE(autorepeat(false));
    }
    void create() { ASSERT_NO_FATAL_FAILURE(run_.create("vandrel-question-keys", kQuietSettings)); }
    void xdotool(const std::vector<std::string>& args) { ASSERT_TRUE(run_.xdotool(args, 20s)) << args.front(); }

    // The repeats of held keys the program dropped so far (VANDREL_TRACE).
    int repeats_dropped() const {
        int n = 0;
        std::istringstream in(run_.log());
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("keys: ")) n += std::atoi(line.c_str() + 6);
        return n;
    }
    // Waits until the program dropped `count` more repeats than `before`,
    // or ended; false when it ended.
    bool drops_repeats(int before, int count, std::chrono::milliseconds limit = 60s) {
        vandrel::test::wait_until([&] { return repeats_dropped() >= before + count || !running(); }, limit);
        return running();
    }
    // Running, not ended and waiting to be reaped.
    bool running() const {
        if (run_.pid() <= 0) return false;
        const char state = vandrel::test::process_state(run_.pid());
        return state != 0 && state != 'Z';
    }

    // Pixels of `c` (within 2 of each channel) inside the window.
    int pixels_of(const Screenshot& s, vandrel::Color c) const {
        const vandrel::StraightRgba want = vandrel::to_straight_rgba(c);
        const vandrel::test::Window& w = *run_.window();
        int n = 0;
        for (int y = w.y; y < std::min(w.y + w.h, s.h); ++y)
            for (int x = w.x; x < std::min(w.x + w.w, s.w); ++x) {
                const unsigned char* p = s.at(x, y);
                n += std::abs(p[0] - want.r) <= 2 && std::abs(p[1] - want.g) <= 2 && std::abs(p[2] - want.b) <= 2;
            }
        return n;
    }
    // Pixels of the popup fill in the middle of the window, where the questions stand.
    int question_pixels(const Screenshot& s) const {
        const vandrel::Theme theme = vandrel::theme_by_name(vandrel::load_theme_catalog(), vandrel::kDefaultThemeName);
        const vandrel::StraightRgba fill = vandrel::to_straight_rgba(vandrel::UiColors::from_theme(theme).popup_fill);
        const vandrel::test::Window& w = *run_.window();
        int n = 0;
        for (int y = w.y + w.h / 2 - 40; y < std::min(w.y + w.h / 2 + 40, s.h); ++y)
            for (int x = w.x + w.w / 2 - 200; x < std::min(w.x + w.w / 2 + 200, s.w); ++x) {
                const unsigned char* p = s.at(x, y);
                n += std::abs(p[0] - fill.r) <= 2 && std::abs(p[1] - fill.g) <= 2 && std::abs(p[2] - fill.b) <= 2;
            }
        return n;
    }
    bool question_shown() const {
        auto shot = vandrel::test::screenshot_when(
            run_.display(), run_.dir(), [&](const Screenshot& s) { return question_pixels(s) > 4000; }, 30s);
        return shot && question_pixels(*shot) > 4000;
    }

    // Where the question's Cancel button is on screen: left of the primary
    // button, the accent-coloured one in the question's row.
    std::optional<std::pair<int, int>> cancel_button(const Screenshot& s) const {
        const vandrel::Theme theme = vandrel::theme_by_name(vandrel::load_theme_catalog(), vandrel::kDefaultThemeName);
        const vandrel::StraightRgba accent = vandrel::to_straight_rgba(theme.text_accent);
        const vandrel::test::Window& w = *run_.window();
        int left = s.w, top = s.h, bottom = -1;
        for (int y = w.y + w.h / 2 - 150; y < std::min(w.y + w.h / 2 + 150, s.h); ++y)
            for (int x = w.x + w.w / 2 - 260; x < std::min(w.x + w.w / 2 + 260, s.w); ++x) {
                const unsigned char* p = s.at(x, y);
                if (std::abs(p[0] - accent.r) > 2 || std::abs(p[1] - accent.g) > 2 || std::abs(p[2] - accent.b) > 2)
                    continue;
                left = std::min(left, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        if (bottom < 0) return std::nullopt;
        return std::pair{left - 30, (top + bottom) / 2};
    }

    vandrel::test::ProgramRun run_;
};

// Enter or Space held down, then the window asked to close (its close
// button, or SIGTERM): the quit question opens before the frame's keys are
// looked at, and the held key's repeats answer it neither way; the file is
// not written. A press made while it is shown answers it.
TEST_F(QuestionKeysTest, AHeldKeyAnswersNoQuitQuestionTheCloseOpens) {
    struct Case {
        const char* key;
        bool by_signal;
    };
    for (const Case c : {Case{"Return", false}, Case{"space", false}, Case{"Return", true}}) {
        SCOPED_TRACE(std::string(c.key) + (c.by_signal ? " and SIGTERM" : " and the close button"));
        ASSERT_NO_FATAL_FAILURE(create());
        const fs::path a = run_.write("a.rkt", "(a)\n");
        ASSERT_NO_FATAL_FAILURE(run_.start({a.string()}, {"VANDREL_TRACE=1"}));
        xdotool({"type", "x"});
        ASSERT_NO_FATAL_FAILURE(hold(c.key));
        if (c.by_signal) ASSERT_EQ(kill(run_.pid(), SIGTERM), 0);
        else ASSERT_TRUE(run_.request_close());
        // Held on until the window system has repeated it well past the question.
        const bool stayed = drops_repeats(0, 15);
        ASSERT_NO_FATAL_FAILURE(release(c.key));
        ASSERT_TRUE(stayed) << "the held key answered the question\n" << run_.log();
        EXPECT_TRUE(question_shown()) << "no quit question";
        EXPECT_EQ(read_file(a), "(a)\n");
        // Tab to Don't Save, and a fresh Enter answers.
        xdotool({"key", "Tab"});
        xdotool({"key", "Return"});
        const std::optional<int> status = run_.wait(60s);
        ASSERT_TRUE(status) << "a fresh Enter did not answer\n" << run_.log();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        EXPECT_EQ(read_file(a), "(a)\n");
        run_.cleanup();
    }
}

// Ctrl+V held while a click opens the New File prompt: the window goes on
// repeating the chord, and no repeat pastes into the prompt's field; the
// name typed after the release is the file's whole name.
TEST_F(QuestionKeysTest, AHeldPasteChordPastesNothingIntoAPromptItDidNotOpen) {
    ASSERT_NO_FATAL_FAILURE(create());
    const fs::path proj = run_.dir() / "proj";
    fs::create_directories(proj);
    const fs::path clip = run_.write("clip.txt", "zz");
    ASSERT_TRUE(vandrel::test::offer_with_xclip(run_.display(), clip, "", run_.dir(), 20s)) << "no clipboard";
    ASSERT_NO_FATAL_FAILURE(run_.start({proj.string()}, {"VANDREL_TRACE=1"}));
    const vandrel::test::Window& w = *run_.window();
    ASSERT_NO_FATAL_FAILURE(hold("ctrl+v"));
    // The Files dock's New File button, in its header.
    xdotool({"mousemove", std::to_string(w.x + 160), std::to_string(w.y + 66), "click", "1"});
    const bool dropped = drops_repeats(0, 15);
    ASSERT_NO_FATAL_FAILURE(release("ctrl+v"));
    ASSERT_TRUE(dropped) << run_.log();
    xdotool({"type", "n.rkt"});
    xdotool({"key", "Return"});
    std::vector<std::string> made;
    EXPECT_TRUE(vandrel::test::wait_until([&] {
        made.clear();
        for (const auto& entry : fs::directory_iterator(proj)) made.push_back(entry.path().filename().string());
        return !made.empty();
    }, 60s)) << "no file made\n" << run_.log();
    EXPECT_EQ(made, std::vector<std::string>{"n.rkt"});
}

// A theme previewed in the palette (Select Theme…, Down), then the window
// asked to close: the quit question takes the palette's place and the
// preview ends with the palette; after Cancel the window shows the theme the
// settings name, and a second close request asks again.
TEST_F(QuestionKeysTest, AThemePreviewEndsWhenTheQuitQuestionReplacesThePalette) {
    const std::vector<vandrel::ThemeEntry> catalog = vandrel::load_theme_catalog();
    ASSERT_GE(catalog.size(), 2u);
    const vandrel::Theme stored = vandrel::theme_by_name(catalog, vandrel::kDefaultThemeName);
    const vandrel::Theme previewed = catalog[1].theme;
    ASSERT_NE(previewed.name, stored.name);
    const vandrel::Color stored_fill = vandrel::UiColors::from_theme(stored).base_fill;
    const vandrel::Color previewed_fill = vandrel::UiColors::from_theme(previewed).base_fill;
    ASSERT_FALSE(vandrel::to_straight_rgba(stored_fill) == vandrel::to_straight_rgba(previewed_fill));

    ASSERT_NO_FATAL_FAILURE(create());
    const fs::path a = run_.write("a.rkt", "(a)\n");
    ASSERT_NO_FATAL_FAILURE(run_.start({a.string()}));
    const std::string settings = read_file(run_.dir() / "config" / "settings.json");
    xdotool({"type", "x"});
    xdotool({"key", "ctrl+shift+p"});
    xdotool({"type", "Select Theme"});
    xdotool({"key", "Return"});
    xdotool({"key", "Down"});
    const auto shows = [&](vandrel::Color fill) {
        auto shot = vandrel::test::screenshot_when(
            run_.display(), run_.dir(), [&](const Screenshot& s) { return pixels_of(s, fill) > 100000; }, 60s);
        return shot && pixels_of(*shot, fill) > 100000;
    };
    // Under the palette's scrim.
    const vandrel::Color scrim{0, 0, 0, static_cast<std::uint8_t>(previewed.is_dark ? 90 : 40)};
    ASSERT_TRUE(shows(vandrel::flatten_onto(scrim, previewed_fill))) << "no preview of " << previewed.name;

    ASSERT_TRUE(run_.request_close());
    ASSERT_TRUE(question_shown()) << "no quit question in the stored theme";
    // Cancel: Shift+Tab from Save.
    xdotool({"key", "shift+Tab"});
    xdotool({"key", "Return"});
    EXPECT_TRUE(shows(stored_fill)) << "the window kept the previewed theme";
    EXPECT_EQ(read_file(run_.dir() / "config" / "settings.json"), settings);

    // Asked again, the window asks again; Don't Save closes it.
    ASSERT_TRUE(run_.request_close());
    ASSERT_TRUE(question_shown()) << "the second close request did not ask";
    xdotool({"key", "Tab"});
    xdotool({"key", "Return"});
    const std::optional<int> status = run_.wait(60s);
    ASSERT_TRUE(status) << run_.log();
    EXPECT_EQ(read_file(a), "(a)\n");
}

// The quit question cancelled by a click, and the window asked to close
// again right after, both reaching a busy window in one go: the click
// cancels the question it was aimed at, and the close request asks again
// (its question once took the click's Cancel, and the request did nothing).
TEST_F(QuestionKeysTest, ACloseRequestRightAfterACancelAsksAgain) {
    ASSERT_NO_FATAL_FAILURE(create());
    const fs::path a = run_.write("a.rkt", "(a)\n");
    ASSERT_NO_FATAL_FAILURE(run_.start({a.string()}));
    xdotool({"type", "x"});
    ASSERT_TRUE(run_.request_close());
    ASSERT_TRUE(question_shown()) << "no quit question";
    auto shot = vandrel::test::take_screenshot(run_.display(), run_.dir());
    ASSERT_TRUE(shot);
    const auto cancel = cancel_button(*shot);
    ASSERT_TRUE(cancel) << "no primary button";
    xdotool({"mousemove", std::to_string(cancel->first), std::to_string(cancel->second)});
    ASSERT_NO_FATAL_FAILURE(run_.while_stopped([&] {
        xdotool({"click", "1"});
        ASSERT_TRUE(run_.request_close());
    }));
    // Don't Save, by keys: answered only if the second request asked.
    xdotool({"key", "Tab"});
    xdotool({"key", "Return"});
    const std::optional<int> status = run_.wait(60s);
    ASSERT_TRUE(status) << "the close request after the Cancel did not ask\n" << run_.log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(read_file(a), "(a)\n");
}

}  // namespace
