// The ways of drawing ImGui's output into the window (internal to the run
// loop): Vulkan (vulkan.h), OpenGL 3 core through SDL's GL context, and SDL's
// software renderer. Each device also holds the image textures.
#pragma once

#include <array>
#include <expected>
#include <memory>
#include <string>

#include "gui/application.h"
#include "gui/run.h"
#include "gui/textures.h"

struct SDL_Window;
struct ImDrawData;

namespace vandrel::gui {

class GpuDevice : public TextureBackend {
public:
    ~GpuDevice() override = default;
    virtual void new_frame() = 0;
    // Clears to `clear`, draws, presents. With `capture`, the frame's pixels
    // are also read back into it (the window's image, see screenshot.h)
    // before they are presented; it is left empty (width 0) when they could
    // not be read or nothing was drawn.
    virtual void render(ImDrawData* data, const std::array<float, 4>& clear, RgbaImage* capture) = 0;
    virtual AdapterReport adapter() const = 0;
    // The window's size in pixels as the device draws it.
    virtual void drawable_size(int& w, int& h) const = 0;
    // The font atlas was rebuilt: upload it again before the next frame
    // (for devices whose ImGui backend does not notice by itself).
    virtual void reload_fonts() {}
};

// The SDL window flags a device of this kind needs.
unsigned gpu_window_flags(GpuKind kind);
// Sets the attributes that must precede window creation.
void gpu_prepare(GpuKind kind);
// Creates the device for `window`; ImGui's context must exist.
std::expected<std::unique_ptr<GpuDevice>, std::string> gpu_create(SDL_Window* window, const GpuOptions& options);

}  // namespace vandrel::gui
