/*
 * Paints two one-line strips of the visualizer: a question with its Yes or No, and a row of
 * continuation pieces around a slot. Both colour code through one job builder and cut it with "…"
 * where room ends. The question strip places the answer first, at the right, and gives the
 * question what is left. The continuation strip runs a cursor from left to right and returns the
 * slot's rectangle to the caller.
 */
#include "visualizer/strips.h"
#include "platform/utf8_text.h"

#include <algorithm>

#include "gui/fonts.h"
#include "platform/numeric.h"
#include "visualizer/value_text.h"

namespace vandrel {

namespace {

constexpr float kCodeFont = 13.5f;

std::uint8_t alpha_of(double a) { return float_to_int<std::uint8_t>(a + 0.5, 0, 255); }

// A one-row job cut with "…" at `max_width`.
gui::Galley one_row(gui::LayoutJob job, float max_width) {
    job.break_on_newline = false;
    // Callers subtract padding from the room left, which can fall below zero near the right limit.
    job.wrap = gui::one_row(std::max(max_width, 0.0f));
    return gui::layout(job);
}

}  // namespace

gui::LayoutJob code_job(std::string_view code, const Theme& theme, float zoom, float dim, float opacity) {
    gui::LayoutJob job;
    gui::TextFormat format;
    format.font = gui::FontId{std::string(gui::kMonospace), kCodeFont * zoom};
    // The colour ranges index characters, not UTF-8 bytes, so the text is decoded before it is cut
    // into pieces.
    const std::u32string chars = utf8::decode_lossy(code);
    // The same word rules as the hover popup's printed values.
    for (const ColoredRange& r : value_text_colors(chars, theme)) {
        // A dim of 0 keeps the syntax colour; larger values pull it towards the muted text colour.
        Color c = dim > 0 ? mix_colors(r.color, theme.text_muted, dim) : r.color;
        format.color = gui::scale_opacity(c, opacity);
        job.append(std::u32string_view(chars).substr(r.start, r.end - r.start), format);
    }
    // Empty code yields no ranges; the empty append still hands the job the font and zoom.
    if (job.sections.empty()) job.append(std::u32string_view(), format);
    return job;
}

void paint_question_strip(const PaintContext& ctx, gui::Painter& painter, const std::string& question,
                          QuestionAnswer answer, float top, float bottom, float left, float right, float t) {
    const float z = ctx.zoom;
    const float o = ctx.opacity;
    const Theme& theme = *ctx.theme;
    const float mid = (top + bottom) / 2 - 2 * z;
    const Color keyword = theme.syntax_keyword.color;

    // Corners run top, right, bottom, left around (left + 8z, mid), the point where the "?" is
    // centred.
    const ImVec2 diamond[4] = {ImVec2(left + 8 * z, mid - 8 * z), ImVec2(left + 16 * z, mid),
                               ImVec2(left + 8 * z, mid + 8 * z), ImVec2(left, mid)};
    painter.fill_convex(diamond, gui::scale_opacity(color_with_alpha(keyword, 45), o));
    painter.polyline(diamond, gui::scale_opacity(keyword, o), 1.2f, true);
    paint_aligned_text(ctx, "?", "semibold", 9.5f * z, gui::scale_opacity(keyword, o), left + 8 * z, mid,
                       HAlign::Center);

    // Without an answer the question may run up to the right edge.
    float answer_left = right;
    if (answer != QuestionAnswer::Unanswered) {
        const bool yes = answer == QuestionAnswer::Yes;
        // The two opacities multiply: t fades the answer in, and the strip's own opacity applies
        // on top.
        const Color c = gui::scale_opacity(gui::scale_opacity(yes ? success_color(theme) : theme.error, t), o);
        // The answer shrinks into place: at zoom 1 it is 16.875 high at t = 0 and 12.5 at t = 1.
        const float size = 12.5f * z * (1 + 0.35f * (1 - t));
        answer_left = paint_aligned_text(ctx, yes ? "Yes" : "No", "semibold", size, c, right, mid, HAlign::Right).x;
    }

    const float text_x = left + 24 * z;
    // At zoom 1 with left 0 and the answer starting at 200, the question gets 200 - 10 - 24 = 166.
    // The floor of 20 keeps a stub of it in a very narrow strip.
    const gui::Galley galley =
        one_row(code_job(question, theme, z, 0, o), std::max(answer_left - 10 * z - text_x, 20.0f));
    if (!galley.rows.empty()) painter.text(ImVec2(text_x, mid - galley.height / 2), galley, theme.text, gui::kMonospace);
}

std::optional<ImVec4> paint_continuation_strip(const PaintContext& ctx, gui::Painter& painter, ImVec4 strip,
                                               const std::vector<ContinuationPiece>& pieces, float text_x,
                                               float right_limit, float reveal,
                                               const std::optional<SlotValue>& slot_value) {
    const float z = ctx.zoom;
    const float o = ctx.opacity;
    const Theme& theme = *ctx.theme;
    // A reveal above 1 adds no opacity. Background and top line fade with it, while the pieces
    // keep the plain opacity and are uncovered by the clip instead.
    const float a = std::min(reveal, 1.0f) * o;
    const float mid = (strip.y + strip.w) / 2;

    const Color back = mix_colors(mix_colors(ctx.ui.base_fill, theme.text, 0.035f), theme.background, 0.6f);
    painter.fill_rect(strip, gui::scale_opacity(back, a), std::min(12 * z, 255.0f), gui::Corners::Bottom);
    painter.line(ImVec2(strip.x, strip.y), ImVec2(strip.z, strip.y), gui::scale_opacity(ctx.ui.frame_outline, a), 1);

    // The clip widens from the left: a strip from 100 to 300 at reveal 0.5 shows up to 200. It
    // limits painting only, so piece positions and the returned slot do not depend on reveal.
    painter.push_clip(ImVec4(strip.x, strip.y, strip.x + std::max(reveal, 0.0f) * (strip.z - strip.x), strip.w));
    const ImVec4 then = paint_aligned_text(ctx, "THEN", "semibold", 9.5f * z, gui::scale_opacity(theme.text_muted, o),
                                           text_x, mid, HAlign::Left);
    float x = then.z + 10 * z;
    std::optional<ImVec4> slot;
    const Color accent = visualizer_accent_color(theme);
    const Color success = success_color(theme);
    for (const ContinuationPiece& piece : pieces) {
        // Written as a negation so that a NaN position also ends the loop. Leaving by break still
        // reaches the pop_clip below.
        if (!(x < right_limit)) break;
        switch (piece.kind) {
            case ContinuationPiece::Kind::Text: {
                // Text is dimmed once a slot has been placed, so code before the slot keeps its
                // full colours.
                const gui::Galley g = one_row(code_job(piece.text, theme, z, slot ? 0.45f : 0.0f, o), right_limit - x);
                painter.text(ImVec2(x, mid - g.height / 2), g, theme.text, gui::kMonospace);
                x += g.width;
                if (g.elided) x = right_limit;  // cut: nothing after it fits
                break;
            }
            case ContinuationPiece::Kind::Value: {
                gui::LayoutJob job;
                gui::TextFormat format;
                format.font = gui::FontId{std::string(gui::kMonospace), kCodeFont * z};
                format.color = gui::scale_opacity(theme.text, o);
                job.append(piece.text, format);
                // The 8z held back is the chip's padding, 4z on each side: at zoom 1 a text 30
                // wide at x = 100 gives a chip from 100 to 138.
                const gui::Galley g = one_row(std::move(job), right_limit - x - 8 * z);
                const ImVec4 chip(x, mid - 10 * z, x + g.width + 8 * z, mid + 10 * z);
                painter.fill_rect(chip, gui::scale_opacity(color_with_alpha(theme.text, 16), o), 5 * z);
                painter.text(ImVec2(x + 4 * z, mid - g.height / 2), g, theme.text, gui::kMonospace);
                x = g.elided ? right_limit : chip.z;
                break;
            }
            case ContinuationPiece::Kind::Slot: {
                // A filled slot is its text plus 7z on each side; an empty one is three characters
                // wide.
                const float content = slot_value ? text_width(slot_value->text, gui::kMonospace, kCodeFont * z) + 14 * z
                                                 : 3 * ctx.char_width * z;
                // The room left is applied last, so it wins over the 16z minimum.
                const float width = std::min(std::max(content, 16 * z), right_limit - x);
                x += 1 * z;
                const ImVec4 r(x, mid - 10 * z, x + width, mid + 10 * z);
                if (slot_value) {
                    const float s = std::clamp(slot_value->arrival, 0.0f, 1.0f);
                    // The fill starts strong and settles: alpha goes from about 136 at arrival 0
                    // to 46 at arrival 1.
                    painter.fill_rect(r, gui::scale_opacity(color_with_alpha(success, alpha_of(46 + 90 * (1 - s))), o),
                                      10 * z);
                    painter.stroke_rect_inside(r, gui::scale_opacity(color_with_alpha(success, 160), o), 10 * z, 1);
                    if (s < 1) {
                        // The ring spreads outwards by up to 7z while it fades: halfway, at zoom
                        // 1, it stands 3.5 outside the slot with alpha 100. Once arrival reaches 1
                        // it is not drawn.
                        const float g = 7 * z * s;
                        const ImVec4 ring(r.x - g, r.y - g, r.z + g, r.w + g);
                        painter.stroke_rect_inside(
                            ring, gui::scale_opacity(color_with_alpha(success, alpha_of(200 * (1 - s))), o),
                            (ring.w - ring.y) / 2, 1.5f);
                    }
                    paint_aligned_text(ctx, slot_value->text, gui::kMonospace, kCodeFont * z,
                                       gui::scale_opacity(success, o), x + 7 * z, mid, HAlign::Left);
                } else {
                    painter.fill_rect(r, gui::scale_opacity(color_with_alpha(accent, 40), o), 10 * z);
                    painter.stroke_rect_inside(r, gui::scale_opacity(color_with_alpha(accent, 110), o), 10 * z, 1);
                    const float cx = (r.x + r.z) / 2;
                    for (float dx : {-5 * z, 0.0f, 5 * z})
                        painter.fill_circle(ImVec2(cx + dx, mid), 1.5f * z, gui::scale_opacity(accent, o));
                }
                // With several slot pieces the last one reached is returned; if the row runs out
                // of room before a slot, the result stays empty.
                slot = r;
                x = r.z + 1 * z;
                break;
            }
        }
    }
    painter.pop_clip();
    return slot;
}

}  // namespace vandrel
