// The Vulkan renderer: instance, device and swapchain for the window, ImGui's
// Vulkan backend for the draw lists, and image textures.
//
// ImGui's 1.86 Vulkan backend binds only the font atlas. Each image texture
// here has its own descriptor set (same layout as the backend's); before a
// frame is drawn, draw commands that use an image get a callback in front
// that binds its set, and a render-state reset after, which binds the font
// again.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gui/gpu.h"

struct SDL_Window;

namespace vandrel::gui {

// Vulkan's present modes, numbered as Vulkan numbers them.
enum class PresentMode : int { Immediate = 0, Mailbox = 1, Fifo = 2, FifoRelaxed = 3 };

// With vsync: FIFO (always there). Without: mailbox, else immediate, else FIFO.
PresentMode choose_present_mode(bool vsync, std::span<const PresentMode> available);
// Swapchain images to ask for: 2 for a latency of 1 or FIFO, 3 for mailbox.
uint32_t swapchain_min_images(PresentMode mode, int frame_latency);
// The default adapter choice: discrete GPU, integrated, virtual, other, CPU;
// the first of the best kind. `adapters` must not be empty.
size_t preferred_adapter(std::span<const AdapterReport> adapters);

// The Vulkan adapters of this machine (a throwaway instance, no window), in
// the driver's order, with name, device type and "Vulkan" as the API. An
// error when there is no Vulkan loader or driver.
std::expected<std::vector<AdapterReport>, std::string> vulkan_adapters();

// The device for `window` (created with SDL_WINDOW_VULKAN); ImGui's context
// must exist. Errors are the start error of this renderer.
std::expected<std::unique_ptr<GpuDevice>, std::string> vulkan_create(SDL_Window* window, const GpuOptions& options);

}  // namespace vandrel::gui
