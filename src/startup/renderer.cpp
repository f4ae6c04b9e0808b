#include "startup/renderer.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "settings/config.h"
#include "platform/atomic_write.h"
#include "platform/files.h"
#include "platform/subprocess.h"
#include "platform/utf8_text.h"

namespace vandrel {

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

// Exists after following links, as the marker checks expect.
bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

void write_empty_file(const fs::path& path) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) std::fclose(f);
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// A write-once value that any thread may read once it is set.
template <class T>
class WriteOnce {
public:
    bool set(T value) {
        int expected = 0;
        if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return false;
        value_.emplace(std::move(value));
        state_.store(2, std::memory_order_release);
        return true;
    }
    std::optional<T> get() const {
        if (state_.load(std::memory_order_acquire) != 2) return std::nullopt;
        return value_;
    }

private:
    std::atomic<int> state_{0};  // 0 empty, 1 being written, 2 set
    std::optional<T> value_;
};

// Never destroyed: threads may still read them while the process ends.
WriteOnce<Renderer>& run_renderer_cell() {
    static auto* cell = new WriteOnce<Renderer>();
    return *cell;
}
WriteOnce<std::string>& adapter_cell() {
    static auto* cell = new WriteOnce<std::string>();
    return *cell;
}

std::atomic<bool> g_starting_cleared{false};

}  // namespace

// ---------------------------------------------------------------------------
// Renderer names
// ---------------------------------------------------------------------------

std::string_view renderer_name(Renderer r) {
    switch (r) {
        case Renderer::Default: return "default";
        case Renderer::Dx12: return "dx12";
        case Renderer::Opengl: return "opengl";
        case Renderer::Software: return "software";
    }
    return "default";
}

std::string_view renderer_display_name(Renderer r) {
    switch (r) {
        case Renderer::Default: return "Automatic";
        case Renderer::Dx12: return "DirectX 12";
        case Renderer::Opengl: return "OpenGL";
        case Renderer::Software: return "Software (CPU)";
    }
    return "Automatic";
}

std::optional<Renderer> parse_renderer_name(std::string_view text) {
    auto trimmed = utf8::trim_white_space(text);
    if (!trimmed) return std::nullopt;
    for (Renderer r : {Renderer::Default, Renderer::Dx12, Renderer::Opengl, Renderer::Software})
        if (*trimmed == renderer_name(r)) return r;
    return std::nullopt;
}

