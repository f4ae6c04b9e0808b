/*
 * Draws the inside of the Settings window: a page list at the left, the chosen page in a scrolling
 * child, and a close button in a second child on top. Control passes through the caller's
 * references: page_list writes the tab, which show_settings_page reads later in the same frame,
 * and close_button sets the close flag. The rectangle functions are the one source for the
 * geometry that these parts and settings_close_reach share. The frame and shadow are painted
 * separately by paint_settings_frame.
 */
#include "ui/settings_view/window.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "gui/im_color.h"
#include "gui/interact.h"
#include "gui/places.h"
#include "gui/shapes.h"
#include "gui/text_layout.h"
#include "gui/visuals.h"
#include "ui/settings_view/pages.h"
#include "widgets/widgets.h"

namespace vandrel {

namespace {

// The glyph is drawn in the "icons" family and the label in "medium", so the glyph's code point
// must exist in the icon font.
struct PageRow {
    std::string_view glyph;
    std::string_view label;
    SettingsTab tab;
};
// The array order is the order on screen, and the index also forms each row's interaction id. A
// new page needs an entry here and a case in show_settings_page.
constexpr std::array<PageRow, 4> kPages = {{
    {"\uE40A", "Appearance", SettingsTab::Appearance},
    {"\uE86F", "Editor", SettingsTab::Editor},
    {"\uF866", "Racket", SettingsTab::Racket},
    {"\uEB8E", "Terminal", SettingsTab::Terminal},
}};


gui::Galley lay_out_label(std::string_view text, std::string_view family, float size, Color color) {
    return lay_out_text(text, gui::FontId{std::string(family), size}, color);
}

// Text with its left edge at x and its middle at y.
void paint_left_centre(gui::Painter& p, std::string_view text, std::string_view family, float size, Color color,
                       ImVec2 at) {
    const gui::Galley g = lay_out_label(text, family, size, color);
    p.text(ImVec2(at.x, at.y - g.height / 2), g, color, family);
}

// Centres on the point in both directions, by the size of the laid-out text and not by the shape
// of the glyph.
void paint_centred(gui::Painter& p, std::string_view text, std::string_view family, float size, Color color,
                   ImVec2 at) {
    const gui::Galley g = lay_out_label(text, family, size, color);
    p.text(ImVec2(at.x - g.width / 2, at.y - g.height / 2), g, color, family);
}

void page_list(gui::Painter& p, ImVec2 o, const SettingsWindowColors& colors, SettingsTab& tab) {
    const SettingsTab shown = tab;  // the highlight follows a click on the next frame
    const ImGuiID nav = ImGui::GetID("settings-nav");
    for (std::size_t i = 0; i < kPages.size(); ++i) {
        const PageRow& row = kPages[i];
        // Rows are 32 high on a pitch of 36, so they start at 60, 96, 132 and 168, and the gaps of
        // 4 between them take no clicks.
        const float top = o.y + 60 + 36 * static_cast<float>(i);
        const ImVec2 min(o.x + 10, top), max(o.x + 190, top + 32);
        const gui::Response r = gui::interact_rect(gui::derived_id(nav, std::to_string(i)), min, max, gui::Sense::Click);
        const bool current = row.tab == shown;
        if (current) p.fill_rect(ImVec4(min.x, min.y, max.x, max.y), colors.selected, 8);
        else if (r.hovered) p.fill_rect(ImVec4(min.x, min.y, max.x, max.y), colors.hover, 8);
        const float cy = top + 16;
        paint_centred(p, row.glyph, "icons", 18, current ? colors.accent : colors.icon, ImVec2(o.x + 28, cy));
        paint_left_centre(p, row.label, "medium", 14, colors.text, ImVec2(o.x + 46, cy));
        // Written straight to the caller's variable, so the page area drawn after this list
        // already shows the new page in this frame.
        if (r.clicked) tab = row.tab;
    }
}

// The close button in a layer of its own above the page area, which it
// overlaps: a child begun after the page's lies above it for the pointer too.
void close_button(ImVec2 o, ImVec2 size, const SettingsWindowColors& colors, bool& close) {
    const ImVec4 rect = settings_close_rect(o, size);
    const ImVec2 min(rect.x, rect.y);
    gui::note_place("settings-close", min, ImVec2(rect.z, rect.w));
    ImGui::SetCursorScreenPos(min);
    // The 28 × 28 must equal the size of settings_close_rect. A child without a border has no
    // padding, so the button inside fills it exactly.
    ImGui::BeginChild("settings-close-layer", ImVec2(28, 28), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings);
    const gui::Response r = gui::interact(ImGui::GetID("settings-close"), ImVec2(28, 28), gui::Sense::Click);
    // Fetched after BeginChild so that it is the child's own list; the parent's would paint
    // beneath the page.
    ImDrawList* list = ImGui::GetWindowDrawList();
    {
        gui::Painter p(list, list->_ClipRectStack.back());
        // Opaque and square, so the page scrolled beneath it shows neither
        // through the glyph nor in a corner, where the button takes the click.
        p.fill_rect(ImVec4(r.min.x, r.min.y, r.max.x, r.max.y), colors.fill);
        if (r.hovered) p.fill_rect(ImVec4(r.min.x, r.min.y, r.max.x, r.max.y), colors.hover, 6);
        paint_centred(p, kGlyphClose, "icons", 18, colors.icon, ImVec2(r.min.x + 14, r.min.y + 14));
    }
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Only ever set to true here, so clearing the flag is up to the caller.
    if (r.clicked) close = true;
    ImGui::EndChild();
}

}  // namespace

// A square of 28, set in 12 from the top and right: in a window 1000 wide at the origin it spans x
// 960 to 988 and y 12 to 40.
ImVec4 settings_close_rect(ImVec2 o, ImVec2 size) {
    return ImVec4(o.x + size.x - 40, o.y + 12, o.x + size.x - 12, o.y + 40);
}

// Starts to the right of the list (200 wide) and its 1-px divider. At the origin, a size of 1000 ×
// 700 gives 224, 18, 976, 682. A small window can make it inverted, which the caller has to allow
// for.
ImVec4 settings_page_area(ImVec2 o, ImVec2 size) {
    return ImVec4(o.x + 224, o.y + 18, o.x + size.x - 24, o.y + size.y - 18);
}

// How far the button reaches into the page column, plus 4 of clearance: the column ends at 976 - 8
// = 968 and the button starts at 960, so the result is 12.
float settings_close_reach() {
    const ImVec2 o(0, 0), size(1000, 1000);  // the reach is the same at every size
    const float column_end = settings_page_area(o, size).z - 8;  // as show_settings_page fixes it
    return column_end - settings_close_rect(o, size).x + 4;
}

// The order matters: the list comes first so that a click picks this frame's page, and the close
// button last so that it lies over the page.
void show_settings_window(ImVec2 size, const SettingsWindowColors& colors, SettingsTab& tab, Shell& shell, bool& close) {
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);  // the whole inside, hover only
    ImDrawList* list = ImGui::GetWindowDrawList();
    {
        gui::Painter p(list, list->_ClipRectStack.back());
        // The radius of 14 on the left corners matches paint_settings_frame, so the tint does not
        // poke out of the rounded window.
        list->AddRectFilled(o, ImVec2(o.x + 200, o.y + size.y), u32(color_with_alpha(colors.hover, 120)), 14,
                            ImDrawFlags_RoundCornersLeft);
        p.fill_rect(ImVec4(o.x + 200, o.y, o.x + 201, o.y + size.y), colors.separator);
        paint_left_centre(p, "Settings", "semibold", 18, colors.text, ImVec2(o.x + 20, o.y + 30));
        page_list(p, o, colors, tab);
    }

