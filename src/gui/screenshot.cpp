/*
 * Copies a renderer's read-back rows into a packed RGBA image, reordering the channels and
 * flipping bottom-up rows on the way.
 */
#include "gui/screenshot.h"

namespace vandrel::gui {

size_t bytes_per_pixel(ChannelOrder order) {
    return order == ChannelOrder::Rgb || order == ChannelOrder::Bgr ? 3 : 4;
}

RgbaImage opaque_image_from(const PixelRows& rows) {
    const size_t bpp = bytes_per_pixel(rows.order);
    if (!rows.data || rows.width <= 0 || rows.height <= 0) return {};
    const size_t w = static_cast<size_t>(rows.width), h = static_cast<size_t>(rows.height);
    // Padding is allowed: an Rgb row of width 3 needs 9 bytes, so a stride of 12 passes and its
    // last 3 bytes are never read.
    if (rows.stride < w * bpp) return {};
    const bool swap = rows.order == ChannelOrder::Bgra || rows.order == ChannelOrder::Bgr;
    RgbaImage out{rows.width, rows.height, std::vector<uint8_t>(w * h * 4)};
    for (size_t y = 0; y < h; ++y) {
        // With height 4 and bottom_up set, output row 0 comes from source row 3.
        const uint8_t* src = rows.data + (rows.bottom_up ? h - 1 - y : y) * rows.stride;
        uint8_t* dst = out.pixels.data() + y * w * 4;
        for (size_t x = 0; x < w; ++x, src += bpp, dst += 4) {
            dst[0] = swap ? src[2] : src[0];
            dst[1] = src[1];
            dst[2] = swap ? src[0] : src[2];
            dst[3] = 255;
        }
    }
    return out;
}

}  // namespace vandrel::gui
