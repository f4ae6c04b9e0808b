/*
 * Draws a fixed test picture: three icon glyphs, one comment line slanted and upright, and a
 * snippet at two sizes, each placed relative to the window's position plus a fixed origin.
 */
#include "app/text_demo.h"

#include "editor_view/snippet.h"
#include "settings/theme_catalog.h"

namespace vandrel::text_demo {

Demo::Demo() : theme_(theme_by_name({}, kDefaultThemeName)) {}

void Demo::paint(ImDrawList* list, const gui::LayoutJob& job, ImVec2 at) {
    // galley_ is overwritten by each call and painted at once, so it never has to outlive one job.
    gui::layout(job, galley_);
    gui::paint_galley(list, at, galley_, theme_.editor_foreground);
}

void Demo::draw(ImDrawList* list, ImVec2 window_pos) {
    const ImVec2 o(window_pos.x + origin_x, window_pos.y + origin_y);
    const std::string mono(gui::kMonospace);

    gui::TextFormat icon;
    icon.font = gui::FontId{"icons", static_cast<float>(icon_size)};
    icon.color = rgb(icon_rgb[0], icon_rgb[1], icon_rgb[2]);
    for (int i = 0; i < 3; ++i) {
        job_.clear();
        // A view of length one into icons gives each glyph its own job and position.
        job_.append(std::u32string_view(&icons[i], 1), icon);
        paint(list, job_, ImVec2(o.x + static_cast<float>(i * icon_pitch), o.y));
    }

    const gui::FontId comment_font{mono, static_cast<float>(comment_size)};
    gui::LayoutJob slanted = gui::highlight_snippet(comment, theme_, comment_font, {}, Color{});
    paint(list, slanted, ImVec2(o.x, o.y + italic_y));
    // Reuses the highlighted job with only the slant removed, so the two lines differ in nothing
    // else.
    for (gui::LayoutSection& s : slanted.sections) s.format.italic = false;
    paint(list, slanted, ImVec2(o.x, o.y + upright_y));

    paint(list, gui::highlight_snippet(snippet, theme_, gui::FontId{mono, static_cast<float>(small_size)}, {}, Color{}),
          ImVec2(o.x, o.y + small_y));
    paint(list, gui::highlight_snippet(snippet, theme_, gui::FontId{mono, static_cast<float>(large_size)}, {}, Color{}),
          ImVec2(o.x, o.y + large_y));
}

}  // namespace vandrel::text_demo
