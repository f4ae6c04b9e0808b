// The real program under Xvfb: files from the command line open, Ctrl+S
// writes the typed text, closing writes session.json, the next start without
// arguments brings the files back, and closing with unsaved work asks first.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/editor_window.h"
#include "support/program_run.h"
#include "support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vandrel::test::wait_until;
using vandrel::test::read_file;

class AppE2e : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
        ASSERT_NO_FATAL_FAILURE(
            run_.create("vandrel-app-e2e", R"({"cursor_blink": false, "auto_close_brackets": false})"));
        dir_ = run_.dir();
        run_.write("a.rkt", "#lang racket\n(define a 1)\n");
        run_.write("b.rkt", "#lang racket\n(define b 2)\n");
    }
    void TearDown() override {
        run_.stop(SIGKILL);
        run_.cleanup();
    }

    void start(const std::vector<std::string>& args) { run_.start(args); }
    bool xdotool(const std::vector<std::string>& args) { return run_.xdotool(args, 20s); }
    // Types at the end of the active document, then presses Ctrl+S until
    // `file` holds what `saved` looks for (shortcuts are taken apart from
    // typing within a frame, so a save may come before the text); false
    // after 60 s.
    template <class F>
    bool type_and_save(const std::string& text, const fs::path& file, F&& saved) {
        if (!xdotool({"key", "ctrl+End"}) || !xdotool({"type", "--delay", "30", text})) return false;
        return wait_until([&] { return saved(read_file(file)) || (xdotool({"key", "ctrl+s"}) && saved(read_file(file))); },
                          60s, 300ms);
    }

    vandrel::test::ProgramRun run_;
    fs::path dir_;
};

TEST_F(AppE2e, OpensFilesSavesAndRestoresTheSession) {
    ASSERT_NO_FATAL_FAILURE(start({(dir_ / "a.rkt").string(), (dir_ / "b.rkt").string()}));

    // The last file opened is the active one: typing and Ctrl+S reach its file.
    EXPECT_TRUE(type_and_save(";; one", dir_ / "b.rkt",
                              [](const std::string& t) { return t == "#lang racket\n(define b 2)\n;; one"; }))
        << read_file(dir_ / "b.rkt");
    EXPECT_EQ(read_file(dir_ / "a.rkt"), "#lang racket\n(define a 1)\n");

    // Nothing unsaved: TERM closes the window, and the session is written.
    auto status = run_.stop(SIGTERM);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run_.log();
    const std::string session = read_file(dir_ / "config" / "session.json");
    EXPECT_NE(session.find((dir_ / "a.rkt").string()), std::string::npos) << session;
    EXPECT_NE(session.find((dir_ / "b.rkt").string()), std::string::npos) << session;
    EXPECT_NE(session.find("\"active\": 1"), std::string::npos) << session;

    // A start without arguments restores both, with b.rkt active again.
    ASSERT_NO_FATAL_FAILURE(start({}));
    fs::remove(dir_ / "config" / "session.json");
    EXPECT_TRUE(type_and_save(";; two", dir_ / "b.rkt",
                              [](const std::string& t) { return t.ends_with(";; one;; two"); }))
        << read_file(dir_ / "b.rkt");
    status = run_.stop(SIGTERM);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    // The exit writes the session again, with both files.
    const std::string again = read_file(dir_ / "config" / "session.json");
    EXPECT_NE(again.find((dir_ / "a.rkt").string()), std::string::npos) << again;
    EXPECT_NE(again.find((dir_ / "b.rkt").string()), std::string::npos) << again;
}

