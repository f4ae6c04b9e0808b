// The real program under Xvfb: the window starts with the software and the
// OpenGL renderers, clears the starting marker, draws, ends on SIGTERM, falls
// back when OpenGL is unusable, fails cleanly without a display, idles
// without using the CPU, and with the software renderer loads no GPU driver.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/xvfb_server.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::wait_until;
using test::cpu_ticks;
using test::read_file;

bool has_thread_named(pid_t pid, const std::string& name) {
    std::error_code ec;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::string comm = read_file(t.path() / "comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == name) return true;
    }
    return false;
}

// The test card program (not the application), the test
// process's PATH and leak-check options, and `more` environment entries.
std::vector<std::string> card_env(std::vector<std::string> more) {
    std::vector<std::string> env = {test::inherited_env("LSAN_OPTIONS")};
    if (std::getenv("PATH")) env.push_back(test::inherited_env("PATH"));
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// Processes of the program started by the run's one (relaunches), found by
// their configuration folder; killed when this is dropped.
class Relaunches {
public:
    explicit Relaunches(const test::ProgramRun& run) : run_(run) {}
    ~Relaunches() {
        for (pid_t p : adopted_) kill(p, SIGKILL);
    }
    Relaunches(const Relaunches&) = delete;
    Relaunches& operator=(const Relaunches&) = delete;

    std::optional<pid_t> find() {
        const fs::path config = run_.dir() / "config";
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t p = std::stoi(name);
            if (p == run_.pid()) continue;
            const std::string env = read_file(e.path() / "environ");
            if (env.find("VANDREL_CONFIG_DIR=" + config.string() + '\0') == std::string::npos) continue;
            std::error_code ec2;
            if (fs::read_symlink(e.path() / "exe", ec2) != fs::path(VANDREL_TEST_CARD_BINARY)) continue;
            adopted_.push_back(p);
            return p;
        }
        return std::nullopt;
    }

private:
    const test::ProgramRun& run_;
    std::vector<pid_t> adopted_;
};

class WindowTest : public ::testing::TestWithParam<std::string> {
protected:
    static void TearDownTestSuite() { test::XvfbServer::shared().stop(); }
    void SetUp() override {
        if (!test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    }
};

// The window is drawn, the marker goes after the third frame, the clear
// colour and the text are on screen, it idles, and SIGTERM ends it with 0.
TEST_P(WindowTest, StartsDrawsIdlesAndEndsOnTerm) {
    test::ProgramRun run;
    run.use_binary(VANDREL_TEST_CARD_BINARY);
    ASSERT_NO_FATAL_FAILURE(run.create("vandrel-window-test", std::nullopt));
    ASSERT_NO_FATAL_FAILURE(run.launch({}, card_env({"VANDREL_RENDERER=" + GetParam()})));
    ASSERT_TRUE(run.wait_drawn(60000ms, 60000ms)) << run.log();
    EXPECT_FALSE(fs::exists(run.dir() / "config" / "renderer")) << "a good start saves no renderer";

    // A screenshot of the whole screen: the window (1480 x 940) sits centred.
    const int left = (1600 - 1480) / 2, top = (1000 - 940) / 2;
    auto img = test::screenshot_when(run.display(), run.dir(), [&](const test::Screenshot& s) {
        const unsigned char* px = s.w == 1600 ? s.at(left + 700, top + 600) : nullptr;
        return px && std::abs(px[0] - 0x1e) <= 2 && std::abs(px[1] - 0x21) <= 2 && std::abs(px[2] - 0x27) <= 2;
    }, 10s);
    ASSERT_TRUE(img) << read_file(run.dir() / "import.log");
    ASSERT_EQ(img->w, 1600);
    const unsigned char* bg = img->at(left + 700, top + 600);
    EXPECT_NEAR(bg[0], 0x1e, 2);
    EXPECT_NEAR(bg[1], 0x21, 2);
    EXPECT_NEAR(bg[2], 0x27, 2);
    int bright = 0;  // the placeholder's text, light on the dark background
    for (int y = top; y < top + 100; ++y)
        for (int x = left; x < left + 300; ++x)
            if (img->at(x, y)[0] > 0xa0 && img->at(x, y)[1] > 0xa0) ++bright;
    EXPECT_GT(bright, 50);
    int outside = 0;  // the screen beyond the window stays black
    for (int x = 0; x < left - 2; ++x) outside += img->at(x, 500)[0];
    EXPECT_EQ(outside, 0);

    // Idle after frame 3: over five seconds the program never uses more than
    // one clock tick. The wait ends early on the state that fails; load
    // cannot make an idle program use CPU.
    const long before = cpu_ticks(run.pid());
    ASSERT_GE(before, 0);
    long after = before;
    EXPECT_FALSE(wait_until([&] { return (after = cpu_ticks(run.pid())) - before > 1; }, 5000ms, 100ms))
        << "clock ticks used while idle: " << after - before;

    ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
    auto status = run.wait(10000ms);
    ASSERT_TRUE(status) << "still running after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status)) << run.log();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << run.log();
}

// A TERM before the third frame is an orderly exit: status 0, no marker left
// to downgrade the next start.
TEST_P(WindowTest, TermRightAfterStartLeavesNoMarker) {
    test::ProgramRun run;
    run.use_binary(VANDREL_TEST_CARD_BINARY);
    ASSERT_NO_FATAL_FAILURE(run.create("vandrel-window-test", std::nullopt));
    ASSERT_NO_FATAL_FAILURE(run.launch({}, card_env({"VANDREL_RENDERER=" + GetParam()})));
    // The close-signal thread exists once SIGTERM is handled.
    ASSERT_TRUE(wait_until([&] { return has_thread_named(run.pid(), "close-signal"); }, 60000ms));
    ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
    auto status = run.wait(20000ms);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.log();
    EXPECT_FALSE(fs::exists(run.dir() / "config" / "starting"));
    EXPECT_FALSE(fs::exists(run.dir() / "config" / "renderer"));
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowTest, ::testing::Values("software", "opengl"),
                         [](const auto& info) { return std::string(info.param); });

class WindowFallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    }
};

