// A busy indicator for panels that wait on a backend: an arc turning with
// the frame clock. ImGui has none of its own.
#pragma once

#include "gui/application.h"
#include "settings/theme.h"

namespace vandrel {

// The arc's colour (tests look for it).
Color spinner_color(const Theme& theme);

// A `size` × `size` item at the cursor with the turning arc in it; asks for
// the next frame so that it keeps turning while it shows.
void spinner(gui::Context& ctx, const Theme& theme, float size = 22);

}  // namespace vandrel
