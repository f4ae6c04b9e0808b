/*
 * Draws a square glyph button in ImGui's immediate mode and reports what the pointer did to it.
 * Interaction is settled first, then the disabled state edits that response, and the drawing and
 * the caller both use the edited result.
 */
#include "gui/icon_button.h"

#include <cfloat>
#include <string>

#include "gui/fonts.h"

namespace vandrel::gui {

Response icon_button(const Theme& theme, std::string_view glyph, std::string_view tooltip, float side, float glyph_size,
                     std::optional<Color> glyph_color, bool active, bool enabled) {
    const UiColors ui = UiColors::from_theme(theme);
    Response r = interact(ImGui::GetID(glyph.data(), glyph.data() + glyph.size()), ImVec2(side, side), Sense::Click);
    // Clearing the flags before drawing also suppresses the press fill. `hovered` is left alone
    // because the tooltip below still depends on it.
    if (!enabled) {
        r.pressed = r.clicked = r.secondary_clicked = r.middle_clicked = false;
        if (!glyph_color) glyph_color = theme.text_disabled;
    }
    if (r.visible()) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (r.pressed || (r.hovered && enabled) || active) {
            const Color fill = r.pressed ? ui.active_fill : active ? ui.open_fill : ui.hover_fill;
            if (fill.a != 0) dl->AddRectFilled(r.min, r.max, to_straight_u32(fill), 6);
        }
        FontSystem* fonts = current_fonts();
        // Without a font system or an "icons" font the glyph is skipped, but the fill, tooltip and
        // response still work.
        if (ImFont* icons = fonts ? fonts->font("icons", glyph_size) : nullptr) {
            const Color c = glyph_color ? *glyph_color : (active || r.hovered) ? theme.text : theme.icon;
            const char* begin = glyph.data();
            const char* end = begin + glyph.size();
            const ImVec2 ts = icons->CalcTextSizeA(glyph_size, FLT_MAX, 0, begin, end);
            // Centred by measured size: with side 28 and a glyph 16 wide, the left offset is 6.
            dl->AddText(icons, glyph_size, ImVec2(r.min.x + (side - ts.x) / 2, r.min.y + (side - ts.y) / 2),
                        to_straight_u32(c), begin, end);
        }
    }
    if (r.hovered) {
        if (enabled) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (!tooltip.empty()) tooltip_below(r.min, r.max, tooltip);
    }
    return r;
}

}  // namespace vandrel::gui
