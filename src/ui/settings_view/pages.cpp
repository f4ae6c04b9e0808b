// The four Settings pages: Appearance (theme cards, typography, renderer),
// Editor (preview and the editing rows), Racket and Terminal.
//
// [SECTION] Appearance
// [SECTION] Editor
// [SECTION] Racket and Terminal
#include "ui/settings_view/pages.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "workbench/shell.h"
#include "settings/renderer.h"
#include "gui/interact.h"
#include "gui/places.h"
#include "gui/shapes.h"
#include "gui/text_layout.h"
#include "platform/numeric.h"
#include "ui/settings_view/bracket_colors.h"
#include "ui/settings_view/controls.h"
#include "ui/settings_view/preview.h"
#include "ui/settings_view/window.h"
#include "ui/settings_view/rows.h"
#include "widgets/widgets.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace {

// A plain bool row: the label, help text and a switch over the field.
void switch_row(const Theme& theme, std::string_view label, std::string_view help, bool& field) {
    // The lambda captures the arguments by reference, so it is valid only while this call runs and
    // must not be stored.
    settings_row(theme, label, help, [&](ControlArea& area) {
        bool_switch(area, theme, "switch", field);
        if (!gui::noting_places()) return;
        // Named by its label, blanks as "-"; drawn only where the page shows it.
        std::string name = "settings-switch:" + std::string(label);
        // "Vim mode" is noted as "settings-switch:Vim-mode", so changing a row's label also
        // changes the name of its place.
        std::ranges::replace(name, ' ', '-');
        // The switch's rectangle is cut down to the current clip rectangle: a top edge at 90 under
        // a clip that starts at 100 is noted as 100.
        const ImVec4 clip = ImGui::GetWindowDrawList()->_ClipRectStack.back();
        // Reads the last submitted item, which must still be the switch.
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        gui::note_place(name, ImVec2(std::max(min.x, clip.x), std::max(min.y, clip.y)),
                        ImVec2(std::min(max.x, clip.z), std::min(max.y, clip.w)));
    });
}

