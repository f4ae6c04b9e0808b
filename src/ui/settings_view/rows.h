// The settings row (label, optional help line, a control at the right, a
// separator line) and the section heading every Settings page is built from,
// with the layout helpers the pages share.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "settings/theme.h"

namespace vandrel {

// ImGui 1.86 has no right-to-left layout: the parts of a row's control are
// placed from the right edge leftwards here, each centred on the row's middle.
class ControlArea {
public:
    ControlArea(float left, float right, float centre_y, float spacing);
    // Moves ImGui's cursor to where the next part of `size` goes; the part
    // drawn there is the leftmost so far.
    void next(ImVec2 size);
    // The lowest edge of the parts placed so far.
    float bottom() const { return bottom_; }
    float right() const { return right_; }

private:
    float left_, right_, centre_y_, spacing_;
    float bottom_ = 0;
};

// Items left to right that wrap to a new line when the next one does not fit
// the available width; each is centred on its line, which is at least
// `line_height` high.
class FlowRow {
public:
    FlowRow(float line_height, float spacing_x);
    // Moves ImGui's cursor to where an item of `size` goes next.
    void next(ImVec2 size);
    // Ends the row as one item of the height its lines took.
    void end();

private:
    ImVec2 origin_;
    float right_, line_height_, spacing_x_;
    float x_, line_top_;
    bool empty_ = true;
};

// The label column's width in a page column `available` wide.
inline float label_column_width(float available) { return available - 200 > 160 ? available - 200 : 160; }

// A row: 4 px, the label column (label, then the help line unless empty) and
// the control area to its right, 6 px, a 1-px line in the separator colour
// that takes no space, 2 px. `control` runs once, inside the row.
void settings_row(const Theme& theme, std::string_view label, std::string_view help,
                  const std::function<void(ControlArea&)>& control);
// The left half of a row: label and help text wrapped to `width`.
void settings_row_label(const Theme& theme, float width, std::string_view label, std::string_view help);
// The heading of a section in "semibold" 15, then 4 px.
void settings_heading(const Theme& theme, std::string_view text);

// `h` points of extra space before the next item, besides the item spacing.
void add_space(float h);
// An ordinary wrapping label in `family` at `size` points.
void page_label(std::string_view text, Color color, std::string_view family, float size);

// The optional path settings are edited as free text: a text that is blank
// once trimmed makes the setting absent, any other is kept exactly as typed.
std::optional<std::string> optional_path_from_text(const std::string& text);

}  // namespace vandrel
