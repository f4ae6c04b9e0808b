/*
 * Draws the program's small controls, mostly by hand on ImGui's window draw list: text is laid out
 * into a galley, a control reserves its item, and shapes and galleys are painted over the item's
 * rectangle. The functions that use plain ImGui items instead push fonts, colours and style values
 * and pop them again. Width functions repeat the arithmetic of the control they measure, so the
 * two must change together. The place of a switch's knob is kept between frames in ImGui's state
 * storage.
 */
#include "widgets/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "gui/application.h"
#include "gui/fonts.h"
#include "gui/interact.h"
#include "gui/im_color.h"
#include "gui/repaint.h"
#include "gui/svg.h"
#include "gui/text_paint.h"
#include "gui/visuals.h"
#include "platform/utf8_text.h"

namespace vandrel {

namespace {

constexpr std::string_view kGlyphSearch = "\uEF7A";


}  // namespace

gui::Galley lay_out_text(std::string_view text, const gui::FontId& font, Color color, gui::TextWrapping wrap,
                         bool italic) {
    gui::TextFormat f = gui::plain_format(font, color);
    f.italic = italic;
    return gui::layout_text(text, f, wrap);
}

float body_size() {
    const float s = gui::widget_style().text_style(gui::TextStyle::Body).size;
    return std::isfinite(s) && s > 0 ? s : 14.0f;
}

// ---------------------------------------------------------------------------
// empty_state
// ---------------------------------------------------------------------------

void empty_state(const Theme& theme, std::string_view glyph, std::string_view title, std::string_view hint) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    empty_state(theme, ImVec4(min.x, min.y, min.x + avail.x, min.y + avail.y), glyph, title, hint);
}

// Glyph, title and hint sit at fixed distances from one centre line: 34 above, 6 below and from 20
// below. A hint higher than 17 raises all three by the excess, so one laid out 51 high moves them
// up by 34.
void empty_state(const Theme& theme, ImVec4 area, std::string_view glyph, std::string_view title,
                 std::string_view hint) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 avail(area.z - area.x, area.w - area.y);
    const float cx = area.x + avail.x / 2;
    const float my = area.y + avail.y / 2;

    gui::Galley hint_galley;
    float extra = 0;
    if (!hint.empty()) {
        gui::TextWrapping wrap;
        wrap.max_width = std::max(avail.x - 40, 80.0f);
        hint_galley =
            lay_out_text(hint, gui::FontId{std::string(gui::kProportional), 13}, theme.text_placeholder, wrap);
        extra = std::max(hint_galley.height - 17, 0.0f);
    }
    const float cy = my - extra;

    gui::paint_galley_centred(dl,
                              lay_out_text(glyph, gui::FontId{"icons", 40}, color_with_alpha(theme.text_muted, 110)),
                              ImVec2(cx, cy - 34), theme.text_muted);
    gui::paint_galley_centred(dl, lay_out_text(title, gui::FontId{"medium", 15}, theme.text_muted), ImVec2(cx, cy + 6),
                              theme.text_muted);

    if (hint.empty()) return;
    // Each row centred on cx: the rows are laid out again one by one.
    const std::u32string chars = utf8::decode_lossy(hint);
    // The first layout only decides where rows break and their tops; a row laid out alone has its
    // own width, which gives the left edge cx - width / 2.
    for (const gui::Row& row : hint_galley.rows) {
        // The line break at a row's end is left out, or the second layout would start another row.
        // The begin test keeps an empty row's end from falling below its begin.
        const std::uint32_t end = row.ends_with_newline && row.end > row.begin ? row.end - 1 : row.end;
        const gui::TextFormat f = gui::plain_format(gui::FontId{std::string(gui::kProportional), 13}, theme.text_placeholder);
        const gui::Galley g = gui::layout(gui::one_format_job(std::u32string_view(chars).substr(row.begin, end - row.begin), f));
        gui::paint_galley(dl, ImVec2(cx - g.width / 2, cy + 20 + row.top), g, theme.text_placeholder);
    }
}

// ---------------------------------------------------------------------------
// icon_tab
// ---------------------------------------------------------------------------

