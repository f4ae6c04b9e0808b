// Drawing ImGui's lists on the CPU. SDL's software renderer blends every
// triangle pair through a general blit, one colour change at a time; most of
// a frame is axis-aligned rectangles from the font atlas (glyphs and solid
// fills through its white texel), which are filled here straight into the
// target's pixels, and the atlas's other triangles (rounded shapes, lines)
// are filled here too, so SDL never needs a copy of the atlas. Images go to
// SDL as before.
//
// [SECTION] Pixels and the atlas
// [SECTION] Rectangles
// [SECTION] Draw data
#pragma once

#include <cstdint>
#include <functional>

struct ImDrawData;
struct ImDrawList;
struct ImDrawCmd;
struct SDL_Renderer;
struct SDL_Surface;

namespace vandrel::gui {

// ---------------------------------------------------------------------------
// [SECTION] Pixels and the atlas
// ---------------------------------------------------------------------------

// A 32-bit target: each channel a byte at its shift.
struct RasterTarget {
    std::uint32_t* pixels = nullptr;
    int width = 0, height = 0;
    int stride = 0;  // pixels per row
    int r_shift = 16, g_shift = 8, b_shift = 0;
    int a_shift = -1;  // -1: the target keeps no alpha
};

// The font atlas as coverage: one byte per texel (its texels are white).
struct AtlasCoverage {
    const std::uint8_t* alpha = nullptr;
    int width = 0, height = 0;
};

// An integer clip rectangle, [x0, x1) × [y0, y1).
struct ClipBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// ---------------------------------------------------------------------------
// [SECTION] Rectangles
// ---------------------------------------------------------------------------

// One quad: screen rectangle, atlas rectangle (normalised), colour as ImGui
// packs it (R in the low byte).
struct TexturedRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    std::uint32_t col = 0;
};

// Blends `rect` over the target inside `clip`, tinting the atlas coverage by
// the colour. A rectangle as large as its atlas texels is copied texel for
// texel, whatever rounding the normalised coordinates carry.
void fill_rect(const RasterTarget& target, const AtlasCoverage& atlas, const ClipBox& clip, const TexturedRect& rect);

// A corner of a triangle: position, atlas coordinates, colour.
struct RasterVertex {
    float x = 0, y = 0, u = 0, v = 0;
    std::uint32_t col = 0;
};

// Blends one triangle with its colours and atlas coordinates interpolated
// at each pixel centre; of two triangles sharing an edge only one takes the
// pixels exactly on it.
void fill_triangle(const RasterTarget& target, const AtlasCoverage& atlas, const ClipBox& clip, const RasterVertex& a,
                   const RasterVertex& b, const RasterVertex& c);

// ---------------------------------------------------------------------------
// [SECTION] Draw data
// ---------------------------------------------------------------------------

// Receives, in order, each command drawn with another texture than the
// atlas: the list, the command, its clip box and its indices as
// [first, first + count). The callback may queue or draw at once.
using FallbackRun = std::function<void(const ImDrawList&, const ImDrawCmd&, const ClipBox&, unsigned first, unsigned count)>;

// Walks the draw data as ImGui's SDL-renderer backend does (display offset,
// framebuffer scale, clip rectangles cut to the target), filling the
// triangles of commands drawn with `atlas_id` and handing the other commands
// to `fallback`. `before_direct` runs before the first pixel written after a
// fallback run.
void rasterise_draw_data(const ImDrawData& data, const RasterTarget& target, void* atlas_id, const AtlasCoverage& atlas,
                         const FallbackRun& fallback, const std::function<void()>& before_direct);

// The surfaces the direct path draws on: 32-bit, addressable without a lock.
bool can_draw_directly(const SDL_Surface* surface);

// The software device's frame: ImGui's draw data over SDL's software renderer
// drawing into `surface` (its target); the atlas needs no SDL texture. Falls
// back to ImGui's own backend (which does) when the surface cannot be drawn
// on directly or the atlas has no pixels.
void render_draw_data_software(SDL_Renderer* renderer, SDL_Surface* surface, ImDrawData* data);

}  // namespace vandrel::gui
