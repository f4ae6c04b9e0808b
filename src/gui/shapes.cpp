/*
 * Paints shapes onto an ImGui draw list and, while a log is set, records each one beside the
 * drawing. What would be invisible (zero alpha, no width) is mostly left undrawn but still
 * recorded, so the log tells what was asked for rather than what reached the screen. A painter
 * counts the clips it pushes and takes them off again when destroyed. It can also split the list
 * in two, so that something painted late, once its size is known, lies beneath what was painted
 * before. Records carry the same channel number, which lets the log be sorted into the order on
 * screen.
 */
#include "gui/shapes.h"

#include <algorithm>
#include <cmath>

#include "gui/im_color.h"
#include "platform/numeric.h"
#include "platform/rope.h"

namespace vandrel::gui {

namespace {

// One log shared by all painters; null turns recording off. The pointer is borrowed, so whoever
// sets it must replace or clear it before the log is destroyed.
ShapeLog* g_log = nullptr;


ImDrawFlags flags_of(Corners corners) {
    switch (corners) {
        case Corners::Bottom: return ImDrawFlags_RoundCornersBottom;
        case Corners::None: return ImDrawFlags_RoundCornersNone;
        case Corners::All: break;
    }
    // Corners::All, like any value not matched above, rounds every corner.
    return ImDrawFlags_RoundCornersAll;
}

float dist(ImVec2 a, ImVec2 b) { return std::hypot(b.x - a.x, b.y - a.y); }

ImVec2 lerp(ImVec2 a, ImVec2 b, float t) { return ImVec2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t); }

// One NaN or infinite side is enough to refuse the rectangle; the rectangle painters ask this
// before doing arithmetic on it, and then neither draw nor record.
bool finite(ImVec4 r) { return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) && std::isfinite(r.w); }

// A rounding ImGui accepts: never more than half the shorter side.
float fit_radius(ImVec4 r, float radius) {
    const float half = std::min(r.z - r.x, r.w - r.y) / 2;
    // A 100 by 20 box asked for radius 16 gets 10. An inverted box has a negative half, and the
    // inner max turns that into 0, because std::clamp needs its lower bound not to exceed the
    // upper.
    return std::clamp(radius, 0.0f, std::max(half, 0.0f));
}

}  // namespace

// ---------------------------------------------------------------------------
// Colour opacity
// ---------------------------------------------------------------------------

