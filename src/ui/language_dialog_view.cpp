// [SECTION] Drawing helpers
// [SECTION] The dialog's body
// [SECTION] The level list
// [SECTION] The details pane
// [SECTION] A teaching level's options
#include "ui/language_dialog_view.h"

#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "editor/shortcut_text.h"
#include "gui/fonts.h"
#include "gui/interact.h"
#include "gui/places.h"
#include "gui/shapes.h"
#include "gui/text_layout.h"
#include "settings/color.h"
#include "ui/settings_view/controls.h"
#include "widgets/widgets.h"

namespace vandrel {

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Drawing helpers
// ---------------------------------------------------------------------------

constexpr std::string_view kGlyphTeachpack = "\uE87B";
constexpr std::string_view kGlyphStepper = "\uF6FE";

gui::Galley lay_out(std::string_view text, std::string_view family, float size, Color color) {
    return lay_out_text(text, gui::FontId{std::string(family), size}, color);
}

// Text with its left edge at x and its middle at y; takes no layout space.
void paint_left_centre(std::string_view text, std::string_view family, float size, Color color, ImVec2 at) {
    // `at.y` is the middle of the text, so half the laid-out height is taken off: a galley 20 high
    // centred on y 30 is painted from y 20.
    const gui::Galley g = lay_out(text, family, size, color);
    gui::paint_galley(ImGui::GetWindowDrawList(), ImVec2(at.x, at.y - g.height / 2), g, color);
}

// As paint_left_centre, but `at` is the centre in both directions. It takes no layout space
// either, so callers reserve it with a Dummy.
void paint_centred(std::string_view text, std::string_view family, float size, Color color, ImVec2 at) {
    const gui::Galley g = lay_out(text, family, size, color);
    gui::paint_galley(ImGui::GetWindowDrawList(), ImVec2(at.x - g.width / 2, at.y - g.height / 2), g, color);
}

// Vertical space of `h` points between two items.
void space(float h) { ImGui::Dummy(ImVec2(0, std::max(h - ImGui::GetStyle().ItemSpacing.y, 0.0f))); }

// ---------------------------------------------------------------------------
// [SECTION] A teaching level's options: the rows
// ---------------------------------------------------------------------------

void options_heading(Color color, std::string_view text) {
    space(8);
    wrapped_label(text, color, "semibold", 11);
    space(2);
}

// A switch over `value` with the label to its right, then 2 points of space.
void option_toggle_row(const Theme& theme, std::string_view text, bool& value) {
    toggle_switch(theme, value, text);
    ImGui::SameLine(0, 6);
    // A label wider than the column is cut with "…" and shown whole as a tooltip.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Clamped because a very narrow column could leave a negative width.
    const float room = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
    const gui::FontId font{std::string(gui::kProportional), body_size()};
    // Measured without a limit. Comparing it with `room` below tells whether the label was cut,
    // which the painted width alone could not.
    const float whole = lay_out_text(text, font, theme.text).width;
    const float drawn = paint_text(text, font, theme.text, at.x, at.y + 10, room);
    // Painted text is not an ImGui item, so this Dummy gives it its place in the layout and
    // something to hover. It is 20 high, which puts the text's line at y + 10 in the middle, and
    // at least 1 wide even when nothing could be drawn.
    ImGui::Dummy(ImVec2(std::max(drawn, 1.0f), 20));
    if (gui::noting_places()) {
        // Spaces become underscores, so "Case sensitive" is noted as
        // "language-option:Case_sensitive".
        std::string name = "language-option:" + std::string(text);
        std::ranges::replace(name, ' ', '_');
        gui::note_place(name, at, ImVec2(at.x + drawn, at.y + 20));
        gui::note_place("language-options", ImVec2(at.x, at.y), ImVec2(at.x + room, at.y + 20));
    }
    // The half point of slack keeps rounding from raising a tooltip on a label that fits.
    if (whole > room + 0.5f && ImGui::IsItemHovered())
        gui::tooltip_below(at, ImVec2(at.x + drawn, at.y + 20), text);
    space(2);
}

std::string_view printing_style_label(PrintingStyle style) {
    switch (style) {
        case PrintingStyle::Constructor: return "Constructor";
        case PrintingStyle::Quasiquote: return "Quasiquote";
        case PrintingStyle::Write: return "write";
        case PrintingStyle::TradWrite: return "traditional write";
        case PrintingStyle::Print: return "print";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "";
}

// One teachpack: its glyph, its name and "Remove", which records `index`.
void teachpack_row(std::string_view name, const Theme& theme, std::size_t index, std::optional<std::size_t>& remove) {
    // Each row has a button labelled "Remove". The index in the ID stack keeps their ImGui IDs
    // apart.
    ImGui::PushID(static_cast<int>(index));
    const float h = std::max(ImGui::GetFrameHeight(), 22.0f);
    const ImVec2 row = ImGui::GetCursorScreenPos();
    const float cy = row.y + h / 2;
    // Reserves a slot of 20 points for the glyph, which is then painted over it, centred 9 points
    // in.
    ImGui::Dummy(ImVec2(20, h));
    paint_centred(kGlyphTeachpack, "icons", 16, accent_color(theme), ImVec2(row.x + 9, cy));
    ImGui::SameLine(0, 4);
    const gui::Galley g = lay_out(name, gui::kProportional, 13, theme.text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(g.width, h));
    gui::paint_galley(ImGui::GetWindowDrawList(), ImVec2(at.x, cy - g.height / 2), g, theme.text);
    ImGui::SameLine(0, 10);
    // A small button is only as tall as a text line, so the cursor is lowered to put it on the
    // row's middle. In a row 22 high with a 14-point line it starts 4 points down.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, cy - ImGui::GetTextLineHeight() / 2));
    // Only notes the index. Erasing here would shift the list while the caller is still looping
    // over it.
    if (ImGui::SmallButton("Remove")) remove = index;
    ImGui::PopID();
}

// The popup body of "add-teachpack": one entry per remaining built-in.
void teachpack_menu(const std::vector<BuiltinTeachpack>& remaining, std::vector<std::string>& teachpacks) {
    // Loops over a separate list, so appending to `teachpacks` does not disturb the iteration. The
    // chosen entry drops out of the menu when the remaining list is next computed.
    for (const BuiltinTeachpack& t : remaining) {
        const std::string name(t.display_name);
        if (ImGui::Selectable(name.c_str(), false)) teachpacks.emplace_back(t.spec);
    }
}

void stepper_note(const Theme& theme) {
    space(12);
    // The box and its contents are painted at fixed offsets from here; the Dummy at the end claims
    // the 44 points. The middle line is therefore 22 below the top.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float cy = at.y + 22;
    gui::Painter p = window_painter();
    p.fill_rect(ImVec4(at.x, at.y, at.x + width, at.y + 44), color_with_alpha(theme.success, 26), 8);
    paint_centred(kGlyphStepper, "icons", 18, theme.success, ImVec2(at.x + 18, cy));
    paint_left_centre(editor::shortcut_text("Supports the algebraic stepper (⇧⌘E)"), gui::kProportional, 13,
                      theme.text, ImVec2(at.x + 36, cy));
    ImGui::Dummy(ImVec2(width, 44));
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] A teaching level's options
// ---------------------------------------------------------------------------

void show_teaching_options(const Theme& theme, LanguageDialog& dialog) {
    // A reference into the dialog: the rows write straight to dialog.settings, and nothing here
    // keeps the earlier values. The level is a copy, and only decides which rows appear.
    TeachingSettings& s = dialog.settings;
    const LanguageLevel level = dialog.level;

    options_heading(theme.text_placeholder, "Input Syntax");
    option_toggle_row(theme, "Case sensitive", s.case_sensitive);

    // A click applies at once, so the rows after it see the new value; a
    // style the level does not offer selects no row and stays as it is.
    options_heading(theme.text_placeholder, "Output Syntax");
    for (PrintingStyle style : level.output_styles())
        if (radio_row(theme, s.printing_style == style, printing_style_label(style))) s.printing_style = style;

    space(4);
    wrapped_label("Fraction style", theme.text_muted, gui::kProportional, body_size());
    // The two rows act as a pair of radio buttons over one field, so choosing one clears the
    // other.
    if (radio_row(theme, s.fraction_style == FractionStyle::MixedFraction, "Mixed fractions"))
        s.fraction_style = FractionStyle::MixedFraction;
    if (radio_row(theme, s.fraction_style == FractionStyle::RepeatingDecimal, "Repeating decimals"))
        s.fraction_style = FractionStyle::RepeatingDecimal;
    space(4);

    // Levels outside this condition get no row, and their stored show_sharing value is left alone.
    if (level.is_deinprogramm() || level == LanguageLevel::Intermediate ||
        level == LanguageLevel::IntermediateLambda || level == LanguageLevel::Advanced)
        option_toggle_row(theme, "Show sharing in values", s.show_sharing);
    option_toggle_row(theme, "Insert newlines in printed values", s.insert_newlines);
    if (level.is_htdp()) {
        option_toggle_row(theme, "Print true/false/empty instead of #true/#false/'()", s.true_false_empty_as_ids);
        option_toggle_row(theme, "Tracing (show function calls)", s.tracing);
    }

    options_heading(theme.text_placeholder, "Teachpacks");
    std::optional<std::size_t> remove;  // the last Remove clicked this frame
    for (std::size_t i = 0; i < s.teachpacks.size(); ++i)
        teachpack_row(teachpack_display_name(s.teachpacks[i]), theme, i, remove);
    // Done after the loop because erasing moves later entries down: with three teachpacks,
    // removing index 1 puts the third at index 1.
    if (remove && *remove < s.teachpacks.size()) s.teachpacks.erase(s.teachpacks.begin() + static_cast<long>(*remove));

    // Computed after the removal, so a built-in teachpack just removed can be offered again in the
    // same frame. With nothing left to add, the combo is not shown.
    const std::vector<BuiltinTeachpack> remaining = remaining_teachpacks(s.teachpacks);
    if (!remaining.empty()) {
        ImGui::SetNextItemWidth(220);
        // The combo height holds all twelve without scrolling.
        if (gui::begin_combo("##add-teachpack", "Add teachpack…")) {
            teachpack_menu(remaining, s.teachpacks);
            gui::end_combo();
        }
    }

    // The note appears only when the level yields a stepper id.
    if (level.stepper_id({})) stepper_note(theme);
}

// ---------------------------------------------------------------------------
// [SECTION] The level list
// ---------------------------------------------------------------------------

namespace {

// Two presses of the primary button inside min..max among `events`.
bool double_press_in(std::span<const gui::Event> events, ImVec2 min, ImVec2 max) {
    // Counts presses in the raw event list, which catches both halves of a double click even when
    // they arrive in one frame. Consumed events are skipped. The lower edges are inclusive and the
    // upper ones exclusive, so a press on the border between two touching rows counts for one of
    // them.
    int presses = 0;
    for (const gui::Event& e : events)
        if (e.kind == gui::EventKind::PointerButton && e.pressed && !e.consumed &&
            e.button == gui::PointerButton::Primary && e.x >= min.x && e.x < max.x && e.y >= min.y && e.y < max.y)
            ++presses;
    return presses >= 2;
}

}  // namespace

// Draws the headings and one row per level, and turns clicks into a selection or an Accept. Each
// row is painted before its click is handled, so a newly chosen row gets its highlight from the
// next frame on.
void show_language_list(const Theme& theme, const UiColors& ui, LanguageDialog& dialog, DialogOutcome& outcome,
                        std::span<const gui::Event> events) {
    // The raw events are matched by position alone. Requiring the list window to be hovered keeps
    // presses on something else, such as the footer, from hitting a row scrolled beneath it.
    const bool list_hovered = ImGui::IsWindowHovered();
    const Color accent = accent_color(theme);
    std::string_view previous_title;
    // Needed besides previous_title: a first group with an empty title would otherwise equal the
    // initial value and lose its spacing. Consecutive groups with the same title share one
    // heading.
    bool first = true;
    for (const LanguageGroup& group : language_groups()) {
        if (first || group.title != previous_title) {
            space(8);
            wrapped_label(group.title, theme.text_placeholder, "semibold", 11);
        }
        first = false;
        previous_title = group.title;
        if (!group.subtitle.empty()) wrapped_label(group.subtitle, theme.text_muted, "medium", 12.5f);

        for (const LanguageLevel level : group.levels) {
            // Leaves 6 points free at the right, and never asks for a width below 1.
            const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x - 6, 1.0f), 50);
            // The ID comes from the level's own id and not its position, so a row keeps its
            // identity if the groups are reordered.
            const gui::Response r =
                gui::interact(gui::derived_id(ImGui::GetID("lang-row"), level.id()), size, gui::Sense::Click);
            // Only the painting is skipped for rows out of view; the click handling below runs for
            // each row.
            if (r.visible()) {
                gui::Painter p = window_painter();
                const ImVec4 box(r.min.x, r.min.y, r.max.x, r.max.y);
                const ImVec2 ring(r.min.x + 18, (r.min.y + r.max.y) / 2);
                // The selected row gets a tint, an outline and a filled ring; the others get an
                // empty ring, plus a fill while hovered.
                if (level == dialog.level) {
                    p.fill_rect(box, mix_colors(ui.popup_fill, accent, 0.12f), 9);
                    p.stroke_rect_inside(box, color_with_alpha(accent, 120), 9, 1);
                    p.stroke_circle(ring, 7, accent, 1.5f);
                    p.fill_circle(ring, 4, accent);
                } else {
                    if (r.hovered) p.fill_rect(box, ui.hover_fill, 9);
                    p.stroke_circle(ring, 7, theme.text_placeholder, 1.5f);
                }
                paint_left_centre(level.display_name(), "medium", 14, theme.text, ImVec2(r.min.x + 36, r.min.y + 16));
                // The text starts 36 points in and stops 8 short of the right edge, hence 44: a
                // row 380 wide leaves 336 for the summary.
                paint_text(level.summary(), gui::FontId{std::string(gui::kProportional), 12}, theme.text_muted,
                           r.min.x + 36, r.min.y + 35, size.x - 44);
            }
            // The second click of a double click is a click too: the row is
            // selected and accepted in one go.
            const bool batched = list_hovered && double_press_in(events, r.min, r.max);
            if ((r.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) || batched)
                outcome = DialogOutcome::Accept;
            if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            // `batched` selects as well, because a double click within one frame need not show up
            // as r.clicked, and Accept must apply to this row's level.
            if (r.clicked || batched) dialog.select_level(level);
        }
    }
}

