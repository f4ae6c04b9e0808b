/*
 * Paints one frame of the visualizer canvas and reports back what the pointer is over and whether
 * another frame is needed. The layout cache is refreshed first, then pointer input moves the view,
 * and after that the transition progress is read, since each step uses what the one before left in
 * the state. Cards are painted from first to last, each preceded by the arrow from the card above
 * it, with a shared Pass carrying the frame's values. Painting the rows and headers also collects
 * reference arrows and hover targets in that Pass. The object boxes, the reference arrows and the
 * tooltips come last because they consume those two lists.
 */
#include "visualizer/canvas.h"

#include <algorithm>
#include <cmath>

#include "gui/application.h"
#include "gui/focus.h"
#include "gui/fonts.h"
#include "gui/interact.h"
#include "gui/shapes.h"
#include "platform/numeric.h"
#include "visualizer/strips.h"
#include "visualizer/value_popup.h"
#include "visualizer/value_text.h"

namespace vandrel {

namespace {

// [SECTION] Geometry and colours

constexpr int kArrowSamples = 25;
// In screen points and not multiplied by the zoom, so an arrow's line keeps its thickness at every
// zoom level.
constexpr float kArrowWidth = 1.3f;
constexpr char kTopLevelIcon[] = "\xEE\xA6\xB2";  // U+E9B2

// Scales first and then shifts: at zoom 2 with origin.x 100, a layout x of 10 lands on 120. In the
// result x and y are the top left corner, z and w the bottom right one.
ImVec4 to_screen(VizRect r, float z, ImVec2 origin) {
    return ImVec4(r.min_x * z + origin.x, r.min_y * z + origin.y, r.max_x * z + origin.x, r.max_y * z + origin.y);
}


// The pointer leads into the layout passed in, so that layout must stay unchanged while the result
// is in use. An empty layout counts as not found.
const FrameCard* find_card(const std::optional<SnapshotLayout>& layout, std::uint64_t key) {
    if (!layout) return nullptr;
    for (const FrameCard& c : layout->cards)
        if (c.key == key) return &c;
    return nullptr;
}

// If a name occurs twice, the first entry is the one compared against.
const VizRef* find_var(const FrameCard& card, const std::string& name) {
    for (const auto& [n, v] : card.vars)
        if (n == name) return &v;
    return nullptr;
}

// Returning and Done leave the switch without a colour of their own and share the success colour
// below it.
Color badge_colour(BadgeState s, const Theme& theme) {
    switch (s) {
        case BadgeState::Running: return visualizer_accent_color(theme);
        case BadgeState::Waiting: return theme.text_muted;
        case BadgeState::Returning:
        case BadgeState::Done: break;
    }
    return success_color(theme);
}

// The one rounding of a sample index: halves away from zero, kept to 0..24.
std::size_t sample_index(double x) { return float_to_int<std::size_t>(std::round(x), 0, kArrowSamples - 1); }

// What one call works with.
struct Pass {
    // The references lead into the visualizer state, so a Pass must not outlive the paint call
    // that builds it. It is initialised by position; reordering these members means reordering
    // that initialiser too.
    VisualizerState& state;
    const SnapshotLayout& layout;
    const VizRecording& recording;
    StepIndex step;
    TransitionPhases ph;
    double now;
    // Opacity 1. Card and row painters copy it and set their own opacity on the copy, so one
    // card's fade does not leak into the next.
    PaintContext base;
    // Handed to paint_value_chip for each row, then read once all cards are painted, when the
    // boxes and their arrows are drawn.
    std::vector<ArrowSource> arrows;
    // Screen rectangles in paint order. The hover search takes the first hit, so the order decides
    // between overlapping targets.
    std::vector<HoverTarget> targets;
};

// A card as this frame shows it.
struct CardView {
    const FrameCard* card;
    const FrameCard* prev;  // its version in the step shown before; null for a new card
    // On screen, with zoom, pan and glide already applied.
    ImVec4 R;
    // Opacity of the whole card; the dimming of inactive cards is already in it.
    float o;
};

// [SECTION] Pills

void paint_pill(const PaintContext& ctx, std::string_view text, std::string_view family, float size, ImVec2 centre,
                ImVec2 pad, Color fill, Color outline, Color ink, float opacity) {
    // The padding is the total of both sides: size 12 with a pad.y of 6 gives a height of 18 and,
    // with half of that as radius, fully round ends.
    const float w = text_width(text, family, size) + pad.x;
    const float h = size * 1.0f + pad.y;
    const ImVec4 r(centre.x - w / 2, centre.y - h / 2, centre.x + w / 2, centre.y + h / 2);
    ctx.painter->fill_rect(r, gui::scale_opacity(fill, opacity), std::min(h / 2, 255.0f));
    ctx.painter->stroke_rect_inside(r, gui::scale_opacity(outline, opacity), std::min(h / 2, 255.0f), 1);
    paint_aligned_text(ctx, text, family, size, gui::scale_opacity(ink, opacity), centre.x, centre.y, HAlign::Center);
}

// [SECTION] Call arrows

void paint_call_arrow(Pass& pass, const CardView& above, const std::optional<ImVec4>& slot, const CardView& into) {
    // Draws the link between two neighbouring cards. The sampled curve always runs from the upper
    // card to the lower one, for calls and returns alike, so sample 0 is at the caller and sample
    // 24 at the callee; the pills below rely on that direction.
    const PaintContext& ctx = pass.base;
    const Theme& theme = *ctx.theme;
    const float z = ctx.zoom;
    const FrameCard& card = *into.card;
    const bool old = into.prev != nullptr;
    const ImVec4 R = into.R;
    const float cx = (R.x + R.z) / 2;

    // Starts just below the continuation's slot when the upper card has one, otherwise at the
    // middle of its bottom edge.
    const ImVec2 S = slot ? ImVec2((slot->x + slot->z) / 2, slot->w + 2 * z)
                          : ImVec2((above.R.x + above.R.z) / 2, above.R.w);
    ImVec2 P0, P3;
    ImVec2 tip, base_l, base_r;
    // A call has its head on the lower card, a return has it at S, pointing up. The curve stops 6
    // units short on the side of the head, so that the line does not show through the tip.
    if (!card.returns) {
        P0 = S;
        P3 = ImVec2(cx, R.y - 6 * z);
        tip = ImVec2(cx, R.y);
        base_l = ImVec2(cx - 3.6f * z, R.y - 6 * z);
        base_r = ImVec2(cx + 3.6f * z, R.y - 6 * z);
    } else {
        P0 = ImVec2(S.x, S.y + 6 * z);
        P3 = ImVec2(cx, R.y);
        tip = S;
        base_l = ImVec2(S.x - 3.6f * z, S.y + 6 * z);
        base_r = ImVec2(S.x + 3.6f * z, S.y + 6 * z);
    }
    // Both control points sit half the height away, straight below P0 and straight above P3, so
    // the curve leaves and arrives vertically even when the cards are shifted sideways.
    const float d = (P3.y - P0.y) / 2;
    const std::vector<ImVec2> pts =
        gui::bezier_points(P0, ImVec2(P0.x, P0.y + d), ImVec2(P3.x, P3.y - d), P3, kArrowSamples);

    Color colour =
        card.returns ? success_color(theme) : mix_colors(line_colour(ctx), visualizer_accent_color(theme), 0.6f);
    // A new card's arrow ignores the card's fade, because it appears by growing instead; it gets
    // just the dimming that inactive cards have.
    const float scale = old ? into.o : (card.active || card.top_level) ? 1.0f : 0.75f;
    colour = gui::scale_opacity(colour, scale);

    // A new card's arrow grows from the card above.
    const double draw_in = pass.ph.draw_in;
    std::vector<ImVec2> drawn = pts;
    bool whole = true;
    if (!old && draw_in < 1) {
        whole = false;
        // Position along the 24 segments. With draw_in 0.4 it is 9.6: points 0 to 9 are kept, and
        // one more is added 0.6 of the way to point 10.
        const double s = 24 * std::max(draw_in, 0.0);
        const std::size_t k = sample_index(std::floor(s));
        drawn.assign(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        // At the last sample there is no next point to interpolate towards.
        if (k + 1 < pts.size()) {
            const float f = static_cast<float>(s - std::floor(s));
            drawn.push_back(ImVec2(pts[k].x + (pts[k + 1].x - pts[k].x) * f, pts[k].y + (pts[k + 1].y - pts[k].y) * f));
        }
    }
    if (card.tail_call) ctx.painter->dashed_polyline(drawn, colour, kArrowWidth, 5 * z, 4 * z);
    else ctx.painter->polyline(drawn, colour, kArrowWidth);
    // A growing arrow has no head yet, since the head belongs at the final end of the curve.
    if (whole) ctx.painter->fill_triangle(tip, base_l, base_r, colour);

    const Color success = success_color(theme);
    const Color fill_base = card_fill(ctx);
    // The returned value travels up the arrow while the return is new. It disappears at t 0.75,
    // the same moment from which paint_card shows the value in the slot; change both limits
    // together.
    if (card.returns && old && !into.prev->returns && pass.ph.t < 0.75) {
        // Runs backwards, from callee to caller: receive 0 gives sample 24, 0.25 gives 18 and 1
        // gives 0.
        const ImVec2 at = pts[sample_index(24 * (1 - pass.ph.receive))];
        const std::string text = ellipsize(describe_value_kind(pass.recording, *card.returns, pass.step), 14);
        paint_pill(ctx, text, gui::kMonospace, 12 * z, at, ImVec2(12 * z, 6 * z), mix_colors(fill_base, success, 0.18f),
                   color_with_alpha(success, 170), success, static_cast<float>(pass.ph.pill_in));
    }
    if (!old && pass.ph.t < 1 && !card.arg_texts.empty()) {
        const Color accent = visualizer_accent_color(theme);
        // Rides on the tip of the growing arrow, rounded to the nearest sample.
        const ImVec2 at = pts[sample_index(24 * draw_in)];
        std::string joined;
        for (const std::string& a : card.arg_texts) joined += (joined.empty() ? "" : " ") + a;
        // Invisible up to draw_in 0.15 and at full strength from 0.35; halfway, at 0.25, the
        // easing already gives 0.875. The factor args_out then takes the pill away again.
        const float a = static_cast<float>(ease_out_cubic((draw_in - 0.15) / 0.2) * pass.ph.args_out);
        paint_pill(ctx, ellipsize(joined, 22), gui::kMonospace, 12 * z, at, ImVec2(12 * z, 6 * z),
                   mix_colors(fill_base, accent, 0.18f), color_with_alpha(accent, 170), accent, a);
    }
    // Sample 12 is the middle of the 25 points. The label goes once the card has returned, when
    // the arrow points the other way.
    if (card.tail_call && !card.returns)
        paint_pill(ctx, "tail call", "medium", 11 * z, pts[12], ImVec2(14 * z, 6 * z), theme.background,
                   line_colour(ctx), theme.text_muted, into.o);
}

// [SECTION] Cards

bool emphasised_result(const Pass& pass, const FrameCard& card, const std::string& name, const VizRef& value) {
    // Searches backwards for the latest result at or before the current step: with results at
    // steps 4 and 9, step 6 compares against the one from step 4. This relies on the results being
    // stored in step order.
    if (!card.top_level || name != "result") return false;
    for (auto it = pass.recording.results.rbegin(); it != pass.recording.results.rend(); ++it)
        if (it->first <= pass.step) return it->second == value;
    return false;
}

// One row of a card: the flash, the name, the chip, the leader and the hover target.
void paint_row(Pass& pass, const CardView& view, std::size_t k, const std::string& name, const VizRef& value,
               bool label_row, bool emphasised, bool is_new, bool flash) {
    const PaintContext& base = pass.base;
    const Theme& theme = *base.theme;
    const float z = base.zoom;
    const ImVec4 R = view.R;
    // The row's vertical centre: the first row is 48 units below the card's top, each further one
    // 24 lower, so row 2 is at 96.
    const float y = R.y + (48 + 24 * static_cast<float>(k)) * z;
    const bool old = view.prev != nullptr;

    PaintContext ctx = base;
    // Only a row added to a card that was already shown fades in by itself. The rows of a new card
    // appear with the card.
    ctx.opacity = view.o * (old && is_new ? static_cast<float>(pass.ph.row_in) : 1.0f);

    // Painted before the text so that it lies behind it. A new card never flashes, whatever the
    // caller passes.
    if (old && flash && pass.ph.t < 1) {
        const Color c = color_with_alpha(emphasised ? success_color(theme) : visualizer_accent_color(theme),
                                         float_to_int<std::uint8_t>(pass.ph.flash, 0, 255));
        ctx.painter->fill_rect(ImVec4(R.x + 6 * z, y - 12 * z + 1, R.z - 6 * z, y + 12 * z - 1),
                               gui::scale_opacity(c, view.o), std::min(6 * z, 255.0f));
    }
    const ImVec4 label =
        label_row || emphasised
            ? paint_aligned_text(ctx, name, "medium", 12.5f * z, gui::scale_opacity(success_color(theme), ctx.opacity),
                                 R.x + 16 * z, y, HAlign::Left)
            : paint_aligned_text(ctx, name, gui::kMonospace, 13.5f * z,
                                 gui::scale_opacity(theme.syntax_variable.color, ctx.opacity), R.x + 16 * z, y,
                                 HAlign::Left);
    // The chip is placed against the right side, and its left edge comes back as xc. The leader
    // and the hover target are measured from there.
    const float xc = paint_value_chip(ctx, value, pass.recording, pass.step, pass.arrows,
                                      label_row || emphasised || view.card->active, R.z - 14 * z, y);
    const float from = label.z + 8 * z, to = xc - 8 * z;
    // With a long name or a wide chip the gap can shrink or turn negative; the leader is then left
    // out.
    if (to - from > 10 * z)
        ctx.painter->dotted_line(ImVec2(from, y), ImVec2(to, y),
                                 gui::scale_opacity(color_with_alpha(theme.text_muted, 60), ctx.opacity), 0.8f * z,
                                 5 * z);
    // Covers the full row height of 24, so targets of neighbouring rows meet without a gap. Values
    // without an object are added as well and skipped later by the hover search.
    pass.targets.push_back({ImVec4(xc - 3 * z, y - 12 * z, R.z - 8 * z, y + 12 * z), value});
}

// The header text of a call card, with a hover target per argument.
void paint_call_header(Pass& pass, const CardView& view, float x, float y, float max_width) {
    // The whole header is laid out as one text, and the range of each argument is noted while it
    // is put together. The ranges are turned into rectangles after the layout, when positions are
    // known.
    const PaintContext& ctx = pass.base;
    const Theme& theme = *ctx.theme;
    const FrameCard& card = *view.card;
    const float z = ctx.zoom;
    gui::TextFormat f;
    f.font = gui::FontId{std::string(gui::kMonospace), 14.5f * z};
    gui::LayoutJob job;
    job.break_on_newline = false;
    // One row that may break inside a word, so a long call is cut at max_width instead of wrapping
    // into the rows below.
    job.wrap.max_rows = 1;
    job.wrap.break_anywhere = true;
    job.wrap.max_width = std::max(max_width, 0.0f);
    // Appends a piece in its colour, faded with the card, and returns the start and end it takes
    // up in the job's text.
    auto add = [&](std::string_view text, Color c) {
        f.color = gui::scale_opacity(c, view.o);
        const auto start = static_cast<std::uint32_t>(job.text.size());
        job.append(text, f);
        return std::pair{start, static_cast<std::uint32_t>(job.text.size())};
    };
    add("(", theme.text_muted);
    add(card.name, theme.syntax_function.color);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    // Texts and values are paired by index; an argument lacking either one is not shown.
    const std::size_t n = std::min(card.arg_texts.size(), card.arg_values.size());
    for (std::size_t i = 0; i < n; ++i) {
        add(" ", theme.text);
        spans.push_back(add(card.arg_texts[i], theme.text));
    }
    add(")", theme.text_muted);
    const gui::Galley g = gui::layout(job);
    const ImVec2 top_left(x, y - g.height / 2);
    ctx.painter->text(top_left, g, theme.text, gui::kMonospace);
    for (std::size_t i = 0; i < n; ++i) {
        const auto [a, b] = spans[i];
        // Later arguments start further right still, so none of them can be visible either.
        if (a >= g.glyphs.size()) break;  // cut off
        const gui::TextRect first = g.char_rect(CharPos{a});
        // An argument cut in the middle ends at the last glyph that was laid out, and the end
        // never falls before its start.
        const gui::TextRect last = g.char_rect(CharPos{std::max(a, std::min(b, static_cast<std::uint32_t>(g.glyphs.size())) - 1)});
        pass.targets.push_back({ImVec4(top_left.x + first.x0 - 2 * z, top_left.y + first.y0 - 3 * z,
                                       top_left.x + last.x1 + 2 * z, top_left.y + last.y1 + 3 * z),
                                card.arg_values[i]});
    }
}

// The icon and the card's name, muted, from x; the name stops at `right`.
void paint_top_level_title(const PaintContext& ctx, const FrameCard& card, float x, float y, float right, float o) {
    const float z = ctx.zoom;
    const Color muted = gui::scale_opacity(ctx.theme->text_muted, o);
    const ImVec4 icon = paint_aligned_text(ctx, kTopLevelIcon, "icons", 14 * z, muted, x, y, HAlign::Left);
    // The width is what remains between the icon and `right`, but at least 20, so a narrow card
    // still shows the beginning of the name.
    paint_aligned_text(ctx, card.name, "medium", 12.5f * z, muted, icon.z + 6 * z, y, HAlign::Left,
                       std::max(right - icon.z - 6 * z, 20.0f));
}

// Paints one card; returns the rectangle of its continuation's slot.
std::optional<ImVec4> paint_card(Pass& pass, const CardView& view, float g) {
    // Paints from back to front: shadow, fill, header, rows, strips and finally the border. `g`
    // runs from 0 to 1 and tells how far the border has turned to the success colour for a card
    // that receives a returned value.
    const FrameCard& card = *view.card;
    const FrameCard* prev = view.prev;
    const bool old = prev != nullptr;
    const Theme& theme = *pass.base.theme;
    const float z = pass.base.zoom;
    const float o = view.o;
    const ImVec4 R = view.R;
    PaintContext ctx = pass.base;
    ctx.opacity = o;
    gui::Painter& p = *ctx.painter;
    const TransitionPhases& ph = pass.ph;

    // A top-level card with nothing to list shrinks to a single line with round ends. It has no
    // slot, so the arrow below it starts at its bottom edge.
    const bool capsule = card.top_level && card.vars.empty() && !card.continuation && !card.question;
    const float radius = capsule ? std::min((R.w - R.y) / 2, 255.0f) : std::min(12 * z, 255.0f);
    // A step past the end of the recording is passed as null, and the badge then cannot be Done.
    const BadgeState badge = badge_state(card, pass.step < pass.recording.steps.size() ? &pass.recording.steps[pass.step] : nullptr);
    const Color accent = badge_colour(badge, theme);

    if (card.active) {
        p.box_shadow(R, radius, ImVec2(0, 2), std::min(18 * z, 255.0f), 0,
                     gui::scale_opacity(color_with_alpha(accent, theme.is_dark ? 70 : 55), o));
    } else {
        p.box_shadow(R, radius, ImVec2(0, std::clamp(3 * z, -128.0f, 127.0f)), std::min(12 * z, 255.0f), 0,
                     gui::scale_opacity(color_with_alpha(rgb(0, 0, 0), theme.is_dark ? 70 : 22), o));
    }
    const Color fill = card.top_level ? mix_colors(card_fill(ctx), theme.background, 0.3f) : card_fill(ctx);
    p.fill_rect(R, gui::scale_opacity(fill, o), radius);

    // An inactive card's border grows from 1 to 1.6 as the value arrives, ending as thick as an
    // active card's. An active card keeps its accent and ignores `g`.
    const float border_width = card.active ? 1.6f : 1 + 0.6f * g;
    const Color border = card.active ? accent : mix_colors(line_colour(ctx), success_color(theme), g);
    // Called last on both ways out, so that fills and strips reaching the card's edge do not cover
    // the border.
    auto paint_border = [&] { p.stroke_rect_inside(R, gui::scale_opacity(border, o), radius, border_width); };

    if (capsule) {
        const float cy = (R.y + R.w) / 2;
        const float bx = paint_frame_badge(badge, ctx, R, cy, accent);
        paint_top_level_title(ctx, card, R.x + 14 * z, cy, bx - 8 * z, o);
        paint_border();
        return std::nullopt;
    }

    const float yh = R.y + 19 * z;
    const float bx = paint_frame_badge(badge, ctx, R, yh, accent);
    const float xh = R.x + 16 * z;
    // The header ends 10 units before the badge, whose left edge is bx, and keeps a minimum width
    // of 20.
    const float wh = std::max(bx - 10 * z - xh, 20.0f);
    if (card.top_level) paint_top_level_title(ctx, card, xh, yh, xh + wh, o);
    else paint_call_header(pass, view, xh, yh, wh);

    for (std::size_t k = 0; k < card.vars.size(); ++k) {
        const auto& [name, value] = card.vars[k];
        // Null for a new card as well as for a new variable. The row counts as new only in the
        // second case, and it flashes when the variable is new or its value has changed.
        const VizRef* before = old ? find_var(*prev, name) : nullptr;
        paint_row(pass, view, k, name, value, false, emphasised_result(pass, card, name, value), old && !before,
                  !before || !(*before == value));
    }
    if (card.returns) {
        const bool arriving = old && !prev->returns;
        // Takes the row right after the last variable. Fade and flash run only in the step in
        // which the card starts to return.
        paint_row(pass, view, card.vars.size(), "returns", *card.returns, true, true, arriving, arriving);
    }
    if (!card.top_level && card.vars.empty() && !card.returns)
        paint_aligned_text(ctx, "no arguments", "medium", 12 * z, gui::scale_opacity(theme.text_placeholder, o),
                           R.x + 16 * z, R.y + 48 * z, HAlign::Left);

    const float right = R.z - 14 * z;
    const ImVec4 strip(R.x, R.w - 36 * z, R.z, R.w);
    // Strips that leave fade out over the new ones.
    if (old && ph.t < 1) {
        // Works on a copy, so the fading opacity does not reach the new strips painted afterwards.
        PaintContext leaving = ctx;
        leaving.opacity = o * static_cast<float>(ph.old_fade);
        if (prev->question && (!card.question || *card.question != *prev->question)) {
            // A question strip is 32 high and sits above the continuation strip of 36, if there is
            // one: its top is then 68 units above the card's bottom, otherwise 32. The old card's
            // continuation decides here, not the new one's.
            const float top = R.w - 32 * z - (prev->continuation ? 36 * z : 0);
            paint_question_strip(leaving, p, *prev->question, prev->answer, top, top + 32 * z, xh, right, 1);
        }
        // Needed only when the continuation is gone altogether; a changed one is painted over in
        // the same place by the block below.
        if (prev->continuation && !card.continuation) {
            std::optional<SlotValue> slot;
            if (prev->slot_value)
                slot = SlotValue{describe_value_kind(pass.recording, *prev->slot_value, pass.step), 1};
            paint_continuation_strip(leaving, p, strip, *prev->continuation, xh, right, 1, slot);
        }
    }
    if (card.question) {
        const float c = card.continuation ? 36 * z : 0;
        float answer_t = 1;
        PaintContext q = ctx;
        // With the same question as before, only an answer that has just been given eases in. A
        // question that is new on a known card fades in its text and its answer separately, while
        // on a new card both simply follow the card's opacity.
        if (old && prev->question == card.question) {
            if (prev->answer == QuestionAnswer::Unanswered && card.answer != QuestionAnswer::Unanswered)
                answer_t = static_cast<float>(ph.answer_in);
        } else if (old) {
            answer_t = static_cast<float>(ph.question_in);
            q.opacity = o * static_cast<float>(ph.question_text_in);
        }
        paint_question_strip(q, p, *card.question, card.answer, R.w - c - 32 * z, R.w - c, xh, right, answer_t);
    }
    std::optional<ImVec4> slot;
    if (card.continuation) {
        // A continuation that was already there is shown in full at once; a changed or new one is
        // revealed with the transition.
        const bool same = old && prev->continuation == card.continuation;
        const float reveal = same ? 1.0f : static_cast<float>(ph.continuation_in);
        std::optional<SlotValue> value;
        const bool had_value = old && prev->slot_value.has_value();
        // On a known card a value that has just arrived stays hidden until t 0.75, while the pill
        // carrying it is still on the arrow. A slot that was filled before shows its value without
        // easing.
        if (card.slot_value && !(old && !had_value && ph.t < 0.75))
            value = SlotValue{describe_value_kind(pass.recording, *card.slot_value, pass.step),
                              had_value ? 1.0f : static_cast<float>(ph.slot_in)};
        // The slot's rectangle is returned so that the arrow to the next card can start from it.
        slot = paint_continuation_strip(ctx, p, strip, *card.continuation, xh, right, reveal, value);
    }
    paint_border();
    return slot;
}

// [SECTION] Input

CanvasInput read_canvas_input(const CanvasFrame& frame, VizRect canvas) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetCursorScreenPos(ImVec2(canvas.min_x, canvas.min_y));
    // ImGui does not accept an invisible button of zero size, so a collapsed canvas still gets one
    // point each way.
    ImGui::InvisibleButton("viz-canvas", ImVec2(std::max(canvas.width(), 1.0f), std::max(canvas.height(), 1.0f)),
                           ImGuiButtonFlags_MouseButtonLeft);
    ImGui::SetItemAllowOverlap();  // controls laid over the canvas (the zoom box) take the pointer first
    CanvasInput in;
    in.clicked_or_drag_started = ImGui::IsItemActivated();
    // ImGui reports dragging only after the pointer has passed its drag threshold, so a slightly
    // shaky click does not count as a drag.
    in.dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    // Filled in on every frame, also without a drag; it has a meaning only together with
    // `dragged`.
    in.drag_dx = io.MouseDelta.x;
    in.drag_dy = io.MouseDelta.y;
    in.hovered = ImGui::IsItemHovered();
    if (ImGui::IsMousePosValid()) in.pointer = std::pair{io.MousePos.x, io.MousePos.y};
    // Without an input the zoom factor stays 1 and the wheel 0, so neither changes the view.
    if (frame.input) {
        in.zoom_factor = zoom_gesture_factor(*frame.input);
        std::tie(in.wheel_dx, in.wheel_dy) = wheel_scroll_delta(*frame.input, canvas);
    }
    return in;
}

}  // namespace

// The order of the tests matters: an inactive card is Waiting even if it holds a returned value,
// and a returning one is never Done. Without a step, an active card that is not returning is
// Running.
BadgeState badge_state(const FrameCard& card, const VizStep* step) {
    if (!card.active) return BadgeState::Waiting;
    if (card.returns) return BadgeState::Returning;
    if (card.top_level && step && step->kind == "end") return BadgeState::Done;
    return BadgeState::Running;
}

void paint_viz_canvas(VisualizerState& state, gui::Context& ui, VizRect canvas, const Theme& theme,
                      CanvasExchange& exchange) {
    paint_viz_canvas(state, CanvasFrame{&ui.input(), &ui.textures(), &ui.focus()}, canvas, theme, exchange);
}

void paint_viz_canvas(VisualizerState& state, const CanvasFrame& frame, VizRect canvas, const Theme& theme,
                      CanvasExchange& exchange) {
    const UiColors ui = UiColors::from_theme(theme);
    // One time for the whole frame, so that the transition, the glides and the boxes agree with
    // each other.
    const double now = frame.input ? frame.input->time : ImGui::GetTime();
    const float cw = monospace_char_width();

    // Has to come first: it fills the cache that is dereferenced below, and it retargets the
    // animations and starts the transition whose progress is read next.
    refresh_layout_cache(state, now, cw);

    const CanvasInput input = read_canvas_input(frame, canvas);
    // Applied before anything is painted, so a drag or zoom shows in this same frame. It also
    // comes before fitting, because input ends the fitting and fit_pending is tested right after.
    if (apply_canvas_input(state, input, canvas) && frame.focus) frame.focus->clear();
    const bool fit_moving = state.fit_pending && state.layout_cache &&
                            fit_view(state, *state.layout_cache, canvas.width(), canvas.height());

    const double t = transition_progress(state, now);
    exchange.animating = canvas_animating(t, state.animations, now, fit_moving);

    const SnapshotLayout& layout = *state.layout_cache;
    gui::Painter painter(ImGui::GetWindowDrawList(), ImVec4(canvas.min_x, canvas.min_y, canvas.max_x, canvas.max_y));
    painter.reserve_slot();

    std::optional<ImVec2> hover_point;
    if (input.hovered && input.pointer) {
        const ImVec2 p(input.pointer->first, input.pointer->second);
        if (contains(ImVec4(canvas.min_x, canvas.min_y, canvas.max_x, canvas.max_y), p)) hover_point = p;
    }

    // The pan is in screen points and is not scaled by the zoom.
    const ImVec2 origin(canvas.min_x + state.pan.x, canvas.min_y + state.pan.y);
    Pass pass{state,
              layout,
              state.recording,
              state.current_step,
              transition_phases(t),
              now,
              PaintContext{&layout, &theme, ui, origin, cw, state.zoom, 1, &painter},
              {},
              {}};

    // The card that receives the returned value: the one right above the
    // first returning card; its border turns to the success colour.
    std::optional<std::size_t> caller;
    // Stays 1 when the return was already there in the step shown before, or when the returning
    // card is new; the border is then fully in the success colour. Only a fresh return makes it
    // follow `receive`.
    float caller_g = 1;
    // Starts at 1 because the first card has none above it to receive a value.
    for (std::size_t i = 1; i < layout.cards.size(); ++i) {
        if (!layout.cards[i].returns) continue;
        caller = i - 1;
        const FrameCard* prev = find_card(state.transition_from, layout.cards[i].key);
        if (prev && !prev->returns) caller_g = static_cast<float>(pass.ph.receive);
        break;
    }

    std::optional<CardView> above;
    std::optional<ImVec4> above_slot;
    for (std::size_t i = 0; i < layout.cards.size(); ++i) {
        const FrameCard& card = layout.cards[i];
        const AnimatedRect a = animated_rect(state.animations, now, {kCardKind, card.key}, card.rect);
        const FrameCard* prev = find_card(state.transition_from, card.key);
        // A known card uses its own fade-in. A new one follows the transition while that runs, and
        // its own fade-in once t has reached 1.
        float o = prev ? a.appear : (t < 1 ? static_cast<float>(pass.ph.card_in) : a.appear);
        if (!card.active && !card.top_level) o *= 0.75f;
        const CardView view{&card, prev, to_screen(a.rect, state.zoom, origin), o};
        // Painted after the upper card and before the lower one, so it lies over the first and
        // under the second.
        if (above) paint_call_arrow(pass, *above, above_slot, view);
        // With no returning card `caller` is empty and equals no index, so every card gets 0.
        above_slot = paint_card(pass, view, caller == i ? caller_g : 0.0f);
        above = view;
    }

    std::optional<std::uint64_t> hovered;
    std::optional<VizRef> hover_ref;
    ImVec4 hover_rect;
    if (hover_point)
        for (const HoverTarget& target : pass.targets)
            if (contains(target.rect, *hover_point) && object_id_of(target.value)) {
                // Set from a value in a card before the boxes are painted, since
                // paint_object_boxes takes it as input.
                hovered = object_id_of(target.value);
                hover_ref = target.value;
                hover_rect = target.rect;
                break;
            }

    std::map<std::uint64_t, ImVec4> painted;
    const HeapFrame heap{&state.recording, state.current_step, &state.animations, now, hover_point, &exchange,
                         &state.images, frame.textures};
    // Must run before the reference arrows, which look up in `painted` where each box ended up on
    // screen.
    paint_object_boxes(pass.base, heap, pass.arrows, painted, hovered);
    paint_reference_arrows(pass.base, pass.arrows, painted);
    painter.merge();

    if (hover_ref) {
        gui::begin_tooltip_below(ImVec2(hover_rect.x, hover_rect.y), ImVec2(hover_rect.z, hover_rect.w));
        show_value_popup(state.recording, *hover_ref, state.current_step, theme);
        ImGui::EndTooltip();
    } else if (hovered) {
        // An id without a hover_ref can only have come from paint_object_boxes, so the pointer is
        // on a box and not on a value in a card. Only tree nodes that were painted get a popup
        // here.
        auto box = layout.boxes.find(*hovered);
        const auto shown = painted.find(*hovered);
        if (box != layout.boxes.end() && box->second.placement.kind == BoxPlacement::Kind::TreeNode &&
            shown != painted.end()) {
            gui::begin_tooltip_below(ImVec2(shown->second.x, shown->second.y), ImVec2(shown->second.z, shown->second.w));
            show_struct_popup(state.recording, VizRef{VizRef::Object{*hovered}}, state.current_step, theme,
                              box->second.object);
            ImGui::EndTooltip();
        }
    }
    // Written on every call, and empty when nothing is hovered, so an old hover does not linger.
    exchange.canvas_hover = hovered;
}

}  // namespace vandrel