Color scale_opacity(Color c, float o) {
    // Written as a negation so that NaN, like 1 and above, leaves the colour unchanged.
    if (!(o < 1.0f)) return c;
    // The added half is for rounding to nearest: 255 at opacity 0.5 is 127.5, and with the half
    // 128.
    auto ch = [o](std::uint8_t v) {
        return float_to_int<std::uint8_t>(std::clamp(static_cast<double>(v) * o + 0.5, 0.0, 255.0));
    };
    // Red, green and blue shrink together with alpha, which keeps the proportions of a
    // premultiplied colour.
    return Color{ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

// ---------------------------------------------------------------------------
// Curves
// ---------------------------------------------------------------------------

ImVec2 bezier_point(ImVec2 p0, ImVec2 p1, ImVec2 p2, ImVec2 p3, float t) {
    const float u = 1 - t;
    // The weights add up to 1: t 0 gives exactly p0, t 1 gives p3, and t 0.5 weighs the points
    // 0.125, 0.375, 0.375 and 0.125.
    const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
    return ImVec2(w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y);
}

std::vector<ImVec2> bezier_points(ImVec2 p0, ImVec2 p1, ImVec2 p2, ImVec2 p3, int count) {
    // Two points at least, so that both ends are present and count - 1 below is not zero. A count
    // of 5 samples t at 0, 0.25, 0.5, 0.75 and 1: even steps in t, not in distance along the
    // curve.
    count = std::max(count, 2);
    std::vector<ImVec2> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        out.push_back(bezier_point(p0, p1, p2, p3, static_cast<float>(i) / static_cast<float>(count - 1)));
    return out;
}

// ---------------------------------------------------------------------------
// Shape recording
// ---------------------------------------------------------------------------

std::vector<ShapeRecord> ShapeLog::merged() const {
    std::vector<ShapeRecord> out = shapes;
    // The sort must be stable to keep the painting order within a channel: A in channel 1, B in 0,
    // C in 1 come out as B, A, C. It works on a copy, so the log itself stays in call order.
    std::stable_sort(out.begin(), out.end(),
                     [](const ShapeRecord& a, const ShapeRecord& b) { return a.channel < b.channel; });
    return out;
}

void set_shape_log(ShapeLog* log) { g_log = log; }
ShapeLog* shape_log() { return g_log; }

// ---------------------------------------------------------------------------
// Painter
// ---------------------------------------------------------------------------

Painter::Painter(ImDrawList* list, ImVec4 clip) : list_(list) { push_clip(clip); }

// The channels are joined before the clips come off. The loop then pops every clip still open, the
// constructor's included, so the list gets back the clip stack it had.
Painter::~Painter() {
    merge();
    while (clips_ > 0) pop_clip();
}

// Sends further painting to channel 1 and leaves channel 0 free for what belongs beneath it. The
// order of use is reserve_slot, the content, begin_slot, the background, end_slot, then merge. A
// second call before the merge does nothing, so there is one slot at a time.
void Painter::reserve_slot() {
    if (split_) return;
    splitter_.Split(list_, 2);
    splitter_.SetCurrentChannel(list_, 1);
    split_ = true;
}

void Painter::begin_slot() {
    in_slot_ = true;
    // Without a reserved slot there is no channel to switch to: painting goes on in call order,
    // and record files it under channel 1.
    if (split_) splitter_.SetCurrentChannel(list_, 0);
}

void Painter::end_slot() {
    in_slot_ = false;
    if (split_) splitter_.SetCurrentChannel(list_, 1);
}

void Painter::merge() {
    if (!split_) return;
    // Joins the channels with 0 before 1, which puts the slot's shapes underneath. Afterwards
    // reserve_slot may split the list again.
    splitter_.Merge(list_);
    split_ = false;
    in_slot_ = false;
}

void Painter::push_clip(ImVec4 r) {
    // The last argument intersects the new clip with the current one, so a nested clip can only
    // narrow it. An inverted rectangle becomes an empty one: left 50 and right 40 turn into 50 to
    // 50.
    list_->PushClipRect(ImVec2(r.x, r.y), ImVec2(std::max(r.x, r.z), std::max(r.y, r.w)), true);
    ++clips_;
}

void Painter::pop_clip() {
    // Only clips this painter pushed are popped; those that others put on the same list stay.
    if (clips_ == 0) return;
    list_->PopClipRect();
    --clips_;
}

// Needs at least one clip on the stack, which the constructor's push provides until it is popped.
ImVec4 Painter::clip() const { return list_->_ClipRectStack.back(); }

void Painter::record(ShapeRecord r) {
    // Painting methods test g_log as well, so that no record is built when nobody listens.
    if (!g_log) return;
    r.channel = split_ && in_slot_ ? 0 : 1;
    // This is the clip in force, already intersected with those around it, so the visible part of
    // a shape can be worked out from its record alone.
    r.clip = clip();
    g_log->shapes.push_back(std::move(r));
}

void Painter::fill_rect(ImVec4 r, Color c, float radius, Corners corners) {
    if (!finite(r)) return;
    const float rr = fit_radius(r, radius);
    if (c.a > 0) list_->AddRectFilled(ImVec2(r.x, r.y), ImVec2(r.z, r.w), u32(c), rr, flags_of(corners));
    // The log keeps the radius asked for, not the fitted one that was drawn.
    if (g_log)
        record(
            {.kind = ShapeKind::Fill, .min = ImVec2(r.x, r.y), .max = ImVec2(r.z, r.w), .color = c, .radius = radius});
}

void Painter::stroke_rect_inside(ImVec4 r, Color c, float radius, float width) {
    if (!finite(r)) return;
    const float h = width / 2;
    // ImGui centres a stroke on its path, so the path moves in by half the width: a box from 0 to
    // 100 with width 4 has its path from 2 to 98 and its ink from 0 to 100. The radius below loses
    // the same half, so the outer edge keeps the curve asked for.
    const ImVec4 in(r.x + h, r.y + h, r.z - h, r.w - h);
    // A box narrower than its stroke turns inside out when inset (3 wide with width 4 runs from 2
    // to 1) and is recorded but not drawn.
    if (c.a > 0 && width > 0 && in.z >= in.x && in.w >= in.y)
        list_->AddRect(ImVec2(in.x, in.y), ImVec2(in.z, in.w), u32(c), fit_radius(in, radius - h), 0, width);
    if (g_log)
        record({.kind = ShapeKind::Stroke,
                .min = ImVec2(r.x, r.y),
                .max = ImVec2(r.z, r.w),
                .width = width,
                .color = c,
                .radius = radius});
}

void Painter::box_shadow(ImVec4 r, float radius, ImVec2 offset, float blur, float spread, Color c) {
    if (!finite(r)) return;
    const ImVec4 base(r.x + offset.x - spread, r.y + offset.y - spread, r.z + offset.x + spread,
                      r.w + offset.y + spread);
    if (c.a > 0) {
        // Stacked rounded rectangles, each a little larger and fainter: a
        // blur's falloff in a handful of layers.
        const int layers = std::clamp(float_to_int<int>(blur / 3.0f + 0.5f), 1, 6);
        // A blur of 18 makes 6 layers 3 apart, each with a sixth of the colour. The growth g runs
        // from 9 down to -6, so the middle lies under all six layers and the rim under one. A blur
        // of 0 leaves a single layer at full colour with no growth.
        const float step = blur / static_cast<float>(layers);
        const Color layer = scale_opacity(c, 1.0f / static_cast<float>(layers));
        for (int i = layers; i >= 1; --i) {
            const float g = step * static_cast<float>(i) - blur / 2;
            const ImVec4 q(base.x - g, base.y - g, base.z + g, base.w + g);
            // Inner layers shrink the box and can use it up: 10 wide with g at -6 would be -2, so
            // that layer is skipped.
            if (q.z <= q.x || q.w <= q.y) continue;
            list_->AddRectFilled(ImVec2(q.x, q.y), ImVec2(q.z, q.w), u32(layer), fit_radius(q, radius + g));
        }
    }
    // The recorded box is shifted and spread but not grown by the blur, which is kept as the
    // width.
    if (g_log)
        record({.kind = ShapeKind::Shadow,
                .min = ImVec2(base.x, base.y),
                .max = ImVec2(base.z, base.w),
                .width = blur,
                .color = c,
                .radius = radius});
}

void Painter::fill_circle(ImVec2 centre, float radius, Color c) {
    if (c.a > 0 && radius > 0) list_->AddCircleFilled(centre, radius, u32(c));
    if (g_log)
        record({.kind = ShapeKind::Circle,
                .min = ImVec2(centre.x - radius, centre.y - radius),
                .max = ImVec2(centre.x + radius, centre.y + radius),
                .color = c,
                .radius = radius});
}

void Painter::stroke_circle(ImVec2 centre, float radius, Color c, float width) {
    // Zero segments lets ImGui choose the count from the radius. The stroke is centred on the
    // circle, so half its width lies outside the box recorded below.
    if (c.a > 0 && radius > 0) list_->AddCircle(centre, radius, u32(c), 0, width);
    if (g_log)
        record({.kind = ShapeKind::Ring,
                .min = ImVec2(centre.x - radius, centre.y - radius),
                .max = ImVec2(centre.x + radius, centre.y + radius),
                .width = width,
                .color = c,
                .radius = radius});
}

void Painter::line(ImVec2 a, ImVec2 b, Color c, float width) {
    if (c.a > 0 && width > 0) list_->AddLine(a, b, u32(c), width);
    // The two ends are stored as given, so min may lie to the right of or below max.
    if (g_log) record({.kind = ShapeKind::Line, .min = a, .max = b, .width = width, .color = c, .points = {a, b}});
}

void Painter::polyline(std::span<const ImVec2> points, Color c, float width, bool closed) {
    if (points.size() < 2) return;
    if (c.a > 0 && width > 0)
        list_->AddPolyline(points.data(), static_cast<int>(points.size()), u32(c), closed ? ImDrawFlags_Closed : 0,
                           width);
    // Here min and max are the first and last points, not the bounds; a reader that needs the
    // bounds must take them from the points.
    if (g_log)
        record({.kind = ShapeKind::Polyline,
                .min = points.front(),
                .max = points.back(),
                .width = width,
                .color = c,
                .points = {points.begin(), points.end()}});
}

void Painter::dashed_polyline(std::span<const ImVec2> points, Color c, float width, float dash, float gap) {
    if (points.size() < 2) return;
    if (c.a > 0 && width > 0 && dash > 0) {
        // Walks the path once, carrying the dash pattern across its joints.
        bool on = true;
        // Kept outside the loop over segments so the pattern turns corners. With dash 6 and gap 4
        // on two segments of 8, the first holds a dash of 6 and 2 of the gap; the second begins
        // with the other 2 and then a dash of 6.
        float left = dash;  // of the current dash or gap
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            ImVec2 a = points[i];
            const ImVec2 b = points[i + 1];
            float seg = dist(a, b);
            // A segment of no length is skipped, which also keeps take / seg from dividing by
            // zero.
            while (seg > 0) {
                const float take = std::min(seg, left);
                const ImVec2 e = lerp(a, b, take / seg);
                if (on) list_->AddLine(a, e, u32(c), width);
                a = e;
                seg -= take;
                left -= take;
                if (left <= 0) {
                    on = !on;
                    // The floor keeps left above zero: a negative gap would make take negative and
                    // step back along the path.
                    left = on ? dash : std::max(gap, 0.01f);
                }
            }
        }
    }
    if (g_log)
        record({.kind = ShapeKind::Dashed,
                .min = points.front(),
                .max = points.back(),
                .width = width,
                .color = c,
                .points = {points.begin(), points.end()}});
}

void Painter::dotted_line(ImVec2 a, ImVec2 b, Color c, float radius, float spacing) {
    std::vector<ImVec2> dots;
    const float len = dist(a, b);
    if (spacing > 0 && std::isfinite(len)) {
        const int n = float_to_int<int>(len / spacing, 0, 100000);
        // A length of 12 with spacing 4 gives n = 3 and dots at 0, 4, 8 and 12. The last dot need
        // not land on b when the spacing does not divide the length. When both ends coincide there
        // is one dot, at a.
        for (int i = 0; i <= n; ++i) dots.push_back(lerp(a, b, len > 0 ? spacing * static_cast<float>(i) / len : 0));
    }
    if (c.a > 0 && radius > 0)
        for (ImVec2 d : dots) list_->AddCircleFilled(d, radius, u32(c));  // cached arc table: no trigonometry per dot
    // In this record the width is the dots' radius and the points are their centres. The vector is
    // moved away, so this has to follow the drawing.
    if (g_log)
        record({.kind = ShapeKind::Dotted, .min = a, .max = b, .width = radius, .color = c, .points = std::move(dots)});
}

void Painter::fill_triangle(ImVec2 a, ImVec2 b, ImVec2 c, Color colour) {
    if (colour.a > 0) list_->AddTriangleFilled(a, b, c, u32(colour));
    if (g_log)
        record({.kind = ShapeKind::Triangle,
                .min = ImVec2(std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y})),
                .max = ImVec2(std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y})),
                .color = colour,
                .points = {a, b, c}});
}

