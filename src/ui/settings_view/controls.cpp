/*
 * Draws the controls of the settings rows with ImGui and puts accepted changes straight into the
 * caller's fields. Each part first claims its place with `area.next` and is then drawn there, so
 * the order of the calls is the order from right to left. Number fields pass through drag_float,
 * drag_value and drag_result, which edit a copy and touch the field only when the final value
 * differs. Choice rows and path fields each share one helper in the same way.
 */
#include "ui/settings_view/controls.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "gui/field_text.h"
#include "gui/interact.h"
#include "gui/places.h"
#include "gui/shapes.h"
#include "gui/text_layout.h"
#include "platform/numeric.h"
#include "ui/settings_view/rows.h"
#include "widgets/widgets.h"

namespace vandrel {

namespace {

// Each width is used twice, to claim the place and to size the item, and both uses must agree.
constexpr float kDragWidth = 84;
constexpr float kSliderWidth = 150;
constexpr float kPathFieldWidth = 220;

// The toolkit's selectable button: shown selected, true when clicked.
bool choice_button(std::string_view text, bool selected) {
    // Copied because the toolkit wants a terminated string, which a view need not be.
    const std::string s(text);
    const ImVec2 size(plain_button_width(text), ImGui::GetFrameHeight());
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
    // The selectable's own size is its label's: the padding is ours.
    const bool clicked = ImGui::Selectable(s.c_str(), selected, 0, ImVec2(size.x, size.y));
    ImGui::PopStyleVar();
    return clicked;
}

// A drag value over `value` in `range`; true when it changed the value.
bool drag_value(ControlArea& area, std::string_view id, double& value, const DragRange& range, const char* format) {
    area.next(ImVec2(kDragWidth, ImGui::GetFrameHeight()));
    ImGui::SetNextItemWidth(kDragWidth);
    // The toolkit edits a copy, so a typed "nan" never reaches the setting.
    double edited = value;
    const std::string label = "##" + std::string(id);
    const bool touched = ImGui::DragScalar(label.c_str(), ImGuiDataType_Double, &edited, static_cast<float>(range.speed),
                                           &range.lo, &range.hi, format, ImGuiSliderFlags_AlwaysClamp);
    if (!touched) return false;
    const double kept = drag_result(value, edited, range);
    // An edit that clamping brings back to the old value, such as dragging further up at the upper
    // limit, counts as no change.
    if (kept == value) return false;
    value = kept;
    return true;
}

bool drag_float(ControlArea& area, std::string_view id, float& value, const DragRange& range, const char* format) {
    double v = value;
    if (!drag_value(area, id, v, range, format)) return false;
    const float f = static_cast<float>(v);
    // Compared again after narrowing: a step too small for a float, such as 14 to 14.000000001,
    // ends up as the same value.
    if (f == value) return false;
    value = f;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// radio_row
// ---------------------------------------------------------------------------

bool radio_row(const Theme& theme, bool selected, std::string_view label) {
    const gui::Galley text = gui::layout_text(
        label, gui::plain_format(gui::FontId{std::string(gui::kProportional), 14}, theme.text));
    // The label starts at 26 and has 4 px after it; an empty label leaves a width of 30. The
    // renderer row in the pages measures its labels in the same font and adds the same 30.
    const float width = (label.empty() ? 0 : text.width) + 26 + 4;
    // Salted: an empty label alone would give the window's own id.
    const ImGuiID id = gui::derived_id(ImGui::GetID("radio-row"), label);
    const gui::Response r = gui::interact(id, ImVec2(width, 26), gui::Sense::Click);
    if (r.visible()) {
        gui::Painter p = window_painter();
        const ImVec2 centre(r.min.x + 9, (r.min.y + r.max.y) / 2);
        if (selected) {
            p.stroke_circle(centre, 7, accent_color(theme), 1.5f);
            p.fill_circle(centre, 4, accent_color(theme));
        } else {
            // Hover changes the ring only while it isn't selected.
            p.stroke_circle(centre, 7, r.hovered ? theme.text_muted : theme.text_placeholder, 1.5f);
        }
        if (!label.empty()) p.text(ImVec2(r.min.x + 26, centre.y - text.height / 2), text, theme.text);
    }
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return r.clicked;
}

// ---------------------------------------------------------------------------
// Row controls
// ---------------------------------------------------------------------------

double drag_result(double previous, double edited, const DragRange& range) {
    // Must come before the clamp: NaN would pass through it unchanged, and infinity would jump to
    // a limit instead of keeping the previous value.
    if (!std::isfinite(edited)) return previous;
    return std::clamp(edited, range.lo, range.hi);
}

float snap_caret_width(float previous, float edited) {
    if (!std::isfinite(edited)) return previous;
    // Doubling, rounding and halving gives steps of 0.5: 2.3 becomes 4.6, then 5, then 2.5. The
    // clamp comes last, so 0.6 snaps to 0.5 and is then raised to 1.
    return std::clamp(std::round(edited * 2.0f) / 2.0f, 1.0f, 6.0f);
}

void caret_shape_choice(ControlArea& area, CursorShape& shape) {
    // Listed from right to left, since the area fills leftwards: on screen the order is Bar,
    // Block, Underline.
    static constexpr std::array<std::pair<std::string_view, CursorShape>, 3> kParts{
        {{"Underline", CursorShape::Underline}, {"Block", CursorShape::Block}, {"Bar", CursorShape::Bar}}};
    for (const auto& [text, value] : kParts) {
        area.next(ImVec2(plain_button_width(text), ImGui::GetFrameHeight()));
        // Written inside the loop, so buttons drawn later in this frame show the new choice, while
        // earlier ones catch up in the next.
        if (choice_button(text, shape == value)) shape = value;
    }
}

void caret_width_slider(ControlArea& area, float& width) {
    area.next(ImVec2(kSliderWidth, ImGui::GetFrameHeight()));
    ImGui::SetNextItemWidth(kSliderWidth);
    // A stored width outside 1 … 6 is shown clamped, and one that isn't finite is shown as 2, but
    // the setting stays as it is until the slider is moved.
    float v = std::isfinite(width) ? std::clamp(width, 1.0f, 6.0f) : 2.0f;
    if (!ImGui::SliderFloat("##cursor-width", &v, 1.0f, 6.0f, "%.1f px", ImGuiSliderFlags_AlwaysClamp)) return;
    const float snapped = snap_caret_width(width, v);
    if (snapped != width) width = snapped;
}

void caret_color_control(ControlArea& area, const Theme& theme, bool on, Color shown,
                         std::optional<std::string>& cursor_color) {
    if (on) {
        const float side = ImGui::GetFrameHeight();
        area.next(ImVec2(side, side));
        const StraightRgba s = to_straight_rgba(shown);
        float rgba[4] = {s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, s.a / 255.0f};
        if (ImGui::ColorEdit4("##caret-color", rgba,
                              ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                  ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf)) {
            auto channel = [](float v) { return float_to_int<std::uint8_t>(static_cast<double>(v) * 255.0 + 0.5); };
            cursor_color = color_to_rrggbb(premultiplied(channel(rgba[0]), channel(rgba[1]), channel(rgba[2]),
                                                         channel(rgba[3])));
        }
    }
    area.next(ImVec2(36, 20));
    // The switch needs a bool of its own, because "on" is stored only as the presence of
    // `cursor_color`.
    bool flag = on;
    if (toggle_switch(theme, flag, "custom-caret-color").changed) {
        // Turning it on starts from the colour already shown. Turning it off discards the custom
        // colour, so it isn't there when the switch is turned on again.
        if (flag) cursor_color = color_to_rrggbb(shown);
        else cursor_color.reset();
    }
}

void indent_style_choice(ControlArea& area, IndentStyle& style) {
    // From right to left again, so the screen shows Highlights, Lines, Off.
    static constexpr std::array<std::pair<std::string_view, IndentStyle>, 3> kParts{
        {{"Off", IndentStyle::Off}, {"Lines", IndentStyle::Lines}, {"Highlights", IndentStyle::Highlights}}};
    for (const auto& [text, value] : kParts) {
        area.next(ImVec2(plain_button_width(text), ImGui::GetFrameHeight()));
        if (choice_button(text, style == value)) style = value;
    }
}

void autosave_control(ControlArea& area, const Theme& theme, bool& autosave, std::uint64_t& delay_ms) {
    // Tested before the switch is drawn, so the delay field appears or goes in the frame after a
    // click.
    if (autosave) {
        double v = static_cast<double>(delay_ms);
        // The drag works on a double and can leave a fraction; 1234.6 is stored as 1235.
        if (drag_value(area, "autosave-delay", v, kAutosaveDelayRange, "%.0f ms"))
            delay_ms = float_to_int<std::uint64_t>(std::round(v), 100, 10000);
    }
    area.next(ImVec2(36, 20));
    toggle_switch(theme, autosave, "autosave");
}

void memory_limit_combo(ControlArea& area, std::optional<std::uint64_t>& limit_mb) {
    static constexpr std::array<std::optional<std::uint64_t>, 6> kOptions{128, 256, 512, 1024, 2048, std::nullopt};
    area.next(ImVec2(120, ImGui::GetFrameHeight()));
    ImGui::SetNextItemWidth(120);
    const std::string shown = memory_limit_label(limit_mb);
    // The place is noted before the combo box is submitted, since that moves the cursor on.
    if (gui::noting_places()) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        gui::note_place("settings-memory-limit", at, ImVec2(at.x + 120, at.y + ImGui::GetFrameHeight()));
    }
    // end_combo belongs only to a combo that opened, so this return must skip it.
    if (!gui::begin_combo("##memory-limit", shown.c_str())) return;
    for (const std::optional<std::uint64_t>& option : kOptions) {
        // A stored limit outside the list, such as 1536, still shows as "1.5 GB" but marks no
        // option.
        const bool current = option == limit_mb;
        const std::string text = memory_limit_label(option);
        if (ImGui::Selectable(text.c_str(), current) && !current) limit_mb = option;
    }
    gui::end_combo();
}

void font_size_field(ControlArea& area, std::string_view id, float& size, const DragRange& range) {
    // The toolkit rounds a drag to its display format, so a speed of 0.25 needs two decimals or
    // quarter steps would be lost. The interface size moves by 0.1 and gets one.
    drag_float(area, id, size, range, range.speed < 0.25 ? "%.1f px" : "%.2f px");
}

void line_height_field(ControlArea& area, float& line_height) {
    drag_float(area, "line-height", line_height, kLineHeightRange, "%.2f");
}

namespace {

void path_field(ControlArea& area, const char* id, const char* hint, std::string& text) {
    area.next(ImVec2(kPathFieldWidth, ImGui::GetFrameHeight()));
    ImGui::SetNextItemWidth(kPathFieldWidth);
    // Must directly precede the deactivation test, which asks about the last item; the -1 below
    // also points back to this field.
    gui::input_text(id, hint, text);
    // Enter ends the toolkit's edit: the field takes the keyboard back, or the
    // keys typed next would reach no one (Escape closes the window).
    if (ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false))
        ImGui::SetKeyboardFocusHere(-1);
}

}  // namespace

// This and shell_field share one signature, so the pages can pass either as a function pointer.
void racket_path_field(ControlArea& area, std::string& text) { path_field(area, "##racket-path", "auto", text); }

void shell_field(ControlArea& area, std::string& text) { path_field(area, "##shell", "$SHELL", text); }

void bool_switch(ControlArea& area, const Theme& theme, std::string_view id, bool& value) {
    area.next(ImVec2(36, 20));
    toggle_switch(theme, value, id);
}

// ---------------------------------------------------------------------------
// memory_limit_label
// ---------------------------------------------------------------------------

std::string memory_limit_label(std::optional<std::uint64_t> limit_mb) {
    // Only an absent value means no limit; a stored 0 reads "0 MB".
    if (!limit_mb) return "No limit";
    const std::uint64_t m = *limit_mb;
    if (m < 1024) return std::to_string(m) + " MB";
    const double g = static_cast<double>(m) / 1024.0;
    const double r = std::round(g);
    char buf[64];
    // Near-whole values lose their decimal: 2048 gives "2 GB", and 1060, about 1.035, gives "1
    // GB". 1536 is 0.5 away from a whole number and gives "1.5 GB".
    if (std::fabs(g - r) < 0.05) std::snprintf(buf, sizeof buf, "%.0f GB", r);
    else std::snprintf(buf, sizeof buf, "%.1f GB", g);
    return buf;
}

}  // namespace vandrel