// ---------------------------------------------------------------------------
// [SECTION] The details pane
// ---------------------------------------------------------------------------

void show_language_details(const Theme& theme, LanguageDialog& dialog) {
    // Copied once, so the heading and the branch below describe the same level. Teaching levels
    // get editable options, while the others get only explanatory text.
    const LanguageLevel level = dialog.level;
    space(4);
    wrapped_label(level.display_name(), theme.text, "semibold", 16);
    wrapped_label(level.summary(), theme.text_muted, gui::kProportional, body_size());
    space(10);
    if (level.is_teaching()) {
        show_teaching_options(theme, dialog);
    } else if (level == LanguageLevel::Module) {
        wrapped_label(
            "The first line of the file selects the language, e.g. #lang racket, #lang racket/base, "
            "#lang typed/racket, #lang htdp/bsl, #lang scribble/manual.",
            theme.text_muted, gui::kProportional, body_size());
        space(8);
        wrapped_label(
            "Runs with errortrace debugging, runs the main and test submodules, and supports the debugger, "
            "profiler and coverage.",
            theme.text_placeholder, gui::kProportional, body_size());
    } else {
        wrapped_label("Programs run at the top level, one form at a time, as in DrRacket's legacy languages.",
                      theme.text_muted, gui::kProportional, body_size());
    }
}

