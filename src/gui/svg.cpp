#include "gui/svg.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/numeric.h"

namespace vandrel::gui {

std::expected<RgbaImage, std::string> rasterize_svg(std::span<const std::uint8_t> svg, int width, int height) {
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
        return std::unexpected("bad picture size " + std::to_string(width) + "x" + std::to_string(height));
    if (svg.empty()) return std::unexpected(std::string("empty SVG document"));
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(svg.data(), svg.size(), &error);
    if (!handle) {
        std::string message = error ? error->message : "unreadable SVG document";
        if (error) g_error_free(error);
        return std::unexpected(message);
    }
    std::unique_ptr<RsvgHandle, decltype(&g_object_unref)> own_handle(handle, g_object_unref);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> own_surface(surface, cairo_surface_destroy);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return std::unexpected(std::string("no memory for the picture"));
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    if (!drawn) {
        std::string message = error ? error->message : "the SVG document could not be drawn";
        if (error) g_error_free(error);
        return std::unexpected(message);
    }
    cairo_surface_flush(surface);

    // Cairo keeps premultiplied ARGB in native-endian 32-bit words; the
    // textures take straight RGBA bytes.
    RgbaImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        std::uint8_t* dst = &out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4];
        for (int x = 0; x < width; ++x, dst += 4) {
            const std::uint32_t p = row[x];
            const unsigned a = p >> 24;
            const unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            if (a == 0) {
                dst[0] = dst[1] = dst[2] = dst[3] = 0;
                continue;
            }
            dst[0] = static_cast<std::uint8_t>(std::min(255u, (r * 255 + a / 2) / a));
            dst[1] = static_cast<std::uint8_t>(std::min(255u, (g * 255 + a / 2) / a));
            dst[2] = static_cast<std::uint8_t>(std::min(255u, (b * 255 + a / 2) / a));
            dst[3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

int svg_pixel_size(float points, float pixels_per_point) {
    return std::clamp(float_to_int<int>(std::round(points * pixels_per_point)), 1, kMaxImageSide);
}

const TextureCache::Result& svg_texture(TextureCache& cache, std::string_view uri, std::span<const std::uint8_t> svg,
                                        int width, int height) {
    const std::string key = std::string(uri) + "@" + std::to_string(width) + "x" + std::to_string(height);
    if (const TextureCache::Result* known = cache.find(key)) return *known;
    auto image = rasterize_svg(svg, width, height);
    if (!image) {
        // Remembered as a refusal, so a bad picture is tried once.
        RgbaImage none;
        const TextureCache::Result& r = cache.from_rgba(key, none);
        return r;
    }
    return cache.from_rgba(key, *image);
}

}  // namespace vandrel::gui
