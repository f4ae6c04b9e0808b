// One line of text measured and painted with ImGui's own font code (the
// small labels and icon glyphs of the window chrome). Before the fonts are
// loaded nothing is measured or painted.
#pragma once

#include <imgui.h>

#include <string_view>

#include "gui/text_layout.h"
#include "settings/color.h"

namespace vandrel::gui {

// The font of `family` at `size`; none before the fonts are loaded.
ImFont* font_at(std::string_view family, float size);

// The width of `text` on one line; 0 without the font.
float text_width(std::string_view text, std::string_view family, float size);

// Paints `text` on one line with its left edge (its right edge, `right`) at
// x and its middle at centre_y.
void paint_text_at(ImDrawList* dl, std::string_view text, std::string_view family, float size, float x,
                   float centre_y, Color color, bool right = false);

// Paints `text` (mostly one glyph of an icon font) centred on `centre`.
void paint_text_centred(ImDrawList* dl, std::string_view text, std::string_view family, float size, ImVec2 centre,
                        Color color);

}  // namespace vandrel::gui