void Painter::fill_convex(std::span<const ImVec2> points, Color c) {
    // Fewer than three points enclose no area and are neither drawn nor recorded. The caller must
    // pass a convex outline, which is what ImGui's fill relies on.
    if (points.size() < 3) return;
    if (c.a > 0) list_->AddConvexPolyFilled(points.data(), static_cast<int>(points.size()), u32(c));
    ImVec2 lo = points.front(), hi = points.front();
    for (ImVec2 p : points) {
        lo = ImVec2(std::min(lo.x, p.x), std::min(lo.y, p.y));
        hi = ImVec2(std::max(hi.x, p.x), std::max(hi.y, p.y));
    }
    // Recorded as a Triangle whatever the number of corners; the points tell how many there are.
    if (g_log)
        record(
            {.kind = ShapeKind::Triangle, .min = lo, .max = hi, .color = c, .points = {points.begin(), points.end()}});
}

void Painter::bezier(ImVec2 p0, ImVec2 p1, ImVec2 p2, ImVec2 p3, Color c, float width) {
    if (c.a > 0 && width > 0) list_->AddBezierCubic(p0, p1, p2, p3, u32(c), width);
    // Here min and max are the curve's ends, and the curve itself may bulge outside them.
    if (g_log)
        record(
            {.kind = ShapeKind::Bezier, .min = p0, .max = p3, .width = width, .color = c, .points = {p0, p1, p2, p3}});
}

