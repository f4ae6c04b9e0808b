/*
 * Paints icons, highlighted text and shared widgets at places fixed by the header's constants,
 * which the screenshot tests use to find them again. The text pieces go straight into a draw list
 * at absolute positions, while the widgets follow ImGui's cursor and need the window to be
 * current. Both parts add the same origin to the window position they are given.
 */
#include "e2e/test_card/text_demo.h"

#include "editor_view/snippet.h"
#include "settings/theme_catalog.h"
#include "ui/file_icons.h"
#include "widgets/widgets.h"

namespace vandrel::text_demo {

// The text layout test takes its expected colours from the same call, so both must name the same
// theme.
Demo::Demo() : theme_(theme_by_name({}, kDefaultThemeName)) {}

// Each call overwrites the one galley, so a piece must be painted before the next is laid out.
void Demo::paint(ImDrawList* list, const gui::LayoutJob& job, ImVec2 at) {
    gui::layout(job, galley_);
    gui::paint_galley(list, at, galley_, theme_.editor_foreground);
}

void Demo::draw(ImDrawList* list, ImVec2 window_pos) {
    const ImVec2 o(window_pos.x + origin_x, window_pos.y + origin_y);
    const std::string mono(gui::kMonospace);

    gui::TextFormat icon;
    icon.font = gui::FontId{"icons", static_cast<float>(icon_size)};
    icon.color = rgb(icon_rgb[0], icon_rgb[1], icon_rgb[2]);
    // Icons start at x = 0, 48 and 96. At 32 pixels wide they leave gaps of 16, which the test
    // expects to be plain background.
    for (int i = 0; i < 3; ++i) {
        job_.clear();
        job_.append(std::u32string_view(&icons[i], 1), icon);
        paint(list, job_, ImVec2(o.x + static_cast<float>(i * icon_pitch), o.y));
    }

    const gui::FontId comment_font{mono, static_cast<float>(comment_size)};
    gui::LayoutJob slanted = editor_view::highlight_snippet(comment, theme_, comment_font, {}, Color{});
    paint(list, slanted, ImVec2(o.x, o.y + italic_y));
    // Only the slant changes; colour and size stay, so the two rows can be compared stroke by
    // stroke.
    for (gui::LayoutSection& s : slanted.sections) s.format.italic = false;
    paint(list, slanted, ImVec2(o.x, o.y + upright_y));

    // The two rows differ only in font size, so the test can expect the larger to be about 24 / 14
    // = 1.71 times as wide.
    paint(list, editor_view::highlight_snippet(snippet, theme_, gui::FontId{mono, static_cast<float>(small_size)}, {}, Color{}),
          ImVec2(o.x, o.y + small_y));
    paint(list, editor_view::highlight_snippet(snippet, theme_, gui::FontId{mono, static_cast<float>(large_size)}, {}, Color{}),
          ImVec2(o.x, o.y + large_y));
}

}  // namespace vandrel::text_demo

namespace vandrel::text_demo {

void Demo::draw_widgets(gui::Context& ctx, ImVec2 window_pos) {
    const ImVec2 o(window_pos.x + origin_x, window_pos.y + origin_y);
    ImDrawList* list = ImGui::GetWindowDrawList();
    for (auto [icon, x] : {std::pair{icon_for_file("main.rkt"), racket_x}, std::pair{icon_for_folder("other", false), folder_x}}) {
        const ImVec2 min(o.x + static_cast<float>(x), o.y + static_cast<float>(svg_y));
        paint_svg(ctx, list, icon_uri(icon), icon.svg, min, ImVec2(min.x + svg_size, min.y + svg_size));
    }

    const float y = o.y + static_cast<float>(widgets_y);
    ImGui::SetCursorScreenPos(ImVec2(o.x, y));
    icon_tab(theme_, TabGlyph{"\uE2C7", theme_.icon}, "Files", true, true);
    ImGui::SameLine();
    icon_button(theme_, "\uE5CD", "Close", 28, 18, std::nullopt, true);
    ImGui::SameLine();
    const IconAsset rkt = icon_for_file("main.rkt");
    closable_tab(ctx, theme_, TabSvg{icon_uri(rkt), rkt.svg}, "main.rkt", true, true, true, false);
    ImGui::SameLine();
    closable_tab(ctx, theme_, TabGlyph{"\uEB8E", theme_.icon}, "Terminal", false, false, true, true);
    ImGui::SameLine();
    modal_button(theme_, "Save");

    ImGui::SetCursorScreenPos(ImVec2(o.x, y + 44));
    // The typed text lives in a member, so it survives from frame to frame.
    search_field(theme_, search_, "Search", 260, "demo-search");
    // Starts 20 pixels right of the 260-wide search field and is limited to 200 pixels.
    paint_text("A text cut to fit its width, however long it is", gui::FontId{"medium", 14}, theme_.text, o.x + 280,
               y + 59, 200);

    ImGui::SetCursorScreenPos(ImVec2(o.x, y + 84));
    // ImGui requires EndChild() whatever BeginChild() returns, so the result is not tested.
    ImGui::BeginChild("demo-empty", ImVec2(320, 160));
    empty_state(theme_, "\uF8B6", "No problems", "Errors from Run and Check Syntax appear here");
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("demo-code", ImVec2(320, 40));
    code_tooltip("(define (f x) (* x x))", theme_.syntax_function.color);
    ImGui::EndChild();
}

}  // namespace vandrel::text_demo
