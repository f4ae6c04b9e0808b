/*
 * Lays out the rows of a settings page by moving ImGui's cursor to computed screen positions and
 * then claiming the space used with a single Dummy. settings_row measures the label column before
 * drawing it, centres it and the control on a common middle line, and takes the lowest edge of
 * either as the row's end. Controls place their parts through ControlArea from the right or, where
 * they wrap, through FlowRow from the left. In both, next must be called with a part's size just
 * before that part is drawn.
 */
#include "ui/settings_view/rows.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "gui/fonts.h"
#include "gui/text_paint.h"
#include "gui/visuals.h"
#include "platform/utf8_text.h"

namespace vandrel {

namespace {

// The height of `text` in `family` at `size` wrapped to `width`.
float text_height(std::string_view text, std::string_view family, float size, float width) {
    // Falls back to ImGui's current font at its current size, as the label code does when it finds
    // no font and pushes none, so measured and drawn heights agree.
    ImFont* font = gui::font_at(family, size);
    if (!font) font = ImGui::GetFont();
    const float px = gui::font_at(family, size) ? size : ImGui::GetFontSize();
    return font->CalcTextSizeA(px, FLT_MAX, width, text.data(), text.data() + text.size()).y;
}

}  // namespace

// ---------------------------------------------------------------------------
// ControlArea
// ---------------------------------------------------------------------------

ControlArea::ControlArea(float left, float right, float centre_y, float spacing)
    : left_(left), right_(right), centre_y_(centre_y), spacing_(spacing), bottom_(centre_y) {}

// With the right edge at 500, the middle at 100 and a spacing of 8, a part of 80 × 24 goes to
// (420, 88); the next part then ends at 412, and the bottom becomes 112.
void ControlArea::next(ImVec2 size) {
    const float x = right_ - size.x;
    const float y = centre_y_ - size.y / 2;
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    right_ = x - spacing_;
    bottom_ = std::max(bottom_, y + size.y);
    (void)left_;  // parts that do not fit run past it and are clipped by the page area
}

// ---------------------------------------------------------------------------
// FlowRow
// ---------------------------------------------------------------------------

FlowRow::FlowRow(float line_height, float spacing_x)
    : origin_(ImGui::GetCursorScreenPos()),
      right_(origin_.x + std::max(ImGui::GetContentRegionAvail().x, 0.0f)),
      line_height_(line_height),
      spacing_x_(spacing_x),
      x_(origin_.x),
      line_top_(origin_.y) {}

void FlowRow::next(ImVec2 size) {
    // The first item is never wrapped, so one wider than the row does not leave an empty line
    // above it.
    if (!empty_ && x_ + size.x > right_) {
        x_ = origin_.x;
        line_top_ += line_height_ + ImGui::GetStyle().ItemSpacing.y;
    }
    ImGui::SetCursorScreenPos(ImVec2(x_, line_top_ + (line_height_ - size.y) / 2));
    // In a row 200 wide with spacing 8, items 90 wide start at 0 and 98; a third at 196 would end
    // at 286, so it wraps.
    x_ += size.x + spacing_x_;
    empty_ = false;
}

// The items have moved the cursor about, so the row returns to its origin and claims all its lines
// as one item. A row without items still takes one line's height.
void FlowRow::end() {
    ImGui::SetCursorScreenPos(origin_);
    ImGui::Dummy(ImVec2(std::max(right_ - origin_.x, 0.0f), line_top_ + line_height_ - origin_.y));
}

// ---------------------------------------------------------------------------
// Labels and space
// ---------------------------------------------------------------------------

void add_space(float h) {
    // Written as a negated test so that NaN is turned away along with zero and negative heights.
    if (!(h > 0)) return;
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + h);
}

void page_label(std::string_view text, Color color, std::string_view family, float size) {
    ImFont* font = gui::font_at(family, size);
    // The font is popped under the same condition at the end; the two must stay paired or ImGui's
    // font stack goes out of balance.
    if (font) ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(to_straight_u32(color)));
    // Zero wraps at the right end of the content region.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
}