// OpenGL unusable: the next renderer is saved and a new process starts with
// it forced and the same path arguments; the failed one ends with 0.
TEST_F(WindowFallbackTest, UnusableOpenGlRelaunchesWithSoftware) {
    test::ProgramRun run;
    run.use_binary(VANDREL_TEST_CARD_BINARY);
    ASSERT_NO_FATAL_FAILURE(run.create("vandrel-window-test", std::nullopt));
    Relaunches relaunches(run);  // dropped before the run
    ASSERT_NO_FATAL_FAILURE(run.launch({"first file.rkt", "-x", "--version"},
                                       card_env({"VANDREL_RENDERER=opengl", "LIBGL_DRIVERS_PATH=/nonexistent",
                                                 "__GLX_VENDOR_LIBRARY_NAME=nonexistent",
                                                 "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent"})));
    auto status = run.wait(30000ms);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.log();
    const std::string saved = read_file(run.dir() / "config" / "renderer");
    EXPECT_EQ(saved.substr(0, saved.find('\n')), "software");

    std::optional<pid_t> child;
    ASSERT_TRUE(wait_until([&] { return (child = relaunches.find()).has_value(); }, 60000ms));
    const std::string proc = "/proc/" + std::to_string(*child);
    std::string cmdline = read_file(proc + "/cmdline");
    EXPECT_EQ(cmdline, std::string(VANDREL_TEST_CARD_BINARY) + '\0' + "first file.rkt" + '\0' + "-x" + '\0' + "--version" + '\0');
    const std::string env = read_file(proc + "/environ");
    EXPECT_NE(env.find(std::string("\0VANDREL_RENDERER=software\0", 27)), std::string::npos);
    // The relaunched program runs with software and reaches its third frame.
    EXPECT_TRUE(wait_until([&] { return !fs::exists(run.dir() / "config" / "starting"); }, 60000ms));
    kill(*child, SIGTERM);
    EXPECT_TRUE(wait_until([&] { return !fs::exists(proc); }, 60000ms));
}

// The software renderer presents through the X server's own framebuffer:
// past its third frame the program has mapped no OpenGL or EGL library, no
// DRI or Vulkan driver and no LLVM (SDL's framebuffer acceleration would
// have loaded them all behind a hidden OpenGL renderer).
using WindowSoftwareTest = WindowFallbackTest;

TEST_F(WindowSoftwareTest, SoftwareRendererLoadsNoGpuDriver) {
    test::ProgramRun run;
    ASSERT_NO_FATAL_FAILURE(run.create("vandrel-window-test", std::nullopt));
    ASSERT_NO_FATAL_FAILURE(run.launch({}, {"VANDREL_RENDERER=software"}));
    ASSERT_TRUE(run.wait_drawn(60000ms, 60000ms)) << run.log();
    const std::string maps = read_file("/proc/" + std::to_string(run.pid()) + "/maps");
    ASSERT_NE(maps.find("libSDL2"), std::string::npos) << "no maps read";
    std::istringstream lines(maps);
    for (std::string line; std::getline(lines, line);) {
        const std::string file = line.substr(line.find_last_of('/') == std::string::npos ? 0 : line.find_last_of('/') + 1);
        for (const char* gpu : {"libGL", "libEGL", "_dri.so", "libLLVM", "libvulkan_", "libgallium", "libglapi"})
            EXPECT_EQ(file.find(gpu), std::string::npos) << line;
    }
    EXPECT_TRUE(run.stop()) << run.log();
}

// No display at all: the last renderer fails, a start-failure report is
// written and the program ends with "Error: " and status 1.
TEST(WindowNoDisplay, SoftwareWithoutDisplayFailsWithReport) {
    test::ProgramRun run;
    run.use_binary(VANDREL_TEST_CARD_BINARY);
    ASSERT_NO_FATAL_FAILURE(run.create("vandrel-window-test", std::nullopt, ""));
    // Bare keys: no DISPLAY and no WAYLAND_DISPLAY at all.
    ASSERT_NO_FATAL_FAILURE(run.launch({}, card_env({"DISPLAY", "WAYLAND_DISPLAY", "VANDREL_RENDERER=software"})));
    auto status = run.wait(10000ms);
    ASSERT_TRUE(status) << "no exit within 10 s";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << run.log();
    EXPECT_NE(run.log().find("Error: "), std::string::npos) << run.log();
    std::string reports;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(run.dir() / "config" / "crash-reports", ec)) reports += read_file(e.path());
    EXPECT_NE(reports.find("Could not start:"), std::string::npos) << reports;
}

}  // namespace
}  // namespace vandrel
