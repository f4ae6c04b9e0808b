/*
 * Turns SVG documents into straight RGBA pixels and hands them out as textures. A request for a
 * texture goes to the texture cache first, then to a folder of pictures kept on disk, and only
 * when both miss to librsvg, which is loaded at that moment. What was drawn is written back to the
 * folder and stored in the cache. The folder is shared by the whole process and has to be set
 * before pictures are asked for. Errors travel upward as text until the texture step, which stores
 * a refusal in their place.
 */
#include "gui/svg.h"

#include <cairo.h>
#include <dlfcn.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/hash.h"
#include "platform/kept_file.h"
#include "platform/numeric.h"
#include "platform/symbols.h"

namespace vandrel::gui {

namespace {

// librsvg (with glib and cairo behind it) is loaded on the first picture
// that is not kept on disk: a start that draws only kept pictures never maps
// these libraries, their relocations or their start-up work.
struct RsvgApi {
    // decltype takes just the signatures from the headers, so calls are type-checked while the
    // program itself needs no link to the libraries.
    decltype(&rsvg_handle_new_from_data) new_from_data = nullptr;
    decltype(&rsvg_handle_render_document) render_document = nullptr;
    decltype(&g_object_unref) object_unref = nullptr;
    decltype(&g_error_free) error_free = nullptr;
    decltype(&cairo_image_surface_create) surface_create = nullptr;
    decltype(&cairo_surface_status) surface_status = nullptr;
    decltype(&cairo_surface_destroy) surface_destroy = nullptr;
    decltype(&cairo_surface_flush) surface_flush = nullptr;
    decltype(&cairo_image_surface_get_data) surface_data = nullptr;
    decltype(&cairo_image_surface_get_stride) surface_stride = nullptr;
    decltype(&cairo_create) create = nullptr;
    decltype(&cairo_destroy) destroy = nullptr;
};

// The lambda runs once, on the first call, and a failed load is remembered as null just like a
// good one: later calls do not try again.
const RsvgApi* rsvg_api() {
    static const RsvgApi* api = []() -> const RsvgApi* {
        // RTLD_NOW resolves all the library's symbols here, so a broken installation fails at load
        // time and not in the middle of a drawing.
        void* lib = ::dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return nullptr;
        static RsvgApi a;  // its functions stay loaded for the rest of the run
        // The glib and cairo names are asked of the same handle, since a lookup on a library also
        // searches its dependencies.
        const bool ok = bind_symbol(lib, "rsvg_handle_new_from_data", a.new_from_data) &&
                        bind_symbol(lib, "rsvg_handle_render_document", a.render_document) &&
                        bind_symbol(lib, "g_object_unref", a.object_unref) &&
                        bind_symbol(lib, "g_error_free", a.error_free) &&
                        bind_symbol(lib, "cairo_image_surface_create", a.surface_create) &&
                        bind_symbol(lib, "cairo_surface_status", a.surface_status) &&
                        bind_symbol(lib, "cairo_surface_destroy", a.surface_destroy) &&
                        bind_symbol(lib, "cairo_surface_flush", a.surface_flush) &&
                        bind_symbol(lib, "cairo_image_surface_get_data", a.surface_data) &&
                        bind_symbol(lib, "cairo_image_surface_get_stride", a.surface_stride) &&
                        bind_symbol(lib, "cairo_create", a.create) &&
                        bind_symbol(lib, "cairo_destroy", a.destroy);
        // All or nothing: one missing function discards the whole table, so callers need to test
        // the table pointer but not its members.
        return ok ? &a : nullptr;
    }();
    return api;
}

}  // namespace

std::expected<RgbaImage, std::string> rasterize_svg(std::span<const std::uint8_t> svg, int width, int height) {
    // The size is checked before anything else, because the casts and the buffer size below rely
    // on both sides being positive and bounded.
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
        return std::unexpected("bad picture size " + std::to_string(width) + "x" + std::to_string(height));
    if (svg.empty()) return std::unexpected(std::string("empty SVG document"));
    const RsvgApi* rsvg = rsvg_api();
    if (!rsvg) return std::unexpected(std::string("the SVG library (librsvg-2.so.2) could not be loaded"));
    GError* error = nullptr;
    RsvgHandle* handle = rsvg->new_from_data(svg.data(), svg.size(), &error);
    if (!handle) {
        // The text is copied before the error is freed, as the message belongs to the error
        // object.
        std::string message = error ? error->message : "unreadable SVG document";
        if (error) rsvg->error_free(error);
        return std::unexpected(message);
    }
    // From here each return releases the handle. The surface's owner is declared later and so is
    // destroyed first.
    std::unique_ptr<RsvgHandle, decltype(rsvg->object_unref)> own_handle(handle, rsvg->object_unref);
    cairo_surface_t* surface = rsvg->surface_create(CAIRO_FORMAT_ARGB32, width, height);
    std::unique_ptr<cairo_surface_t, decltype(rsvg->surface_destroy)> own_surface(surface, rsvg->surface_destroy);
    // Cairo reports a failed creation through the status of the surface it returns, not through a
    // null pointer.
    if (rsvg->surface_status(surface) != CAIRO_STATUS_SUCCESS) return std::unexpected(std::string("no memory for the picture"));
    cairo_t* cr = rsvg->create(surface);
    // The viewport is the whole image; librsvg scales the document into it.
    const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    const bool drawn = rsvg->render_document(handle, cr, &viewport, &error);
    // Released before the result is looked at, so that both outcomes pass through it.
    rsvg->destroy(cr);
    if (!drawn) {
        std::string message = error ? error->message : "the SVG document could not be drawn";
        if (error) rsvg->error_free(error);
        return std::unexpected(message);
    }
    // Cairo requires a flush before the pixels are read directly; drawing could still be pending
    // otherwise.
    rsvg->surface_flush(surface);

    // Cairo keeps premultiplied ARGB in native-endian 32-bit words; the
    // textures take straight RGBA bytes.
    RgbaImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const unsigned char* data = rsvg->surface_data(surface);
    // The stride is in bytes and may exceed width * 4, so rows are found by byte offset, while the
    // output is packed tightly.
    const int stride = rsvg->surface_stride(surface);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        std::uint8_t* dst = &out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4];
        for (int x = 0; x < width; ++x, dst += 4) {
            // For example 0x80402000 has alpha 128, red 64 and green 32; red becomes (64 * 255 +
            // 64) / 128 = 128 and green 64.
            const std::uint32_t p = row[x];
            const unsigned a = p >> 24;
            const unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            // A fully transparent pixel has no colour to recover, and the division below would be
            // by zero.
            if (a == 0) {
                dst[0] = dst[1] = dst[2] = dst[3] = 0;
                continue;
            }
            // Adding a / 2 rounds to the nearest value; the cap holds a channel that exceeds its
            // alpha within a byte.
            dst[0] = static_cast<std::uint8_t>(std::min(255u, (r * 255 + a / 2) / a));
            dst[1] = static_cast<std::uint8_t>(std::min(255u, (g * 255 + a / 2) / a));
            dst[2] = static_cast<std::uint8_t>(std::min(255u, (b * 255 + a / 2) / a));
            dst[3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Pictures kept between runs
// ---------------------------------------------------------------------------
// One file per picture and size; its body is the key, both sizes and the
// straight RGBA pixels.

namespace {

constexpr std::string_view kKeptMagic = "VNDSVGP2";
// Key at offset 0, width at 8, height at 12, pixels from 16. The magic is passed to the file
// functions separately and is not counted here.
constexpr std::size_t kKeptHeader = 8 + 4 + 4;

std::filesystem::path& kept_dir() {
    static std::filesystem::path dir;  // set once at start, before the first frame
    return dir;
}

// Each step feeds the previous hash into the next, so 16x32 and 32x16 hash as different sequences.
// The result names the file, so changing the steps orphans the files already kept.
std::uint64_t picture_key(std::span<const std::uint8_t> svg, int width, int height) {
    std::uint64_t h = fnv1a64(std::string_view(reinterpret_cast<const char*>(svg.data()), svg.size()));
    h = fnv1a64_value(static_cast<std::uint64_t>(svg.size()), h);
    h = fnv1a64_value(width, h);
    return fnv1a64_value(height, h);
}

// The name is 16 zero-padded hex digits and the suffix, 21 characters, which fits the buffer with
// its terminator.
std::filesystem::path kept_file(const std::filesystem::path& dir, std::uint64_t key) {
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.rgba", static_cast<unsigned long long>(key));
    return dir / name;
}

std::optional<RgbaImage> read_kept(const std::filesystem::path& file, std::uint64_t key, int width, int height) {
    const auto body = read_kept_file(file, kKeptMagic);
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    // The length must match exactly (a 16x16 picture needs 16 + 1024 bytes), which also keeps the
    // copies below within the body.
    if (!body || body->size() != kKeptHeader + pixels) return std::nullopt;
    const char* p = body->data();
    std::uint64_t stored_key = 0;
    int w = 0, h = 0;
    std::memcpy(&stored_key, p, 8);
    std::memcpy(&w, p + 8, 4);
    std::memcpy(&h, p + 12, 4);
    // The stored key is compared as well as the sizes, so a file renamed to another picture's name
    // is turned down.
    if (stored_key != key || w != width || h != height) return std::nullopt;
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(p + kKeptHeader, p + kKeptHeader + pixels);
    return image;
}

// The fields go out in the machine's own byte order, as read_kept takes them in. Nothing is
// reported to the caller: a picture that was not kept is simply drawn again later.
void write_kept(const std::filesystem::path& file, std::uint64_t key, const RgbaImage& image) {
    std::string body(kKeptHeader, '\0');
    std::memcpy(body.data(), &key, 8);
    std::memcpy(body.data() + 8, &image.width, 4);
    std::memcpy(body.data() + 12, &image.height, 4);
    body.append(reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size());
    write_kept_file(file, kKeptMagic, body);
}

}  // namespace

void set_svg_cache_dir(std::filesystem::path dir) { kept_dir() = std::move(dir); }

std::filesystem::path svg_cache_file(const std::filesystem::path& dir, std::span<const std::uint8_t> svg, int width,
                                     int height) {
    return kept_file(dir, picture_key(svg, width, height));
}

std::expected<RgbaImage, std::string> rasterize_svg_kept(std::span<const std::uint8_t> svg, int width, int height) {
    const std::filesystem::path& dir = kept_dir();
    // Input that rasterize_svg refuses goes straight to it, so the error messages have one source
    // and read_kept sees only valid sizes.
    if (dir.empty() || svg.empty() || width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
        return rasterize_svg(svg, width, height);
    const std::uint64_t key = picture_key(svg, width, height);
    const std::filesystem::path file = kept_file(dir, key);
    if (auto kept = read_kept(file, key, width, height)) return std::move(*kept);
    auto image = rasterize_svg(svg, width, height);
    // Failures are not written, so a later run tries the document again.
    if (image) write_kept(file, key, *image);
    return image;
}

int svg_pixel_size(float points, float pixels_per_point) {
    // 16 points at 1.5 give 24 pixels; 0.2 points at 1 round to 0 and are raised to 1. The
    // conversion comes before the clamp because a plain cast of NaN or a huge float to int is
    // undefined.
    return std::clamp(float_to_int<int>(std::round(points * pixels_per_point)), 1, kMaxImageSide);
}

const TextureCache::Result& svg_texture(TextureCache& cache, std::string_view uri, std::span<const std::uint8_t> svg,
                                        int width, int height) {
    // "logo" at 24 by 24 becomes "logo@24x24". The SVG bytes are not part of the key, so one
    // address has to stand for one document.
    const std::string key = std::string(uri) + "@" + std::to_string(width) + "x" + std::to_string(height);
    if (const TextureCache::Result* known = cache.find(key)) return *known;
    auto image = rasterize_svg_kept(svg, width, height);
    if (!image) {
        // Remembered as a refusal, so a bad picture is tried once.
        RgbaImage none;
        const TextureCache::Result& r = cache.from_rgba(key, none);
        return r;
    }
    return cache.from_rgba(key, *image);
}

}  // namespace vandrel::gui
