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

#include "support/files.h"
#include "support/program_run.h"
#include "support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vandrel::test::rss_kib;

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

// kill -9 of the program while its runner runs a busy loop and its language
// server expands a macro that sleeps: each backend notices its channel
// closing and ends, whatever it was doing.
TEST_F(RobustnessE2e, BackendsEndWhenTheProgramIsKilledMidWork) {
    ASSERT_NO_FATAL_FAILURE(run_.create("vandrel-kill9-e2e", R"({"cursor_blink": false, "restore_session": false})"));
    const std::string dir = run_.dir().string();
    run_.write("loop.rkt", "#lang racket/base\n(displayln \"looping\")\n(flush-output)\n(let loop () (loop))\n");
    run_.write("slow.rkt", "#lang racket/base\n(require (for-syntax racket/base))\n"
                           "(define-syntax (slow stx)\n"
                           "  (call-with-output-file \"" + dir + "/expanding\" void #:exists 'truncate)\n"
                           "  (sleep 600)\n  #'1)\n(slow)\n");
    std::string script = vandrel::test::read_file(fs::path(VANDREL_SOURCE_DIR) / "tests/e2e/scripts/kill_during_work.json");
    ASSERT_FALSE(script.empty());
    for (std::size_t at = script.find("$DIR"); at != std::string::npos; at = script.find("$DIR", at))
        script.replace(at, 4, dir);
    const fs::path script_path = run_.write("script.json", script);

    ASSERT_NO_FATAL_FAILURE(run_.launch({}, {"VANDREL_AUTOMATION=" + script_path.string()}));
    ASSERT_TRUE(vandrel::test::wait_until(
        [&] {
            return run_.log().find("automation: busy") != std::string::npos && fs::exists(run_.dir() / "expanding");
        },
        240s, 100ms))
        << run_.log();
    // The programs of the backends lie in the run's folder.
    const std::string needle = dir + "/";
    const std::size_t before = processes_naming(needle).size();
    ASSERT_GE(before, 2u) << "a runner and a language server";

    ASSERT_EQ(::kill(run_.pid(), SIGKILL), 0);
    const auto status = run_.wait(30s);
    ASSERT_TRUE(status && WIFSIGNALED(*status));
    EXPECT_TRUE(vandrel::test::wait_until([&] { return processes_naming(needle).empty(); }, 30s))
        << processes_naming(needle).size() << " of " << before << " backends left";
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

// Started under a file-size limit of 5000 KiB (ulimit -f 5000), the program
// saves a 6 MB file: the write fails with its error instead of killing the
// program, the save says so, the file on disk stays whole and no temporary
// is left. The limit is set on the program alone (by prlimit), never on the
// test process, whose output files it would cut. The cache folder starts
// empty, so the start writes its font atlas under the limit as well.
TEST_F(RobustnessE2e, ASavePastTheFileSizeLimitFailsAndTheProgramLives) {
    ASSERT_NO_FATAL_FAILURE(run_.create("vandrel-fsize-e2e", R"({"cursor_blink": false, "restore_session": false,
        "racket_path": "/nonexistent"})"));
    std::string big;
    for (int i = 0; big.size() < 6'000'000; ++i) big += "; line " + std::to_string(i) + " of a file past the limit\n";
    const fs::path file = run_.write("big.rkt", big);
    const fs::path script = run_.write("script.json", R"({"window": [900, 640], "steps": [
        {"open": ")" + file.string() + R"("}, {"wait_frames": 3}, {"key": "ctrl+end"}, {"type": "x"},
        {"key": "ctrl+s"}, {"wait_until": "toast-has:Save failed"}, {"log": "told"}, {"wait_frames": 3},
        {"quit": true}]})");
    run_.use_binary("/usr/bin/prlimit");
    ASSERT_NO_FATAL_FAILURE(run_.launch({"--fsize=5120000", VANDREL_BINARY},
                                        {"VANDREL_AUTOMATION=" + script.string(),
                                         "XDG_CACHE_HOME=" + (run_.dir() / "empty-cache").string()}));
    const auto status = run_.wait(180s);
    ASSERT_TRUE(status) << "the program did not end; its log:\n" << run_.log();
    const std::string log = run_.log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << "\n" << log;
    EXPECT_NE(log.find("automation: toast Save failed: " + file.string() + ": File too large"), std::string::npos) << log;
    EXPECT_EQ(vandrel::test::read_file(file), big);
    for (const auto& entry : fs::directory_iterator(run_.dir()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".big.rkt.vandrel-tmp")) << entry.path();
}

}  // namespace
