// Start-up without the window: the command line, the GPU renderer choice with
// its saved setting, start-up marker and fallback chain, and relaunching.
//
// [SECTION] Renderer names
// [SECTION] The saved renderer (config_dir()/renderer)
// [SECTION] Process-wide record of this run (renderer, adapter)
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

namespace vandrel {

// ---------------------------------------------------------------------------
// [SECTION] Renderer names
// ---------------------------------------------------------------------------

// The GPU renderer choice, fixed for the life of a process.
enum class Renderer { Default, Dx12, Opengl, Software };

// "default", "dx12", "opengl", "software": the values of VANDREL_RENDERER and
// the first line of the renderer file.
std::string_view renderer_name(Renderer r);
// "Automatic", "DirectX 12", "OpenGL", "Software (CPU)".
std::string_view renderer_display_name(Renderer r);
// Trims Unicode white space at both ends, then compares exactly (case matters).
// Text that is not valid UTF-8 names nothing.
std::optional<Renderer> parse_renderer_name(std::string_view text);
// The renderer tried after a failed start: default and dx12 → opengl,
// opengl → software, software → none.
std::optional<Renderer> next_renderer(Renderer r);

// ---------------------------------------------------------------------------
// [SECTION] The saved renderer (config_dir()/renderer)
// ---------------------------------------------------------------------------

inline constexpr std::string_view renderer_file_name = "renderer";
inline constexpr std::string_view starting_file_name = "starting";
inline constexpr std::string_view legacy_software_file_name = "software-rendering";

// The file's contents for `r`: its name, a line feed, the comment line and a line feed.
std::string renderer_file_text(Renderer r);
// The renderer named by a renderer file's contents: its first line, trimmed;
// `Default` for text that is not UTF-8, empty or names nothing.
Renderer parse_renderer_file(std::string_view contents);
// The saved renderer; `Default` when the file is missing or unreadable too.
Renderer read_saved_renderer();
// Replaces the renderer file; errors are ignored.
void write_saved_renderer(Renderer r);
// For the settings page: `Default` removes the file, others are written.
// Nothing changes in the running process.
void set_saved_renderer(Renderer r);
// VANDREL_RENDERER when it names a renderer, else the saved one (the starting
// marker is not consulted).
Renderer renderer_in_force();
// The override from a raw VANDREL_RENDERER value (nullptr when unset).
std::optional<Renderer> renderer_override(const char* value);

// ---------------------------------------------------------------------------
// [SECTION] Process-wide record of this run (renderer, adapter)
// ---------------------------------------------------------------------------
// Both are written once (later attempts are ignored) and readable from any
// thread, the crash hook included.

std::optional<Renderer> renderer_of_this_run();
// Returns false when a renderer was already recorded.
bool set_renderer_of_this_run(Renderer r);

enum class GraphicsApi { Vulkan, Metal, Dx12, OpenGl, Other };
enum class DeviceKind { Cpu, IntegratedGpu, DiscreteGpu, VirtualGpu, Other };

// What the GPU layer tells about one adapter.
struct AdapterInfo {
    std::string name;  // the driver's adapter name
    GraphicsApi api = GraphicsApi::Other;
    DeviceKind device = DeviceKind::Other;
    friend bool operator==(const AdapterInfo&, const AdapterInfo&) = default;
};

// "{name} through {API} ({kind})", e.g. "llvmpipe through OpenGL (CPU)".
std::string describe_adapter(const AdapterInfo& adapter);
// Stores describe_adapter(adapter) unless a description is already recorded.
void record_adapter_description(const AdapterInfo& adapter);
std::optional<std::string> adapter_description();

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