// Both ends are passed because a view need not be terminated.
float text_width(std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Appearance
// ---------------------------------------------------------------------------

float theme_card_width(float available) { return static_cast<float>(float_to_int<int>((available - 24) / 3, 0)); }

// Draws one card at the cursor and reports a click through `clicked`, which is otherwise left
// alone, so one variable can serve a whole grid of cards. The theme is looked up by name in the
// catalogue; a name that isn't there draws nothing and takes no space.
void theme_card(std::string_view name, const std::vector<ThemeEntry>& catalog, std::string_view selected, float width,
                const ThemeCardColors& colors, std::optional<std::string>& clicked) {
    const auto found = std::find_if(catalog.begin(), catalog.end(),
                                    [&](const ThemeEntry& e) { return e.theme.name == name; });
    if (found == catalog.end()) return;
    const gui::Response r =
        gui::interact(ImGui::GetID(name.data(), name.data() + name.size()), ImVec2(width, 112), gui::Sense::Click);
    const bool is_selected = name == selected;
    if (r.visible()) {
        // The sample fills the upper 82 of the 112 px, which leaves a strip of 30 for the name.
        const ImVec4 sample(r.min.x, r.min.y, r.max.x, r.min.y + 82);
        theme_preview_sample(sample, found->theme);
        ImDrawList* list = ImGui::GetWindowDrawList();
        gui::Painter p(list, list->_ClipRectStack.back());
        // Stroked after the sample so that the outline lies on top of it. Selection wins over
        // hover and is also thicker, 2 px instead of 1.
        if (is_selected) p.stroke_rect_inside(sample, colors.accent, 8, 2);
        else p.stroke_rect_inside(sample, r.hovered ? colors.outline : colors.separator, 8, 1);
        const Color color = is_selected ? colors.text : colors.muted;
        // The name gets 2 px free on either side. The lower bound keeps the row width positive
        // when the card is narrower than 5 px.
        const gui::Galley g = gui::layout_text(name, gui::plain_format(gui::FontId{"medium", 13}, color),
                                               gui::one_row(std::max(width - 4, 1.0f)));
        // Centres the name 12 px above the bottom edge, which is 100 px down, inside the strip
        // under the sample.
        p.text(ImVec2(r.min.x + 2, r.max.y - 12 - g.height / 2), g, color, "medium");
    }
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Stored as a string of its own, so the result doesn't depend on the view passed in.
    if (r.clicked) clicked = std::string(name);
}

namespace {

void theme_cards(Workbench& wb, const Theme& theme, const UiColors& ui) {
    std::vector<std::string> names;
    for (const ThemeEntry& e : wb.themes.theme_catalog) names.push_back(e.theme.name);
    // Three cards and two gaps of 12 fill the width: 624 available gives (624 - 24) / 3 = 200 per
    // card.
    const float w = theme_card_width(ImGui::GetContentRegionAvail().x);
    const ThemeCardColors colors{theme.text, theme.text_muted, accent_color(theme), ui.separator, ui.frame_outline};
    std::optional<std::string> clicked;
    // Copied: the catalogue is read while a click is only recorded.
    const std::string selected = wb.settings.theme;
    // Steps through the names in rows of three; seven themes make rows of 3, 3 and 1.
    for (std::size_t first = 0; first < names.size(); first += 3) {
        const ImVec2 top = ImGui::GetCursorScreenPos();
        for (std::size_t k = 0; k < 3 && first + k < names.size(); ++k) {
            // Each card is placed from the row's start and not from where the last one ended: with
            // a width of 200 the offsets are 0, 212 and 424.
            ImGui::SetCursorScreenPos(ImVec2(top.x + static_cast<float>(k) * (w + 12), top.y));
            theme_card(names[first + k], wb.themes.theme_catalog, selected, w, colors, clicked);
        }
        // The cards moved the cursor by hand, so it goes back to the start and one dummy item
        // claims the full row. A short last row thus takes as much room as a full one, and the
        // next row starts below it.
        ImGui::SetCursorScreenPos(top);
        ImGui::Dummy(ImVec2(3 * w + 24, 112));
        add_space(10);
    }
    // Applied after the loop, so every card of this frame is drawn against the same selection and
    // an unchanged catalogue.
    if (clicked) set_theme(wb.themes, wb.settings, *clicked, true);
}

void renderer_section(Shell& shell, const Theme& theme) {
    Workbench& wb = shell.state();
    page_label("Graphics", theme.text, "semibold", 15);
    const std::optional<std::string> described = adapter_description();
    // Without a description of the adapter, the sentence says "unknown" instead.
    page_label("Drawing with " + described.value_or("unknown") +
                   ". If Vandrel is slow or glitchy, try another renderer.",
               theme.text_placeholder, gui::kProportional, 12.5f);
    add_space(6);

    // Read once before the loop, so all three rings compare with the same value even when one of
    // them is clicked.
    const Renderer configured = renderer_in_force();
    {
        FlowRow row(26, 14);
        for (Renderer value : {Renderer::Default, Renderer::Opengl, Renderer::Software}) {
            const std::string_view label = renderer_display_name(value);
            // The ring's row is its label + 30 wide (the label in the proportional 14).
            const gui::TextFormat f = gui::plain_format(gui::FontId{std::string(gui::kProportional), 14});
            // Must equal the width radio_row gives itself, the label plus 26 and 4, or the row
            // would wrap at the wrong place.
            row.next(ImVec2(gui::layout_text(label, f).width + 30, 26));
            // radio_row has to stand first: it also draws the ring, and with the operands swapped
            // the current renderer's ring would be skipped. Clicking the current one saves
            // nothing.
            if (radio_row(theme, value == configured, label) && value != configured) set_saved_renderer(value);
        }
        row.end();
    }

    // A click above is seen at once.
    const Renderer now = renderer_in_force();
    // With no renderer known for this run, Default stands in for it, so a choice of Default then
    // asks for no restart.
    const Renderer running = renderer_of_this_run().value_or(Renderer::Default);
    // The notice depends on the difference between the choice and the running renderer, not on a
    // click: it stays while they differ and goes as soon as the running one is chosen again.
    if (now == running) return;
    add_space(8);
    constexpr std::string_view kNotice = "Restart Vandrel to switch renderers.";
    const float button_h = ImGui::GetFrameHeight();
    // As tall as the taller of its two parts, the text line and the button.
    FlowRow row(std::max(button_h, ImGui::GetTextLineHeight()), ImGui::GetStyle().ItemSpacing.x);
    row.next(ImVec2(text_width(kNotice), ImGui::GetTextLineHeight()));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(to_straight_u32(theme.text_muted)));
    ImGui::TextUnformatted(kNotice.data(), kNotice.data() + kNotice.size());
    ImGui::PopStyleColor();
    row.next(ImVec2(modal_button_width("Restart now"), button_h));
    // The click is only kept here, so that the row is finished before the quit request goes out.
    const bool restart = modal_button(theme, "Restart now");
    row.end();
    if (restart) {
        // Quits as the window's close button does: unsaved work still asks first.
        wb.restart_requested = true;
        shell.request_quit();
    }
}

}  // namespace

