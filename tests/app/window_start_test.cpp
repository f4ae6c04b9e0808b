// The window's options from the environment and the automation script, the
// device options per renderer, and the developer frame statistics.
#include "app/window_start.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/frame_stats.h"

namespace vandrel {
namespace {

// The size is taken only from a text that parses as a whole script: "steps" must be a list and
// "window" exactly two numbers. Other members are ignored, and each fault gives nullopt instead of
// a message.
TEST(ScriptWindowSize, ReadsOnlyAWellFormedPair) {
    struct Case {
        const char* text;
        std::optional<WindowSize> want;
    };
    const Case cases[] = {
        {R"({"steps": [], "window": [1280, 800]})", WindowSize{1280, 800}},
        {R"({"window": [1280.5, 800], "steps": [{"quit": true}], "other": 1})", WindowSize{1280.5f, 800}},
        {R"({"steps": []})", std::nullopt},
        {R"({"steps": [], "window": null})", std::nullopt},
        {R"({"window": [1280, 800]})", std::nullopt},  // no steps: the script does not parse
        {R"({"steps": [], "window": [1280]})", std::nullopt},
        {R"({"steps": [], "window": [1280, 800, 1]})", std::nullopt},
        {R"({"steps": [], "window": ["1280", 800]})", std::nullopt},
        {R"({"steps": {}, "window": [1280, 800]})", std::nullopt},
        {R"([1280, 800])", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(script_window_size(c.text), c.want) << c.text;
}

TEST(WindowOptions, DefaultsWithoutAutomation) {
    const gui::WindowOptions o = window_options(WindowEnv{}, "/tmp/store");
    EXPECT_EQ(o.title, "Vandrel");
    EXPECT_EQ(o.width, 1480);
    EXPECT_EQ(o.height, 940);
    EXPECT_EQ(o.min_width, 760);
    EXPECT_EQ(o.min_height, 480);
    EXPECT_TRUE(o.active);
    EXPECT_FALSE(o.always_below);
    EXPECT_TRUE(o.persist_window);
    EXPECT_EQ(o.storage_dir, "/tmp/store");
    // The embedded logo decodes to the window icon.
    ASSERT_EQ(o.icon_width, 256);
    ASSERT_EQ(o.icon_height, 256);
    ASSERT_EQ(o.icon_rgba.size(), 256u * 256u * 4u);
    // Row 128, column 128, alpha byte: (128 * 256 + 128) * 4 + 3 = 131587.
    EXPECT_GT(o.icon_rgba[(128 * 256 + 128) * 4 + 3], 0) << "the middle of the logo is opaque";
}

TEST(WindowOptions, AutomationTakesTheScriptSizeAndStaysInTheBackground) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    const std::string dir = testing::TempDir() + "/window_options_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string good = dir + "/good.json", bad = dir + "/bad.json";
    // The unnamed stream is destroyed at the end of the statement, so the script is flushed and
    // closed before window_options reads it.
    std::ofstream(good) << R"({"window": [1024, 700], "steps": []})";
    std::ofstream(bad) << R"({"window": [1024, 700]})";

    const gui::WindowOptions a = window_options(WindowEnv{good.c_str()}, "/s");
    EXPECT_EQ(a.width, 1024);
    EXPECT_EQ(a.height, 700);
    EXPECT_FALSE(a.active);
    EXPECT_TRUE(a.always_below);
    EXPECT_FALSE(a.persist_window);

    // A script that does not parse or cannot be read gives the default size, yet the run still
    // counts as automated: persist_window stays off.
    for (const std::string& path : {bad, dir + "/missing.json"}) {
        const gui::WindowOptions b = window_options(WindowEnv{path.c_str()}, "/s");
        EXPECT_EQ(b.width, 1480) << path;
        EXPECT_EQ(b.height, 940) << path;
        EXPECT_FALSE(b.persist_window) << path;
    }
    // A value that is not UTF-8 counts as no automation.
    const char not_utf8[] = "/tmp/\xff.json";
    // The byte 0xff occurs in no UTF-8 text; persist_window is back on, as without a variable.
    EXPECT_TRUE(window_options(WindowEnv{not_utf8}, "/s").persist_window);
    std::filesystem::remove_all(dir);
}

TEST(GpuOptions, RendererPicksTheDeviceAndSwitchesPassThrough) {
    const PresentSwitches s{.vsync = false, .frame_latency = 1, .dithering = false};
    EXPECT_EQ(gpu_options(Renderer::Software, s).kind, gui::GpuKind::Software);
    EXPECT_EQ(gpu_options(Renderer::Default, s).kind, gui::GpuKind::Vulkan);
    // Dx12 is served by the OpenGL device too, while Default goes to Vulkan.
    for (Renderer r : {Renderer::Opengl, Renderer::Dx12})
        EXPECT_EQ(gpu_options(r, s).kind, gui::GpuKind::OpenGl);
    const gui::GpuOptions g = gpu_options(Renderer::Opengl, s);
    EXPECT_FALSE(g.vsync);
    EXPECT_EQ(g.frame_latency, 1);
    EXPECT_FALSE(g.dithering);
}

gui::AdapterReport report(std::string name, std::string api, std::string device) {
    gui::AdapterReport r;
    r.name = std::move(name);
    r.api = std::move(api);
    r.device_type = std::move(device);
    return r;
}

TEST(AdapterInfo, FromTheWindowsReport) {
    const AdapterInfo gl = adapter_info(report("llvmpipe", "OpenGL", "Cpu"));
    EXPECT_EQ(describe_adapter(gl), "llvmpipe through OpenGL (CPU)");
    const AdapterInfo sw = adapter_info(report("SDL software renderer", "", "Cpu"));
    EXPECT_EQ(sw.api, GraphicsApi::Other);
    EXPECT_EQ(sw.device, DeviceKind::Cpu);
    EXPECT_EQ(adapter_info(report("x", "OpenGL", "IntegratedGpu")).device,
              DeviceKind::IntegratedGpu);
}

TEST(FormatDuration, UnitBySizeWithoutTrailingZeros) {
    // Zero and negative times both read 0ns; above that the value picks the unit, as 12.5e-6 s
    // becomes 12.5µs, and a fraction of zero is dropped, so 1.0 gives 1s and not 1.0s.
    EXPECT_EQ(format_duration(0), "0ns");
    EXPECT_EQ(format_duration(-1), "0ns");
    EXPECT_EQ(format_duration(850e-9), "850ns");
    EXPECT_EQ(format_duration(12.5e-6), "12.5µs");
    EXPECT_EQ(format_duration(1.2e-3), "1.2ms");
    EXPECT_EQ(format_duration(2.5), "2.5s");
    EXPECT_EQ(format_duration(1.0), "1s");
}

TEST(FrameStats, LineEveryTwoSecondsThenANewPeriod) {
    FrameStats stats;
    std::vector<std::string> lines;
    // 50 frames 0.05 s apart, each with a 1 ms ui pass and 2 ms of CPU; one
    // long pause between frames 20 and 21; the atlas shrinks once.
    double t = 0;
    // Frame 20 starts at 1.0 s and frame 21 at 1.5 s, so frame 31 starts at 2.0 s and ends at
    // 2.001 s: it is the one that yields the line, after 32 samples.
    for (int i = 0; i < 50; ++i) {
        FrameSample s;
        s.start = t;
        s.ui_seconds = 0.001;
        s.end = t + 0.001;
        // One slow frame gives the maximum of 4 ms; the mean over the period is (31 * 2 + 4) / 32,
        // about 2.06 ms.
        s.cpu_seconds = i == 10 ? 0.004 : 0.002;
        s.scroll_events = i % 10 == 0 ? 1 : 0;
        // The fill drops from 0.5 to 0.25 at frame 30; that fall is what the line counts as a
        // reset.
        s.atlas_fill = i < 30 ? 0.5f : 0.25f;
        if (auto line = stats.add(s)) {
            lines.push_back(*line);
            // Leaves at the first line, so stats enters the next period with nothing added to it.
            break;
        }
        t += i == 20 ? 0.5 : 0.05;
    }
    ASSERT_EQ(lines.size(), 1u);
    // The period starts at frame 0 and ends with the first frame ending after 2 s.
    EXPECT_NE(lines[0].find("frame stats: "), std::string::npos);
    EXPECT_NE(lines[0].find("ui avg 1ms max 1ms"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("frame cpu avg 2."), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("max 4.0ms"), std::string::npos) << lines[0];
    // A gap runs from the end of one frame to the start of the next: 1.5 - 1.001 = 0.499 s.
    EXPECT_NE(lines[0].find("longest gap 499ms"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("font atlas 25% full, 1 resets"), std::string::npos) << lines[0];
    // The next period counts from zero.
    FrameSample late;
    late.start = 100;
    late.end = 102.5;
    late.atlas_fill = 0.25f;
    // One sample lasting 2.5 s is long enough to close a period by itself.
    auto next = stats.add(late);
    ASSERT_TRUE(next);
    EXPECT_NE(next->find("0 scroll events"), std::string::npos) << *next;
    EXPECT_NE(next->find("0 resets"), std::string::npos) << *next;
}

}  // namespace
}  // namespace vandrel
