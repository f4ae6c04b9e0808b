// The square glyph button of toolbars, panels and the editor's find bar
// (one copy for every layer; the workbench's other widgets are in
// ui/widgets.h, which offers this one too).
#pragma once

#include <optional>
#include <string_view>

#include "gui/interact.h"
#include "settings/theme.h"

namespace vandrel::gui {

// A `side` × `side` button showing `glyph` of the "icons" font at
// `glyph_size`: filled (radius 6) with the press colour while pressed, the
// selected colour while active, the hover colour while hovered, a fully
// transparent fill skipped; the glyph in `glyph_color`, else `text` when
// active or hovered, else `icon`. A pointing hand and `tooltip` (when not
// empty) while hovered. Its id is the glyph's under the current id stack.
// Not `enabled`: no fill and no hand, the glyph in the disabled text colour
// (unless `glyph_color` says), the tooltip still shown, and no click or
// press reported.
Response icon_button(const Theme& theme, std::string_view glyph, std::string_view tooltip, float side, float glyph_size,
                     std::optional<Color> glyph_color, bool active, bool enabled = true);

}  // namespace vandrel::gui
