/*
 * Sizes and paints the signature box anew on each call, keeping no state of its own. The editor's
 * width limits the text, the laid-out lines then decide the box's size, and the box is placed from
 * its bottom-right corner before the lines are painted over it.
 */
#include "racket_ui/bluebox.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "workbench/shell.h"
#include "editor_view/snippet.h"
#include "gui/application.h"
#include "widgets/widgets.h"
#include "racket_ui/state.h"
#include "workbench/workbench.h"

namespace vandrel {

float bluebox_font_size(float buffer_font_size) {
    // A size that is not finite counts as 8. Size 20 gives 14.4, rounded to 14; size 14 gives 10,
    // raised to 11.
    const float base = std::isfinite(buffer_font_size) ? std::clamp(buffer_font_size, 8.0f, 48.0f) : 8.0f;
    return std::max(std::round(base * 0.72f), 11.0f);
}

float bluebox_width_limit(float editor_width) {
    const float w = std::isfinite(editor_width) ? std::max(editor_width, 0.0f) : 0.0f;
    // An 800 wide editor allows 480; a 1000 wide one would allow 600 and gets 560.
    return std::min(0.6f * w, 560.0f);
}

void show_bluebox_popup(const Workbench& wb, const RacketTools& tools, gui::Context& ctx, ImVec4 editor_rect) {
    const Document* doc = wb.docs.active();
    if (!doc || !tools.state_of(*doc).name_bluebox || !ctx.focus().has(doc->definitions.id)) return;
    const Theme& theme = wb.themes.theme;
    const UiColors ui = UiColors::from_theme(theme);
    const gui::FontId font{std::string(gui::kMonospace), bluebox_font_size(wb.settings.buffer_font_size)};
    // An editor 40 wide or less leaves no room after the margins; the wrap width still stays
    // positive.
    const float text_width = std::max(bluebox_text_width(editor_rect.z - editor_rect.x), 1.0f);

    std::vector<gui::Galley> lines;
    const std::vector<std::string>& source = tools.state_of(*doc).name_bluebox->lines;
    for (std::size_t i = 0; i < source.size() && i < kBlueboxLines; ++i) {
        gui::LayoutJob job = editor_view::highlight_snippet(source[i], theme, font, {}, Color{});
        job.wrap.max_width = text_width;
        // One row per source line, cut at any character, so a long signature cannot make the box
        // taller.
        job.wrap.max_rows = 1;
        job.wrap.break_anywhere = true;
        job.wrap.overflow_character = U'…';
        lines.push_back(gui::layout(job));
    }
    float width = 0, height = 0;
    for (const gui::Galley& g : lines) {
        width = std::max(width, g.width);
        height += g.height + 2;
    }
    const ImVec2 max(editor_rect.z - 22, editor_rect.w - 12);
    // The 24 is 12 of padding on each side, the 18 is 9 above and below; the offsets used for
    // painting must match.
    const ImVec2 min(max.x - (width + 24), max.y - (height + 18));

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Color accent = accent_color(theme);
    dl->AddRectFilled(min, max, to_straight_u32(mix_colors(ui.popup_fill, accent, theme.is_dark ? 0.07f : 0.05f)), 8);
    dl->AddRect(min, max, to_straight_u32(color_with_alpha(accent, 60)), 8, 0, 1);
    float y = min.y + 9;
    for (const gui::Galley& g : lines) {
        gui::paint_galley(dl, ImVec2(min.x + 12, y), g, theme.text);
        y += g.height + 2;
    }
}

}  // namespace vandrel
