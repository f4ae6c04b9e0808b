// The find bar of an editor pane: the Editor's find operations over its
// buffer (the search itself is find_bar.cpp) and the floating bar drawn in
// the top right corner of the definitions editor.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "editor_view/view.h"
#include "gui/application.h"
#include "gui/field_text.h"
#include "gui/fonts.h"
#include "gui/icon_button.h"
#include "gui/im_color.h"
#include "gui/interact.h"

namespace vandrel::editor_view {

// ---------------------------------------------------------------------------
// Editor operations
// ---------------------------------------------------------------------------

void Editor::open_find(bool with_replace) { editor::open_find(find, buffer, with_replace); }

void Editor::update_find_matches() { editor::update_find_matches(find, buffer); }

void Editor::find_next(bool forward) {
    if (const std::optional<editor::FindMatch> m = editor::find_next(find, buffer, forward))
        scroll_to_line = buffer.char_to_line(CharPos(m->start)).value;
}

void Editor::find_replace_one() {
    if (editor::replace_current(find, buffer)) find_next(true);
}

void Editor::find_replace_all() { editor::replace_all(find, buffer); }

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

namespace {


bool icon_button(const Theme& theme, const char* glyph, const std::string& tooltip, bool selected) {
    return gui::icon_button(theme, glyph, tooltip, 24, 16, std::nullopt, selected).clicked;
}

// An option toggle of the bar: a click flips the flag.
bool icon_toggle(const Theme& theme, bool& flag, const char* glyph, const char* tooltip) {
    if (!icon_button(theme, glyph, tooltip, flag)) return false;
    flag = !flag;
    return true;
}

// An unconsumed press of `key` in this frame's events, consumed.
bool take_key(gui::Context& ctx, gui::Key key) {
    for (gui::Event& ev : ctx.input().events)
        if (!ev.consumed && ev.kind == gui::EventKind::Key && ev.pressed && ev.key == key) {
            ctx.input().consume(ev);
            return true;
        }
    return false;
}

constexpr const char* kGlyphMatchCase = "\xee\x89\xa2";   // U+E262
constexpr const char* kGlyphWholeWord = "\xee\xa5\x8b";   // U+E94B
constexpr const char* kGlyphRegex = "\xee\xab\x93";       // U+EAD3
constexpr const char* kGlyphPrevious = "\xee\x97\x98";    // U+E5D8
constexpr const char* kGlyphNext = "\xee\x97\x9b";        // U+E5DB
constexpr const char* kGlyphClose = "\xee\x97\x8d";       // U+E5CD

}  // namespace

void find_bar_ui(Editor& e, const EditorParams& params, gui::Context& ctx) {
    editor::FindBar& f = e.find;
    if (params.repl || !f.open) return;
    if (!std::isfinite(e.rect.min.x) || !std::isfinite(e.rect.max.x) || !std::isfinite(e.rect.min.y)) return;
    const Theme& theme = params.colors;
    const UiColors ui = UiColors::from_theme(theme);
    const float w = std::min(e.rect.max.x - e.rect.min.x - 40, 420.0f);
    const float field_w = std::max(w - 224, 40.0f);  // a narrow pane still gets a usable field

    ImGui::SetNextWindowPos(ImVec2(e.rect.max.x - w - 22, e.rect.min.y + 8));
    ImGui::SetNextWindowSize(ImVec2(std::max(w, field_w + 16), 0));  // height fits the rows
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 6));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 4));  // 4: the gap between the rows
    ImGui::PushStyleColor(ImGuiCol_WindowBg, u32(ui.popup_fill));
    char name[48];
    std::snprintf(name, sizeof name, "##findbar%u", widget_id("findbar", e.id));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav;
    bool close = false;
    bool acted = false;  // the text, the selection or the matches changed after the editor painted
    if (ImGui::Begin(name, nullptr, flags)) {
        // Over the editor's window even after a click into the text.
        gui::raise_current_window();
        const float row_h = ImGui::GetFrameHeight();

        // Row 1: the query field.
        ImGui::SetNextItemWidth(field_w);
        ImGui::PushStyleColor(ImGuiCol_Text, u32(f.invalid_regex ? theme.error : theme.text));
        if (f.focus_request) {
            ImGui::SetKeyboardFocusHere();
            f.focus_request = false;
            // The field owns the keyboard from now on, not the text below it.
            ctx.focus().surrender(e.id);
        }
        if (gui::input_text("##q", "Find", f.query)) acted = true;  // highlights follow the query
        ImGui::PopStyleColor();
        const bool field_active = ImGui::IsItemActive();
        // A field of the bar that has the keyboard (also after a click into
        // it) takes it from the text below.
        if (field_active) ctx.focus().surrender(e.id);
        const bool field_left = ImGui::IsItemDeactivated();
        // Enter leaves a one-line field: step to the next match and take the
        // keyboard back, so repeated Enter walks through the matches.
        if (field_left && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) {
            e.find_next(!ImGui::GetIO().KeyShift);
            ImGui::SetKeyboardFocusHere(-1);
            acted = true;
        }
        // Escape is taken before the field sees it: the field would undo the
        // typing of this activation, and the query must stay.
        if ((field_active || field_left) && take_key(ctx, gui::Key::Escape)) close = true;
        // F3 and Shift+F3 step as in the text; the field keeps the keyboard.
        if (field_active)
            for (gui::Event& ev : ctx.input().events) {
                if (ev.consumed || ev.kind != gui::EventKind::Key || !ev.pressed || ev.key != gui::Key::F3 ||
                    ev.mods.ctrl || ev.mods.alt)
                    continue;
                ctx.input().consume(ev);
                e.find_next(!ev.mods.shift);
                acted = true;
            }

        e.update_find_matches();

        // The match counter, vertically centred on the row.
        ImGui::SameLine();
        {
            const std::string counter = editor::find_counter_text(f);
            ImFont* small = nullptr;
            if (gui::FontSystem* fonts = gui::current_fonts()) small = fonts->font(gui::kProportional, 12);
            if (!small) small = ImGui::GetFont();
            const ImVec2 p = ImGui::GetCursorScreenPos();
            const ImVec2 ts = small->CalcTextSizeA(12, FLT_MAX, 0, counter.c_str());
            const float slot = std::max(ts.x + 6, 56.0f);
            ImGui::Dummy(ImVec2(slot, row_h));
            ImGui::GetWindowDrawList()->AddText(small, 12, ImVec2(p.x + 3, p.y + (row_h - ts.y) / 2),
                                                u32(theme.text_muted), counter.c_str());
        }

        ImGui::SameLine();
        acted |= icon_toggle(theme, f.match_case, kGlyphMatchCase, "Match Case");
        ImGui::SameLine();
        acted |= icon_toggle(theme, f.whole_word, kGlyphWholeWord, "Match Whole Word");
        ImGui::SameLine();
        acted |= icon_toggle(theme, f.regex, kGlyphRegex, "Use Regular Expression");
        ImGui::SameLine();
        if (icon_button(theme, kGlyphPrevious, "Previous Match (Shift+F3)", false)) {
            e.find_next(false);
            acted = true;
        }
        ImGui::SameLine();
        if (icon_button(theme, kGlyphNext, "Next Match (F3)", false)) {
            e.find_next(true);
            acted = true;
        }
        ImGui::SameLine();
        if (icon_button(theme, kGlyphClose, "Close (Esc)", false)) close = true;

        // Row 2: the replacement.
        if (f.show_replace) {
            ImGui::SetNextItemWidth(field_w);
            ImGui::PushStyleColor(ImGuiCol_Text, u32(theme.text));
            gui::input_text("##r", "Replace", f.replacement);
            ImGui::PopStyleColor();
            if (ImGui::IsItemActive()) ctx.focus().surrender(e.id);
            // Escape closes the bar as in the query field, the replacement
            // kept; Enter stays in the field.
            if (gui::take_field_keys(ctx.input(), ImGui::GetID("##r")).escape) close = true;
            ImGui::SameLine();
            if (ImGui::SmallButton("Replace")) {
                e.find_replace_one();
                acted = true;
            }
            ImGui::SameLine();
            if (ImGui::SmallButton("All")) {
                e.find_replace_all();
                acted = true;
            }
        }
    }
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    if (close) {
        f.open = false;
        e.focus_request = true;
        acted = true;
    }
    // The editor drew this frame before the change: show it without waiting for input.
    if (acted) ctx.request_repaint();
}

}  // namespace vandrel::editor_view