float icon_tab_width(std::string_view label, bool glyph, bool chevron) {
    // Must give the same sum as icon_tab below. A label 50 wide takes 70 alone, 92 with a glyph
    // and 108 with a chevron as well. The colour is empty because only the width is used.
    const gui::Galley text = lay_out_text(label, gui::FontId{"medium", body_size()}, Color{});
    return text.width + (glyph ? 32 : 10) + 10 + (chevron ? 16 : 0);
}

// Reserves a tab 30 high, then paints it only when visible; the response comes back either way.
// The ImGui ID is made from the label, so two tabs with one label need different ID scopes.
gui::Response icon_tab(const Theme& theme, std::optional<TabGlyph> glyph, std::string_view label, bool chevron,
                       bool selected) {
    const UiColors ui = UiColors::from_theme(theme);
    const gui::Galley text = lay_out_text(label, gui::FontId{"medium", body_size()}, theme.text);
    const float width = text.width + (glyph ? 32 : 10) + 10 + (chevron ? 16 : 0);
    const gui::Response r =
        gui::interact(ImGui::GetID(label.data(), label.data() + label.size()), ImVec2(width, 30), gui::Sense::Click);
    if (r.visible()) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (r.pressed) dl->AddRectFilled(r.min, r.max, u32(ui.active_fill), 8);
        else if (r.hovered) dl->AddRectFilled(r.min, r.max, u32(ui.hover_fill), 8);
        else if (selected) dl->AddRectFilled(r.min, r.max, u32(color_with_alpha(ui.hover_fill, 120)), 8);
        if (selected) dl->AddRect(r.min, r.max, u32(ui.separator), 8, 0, 1);
        const float cy = (r.min.y + r.max.y) / 2;
        float x = r.min.x + 10;
        if (glyph) {
            gui::paint_galley_centred(dl, lay_out_text(glyph->glyph, gui::FontId{"icons-filled", 17}, glyph->color),
                                      ImVec2(x + 8, cy), glyph->color);
            x += 22;
        }
        gui::paint_galley(dl, ImVec2(x, cy - text.height / 2), text, theme.text);
        if (chevron)
            gui::paint_galley_centred(dl, lay_out_text(kGlyphExpandMore, gui::FontId{"icons", 18}, theme.text_muted),
                                      ImVec2(x + text.width + 10, cy), theme.text_muted);
    }
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return r;
}

// ---------------------------------------------------------------------------
// search_field
// ---------------------------------------------------------------------------

gui::TextEditOutput search_field(const Theme& theme, std::string& text, std::string_view hint, float width,
                                 std::string_view id) {
    const UiColors ui = UiColors::from_theme(theme);
    width = std::isfinite(width) ? std::max(width, 40.0f) : 40.0f;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + kSearchFieldHeight);
    const std::string label = "##" + std::string(id);
    // Worked out ahead of the edit because the ring is painted before it; it must match the ID the
    // edit itself uses, or the ring would not follow the focus.
    const ImGuiID field_id = ImGui::GetID(label.c_str());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, u32(ui.hover_fill), 8);
    const Color ring = gui::has_keyboard_focus(field_id) ? color_with_alpha(theme.border_focused, 200) : ui.separator;
    dl->AddRect(min, max, u32(ring), 8, 0, 1);
    gui::paint_galley_centred(dl, lay_out_text(kGlyphSearch, gui::FontId{"icons", 17}, theme.text_placeholder),
                              ImVec2(min.x + 16, min.y + 15), theme.text_placeholder);

    ImGui::SetCursorScreenPos(ImVec2(min.x + 28, min.y));
    // The edit starts 28 in, past the glyph, and stops 8 short of the right edge: in a field 200
    // wide it spans 28 to 192.
    gui::TextEditOutput out = gui::text_edit_singleline(id, text, hint, u32(theme.text_placeholder),
                                                        std::max(width - 36, 1.0f), kSearchFieldHeight);
    // The whole field is the allocated space.
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy(ImVec2(width, kSearchFieldHeight));
    return out;
}

// ---------------------------------------------------------------------------
// paint_text, code_tooltip
// ---------------------------------------------------------------------------

