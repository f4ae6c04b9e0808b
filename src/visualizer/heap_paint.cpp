/*
 * Paints a heap snapshot in two passes that share a list of arrow sources and a map of painted
 * rectangles. The first pass, paint_object_boxes, draws the boxes in layout order, picks a painter
 * by placement and object kind, and collects an arrow source where a box refers to another object.
 * The second, paint_reference_arrows, looks the targets up in the map and draws the curves. It has
 * to run after the first, since an arrow may point to a box that is painted later than its source.
 */
#include "visualizer/heap_paint.h"
#include "platform/utf8_text.h"

#include <algorithm>
#include <cmath>

#include "gui/fonts.h"
#include "gui/textures.h"
#include "platform/rope.h"
#include "visualizer/value_text.h"

namespace vandrel {

namespace {

constexpr float kMono = 13.5f;

ImVec4 grow(ImVec4 r, float g) { return ImVec4(r.x - g, r.y - g, r.z + g, r.w + g); }


// Characters of a primitive as a cell counts them: "empty" for the empty list.
std::size_t cell_chars(const VizRef::Prim& p) {
    return p.k == "empty" ? 5 : utf8::decode_lossy(p.v).size();
}

// The width of a vector cell or a cons cell's left part, in screen points.
float cell_width(const PaintContext& ctx, const std::optional<VizRef>& value) {
    // A missing value or an object reference gets the minimum of 30. Text is measured and clamped
    // before zooming, so proportions hold at every zoom: with a char_width of 8, "12345" gives 40
    // + 14 = 54, while "1" gives 22 and is raised to 30.
    const VizRef::Prim* p = value ? prim_of(*value) : nullptr;
    if (!p) return 30 * ctx.zoom;
    return std::clamp(ctx.char_width * static_cast<float>(cell_chars(*p)) + 14, 30.0f, 140.0f) * ctx.zoom;
}

// How a box is marked for the current step. created implies changed, so code that tests changed
// covers new objects too.
struct BoxLook {
    Color border;
    float border_width = 1;
    bool created = false;
    bool changed = false;
};

// Looks for a history entry at this step. The object's first entry means it was created and gets
// the success colour; a later one means it was changed and gets the warning colour. With entries
// at steps 3 and 7, step 3 shows creation, step 7 a change and step 5 the plain border.
BoxLook look_of(const PaintContext& ctx, const VizRecording& recording, StepIndex step, std::uint64_t id) {
    BoxLook look{line_colour(ctx), 1.0f, false, false};
    auto it = recording.history.find(id);
    if (it == recording.history.end()) return look;
    for (std::size_t i = 0; i < it->second.size(); ++i) {
        if (it->second[i].step != step) continue;
        look.changed = true;
        look.created = i == 0;
        look.border = look.created ? success_color(*ctx.theme) : ctx.theme->warning;
        look.border_width = 1.5f;
        // The earliest entry of the step wins, so an object both created and changed within one
        // step shows as created.
        break;
    }
    return look;
}

void paint_cell(const PaintContext& ctx, const VizObject& object, ImVec4 R, std::vector<ArrowSource>& arrows) {
    gui::Painter& p = *ctx.painter;
    const float z = ctx.zoom;
    const float o = ctx.opacity;
    p.fill_rect(R, gui::scale_opacity(card_fill(ctx), o), std::min(6 * z, 255.0f));
    // The divider follows the width of the first value, and the rest of R is left for the link to
    // the next cell.
    const float xd = R.x + cell_width(ctx, object.first);
    const float cy = (R.y + R.w) / 2;
    p.line(ImVec2(xd, R.y), ImVec2(xd, R.w), gui::scale_opacity(line_colour(ctx), o), 1);
    if (object.first) paint_value_ref(ctx, *object.first, HAlign::Center, arrows, false, (R.x + xd) / 2, cy);
    // A rest that refers to an object gets a dot with an arrow starting at its centre. Otherwise,
    // including when there is no rest, a diagonal stroke marks the end.
    const std::optional<std::uint64_t> next = object.rest ? object_id_of(*object.rest) : std::nullopt;
    if (next) {
        const ImVec2 dot((xd + R.z) / 2, cy);
        p.fill_circle(dot, 3.5f * z, gui::scale_opacity(visualizer_accent_color(*ctx.theme), o));
        arrows.push_back(ArrowSource{std::nullopt, dot.x, dot.y, *next, o, false, false});
    } else {
        p.line(ImVec2(xd + 6 * z, R.w - 6 * z), ImVec2(R.z - 6 * z, R.y + 6 * z),
               gui::scale_opacity(ctx.theme->text_placeholder, o), 1.2f);
    }
}

// Draws a struct as a node of a tree. links holds the indexes of the fields drawn as edges from
// the bottom side; the remaining fields are handled separately below.
void paint_tree_node(const PaintContext& ctx, const VizObject& object, const std::vector<std::size_t>& links,
                     const BoxLook& look, ImVec4 R, std::vector<ArrowSource>& arrows) {
    gui::Painter& p = *ctx.painter;
    const float z = ctx.zoom;
    const float o = ctx.opacity;
    const float radius = std::min(14 * z, (R.w - R.y) / 2);
    const Color fill = look.created ? mix_colors(card_fill(ctx), success_color(*ctx.theme), 0.16f) : card_fill(ctx);
    p.fill_rect(R, gui::scale_opacity(fill, o), radius);

    auto is_link = [&](std::size_t i) { return std::find(links.begin(), links.end(), i) != links.end(); };
    bool numeric = false;
    for (std::size_t i = 0; i < object.fields.size(); ++i) {
        const VizRef::Prim* prim = prim_of(object.fields[i].second);
        // One number among the fields that are not links is enough to colour the whole label as a
        // number.
        if (!is_link(i) && prim && prim->k == "num") numeric = true;
    }
    const Color label = numeric ? ctx.theme->syntax_number.color : ctx.theme->text;
    paint_aligned_text(ctx, struct_node_label(object, links), gui::kMonospace, kMono * z, gui::scale_opacity(label, o),
                       (R.x + R.z) / 2, (R.y + R.w) / 2, HAlign::Center);

    const float n = static_cast<float>(links.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
        // Edges start at the centres of equal parts of the bottom side: with a width of 100 and
        // two links they start at 25 and 75.
        const float xi = R.x + (static_cast<float>(i) + 0.5f) * (R.z - R.x) / n;
        const std::size_t field = links[i];
        // An index past the fields counts as having no child, so it gets the empty stub instead of
        // reading out of bounds.
        const std::optional<std::uint64_t> child =
            field < object.fields.size() ? object_id_of(object.fields[field].second) : std::nullopt;
        if (child) {
            arrows.push_back(ArrowSource{object.fields[field].first, xi, R.w, *child, o, false, true});
            continue;
        }
        // Stubs of empty children fan out around the middle: at zoom 1, two links lean 8 points to
        // the left and right, while a single one goes straight down.
        const ImVec2 end(xi + (static_cast<float>(i) - (n - 1) / 2) * 16 * z, R.w + 19 * z);
        p.line(ImVec2(xi, R.w), end, gui::scale_opacity(color_with_alpha(line_colour(ctx), 200), o), 1);
        paint_aligned_text(ctx, "\xE2\x88\x85", gui::kMonospace, 11 * z,
                           gui::scale_opacity(ctx.theme->text_placeholder, o), end.x, R.w + 26 * z,
                           HAlign::Center);  // ∅
    }
    // Objects held in fields that are not links would otherwise have no visible connection. Their
    // arrows share one starting point in the middle of the right side and carry no label.
    for (std::size_t i = 0; i < object.fields.size(); ++i) {
        if (is_link(i)) continue;
        if (auto id = object_id_of(object.fields[i].second))
            arrows.push_back(ArrowSource{std::nullopt, R.z, (R.y + R.w) / 2, *id, o, false, false});
    }
}

void paint_image(const PaintContext& ctx, const HeapFrame& frame, const VizObject& object, ImVec4 R) {
    gui::Painter& p = *ctx.painter;
    const Color white = gui::scale_opacity(rgb(255, 255, 255), ctx.opacity);
    p.fill_rect(R, white, std::min(6 * ctx.zoom, 255.0f));
    // Without an image source, a texture cache or picture data, the white card is all that is
    // drawn.
    if (!frame.images) return;
    const std::vector<std::uint8_t>& png = frame.images->png(object);
    if (!frame.textures || png.empty()) return;
    frame.images->track(*frame.textures);
    // While the picture is decoded the white card stands in for it.
    const gui::TextureCache::Result* texture = frame.textures->from_encoded(frame.images->key(object), png);
    // The picture is inset by 6 units on every side, and the white tint carries the box's opacity
    // so that it fades together with the card.
    if (texture && *texture) p.image((*texture)->id, grow(R, -6 * ctx.zoom), white);
}

void paint_vector(const PaintContext& ctx, const VizObject& object, ImVec4 R, std::vector<ArrowSource>& arrows) {
    gui::Painter& p = *ctx.painter;
    const float z = ctx.zoom;
    const float o = ctx.opacity;
    p.fill_rect(R, gui::scale_opacity(card_fill(ctx), o), std::min(6 * z, 255.0f));
    float x = R.x + 4 * z;
    // The top 18 units hold the indexes, so values are centred in the space below them.
    const float item_y = (R.y + 18 * z + R.w) / 2;
    for (std::size_t i = 0; i < object.items.size(); ++i) {
        // Each cell's width moves x to the next one: three minimum-width cells at zoom 1 start 4,
        // 34 and 64 points from the left edge. Dividers are drawn between cells, not before the
        // first.
        const float w = cell_width(ctx, object.items[i]);
        const float centre = x + w / 2;
        paint_aligned_text(ctx, std::to_string(i), gui::kMonospace, 10 * z,
                           gui::scale_opacity(ctx.theme->text_placeholder, o), centre, R.y + 8 * z, HAlign::Center);
        if (i > 0) p.line(ImVec2(x, R.y + 18 * z), ImVec2(x, R.w), gui::scale_opacity(line_colour(ctx), o), 1);
        paint_value_ref(ctx, object.items[i], HAlign::Center, arrows, false, centre, item_y);
        x += w;
    }
}

// Boxes, hashes and structs are first reduced to a title and labelled rows, so one drawing path
// serves all three.
void paint_record(const PaintContext& ctx, const VizObject& object, ImVec4 R, std::vector<ArrowSource>& arrows) {
    gui::Painter& p = *ctx.painter;
    const float z = ctx.zoom;
    const float o = ctx.opacity;
    p.fill_rect(R, gui::scale_opacity(card_fill(ctx), o), std::min(6 * z, 255.0f));
    std::string title;
    std::vector<ValueRow> rows;
    if (object.k == "box") {
        title = "box";
        rows = box_value_rows(object.items);
    } else if (object.k == "hash") {
        title = "hash";
        rows = hash_pair_rows(object.pairs);
    } else {
        title = object.name.value_or("");
        for (const auto& [name, value] : object.fields) rows.push_back({name, value});
    }
    paint_aligned_text(ctx, title, "medium", 12 * z, gui::scale_opacity(ctx.theme->syntax_keyword.color, o),
                       R.x + 10 * z, R.y + 16 * z, HAlign::Left);
    p.line(ImVec2(R.x, R.y + 32 * z), ImVec2(R.z, R.y + 32 * z), gui::scale_opacity(line_colour(ctx), o), 1);
    for (std::size_t j = 0; j < rows.size(); ++j) {
        // Row centres lie 47, 73, 99 and so on units below the top. The first row's band of 26
        // thus begins at 34, just under the rule at 32.
        const float cy = R.y + (47 + 26 * static_cast<float>(j)) * z;
        paint_aligned_text(ctx, rows[j].label, gui::kMonospace, kMono * z, gui::scale_opacity(ctx.theme->text_muted, o),
                           R.x + 10 * z, cy, HAlign::Left);
        paint_value_ref(ctx, rows[j].value, HAlign::Right, arrows, false, R.z - 10 * z, cy);
    }
}

// Takes no arrow list, so an object drawn this way starts no arrows.
void paint_other(const PaintContext& ctx, const VizObject& object, ImVec4 R) {
    const float z = ctx.zoom;
    ctx.painter->fill_rect(R, gui::scale_opacity(card_fill(ctx), ctx.opacity), std::min(6 * z, 255.0f));
    paint_aligned_text(ctx, object.text.value_or("?"), gui::kMonospace, kMono * z,
                       gui::scale_opacity(ctx.theme->text, ctx.opacity), (R.x + R.z) / 2, (R.y + R.w) / 2,
                       HAlign::Center);
}

}  // namespace

// Gives one row per item, each with the same label, and no rows for an empty list.
std::vector<ValueRow> box_value_rows(const std::vector<VizRef>& items) {
    std::vector<ValueRow> rows;
    for (const VizRef& item : items) rows.push_back({"value", item});
    return rows;
}

std::vector<ValueRow> hash_pair_rows(const std::vector<std::pair<VizRef, VizRef>>& pairs) {
    std::vector<ValueRow> rows;
    for (const auto& [key, value] : pairs) {
        std::string label = "\xE2\x80\xA2";  // •
        // A primitive key is shown by its text. An object as key keeps the bullet, and since the
        // row holds just the value, no arrow leads to the key.
        if (const VizRef::Prim* p = prim_of(key)) label = p->k == "empty" ? "empty" : p->v;
        rows.push_back({std::move(label), value});
    }
    return rows;
}

// Adds to arrows and painted and may set hovered, but clears none of them, so what the caller
// passes in stays unless it is overwritten.
void paint_object_boxes(const PaintContext& base, const HeapFrame& frame, std::vector<ArrowSource>& arrows,
                        std::map<std::uint64_t, ImVec4>& painted, std::optional<std::uint64_t>& hovered) {
    const SnapshotLayout& layout = *base.layout;
    const float z = base.zoom;
    for (std::uint64_t id : layout.order) {
        auto found = layout.boxes.find(id);
        // An id in the order that has no box is skipped, and arrows to it find no target later.
        if (found == layout.boxes.end()) continue;
        const ObjectBox& box = found->second;

        const AnimatedRect a = animated_rect(*frame.animations, frame.now, {kBoxKind, id}, box.rect);
        float o = a.appear;
        // While a focus set exists, objects outside it are dimmed to 45 % of their current
        // opacity.
        if (layout.focus && !layout.focus->contains(id)) o *= 0.45f;
        // A copy per box lets the painters below, and the arrows they add, use this box's opacity
        // without affecting the next box.
        PaintContext ctx = base;
        ctx.opacity = o;

        // Pops in from 82 % of its size as it fades in.
        const float s = 0.82f + 0.18f * static_cast<float>(ease_out_cubic(o));
        // Layout units become screen points here: zoom first, then the origin.
        const float x0 = a.rect.min_x * z + base.origin.x, y0 = a.rect.min_y * z + base.origin.y;
        const float x1 = a.rect.max_x * z + base.origin.x, y1 = a.rect.max_y * z + base.origin.y;
        const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        // Shrinks around the centre, so a box 100 points wide at a scale of 0.82 loses 9 points on
        // both sides.
        const ImVec4 R(cx - (cx - x0) * s, cy - (cy - y0) * s, cx + (x1 - cx) * s, cy + (y1 - cy) * s);
        // The scaled rectangle is stored, not the one from the layout, so that arrows meet the box
        // where it is drawn during an animation.
        painted[id] = R;
        // Where boxes overlap, the one painted last, which lies on top, takes the hover.
        if (frame.hover_point && contains(R, *frame.hover_point)) hovered = id;

        const BoxLook look = look_of(ctx, *frame.recording, frame.step, id);
        float radius = std::min(6 * z, 255.0f);
        float border_width = look.border_width;
        const VizObject& object = box.object;
        switch (box.placement.kind) {
            case BoxPlacement::Kind::Cell: paint_cell(ctx, object, R, arrows); break;
            case BoxPlacement::Kind::TreeNode:
                paint_tree_node(ctx, object, box.placement.links, look, R, arrows);
                // Must match the corner radius used for the fill in paint_tree_node, or border and
                // fill would part at the corners.
                radius = std::min(14 * z, (R.w - R.y) / 2);
                border_width = look.changed ? 1.6f : 1.0f;
                break;
            case BoxPlacement::Kind::Plain:
                if (object.k == "image") paint_image(ctx, frame, object, R);
                else if (object.k == "vector") paint_vector(ctx, object, R, arrows);
                else if (object.k == "box" || object.k == "struct" || object.k == "hash") paint_record(ctx, object, R, arrows);
                else paint_other(ctx, object, R);
                break;
        }
        // Stroked after the contents, because the fill and the dividers reach the edge and would
        // cover the border.
        ctx.painter->stroke_rect_inside(R, gui::scale_opacity(look.border, o), radius, border_width);

        const Color* ring = nullptr;
        if (frame.exchange) {
            auto it = frame.exchange->object_colors.find(id);
            if (it != frame.exchange->object_colors.end()) ring = &it->second;
        }
        if (ring) {
            // hovered may have been set a few lines above, so a box under the pointer gets its
            // stronger ring within the same frame.
            const bool strong = frame.exchange->explain_hover == id || hovered == id;
            const ImVec4 r = grow(R, (strong ? 4.0f : 3.0f) * z);
            ctx.painter->stroke_rect_inside(r, *ring, std::min({17 * z, (r.w - r.y) / 2, 255.0f}),
                                            strong ? 2.5f : 1.6f);
        }
    }
}

// Chooses where an arrow meets box B and the direction in which it arrives. For a box from x 100
// to 180 and y 200 to 240, a source at (120, 100) is well above and near the centre, so it enters
// the top at (140, 200) heading down. A source at (50, 210) enters the left side at (100, 220)
// heading right.
ArrowEnd arrow_end(const ArrowSource& source, ImVec4 B) {
    const ImVec2 top((B.x + B.z) / 2, B.y);
    if (source.tree_edge) return {top, ImVec2(0, 1)};
    const float width = B.z - B.x;
    if (B.y > source.y + 8 && std::abs((B.x + B.z) / 2 - source.x) < width) return {top, ImVec2(0, 1)};
    if (source.x <= B.x) return {ImVec2(B.x, (B.y + B.w) / 2), ImVec2(1, 0)};
    if (source.x >= B.z) return {ImVec2(B.z, (B.y + B.w) / 2), ImVec2(-1, 0)};
    // The source lies between the left and right edges but is not clearly above, so neither side
    // faces it and the top is used.
    return {top, ImVec2(0, 1)};
}

void paint_reference_arrows(const PaintContext& ctx, const std::vector<ArrowSource>& arrows,
                            const std::map<std::uint64_t, ImVec4>& painted) {
    gui::Painter& p = *ctx.painter;
    const float z = ctx.zoom;
    const Color accent = visualizer_accent_color(*ctx.theme);
    p.begin_slot();
    for (const ArrowSource& a : arrows) {
        auto target = painted.find(a.target);
        // Arrows to objects that were not painted are dropped. Skipping with continue keeps
        // begin_slot and end_slot paired.
        if (target == painted.end()) continue;
        Color c = a.tree_edge ? mix_colors(line_colour(ctx), ctx.theme->text, 0.3f)
                  : a.emphasised ? accent
                                 : color_with_alpha(accent, 150);
        c = gui::scale_opacity(c, a.opacity);
        const float width = c.a == 0 ? 0.0f : a.emphasised ? 1.6f : 1.2f;

        const ImVec2 S(a.x, a.y);
        const auto [E, D] = arrow_end(a, target->second);
        // The control points sit at 40 % of the distance, within limits: 100 points give 40, 10
        // give 12 and 400 give 120. Short arrows thus keep a visible bend and long ones do not
        // swing too far out.
        const float d = std::clamp(0.4f * std::max(std::hypot(E.x - S.x, E.y - S.y), 1.0f), 12.0f, 120.0f);
        // Tree edges leave downwards from the node's bottom side, other references to the right.
        const ImVec2 P1 = a.tree_edge ? ImVec2(S.x, S.y + d) : ImVec2(S.x + d, S.y);
        // Lies straight behind the end point, so the curve arrives along D and lines up with the
        // arrowhead.
        const ImVec2 P2(E.x - d * D.x, E.y - d * D.y);
        p.bezier(S, P1, P2, E, c, width);

        // N is perpendicular to D. The head has its tip on the box edge, and its base lies 6 units
        // back, reaching 3.3 units to either side.
        const ImVec2 N(-D.y, D.x);
        const ImVec2 back(E.x - 6 * z * D.x, E.y - 6 * z * D.y);
        p.fill_triangle(E, ImVec2(back.x + 3.3f * z * N.x, back.y + 3.3f * z * N.y),
                        ImVec2(back.x - 3.3f * z * N.x, back.y - 3.3f * z * N.y), c);

        if (a.label) {
            const ImVec2 at = gui::bezier_point(S, P1, P2, E, 0.6f);
            // The label goes on the side towards which the edge leans, with its text running away
            // from the curve. An edge going straight down counts as not leftward and is labelled
            // on the right.
            const bool leftward = E.x < S.x - 1;
            paint_aligned_text(ctx, *a.label, gui::kProportional, 10 * z, gui::scale_opacity(c, 0.9f),
                               leftward ? at.x - 9 * z : at.x + 9 * z, at.y, leftward ? HAlign::Right : HAlign::Left);
        }
    }
    p.end_slot();
}

}  // namespace vandrel