// ---------------------------------------------------------------------------
// [SECTION] The dialog's body
// ---------------------------------------------------------------------------

namespace {

// A vertical scroll area over `rect` (x0, y0, x1, y1) running `body`.
template <class Body>
void scroll_area(const char* id, ImVec4 rect, Body&& body) {
    // The area is placed by screen position, independent of where earlier items left the cursor.
    ImGui::SetCursorScreenPos(ImVec2(rect.x, rect.y));
    // Sizes are kept at 1 or more because ImGui reads zero as "use the remaining space" and a
    // negative size as a distance from the far edge.
    ImGui::BeginChild(id, ImVec2(std::max(rect.z - rect.x, 1.0f), std::max(rect.w - rect.y, 1.0f)), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
    body();
    // EndChild has to be called whatever BeginChild returned, so the result is ignored and the
    // body runs each time.
    ImGui::EndChild();
}

}  // namespace

// Lays out the whole dialog at fixed offsets from the cursor: title on top, list on the left,
// details on the right, and a footer of 60 points. The list runs before the details, so a level
// clicked this frame already decides what the details pane and the footer show. `outcome` is
// written only when something is pressed; otherwise the caller's value stands.
void show_language_dialog(ImVec2 size, const Theme& theme, const UiColors& ui, LanguageDialog& dialog,
                          DialogOutcome& outcome, std::span<const gui::Event> events) {
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float x0 = o.x, y0 = o.y, x1 = o.x + size.x, y1 = o.y + size.y;
    ImGui::Dummy(size);  // the whole inside, hover only

    {
        gui::Painter p = window_painter();
        // The vertical rule sits between the panes: the list ends at 400, the rule covers 408 to
        // 409, and the details start at 418.
        p.fill_rect(ImVec4(x0 + 408, y0 + 74, x0 + 409, y1 - 60), ui.separator);
        p.fill_rect(ImVec4(x0, y1 - 60, x1, y1 - 59), ui.separator);
    }
    paint_left_centre("Choose Language", "semibold", 18, theme.text, ImVec2(x0 + 24, y0 + 30));
    paint_left_centre("Every DrRacket language level. Teaching-language files stay compatible with DrRacket.",
                      gui::kProportional, 12.5f, theme.text_placeholder, ImVec2(x0 + 24, y0 + 52));

    scroll_area("lang-list", ImVec4(x0 + 14, y0 + 74, x0 + 400, y1 - 60),
                [&] { show_language_list(theme, ui, dialog, outcome, events); });
    const ImVec4 details(x0 + 418, y0 + 74, x1 - 24, y1 - 60);
    scroll_area("lang-details", details, [&] {
        // A fixed column, clear of the scroll bar.
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        // Without this the column would narrow whenever the scroll bar appears, and wrapped text
        // would reflow. Both right edges are set alike so that widths read from either agree. With
        // a pane 418 wide the column is 410.
        window->WorkRect.Max.x = window->DC.CursorStartPos.x + std::max(details.z - details.x - 8, 1.0f);
        window->ContentRegionRect.Max.x = window->WorkRect.Max.x;
        show_language_details(theme, dialog);
    });

    // The footer, from the right: OK, then Cancel to its left.
    const float centre_y = y1 - 30;
    // Positions are worked out from the right edge, since the widths depend on the labels. If OK
    // is 60 wide, Cancel 70 and the spacing 8, OK starts 80 points and Cancel 158 points left of
    // x1.
    const float ok_x = x1 - 20 - modal_button_width("OK");
    const float cancel_x = ok_x - ImGui::GetStyle().ItemSpacing.x - plain_button_width("Cancel");
    // Centres the buttons in the footer: with a frame height of 24 they start 42 points above the
    // bottom edge.
    const float button_y = centre_y - ImGui::GetFrameHeight() / 2;
    ImGui::SetCursorScreenPos(ImVec2(ok_x, button_y));
    if (modal_button(theme, "OK")) outcome = DialogOutcome::Accept;
    ImGui::SetCursorScreenPos(ImVec2(cancel_x, button_y));
    if (gui::button("Cancel")) outcome = DialogOutcome::Cancel;
    // Reverting touches the options only: what was remembered stays.
    if (dialog.level.is_teaching()) {
        ImGui::SetCursorScreenPos(ImVec2(x0 + 20, button_y));
        // Replaces the whole settings record, the teachpack list included, with the defaults of
        // the level selected now.
        if (gui::button("Revert to Language Defaults")) dialog.settings = teaching_settings_for_level(dialog.level);
    }
    // The buttons left the cursor inside the footer; this puts it at the bottom left corner, so
    // that whatever follows starts below the dialog's body.
    ImGui::SetCursorScreenPos(ImVec2(x0, y1));
}

}  // namespace vandrel
