// The canvas's hover popups of a value and of a struct: the value's printed
// form coloured token by token, and a struct's name with one row per field.
// They draw into the current ImGui window (the popup the canvas opened).
#pragma once

#include <string_view>

#include "gui/text_layout.h"
#include "settings/theme.h"
#include "visualizer/recording.h"

namespace vandrel {

// The popup text as a layout job: monospace 12.5 points, wrapped at 420.
gui::LayoutJob value_tooltip_job(std::string_view text, const Theme& theme);

// Adds the coloured printed form of the value (cut near 90 characters).
void value_hover_tooltip(const VizRecording& recording, const VizRef& value, StepIndex step, const Theme& theme);

// The popup of a value: its printed form alone.
void show_value_popup(const VizRecording& recording, const VizRef& value, StepIndex step, const Theme& theme);

// The popup of a struct object: its printed form, its name, one row per field.
void show_struct_popup(const VizRecording& recording, const VizRef& value, StepIndex step, const Theme& theme,
                       const VizObject& object);

// One field of the struct popup: its name muted, then its short description.
void struct_popup_row(const VizRecording& recording, StepIndex step, const Theme& theme, std::string_view field_name,
                      const VizRef& field_value);

}  // namespace vandrel