void show_appearance_settings(Shell& shell) {
    Workbench& wb = shell.state();
    // A copy, because a card click in theme_cards can switch the theme halfway through the page.
    // Headings and rows up to the typography block keep the old colours for this frame.
    const Theme theme = wb.themes.theme;
    const UiColors ui = UiColors::from_theme(theme);
    page_label("Theme", theme.text, "semibold", 15);
    page_label("Bundled themes plus every theme installed in Zed.", theme.text_placeholder, gui::kProportional, 12.5f);
    add_space(10);
    theme_cards(wb, theme, ui);

    add_space(8);
    settings_heading(theme, "Typography");
    // A reference, unlike the theme: the controls below write straight into the workbench's
    // settings.
    Settings& s = wb.settings;
    // The two font sizes use ranges with different speeds, 0.25 here and 0.1 for the interface,
    // and font_size_field picks the number of decimals from that.
    settings_row(theme, "Editor font size", "Fira Code, with ligatures", [&](ControlArea& area) {
        font_size_field(area, "buffer-font-size", s.buffer_font_size, kBufferFontSizeRange);
    });
    settings_row(theme, "Line height", "Multiple of the font size",
                 [&](ControlArea& area) { line_height_field(area, s.line_height); });
    settings_row(theme, "Interface font size", "Inter", [&](ControlArea& area) {
        font_size_field(area, "ui-font-size", s.ui_font_size, kUiFontSizeRange);
    });

    const Theme graphics_theme = wb.themes.theme;  // a card click above may have switched it
    add_space(14);
    renderer_section(shell, graphics_theme);
}

// ---------------------------------------------------------------------------
// [SECTION] Editor
// ---------------------------------------------------------------------------

void show_editor_settings(Workbench& wb) {
    // Copied once, so the whole page is drawn with one set of colours.
    const Theme theme = wb.themes.theme;
    Settings& s = wb.settings;
    // The page's first row: the close button lies over its right end.
    theme_preview(theme, s, std::min(s.buffer_font_size, 17.0f), settings_close_reach());

    add_space(10);
    settings_heading(theme, "Keybindings");
    switch_row(theme, "Vim mode",
               "Neovim keys: normal, insert and visual modes, Space as the leader (Space e toggles the sidebar), : for "
               "commands",
               s.vim_mode);
    // Tested after the switch above has been drawn, so the row comes and goes in the frame of the
    // click. Hiding it leaves the stored choice as it was.
    if (s.vim_mode)
        switch_row(theme, "Relative line numbers",
                   "Number lines by their distance from the cursor, for jumps like 5j or 3k", s.relative_line_numbers);

    add_space(10);
    settings_heading(theme, "Caret");
    settings_row(theme, "Shape", "Block is the thick, terminal-style caret",
                 [&](ControlArea& area) { caret_shape_choice(area, s.cursor_shape); });
    settings_row(theme, "Thickness", "Width of the bar caret, height of the underline",
                 [&](ControlArea& area) { caret_width_slider(area, s.cursor_width); });
    switch_row(theme, "Smooth caret", "The caret glides to its new position", s.smooth_caret);
    switch_row(theme, "Blinking caret", "", s.cursor_blink);
    // Taken before the row is drawn, so the control works from the state at the start of the frame
    // even after its own switch has changed the setting.
    const bool custom = s.cursor_color.has_value();
    // Starts from the theme's caret colour and is replaced only by a text that parses. With an
    // unreadable text the switch is still on, but the button shows the theme's colour. Turning the
    // switch on stores this same colour, so the caret doesn't change until another is picked.
    Color shown = theme.cursor;
    if (s.cursor_color)
        if (auto parsed = parse_hex_color(*s.cursor_color)) shown = *parsed;
    settings_row(theme, "Custom caret color", "Otherwise the theme's caret color", [&](ControlArea& area) {
        caret_color_control(area, theme, custom, shown, s.cursor_color);
    });

    add_space(10);
    settings_heading(theme, "Brackets & Indentation");
    switch_row(theme, "Rainbow brackets", "Color parentheses by nesting depth", s.rainbow_brackets);
    switch_row(theme, "Highlight the bracket pair at the caret", "In its own depth color, with its s-expression shaded",
               s.bracket_pair_highlight);
    add_space(4);
    page_label("Bracket colors", theme.text, "medium", 14);
    page_label("Used for brackets and indent guides, cycling by depth.", theme.text_placeholder, gui::kProportional,
               12);
    add_space(6);
    // Drawn before the list so that a clicked preset fills the colour buttons below in the same
    // frame. A change made in the list reaches the chips' selection one frame later.
    bracket_color_presets(theme, s.rainbow_colors);
    add_space(6);
    bracket_color_list(theme, s.rainbow_colors);
    add_space(8);
    settings_row(theme, "Indentation", "Rainbow highlights per level, guide lines, or nothing",
                 [&](ControlArea& area) { indent_style_choice(area, s.indent_style); });
    // Offered only for guide lines. The row above has already written a click, so this follows the
    // new style at once, and the stored value survives while the row is hidden.
    if (s.indent_style == IndentStyle::Lines)
        switch_row(theme, "Rainbow guide lines", "Lines use the bracket colors of their depth", s.rainbow_indent_guides);

    add_space(10);
    settings_heading(theme, "Editor");
    switch_row(theme, "Line numbers", "", s.show_line_numbers);
    switch_row(theme, "Highlight current line", "", s.highlight_active_line);
    switch_row(theme, "Auto-close brackets and quotes", "Typing ) always inserts the matching closer, like DrRacket",
               s.auto_close_brackets);
    switch_row(theme, "Autocomplete while typing",
               "Show suggestions as you type. Ctrl-Space shows them on demand either way", s.auto_complete);
    switch_row(theme, "Restore session on launch", "Reopen the last project and files", s.restore_session);
    // The switch and the delay share one row; the delay part is there only while autosave is on.
    settings_row(theme, "Autosave", "Save files shortly after you stop typing", [&](ControlArea& area) {
        autosave_control(area, theme, s.autosave, s.autosave_delay_ms);
    });
}