void Painter::text(ImVec2 top_left, const Galley& galley, Color fallback, std::string_view family) {
    paint_galley(list_, top_left, galley, fallback);
    if (!g_log) return;
    // One record per section that holds glyphs.
    std::vector<std::u32string> texts(galley.styles.size());
    // The boxes start inside out, so the first glyph of a section sets all four sides.
    std::vector<ImVec4> boxes(galley.styles.size(), ImVec4(INFINITY, INFINITY, -INFINITY, -INFINITY));
    for (std::size_t i = 0; i < galley.glyphs.size(); ++i) {
        const Glyph& g = galley.glyphs[i];
        if (g.section >= texts.size()) continue;
        texts[g.section] += g.ch;
        const Row& row = galley.rows[g.row];
        ImVec4& b = boxes[g.section];
        // Sideways the box follows the glyphs' advances, but its height is that of the whole row.
        // A section that wraps gets one box around all its rows.
        b = ImVec4(std::min(b.x, top_left.x + g.x), std::min(b.y, top_left.y + row.top),
                   std::max(b.z, top_left.x + g.x + g.advance), std::max(b.w, top_left.y + row.top + row.height));
    }
    for (std::size_t s = 0; s < texts.size(); ++s) {
        // A section without glyphs still has its infinite starting box, which must not reach the
        // log.
        if (texts[s].empty()) continue;
        const GlyphStyle& st = galley.styles[s];
        std::string utf8 = encode_utf8(texts[s]);
        // Only the text grows here; the box still covers just the glyphs counted above.
        if (galley.overflow && galley.overflow->section == s) utf8 += "\xE2\x80\xA6";
        if (g_log)
            record({.kind = ShapeKind::Text,
                    .min = ImVec2(boxes[s].x, boxes[s].y),
                    .max = ImVec2(boxes[s].z, boxes[s].w),
                    .color = st.color.value_or(fallback),
                    .text = std::move(utf8),
                    .family = std::string(family),
                    .size = st.size});
    }
}

void Painter::image(ImTextureID texture, ImVec4 r, Color tint) {
    // The texture coordinates from 0 to 1 stretch the whole texture over r. A null texture is not
    // drawn, but the image is recorded all the same.
    if (texture && tint.a > 0) list_->AddImage(texture, ImVec2(r.x, r.y), ImVec2(r.z, r.w), ImVec2(0, 0), ImVec2(1, 1), u32(tint));
    if (g_log) record({.kind = ShapeKind::Image, .min = ImVec2(r.x, r.y), .max = ImVec2(r.z, r.w), .color = tint});
}

void panel_shadow(Painter& p, ImVec4 r, float radius, bool dark) {
    // The shadow is black and 6 lower than the panel, with a blur of 18 that uses the full six
    // layers. Dark surfaces get alpha 110 instead of 40, since black shows less on them.
    p.box_shadow(r, radius, ImVec2(0, 6), 18, 0, Color{0, 0, 0, static_cast<std::uint8_t>(dark ? 110 : 40)});
}

}  // namespace vandrel::gui