    const ImVec4 area = settings_page_area(o, size);
    ImGui::SetCursorScreenPos(ImVec2(area.x, area.y));
    // ImGui reads a zero or negative child size as a share of the remaining space, so an area that
    // is too small is held at 1.
    ImGui::BeginChild("settings-scroll", ImVec2(std::max(area.z - area.x, 1.0f), std::max(area.w - area.y, 1.0f)),
                      false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
    // The close button lies over the area's top right corner: the scroll bar starts below it.
    gui::keep_scroll_bar_below(settings_close_rect(o, size).w + 4);
    show_settings_page(area, tab, shell);
    ImGui::EndChild();

    close_button(o, size, colors, close);
    // The children left the cursor elsewhere; what follows continues from the bottom left corner
    // of the inside.
    ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + size.y));
}

void show_settings_page(ImVec4 area, SettingsTab tab, Shell& shell) {
    // Both the least and the most width: the column stays clear of the scroll bar.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The 8 is repeated in settings_close_reach and must change with it. An area from 224 to 976
    // gives a column of 744, ending at 968.
    const float column = std::max(area.z - area.x - 8, 1.0f);
    // Both limits are set because ImGui's layout code reads one or the other:
    // GetContentRegionAvail normally uses ContentRegionRect, while full-width items use WorkRect.
    // This has to happen inside the page's child and before the page draws anything.
    window->WorkRect.Max.x = window->DC.CursorStartPos.x + column;
    window->ContentRegionRect.Max.x = window->WorkRect.Max.x;
    switch (tab) {
        case SettingsTab::Appearance: show_appearance_settings(shell); break;
        case SettingsTab::Editor: show_editor_settings(shell.state()); break;
        case SettingsTab::Racket: show_racket_settings(shell.state()); break;
        case SettingsTab::Terminal: show_terminal_settings(shell.state()); break;
    }
}

void paint_settings_frame(ImVec4 r, Color fill) {
    const gui::WidgetStyle& style = gui::widget_style();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The shadow falls outside the window, so the clip is widened to the whole main viewport;
    // false means it is not cut with the current clip. The painter is given the same rectangle.
    list->PushClipRect(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y), false);
    {
        gui::Painter p(list, ImVec4(vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y));
        const gui::Shadow& s = style.window_shadow;
        // Painted before the fill, which then covers the part of the shadow under the window; the
        // border comes last, on top of the fill.
        p.box_shadow(r, 14, ImVec2(s.offset_x, s.offset_y), s.blur, s.spread, s.color);
        p.fill_rect(r, fill, 14);
        if (style.window_border_width > 0)
            p.stroke_rect_inside(r, style.window_border, 14, style.window_border_width);
    }
    list->PopClipRect();
}

}  // namespace vandrel
