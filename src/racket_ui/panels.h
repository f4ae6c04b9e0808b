// The Racket tool panels' common frame: their panel rows (the body each
// kind draws), the placeholder of each kind while no document is open, the
// large button that starts a tool, and the small text pieces the bodies share (labels in a
// font of their own, the reduced program-text font).
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/interact.h"
#include "gui/text_layout.h"
#include "settings/layout.h"
#include "settings/theme.h"
#include "workbench/panels.h"

namespace vandrel::gui {
class Context;
}

namespace vandrel {

class Shell;
struct RacketTools;

// The rows of the Racket tool panels: Interactions, Stepper, Tests, Macro
// Stepper, Docs, Debugger, Profiler, Modules and Log.
std::span<const PanelRow> racket_panel_rows();

// The body of one Racket tool panel in the current window, drawn into
// `body` (screen rectangle x0, y0, x1, y1); other kinds draw nothing here.
void show_racket_panel(Shell& shell, RacketTools& tools, gui::Context& ctx, ImVec4 body, PanelKind kind);

// What is left of the current window from the cursor (x0, y0, x1, y1).
ImVec4 available_rect();

// The placeholder of a kind while no document is open: glyph, title, hint
// (already through shortcut_text). None for the kinds that draw without a
// document (Docs) and for the other folders' kinds.
struct PanelPlaceholder {
    std::string_view glyph;
    std::string_view title;
    std::string hint;
};
std::optional<PanelPlaceholder> panel_placeholder(PanelKind kind);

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
