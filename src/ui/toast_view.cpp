/*
 * Stacks the live toasts in the bottom right corner of the main viewport, the last of the list
 * lowest. Each frame `show_toasts` starts and expires toasts, measures their texts, has
 * `layout_toasts` turn the heights into boxes, and paints them. It ends by asking for the repaint
 * that the next expiry needs. The helpers for layout, glyph, colour and delay work from their
 * arguments alone.
 */
#include "ui/toast_view.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "gui/fonts.h"
#include "gui/visuals.h"

namespace vandrel {

// Boxes keep the index of their height. The loop runs from the last toast upwards, each box ending
// kToastGap above the one below it; negative heights count as 0.
std::vector<ToastBox> layout_toasts(std::span<const float> content_heights, float width, float height) {
    std::vector<ToastBox> boxes(content_heights.size());
    float bottom = height - kToastBottom;
    const float right = width - kToastRight;
    const float left = right - (kToastContentWidth + 2 * kToastMarginX);
    for (std::size_t k = content_heights.size(); k-- > 0;) {
        const float h = std::max(content_heights[k], 0.0f) + 2 * kToastMarginY;
        boxes[k] = ToastBox{left, bottom - h, right, bottom};
        bottom -= h + kToastGap;
    }
    return boxes;
}

std::string_view toast_glyph(ToastKind kind) {
    switch (kind) {
        case ToastKind::Success: return "\uf0be";
        case ToastKind::Failure: return "\uf8b6";
        // Leaves the switch for the shared return, which also catches a value outside the enum.
        case ToastKind::Info: break;
    }
    return "\ue88e";
}

Color toast_color(const Theme& theme, ToastKind kind) {
    switch (kind) {
        case ToastKind::Success: return theme.success;
        case ToastKind::Failure: return theme.error;
        case ToastKind::Info: break;
    }
    return theme.info;
}

// Empty when no toast will expire, so no repaint is asked for. At now = 10, expiries of 12.5 and
// 10.02 give 2.5 and, through the lower limit, 0.05; the result is 0.05.
std::optional<double> toast_repaint_delay(std::span<const Toast> toasts, double now) {
    std::optional<double> soonest;
    for (const Toast& t : toasts) {
        if (t.expires == kToastNever) continue;
        // A toast not yet started starts in the next frame, which comes soon.
        const double d = t.started ? std::max(t.expires - now, 0.05) : 0.05;
        if (!soonest || d < *soonest) soonest = d;
    }
    return soonest;
}

void show_toasts(ToastList& list, const Theme& theme, gui::Context& ctx) {
    // Read once, so starting, expiring and the repaint delay all use the same time.
    const double now = ctx.time();
    start_toast_lives(list, now);
    drop_expired_toasts(list, now);
    if (list.toasts.empty()) return;

    ImFont* text_font = ImGui::GetFont();
    gui::FontSystem* fonts = gui::current_fonts();
    ImFont* glyph_font = fonts ? fonts->font("icons-filled", kToastGlyphSize) : nullptr;
    // Without the icon font the glyph is drawn in the text font.
    if (!glyph_font) glyph_font = text_font;
    const float text_size = ImGui::GetFontSize();
    const float glyph_width = kToastGlyphSize;
    const float spacing = 8;
    const float wrap = kToastContentWidth - glyph_width - spacing;

    std::vector<float> heights;
    heights.reserve(list.toasts.size());
    for (const Toast& t : list.toasts) {
        // Font, size and wrap width must match the AddText call below, or the text would not fit
        // its box. The glyph's size is the least height.
        const ImVec2 size = text_font->CalcTextSizeA(text_size, FLT_MAX, wrap, t.text.data(), t.text.data() + t.text.size());
        heights.push_back(std::max(size.y, kToastGlyphSize));
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const std::vector<ToastBox> boxes = layout_toasts(heights, vp->Size.x, vp->Size.y);

    const UiColors ui = UiColors::from_theme(theme);
    const gui::WidgetStyle& style = gui::widget_style();
    // The foreground list lies over every window, modal dialogs included.
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    // The layout counts from 0, 0, while the viewport may lie elsewhere on the desktop.
    const ImVec2 origin = vp->Pos;
    for (std::size_t k = list.toasts.size(); k-- > 0;) {
        const Toast& t = list.toasts[k];
        const ToastBox& b = boxes[k];
        const ImVec2 p0(origin.x + b.x0, origin.y + b.y0), p1(origin.x + b.x1, origin.y + b.y1);
        dl->AddRectFilled(p0, p1, to_straight_u32(ui.popup_fill), kToastRadius);
        if (style.window_border_width > 0)
            dl->AddRect(p0, p1, to_straight_u32(style.window_border), kToastRadius, 0, style.window_border_width);
        const float cx = p0.x + kToastMarginX, cy = p0.y + kToastMarginY;
        const std::string_view glyph = toast_glyph(t.kind);
        dl->AddText(glyph_font, kToastGlyphSize, ImVec2(cx, cy), to_straight_u32(toast_color(theme, t.kind)),
                    glyph.data(), glyph.data() + glyph.size());
        // Centres a single text line on the glyph: a glyph of 20 and text of 14 would give 3
        // points. Larger text is not moved up.
        const float text_y = cy + std::max(0.0f, (kToastGlyphSize - text_size) / 2);
        dl->AddText(text_font, text_size, ImVec2(cx + glyph_width + spacing, text_y), to_straight_u32(theme.text),
                    t.text.data(), t.text.data() + t.text.size(), wrap);
    }
    // Without this an idle application might draw no frame at the moment a toast should vanish.
    if (auto delay = toast_repaint_delay(list.toasts, now)) ctx.request_repaint_after(*delay);
}

}  // namespace vandrel
