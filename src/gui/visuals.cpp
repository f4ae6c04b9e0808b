#include "gui/visuals.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>
#include <string_view>

#include "gui/fonts.h"
#include "gui/places.h"
#include "gui/shapes.h"
#include "platform/numeric.h"

namespace vandrel::gui {

namespace {

WidgetStyle& live_style() {
    static WidgetStyle* s = new WidgetStyle();  // lives until the process ends
    return *s;
}

ImVec4 to_imgui(Color c) {
    const StraightRgba s = to_straight_rgba(c);
    return ImVec4(s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, s.a / 255.0f);
}

// The colour at `opacity` times its own alpha (for ImGui's scroll-bar grab,
// which has no opacity of its own).
Color faded(Color c, float opacity) {
    return color_with_alpha(c, float_to_int<std::uint8_t>(std::round(static_cast<float>(c.a) * opacity)));
}

constexpr Color kTransparent{0, 0, 0, 0};
constexpr Color kOpaqueBlack{0, 0, 0, 255};

}  // namespace

const WidgetStyle& widget_style() { return live_style(); }

ImFont* text_style_font(TextStyle s) {
    FontSystem* fonts = current_fonts();
    if (!fonts) return nullptr;
    const TextStyleFont& f = widget_style().text_style(s);
    return fonts->font(f.family, f.size);
}

Color selection_fill_from(Color text_accent) { return color_with_alpha(text_accent, 90); }

void build_visuals(const Theme& theme, const UiColors& ui, float s, ImGuiStyle& style, WidgetStyle& w) {
    // The toolkit's own base for the theme's appearance.
    style = ImGuiStyle();
    if (theme.is_dark) ImGui::StyleColorsDark(&style);
    else ImGui::StyleColorsLight(&style);
    w = WidgetStyle();
    w.dark_mode = theme.is_dark;

    // 2-3. Text.
    w.text = theme.text;
    w.linear_text_alpha = true;  // FreeType coverage goes straight to alpha

    // Widget states.
    w.noninteractive = {ui.base_fill, ui.base_fill, 1.0f, ui.separator, 1.0f, theme.text, 6, 0};
    w.inactive = {ui.hover_fill, kTransparent, 0.0f, kTransparent, 1.0f, theme.text_muted, 6, 0};
    w.hovered = {ui.hover_fill, ui.hover_fill, 0.0f, kTransparent, 1.0f, theme.text, 6, 0};
    w.active = {ui.active_fill, ui.active_fill, 0.0f, kTransparent, 1.0f, theme.text, 6, 0};
    w.open = {ui.open_fill, ui.open_fill, 0.0f, kTransparent, 1.0f, theme.text, 6, 0};

    // 5-8. Selection, links, backgrounds, warnings.
    w.selection_fill = selection_fill_from(theme.text_accent);
    w.selection_stroke_width = 1.0f;
    w.selection_stroke = theme.text;
    w.hyperlink = theme.text_accent;
    w.faint_bg = ui.hover_fill;
    w.code_bg = ui.hover_fill;
    w.extreme_bg = mix_colors(ui.base_fill, kOpaqueBlack, theme.is_dark ? 0.18f : 0.03f);
    w.warn_fg = theme.warning;
    w.error_fg = theme.error;

    // 9-12. Windows, menus, shadows, resize corner, text cursor.
    w.window_corner_radius = 10;
    w.menu_corner_radius = 10;
    w.window_fill = ui.popup_fill;
    w.panel_fill = ui.window_fill;
    w.window_border_width = 1.0f;
    w.window_border = ui.frame_outline;
    w.window_shadow = {0, 10, 32, 0, ui.shadow};
    w.popup_shadow = {0, 8, 24, 0, ui.shadow};
    w.resize_corner_size = 10;
    w.text_cursor_width = 2.0f;
    w.text_cursor = theme.cursor;

    // Headers, indents, rows, sliders.
    w.collapsing_header_frame = false;
    w.indent_has_left_vline = false;
    w.striped = false;
    w.slider_trailing_fill = true;

    // Text styles.
    w.text_styles[static_cast<std::size_t>(TextStyle::Small)] = {s - 2.5f, std::string(kProportional)};
    w.text_styles[static_cast<std::size_t>(TextStyle::Body)] = {s, std::string(kProportional)};
    w.text_styles[static_cast<std::size_t>(TextStyle::Button)] = {s, std::string(kProportional)};
    w.text_styles[static_cast<std::size_t>(TextStyle::Heading)] = {s + 6.0f, "semibold"};
    w.text_styles[static_cast<std::size_t>(TextStyle::Monospace)] = {s, std::string(kMonospace)};

    // The same values in ImGui's own terms.
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = to_imgui(theme.text);
    c[ImGuiCol_TextDisabled] = to_imgui(theme.text_muted);
    c[ImGuiCol_WindowBg] = to_imgui(w.window_fill);
    c[ImGuiCol_ChildBg] = to_imgui(kTransparent);
    c[ImGuiCol_PopupBg] = to_imgui(ui.popup_fill);
    c[ImGuiCol_MenuBarBg] = to_imgui(ui.window_fill);
    c[ImGuiCol_Border] = to_imgui(w.window_border);
    c[ImGuiCol_BorderShadow] = to_imgui(kTransparent);
    c[ImGuiCol_FrameBg] = to_imgui(w.extreme_bg);
    c[ImGuiCol_FrameBgHovered] = to_imgui(w.hovered.bg_fill);
    c[ImGuiCol_FrameBgActive] = to_imgui(w.active.bg_fill);
    c[ImGuiCol_Button] = to_imgui(w.inactive.weak_bg_fill);
    c[ImGuiCol_ButtonHovered] = to_imgui(w.hovered.weak_bg_fill);
    c[ImGuiCol_ButtonActive] = to_imgui(w.active.weak_bg_fill);
    c[ImGuiCol_Header] = to_imgui(w.open.bg_fill);
    c[ImGuiCol_HeaderHovered] = to_imgui(w.hovered.bg_fill);
    c[ImGuiCol_HeaderActive] = to_imgui(w.active.bg_fill);
    c[ImGuiCol_Separator] = to_imgui(ui.separator);
    c[ImGuiCol_SeparatorHovered] = to_imgui(ui.active_fill);
    c[ImGuiCol_SeparatorActive] = to_imgui(theme.text_accent);
    c[ImGuiCol_ScrollbarBg] = to_imgui(kTransparent);
    // ImGui's own bars are zero wide and draw nothing; paint_scroll_bars
    // draws ours over the content in the muted text colour (the hovered
    // grab colour, at the handle's opacity of the moment).
    c[ImGuiCol_ScrollbarGrab] = to_imgui(kTransparent);
    c[ImGuiCol_ScrollbarGrabHovered] = to_imgui(faded(theme.text_muted, w.scroll.interact_handle_opacity));
    c[ImGuiCol_ScrollbarGrabActive] = to_imgui(kTransparent);
    c[ImGuiCol_CheckMark] = to_imgui(theme.text_accent);
    c[ImGuiCol_SliderGrab] = to_imgui(theme.text_accent);
    c[ImGuiCol_SliderGrabActive] = to_imgui(theme.text_accent);
    c[ImGuiCol_ResizeGrip] = to_imgui(kTransparent);
    c[ImGuiCol_ResizeGripHovered] = to_imgui(ui.hover_fill);
    c[ImGuiCol_ResizeGripActive] = to_imgui(ui.active_fill);
    c[ImGuiCol_TableRowBg] = to_imgui(kTransparent);
    c[ImGuiCol_TableRowBgAlt] = to_imgui(w.faint_bg);
    c[ImGuiCol_TextSelectedBg] = to_imgui(w.selection_fill);
    c[ImGuiCol_NavHighlight] = to_imgui(theme.text_accent);

    style.WindowRounding = w.window_corner_radius;
    style.PopupRounding = w.menu_corner_radius;
    style.WindowBorderSize = w.window_border_width;
    style.PopupBorderSize = w.window_border_width;
    style.ChildRounding = w.noninteractive.corner_radius;
    style.FrameRounding = w.inactive.corner_radius;
    style.GrabRounding = w.inactive.corner_radius;
    style.TabRounding = w.inactive.corner_radius;
    style.FrameBorderSize = w.inactive.border_width;
    style.WindowPadding = ImVec2(w.window_margin, w.window_margin);
    style.ItemSpacing = ImVec2(w.item_spacing[0], w.item_spacing[1]);
    // ImGui has no minimum size of its own: a frame is its text plus the
    // padding, so the padding grows until the body text's frame is as high
    // as an interactive widget must be.
    style.FramePadding =
        ImVec2(w.button_padding[0], std::max(w.button_padding[1], (w.interact_size[1] - s) / 2));
    style.ItemInnerSpacing = ImVec2(w.icon_spacing, style.ItemInnerSpacing.y);
    // The bars float over the content (take_scroll_bar_pointer,
    // paint_scroll_bars), so ImGui's own reserve no width. ImGui asserts a
    // bar has some width: a 1/1024 point, which no layout or pixel shows.
    style.ScrollbarSize = std::max(w.scroll.floating_allocated_width, 1.0f / 1024);
    style.ScrollbarRounding = w.scroll.bar_width * 0.5f;
}

void apply_theme_visuals(const Theme& theme, float ui_font_size) {
    build_visuals(theme, UiColors::from_theme(theme), ui_font_size, ImGui::GetStyle(), live_style());
    if (FontSystem* fonts = current_fonts()) {
        const TextStyleFont& body = live_style().text_style(TextStyle::Body);
        fonts->set_default(body.family, body.size);
    }
}

bool visuals_outdated(const VisualsKey& key, std::string_view theme_name, float ui_font_size) {
    if (!key) return true;
    if (key->first != theme_name) return true;
    return !(key->second == ui_font_size);  // NaN never equals
}

bool update_theme_visuals(VisualsKey& key, const Theme& theme, float ui_font_size) {
    if (!visuals_outdated(key, theme.name, ui_font_size)) return false;
    apply_theme_visuals(theme, ui_font_size);
    key = std::make_pair(theme.name, ui_font_size);
    return true;
}

namespace {

// ImGui's own tooltip windows ("##Tooltip_00", ...), the ones the delay is
// for. The editor's hover popup and the image previews are tooltip windows
// too, with rules of their own (a rest of 0.45 s with 3 points of play; at
// once while the pointer is on the picture), so they are never held here.
bool is_plain_tooltip(const ImGuiWindow* w) {
    return (w->Flags & ImGuiWindowFlags_Tooltip) && std::string_view(w->Name).starts_with("##Tooltip_");
}

}  // namespace

std::optional<double> hold_tooltips_until_still(TooltipRest& rest, double now) {
    const ImVec2 at = ImGui::GetIO().MousePos;
    const std::pair<float, float> pointer{at.x, at.y};
    if (rest.pointer != pointer) {
        rest.pointer = pointer;
        rest.still_since = now;
    }
    rest.held = false;
    bool asked = false;
    for (ImGuiWindow* w : GImGui->Windows)
        if (is_plain_tooltip(w) && w->Active && !w->Hidden) asked = true;
    // The delay is for a tooltip's first appearance: once shown, it follows
    // the pointer as long as some tooltip is asked for every frame.
    const bool was_shown = rest.shown;
    rest.shown = false;
    if (!asked) return std::nullopt;
    const double wait = static_cast<double>(widget_style().tooltip_delay) - (now - rest.still_since);
    if (was_shown || !(wait > 0)) {
        rest.shown = true;
        return std::nullopt;
    }
    for (ImGuiWindow* w : GImGui->Windows)
        if (is_plain_tooltip(w) && w->Active && !w->Hidden) w->Hidden = true;  // drawn once the pointer has rested
    rest.held = true;
    return wait;
}

namespace {

// The popup shadow of `w`, painted at the end of its draw list and then moved
// in front of everything the window drew, so it lies beneath the window's
// fill and over whatever is behind the window. (ImGui moves a modal's dimming
// to the front of its list the same way.)
void prepend_shadow(ImGuiWindow* w, const Shadow& shadow) {
    ImDrawList* dl = w->DrawList;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    if (dl->CmdBuffer.Size == 0) dl->AddDrawCmd();
    // A clip rectangle of its own, so the shadow gets commands of its own.
    const ImVec2 lo(vp->Pos.x - 3.5f, vp->Pos.y - 3.5f), hi(vp->Pos.x + vp->Size.x + 3.5f, vp->Pos.y + vp->Size.y + 3.5f);
    dl->PushClipRect(lo, hi, false);
    const int first = dl->CmdBuffer.Size - 1;
    {
        Painter p(dl, ImVec4(lo.x, lo.y, hi.x, hi.y));
        const ImVec4 r(w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
        p.box_shadow(r, w->WindowRounding, ImVec2(shadow.offset_x, shadow.offset_y), shadow.blur, shadow.spread, shadow.color);
    }
    int last = dl->CmdBuffer.Size;
    if (dl->CmdBuffer[last - 1].ElemCount == 0) --last;
    dl->PopClipRect();
    if (last <= first) return;
    ImVector<ImDrawCmd> reordered;
    reordered.reserve(dl->CmdBuffer.Size);
    for (int i = first; i < last; ++i) reordered.push_back(dl->CmdBuffer[i]);
    for (int i = 0; i < dl->CmdBuffer.Size; ++i)
        if (i < first || i >= last) reordered.push_back(dl->CmdBuffer[i]);
    dl->CmdBuffer.swap(reordered);
    // Later drawing must not extend a command that now lies elsewhere.
    dl->AddDrawCmd();
}

// Windows drawn as popups without being ImGui popups (the palette), this frame.
std::vector<ImGuiID>& popup_like_windows() {
    static auto* ids = new std::vector<ImGuiID>();  // lives until the process ends
    return *ids;
}

}  // namespace

void cast_popup_shadow() { popup_like_windows().push_back(ImGui::GetCurrentWindow()->ID); }

void paint_popup_shadows() {
    std::vector<ImGuiID> marked = std::exchange(popup_like_windows(), {});
    const Shadow& shadow = widget_style().popup_shadow;
    if (shadow.color.a == 0) return;
    const ImGuiWindowFlags popup_like = ImGuiWindowFlags_Popup | ImGuiWindowFlags_ChildMenu | ImGuiWindowFlags_Tooltip;
    for (ImGuiWindow* w : GImGui->Windows) {
        const bool is_marked = std::find(marked.begin(), marked.end(), w->ID) != marked.end();
        if (!((w->Flags & popup_like) || is_marked) || !w->Active || w->Hidden || w->SkipItems) continue;
        // Windows that paint their own frame (the editor's hover popup) paint their own shadow.
        if (w->Flags & ImGuiWindowFlags_NoBackground) continue;
        // Modal dialogs are windows, not popups; they draw their own frame.
        if (w->Flags & ImGuiWindowFlags_Modal) continue;
        prepend_shadow(w, shadow);
    }
}

namespace {

// The floating scroll bars. ImGui's own bars are zero wide (the style's
// ScrollbarSize is 0, so no window reserves room for one); these lie over
// the window's right (bottom) edge instead, thin until the pointer is on
// them. Their geometry comes from the window as it was last laid out, so the
// pass before the content and the one after it agree.

bool has_floating_bar(const ImGuiWindow* w, ImGuiAxis axis) {
    if (!(axis == ImGuiAxis_X ? w->ScrollbarX : w->ScrollbarY)) return false;
    return w->ScrollMax[axis] > 0 && w->InnerRect.GetWidth() > 0 && w->InnerRect.GetHeight() > 0;
}

// Not ImGui's own bar's id: that bar, zero wide, would act on a drag of ours.
ImGuiID floating_bar_id(const ImGuiWindow* w, ImGuiAxis axis) {
    return ImHashStr(axis == ImGuiAxis_X ? "#FLOATING-SCROLLX" : "#FLOATING-SCROLLY", 0, w->ID);
}

// A child area's own name: ImGui names it "PARENT/NAME_ID".
std::string area_name(const ImGuiWindow* w) {
    std::string_view name(w->Name);
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (const std::size_t id = name.rfind('_'); id != std::string_view::npos && (w->Flags & ImGuiWindowFlags_ChildWindow))
        name = name.substr(0, id);
    return std::string(name);
}

// The window's own storage key of its vertical bar's top (keep_scroll_bar_below).
ImGuiID bar_top_key() { return ImHashStr("#FLOATING-SCROLLY-TOP"); }

// Where the pointer takes the bar: the full bar width with its outer margin,
// up to the window's edge.
ImRect bar_hit_rect(const ImGuiWindow* w, ImGuiAxis axis) {
    const ScrollStyle& st = widget_style().scroll;
    const ImRect in = w->InnerRect;
    const float reach = st.bar_width + st.bar_outer_margin;
    if (axis == ImGuiAxis_Y) {
        const float bottom = in.Max.y - (has_floating_bar(w, ImGuiAxis_X) ? reach : 0.0f);
        // Below what lies over the window's corner, kept relative to the window so it moves with it.
        const float top = ImMin(ImMax(in.Min.y, w->Pos.y + w->StateStorage.GetFloat(bar_top_key(), 0.0f)), bottom);
        return ImRect(ImMax(in.Min.x, in.Max.x - reach), top, w->Pos.x + w->Size.x, bottom);
    }
    const float right = in.Max.x - (has_floating_bar(w, ImGuiAxis_Y) ? reach : 0.0f);
    return ImRect(in.Min.x, ImMax(in.Min.y, in.Max.y - reach), right, w->Pos.y + w->Size.y);
}

// The rail the handle moves along, `width` thick, `outer margin` from the edge.
ImRect bar_rail(const ImGuiWindow* w, ImGuiAxis axis, float width) {
    const ScrollStyle& st = widget_style().scroll;
    const ImRect hit = bar_hit_rect(w, axis);
    const float m = st.bar_outer_margin;
    if (axis == ImGuiAxis_Y) {
        const float x1 = w->InnerRect.Max.x - m;
        return ImRect(x1 - width, hit.Min.y + m, x1, hit.Max.y - m);
    }
    const float y1 = w->InnerRect.Max.y - m;
    return ImRect(hit.Min.x + m, y1 - width, hit.Max.x - m, y1);
}

float handle_length(const ImGuiWindow* w, ImGuiAxis axis, float rail) {
    const float avail = w->InnerRect.Max[axis] - w->InnerRect.Min[axis];
    const float whole = ImMax(avail + w->ScrollMax[axis], 1.0f);
    return ImClamp(rail * avail / whole, ImMin(widget_style().scroll.handle_min_length, rail), rail);
}

ImRect handle_rect(const ImGuiWindow* w, ImGuiAxis axis, float width) {
    const ImRect rail = bar_rail(w, axis, width);
    const float along = rail.Max[axis] - rail.Min[axis];
    const float len = handle_length(w, axis, along);
    const float start = rail.Min[axis] + ImSaturate(w->Scroll[axis] / w->ScrollMax[axis]) * (along - len);
    ImRect r = rail;
    r.Min[axis] = start;
    r.Max[axis] = start + len;
    return r;
}

// Scrolls `w` so that the handle starts at `handle_start` on its rail.
void scroll_to_handle(ImGuiWindow* w, ImGuiAxis axis, float handle_start) {
    const ImRect rail = bar_rail(w, axis, widget_style().scroll.bar_width);
    const float along = rail.Max[axis] - rail.Min[axis];
    const float travel = along - handle_length(w, axis, along);
    if (travel <= 0) return;
    const float v = ImSaturate((handle_start - rail.Min[axis]) / travel) * w->ScrollMax[axis];
    if (axis == ImGuiAxis_X)
        ImGui::SetScrollX(w, v);
    else
        ImGui::SetScrollY(w, v);
}

// Whether the pointer is over `w` or an area inside it.
bool pointer_in_area(const ImGuiWindow* w) {
    for (const ImGuiWindow* h = GImGui->HoveredWindow; h;
         h = (h->Flags & ImGuiWindowFlags_ChildWindow) ? h->ParentWindow : nullptr)
        if (h == w) return true;
    return false;
}

}  // namespace

void keep_scroll_bar_below(float y) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    w->StateStorage.SetFloat(bar_top_key(), y - w->Pos.y);
}

void take_scroll_bar_pointer() {
    ImGuiContext& g = *GImGui;
    const ImVec2 mouse = g.IO.MousePos;
    for (ImGuiWindow* w : g.Windows) {
        if (!w->WasActive || w->Hidden) continue;
        for (ImGuiAxis axis : {ImGuiAxis_Y, ImGuiAxis_X}) {
            if (!has_floating_bar(w, axis)) continue;
            const ImGuiID id = floating_bar_id(w, axis);
            if (g.ActiveId == id) {
                if (!g.IO.MouseDown[0]) {
                    ImGui::ClearActiveID();
                    continue;
                }
                ImGui::KeepAliveID(id);
                ImGui::SetHoveredID(id);
                scroll_to_handle(w, axis, mouse[axis] - g.ActiveIdClickOffset[axis]);
                continue;
            }
            if (g.ActiveId != 0 || g.HoveredWindow != w || !bar_hit_rect(w, axis).Contains(mouse)) continue;
            // Claimed before the window's content runs: its items see the
            // pointer taken, as under any other item.
            ImGui::SetHoveredID(id);
            if (!ImGui::IsMouseClicked(0)) continue;
            ImGui::SetActiveID(id, w);
            const ImRect handle = handle_rect(w, axis, widget_style().scroll.bar_width);
            // On the handle it keeps its hold; on the rail the handle centres on the pointer.
            const bool on_handle = mouse[axis] >= handle.Min[axis] && mouse[axis] < handle.Max[axis];
            g.ActiveIdClickOffset = ImVec2(0, 0);
            g.ActiveIdClickOffset[axis] =
                on_handle ? mouse[axis] - handle.Min[axis] : (handle.Max[axis] - handle.Min[axis]) * 0.5f;
            scroll_to_handle(w, axis, mouse[axis] - g.ActiveIdClickOffset[axis]);
        }
    }
}

void paint_scroll_bars() {
    ImGuiContext& g = *GImGui;
    const ScrollStyle& st = widget_style().scroll;
    for (ImGuiWindow* w : g.Windows) {
        if (!w->Active || w->Hidden || w->SkipItems) continue;
        for (ImGuiAxis axis : {ImGuiAxis_Y, ImGuiAxis_X}) {
            if (!has_floating_bar(w, axis)) continue;
            const ImGuiID id = floating_bar_id(w, axis);
            const bool interacting = g.ActiveId == id || g.HoveredId == id;
            const float opacity = interacting          ? st.interact_handle_opacity
                                  : pointer_in_area(w) ? st.active_handle_opacity
                                                       : st.dormant_handle_opacity;
            const ImU32 col = ImGui::GetColorU32(ImGuiCol_ScrollbarGrabHovered, opacity);
            if ((col & IM_COL32_A_MASK) == 0) continue;  // dormant: nothing drawn
            const float width = interacting ? st.bar_width : st.floating_width;
            const ImRect r = handle_rect(w, axis, width);
            if (noting_places()) {
                const ImRect rail = bar_rail(w, axis, st.bar_width);
                note_place(std::string(axis == ImGuiAxis_Y ? "scroll-rail-y:" : "scroll-rail-x:") + area_name(w),
                           rail.Min, rail.Max);
            }
            w->DrawList->PushClipRect(w->OuterRectClipped.Min, w->OuterRectClipped.Max, false);
            w->DrawList->AddRectFilled(r.Min, r.Max, col, width * 0.5f);
            w->DrawList->PopClipRect();
        }
    }
}

bool tooltip_shown() {
    for (const ImGuiWindow* w : GImGui->Windows)
        if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active && !w->Hidden) return true;
    return false;
}

}  // namespace vandrel::gui
