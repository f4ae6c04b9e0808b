/*
 * Paints the text, dots and badges that cards and boxes are made of. Text becomes a one-row
 * galley, which is either placed around a point and painted or only measured. An object's value is
 * painted as a dot first, with its description then set to the left of it, while a primitive is
 * just its text. The value and badge painters return the left edge of what they drew, so a caller
 * can keep other content clear of it. Objects also append to the caller's arrow list, which
 * outlives the call so that the arrows can be drawn later.
 */
#include "visualizer/chips.h"

#include <cmath>

#include "gui/fonts.h"
#include "gui/text_layout.h"
#include "platform/numeric.h"
#include "visualizer/value_text.h"

namespace vandrel {

namespace {

constexpr float kChipFont = 13.5f;
constexpr float kDotRadius = 3.5f;
constexpr std::size_t kChipDescriptionMax = 18;

// A colour counts as set when its alpha is above zero, so a theme entry with zero alpha falls
// through to the next one. When none is set the callers test the alpha again and use their fixed
// fallback.
Color first_set(std::initializer_list<Color> colours) {
    for (Color c : colours)
        if (c.a > 0) return c;
    return {};
}

gui::LayoutJob one_row_job(std::string_view text, std::string_view family, float size, Color color, float max_width) {
    // A non-finite width, NaN included, means no limit, and a negative one becomes 0, so the
    // layout receives either a width of at least 0 or infinity.
    const float width = std::isfinite(max_width) ? std::max(max_width, 0.0f) : std::numeric_limits<float>::infinity();
    return gui::one_format_job(text, gui::plain_format(gui::FontId{std::string(family), size}, color), gui::one_row(width),
                               false);
}

}  // namespace

Color visualizer_accent_color(const Theme& theme) {
    const Color c = first_set({theme.text_accent, theme.icon_accent, theme.border_focused});
    return c.a > 0 ? c : rgb(0x61, 0xaf, 0xef);
}

Color success_color(const Theme& theme) {
    const Color c = first_set({theme.success, theme.created});
    return c.a > 0 ? c : rgb(0x98, 0xc3, 0x79);
}

Color card_fill(const PaintContext& ctx) { return mix_colors(ctx.ui.base_fill, ctx.theme->text, 0.035f); }
Color line_colour(const PaintContext& ctx) { return ctx.ui.frame_outline; }

Color chip_color(const Theme& theme, std::string_view kind) {
    if (kind == "num") return theme.syntax_number.color;
    if (kind == "str" || kind == "char") return theme.syntax_string.color;
    if (kind == "sym") return theme.syntax_symbol.color;
    if (kind == "bool" || kind == "void" || kind == "empty") return theme.syntax_constant_builtin.color;
    if (kind == "fn") return theme.syntax_function.color;
    return theme.text_muted;
}

std::string chip_text(const VizRef::Prim& prim) {
    if (prim.k == "empty") return "empty";
    if (prim.k == "fn") return "\xC6\x92 " + prim.v;  // ƒ
    return prim.v;
}

int badge_pill_radius(float zoom) { return float_to_int<int>(9.0 * zoom, 0, 255); }

float text_width(std::string_view text, std::string_view family, float size) {
    return gui::layout(one_row_job(text, family, size, Color{}, std::numeric_limits<float>::infinity())).width;
}

ImVec4 paint_aligned_text(const PaintContext& ctx, std::string_view text, std::string_view family, float size,
                          Color color, float x, float y, HAlign align, float max_width) {
    const gui::Galley galley = gui::layout(one_row_job(text, family, size, color, max_width));
    // For a galley 40 wide at x = 100 the left edge is 100, 80 or 60 for Left, Center or Right.
    // The width is the one after any cut, so cut text still ends at x when right-aligned.
    float left = x;
    if (align == HAlign::Center) left = x - galley.width / 2;
    if (align == HAlign::Right) left = x - galley.width;
    const float top = y - galley.height / 2;
    ctx.painter->text(ImVec2(left, top), galley, color, family);
    return ImVec4(left, top, left + galley.width, top + galley.height);
}

// Primitives return before the arrow list is touched, so only objects become arrow sources.
float paint_value_ref(const PaintContext& ctx, const VizRef& value, HAlign align, std::vector<ArrowSource>& arrows,
                      bool emphasised, float x, float y) {
    const float z = ctx.zoom;
    if (const VizRef::Prim* p = prim_of(value)) {
        const Color c = gui::scale_opacity(chip_color(*ctx.theme, p->k), ctx.opacity);
        return paint_aligned_text(ctx, chip_text(*p), gui::kMonospace, kChipFont * z, c, x, y, align).x;
    }
    // Left and Right both put the dot's centre 4z left of x. At zoom 1 and x = 100 the centre is
    // 96, the dot covers 92.5 to 99.5, and 92.5 is returned.
    const float dot_x = align == HAlign::Center ? x : x - 4 * z;
    ctx.painter->fill_circle(ImVec2(dot_x, y), kDotRadius * z,
                             gui::scale_opacity(visualizer_accent_color(*ctx.theme), ctx.opacity));
    // The start point and opacity are stored as they are now, so the arrow matches its dot when it
    // is drawn later. A value that is not a primitive must have an object id here.
    arrows.push_back(ArrowSource{std::nullopt, dot_x, y, *object_id_of(value), ctx.opacity, emphasised, false});
    return dot_x - kDotRadius * z;
}

float paint_value_chip(const PaintContext& ctx, const VizRef& value, const VizRecording& recording, StepIndex step,
                       std::vector<ArrowSource>& arrows, bool emphasised, float x, float y) {
    const float left = paint_value_ref(ctx, value, HAlign::Right, arrows, emphasised, x, y);
    if (prim_of(value)) return left;
    const std::string text = ellipsize(describe_value_kind(recording, value, step), kChipDescriptionMax);
    const float z = ctx.zoom;
    // The description ends 14z left of x, clear of the dot: at zoom 1 and x = 100 it ends at 86
    // and the dot starts at 92.5.
    return paint_aligned_text(ctx, text, gui::kMonospace, kChipFont * z,
                              gui::scale_opacity(ctx.theme->text_muted, ctx.opacity), x - 14 * z, y, HAlign::Right)
        .x;
}

float paint_frame_badge(BadgeState state, const PaintContext& ctx, ImVec4 card, float centre_y, Color badge) {
    const float z = ctx.zoom;
    const float r = card.z;
    if (state == BadgeState::Waiting) {
        const Color muted = gui::scale_opacity(ctx.theme->text_muted, ctx.opacity);
        const ImVec4 text =
            paint_aligned_text(ctx, "waiting", "medium", 11 * z, muted, r - 14 * z, centre_y, HAlign::Right);
        // The icon is placed from the measured text, so the text has to be painted first. At zoom
        // 1, with the card's right edge at 300 and text 40 wide, the text covers 246 to 286 and
        // the icon ends at 242.
        const float w = text.z - text.x;
        return paint_aligned_text(ctx, "\xEE\xA2\x8B", "icons", 13 * z, muted, r - 14 * z - w - 4 * z, centre_y,
                                  HAlign::Right)
            .x;  // U+E88B, the hourglass
    }
    const char* label = state == BadgeState::Running ? "RUNNING" : state == BadgeState::Returning ? "RETURNING" : "DONE";
    // The label is measured before anything is painted, because the pill must lie beneath it. At
    // zoom 1, a card edge of 300 and a label 50 wide give a pill from 224 to 288 and text from 231
    // to 281, which leaves 7 on each side.
    const float w = text_width(label, "semibold", 9.5f * z);
    const float pill_right = r - 12 * z;
    const float pill_left = pill_right - w - 14 * z;
    // The colour is taken back to straight form before the low alpha of 36 is applied; multiplying
    // an already premultiplied colour again would darken the tint.
    const StraightRgba s = to_straight_rgba(badge);
    const Color fill = gui::scale_opacity(premultiplied(s.r, s.g, s.b, 36), ctx.opacity);
    ctx.painter->fill_rect(ImVec4(pill_left, centre_y - 9 * z, pill_right, centre_y + 9 * z), fill,
                           static_cast<float>(badge_pill_radius(z)));
    paint_aligned_text(ctx, label, "semibold", 9.5f * z, gui::scale_opacity(badge, ctx.opacity), pill_left + 7 * z,
                       centre_y, HAlign::Left);
    return pill_left;
}

}  // namespace vandrel
