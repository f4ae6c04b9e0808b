/*
 * Draws a recorded value as text in the ImGui window that is open at the time of the call. The
 * value is first turned into text for one step, then into a layout job with colours, and add_job
 * lays the job out, paints it and reserves its space, so successive jobs stack downward. A struct
 * adds its name and its field rows below the same printed form. Nothing is kept between frames.
 */
#include "visualizer/value_popup.h"
#include "platform/utf8_text.h"

#include <imgui.h>

#include "gui/shapes.h"
#include "visualizer/value_text.h"

namespace vandrel {

namespace {

constexpr float kPopupFontSize = 12.5f;
constexpr float kPopupWrapWidth = 420.0f;
// The printed form in a popup is cut near this many characters.
constexpr std::size_t kPopupTextMax = 90;

// Lays the job out at the cursor as one item of the current window.
void add_job(const gui::LayoutJob& job, Color fallback) {
    const gui::Galley galley = gui::layout(job);
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The painter takes the clip rectangle on top of the window's stack, so this must run between
    // the window's Begin and End.
    gui::Painter painter(list, list->_ClipRectStack.back());
    const std::string family = job.sections.empty() ? std::string() : job.sections.front().format.font.family;
    painter.text(ImGui::GetCursorScreenPos(), galley, fallback, family);
    // Painting does not move ImGui's cursor; the dummy item does, which also lets SameLine set the
    // next job beside this one.
    ImGui::Dummy(ImVec2(galley.width, galley.height));
}

gui::LayoutJob one_format_job(std::string_view text, std::string_view family, Color color) {
    return gui::one_format_job(text, gui::plain_format(gui::FontId{std::string(family), kPopupFontSize}, color));
}

}  // namespace

gui::LayoutJob value_tooltip_job(std::string_view text, const Theme& theme) {
    gui::LayoutJob job;
    job.wrap.max_width = kPopupWrapWidth;
    // The colour ranges count characters, so the text is decoded first and cut from the decoded
    // form, not from its bytes.
    const std::u32string chars = utf8::decode_lossy(text);
    gui::TextFormat format;
    format.font = gui::FontId{std::string(gui::kMonospace), kPopupFontSize};
    for (const ColoredRange& r : value_text_colors(chars, theme)) {
        format.color = r.color;
        job.append(std::u32string_view(chars).substr(r.start, r.end - r.start), format);
    }
    // An empty text still gets one empty section, which gives add_job a font family to read.
    if (job.sections.empty()) job.append(std::u32string_view(), format);
    return job;
}

void value_hover_tooltip(const VizRecording& recording, const VizRef& value, StepIndex step, const Theme& theme) {
    add_job(value_tooltip_job(value_racket_text(recording, value, step, kPopupTextMax), theme), theme.text);
}

void show_value_popup(const VizRecording& recording, const VizRef& value, StepIndex step, const Theme& theme) {
    value_hover_tooltip(recording, value, step, theme);
}

void show_struct_popup(const VizRecording& recording, const VizRef& value, StepIndex step, const Theme& theme,
                       const VizObject& object) {
    value_hover_tooltip(recording, value, step, theme);
    ImGui::Dummy(ImVec2(0, 4));
    add_job(one_format_job(object.name.value_or("struct"), "semibold", theme.syntax_keyword.color), theme.text);
    for (const auto& [name, field_value] : object.fields)
        struct_popup_row(recording, step, theme, name, field_value);
}

void struct_popup_row(const VizRecording& recording, StepIndex step, const Theme& theme, std::string_view field_name,
                      const VizRef& field_value) {
    const std::string mono(gui::kMonospace);
    add_job(one_format_job(field_name, mono, theme.text_muted), theme.text);
    ImGui::SameLine();
    add_job(one_format_job(describe_value_kind(recording, field_value, step), mono, theme.text), theme.text);
}

}  // namespace vandrel
