// SVG pictures (icons, logos) rasterised with librsvg at the size they are
// drawn in pixels, and kept as textures per (address, pixel size).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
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

// A folder where pictures drawn once are kept as pixels, so that a later run
// shows them without the SVG renderer (whose libraries then stay unread).
// Empty (the default) keeps nothing.
void set_svg_cache_dir(std::filesystem::path dir);
// The file a picture drawn at width × height is kept in under `dir`.
std::filesystem::path svg_cache_file(const std::filesystem::path& dir, std::span<const std::uint8_t> svg, int width,
                                     int height);
// `rasterize_svg`, through the folder set above: a kept picture is read back,
// a new one is drawn and kept. A damaged or foreign file is drawn again.
std::expected<RgbaImage, std::string> rasterize_svg_kept(std::span<const std::uint8_t> svg, int width, int height);

// The texture of the picture at `uri` drawn width × height pixels: made from
// `svg` on first use and kept under a key of the address and both sizes.
const TextureCache::Result& svg_texture(TextureCache& cache, std::string_view uri, std::span<const std::uint8_t> svg,
                                        int width, int height);

}  // namespace vandrel::gui
