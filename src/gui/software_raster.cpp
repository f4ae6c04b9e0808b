#include "gui/software_raster.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace vandrel::gui {

namespace {

// SDL's blend arithmetic, so both paths give the same bytes.
inline std::uint32_t mul255(std::uint32_t a, std::uint32_t b) { return a * b / 255u; }

// The texel a target pixel takes along one axis: exact for a rectangle as
// large as its texels (`snap`), else the texel under the pixel's centre.
struct AxisMap {
    enum class Kind { One, Snap, Stretch } kind = Kind::One;
    int first = 0;        // the first pixel's texel (Snap, Stretch) or the one texel (One)
    std::uint32_t step = 0;  // Stretch: texels per pixel in 16.16
    int origin = 0;
    int size = 1;

    int texel(int pixel) const {
        int t = first;
        if (kind == Kind::Snap) t = first + (pixel - origin);
        if (kind == Kind::Stretch)
            t = first + static_cast<int>((step / 2 + static_cast<std::uint64_t>(pixel - origin) * step) >> 16);
        return std::clamp(t, 0, size - 1);
    }
};

AxisMap axis_map(int origin, int pixels, float c0, float c1, int size) {
    AxisMap m;
    m.origin = origin;
    m.size = std::max(size, 1);
    const float s0 = c0 * static_cast<float>(size), s1 = c1 * static_cast<float>(size);
    const float span = s1 - s0;
    // Normalised coordinates of a grown atlas land a hair off the texel edge:
    // a 1:1 rectangle rounds its first texel instead of truncating it.
    if (pixels > 0 && std::fabs(span - static_cast<float>(pixels)) < 0.01f) {
        m.kind = AxisMap::Kind::Snap;
        m.first = static_cast<int>(std::lround(s0));
        return m;
    }
    const int whole = static_cast<int>(span);
    if (pixels <= 0 || whole <= 0) {
        m.first = static_cast<int>(std::floor((s0 + s1) * 0.5f));  // a solid fill's one texel
        return m;
    }
    // A scaled copy samples as SDL's nearest stretch does: the integer source
    // rectangle, each pixel taking the texel under its centre.
    m.kind = AxisMap::Kind::Stretch;
    m.first = static_cast<int>(s0);
    m.step = (static_cast<std::uint32_t>(whole) << 16) / static_cast<std::uint32_t>(pixels);
    return m;
}

// x / 255 in each of the two 16-bit lanes of `t` (each at most 255 * 255).
inline std::uint32_t div255_lanes(std::uint32_t t) {
    return ((t + 0x00010001u + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// One colour blended over target pixels at any coverage. `Packed` targets
// keep red, green and blue at bits 16, 8 and 0 (alpha, if any, at 24), which
// lets two channels share one multiply.
template <bool Packed>
struct PixelBlend {
    const RasterTarget& t;
    std::uint32_t r, g, b;

    std::uint32_t opaque() const {
        std::uint32_t out = (r << t.r_shift) | (g << t.g_shift) | (b << t.b_shift);
        if (t.a_shift >= 0) out |= 255u << t.a_shift;
        return out;
    }

    // `a` in 1..254.
    std::uint32_t over(std::uint32_t dst, std::uint32_t a) const {
        const std::uint32_t inv = 255 - a;
        if constexpr (Packed) {
            const std::uint32_t rb = div255_lanes((dst & 0x00FF00FFu) * inv) + ((mul255(r, a) << 16) | mul255(b, a));
            const std::uint32_t ga = div255_lanes(((dst >> 8) & 0x00FF00FFu) * inv) + ((a << 16) | mul255(g, a));
            return rb | (ga << 8);
        } else {
            const std::uint32_t dr = (dst >> t.r_shift) & 0xFF, dg = (dst >> t.g_shift) & 0xFF, db = (dst >> t.b_shift) & 0xFF;
            std::uint32_t out = ((mul255(r, a) + mul255(inv, dr)) << t.r_shift) |
                                ((mul255(g, a) + mul255(inv, dg)) << t.g_shift) | ((mul255(b, a) + mul255(inv, db)) << t.b_shift);
            if (t.a_shift >= 0) out |= (a + mul255(inv, (dst >> t.a_shift) & 0xFF)) << t.a_shift;
            return out;
        }
    }

    std::uint32_t blend(std::uint32_t dst, std::uint32_t a) const { return a == 255 ? opaque() : over(dst, a); }

    // A whole run at one coverage, written so the compiler can vectorise it.
    void span(std::uint32_t* p, int n, std::uint32_t a) const {
        if (a == 255) {
            std::fill(p, p + n, opaque());
            return;
        }
        if constexpr (Packed) {
            const std::uint32_t inv = 255 - a;
            const std::uint32_t src_rb = (mul255(r, a) << 16) | mul255(b, a), src_ga = (a << 16) | mul255(g, a);
            for (int i = 0; i < n; ++i) {
                const std::uint32_t dst = p[i];
                const std::uint32_t rb = div255_lanes((dst & 0x00FF00FFu) * inv) + src_rb;
                const std::uint32_t ga = div255_lanes(((dst >> 8) & 0x00FF00FFu) * inv) + src_ga;
                p[i] = rb | (ga << 8);
            }
        } else {
            for (int i = 0; i < n; ++i) p[i] = over(p[i], a);
        }
    }
};

bool packed_layout(const RasterTarget& t);

// ImGui lays a rectangle out as vertices a b c d (clockwise from the top
// left) and indices a b c, a c d. True when the six indices at `idx` are such
// a rectangle, with one colour and texture coordinates along its axes.
bool as_rect(const ImDrawVert* vtx, const ImDrawIdx* idx, TexturedRect& out) {
    if (idx[0] != idx[3] || idx[2] != idx[4]) return false;
    const ImDrawVert &a = vtx[idx[0]], &b = vtx[idx[1]], &c = vtx[idx[2]], &d = vtx[idx[5]];
    if (a.col != b.col || a.col != c.col || a.col != d.col) return false;
    if (a.pos.y != b.pos.y || b.pos.x != c.pos.x || c.pos.y != d.pos.y || d.pos.x != a.pos.x) return false;
    if (a.uv.y != b.uv.y || b.uv.x != c.uv.x || c.uv.y != d.uv.y || d.uv.x != a.uv.x) return false;
    out = {a.pos.x, a.pos.y, c.pos.x, c.pos.y, a.uv.x, a.uv.y, c.uv.x, c.uv.y, a.col};
    if (out.x1 < out.x0) {
        std::swap(out.x0, out.x1);
        std::swap(out.u0, out.u1);
    }
    if (out.y1 < out.y0) {
        std::swap(out.y0, out.y1);
        std::swap(out.v0, out.v1);
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Rectangles
// ---------------------------------------------------------------------------

namespace {

template <bool Packed>
void fill_rect_with(const RasterTarget& target, const AtlasCoverage& atlas, const ClipBox& clip, const TexturedRect& rect) {
    const std::uint32_t ca = (rect.col >> 24) & 0xFF;
    // SDL places a rectangle at its truncated corner with its truncated size.
    const int x = static_cast<int>(rect.x0), y = static_cast<int>(rect.y0);
    const int w = static_cast<int>(rect.x1 - rect.x0), h = static_cast<int>(rect.y1 - rect.y0);
    const int x0 = std::max({x, clip.x0, 0}), x1 = std::min({x + w, clip.x1, target.width});
    const int y0 = std::max({y, clip.y0, 0}), y1 = std::min({y + h, clip.y1, target.height});
    if (x0 >= x1 || y0 >= y1) return;

    const PixelBlend<Packed> paint{target, rect.col & 0xFF, (rect.col >> 8) & 0xFF, (rect.col >> 16) & 0xFF};
    const AxisMap mx = axis_map(x, w, rect.u0, rect.u1, atlas.width);
    const AxisMap my = axis_map(y, h, rect.v0, rect.v1, atlas.height);
    const auto row_of = [&](int py) { return target.pixels + static_cast<std::ptrdiff_t>(py) * target.stride; };
    const auto texel_row = [&](int py) {
        return atlas.alpha + static_cast<std::size_t>(my.texel(py)) * static_cast<std::size_t>(atlas.width);
    };

    // One texel for the whole rectangle: a solid fill through the white texel.
    if (mx.kind == AxisMap::Kind::One && my.kind == AxisMap::Kind::One) {
        const std::uint32_t a = mul255(texel_row(y0)[mx.texel(x0)], ca);
        if (a == 0) return;
        for (int py = y0; py < y1; ++py) paint.span(row_of(py) + x0, x1 - x0, a);
        return;
    }
    for (int py = y0; py < y1; ++py) {
        std::uint32_t* row = row_of(py);
        const std::uint8_t* texels = texel_row(py);
        for (int px = x0; px < x1; ++px) {
            const std::uint32_t ta = texels[mx.texel(px)];
            if (ta == 0) continue;
            const std::uint32_t a = mul255(ta, ca);
            if (a) row[px] = paint.blend(row[px], a);
        }
    }
}

}  // namespace

void fill_rect(const RasterTarget& target, const AtlasCoverage& atlas, const ClipBox& clip, const TexturedRect& rect) {
    if (((rect.col >> 24) & 0xFF) == 0 || !atlas.alpha || atlas.width <= 0 || atlas.height <= 0) return;
    if (packed_layout(target))
        fill_rect_with<true>(target, atlas, clip, rect);
    else
        fill_rect_with<false>(target, atlas, clip, rect);
}

namespace {

// Twice the signed area of (a, b, p): positive when p is on the inner side
// of a → b for a triangle turning that way.
inline float orient(float ax, float ay, float bx, float by, float px, float py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// Which of two triangles sharing an edge owns the pixels exactly on it: the
// rule flips with the edge's direction, so exactly one does and a
// translucent shape is never blended twice along its inner edges.
inline bool owns_edge(float ax, float ay, float bx, float by) { return by > ay || (by == ay && bx > ax); }

template <bool Packed>
void fill_triangle_with(const RasterTarget& target, const AtlasCoverage& atlas, const ClipBox& clip, RasterVertex a,
                        RasterVertex b, RasterVertex c) {
    float area = orient(a.x, a.y, b.x, b.y, c.x, c.y);
    if (!(std::fabs(area) > 1e-6f)) return;  // degenerate or not a number
    if (area < 0) {
        std::swap(b, c);
        area = -area;
    }
    const float lo_x = std::min({a.x, b.x, c.x}), hi_x = std::max({a.x, b.x, c.x});
    const float lo_y = std::min({a.y, b.y, c.y}), hi_y = std::max({a.y, b.y, c.y});
    const int x0 = std::max({clip.x0, 0, static_cast<int>(std::floor(std::max(lo_x, -1.0f)))});
    const int x1 = std::min({clip.x1, target.width, static_cast<int>(std::ceil(std::min(hi_x, 1e6f)))});
    const int y0 = std::max({clip.y0, 0, static_cast<int>(std::floor(std::max(lo_y, -1.0f)))});
    const int y1 = std::min({clip.y1, target.height, static_cast<int>(std::ceil(std::min(hi_y, 1e6f)))});
    if (x0 >= x1 || y0 >= y1) return;

    const bool own_a = owns_edge(b.x, b.y, c.x, c.y), own_b = owns_edge(c.x, c.y, a.x, a.y),
               own_c = owns_edge(a.x, a.y, b.x, b.y);
    auto inside = [&](float cx, float cy) {
        const float wa = orient(b.x, b.y, c.x, c.y, cx, cy), wb = orient(c.x, c.y, a.x, a.y, cx, cy),
                    wc = orient(a.x, a.y, b.x, b.y, cx, cy);
        if (wa < 0 || wb < 0 || wc < 0) return false;
        return (wa != 0 || own_a) && (wb != 0 || own_b) && (wc != 0 || own_c);
    };
    // Each edge bounds a row on one side: orient(p, q, x, y) = w0 + k * x.
    struct Edge {
        const RasterVertex *p, *q;
    };
    const Edge edges[3] = {{&b, &c}, {&c, &a}, {&a, &b}};

    const float inv = 1.0f / area;
    auto channel = [](std::uint32_t col, int shift) { return static_cast<float>((col >> shift) & 0xFF); };
    const float w = static_cast<float>(atlas.width), h = static_cast<float>(atlas.height);
    // A pixel centre exactly on a texel edge (ImGui puts line vertices on
    // half pixels) takes the texel after it, whatever the interpolation's
    // rounding: a thin line's middle lands on its full-coverage texel.
    constexpr float kEdge = 1.0f / 256;
    auto coverage = [&](float u, float v) -> std::uint32_t {
        const int tx = std::clamp(static_cast<int>(std::floor(u * w + kEdge)), 0, atlas.width - 1);
        const int ty = std::clamp(static_cast<int>(std::floor(v * h + kEdge)), 0, atlas.height - 1);
        return atlas.alpha[static_cast<std::size_t>(ty) * static_cast<std::size_t>(atlas.width) + static_cast<std::size_t>(tx)];
    };
    // Most of a filled shape is triangles of one colour through one texel.
    const bool uniform = a.col == b.col && a.col == c.col && a.u == b.u && a.u == c.u && a.v == b.v && a.v == c.v;
    const std::uint32_t uniform_alpha = uniform ? mul255(coverage(a.u, a.v), a.col >> 24) : 0;
    if (uniform && uniform_alpha == 0) return;
    const PixelBlend<Packed> uniform_paint{target, a.col & 0xFF, (a.col >> 8) & 0xFF, (a.col >> 16) & 0xFF};

    for (int py = y0; py < y1; ++py) {
        const float cy = static_cast<float>(py) + 0.5f;
        // The row's pixels inside all three edges, found from the edges'
        // crossings (widened by a pixel against rounding) and then trimmed
        // with the exact test: a triangle's row is one run.
        float lo = static_cast<float>(x0), hi = static_cast<float>(x1 - 1);
        bool empty = false;
        for (const Edge& e : edges) {
            const float k = -(e.q->y - e.p->y);
            const float w0 = orient(e.p->x, e.p->y, e.q->x, e.q->y, 0.0f, cy);
            if (k > 0)
                lo = std::max(lo, std::floor(-w0 / k - 0.5f) - 1.0f);
            else if (k < 0)
                hi = std::min(hi, std::ceil(-w0 / k - 0.5f) + 1.0f);
            else if (w0 < 0)
                empty = true;
        }
        if (empty || lo > hi) continue;
        int first = static_cast<int>(lo), last = static_cast<int>(hi);
        while (first <= last && !inside(static_cast<float>(first) + 0.5f, cy)) ++first;
        while (last >= first && !inside(static_cast<float>(last) + 0.5f, cy)) --last;
        if (first > last) continue;

        std::uint32_t* row = target.pixels + static_cast<std::ptrdiff_t>(py) * target.stride;
        if (uniform) {
            uniform_paint.span(row + first, last - first + 1, uniform_alpha);
            continue;
        }
        for (int px = first; px <= last; ++px) {
            const float cx = static_cast<float>(px) + 0.5f;
            const float la = orient(b.x, b.y, c.x, c.y, cx, cy) * inv, lb = orient(c.x, c.y, a.x, a.y, cx, cy) * inv;
            const float lc = 1.0f - la - lb;
            const std::uint32_t ta = coverage(la * a.u + lb * b.u + lc * c.u, la * a.v + lb * b.v + lc * c.v);
            if (ta == 0) continue;
            auto mix = [&](int shift) {
                const float m = la * channel(a.col, shift) + lb * channel(b.col, shift) + lc * channel(c.col, shift) + 0.5f;
                return static_cast<std::uint32_t>(std::clamp(m, 0.0f, 255.0f));
            };
            const std::uint32_t alpha = mul255(ta, mix(24));
            if (alpha == 0) continue;
            const PixelBlend<Packed> paint{target, mix(0), mix(8), mix(16)};
            row[px] = paint.blend(row[px], alpha);
        }
    }
}

bool packed_layout(const RasterTarget& t) {
    return t.r_shift == 16 && t.g_shift == 8 && t.b_shift == 0 && (t.a_shift == 24 || t.a_shift < 0);
}

}  // namespace

void fill_triangle(const RasterTarget& target, const AtlasCoverage& atlas, const ClipBox& clip, const RasterVertex& a,
                   const RasterVertex& b, const RasterVertex& c) {
    if (!atlas.alpha || atlas.width <= 0 || atlas.height <= 0) return;
    if (((a.col | b.col | c.col) >> 24) == 0) return;  // wholly transparent
    if (packed_layout(target))
        fill_triangle_with<true>(target, atlas, clip, a, b, c);
    else
        fill_triangle_with<false>(target, atlas, clip, a, b, c);
}

// ---------------------------------------------------------------------------
// Draw data
// ---------------------------------------------------------------------------

void rasterise_draw_data(const ImDrawData& data, const RasterTarget& target, void* atlas_id, const AtlasCoverage& atlas,
                         const FallbackRun& fallback, const std::function<void()>& before_direct) {
    const ImVec2 off = data.DisplayPos;
    const ImVec2 scale = data.FramebufferScale;
    const bool unscaled = scale.x == 1.0f && scale.y == 1.0f;
    const float fb_w = static_cast<float>(target.width), fb_h = static_cast<float>(target.height);
    auto vertex = [&](const ImDrawVert& v) {
        return RasterVertex{(v.pos.x - off.x) * scale.x, (v.pos.y - off.y) * scale.y, v.uv.x, v.uv.y, v.col};
    };
    bool queued = true;  // whatever the caller drew before (the clear) comes first
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback) {
                if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(&list, &cmd);
                continue;
            }
            ImVec2 lo((cmd.ClipRect.x - off.x) * scale.x, (cmd.ClipRect.y - off.y) * scale.y);
            ImVec2 hi((cmd.ClipRect.z - off.x) * scale.x, (cmd.ClipRect.w - off.y) * scale.y);
            lo.x = std::max(lo.x, 0.0f);
            lo.y = std::max(lo.y, 0.0f);
            hi.x = std::min(hi.x, fb_w);
            hi.y = std::min(hi.y, fb_h);
            if (hi.x <= lo.x || hi.y <= lo.y) continue;
            // The same integer box the backend gives SDL.
            const int cx = static_cast<int>(lo.x), cy = static_cast<int>(lo.y);
            const ClipBox clip{cx, cy, cx + static_cast<int>(hi.x - lo.x), cy + static_cast<int>(hi.y - lo.y)};

            if (cmd.TextureId != atlas_id) {
                fallback(list, cmd, clip, 0, cmd.ElemCount);
                queued = true;
                continue;
            }
            if (queued) {
                before_direct();
                queued = false;
            }
            const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
            const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
            TexturedRect rect;
            for (unsigned i = 0; i + 3 <= cmd.ElemCount;) {
                if (i + 6 <= cmd.ElemCount && as_rect(vtx, idx + i, rect)) {
                    if (!unscaled) {
                        rect.x0 = (rect.x0 - off.x) * scale.x;
                        rect.x1 = (rect.x1 - off.x) * scale.x;
                        rect.y0 = (rect.y0 - off.y) * scale.y;
                        rect.y1 = (rect.y1 - off.y) * scale.y;
                    } else if (off.x != 0 || off.y != 0) {
                        rect.x0 -= off.x;
                        rect.x1 -= off.x;
                        rect.y0 -= off.y;
                        rect.y1 -= off.y;
                    }
                    fill_rect(target, atlas, clip, rect);
                    i += 6;
                } else {
                    fill_triangle(target, atlas, clip, vertex(vtx[idx[i]]), vertex(vtx[idx[i + 1]]), vertex(vtx[idx[i + 2]]));
                    i += 3;
                }
            }
        }
    }
}

void render_draw_data_software(SDL_Renderer* renderer, SDL_Surface* surface, ImDrawData* data) {
    const ImFontAtlas* fonts = ImGui::GetIO().Fonts;
    if (!data || !can_draw_directly(surface) || !fonts || !fonts->TexPixelsAlpha8) {
        if (data) ImGui_ImplSDLRenderer_RenderDrawData(data);
        return;
    }
    const SDL_PixelFormat& f = *surface->format;
    RasterTarget target;
    target.pixels = static_cast<std::uint32_t*>(surface->pixels);
    target.width = surface->w;
    target.height = surface->h;
    target.stride = surface->pitch / 4;
    target.r_shift = f.Rshift;
    target.g_shift = f.Gshift;
    target.b_shift = f.Bshift;
    target.a_shift = f.Amask ? f.Ashift : -1;
    const AtlasCoverage atlas{fonts->TexPixelsAlpha8, fonts->TexWidth, fonts->TexHeight};

    SDL_Rect old_clip{};
    const bool had_clip = SDL_RenderIsClipEnabled(renderer) == SDL_TRUE;
    SDL_RenderGetClipRect(renderer, &old_clip);

    auto fallback = [renderer](const ImDrawList& list, const ImDrawCmd& cmd, const ClipBox& clip, unsigned first,
                               unsigned count) {
        const SDL_Rect r{clip.x0, clip.y0, clip.x1 - clip.x0, clip.y1 - clip.y0};
        SDL_RenderSetClipRect(renderer, &r);
        const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
        const auto* base = reinterpret_cast<const char*>(vtx);
        SDL_RenderGeometryRaw(renderer, static_cast<SDL_Texture*>(cmd.TextureId),
                              reinterpret_cast<const float*>(base + offsetof(ImDrawVert, pos)), sizeof(ImDrawVert),
                              reinterpret_cast<const SDL_Color*>(base + offsetof(ImDrawVert, col)), sizeof(ImDrawVert),
                              reinterpret_cast<const float*>(base + offsetof(ImDrawVert, uv)), sizeof(ImDrawVert),
                              list.VtxBuffer.Size - static_cast<int>(cmd.VtxOffset),
                              list.IdxBuffer.Data + cmd.IdxOffset + first, static_cast<int>(count), sizeof(ImDrawIdx));
    };
    rasterise_draw_data(*data, target, fonts->TexID, atlas, fallback, [renderer] { SDL_RenderFlush(renderer); });

    SDL_RenderSetClipRect(renderer, had_clip ? &old_clip : nullptr);
}

bool can_draw_directly(const SDL_Surface* surface) {
    return surface && surface->format && surface->format->BytesPerPixel == 4 && !SDL_MUSTLOCK(surface) && surface->pixels;
}

}  // namespace vandrel::gui