void settings_heading(const Theme& theme, std::string_view text) {
    page_label(text, theme.text, "semibold", 15);
    add_space(4);
}

// ---------------------------------------------------------------------------
// settings_row
// ---------------------------------------------------------------------------

void settings_row_label(const Theme& theme, float width, std::string_view label, std::string_view help) {
    // Wrap positions are in window coordinates, hence GetCursorPosX and not the screen position.
    const float x = ImGui::GetCursorPosX();
    // The group turns label and help into one item, whose rectangle settings_row reads straight
    // after this call.
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(x + width);
    {
        ImFont* font = gui::font_at("medium", 14);
        if (font) ImGui::PushFont(font);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(to_straight_u32(theme.text)));
        ImGui::TextUnformatted(label.data(), label.data() + label.size());
        ImGui::PopStyleColor();
        if (font) ImGui::PopFont();
    }
    if (!help.empty()) {
        ImFont* font = gui::font_at(gui::kProportional, 12);
        if (font) ImGui::PushFont(font);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(to_straight_u32(theme.text_placeholder)));
        ImGui::TextUnformatted(help.data(), help.data() + help.size());
        ImGui::PopStyleColor();
        if (font) ImGui::PopFont();
    }
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
}

void settings_row(const Theme& theme, std::string_view label, std::string_view help,
                  const std::function<void(ControlArea&)>& control) {
    add_space(4);
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float available = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
    // A column of 600 gives the label 400; one of 300 gives it the minimum of 160, leaving the
    // control less than its usual 200.
    const float label_w = label_column_width(available);

    // The label column's height, known before it is drawn, so that it and the
    // control can both be centred on the row.
    float label_h = text_height(label, "medium", 14, label_w);
    // Must mirror settings_row_label: the same families, sizes and wrap width, with one item
    // spacing between the two texts. Otherwise the label is no longer centred.
    if (!help.empty()) label_h += spacing.y + text_height(help, gui::kProportional, 12, label_w);
    const float interact_h = gui::widget_style().interact_size[1];
    const float row_h = std::max(label_h, interact_h);
    const float centre_y = top.y + row_h / 2;

    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + (row_h - label_h) / 2));
    settings_row_label(theme, label_w, label, help);
    // Taken from the drawn label as well as the measured height, so a label that ends lower still
    // pushes the next row down.
    float bottom = std::max(ImGui::GetItemRectMax().y, top.y + row_h);

    ControlArea area(top.x + label_w + spacing.x, top.x + available, centre_y, spacing.x);
    // The label scopes the control's ids, so different rows can use the same widget names. Two
    // rows with the same label under one parent id would share them.
    ImGui::PushID(label.data(), label.data() + label.size());
    control(area);
    ImGui::PopID();
    bottom = std::max(bottom, area.bottom());

    // The row as one item, so the next one follows it at the item spacing.
    ImGui::SetCursorScreenPos(top);
    // The height runs to the lowest of label, minimum row height and control parts, so a tall
    // control cannot overlap the row below.
    ImGui::Dummy(ImVec2(available, bottom - top.y));
    add_space(6);
    const ImVec2 line = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(line, ImVec2(line.x + available, line.y + 1),
                                              to_straight_u32(UiColors::from_theme(theme).separator));
    add_space(2);
}

// ---------------------------------------------------------------------------
// Optional paths
// ---------------------------------------------------------------------------

std::optional<std::string> optional_path_from_text(const std::string& text) {
    // Trimming only decides whether the text is blank: two spaces give nullopt, while " racket "
    // is returned with its spaces.
    const std::optional<std::string_view> trimmed = utf8::trim_white_space(text);
    // Bytes that are not UTF-8 are not blank: the text is kept as typed.
    if (trimmed && trimmed->empty()) return std::nullopt;
    return text;
}

}  // namespace vandrel
