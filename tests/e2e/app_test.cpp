// The real program under Xvfb: files from the command line open, Ctrl+S
// writes the typed text, closing writes session.json, the next start without
// arguments brings the files back, and closing with unsaved work asks first.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/editor_window.h"
#include "support/xvfb_server.h"
#include "theme.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vandrel::test::eventually;
using vandrel::test::read_file;

class AppE2e : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
        char tmpl[] = "/tmp/vandrel-app-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ / "config");
        fs::create_directories(dir_ / "home");
        std::ofstream(dir_ / "config" / "settings.json")
            << R"({"cursor_blink": false, "auto_close_brackets": false})";
        std::ofstream(dir_ / "a.rkt") << "#lang racket\n(define a 1)\n";
        std::ofstream(dir_ / "b.rkt") << "#lang racket\n(define b 2)\n";
        display_ = vandrel::test::XvfbServer::shared().display();
    }
    void TearDown() override {
        stop(SIGKILL);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void start(std::vector<std::string> args) {
        std::vector<std::string> argv = {VANDREL_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = vandrel::test::spawn_logged(argv, vandrel::test::program_env(dir_, display_), dir_ / "vandrel.log");
        ASSERT_GT(pid_, 0);
        ASSERT_TRUE(vandrel::test::wait_for_window(display_, dir_)) << read_file(dir_ / "vandrel.log");
        std::this_thread::sleep_for(1000ms);
    }
    std::optional<int> stop(int sig) {
        if (pid_ <= 0) return std::nullopt;
        kill(pid_, sig);
        auto status = vandrel::test::wait_child(pid_, 15000ms);
        if (!status) {
            kill(pid_, SIGKILL);
            vandrel::test::wait_child(pid_, 5000ms);
        }
        pid_ = -1;
        return status;
    }
    bool xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return vandrel::test::run_ok(args, {"DISPLAY=" + display_, "PATH=/usr/bin:/bin"}, dir_ / "xdotool.log", 20s);
    }
    // Types at the end of the active document and saves it.
    void type_and_save(const std::string& text) {
        ASSERT_TRUE(xdotool({"key", "ctrl+End"}));
        ASSERT_TRUE(xdotool({"type", "--delay", "30", text}));
        ASSERT_TRUE(xdotool({"key", "ctrl+s"}));
    }

    fs::path dir_;
    std::string display_;
    pid_t pid_ = -1;
};

TEST_F(AppE2e, OpensFilesSavesAndRestoresTheSession) {
    start({(dir_ / "a.rkt").string(), (dir_ / "b.rkt").string()});

    // The last file opened is the active one: typing and Ctrl+S reach its file.
    type_and_save(";; one");
    EXPECT_TRUE(eventually([&] { return read_file(dir_ / "b.rkt") == "#lang racket\n(define b 2)\n;; one"; }, 10s))
        << read_file(dir_ / "b.rkt");
    EXPECT_EQ(read_file(dir_ / "a.rkt"), "#lang racket\n(define a 1)\n");

    // Nothing unsaved: TERM closes the window, and the session is written.
    auto status = stop(SIGTERM);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << read_file(dir_ / "vandrel.log");
    const std::string session = read_file(dir_ / "config" / "session.json");
    EXPECT_NE(session.find((dir_ / "a.rkt").string()), std::string::npos) << session;
    EXPECT_NE(session.find((dir_ / "b.rkt").string()), std::string::npos) << session;
    EXPECT_NE(session.find("\"active\": 1"), std::string::npos) << session;

    // A start without arguments restores both, with b.rkt active again.
    start({});
    fs::remove(dir_ / "config" / "session.json");
    type_and_save(";; two");
    EXPECT_TRUE(eventually([&] { return read_file(dir_ / "b.rkt").ends_with(";; one;; two"); }, 10s))
        << read_file(dir_ / "b.rkt");
    status = stop(SIGTERM);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    // The exit writes the session again, with both files.
    const std::string again = read_file(dir_ / "config" / "session.json");
    EXPECT_NE(again.find((dir_ / "a.rkt").string()), std::string::npos) << again;
    EXPECT_NE(again.find((dir_ / "b.rkt").string()), std::string::npos) << again;
}

TEST_F(AppE2e, ClosingWithUnsavedWorkAsksInsteadOfQuitting) {
    start({(dir_ / "a.rkt").string()});
    const auto win = vandrel::test::find_window(display_, dir_);
    ASSERT_TRUE(win);
    auto before = vandrel::test::take_screenshot(display_, dir_);
    ASSERT_TRUE(before);
    ASSERT_TRUE(xdotool({"type", "--delay", "30", ";; unsaved"}));
    std::this_thread::sleep_for(500ms);

    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    // The window stays: the quit confirmation is up, dimming the editor behind it.
    EXPECT_FALSE(vandrel::test::wait_child(pid_, 3000ms)) << "the program quit without asking";
    auto asking = vandrel::test::take_screenshot(display_, dir_);
    ASSERT_TRUE(asking);
    const int x = win->x + win->w - 40, y = win->y + win->h - 40;  // a corner far from the dialog
    const unsigned char* was = before->at(x, y);
    const unsigned char* now = asking->at(x, y);
    EXPECT_LT(now[0] + now[1] + now[2] + 20, was[0] + was[1] + was[2]) << "no scrim over the window";
    EXPECT_EQ(read_file(dir_ / "a.rkt"), "#lang racket\n(define a 1)\n");
}

}  // namespace
