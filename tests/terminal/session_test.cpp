// Sessions with real programs on a real pseudo-terminal, started as the
// panel's first drawing starts them, in a temporary folder.
#include "terminal/session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

namespace vandrel::terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts redraw requests so tests wait for a state instead of a time.
struct Wakeups {
    // Guards count alone; the state a predicate looks at has its own locks.
    std::mutex mutex;
    std::condition_variable cv;
    std::uint64_t count = 0;

    // Raising the count under the mutex means a waiter cannot miss it between testing the count
    // and going to sleep. The notify comes after the unlock, so a woken thread need not wait for
    // this one to let go.
    void wake() {
        {
            std::lock_guard lock(mutex);
            ++count;
        }
        cv.notify_all();
    }
    // The predicate runs without our lock: it takes the grid's.
    bool wait_until(const std::function<bool()>& pred, std::chrono::seconds timeout = 20s) {
        // Fixed once for the whole call, so a program that keeps asking for redraws cannot stretch
        // the timeout.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::uint64_t seen;
            {
                // The count is read before the predicate runs. If a wake lands while the predicate
                // is still looking at the old state, count differs from seen and the wait below
                // returns at once; read afterwards, that wake would be lost.
                std::lock_guard lock(mutex);
                seen = count;
            }
            if (pred()) return true;
            std::unique_lock lock(mutex);
            if (!cv.wait_until(lock, deadline, [&] { return count != seen; })) return pred();
        }
    }
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/vandrel-terminal-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Stays empty when SHELL is unset, which lets TearDown tell that case from a SHELL set to
        // an empty string.
        if (const char* shell = std::getenv("SHELL")) old_shell_ = shell;
    }
    void TearDown() override {
        if (old_shell_) setenv("SHELL", old_shell_->c_str(), 1);
        else unsetenv("SHELL");
        // With an error code remove_all reports failure instead of throwing, so a leftover file
        // does not fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The callback holds its own share of the Wakeups, so a late wake from a session still finds a
    // live object.
    Waker waker() {
        return [w = wakeups_] { w->wake(); };
    }
    // Splits argv into the program and its arguments: {"/bin/sh", "-c", "exit 0"} runs "/bin/sh"
    // with {"-c", "exit 0"}. argv must not be empty. A failed creation is recorded without
    // stopping the test and gives null, so callers assert the pointer first. Nothing runs until
    // the test calls start.
    std::unique_ptr<TerminalSession> make(std::vector<std::string> argv, std::string name = "test") {
        PtyProgram program{argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end())};
        auto s = TerminalSession::create(dir_, program, std::move(name), waker());
        EXPECT_TRUE(s) << s.error();
        return s ? std::move(*s) : nullptr;
    }
    // Scripts work in dir_, so a relative name such as got.txt is found there by read_file.
    std::unique_ptr<TerminalSession> shell_script(const std::string& script) {
        return make({"/bin/sh", "-c", script});
    }
    // The screen's lines (not the history).
    static std::string screen(TerminalSession& s) {
        // Held over the whole loop, so the lines all belong to one state of the grid.
        std::lock_guard lock(s.term->lock());
        std::string out;
        for (std::int32_t l = 0; l < s.term->screen_lines(); ++l) out += s.term->line_text(l) + "\n";
        return out;
    }
    // An exit code of 0 counts as an exit too: the test is whether a value is present, not what it
    // is.
    bool wait_exit(TerminalSession& s) {
        return wakeups_->wait_until([&] { return s.listener_state->exit_code.get().has_value(); });
    }
    bool wait_screen(TerminalSession& s, const std::string& text) {
        return wakeups_->wait_until([&] { return screen(s).find(text) != std::string::npos; });
    }
    // A file that does not exist reads as an empty string, so the caller's comparison fails and
    // shows what was expected.
    std::string read_file(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path dir_;
    std::optional<std::string> old_shell_;
    std::shared_ptr<Wakeups> wakeups_ = std::make_shared<Wakeups>();
};

TEST_F(SessionTest, ChildSeesTheTerminalEnvironmentAndItsExitCodeIsKept) {
    // The variables stand inside a C++ literal and are expanded by the child shell, so the screen
    // shows the environment the child really got.
    auto s = shell_script("printf \"$TERM $COLORTERM $TERM_PROGRAM $WINDOWID\"; exit 3");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->start(), std::nullopt);
    ASSERT_TRUE(wait_exit(*s)) << screen(*s);
    EXPECT_EQ(s->listener_state->exit_code.get(), 3);
    EXPECT_NE(screen(*s).find("xterm-256color truecolor Vandrel " + std::to_string(s->window_id)), std::string::npos)
        << screen(*s);
}

