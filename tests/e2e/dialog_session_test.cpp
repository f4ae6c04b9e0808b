// The real program under Xvfb with a stand-in for zenity (the file dialog
// the program falls back to without a desktop portal): keys typed while the
// dialog holds the window never reach a document, and the session brings
// back the right active file when an untitled tab stood before it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/session.h"
#include "support/files.h"
#include "support/program_run.h"
#include "support/wait.h"
#include "support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vandrel::test::read_file;
using vandrel::test::wait_until;

const char* const kA = "#lang racket\n(define a 1)\n";
const char* const kB = "#lang racket\n(define b 2)\n";
const char* const kC = "#lang racket\n(define c 3)\n";

class DialogSessionE2e : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
        ASSERT_NO_FATAL_FAILURE(
            run_.create("vandrel-dialog-e2e", R"({"cursor_blink": false, "auto_close_brackets": false})"));
        dir_ = run_.dir();
        run_.write("a.rkt", kA);
        run_.write("b.rkt", kB);
        run_.write("c.rkt", kC);
        // Each call is counted; while "type-while-open" exists the first
        // call types into the window (Ctrl+A, text, Ctrl+O) before it
        // answers with the lines of "answer".
        vandrel::test::write_executable(dir_ / "bin" / "zenity",
                                        "#!/bin/sh\n"
                                        "dir='" + dir_.string() + "'\n"
                                        "echo call >> \"$dir/calls\"\n"
                                        "if [ -e \"$dir/type-while-open\" ]; then\n"
                                        "  rm -f \"$dir/type-while-open\"\n"
                                        "  xdotool key --delay 40 ctrl+a && xdotool type --delay 40 ZZZ &&\n"
                                        "    xdotool key --delay 40 ctrl+o || exit 3\n"
                                        "fi\n"
                                        "cat \"$dir/answer\"\n");
    }
    void TearDown() override {
        run_.stop(SIGKILL);
        run_.cleanup();
    }

    void start(const std::vector<std::string>& args) {
        run_.start(args, {"PATH=" + (dir_ / "bin").string() + ":/usr/bin:/bin"});
    }
    bool xdotool(const std::vector<std::string>& args) { return run_.xdotool(args, 20s); }
    // Types at the end of the active document, then presses Ctrl+S until
    // `file` holds `want` (a save may come before the typed text is in); false after 60 s.
    bool type_and_save(const std::string& text, const fs::path& file, const std::string& want) {
        if (!xdotool({"key", "ctrl+End"}) || !xdotool({"type", "--delay", "30", text})) return false;
        return wait_until([&] { return read_file(file) == want || (xdotool({"key", "ctrl+s"}) && read_file(file) == want); },
                          60s, 300ms);
    }
    // The session file's files and active index are these; the pointer moves
    // meanwhile, since the file is written by a frame and an idle window draws none.
    bool session_shows(const std::vector<fs::path>& files, std::uint64_t active, std::chrono::milliseconds limit) {
        const fs::path session = dir_ / "config" / "session.json";
        int nudge = 0;
        return wait_until(
            [&] {
                auto s = vandrel::Session::from_json(read_file(session));
                if (s && s->files == files && s->active == active) return true;
                xdotool({"mousemove", std::to_string(300 + (++nudge % 2)), "300"});
                return false;
            },
            limit, 200ms);
    }
    int dialog_calls() const {
        const std::string calls = read_file(dir_ / "calls");
        return static_cast<int>(std::count(calls.begin(), calls.end(), '\n'));
    }

    vandrel::test::ProgramRun run_;
    fs::path dir_;
};

TEST_F(DialogSessionE2e, KeysTypedWhileTheDialogIsOpenAreDropped) {
    run_.write("answer", (dir_ / "b.rkt").string() + "\n");
    run_.write("type-while-open", "");
    ASSERT_NO_FATAL_FAILURE(start({(dir_ / "a.rkt").string()}));
    ASSERT_TRUE(xdotool({"key", "ctrl+o"}));
    // Once b.rkt is open (the session says so) the dialog has returned.
    ASSERT_TRUE(session_shows({dir_ / "a.rkt", dir_ / "b.rkt"}, 1, 60s))
        << read_file(dir_ / "config" / "session.json") << run_.log();
    // b.rkt takes what is typed now, and only that.
    EXPECT_TRUE(type_and_save(";; mine", dir_ / "b.rkt", std::string(kB) + ";; mine"))
        << read_file(dir_ / "b.rkt") << "\ncalls: " << dialog_calls() << "\n" << run_.log();
    EXPECT_EQ(read_file(dir_ / "a.rkt"), kA);
    EXPECT_EQ(dialog_calls(), 1) << "the Ctrl+O typed at the dialog opened another";
}

TEST_F(DialogSessionE2e, RestartActivatesTheFileThatWasActivePastAnUntitledTab) {
    run_.write("answer", (dir_ / "b.rkt").string() + "\n" + (dir_ / "c.rkt").string() + "\n");
    ASSERT_NO_FATAL_FAILURE(start({(dir_ / "a.rkt").string()}));
    // A, an untitled text, then B and C from the dialog; back one tab to B.
    ASSERT_TRUE(xdotool({"key", "ctrl+n"}));
    ASSERT_TRUE(xdotool({"key", "ctrl+o"}));
    const fs::path session = dir_ / "config" / "session.json";
    // The active index counts the saved files only: a, b, c with c, then b active.
    const std::vector<fs::path> files = {dir_ / "a.rkt", dir_ / "b.rkt", dir_ / "c.rkt"};
    ASSERT_TRUE(session_shows(files, 2, 60s)) << read_file(session) << run_.log();
    ASSERT_TRUE(xdotool({"key", "ctrl+shift+Tab"}));
    EXPECT_TRUE(session_shows(files, 1, 60s)) << read_file(session);
    const auto status = run_.stop(SIGTERM);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run_.log();

    ASSERT_NO_FATAL_FAILURE(start({}));
    EXPECT_TRUE(type_and_save(";; here", dir_ / "b.rkt", std::string(kB) + ";; here")) << read_file(dir_ / "b.rkt");
    EXPECT_EQ(read_file(dir_ / "a.rkt"), kA);
    EXPECT_EQ(read_file(dir_ / "c.rkt"), kC);
}

}  // namespace
