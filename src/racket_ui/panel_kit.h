// What the Racket tool panels' bodies share: the large button that starts a
// tool, cards, and the small text pieces (labels in a font of their own, the
// reduced program-text font).
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <string_view>

#include "gui/interact.h"
#include "gui/text_layout.h"
#include "settings/theme.h"

namespace vandrel {

// What is left of the current window from the cursor (x0, y0, x1, y1).
ImVec4 available_rect();

// The program-text font of several panels: monospace at
// clamp(buffer_font_size, 8, 48) × 0.8, rounded.
float reduced_mono_size(float buffer_font_size);

// A size rounded half away from zero; NaN gives `fallback`.
float round_points(float size, float fallback);

// The tools' large start buttons.
enum class StartButton { Debug, Stepper, Profile, Macros, Modules };
struct StartButtonLook {
    std::string_view label;
    float width = 0;
    std::string_view id;
};
StartButtonLook start_button_look(StartButton which);

// The button centred at (cx, cy + 64) of `area` (x0, y0, x1, y1), 32 high,
// clipped to the area; true on a primary release over it.
bool start_button(const Theme& theme, StartButton which, ImVec4 area);

// ---------------------------------------------------------------------------
// Text pieces
// ---------------------------------------------------------------------------

// A text laid out in one format; `wrap` ≤ 0 or not finite: one row per line.
gui::Galley lay_out_label(std::string_view text, const gui::FontId& font, Color color, float wrap = 0,
                          bool italic = false, Color underline = {});

// Places a laid-out text at the cursor as one item (with `sense` under `id`
// when given) and paints it; the response covers its box.
gui::Response place_galley(const gui::Galley& galley, Color fallback, std::optional<ImGuiID> id = std::nullopt,
                           gui::Sense sense = gui::Sense::Click);

// A rounded card (radius 8, 1-point stroke) `width` wide at the cursor,
// as tall as its contents; `body` draws them, given the inner width.
struct CardStyle {
    Color fill;
    Color stroke;
    float left = 12, right = 12, top = 9, bottom = 9;  // inner margins
};
void card(const CardStyle& style, float width, const std::function<void(float inner_width)>& body);

// lay_out_label and place_galley in one.
gui::Response label(std::string_view text, const gui::FontId& font, Color color, float wrap = 0, bool italic = false);

}  // namespace vandrel