// ---------------------------------------------------------------------------
// [SECTION] Racket and Terminal
// ---------------------------------------------------------------------------

namespace {

// The text field edits a buffer filled from the setting; the setting takes
// the buffer back after the row (absent when it is blank).
void optional_path_row(const Theme& theme, std::string_view label, std::string_view help,
                       std::optional<std::string>& setting,
                       void (*field)(ControlArea&, std::string&)) {
    // The field can edit only a plain string, so an absent setting is shown as empty text. The
    // buffer lives for one frame and is filled again from the setting in the next.
    std::string buffer = setting.value_or(std::string());
    settings_row(theme, label, help, [&](ControlArea& area) { field(area, buffer); });
    // Runs every frame, not just after an edit: skipping it would lose typed text, as the next
    // frame's buffer comes from the setting.
    setting = optional_path_from_text(buffer);
}

}  // namespace

void show_racket_settings(Workbench& wb) {
    const Theme theme = wb.themes.theme;
    Settings& s = wb.settings;
    settings_heading(theme, "Racket");
    switch_row(theme, "Background check syntax", "Expand the program as you type: errors, binding arrows, unused bindings",
               s.online_check_syntax);
    switch_row(theme, "Binding arrows", "DrRacket-style arrows from bindings to their uses on hover",
               s.show_binding_arrows);
    switch_row(theme, "Count the stepper's finish screen",
               "Number steps like DrRacket: the final \"successfully evaluated\" screen is a step of its own",
               s.stepper_count_finish);
    // The combo box writes an absent value for "No limit", so the setting is optional and not a
    // number with a special meaning.
    settings_row(theme, "Memory limit", "Pause a program that uses more than this and ask whether to keep going",
                 [&](ControlArea& area) { memory_limit_combo(area, s.memory_limit_mb); });
    // The function passed last decides the id and the placeholder of the field; the row itself
    // handles only the optional setting.
    optional_path_row(theme, "Racket executable", "Leave empty to auto-detect", s.racket_path, racket_path_field);
}

// Like the other pages, this draws from the current settings on each call and keeps no state, so a
// value changed elsewhere shows up in the next frame.
void show_terminal_settings(Workbench& wb) {
    const Theme theme = wb.themes.theme;
    Settings& s = wb.settings;
    settings_heading(theme, "Terminal");
    // The terminal has a font size and a range of its own, so changing it leaves the editor's size
    // alone.
    settings_row(theme, "Font size", "", [&](ControlArea& area) {
        font_size_field(area, "terminal-font-size", s.terminal_font_size, kTerminalFontSizeRange);
    });
    optional_path_row(theme, "Shell", "Leave empty to use $SHELL", s.shell, shell_field);
}

}  // namespace vandrel
