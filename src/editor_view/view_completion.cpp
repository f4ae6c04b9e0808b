// The completion popup's drawing: a floating list under (or above) the
// caret line, ten rows at most, the selected row kept in view.
#include <imgui.h>

#include <algorithm>

#include "editor_view/view.h"
#include "gui/fonts.h"
#include "gui/interact.h"

namespace vandrel::editor_view {

// The popup is laid out again from the editor's state on each call. A click on a row is only noted
// while drawing and applied after the window is closed.
void completion_popup_ui(Editor& e, const EditorParams& params, bool focused) {
    // An open menu goes over everything too: the popup would cover its rows.
    if (!focused || gui::any_popup_open()) {
        e.completion.reset();
        return;
    }
    e.close_completion_off_prefix();
    // The call above may have emptied the optional, so it is tested again before the reference is
    // taken. Past this point there is at least one item, which keeps r - 1 below from wrapping
    // round.
    if (!e.completion || e.completion->items.empty()) return;
    editor::CompletionPopup& popup = *e.completion;
    const Theme& theme = params.colors;
    const UiColors ui = UiColors::from_theme(theme);
    const std::size_t n = popup.items.size();
    const std::size_t r = std::min<std::size_t>(n, 10);
    const float row_h = 26, width = 300;
    const float h = static_cast<float>(r) * row_h + 10;
    // The stored start is cut to the text's length, so the line lookup gets a position inside the
    // buffer even if the text is now shorter.
    const std::uint64_t start = std::min(popup.start, e.buffer.len_chars().value);
    const std::uint64_t line = e.buffer.char_to_line(CharPos(start)).value;
    const float y = e.row_top(line);
    const float x = e.column_x(line, start - e.buffer.line_to_char(LineIndex(line)).value);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float bottom = vp->Pos.y + vp->Size.y, right = vp->Pos.x + vp->Size.x;
    float top = y + e.row_height + 2;
    // Flips above the line when less than 4 points would stay free below. With y 700, row height
    // 20, h 270 and bottom 900, top is 722 and would end at 992, so it becomes 428.
    if (top + h > bottom - 4) top = y - 2 - h;
    // 312 is the window's width of 308 plus a gap of 4 to the right edge.
    const float left = std::min(x - 28, right - 312);

    ImGui::SetNextWindowPos(ImVec2(left, top));
    ImGui::SetNextWindowSize(ImVec2(width + 8, h));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_straight_u32(ui.popup_fill));
    char name[48];
    std::snprintf(name, sizeof name, "##completion%u", widget_id("completion", e.id));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav;
    std::optional<std::size_t> chosen;
    if (ImGui::Begin(name, nullptr, flags)) {
        // Over every other window, even one clicked after the popup opened.
        gui::raise_current_window();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // Scrolls just far enough to make the selected row the last one. With 25 items and row 12
        // selected, first is 3 and rows 3 to 12 show. The cap at n - r keeps first + r within the
        // items.
        const std::size_t first = std::min(n - r, popup.selected >= r - 1 ? popup.selected - (r - 1) : 0);
        const float font_size = 0.82f * params.font_size;
        ImFont* mono = nullptr;
        ImFont* icons = nullptr;
        if (gui::FontSystem* fonts = gui::current_fonts()) {
            mono = fonts->font(gui::kMonospace, font_size);
            icons = fonts->font("icons", 15);
        }
        if (!mono) mono = ImGui::GetFont();
        for (std::size_t i = first; i < first + r; ++i) {
            const editor::CompletionItem& item = popup.items[i];
            const ImVec2 p = ImGui::GetCursorScreenPos();
            // Every row's button is called "row", so the index on the ID stack is what tells them
            // apart.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::InvisibleButton("row", ImVec2(width, row_h))) chosen = i;
            const bool hovered = ImGui::IsItemHovered();
            ImGui::PopID();
            const ImVec2 q(p.x + width, p.y + row_h);
            if (i == popup.selected) dl->AddRectFilled(p, q, to_straight_u32(ui.open_fill), 5);
            else if (hovered) dl->AddRectFilled(p, q, to_straight_u32(ui.hover_fill), 5);
            if (icons) {
                const char* glyph = item.from_buffer ? "\xee\xab\x93" : "\xef\xa1\xa6";  // U+EAD3, U+F866
                const Color c = item.from_buffer ? theme.syntax_variable.color : theme.syntax_function.color;
                const ImVec2 ts = icons->CalcTextSizeA(15, FLT_MAX, 0, glyph);
                dl->AddText(icons, 15, ImVec2(p.x + 14 - ts.x / 2, p.y + (row_h - ts.y) / 2), to_straight_u32(c), glyph);
            }
            const ImVec2 ts = mono->CalcTextSizeA(font_size, FLT_MAX, 0, item.name.c_str());
            dl->AddText(mono, font_size, ImVec2(p.x + 30, p.y + (row_h - ts.y) / 2), to_straight_u32(theme.text),
                        item.name.c_str());
        }
    }
    // ImGui needs End even when Begin returned false, so it stands outside the if, and the pops
    // match the pushes above.
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    // Done last because popup refers into e.completion, and the loop must not read items while
    // accepting works on the editor.
    if (chosen) e.accept_completion(*chosen);
}

}  // namespace vandrel::editor_view
