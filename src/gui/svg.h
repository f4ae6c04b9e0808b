// SVG pictures (icons, logos) rasterised with librsvg at the size they are
// drawn in pixels, and kept as textures per (address, pixel size).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "gui/image_decode.h"
#include "gui/textures.h"

namespace vandrel::gui {

// The document fitted into a width × height image (aspect ratio kept,
// centred), as straight RGBA. Sizes outside 1..kMaxImageSide are refused.
std::expected<RgbaImage, std::string> rasterize_svg(std::span<const std::uint8_t> svg, int width, int height);

// The pixel count of `points` drawn at `pixels_per_point`, rounded; at least
// 1 and at most kMaxImageSide whatever the inputs (NaN included).
int svg_pixel_size(float points, float pixels_per_point);

// The texture of the picture at `uri` drawn width × height pixels: made from
// `svg` on first use and kept under a key of the address and both sizes.
const TextureCache::Result& svg_texture(TextureCache& cache, std::string_view uri, std::span<const std::uint8_t> svg,
                                        int width, int height);

}  // namespace vandrel::gui