std::optional<Renderer> next_renderer(Renderer r) {
    switch (r) {
        case Renderer::Default:
        case Renderer::Dx12: return Renderer::Opengl;
        case Renderer::Opengl: return Renderer::Software;
        case Renderer::Software: return std::nullopt;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The saved renderer
// ---------------------------------------------------------------------------

std::string renderer_file_text(Renderer r) {
    std::string text(renderer_name(r));
    text += "\n# Vandrel's renderer on this machine (the default failed). Delete this file to try the default again.\n";
    return text;
}

Renderer parse_renderer_file(std::string_view contents) {
    // The whole file must be text, as a text read of it would demand.
    if (contents.empty() || !utf8::is_valid(contents)) return Renderer::Default;
    std::string_view first = contents.substr(0, contents.find('\n'));
    return parse_renderer_name(first).value_or(Renderer::Default);
}

Renderer read_saved_renderer() {
    auto text = read_whole_file(config_dir() / renderer_file_name);
    return text ? parse_renderer_file(*text) : Renderer::Default;
}

void write_saved_renderer(Renderer r) {
    (void)atomic_write_private(config_dir() / renderer_file_name, renderer_file_text(r));
}

void set_saved_renderer(Renderer r) {
    if (r == Renderer::Default)
        remove_quietly(config_dir() / renderer_file_name);
    else
        write_saved_renderer(r);
}

std::optional<Renderer> renderer_override(const char* value) {
    if (!value) return std::nullopt;
    return parse_renderer_name(value);
}

Renderer renderer_in_force() {
    if (auto forced = renderer_override(std::getenv("VANDREL_RENDERER"))) return *forced;
    return read_saved_renderer();
}

// ---------------------------------------------------------------------------
// Process-wide record
// ---------------------------------------------------------------------------

std::optional<Renderer> renderer_of_this_run() { return run_renderer_cell().get(); }

bool set_renderer_of_this_run(Renderer r) { return run_renderer_cell().set(r); }

std::string describe_adapter(const AdapterInfo& adapter) {
    std::string_view api = "an unknown API";
    switch (adapter.api) {
        case GraphicsApi::Vulkan: api = "Vulkan"; break;
        case GraphicsApi::Metal: api = "Metal"; break;
        case GraphicsApi::Dx12: api = "DirectX 12"; break;
        case GraphicsApi::OpenGl: api = "OpenGL"; break;
        case GraphicsApi::Other: break;
    }
    std::string_view kind = "GPU";
    if (adapter.device == DeviceKind::Cpu) kind = "CPU";
    if (adapter.device == DeviceKind::IntegratedGpu) kind = "integrated GPU";
    std::string out = adapter.name;
    out += " through ";
    out += api;
    out += " (";
    out += kind;
    out += ")";
    return out;
}

void record_adapter_description(const AdapterInfo& adapter) { adapter_cell().set(describe_adapter(adapter)); }

std::optional<std::string> adapter_description() { return adapter_cell().get(); }

std::expected<size_t, std::string> select_adapter(std::span<const AdapterInfo> adapters, Renderer r) {
    if (adapters.empty()) return std::unexpected(std::string("no graphics adapter found"));
    auto passes = [r](const AdapterInfo& a) {
        return r == Renderer::Software ? a.device == DeviceKind::Cpu : a.device != DeviceKind::Cpu;
    };
    for (size_t i = 0; i < adapters.size(); ++i)
        if (passes(adapters[i])) return i;
    for (size_t i = 0; i < adapters.size(); ++i)
        if (adapters[i].api == GraphicsApi::OpenGl) return i;
    return size_t{0};
}

// ---------------------------------------------------------------------------
// Presentation switches
// ---------------------------------------------------------------------------

PresentSwitches present_switches(Renderer r, const char* no_vsync, const char* frame_latency, const char* dither) {
    PresentSwitches s;
    s.vsync = no_vsync == nullptr;
    s.frame_latency = (r == Renderer::Software || (frame_latency && std::string_view(frame_latency) == "1")) ? 1 : 2;
    s.dithering = !(dither && std::string_view(dither) == "0");
    return s;
}

PresentSwitches present_switches_from_env(Renderer r) {
    return present_switches(r, std::getenv("VANDREL_NO_VSYNC"), std::getenv("VANDREL_FRAME_LATENCY"),
                            std::getenv("VANDREL_DITHER"));
}

// ---------------------------------------------------------------------------
// The starting marker
// ---------------------------------------------------------------------------

void clear_starting_marker(uint64_t frame) {
    if (frame < 3) return;
    if (g_starting_cleared.exchange(true)) return;
    remove_starting_marker();
}

void remove_starting_marker() { remove_quietly(config_dir() / starting_file_name); }

// ---------------------------------------------------------------------------
// The start-up decision
// ---------------------------------------------------------------------------

namespace {

// The choice of renderer alone: the renderer and the file it writes, from the override, the
// saved renderer and the marker.
std::pair<Renderer, std::optional<Renderer>> choose(std::optional<Renderer> forced, Renderer saved,
                                                    bool starting_exists) {
    if (forced) return {*forced, std::nullopt};
    if (saved == Renderer::Software || !starting_exists) return {saved, std::nullopt};
    // The last start died before its third frame: one step down the chain, for good.
    Renderer next = next_renderer(saved).value_or(Renderer::Software);
    return {next, next};
}

}  // namespace

StartupDecision decide_startup_renderer(std::optional<std::string_view> renderer_var, const StartupFiles& files) {
    StartupDecision d;
    std::optional<Renderer> forced = renderer_var ? parse_renderer_name(*renderer_var) : std::nullopt;

    std::optional<std::string> renderer_text = files.renderer_text;
    if (files.legacy_exists) {
        d.actions.push_back({MarkerActionKind::RemoveLegacyMarker});
        if (!files.renderer_exists) {
            d.actions.push_back({MarkerActionKind::WriteRenderer, Renderer::Opengl});
            renderer_text = renderer_file_text(Renderer::Opengl);
        }
    }

    Renderer saved = renderer_text ? parse_renderer_file(*renderer_text) : Renderer::Default;
    auto [chosen, write] = choose(forced, saved, files.starting_exists);
    if (write) d.actions.push_back({MarkerActionKind::WriteRenderer, *write});
    d.actions.push_back({MarkerActionKind::WriteStarting});
    d.renderer = chosen;
    return d;
}

StartupFiles read_startup_files(const fs::path& dir) {
    StartupFiles f;
    f.renderer_exists = path_exists(dir / renderer_file_name);
    if (f.renderer_exists) f.renderer_text = read_whole_file(dir / renderer_file_name);
    f.starting_exists = path_exists(dir / starting_file_name);
    f.legacy_exists = path_exists(dir / legacy_software_file_name);
    return f;
}

Renderer choose_startup_renderer() {
    std::optional<Renderer> forced = renderer_override(std::getenv("VANDREL_RENDERER"));

    const fs::path dir = config_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);  // 0777 less the umask; a failure leaves the defaults

    if (path_exists(dir / legacy_software_file_name)) {
        remove_quietly(dir / legacy_software_file_name);
        if (!path_exists(dir / renderer_file_name)) write_saved_renderer(Renderer::Opengl);
    }

    auto [chosen, write] = choose(forced, read_saved_renderer(), path_exists(dir / starting_file_name));
    if (write) write_saved_renderer(*write);

    write_empty_file(dir / starting_file_name);
    set_renderer_of_this_run(chosen);
    return chosen;
}

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

CommandLine parse_command_line(std::span<const std::string> args) {
    CommandLine cl;
    if (!args.empty() && args.front() == "--version") {
        cl.print_version = true;
        return cl;
    }
    // Paths are bytes on Linux, so an argument that is not UTF-8 is still a path.
    for (const std::string& a : args) cl.paths.emplace_back(a);
    return cl;
}

CommandLine parse_command_line(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return parse_command_line(args);
}

// ---------------------------------------------------------------------------
// Relaunch
// ---------------------------------------------------------------------------

std::vector<std::string> relaunch_arguments(const fs::path& exe, std::span<const fs::path> paths) {
    std::vector<std::string> argv{exe.native()};
    for (const fs::path& p : paths) argv.push_back(p.native());
    return argv;
}

std::vector<std::string> relaunch_environment(std::span<const std::string> inherited, Renderer next) {
    constexpr std::string_view key = "VANDREL_RENDERER=";
    std::vector<std::string> env;
    for (const std::string& e : inherited)
        if (!e.starts_with(key)) env.push_back(e);
    env.push_back(std::string(key) + std::string(renderer_name(next)));
    return env;
}

void relaunch_self() {
    auto exe = own_executable();
    if (!exe) return;
    std::vector<std::string> argv{exe->native()};
    spawn_detached(*exe, argv, current_environment());
}

}  // namespace vandrel
