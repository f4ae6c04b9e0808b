// Repeating decimals as the teaching languages print them: a combining
// overline (U+0305) after each repeating digit. Laid out as a glyph of its
// own the line lands beside its digit, so a text that may hold one is laid
// out without them and the lines are painted over their digits.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/text_layout.h"
#include "settings/color.h"

namespace vandrel::gui {

// A text without its combining overlines, and the character index (in the
// result) of each character that carried one.
struct OverlinedText {
    std::string text;
    std::vector<std::uint32_t> overlined;
};
OverlinedText strip_overlines(std::string_view text);

// Paints a line over each of `chars` (character indices of `galley`) for the
// galley drawn with its top left at `at`; `font_size` places the line above
// the digits.
void paint_overlines(ImDrawList* dl, const Galley& galley, ImVec2 at, std::span<const std::uint32_t> chars,
                     float font_size, Color colour);

}  // namespace vandrel::gui
