/*
 * Measures, places and paints the pieces the tool panels are built from, drawing into the current
 * ImGui window's draw list. Text takes two steps: lay_out_label makes a galley without drawing,
 * and place_galley makes it an item at the cursor, so a caller can use the size in between; label
 * does both at once. Cards and start buttons compute their own rectangles in screen coordinates.
 * Nothing is kept between calls, so each function needs a current window.
 */
#include "racket_ui/panel_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "gui/im_color.h"
#include "widgets/widgets.h"

namespace vandrel {

ImVec4 available_rect() {
    const ImVec2 min = ImGui::GetCursorScreenPos(), avail = ImGui::GetContentRegionAvail();
    return ImVec4(min.x, min.y, min.x + avail.x, min.y + avail.y);
}

float round_points(float size, float fallback) {
    if (!std::isfinite(size)) return fallback;
    return std::round(size);  // halves away from zero
}

float reduced_mono_size(float buffer_font_size) {
    // The clamp comes before the scaling, so the result runs from 6 (8 × 0.8 = 6.4) to 38 (48 ×
    // 0.8 = 38.4); a size of 13 gives 10.4, hence 10. A size that is not finite counts as 8.
    const float base = std::isfinite(buffer_font_size) ? std::clamp(buffer_font_size, 8.0f, 48.0f) : 8.0f;
    return round_points(base * 0.8f, 8);
}

StartButtonLook start_button_look(StartButton which) {
    switch (which) {
        case StartButton::Debug: return {"Start Debugging", 150, "start-debug"};
        case StartButton::Stepper: return {"Start Stepping", 150, "start-stepper"};
        case StartButton::Profile: return {"Profile Program", 160, "start-profile"};
        case StartButton::Macros: return {"Expand Program", 160, "start-macros"};
        case StartButton::Modules: return {"Show Modules", 160, "start-modules"};
    }
    // For a value outside the enum; the zero width makes start_button draw nothing.
    return {"", 0, ""};
}

bool start_button(const Theme& theme, StartButton which, ImVec4 area) {
    const StartButtonLook look = start_button_look(which);
    const float cx = (area.x + area.z) / 2, cy = (area.y + area.w) / 2 + 64;
    ImVec2 min(cx - look.width / 2, cy - 16), max(cx + look.width / 2, cy + 16);
    // Clipped to the panel: a short panel still gets a button inside it.
    min = ImVec2(std::max(min.x, area.x), std::max(min.y, area.y));
    max = ImVec2(std::min(max.x, area.z), std::min(max.y, area.w));
    // The button's top lies 48 below the area's middle, so an area at most 96 high leaves nothing
    // here, and false comes back before any interaction is registered.
    if (max.x <= min.x || max.y <= min.y) return false;
    const gui::Response r = gui::interact_rect(ImGui::GetID(look.id.data(), look.id.data() + look.id.size()), min, max,
                                               gui::Sense::Click);
    const Color accent = accent_color(theme);
    const Color fill = r.hovered ? mix_colors(accent, kWhite, 0.10f) : accent;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, u32(fill), 8);
    const gui::Galley text = lay_out_label(look.label, gui::FontId{"medium", 13.5f}, kWhite);
    // The text is centred on the clipped button and may be larger than it; the clip cuts it at the
    // button's edges.
    ImGui::PushClipRect(min, max, true);
    gui::paint_galley(dl, ImVec2((min.x + max.x) / 2 - text.width / 2, (min.y + max.y) / 2 - text.height / 2), text,
                      kWhite);
    ImGui::PopClipRect();
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return r.clicked;
}

gui::Galley lay_out_label(std::string_view text, const gui::FontId& font, Color color, float wrap, bool italic,
                          Color underline) {
    gui::TextFormat f = gui::plain_format(font, color);
    f.italic = italic;
    f.underline = underline;
    gui::TextWrapping rows;
    if (std::isfinite(wrap) && wrap > 0) rows.max_width = wrap;
    return gui::layout_text(text, f, rows);
}

gui::Response place_galley(const gui::Galley& galley, Color fallback, std::optional<ImGuiID> id, gui::Sense sense) {
    const ImVec2 size(std::max(galley.width, 0.0f), std::max(galley.height, 0.0f));
    gui::Response r;
    if (id) {
        r = gui::interact(*id, size, sense);
    } else {
        // Read before Dummy, which moves the cursor on. Without an id the response carries just
        // the box, with its other fields at their defaults.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(size);
        r.min = at;
        r.max = ImVec2(at.x + size.x, at.y + size.y);
    }
    // The item has already taken its space, so skipping the paint of a scrolled-out text leaves
    // the layout unchanged.
    if (ImGui::IsRectVisible(r.min, r.max)) gui::paint_galley(ImGui::GetWindowDrawList(), r.min, galley, fallback);
    return r;
}

void card(const CardStyle& style, float width, const std::function<void(float)>& body) {
    width = std::isfinite(width) ? std::max(width, 0.0f) : 0.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // The contents go on the upper channel; the card, sized after them, below.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(start.x + style.left, start.y + style.top));
    // The group makes the whole body one item, whose lower edge gives the card its height. The
    // body must not split this draw list's channels again, since ImDrawList does not nest splits.
    ImGui::BeginGroup();
    body(std::max(width - style.left - style.right, 0.0f));
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + style.bottom;
    dl->ChannelsSetCurrent(0);
    const ImVec2 max(start.x + width, bottom);
    dl->AddRectFilled(start, max, u32(style.fill), 8);
    dl->AddRect(start, max, u32(style.stroke), 8, 0, 1);
    dl->ChannelsMerge();
    // Back to the start, so that the Dummy claims the full card, margins included, and the next
    // item follows below it.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, bottom - start.y));
}

gui::Response label(std::string_view text, const gui::FontId& font, Color color, float wrap, bool italic) {
    return place_galley(lay_out_label(text, font, color, wrap, italic), color);
}

}  // namespace vandrel
