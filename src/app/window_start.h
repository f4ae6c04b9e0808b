// The windowed half of start-up: the window's options from the environment
// and the automation script, the run loop with the application, and what
// happens when it ends or cannot start.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/renderer.h"
#include "gui/run.h"

namespace vandrel {

inline constexpr float default_window_width = 1480;
inline constexpr float default_window_height = 940;
inline constexpr float min_window_width = 760;
inline constexpr float min_window_height = 480;

struct WindowSize {
    float width = default_window_width;
    float height = default_window_height;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The `window` pair of an automation script's text, read as start-up needs
// it: a JSON object with a `steps` array and `window` as two numbers. Any
// fault (not JSON, no steps, a bad pair) gives none, silently.
std::optional<WindowSize> script_window_size(std::string_view script_text);

// The environment as start-up reads it (nullptr for an unset variable).
struct WindowEnv {
    const char* automation = nullptr;  // VANDREL_AUTOMATION
};
WindowEnv window_env_from_process();

// Window options: title, sizes (the script's size when `automation` names a
// readable script that has one), and under automation no focus, below other
// windows, no kept geometry. `storage_dir` keeps geometry and imgui.ini.
gui::WindowOptions window_options(const WindowEnv& env, const std::filesystem::path& storage_dir);

// The device options for `r` with the presentation switches.
gui::GpuOptions gpu_options(Renderer r, const PresentSwitches& switches);

// What the window reported about its device, in the crash reports' terms.
AdapterInfo adapter_info(const gui::AdapterReport& report);

// Opens the window with the renderer of this run and runs the application
// until the window closes; then ends the process with status 0 (stdio
// flushed, no static destructors, since threads may still be running).
// When the window cannot start, returns the exit status of the fallback
// (a relaunch with the next renderer: 0; a start-failure report: 1).
// `make_app` gives the application the window runs (the renderer tests run
// a test card of their own through the same start).
using AppFactory =
    std::function<std::unique_ptr<gui::Application>(gui::Context&, std::vector<std::filesystem::path>)>;
int run_window(Renderer renderer, std::span<const std::filesystem::path> paths, const AppFactory& make_app);

// The application object of the program.
std::unique_ptr<gui::Application> make_main_app(gui::Context& ctx, std::vector<std::filesystem::path> paths);

// Everything from the command line to the window's end: main's body.
int run_program(int argc, char** argv, const AppFactory& make_app);

}  // namespace vandrel
