// Turning pixels read back from a renderer into the window's image: RGBA,
// rows top-down, no padding. The window is opaque, so every pixel's alpha is
// 255 whatever the framebuffer's alpha channel holds (blending leaves
// partial alpha there that the screen never shows).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/image_decode.h"

namespace vandrel::gui {

// The channels of one pixel in memory, first byte first.
enum class ChannelOrder { Rgba, Bgra, Rgb, Bgr };

// A block of pixels as a renderer hands it back.
struct PixelRows {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    size_t stride = 0;                         // bytes from one row to the next
    ChannelOrder order = ChannelOrder::Rgba;
    bool bottom_up = false;                    // OpenGL reads the last row first
};

// Bytes per pixel for `order` (3 or 4).
size_t bytes_per_pixel(ChannelOrder order);

// The window's image from `rows`; an empty image (width 0) when they hold no
// pixels or a row is shorter than its width.
RgbaImage opaque_image_from(const PixelRows& rows);

}  // namespace vandrel::gui
