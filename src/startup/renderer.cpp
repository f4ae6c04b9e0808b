/*
 * Picks the renderer for a start and steps down a fallback chain when the last start did not get
 * far. A marker file in the config directory carries that knowledge between runs:
 * choose_startup_renderer looks for it and then writes it anew, and clear_starting_marker deletes
 * it once enough frames have passed. A marker found at start-up is therefore taken as a start cut
 * short. decide_startup_renderer expresses the decision as a list of actions without touching the
 * disk, and both share choose. The remaining code selects adapters, reads presentation switches,
 * parses arguments and prepares a relaunch.
 */
#include "startup/renderer.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "settings/config.h"
#include "platform/files.h"
#include "platform/subprocess.h"

namespace vandrel {

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

// Exists after following links, as the marker checks expect.
bool path_exists(const fs::path& path) {
    // This overload returns false on an error, so a path that can't be examined counts as absent.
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

// Set by the first call with a frame of 3 or more; later calls then return without touching the
// disk.
std::atomic<bool> g_starting_cleared{false};

}  // namespace

// ---------------------------------------------------------------------------
// Fallback chain and adapters
// ---------------------------------------------------------------------------

std::optional<Renderer> next_renderer(Renderer r) {
    // Walking on from Default gives Opengl, then Software, then none, so the chain ends after two
    // steps.
    switch (r) {
        case Renderer::Default:
        case Renderer::Dx12: return Renderer::Opengl;
        case Renderer::Opengl: return Renderer::Software;
        case Renderer::Software: return std::nullopt;
    }
    return std::nullopt;
}

std::expected<size_t, std::string> select_adapter(std::span<const AdapterInfo> adapters, Renderer r) {
    if (adapters.empty()) return std::unexpected(std::string("no graphics adapter found"));
    auto passes = [r](const AdapterInfo& a) {
        return r == Renderer::Software ? a.device == DeviceKind::Cpu : a.device != DeviceKind::Cpu;
    };
    for (size_t i = 0; i < adapters.size(); ++i)
        if (passes(adapters[i])) return i;
    // With no adapter of the wanted kind, an OpenGL one is preferred, then the first, so a
    // non-empty list always yields an index. Software with two GPU adapters, the second on OpenGL,
    // gives 1.
    for (size_t i = 0; i < adapters.size(); ++i)
        if (adapters[i].api == GraphicsApi::OpenGl) return i;
    return size_t{0};
}

// ---------------------------------------------------------------------------
// Presentation switches
// ---------------------------------------------------------------------------

PresentSwitches present_switches(Renderer r, const char* no_vsync, const char* frame_latency, const char* dither) {
    PresentSwitches s;
    // Presence alone decides: VANDREL_NO_VSYNC=0 turns vsync off too.
    s.vsync = no_vsync == nullptr;
    // Software gets 1 whatever the variable says; the others need the exact text "1", so "01" or
    // "3" leaves 2.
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
    // Lower frame numbers leave the marker in place, so a run that dies that early is noticed by
    // the next start.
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
    // An override wins even when the marker exists, and asks for no write, so a trial run does not
    // change the saved choice.
    if (forced) return {*forced, std::nullopt};
    // Software is the end of the chain, so a marker has nowhere to step down to.
    if (saved == Renderer::Software || !starting_exists) return {saved, std::nullopt};
    // The last start died before its third frame: one step down the chain, for good.
    Renderer next = next_renderer(saved).value_or(Renderer::Software);
    // Used now and also saved, so the next start continues from it: Default with a marker gives
    // Opengl, and another early death gives Software.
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
            // The write is only queued, so the text is updated here as well; otherwise the choice
            // below would start from Default.
            renderer_text = renderer_file_text(Renderer::Opengl);
        }
    }

    Renderer saved = renderer_text ? parse_renderer_file(*renderer_text) : Renderer::Default;
    auto [chosen, write] = choose(forced, saved, files.starting_exists);
    // This can follow the legacy write above, and the later one has to win, so the actions must be
    // carried out in list order.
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

    // Handled before read_saved_renderer, so that a renderer written here is the one read back
    // below.
    if (path_exists(dir / legacy_software_file_name)) {
        remove_quietly(dir / legacy_software_file_name);
        if (!path_exists(dir / renderer_file_name)) write_saved_renderer(Renderer::Opengl);
    }

    // The marker has to be looked for before write_empty_file creates it, or each start would seem
    // to follow a failed one.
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
    // Only the first argument is tested; a later "--version" is taken as a path, like any other
    // argument.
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
    // Index 0 is the program name. A null pointer becomes an empty string, since std::string can't
    // be built from null.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return parse_command_line(args);
}

// ---------------------------------------------------------------------------
// Relaunch
// ---------------------------------------------------------------------------

std::vector<std::string> relaunch_arguments(const fs::path& exe, std::span<const fs::path> paths) {
    // The executable goes first because parse_command_line skips that position; the paths follow
    // as raw bytes.
    std::vector<std::string> argv{exe.native()};
    for (const fs::path& p : paths) argv.push_back(p.native());
    return argv;
}

std::vector<std::string> relaunch_environment(std::span<const std::string> inherited, Renderer next) {
    constexpr std::string_view key = "VANDREL_RENDERER=";
    std::vector<std::string> env;
    // Inherited values are dropped so that the variable appears once and an old one can't shadow
    // the new. The key includes '=', so a longer name such as VANDREL_RENDERER_X is kept.
    for (const std::string& e : inherited)
        if (!e.starts_with(key)) env.push_back(e);
    env.push_back(std::string(key) + std::string(renderer_name(next)));
    return env;
}

void relaunch_self() {
    auto exe = own_executable();
    if (!exe) return;
    std::vector<std::string> argv{exe->native()};
    // Passes no paths and leaves current_environment() as it is, unlike the two builders above.
    spawn_detached(*exe, argv, current_environment());
}

}  // namespace vandrel