float paint_text(std::string_view text, const gui::FontId& font, Color color, float x, float centre_y,
                 float max_width) {
    // Paints one row centred on centre_y and returns the width used, or 0 when even the cut text
    // does not fit. A negative limit counts as 0, and one that is not finite leaves the wrapping's
    // default width.
    gui::TextWrapping wrap;
    wrap.max_width = std::isfinite(max_width) ? std::max(max_width, 0.0f) : wrap.max_width;
    wrap.max_rows = 1;
    wrap.break_anywhere = true;
    const gui::Galley g = lay_out_text(text, font, color, wrap);
    // The cut keeps at least the "…", which may itself not fit.
    if (g.elided && g.width > wrap.max_width + 0.5f) return 0;
    gui::paint_galley(ImGui::GetWindowDrawList(), ImVec2(x, centre_y - g.height / 2), g, color);
    return g.width;
}

// Passing the end pointer means the text needs no closing zero byte. Without a font the current
// one stays, so the pop depends on the same test as the push.
void code_tooltip(std::string_view text, Color color) {
    gui::FontSystem* fonts = gui::current_fonts();
    ImFont* font = fonts ? fonts->font(gui::kMonospace, 12.5f) : nullptr;
    if (font) ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, u32(color));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
}

// ---------------------------------------------------------------------------
// closable_tab
// ---------------------------------------------------------------------------

float closable_tab_width(float label_width, bool modified, bool closable) {
    // The 32 holds the padding and icon before the label. A label 60 wide takes 104, or 126 with
    // room for the mark. closable_tab passes 0 to learn what everything but the label needs, 44 or
    // 66.
    return label_width + 32 + 6 + 6 + (modified || closable ? 22 : 0);
}

// Lays the label out first, since the tab's width follows from it, then reserves and paints the
// tab and handles the close area as a second item on top. With max_width 150 and a close area, the
// label gets 84; below 66 its room is 0 rather than negative.
ClosableTabResponse closable_tab(gui::Context& ctx, const Theme& theme, const TabIcon& icon, std::string_view label,
                                 bool active, bool modified, bool closable, bool italic, float max_width) {
    const UiColors ui = UiColors::from_theme(theme);
    const Color label_color = active ? theme.text : theme.text_muted;
    // A label too long for `max_width` is cut, so the tab and its close area stay within it.
    const gui::TextWrapping wrap = std::isfinite(max_width)
                                       ? gui::one_row(std::max(max_width - closable_tab_width(0, modified, closable), 0.0f))
                                       : gui::TextWrapping{};
    const gui::Galley text =
        lay_out_text(label, gui::FontId{active ? "medium" : std::string(gui::kProportional), body_size()},
                     label_color, wrap, italic);
    const float width = closable_tab_width(text.width, modified, closable);
    ClosableTabResponse out;
    // Made from the whole label, not the cut one, so a change of max_width does not change the
    // tab's identity.
    const ImGuiID id = ImGui::GetID(label.data(), label.data() + label.size());
    out.response = gui::interact(id, ImVec2(width, 32), gui::Sense::ClickAndDrag);
    const gui::Response& r = out.response;
    out.clicked = r.clicked;
    out.close_requested = r.middle_clicked;
    if (text.elided && r.hovered && !r.dragged) gui::tooltip_below(r.min, r.max, label);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float cy = (r.min.y + r.max.y) / 2;
    if (r.visible()) {
        if (active) dl->AddRectFilled(r.min, r.max, u32(ui.open_fill), 8);
        else if (r.hovered) dl->AddRectFilled(r.min, r.max, u32(ui.hover_fill), 8);
        const float x = r.min.x + 10;
        if (const auto* g = std::get_if<TabGlyph>(&icon)) {
            gui::paint_galley_centred(dl, lay_out_text(g->glyph, gui::FontId{"icons", 17}, g->color), ImVec2(x + 8, cy),
                                      g->color);
        } else if (const auto* s = std::get_if<TabSvg>(&icon)) {
            paint_svg(ctx, dl, s->uri, s->svg, ImVec2(x, cy - 8), ImVec2(x + 16, cy + 8));
        }
        gui::paint_galley(dl, ImVec2(x + 22, cy - text.height / 2), text, label_color);
    }
    if (!(modified || closable)) return out;

    // An 18 by 18 square, 6 after the label; of the 66 beyond the label's width, 10 then remain to
    // its right.
    const ImVec2 area_min(r.min.x + 32 + text.width + 6, cy - 9);
    const ImVec2 area_max(area_min.x + 18, area_min.y + 18);
    const gui::Response close = gui::interact_rect(gui::derived_id(id, "close"), area_min, area_max, gui::Sense::Click);
    // The same click may count for the tab underneath, and closing must not also select it.
    if (close.clicked) {
        out.close_requested = true;
        out.clicked = false;
    }
    if (!r.visible()) return out;
    const ImVec2 centre((area_min.x + area_max.x) / 2, (area_min.y + area_max.y) / 2);
    // On a closable tab the cross replaces the modified dot while the pointer is over it, so an
    // active modified tab shows the dot until then. An inactive, unmodified tab shows neither, but
    // the room stays reserved, so the width does not jump on hover.
    if (closable && (r.hovered || (active && !modified) || close.hovered)) {
        if (close.hovered) dl->AddRectFilled(area_min, area_max, u32(ui.active_fill), 4);
        const Color c = close.hovered ? theme.text : theme.text_muted;
        gui::paint_galley_centred(dl, lay_out_text(kGlyphClose, gui::FontId{"icons", 15}, c), centre, c);
    } else if (modified) {
        dl->AddCircleFilled(centre, 4, u32(theme.text_muted), 16);
    }
    if (close.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return out;
}

// ---------------------------------------------------------------------------
// modal_button
// ---------------------------------------------------------------------------

namespace {

// The primary button's label size: 13.5 beside the default 14 of the
// buttons around it, and as much smaller than theirs at any other
// interface font size.
float modal_button_font_size() { return std::max(ImGui::GetFontSize() - 0.5f, 1.0f); }

}  // namespace

// The label is smaller than those of the buttons beside it, so the missing height is added as
// vertical padding, half above and half below. At a body size of 14 the label is 13.5, and 0.25 on
// each side brings the height back to 14 plus the usual padding.
bool modal_button(const Theme& theme, std::string_view label) {
    gui::FontSystem* fonts = gui::current_fonts();
    const float body = ImGui::GetFontSize(), size = modal_button_font_size();
    ImFont* font = fonts ? fonts->font("medium", size) : nullptr;
    // As high as the buttons beside it, its text on their middle line.
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    if (font) ImGui::PushFont(font);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(padding.x, padding.y + (font ? (body - ImGui::GetFontSize()) / 2 : 0.0f)));
    const ImVec4 accent = ImGui::ColorConvertU32ToFloat4(u32(accent_color(theme)));
    ImGui::PushStyleColor(ImGuiCol_Button, accent);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, accent);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, accent);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 7);
    const std::string text(label);
    const bool clicked = gui::button(text.c_str());
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Two style values and four colours were pushed above; the counts must follow any change
    // there, or ImGui's stacks go out of balance.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(4);
    if (font) ImGui::PopFont();
    return clicked;
}

