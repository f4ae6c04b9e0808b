// The geometry of the overlays that follow the pointer and the scroll
// position over an editor pane, worked out without the toolkit: the sticky
// header's form, the hover rest and delay, the hovered token, and the
// binding arrows' selection and curves. editor_view paints from them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/buffer.h"
#include "editor/decorations.h"
#include "editor/lexer.h"

namespace vandrel::editor {

// A point on screen, in points.
struct PointF {
    float x = 0, y = 0;
    friend bool operator==(const PointF&, const PointF&) = default;
};

// The top-level form whose first line the sticky header pins: the opening
// bracket's position and line.
struct StickyForm {
    std::uint64_t open = 0;
    std::uint64_t line = 0;
    friend bool operator==(const StickyForm&, const StickyForm&) = default;
};

// The form around the start of `first_visible`, when its first line lies
// above it; none at scroll 0 (`scrolled` false) or between forms.
std::optional<StickyForm> sticky_form(const Buffer& buffer, TokenView tokens,
                                      std::uint64_t first_visible, bool scrolled);

// The alphas of the six shadow lines under the header, top to bottom.
std::array<std::uint8_t, 6> sticky_shadow_alphas(bool dark);

// Where and since when the pointer rests: kept while the pointer stays
// within 3 points of the rest point, else restarted here and now.
std::pair<PointF, double> next_hover_rest(const std::optional<std::pair<PointF, double>>& rest, PointF pointer, double now);

// How long until the hover shows: none once 0.45 s have passed, else the
// delay after which to paint again.
std::optional<double> hover_wait(double rest_time, double now);

inline constexpr double kHoverDelay = 0.45;

// Where a popup of `size` opened at a line goes within `bounds` (the
// window): its top-left corner. Below the line (top at `below`) when it fits
// there, else above it (bottom at `above_bottom`) when it fits there, else
// on the side with more room, pushed back within the bounds; never past the
// bounds' right edge. A popup taller than the bounds starts at their top.
PointF popup_origin(PointF below, float above_bottom, PointF size, BoxF bounds);

// The token whose range holds `pos`, when the pointer x lies within a point
// of its drawn extent on its line (`x_start`, `x_end`).
struct HoveredToken {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    TokenKind kind = TokenKind::Symbol;
    friend bool operator==(const HoveredToken&, const HoveredToken&) = default;
};
std::optional<std::size_t> token_index_at(TokenView tokens, std::uint64_t pos);
bool within_token_x(float x, float x_start, float x_end);

// One hover text and what it is.
enum class HoverTextKind : std::uint8_t { Error, Warning, Tooltip };
struct HoverText {
    std::string text;
    HoverTextKind kind = HoverTextKind::Tooltip;
    std::optional<CharSpan> shade;  // a problem spanning lines: its whole range
    friend bool operator==(const HoverText&, const HoverText&) = default;
};

// The problems shown over the token (by their displayed range, without the
// held ones), then the Check Syntax tooltips covering it, each text once.
std::vector<HoverText> hover_texts(const Buffer& buffer, const HoveredToken& token, std::span<const Problem> problems,
                                   const CheckOverlay* overlay, std::optional<std::uint64_t> edit_pos);

// The binding arrows touching the token, in list order, at most 64.
inline constexpr std::size_t kMaxArrows = 64;
std::vector<BindingArrow> arrows_touching(const CheckOverlay& overlay, std::uint64_t token_start,
                                          std::uint64_t token_end);

// The curve of one arrow from p0 to p1: control points lifted above both
// ends, and the arrowhead's corners at p1.
struct ArrowCurve {
    PointF p0, c0, c1, p1;
    std::array<PointF, 3> head;
    float lift = 0;
};
ArrowCurve arrow_curve(PointF p0, PointF p1);

// The width an image placeholder is drawn at for a text of height `h_points`.
float image_strip_width(std::uint32_t width, std::uint32_t height, float h_points);

}  // namespace vandrel::editor
