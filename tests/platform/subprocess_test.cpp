#include "platform/subprocess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "support/wait.h"
#include "support/temp_tree.h"

namespace vandrel {
namespace {

// A child started on a terminal leads its own session, has the terminal as
// its controlling terminal and as its three standard streams.
TEST(SpawnProcessTest, ControllingTerminal) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    char name[128];
    ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);

    SpawnOptions options;
    options.controlling_terminal = name;
    const std::string script =
        "read -r _ _ _ _ _ sid _ < /proc/$$/stat; "
        "[ \"$sid\" = \"$$\" ] && echo leader; "
        "( : < /dev/tty ) 2>/dev/null && echo ctty; "
        "[ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo streams; "
        "[ \"$(tty)\" = \"$1\" ] && echo same";
    auto pid = spawn_process({"/bin/sh", "-c", script, "sh", name}, options);
    ::close(slave);
    ASSERT_TRUE(pid) << pid.error().message();

    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) break;
        const ssize_t got = ::read(master, buf, sizeof buf);
        if (got <= 0) break;  // EIO once the child has closed the terminal
        out.append(buf, static_cast<std::size_t>(got));
    }
    ::close(master);
    auto status = wait_process(*pid);
    ASSERT_TRUE(status);
    EXPECT_EQ(out, "leader\r\nctty\r\nstreams\r\nsame\r\n");
}

// A child started with the inherited environment while another thread
// adds and removes variables (each addition may move the environment's
// array and free the old one) gets the environment whole: the hand-over
// and the changes take turns.
TEST(SpawnProcessTest, ChildrenStartedWhileTheEnvironmentChangesGetItWhole) {
    set_environment_value("VANDREL_ENV_MARK", "kept");
    std::atomic<bool> done = false;
    int failed = 0;
    std::thread starter([&] {
        while (!done) {
            auto pid = spawn_process({"/bin/sh", "-c", "test \"$VANDREL_ENV_MARK\" = kept"});
            if (!pid) {
                ++failed;
                continue;
            }
            const auto status = wait_process(*pid);
            failed += !status || *status != 0;
        }
    });
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 1000; ++i) set_environment_value("VANDREL_ENV_RACE_" + std::to_string(i), "x");
        for (int i = 0; i < 1000; ++i) set_environment_value("VANDREL_ENV_RACE_" + std::to_string(i), std::nullopt);
    }
    done = true;
    starter.join();
    set_environment_value("VANDREL_ENV_MARK", std::nullopt);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(environment_value("VANDREL_ENV_RACE_0"), std::nullopt);
}

TEST(SpawnProcessTest, MissingProgramGivesTheSystemsError) {
    auto pid = spawn_process({"/nonexistent/program"});
    ASSERT_FALSE(pid);
    EXPECT_EQ(pid.error(), std::errc::no_such_file_or_directory);
}

// The signals this process ignores (a closed pipe, the file-size limit) are
// the program's to ignore, not its children's: a child started meanwhile has
// them back at their defaults, so `head` ends a writer and `ulimit -f` stops
// a runaway program as they do in a shell.
TEST(SpawnProcessTest, IgnoredSignalsAreBackAtTheirDefaults) {
    const auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
    const auto old_xfsz = std::signal(SIGXFSZ, SIG_IGN);
    auto status = run_capture({"/bin/cat", "/proc/self/status"});
    std::signal(SIGPIPE, old_pipe);
    std::signal(SIGXFSZ, old_xfsz);
    ASSERT_TRUE(status);
    const auto at = status->out.find("SigIgn:");
    ASSERT_NE(at, std::string::npos) << status->out;
    const unsigned long long ignored = std::strtoull(status->out.c_str() + at + 7, nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << status->out.substr(at, 30);
    EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << status->out.substr(at, 30);
}

// True once no process runs with `pid`, waiting up to 5 s.
bool gone(pid_t pid) {
    return vandrel::test::wait_until([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(5));
}

pid_t read_pid(const std::filesystem::path& file) {
    std::ifstream in(file);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// A program that closed its output but runs on, and one that writes too much,
// are both ended with what they started in their group.
TEST(RunCaptureTest, LimitsEndTheProgramAndItsGroup) {
    vandrel::test::TempTree tree;
    const std::string pidfile = (tree / "grandchild").string();
    CaptureOptions options;
    options.spawn.own_process_group = true;
    // Long enough for a shell on a busy machine to start its child and name
    // it before the time-out ends them both.
    options.timeout = std::chrono::seconds(2);
    const auto started = std::chrono::steady_clock::now();
    auto run = run_capture({"/bin/sh", "-c", "exec >&-; sleep 100 & echo $! > " + pidfile + "; sleep 100"}, options);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().failure, RunFailure::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    const pid_t grandchild = read_pid(pidfile);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(gone(grandchild));

    CaptureOptions capped;
    capped.max_bytes = 4096;
    capped.timeout = std::chrono::seconds(30);
    auto flood = run_capture({"/usr/bin/yes"}, capped);
    ASSERT_FALSE(flood);
    EXPECT_EQ(flood.error().failure, RunFailure::TooMuchOutput);
}

TEST(RunCaptureTest, ProgramsStillRunningAreEndedBeforeTheProcessEnds) {
    vandrel::test::TempTree tree;
    const std::string pidfile = (tree / "child").string();
    auto run = std::async(std::launch::async, [&] {
        return run_capture({"/bin/sh", "-c", "echo $$ > " + pidfile + "; exec sleep 100"});
    });
    pid_t child = 0;
    vandrel::test::wait_until([&] { return (child = read_pid(pidfile)) > 0; }, std::chrono::seconds(5));
    ASSERT_GT(child, 0);
    end_captured_children();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto out = run.get();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->exit_code, -1);  // killed
    EXPECT_TRUE(gone(child));
}

}  // namespace
}  // namespace vandrel
