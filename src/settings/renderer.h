// The GPU renderer setting: the renderer names, the saved choice
// (config_dir()/renderer) that the Settings page changes, and the
// process-wide record of the renderer and adapter this run uses.
//
// [SECTION] Renderer names
// [SECTION] The saved renderer (config_dir()/renderer)
// [SECTION] Process-wide record of this run (renderer, adapter)
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// ---------------------------------------------------------------------------
// [SECTION] The saved renderer (config_dir()/renderer)
// ---------------------------------------------------------------------------

inline constexpr std::string_view renderer_file_name = "renderer";

// The file's contents for `r`: its name, a line feed, the comment line and a line feed.
std::string renderer_file_text(Renderer r);
// The renderer named by a renderer file's contents: its first line, trimmed;
// `Default` for text that is not UTF-8, empty or names nothing.
Renderer parse_renderer_file(std::string_view contents);
// The saved renderer; `Default` when the file is missing or unreadable too.
Renderer read_saved_renderer();
// Replaces the renderer file; a failure is told once (write_record_file).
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

}  // namespace vandrel