TEST_F(AppE2e, ClosingWithUnsavedWorkAsksInsteadOfQuitting) {
    ASSERT_NO_FATAL_FAILURE(start({(dir_ / "a.rkt").string()}));
    const auto win = vandrel::test::find_window(run_.display(), dir_);
    ASSERT_TRUE(win);
    auto before = vandrel::test::take_screenshot(run_.display(), dir_);
    ASSERT_TRUE(before);
    ASSERT_TRUE(xdotool({"type", "--delay", "30", ";; unsaved"}));
    // The typed text on screen: the document is modified.
    auto shows_typing = [&](const vandrel::test::Screenshot& s) {
        int changed = 0;
        for (std::size_t i = 0; i < s.rgb.size() && i < before->rgb.size(); ++i) changed += s.rgb[i] != before->rgb[i];
        return changed > 100;
    };
    auto typed = vandrel::test::screenshot_when(run_.display(), dir_, shows_typing, 60s);
    ASSERT_TRUE(typed && shows_typing(*typed)) << "the typed text does not show";

    ASSERT_EQ(kill(run_.pid(), SIGTERM), 0);
    // The window stays: the quit confirmation is up, dimming the editor behind it.
    EXPECT_FALSE(vandrel::test::wait_child(run_.pid(), 3000ms)) << "the program quit without asking";
    const int x = win->x + win->w - 40, y = win->y + win->h - 40;  // a corner far from the dialog
    const unsigned char* was = before->at(x, y);
    auto dimmed = [&](const vandrel::test::Screenshot& s) {
        const unsigned char* now = s.at(x, y);
        return now[0] + now[1] + now[2] + 20 < was[0] + was[1] + was[2];
    };
    // The frame with the dialog may come after the signal by a while.
    auto asking = vandrel::test::screenshot_when(run_.display(), dir_, dimmed, 60s);
    ASSERT_TRUE(asking);
    EXPECT_TRUE(dimmed(*asking)) << "no scrim over the window";
    EXPECT_EQ(read_file(dir_ / "a.rkt"), "#lang racket\n(define a 1)\n");

    // Escape does not answer the quit question: the program and the dialog stay.
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_FALSE(vandrel::test::wait_child(run_.pid(), 1500ms)) << "Escape quit the program";
    auto after_escape = vandrel::test::take_screenshot(run_.display(), dir_);
    ASSERT_TRUE(after_escape);
    EXPECT_TRUE(dimmed(*after_escape)) << "the dialog went away";
    EXPECT_EQ(read_file(dir_ / "a.rkt"), "#lang racket\n(define a 1)\n");
}

// Go to File over a folder, typed into with real keys: a query that narrows
// six rows to one leaves the panel as high as its one row (field, gaps, row
// and margins), with no band of the six rows' height under it, in the
// frames the program draws by itself.
TEST(PaletteE2e, GoToFileShrinksToItsRowsWhenAQueryNarrowsThem) {
    if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    vandrel::test::ProgramRun run;
    ASSERT_NO_FATAL_FAILURE(run.create("vandrel-palette-e2e", R"({"restore_session": false,
        "check_for_updates": false, "racket_path": "/nonexistent"})"));
    fs::create_directories(run.dir() / "proj");
    for (const char* name : {"alpha", "beta", "delta", "theta", "zeta", "gamma"})
        run.write("proj/" + std::string(name) + ".rkt", "#lang racket\n");
    ASSERT_NO_FATAL_FAILURE(run.start({(run.dir() / "proj").string()}, {"VANDREL_RENDERER=software"}));
    const auto win = vandrel::test::find_window(run.display(), run.dir());
    ASSERT_TRUE(win);

    // The panel: min(width - 40, 620) wide, centred, 70 below the window's
    // top. Its height is read down a column inside its left margin, where
    // only its fill lies, to where the backdrop starts (the rounded corner
    // takes about 3 pixels off at that column).
    const int panel_w = std::min(win->w - 40, 620);
    const int column = win->x + win->w / 2 - panel_w / 2 + 4, top = win->y + 70;
    auto panel_height = [&](const vandrel::test::Screenshot& s) {
        if (column < 0 || column >= s.w || top + 20 >= s.h) return -1;
        const unsigned char* fill = s.at(column, top + 20);
        int y = top + 20;
        for (; y < std::min(s.h, win->y + win->h); ++y) {
            const unsigned char* p = s.at(column, y);
            if (std::abs(p[0] - fill[0]) + std::abs(p[1] - fill[1]) + std::abs(p[2] - fill[2]) > 12) break;
        }
        return y - top;
    };
    // Margins 8 + field 30 + gap 6 + rows of 34 + gap 6 + margin 8.
    auto shows_rows = [&](int rows) {
        const int want = 8 + 30 + 6 + 34 * rows + 6 + 8 - 3;
        return [&, want](const vandrel::test::Screenshot& s) { return std::abs(panel_height(s) - want) <= 3; };
    };

    ASSERT_TRUE(run.xdotool({"key", "ctrl+p"}, 20s));
    ASSERT_TRUE(run.xdotool({"type", "a"}, 20s));  // every name has an "a"
    auto six = vandrel::test::screenshot_when(run.display(), run.dir(), shows_rows(6), 60s);
    ASSERT_TRUE(six);
    ASSERT_TRUE(shows_rows(6)(*six)) << "panel height " << panel_height(*six);

    ASSERT_TRUE(run.xdotool({"type", "l"}, 20s));  // "al": alpha alone
    auto one = vandrel::test::screenshot_when(run.display(), run.dir(), shows_rows(1), 20s);
    ASSERT_TRUE(one);
    EXPECT_TRUE(shows_rows(1)(*one)) << "panel height " << panel_height(*one) << " for one row";
    run.stop(SIGKILL);
    run.cleanup();
}

}  // namespace
