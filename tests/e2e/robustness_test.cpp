// The real program under Xvfb against hostile surroundings: configuration
// files that are FIFOs, a `racket` that never ends its line, a server that
// never answers, a file of one very long line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RobustnessE2e : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    }
    void TearDown() override {
        run_.stop(SIGKILL);
        run_.cleanup();
    }
    vandrel::test::ProgramRun run_;
};

TEST_F(RobustnessE2e, FifosInPlaceOfConfigurationFilesAreIgnored) {
    ASSERT_NO_FATAL_FAILURE(run_.create("vandrel-fifo-e2e", std::nullopt));
    const std::vector<std::string> names = {"settings.json", "session.json", "recent.json", "languages.json"};
    for (const std::string& name : names)
        ASSERT_EQ(::mkfifo((run_.dir() / "config" / name).c_str(), 0600), 0) << name;

    ASSERT_NO_FATAL_FAILURE(run_.start({}));
    const std::string log = run_.log();
    for (const std::string& name : names)
        EXPECT_NE(log.find("vandrel: ignoring invalid " + (run_.dir() / "config" / name).string() +
                           ": not a regular file"),
                  std::string::npos)
            << name << "\n"
            << log;
    // The settings FIFO is the user's: it is neither read nor replaced.
    struct stat st {};
    ASSERT_EQ(::lstat((run_.dir() / "config" / "settings.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    const auto status = run_.stop(SIGTERM);
    ASSERT_TRUE(status) << run_.log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run_.log();
}

// The resident set of `pid` in KiB (0 when it cannot be read).
long rss_kib(pid_t pid) {
    const std::string status = vandrel::test::read_file("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

// The bytes `pid` has read so far, from any file or pipe (0 when unknown).
long long bytes_read(pid_t pid) {
    const std::string io = vandrel::test::read_file("/proc/" + std::to_string(pid) + "/io");
    const auto at = io.find("rchar:");
    return at == std::string::npos ? 0 : std::atoll(io.c_str() + at + 6);
}

// Processes whose command line names `needle`.
std::vector<pid_t> processes_naming(const std::string& needle) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string cmdline = vandrel::test::read_file(entry.path() / "cmdline");
        if (cmdline.find(needle) != std::string::npos) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

TEST_F(RobustnessE2e, ARacketThatNeverEndsItsLineStaysBounded) {
    ASSERT_NO_FATAL_FAILURE(run_.create("vandrel-runaway-e2e", std::nullopt));
    // Every use of this "racket" (version probe, compile, server, runner)
    // prints x's without a line feed until it is killed.
    const fs::path fake = run_.write("fake-racket", "#!/bin/sh\nwhile :; do head -c 1048576 /dev/zero | tr '\\0' x; done\n");
    fs::permissions(fake, fs::perms::owner_all);
    run_.write("config/settings.json", "{\"racket_path\": \"" + fake.string() + "\"}");

    ASSERT_NO_FATAL_FAILURE(run_.start({}));
    const pid_t pid = run_.pid();
    // The children are flooding once they run; until the program has read
    // 256 MiB more of them (past its cap, more than the bound below), it
    // holds at most the capped lines of its two backends.
    ASSERT_TRUE(vandrel::test::wait_until([&] { return processes_naming(fake.string()).size() >= 2; }, 30s));
    const long start_kib = rss_kib(pid);
    const long long read_before = bytes_read(pid);
    long peak_kib = start_kib;
    const bool flooded = vandrel::test::wait_until([&] {
        peak_kib = std::max(peak_kib, rss_kib(pid));
        return bytes_read(pid) - read_before >= 256LL << 20;
    }, 120s, 100ms);
    EXPECT_TRUE(flooded) << "read " << (bytes_read(pid) - read_before) << " bytes of the flood";
    std::printf("resident set: %ld KiB once the children flood, %ld KiB at most over 256 MiB read\n", start_kib,
                peak_kib);
    EXPECT_LT(peak_kib - start_kib, 200 * 1024) << "from " << start_kib << " KiB to " << peak_kib << " KiB";

    const auto status = run_.stop(SIGTERM);
    ASSERT_TRUE(status) << run_.log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run_.log();
    // Nothing the program started runs on after it.
    EXPECT_TRUE(vandrel::test::wait_until([&] { return processes_naming(fake.string()).empty(); }, 60s))
        << processes_naming(fake.string()).size() << " left";
}

// Counts the statistics lines VANDREL_FRAME_STATS=continuous prints every
// two seconds of frames.
std::size_t frame_stat_lines(const std::string& log) {
    std::size_t n = 0;
    for (std::size_t at = log.find("frame stats:"); at != std::string::npos; at = log.find("frame stats:", at + 1)) ++n;
    return n;
}

TEST_F(RobustnessE2e, AWxmeFileOpensWhileTheServerNeverAnswers) {
    ASSERT_NO_FATAL_FAILURE(run_.create("vandrel-wxme-e2e", std::nullopt));
    // A "racket" whose every program (the language server included) reads
    // nothing and answers nothing.
    const fs::path fake = run_.write("silent-racket", "#!/bin/sh\nwhile :; do sleep 1; done\n");
    fs::permissions(fake, fs::perms::owner_all);
    run_.write("config/settings.json", "{\"racket_path\": \"" + fake.string() + "\"}");
    const fs::path file = run_.write("boxes.rkt", "#reader(lib\"read.ss\"\"wxme\")WXME0108 ## rest\n");

    ASSERT_NO_FATAL_FAILURE(run_.start({file.string()}, {"VANDREL_FRAME_STATS=continuous"}));
    // The window draws on while the answer is awaited.
    const std::size_t before = frame_stat_lines(run_.log());
    EXPECT_TRUE(vandrel::test::wait_until([&] { return frame_stat_lines(run_.log()) >= before + 3; }, 60s))
        << run_.log();

    const auto status = run_.stop(SIGTERM);
    ASSERT_TRUE(status) << run_.log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run_.log();
    EXPECT_TRUE(vandrel::test::wait_until([&] { return processes_naming(fake.string()).empty(); }, 60s));
}

}  // namespace
