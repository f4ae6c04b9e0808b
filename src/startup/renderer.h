// Start-up without the window: the command line, the GPU renderer choice at
// start (its names and saved setting are settings/renderer.h), start-up
// marker and fallback chain, and relaunching.
//
// [SECTION] Fallback chain, marker files and adapters
// [SECTION] Presentation switches
// [SECTION] The starting marker
// [SECTION] The start-up decision (pure) and its application
// [SECTION] Command line
// [SECTION] Relaunch
//
// main() calls, in order: parse_command_line, install_crash_hook (crash.h),
// choose_startup_renderer; then opens the window with renderer_of_this_run().
// When the run loop fails to start it calls recover_from_start_error
// (window_start.h) and exits with its result; an orderly exit before the
// third frame calls remove_starting_marker. The logic pass calls
// clear_starting_marker(frame).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/renderer.h"

namespace vandrel {

// ---------------------------------------------------------------------------
// [SECTION] Fallback chain, marker files and adapters
// ---------------------------------------------------------------------------

// The renderer tried after a failed start: default and dx12 → opengl,
// opengl → software, software → none.
std::optional<Renderer> next_renderer(Renderer r);

inline constexpr std::string_view starting_file_name = "starting";
inline constexpr std::string_view legacy_software_file_name = "software-rendering";

// The adapter to use for renderer `r` (not `Default`, which leaves the choice
// to the GPU layer): the first passing the renderer's predicate (software: a
// CPU device; dx12, opengl: anything else), else the first OpenGL one, else
// the first. Fails with "no graphics adapter found" for an empty list.
std::expected<size_t, std::string> select_adapter(std::span<const AdapterInfo> adapters, Renderer r);

// ---------------------------------------------------------------------------
// [SECTION] Presentation switches
// ---------------------------------------------------------------------------

struct PresentSwitches {
    bool vsync = true;      // off when VANDREL_NO_VSYNC is present at all
    int frame_latency = 2;  // 1 for software or VANDREL_FRAME_LATENCY exactly "1"
    bool dithering = true;  // off when VANDREL_DITHER is exactly "0"
    friend bool operator==(const PresentSwitches&, const PresentSwitches&) = default;
};
// From the raw variable values (nullptr when unset).
PresentSwitches present_switches(Renderer r, const char* no_vsync, const char* frame_latency, const char* dither);
// The same from the process environment.
PresentSwitches present_switches_from_env(Renderer r);

// ---------------------------------------------------------------------------
// [SECTION] The starting marker
// ---------------------------------------------------------------------------

// Frame numbers start at 0. Below 3 nothing happens; the first call with 3 or
// more (once per process) removes the starting marker, ignoring errors.
void clear_starting_marker(uint64_t frame);
// Removes the marker now: for exits the program takes by itself before the
// third frame, which must not count as a failed start.
void remove_starting_marker();

// ---------------------------------------------------------------------------
// [SECTION] The start-up decision (pure) and its application
// ---------------------------------------------------------------------------

// The state of the configuration directory's files before the decision.
struct StartupFiles {
    bool renderer_exists = false;              // the renderer file is there (readable or not)
    std::optional<std::string> renderer_text;  // its contents when it could be read
    bool starting_exists = false;              // the previous start never reached frame 3
    bool legacy_exists = false;                // software-rendering of an older release
};

enum class MarkerActionKind { RemoveLegacyMarker, WriteRenderer, WriteStarting };

struct MarkerAction {
    MarkerActionKind kind = MarkerActionKind::WriteStarting;
    Renderer renderer = Renderer::Default;  // for WriteRenderer
    friend bool operator==(const MarkerAction&, const MarkerAction&) = default;
};

struct StartupDecision {
    Renderer renderer = Renderer::Default;  // the renderer in force for this run
    std::vector<MarkerAction> actions;        // file changes, in the order they happen
    friend bool operator==(const StartupDecision&, const StartupDecision&) = default;
};

// The renderer of this run and the file changes, from the raw VANDREL_RENDERER
// value (none when unset) and the files, assuming every write succeeds.
StartupDecision decide_startup_renderer(std::optional<std::string_view> renderer_var, const StartupFiles& files);

// Reads the files of `dir` as decide_startup_renderer wants them.
StartupFiles read_startup_files(const std::filesystem::path& dir);

// Start-up on the real configuration directory: reads VANDREL_RENDERER,
// creates the directory, migrates the legacy marker, chooses the renderer
// (re-reading what the migration wrote), writes the starting marker and
// records the renderer of this run. File errors are ignored.
Renderer choose_startup_renderer();

// ---------------------------------------------------------------------------
// [SECTION] Command line
// ---------------------------------------------------------------------------

struct CommandLine {
    bool print_version = false;                // "--version" as the first argument
    std::vector<std::filesystem::path> paths;  // every argument otherwise, in order
    friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

// `args` are the arguments after the program name, as raw bytes: arguments
// that are not UTF-8 stay paths; "--version" anywhere but first is a path.
CommandLine parse_command_line(std::span<const std::string> args);
CommandLine parse_command_line(int argc, char** argv);

// ---------------------------------------------------------------------------
// [SECTION] Relaunch
// ---------------------------------------------------------------------------

// argv of a fallback relaunch: the executable then the paths, in order.
std::vector<std::string> relaunch_arguments(const std::filesystem::path& exe,
                                            std::span<const std::filesystem::path> paths);
// The environment of a fallback relaunch: `inherited` ("NAME=value" entries)
// without any VANDREL_RENDERER, plus VANDREL_RENDERER set to `next`.
std::vector<std::string> relaunch_environment(std::span<const std::string> inherited, Renderer next);
// Restart: the own executable without arguments and the inherited environment.
// Failures are ignored.
void relaunch_self();

}  // namespace vandrel
