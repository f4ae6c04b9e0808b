/*
 * Positions, timings and shapes for painting over the editor are computed from the arguments
 * alone. No state is kept between calls, so the caller holds the hover rest and hands it back to
 * `next_hover_rest`, whose time `hover_wait` then measures from. The span of the hovered token is
 * what `hover_texts` and `arrows_touching` match problems, tooltips and arrows against.
 */
#include "editor/overlays.h"

#include <algorithm>
#include <cmath>

#include "editor/sexp.h"

namespace vandrel::editor {

std::optional<StickyForm> sticky_form(const Buffer& buffer, TokenView tokens,
                                      std::uint64_t first_visible, bool scrolled) {
    if (!scrolled || tokens.empty()) return std::nullopt;
    const std::uint64_t lines = buffer.len_lines();
    const std::uint64_t l0 = std::min(first_visible, lines > 0 ? lines - 1 : 0);
    auto open = inside_list(tokens, tokens.size(), buffer.line_to_char(LineIndex(l0)).value);
    if (!open) return std::nullopt;
    // Climb to the top-level form's opener.
    while (auto outer = inside_list(tokens, tokens.size(), tokens[*open].start.value)) {
        if (*outer == *open) break;
        open = outer;
    }
    const std::uint64_t pos = tokens[*open].start.value;
    const std::uint64_t line = buffer.char_to_line(CharPos(pos)).value;
    if (line >= first_visible) return std::nullopt;
    return StickyForm{pos, line};
}

std::array<std::uint8_t, 6> sticky_shadow_alphas(bool dark) {
    if (dark) return {24, 20, 16, 12, 8, 4};
    return {8, 6, 5, 4, 2, 1};
}

std::pair<PointF, double> next_hover_rest(const std::optional<std::pair<PointF, double>>& rest, PointF pointer,
                                          double now) {
    // Distance is measured from the rest point, not the previous pointer position, so slow drift
    // adds up and restarts the wait at 3 points.
    if (rest && std::hypot(pointer.x - rest->first.x, pointer.y - rest->first.y) < 3.0f) return *rest;
    return {pointer, now};
}

std::optional<double> hover_wait(double rest_time, double now) {
    const double elapsed = now - rest_time;
    if (elapsed >= kHoverDelay) return std::nullopt;
    // Aiming 0.01 s past the delay lets a repaint after this wait find it elapsed: at 0.40 s the
    // result is 0.06.
    return 0.46 - elapsed;
}

PointF popup_origin(PointF below, float above_bottom, PointF size, BoxF bounds) {
    const float room_below = bounds.y1 - below.y, room_above = above_bottom - bounds.y0;
    float y = below.y;
    if (size.y > room_below) y = size.y <= room_above || room_above > room_below ? above_bottom - size.y : below.y;
    // The top bound is applied last, so it wins for a popup taller than the bounds. With bounds
    // 0..100, below.y 90, above_bottom 70 and height 40, the popup goes above, at y 30.
    y = std::max(std::min(y, bounds.y1 - size.y), bounds.y0);
    const float x = std::max(std::min(below.x, bounds.x1 - size.x), bounds.x0);
    return {x, y};
}

std::optional<std::size_t> token_index_at(TokenView tokens, std::uint64_t pos) {
    auto it = std::upper_bound(tokens.begin(), tokens.end(), pos,
                               [](std::uint64_t p, const Token& t) { return p < t.start.value; });
    if (it == tokens.begin()) return std::nullopt;
    --it;
    if (pos >= it->end.value) return std::nullopt;
    return static_cast<std::size_t>(it - tokens.begin());
}

bool within_token_x(float x, float x_start, float x_end) { return x >= x_start - 1 && x <= x_end + 1; }

std::vector<HoverText> hover_texts(const Buffer& buffer, const HoveredToken& token, std::span<const Problem> problems,
                                   const CheckOverlay* overlay, std::optional<std::uint64_t> edit_pos) {
    std::vector<HoverText> out;
    for (const Problem& p : problems) {
        if (problem_held(p, edit_pos)) continue;
        const auto [s, e] = problem_underline_range(buffer, p.range.start.value, p.range.end.value);
        // Ranges that merely touch the token count, so an empty range at its edge still shows.
        if (s > token.end || e < token.start) continue;
        HoverText t{p.message, p.severity == Severity::Error ? HoverTextKind::Error : HoverTextKind::Warning, std::nullopt};
        if (CharPos{e} < p.range.end) t.shade = p.range;
        out.push_back(std::move(t));
    }
    if (overlay)
        for (const OverlayRange& r : overlay->tooltips) {
            if (r.range.start > CharPos{token.start} || r.range.end < CharPos{token.end}) continue;
            // Compared with the problem texts too, so a tooltip repeating a message is dropped.
            const bool seen = std::any_of(out.begin(), out.end(), [&](const HoverText& t) { return t.text == r.data; });
            if (!seen) out.push_back({r.data, HoverTextKind::Tooltip, std::nullopt});
        }
    return out;
}

std::vector<BindingArrow> arrows_touching(const CheckOverlay& overlay, std::uint64_t token_start,
                                          std::uint64_t token_end) {
    const auto covers = [&](CharSpan r) {
        // An empty range is widened to one char, as it could not cover a token otherwise: 5..5
        // counts as 5..6.
        return r.start <= CharPos{token_start} && std::max(r.end, r.start + CharCount{1}) >= CharPos{token_end};
    };
    std::vector<BindingArrow> out;
    for (const BindingArrow& a : overlay.arrows) {
        if (out.size() == kMaxArrows) break;
        if (covers(a.from) || covers(a.to)) out.push_back(a);
    }
    return out;
}

ArrowCurve arrow_curve(PointF p0, PointF p1) {
    ArrowCurve c;
    c.p0 = p0;
    c.p1 = p1;
    c.lift = std::clamp(std::hypot(p1.x - p0.x, p1.y - p0.y) * 0.25f, 12.0f, 60.0f);
    c.c0 = {p0.x, p0.y - c.lift};
    c.c1 = {p1.x, p1.y - c.lift};
    // c1 sits straight above p1, so the arrowhead points down: its back corners lie 7 points above
    // p1 and 3.5 to either side.
    PointF d{p1.x - c.c1.x, p1.y - c.c1.y};
    if (const float len = std::hypot(d.x, d.y); len > 0) d = {d.x / len, d.y / len};
    const PointF n{-d.y, d.x};
    c.head = {p1, PointF{p1.x - 7 * d.x + 3.5f * n.x, p1.y - 7 * d.y + 3.5f * n.y},
              PointF{p1.x - 7 * d.x - 3.5f * n.x, p1.y - 7 * d.y - 3.5f * n.y}};
    return c;
}

float image_strip_width(std::uint32_t width, std::uint32_t height, float h_points) {
    // A zero height counts as 1 to avoid dividing by zero; 200 by 100 at h_points 20 gives 40,
    // within the limits 8 and 160.
    const float w = static_cast<float>(width) * h_points / static_cast<float>(std::max<std::uint32_t>(height, 1));
    return std::clamp(w, 0.4f * h_points, 8.0f * h_points);
}

}  // namespace vandrel::editor
