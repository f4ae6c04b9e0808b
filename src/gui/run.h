// Opening the window and running the frame loop.
//
// The loop draws the first three frames unconditionally, then only when
// something asks for it (input, `request_repaint`, a due
// `request_repaint_after`, ImGui input still queued, a screenshot request;
// after a frame that served screenshots, one more; after a frame that opened,
// focused or moved something, the frames ImGui needs to show it, settle.h)
// and otherwise sleeps in
// SDL_WaitEventTimeout. SIGTERM and the window's close button are close
// requests the application may cancel.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/application.h"

namespace vandrel::gui {

// Vulkan falls back to OpenGL inside the loop when no Vulkan device starts.
enum class GpuKind { Vulkan, OpenGl, Software };


struct WindowOptions {
    std::string title = "Vandrel";
    std::string app_id = "org.vandrel.Vandrel";  // WM class / Wayland app id
    float width = 1480, height = 940;             // inner size, points
    float min_width = 760, min_height = 480;
    std::vector<unsigned char> icon_rgba;         // empty: no icon
    int icon_width = 0, icon_height = 0;
    bool active = true;                           // take the focus when shown
    bool always_below = false;                    // stay below other windows
    bool persist_window = true;                   // restore and save position and size
    std::filesystem::path storage_dir;            // window geometry and imgui.ini; empty: none
};

struct GpuOptions {
    GpuKind kind = GpuKind::OpenGl;
    bool vsync = true;
    int frame_latency = 2;  // 1: wait for each frame to finish before the next
    bool dithering = true;  // kept for the renderers that dither; ImGui's don't
    // Vulkan: picks one of the usable adapters (index into the list), or none
    // to refuse them all; unset, a discrete GPU is preferred, then an
    // integrated one, then anything else, a CPU device last.
    std::function<std::optional<size_t>(const std::vector<AdapterReport>&)> choose_adapter;
};

// Called once the window and device exist, to build the application.
using CreateApp = std::function<std::unique_ptr<Application>(Context& ctx)>;
// Called after every completed frame with the number of frames drawn so far.
using FrameDone = std::function<void(uint64_t frames_drawn)>;

struct RunResult {
    uint64_t frames = 0;  // frames drawn before the window closed
};

// Opens the window and runs until it closes. A failure to open the window or
// to create the device is the start error (SDL's or the driver's message).
// On return the application's save and on_exit have run; SDL is left
// running, since the process is expected to end right after.
std::expected<RunResult, std::string> run_native(const WindowOptions& window, const GpuOptions& gpu,
                                                 const CreateApp& create_app, const FrameDone& frame_done);

}  // namespace vandrel::gui