TEST_F(SessionTest, ExitCodesFromSignals) {
    // A death by signal is reported the way shells do, as 128 plus the signal number: 9 gives 137
    // and SIGHUP, which is 1, gives 129. $$ is the shell's own process id, so the script kills
    // itself.
    const std::pair<const char*, int> cases[] = {{"kill -9 $$", 137}, {"kill -HUP $$", 129}, {"exit 0", 0}};
    for (const auto& [script, code] : cases) {
        SCOPED_TRACE(script);
        auto s = shell_script(script);
        ASSERT_TRUE(s);
        s->start();
        ASSERT_TRUE(wait_exit(*s));
        EXPECT_EQ(s->listener_state->exit_code.get(), code);
    }
}

TEST_F(SessionTest, InputWrittenBeforeStartArrivesFirstAndInOrder) {
    auto s = shell_script("cat > got.txt");
    ASSERT_TRUE(s);
    // Before start there is no program to write to, so input collects in pending_input. The empty
    // write in between must leave the queue as it was.
    s->write_input("one\n");
    s->write_input("");
    EXPECT_EQ(s->pending_input, "one\n");
    s->write_input("two\n");
    EXPECT_EQ(s->start(), std::nullopt);
    EXPECT_TRUE(s->pending_input.empty());
    // The terminal turns byte 4 into an end of file only at the start of a line, hence the newline
    // before it. Without it cat would wait for more and the exit would never come.
    s->write_input("three\n\x04");  // the line, then end of file
    ASSERT_TRUE(wait_exit(*s)) << screen(*s);
    EXPECT_EQ(read_file(dir_ / "got.txt"), "one\ntwo\nthree\n");
    // After the exit every write is dropped.
    s->write_input("late\n");
    EXPECT_TRUE(s->pending_input.empty());
}

TEST_F(SessionTest, BrokenPipeEndsAPipeline) {
    // head leaves after one line, and yes, which otherwise writes for ever, ends only because its
    // pipe has lost its reader. The shell gets to exit 7 once the pipeline is over.
    auto s = shell_script("yes | head -1; exit 7");
    ASSERT_TRUE(s);
    s->start();
    ASSERT_TRUE(wait_exit(*s));
    EXPECT_EQ(s->listener_state->exit_code.get(), 7);
    EXPECT_NE(screen(*s).find("y\n"), std::string::npos);
}

TEST_F(SessionTest, ChildReadsBackColourSizeAndAttributeReplies) {
    // Raw mode without echo hands the replies to the script byte by byte and keeps them off the
    // screen. read stops at the first n, which is the last byte of the answer to the final query,
    // so one read collects all five earlier replies as well. IFS= and -r keep blanks and the
    // backslash of a string terminator. The -d option is why this needs bash.
    auto s = make({"/bin/bash", "-c",
                   "stty raw -echo; "
                   "printf '\\033]4;1;?\\007\\033]11;?\\033\\\\\\033]4;17;?\\007\\033[18t\\033[c\\033[5n'; "
                   "IFS= read -r -d n reply; printf '%s' \"$reply\" > replies.bin; stty sane"});
    ASSERT_TRUE(s);
    // Set before start, so the answers cannot race the child's queries. Index 257 is what query 11
    // reads, the background. Index 17 is left out on purpose: it must still be answered.
    s->listener_state->colors.set({{1, {0x12, 0x34, 0x56}}, {257, {0xab, 0xcd, 0xef}}});
    s->listener_state->text_area_size.set({30, 100, 9, 18});
    ASSERT_EQ(s->start(), std::nullopt);
    ASSERT_TRUE(wait_exit(*s)) << screen(*s);
    // Each colour byte is doubled to four digits, 0x12 becoming 1212, and a reply ends as its
    // query did, with BEL or with ESC and a backslash. The size reply gives rows before columns.
    // The last reply lacks its n because read drops the delimiter.
    EXPECT_EQ(read_file(dir_ / "replies.bin"),
              "\x1b]4;1;rgb:1212/3434/5656\x07"
              "\x1b]11;rgb:abab/cdcd/efef\x1b\\"
              "\x1b]4;17;rgb:a0a0/a0a0/a0a0\x07"
              "\x1b[8;30;100t"
              "\x1b[?1;2c"
              "\x1b[0");
}

