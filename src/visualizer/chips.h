// The small elements of the visualizer canvas: a value as a chip (a
// primitive in its own colour, an object as a dot that an arrow later leaves
// from), and the status badge at a frame card's right edge. Also the paint
// context every canvas painter receives and the text helper they share.
//
// Sizes are canvas points times the zoom z; colours are premultiplied and
// scaled by the context's opacity.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/shapes.h"
#include "settings/theme.h"
#include "visualizer/layout.h"
#include "visualizer/recording.h"

namespace vandrel {

struct PaintContext {
    const SnapshotLayout* layout = nullptr;
    const Theme* theme = nullptr;
    UiColors ui;
    ImVec2 origin;           // screen position of the layout's (0, 0)
    float char_width = 8;    // monospace "M" at 13.5 points
    float zoom = 1;
    float opacity = 1;       // 0..1, of the card or box being painted
    gui::Painter* painter = nullptr;
};

// An arrow to draw from a value dot to the box of its object.
struct ArrowSource {
    std::optional<std::string> label;  // tree edges: the link field's name
    float x = 0, y = 0;                // start point, screen
    std::uint64_t target = 0;          // object id
    float opacity = 1;
    bool emphasised = false;
    bool tree_edge = false;
};

enum class BadgeState : std::uint8_t { Running = 0, Waiting = 1, Returning = 2, Done = 3 };

enum class HAlign : std::uint8_t { Left, Center, Right };

// Theme colours the canvas reads beyond the fields of `Theme`: the accent
// and success colours with their fallbacks, the card fill and line colour.
Color visualizer_accent_color(const Theme& theme);
Color success_color(const Theme& theme);
Color card_fill(const PaintContext& ctx);    // UiColors base mixed 0.035 toward text
Color line_colour(const PaintContext& ctx);  // UiColors entry 6

// The colour of a primitive chip by its kind.
Color chip_color(const Theme& theme, std::string_view kind);
// The text drawn for a primitive: "empty" for the empty list, "ƒ name" for a function.
std::string chip_text(const VizRef::Prim& prim);

// The pill's corner radius: trunc(9z) within 0..255.
int badge_pill_radius(float zoom);

// One row of text in one font and colour, vertically centred on y and
// placed at x by `align`, cut with "…" past `max_width`. Returns its
// painted rectangle (x0, y0, x1, y1).
ImVec4 paint_aligned_text(const PaintContext& ctx, std::string_view text, std::string_view family, float size,
                          Color color, float x, float y, HAlign align,
                          float max_width = std::numeric_limits<float>::infinity());
// Its width without painting.
float text_width(std::string_view text, std::string_view family, float size);

// One value at (x, y): a primitive's text, or an object's dot (appending its
// ArrowSource). Returns the left edge of what it painted.
float paint_value_ref(const PaintContext& ctx, const VizRef& value, HAlign align, std::vector<ArrowSource>& arrows,
                      bool emphasised, float x, float y);

// A variable's or field's value, right-aligned at x: a primitive's text, or
// an object's description (cut to 18 characters), a gap and its dot.
// Returns the left edge.
float paint_value_chip(const PaintContext& ctx, const VizRef& value, const VizRecording& recording, StepIndex step,
                       std::vector<ArrowSource>& arrows, bool emphasised, float x, float y);

// A card's status badge at its right edge, centred on y = centre_y; the
// left edge of the badge.
float paint_frame_badge(BadgeState state, const PaintContext& ctx, ImVec4 card, float centre_y, Color badge);

}  // namespace vandrel
