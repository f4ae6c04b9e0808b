#include "startup/window_start.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "startup/crash.h"
#include "gui/fonts.h"
#include "platform/version.h"
#include "platform/files.h"
#include "platform/png.h"
#include "platform/resources.h"
#include "platform/subprocess.h"
#include "platform/utf8_text.h"
#include "platform/xdg.h"

namespace vandrel {

WindowEnv window_env_from_process() {
    WindowEnv env;
    env.automation = std::getenv("VANDREL_AUTOMATION");
    return env;
}

gui::WindowOptions window_options(const WindowEnv& env, const std::filesystem::path& storage_dir,
                                  const ScriptWindowSize& script_size) {
    gui::WindowOptions o;
    o.title = "Vandrel";
    o.app_id = "org.vandrel.Vandrel";
    o.width = default_window_width;
    o.height = default_window_height;
    o.min_width = min_window_width;
    o.min_height = min_window_height;
    o.storage_dir = storage_dir;
    // The embedded logo; a picture that doesn't decode leaves the window without an icon.
    if (auto icon = decode_image(resources::find("resources/logos/vandrel.png"))) {
        o.icon_rgba.assign(icon->rgba.begin(), icon->rgba.end());
        o.icon_width = static_cast<int>(icon->width);
        o.icon_height = static_cast<int>(icon->height);
    }
    const bool automation = env.automation != nullptr && utf8::is_valid(env.automation);
    if (automation) {
        o.active = false;
        o.always_below = true;
        o.persist_window = false;
        if (auto text = read_whole_file(env.automation)) {
            if (auto size = script_size ? script_size(*text) : std::nullopt) {
                o.width = size->first;
                o.height = size->second;
            }
        }
    }
    return o;
}

gui::GpuOptions gpu_options(Renderer r, const PresentSwitches& s) {
    gui::GpuOptions g;
    // `default` tries Vulkan (the loop falls back to OpenGL when it cannot
    // start); `dx12` finds no adapter on Linux and falls back like a failed
    // start.
    g.kind = r == Renderer::Software ? gui::GpuKind::Software
             : r == Renderer::Default ? gui::GpuKind::Vulkan
                                      : gui::GpuKind::OpenGl;
    g.vsync = s.vsync;
    g.frame_latency = s.frame_latency;
    g.dithering = s.dithering;
    return g;
}

AdapterInfo adapter_info(const gui::AdapterReport& report) {
    AdapterInfo a;
    a.name = report.name;
    a.api = report.api == "OpenGL" ? GraphicsApi::OpenGl : report.api == "Vulkan" ? GraphicsApi::Vulkan
                                                                                   : GraphicsApi::Other;
    if (report.device_type == "Cpu") a.device = DeviceKind::Cpu;
    else if (report.device_type == "IntegratedGpu") a.device = DeviceKind::IntegratedGpu;
    else if (report.device_type == "DiscreteGpu") a.device = DeviceKind::DiscreteGpu;
    else a.device = DeviceKind::Other;
    return a;
}

int recover_from_start_error(std::string_view error, std::span<const std::filesystem::path> paths) {
    Renderer failed = renderer_of_this_run().value_or(Renderer::Default);
    if (auto next = next_renderer(failed)) {
        write_saved_renderer(*next);
        remove_starting_marker();
        if (auto exe = own_executable()) {
            if (spawn_detached(*exe, relaunch_arguments(*exe, paths), relaunch_environment(current_environment(), *next)))
                return 0;
        }
    }
    write_crash_report(error);
    std::fprintf(stderr, "Error: %.*s\n", static_cast<int>(error.size()), error.data());
    return 1;
}

int run_window(Renderer renderer, std::span<const std::filesystem::path> paths, const ProgramParts& parts) {
    std::filesystem::path storage;
    if (auto data = xdg::data_home()) storage = *data / "vandrel";
    const gui::WindowOptions wo = window_options(window_env_from_process(), storage, parts.script_window_size);
    const gui::GpuOptions go = gpu_options(renderer, present_switches_from_env(renderer));

    auto result = [&]() -> std::expected<gui::RunResult, std::string> {
        if (renderer == Renderer::Dx12) return std::unexpected(std::string("no graphics adapter found"));
        std::vector<std::filesystem::path> to_open(paths.begin(), paths.end());
        return gui::run_native(
            wo, go,
            [to_open, &parts](gui::Context& ctx) { return parts.make_app(ctx, to_open); },
            [](uint64_t frames_drawn) { clear_starting_marker(frames_drawn); });
    }();

    if (!result) return recover_from_start_error(result.error(), paths);

    // A window closed before its third frame is no failed start.
    if (result->frames < 3) remove_starting_marker();
    // A version probe or backend compile still running ends with us.
    end_captured_children();
    // The atlas the start built may still be on its way to the cache file:
    // the next start loads it instead of rasterising the fonts again.
    gui::uninstall_fonts();
    std::fflush(nullptr);
    _exit(0);
}

int run_vandrel(int argc, char** argv, const ProgramParts& parts) {
    // Writes to a backend that has gone away must fail with EPIPE, not kill us;
    // a write past the file-size limit (ulimit -f) must fail with EFBIG, so a
    // save reports its error and the unsaved edits live on.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    // The command line: "--version" counts only as the first argument.
    CommandLine command_line = parse_command_line(argc, argv);
    if (command_line.print_version) {
        std::string line(vandrel_version);
        line += "\n";
        std::fputs(line.c_str(), stdout);
        return 0;
    }

    // From here on failures leave crash reports.
    install_crash_hook();

    // VANDREL_RENDERER, the configuration directory, the legacy marker, the
    // renderer choice, the starting marker and the record of this run.
    Renderer renderer = choose_startup_renderer();

    if (parts.before_window) parts.before_window();

    // The window and its run loop. An orderly close ends the process there;
    // what returns is the outcome of a start that failed. (run_window also
    // removes the starting marker on an orderly exit before the third frame,
    // which is no failed start.)
    return run_window(renderer, command_line.paths, parts);
}

}  // namespace vandrel