TEST_F(SessionTest, ResizeMessageReachesTheProgram) {
    // read holds the script back until the newline below, which is sent after the resize, so stty
    // cannot report the old size. It prints rows, then columns.
    auto s = shell_script("read x; stty size > size.txt");
    ASSERT_TRUE(s);
    s->start();
    ASSERT_TRUE(s->sender);
    s->sender->send(msg::Resize{{33, 101, 9, 18}});
    s->write_input("\n");
    ASSERT_TRUE(wait_exit(*s));
    EXPECT_EQ(read_file(dir_ / "size.txt"), "33 101\n");
}

TEST_F(SessionTest, ClipboardStoreFromTheProgram) {
    // aGk= is base64 for "hi". The second sequence asks for the clipboard's content and must not
    // be taken for a store. "done" follows both, so once it is on the screen both have been
    // parsed.
    auto s = shell_script("printf '\\033]52;c;aGk=\\007\\033]52;c;?\\007done'");
    ASSERT_TRUE(s);
    s->start();
    ASSERT_TRUE(wait_exit(*s));
    ASSERT_TRUE(wait_screen(*s, "done"));
    const std::vector<ClipboardStore> expected = {{ClipboardKind::Clipboard, "hi"}};
    EXPECT_EQ(s->take_clipboard_stores(), expected);
    // Taking the stores empties the list, so one copy is not delivered twice.
    EXPECT_TRUE(s->take_clipboard_stores().empty());
}

TEST_F(SessionTest, Titles) {
    auto s = make({"/bin/true"}, "shown");
    ASSERT_TRUE(s);
    // Feeds the sequence straight to the parser under the terminal's lock; the program is never
    // started, so no output can interfere.
    auto set_title = [&](const std::string& seq) {
        std::lock_guard lock(s->term->lock());
        s->parser.advance(*s->term, seq);
    };
    EXPECT_EQ(s->title(), "shown");
    // Blanks around a title are kept, but a title of nothing but blanks, or an empty one, falls
    // back to the session's name.
    set_title("\x1b]2; x \x07");
    EXPECT_EQ(s->title(), " x ");
    set_title("\x1b]2; \t \x07");
    EXPECT_EQ(s->title(), "shown");
    set_title("\x1b]2;y\x07");
    set_title("\x1b]2;\x07");
    EXPECT_EQ(s->title(), "shown");
}

TEST_F(SessionTest, ScrollToBottomBringsTheViewBack) {
    auto s = make({"/bin/true"});
    ASSERT_TRUE(s);
    {
        // The block releases the lock before scroll_to_bottom is called.
        std::lock_guard lock(s->term->lock());
        for (int i = 0; i < 50; ++i) s->parser.advance(*s->term, "x\r\n");
        s->term->scroll_display(10);
    }
    const auto before = s->last_input_at;
    s->scroll_to_bottom();
    EXPECT_GE(s->last_input_at, before);
    std::lock_guard lock(s->term->lock());
    EXPECT_EQ(s->term->display_offset(), 0u);
}

TEST_F(SessionTest, MissingProgramFailsWithTheSystemsError) {
    // Creating the session does not look for the program; the failure appears at start.
    auto s = make({(dir_ / "no-such-program").string()}, "ghost");
    ASSERT_TRUE(s);
    const auto error = s->start();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, std::error_code(ENOENT, std::generic_category()).message());
    // The code a shell gives for a command it cannot find. No child existed to supply one.
    EXPECT_EQ(s->listener_state->exit_code.get(), 127);
    EXPECT_TRUE(s->exit_notice_shown);
    EXPECT_NE(screen(*s).find("Failed to start ghost: " + *error), std::string::npos) << screen(*s);
    {
        std::lock_guard lock(s->term->lock());
        // The notice is on the screen's first row, in palette colour 1, red.
        EXPECT_EQ(s->term->line(0).cells[0].fg, CellColor::indexed(1));
    }
    s->write_input("typed");
    EXPECT_TRUE(s->pending_input.empty());
    EXPECT_EQ(s->start(), std::nullopt);  // never retried
}

