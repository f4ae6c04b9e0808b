// The window's options from the environment and the automation script, and
// the device options per renderer.
#include "startup/window_start.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "automation/automation_script.h"

namespace vandrel {
namespace {

// Checks the pure mappings around startup: `window_options` turns an environment value, a storage
// folder and a script-size reader into window options, `gpu_options` turns a renderer and its
// switches into device options, and `adapter_info` turns the window's report into the form
// `describe_adapter` prints. The tests share no state and open no window. Only the automation test
// touches the disk, for the scripts it writes.
TEST(WindowOptions, DefaultsWithoutAutomation) {
    const gui::WindowOptions o = window_options(WindowEnv{}, "/tmp/store", automation::script_window_size);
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
    // Pixels are four bytes each, row by row, with alpha last: row 128, column 128 is pixel 32896,
    // so its alpha is byte 131587.
    EXPECT_GT(o.icon_rgba[(128 * 256 + 128) * 4 + 3], 0) << "the middle of the logo is opaque";
}

TEST(WindowOptions, AutomationTakesTheScriptSizeAndStaysInTheBackground) {
    // The process id keeps test programs running at the same time out of each other's folder.
    const std::string dir = testing::TempDir() + "/window_options_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string good = dir + "/good.json", bad = dir + "/bad.json";
    std::ofstream(good) << R"({"window": [1024, 700], "steps": []})";
    // Valid JSON with a usable size but no `steps`, so the size must not be taken from it.
    std::ofstream(bad) << R"({"window": [1024, 700]})";

    const gui::WindowOptions a = window_options(WindowEnv{good.c_str()}, "/s", automation::script_window_size);
    EXPECT_EQ(a.width, 1024);
    EXPECT_EQ(a.height, 700);
    EXPECT_FALSE(a.active);
    EXPECT_TRUE(a.always_below);
    EXPECT_FALSE(a.persist_window);

    // An unusable script loses only its size: the defaults return, yet the run still counts as
    // automation and `persist_window` stays false.
    for (const std::string& path : {bad, dir + "/missing.json"}) {
        const gui::WindowOptions b = window_options(WindowEnv{path.c_str()}, "/s", automation::script_window_size);
        EXPECT_EQ(b.width, 1480) << path;
        EXPECT_EQ(b.height, 940) << path;
        EXPECT_FALSE(b.persist_window) << path;
    }
    // A value that is not UTF-8 counts as no automation.
    const char not_utf8[] = "/tmp/\xff.json";
    // The byte 0xFF never occurs in UTF-8. `persist_window` being true sets this case apart from
    // the unusable scripts above.
    EXPECT_TRUE(window_options(WindowEnv{not_utf8}, "/s", automation::script_window_size).persist_window);
    std::filesystem::remove_all(dir);
}

TEST(GpuOptions, RendererPicksTheDeviceAndSwitchesPassThrough) {
    const PresentSwitches s{.vsync = false, .frame_latency = 1, .dithering = false};
    EXPECT_EQ(gpu_options(Renderer::Software, s).kind, gui::GpuKind::Software);
    EXPECT_EQ(gpu_options(Renderer::Default, s).kind, gui::GpuKind::Vulkan);
    // Dx12 has no kind of its own here and shares OpenGL's.
    for (Renderer r : {Renderer::Opengl, Renderer::Dx12})
        EXPECT_EQ(gpu_options(r, s).kind, gui::GpuKind::OpenGl);
    const gui::GpuOptions g = gpu_options(Renderer::Opengl, s);
    EXPECT_FALSE(g.vsync);
    EXPECT_EQ(g.frame_latency, 1);
    EXPECT_FALSE(g.dithering);
}

// All three parameters are strings, so swapped arguments would still compile; the order is name,
// API, device type.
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

}  // namespace
}  // namespace vandrel
