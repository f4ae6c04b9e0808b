// Painted code samples: the small one on each theme card and the Editor
// page's preview of the current bracket, indentation and caret settings.
// Neither is interactive; both paint through gui::Painter.
#pragma once

#include <imgui.h>

#include "settings/config.h"
#include "settings/theme.h"

namespace vandrel {

// Four short lines in the theme's colours, monospace 10.5, in `rect`
// (allocates nothing; the caller laid the rectangle out).
void theme_preview_sample(ImVec4 rect, const Theme& theme);

// The line height of the preview at font size `f`: f × 1.6, rounded.
float preview_line_height(float f);

// A four-line function with its indentation levels, bracket depth colours
// and the caret, at font size `f`: allocates the available width, less
// `right_gap`, by 4 × line height + 24.
void theme_preview(const Theme& theme, const Settings& settings, float f, float right_gap = 0);

}  // namespace vandrel