TEST_F(SessionTest, WorkingDirectoryChecksAndSessionNumbers) {
    // Refused creations must not use up a number, so the first session that succeeds below still
    // gets this value.
    const auto before = next_session_number.load();
    auto bad = TerminalSession::create("/etc/passwd", std::nullopt, "x");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "not a directory: /etc/passwd");
    auto missing = TerminalSession::create(dir_ / "missing", std::nullopt, "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(next_session_number.load(), before);

    fs::create_directory(dir_ / "real");
    // A link that leads to a directory passes the check.
    fs::create_directory_symlink(dir_ / "real", dir_ / "link");
    auto a = TerminalSession::create(dir_ / "link", std::nullopt, "a");
    auto b = TerminalSession::create(dir_, std::nullopt, "b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ((*a)->window_id, before);
    EXPECT_EQ((*b)->window_id, before + 1);
    EXPECT_NE((*a)->widget_id, (*b)->widget_id);
    EXPECT_NE((*a)->widget_id, 0u);
    EXPECT_NE((*b)->widget_id, 0u);
}

TEST_F(SessionTest, ShellSettingRunsWithLoginFlagAndNamesTheTab) {
    const fs::path fish = dir_ / "fish";
    {
        // The stream has to be closed before the script runs: its text is still buffered until
        // then, and Linux refuses to execute a file open for writing.
        std::ofstream out(fish);
        out << "#!/bin/sh\necho \"$#:$*\" > args.txt\n";
    }
    fs::permissions(fish, fs::perms::owner_all);
    auto s = TerminalSession::spawn_shell(dir_, fish.string(), waker());
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)->title(), "fish");
    (*s)->start();
    ASSERT_TRUE(wait_exit(**s));
    EXPECT_EQ(read_file(dir_ / "args.txt"), "1:-l\n");

    // Without the setting the default shell ($SHELL) runs with no arguments.
    setenv("SHELL", fish.c_str(), 1);
    // Removed so that the next read can only see what the second shell wrote.
    fs::remove(dir_ / "args.txt");
    auto d = TerminalSession::spawn_shell(dir_, std::nullopt, waker());
    ASSERT_TRUE(d);
    EXPECT_EQ((*d)->title(), "fish");
    (*d)->start();
    ASSERT_TRUE(wait_exit(**d));
    EXPECT_EQ(read_file(dir_ / "args.txt"), "0:\n");

    unsetenv("SHELL");
    auto z = TerminalSession::spawn_shell(dir_, std::nullopt);
    ASSERT_TRUE(z);
    EXPECT_EQ((*z)->title(), "zsh");
    // An empty setting is still a setting: it keeps the login flag and does not fall back to SHELL
    // or zsh.
    auto empty = TerminalSession::spawn_shell(dir_, std::string());
    ASSERT_TRUE(empty);
    EXPECT_EQ((*empty)->title(), "");
    EXPECT_EQ((*empty)->pty_options->program, (PtyProgram{"", {"-l"}}));
}

TEST_F(SessionTest, DisplayNames) {
    EXPECT_EQ(shell_display_name("/usr/local/bin/fish"), "fish");
    EXPECT_EQ(shell_display_name("bash"), "bash");
    EXPECT_EQ(shell_display_name("/"), "/");
    EXPECT_EQ(shell_display_name(""), "");
    // A byte that is not valid UTF-8 becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(shell_display_name("/bin/\xff" "sh"), "\xef\xbf\xbdsh");
}

// Every dropped session leaves neither a running child nor a zombie, also
// when its child ignores the hang-up or is busy writing.
TEST_F(SessionTest, DroppedSessionsLeaveNoChildren) {
    std::vector<pid_t> pids;
    for (int i = 0; i < 50; ++i) {
        std::unique_ptr<TerminalSession> s;
        // An ignored signal stays ignored across exec, so sleep does not react to the hang-up
        // either and the drop has to end it some other way.
        if (i == 0) s = shell_script("trap '' HUP; echo ready; exec sleep 100");
        else if (i % 3 == 0) s = make({"yes"});
        else s = make({"/bin/sh"});
        ASSERT_TRUE(s);
        s->write_input("echo hi\n");
        ASSERT_EQ(s->start(), std::nullopt);
        ASSERT_TRUE(s->child_pid());
        // Noted now, because the session that knows the pid is gone after the reset.
        pids.push_back(*s->child_pid());
        if (i == 0) {
            // Only after "ready" is the trap in place; dropped earlier, the shell could still die
            // of the hang-up.
            ASSERT_TRUE(wait_screen(*s, "ready"));
        } else if (i % 3 == 0) {
            ASSERT_TRUE(wait_screen(*s, "y\ny\n"));  // dropped while it floods the PTY
        }
        s.reset();
    }
    for (pid_t pid : pids) {
        errno = 0;
        // ECHILD says the pid is no longer a child of this process, so it has been reaped; a
        // zombie would return its pid and a running child 0. Signal 0 sends nothing and only asks
        // whether the process exists.
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << pid;
        EXPECT_EQ(errno, ECHILD) << pid;
        EXPECT_EQ(::kill(pid, 0), -1) << pid;
    }
}

}  // namespace
}  // namespace vandrel::terminal
