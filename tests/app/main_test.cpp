// The built program's start-up, run as a real process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ProcessRun {
    int status = -1;
    std::string out;
};

// Runs the program with `args`, a private config dir and a display that
// doesn't exist, so the window can't start; kills it after 30 s so a hang
// fails the test instead of stalling it. Reads until every process that holds
// its stdout (relaunched ones included) has ended.
ProcessRun run_vandrel(const std::vector<std::string>& args, const fs::path& config,
                       const char* renderer = "software") {
    int pipe_fds[2];
    EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);

    std::vector<std::string> argv_s{VANDREL_BINARY};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s{"VANDREL_CONFIG_DIR=" + config.string(), "PATH=/usr/bin:/bin",
                                   "HOME=" + config.string(), "SDL_VIDEODRIVER=x11", "DISPLAY=:9999"};
    if (renderer) env_s.push_back(std::string("VANDREL_RENDERER=") + renderer);
    if (const char* lsan = std::getenv("LSAN_OPTIONS")) env_s.push_back(std::string("LSAN_OPTIONS=") + lsan);
    std::vector<char*> envp;
    for (std::string& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);

    ProcessRun run;
    pid_t pid = 0;
    int rc = posix_spawn(&pid, VANDREL_BINARY, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        ADD_FAILURE() << "spawn failed";
        return run;
    }
    // A fallback chain is several sanitized starts: minutes on a loaded machine.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    char buf[4096];
    for (;;) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
            if (n <= 0) break;
            run.out.append(buf, static_cast<size_t>(n));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ADD_FAILURE() << "vandrel did not end";
            break;
        }
    }
    ::close(pipe_fds[0]);
    ::waitpid(pid, &run.status, 0);
    return run;
}

struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "vandrel-main-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

TEST(MainBinary, VersionAsFirstArgumentPrintsExactlyTheVersion) {
    TempDir dir;
    ProcessRun run = run_vandrel({"--version"}, dir.path / "cfg");
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.out, "1.0.0-beta.11\n");
    EXPECT_FALSE(fs::exists(dir.path / "cfg"));  // nothing else happened
}

TEST(MainBinary, VersionAsSecondArgumentIsAPath) {
    TempDir dir;
    ProcessRun run = run_vandrel({"a", "--version"}, dir.path / "cfg");
    EXPECT_EQ(run.out.find("1.0.0-beta.11"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::is_directory(dir.path / "cfg"));  // start-up went on past the command line
}

std::vector<fs::path> reports_in(const fs::path& config) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(config / "crash-reports", ec)) out.push_back(e.path());
    return out;
}

TEST(MainBinary, FailedStartWithSoftwareWritesAReportAndExitsWithOne) {
    TempDir dir;
    ProcessRun run = run_vandrel({"a.rkt"}, dir.path / "cfg", "software");
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    EXPECT_EQ(reports_in(dir.path / "cfg").size(), 1u);
    EXPECT_FALSE(fs::exists(dir.path / "cfg" / "renderer"));  // no relaunch, nothing saved
}

TEST(MainBinary, FailedDefaultStartWalksTheFallbackChainThroughRelaunches) {
    TempDir dir;
    ProcessRun run = run_vandrel({"a.rkt"}, dir.path / "cfg", nullptr);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);  // handed over to the relaunched process
    std::string saved;
    if (FILE* f = std::fopen((dir.path / "cfg" / "renderer").c_str(), "rb")) {
        char buf[256];
        saved.assign(buf, std::fread(buf, 1, sizeof buf, f));
        std::fclose(f);
    }
    EXPECT_TRUE(saved.starts_with("software\n")) << saved;
    EXPECT_GE(reports_in(dir.path / "cfg").size(), 1u);  // the last one in the chain reported
}

}  // namespace
