/*
 * Draws an arc whose angle comes straight from the context's clock, so no state is kept between
 * frames, and asks for a repaint each time to keep it moving.
 */
#include "widgets/spinner.h"

#include <imgui.h>

#include <cmath>
#include <numbers>

#include "widgets/widgets.h"

namespace vandrel {

Color spinner_color(const Theme& theme) { return color_with_alpha(accent_color(theme), 230); }

void spinner(gui::Context& ctx, const Theme& theme, float size) {
    if (!std::isfinite(size) || size < 4) size = 4;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const ImVec2 centre(at.x + size / 2, at.y + size / 2);
    // The 2 left at the edge holds the outer half of the 2.5 stroke; size 22 gives radius 9.
    const float radius = size / 2 - 2;
    // One turn a second; the arc covers three quarters of the circle.
    const double turns = ctx.time() - std::floor(ctx.time());
    const float start = static_cast<float>(turns * 2 * std::numbers::pi);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(centre, radius, start, start + 1.5f * std::numbers::pi_v<float>, 24);
    dl->PathStroke(to_straight_u32(spinner_color(theme)), 0, 2.5f);
    ctx.request_repaint();
}

}  // namespace vandrel