// Measures with the font modal_button would push and the same horizontal padding, so a layout can
// place the button before it is drawn. Text from "##" on is left out, as ImGui does not show it:
// "Save##1" measures as "Save".
float modal_button_width(std::string_view label) {
    gui::FontSystem* fonts = gui::current_fonts();
    const float wanted = modal_button_font_size();
    ImFont* font = fonts ? fonts->font("medium", wanted) : nullptr;
    const float size = font ? wanted : ImGui::GetFontSize();
    const std::string text(label);
    const char* end = ImGui::FindRenderedTextEnd(text.c_str());
    const ImVec2 ts = (font ? font : ImGui::GetFont())->CalcTextSizeA(size, FLT_MAX, 0, text.c_str(), end);
    return ts.x + 2 * ImGui::GetStyle().FramePadding.x;
}

float plain_button_width(std::string_view label) {
    const std::string s(label);
    return ImGui::CalcTextSize(s.c_str(), nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

void wrapped_label(std::string_view text, Color color, std::string_view family, float size) {
    gui::FontSystem* fonts = gui::current_fonts();
    ImFont* font = !family.empty() && fonts ? fonts->font(family, size) : nullptr;
    if (!font && size > 0 && fonts) font = fonts->font(gui::kProportional, size);
    if (font) ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(u32(color)));
    // The wrap position counts from the window's left edge, not from the cursor, so the cursor's
    // own offset is added to the free width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
}

// ---------------------------------------------------------------------------
// toggle_switch
// ---------------------------------------------------------------------------

SwitchResponse toggle_switch(const Theme& theme, bool& on, std::string_view id) {
    // Flips the value before the knob is moved, so a click starts the motion in the same frame.
    // The stored place only serves painting, and a change of the value made by the caller is
    // animated too.
    SwitchResponse out;
    const ImGuiID sid = ImGui::GetID(id.data(), id.data() + id.size());
    out.response = gui::interact(sid, ImVec2(36, 20), gui::Sense::Click);
    const gui::Response& r = out.response;
    if (r.clicked) {
        on = !on;
        out.changed = true;
    }
    // The knob's place, 0 off to 1 on, moved linearly toward the value over 0.12 s.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID anim = gui::derived_id(sid, "t");
    const float target = on ? 1.0f : 0.0f;
    // A switch not seen before starts at its target, so opening a panel does not set its knobs
    // moving.
    float t = storage->GetFloat(anim, target);
    const float step = std::max(ImGui::GetIO().DeltaTime, 0.0f) / 0.12f;
    // Clamping lands t exactly on the target, which ends the repaint requests below. At 0.03 s a
    // frame the step is 0.25, so the knob needs four frames.
    t = t < target ? std::min(t + step, target) : std::max(t - step, target);
    if (!std::isfinite(t)) t = target;
    storage->SetFloat(anim, t);
    if (t != target) gui::request_repaint();  // the next frame moves the knob on
    if (r.visible()) {
        const UiColors ui = UiColors::from_theme(theme);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(r.min, r.max, u32(mix_colors(ui.active_fill, accent_color(theme), t)), 10);
        // Blends the two end places, 10 in from each edge: on the 36 wide switch, 10 at t 0, 18 at
        // 0.5 and 26 at 1.
        const float cx = (r.min.x + 10) * (1 - t) + (r.max.x - 10) * t;
        dl->AddCircleFilled(ImVec2(cx, (r.min.y + r.max.y) / 2), 7.5f, IM_COL32(255, 255, 255, 255), 24);
    }
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return out;
}

// ---------------------------------------------------------------------------
// display_path
// ---------------------------------------------------------------------------

std::string display_path(const std::filesystem::path& path) {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return display_path(path, std::nullopt);
    return display_path(path, std::filesystem::path(home));
}

// Shortens by whole components, so with the home /home/ab the path /home/ab/x.rkt gives "~/x.rkt"
// while /home/abc/x.rkt stays as it is. The home itself gives "~/". Components are compared as
// written, with no links or ".." resolved.
std::string display_path(const std::filesystem::path& path, std::optional<std::filesystem::path> home) {
    if (home && !home->empty()) {
        // Components, skipping the empty one a trailing "/" gives.
        auto parts = [](const std::filesystem::path& p) {
            std::vector<std::string> out;
            for (const auto& c : p)
                if (!c.empty()) out.push_back(c.string());
            return out;
        };
        const std::vector<std::string> h = parts(*home), p = parts(path);
        // The size test comes first because std::equal reads as many items from p as h has.
        if (h.size() <= p.size() && std::equal(h.begin(), h.end(), p.begin())) {
            std::string rest;
            for (std::size_t i = h.size(); i < p.size(); ++i) {
                if (!rest.empty()) rest += '/';
                rest += p[i];
            }
            return utf8::lossy("~/" + rest);
        }
    }
    return utf8::lossy(path.string());
}

// ---------------------------------------------------------------------------
// SVG pictures
// ---------------------------------------------------------------------------

void paint_svg(gui::Context& ctx, ImDrawList* list, std::string_view uri, std::span<const unsigned char> svg, ImVec2 min,
               ImVec2 max) {
    if (!ctx.has_textures()) return;
    // The picture is rendered for framebuffer pixels rather than ImGui units, so it stays sharp on
    // dense displays; a scale of 0 or less counts as 1.
    const float density = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1;
    const int w = gui::svg_pixel_size(max.x - min.x, density);
    const int h = gui::svg_pixel_size(max.y - min.y, density);
    const auto& tex = gui::svg_texture(ctx.textures(), uri, svg, w, h);
    if (tex) list->AddImage(tex->id, min, max);
}

// Must be called inside a window, where the clip stack is not empty; the painter gets the clip
// rectangle on top at that moment.
gui::Painter window_painter() {
    ImDrawList* list = ImGui::GetWindowDrawList();
    return gui::Painter(list, list->_ClipRectStack.back());
}

}  // namespace vandrel
