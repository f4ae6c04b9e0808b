// The windowed half of start-up: the window's options from the environment
// and the automation script, the run loop with the application, and what
// happens when it ends or cannot start.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "startup/renderer.h"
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

// The `window` pair an automation script's text asks for (width, height);
// none for any fault. The script reader sits above start-up, so the program
// hands it in.
using ScriptWindowSize = std::function<std::optional<std::pair<float, float>>(std::string_view script_text)>;

// The environment as start-up reads it (nullptr for an unset variable).
struct WindowEnv {
    const char* automation = nullptr;  // VANDREL_AUTOMATION
};
WindowEnv window_env_from_process();

// Window options: title, sizes (the script's size when `automation` names a
// readable script that has one by `script_size`), and under automation no
// focus, below other windows, no kept geometry. `storage_dir` keeps geometry
// and imgui.ini.
gui::WindowOptions window_options(const WindowEnv& env, const std::filesystem::path& storage_dir,
                                  const ScriptWindowSize& script_size);

// The device options for `r` with the presentation switches.
gui::GpuOptions gpu_options(Renderer r, const PresentSwitches& switches);

// What the window reported about its device, in the crash reports' terms.
AdapterInfo adapter_info(const gui::AdapterReport& report);

// After the run loop failed to start with `error`: saves the next renderer,
// removes the marker and relaunches with it, giving exit status 0; at the end
// of the chain, or when the relaunch fails, writes the start-failure crash
// report, prints "Error: {error}" on stderr and gives exit status 1.
int recover_from_start_error(std::string_view error, std::span<const std::filesystem::path> paths);

// What the program hands start-up: the application the window runs (the
// renderer tests run a test card of their own through the same start) and
// how a script names the window's size.
using AppFactory =
    std::function<std::unique_ptr<gui::Application>(gui::Context&, std::vector<std::filesystem::path>)>;
struct ProgramParts {
    AppFactory make_app;
    ScriptWindowSize script_window_size;
    // Work to start before the window opens (none for a test card).
    std::function<void()> before_window;
};

// Opens the window with the renderer of this run and runs the application
// until the window closes; then ends the process with status 0 (stdio
// flushed, no static destructors, since threads may still be running).
// When the window cannot start, returns the exit status of the fallback
// (a relaunch with the next renderer: 0; a start-failure report: 1).
int run_window(Renderer renderer, std::span<const std::filesystem::path> paths, const ProgramParts& parts);

// Everything from the command line to the window's end: main's body.
int run_vandrel(int argc, char** argv, const ProgramParts& parts);

}  // namespace vandrel
