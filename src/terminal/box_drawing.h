// Box-drawing characters and block elements painted as shapes fitted to the
// cell and aligned to physical pixels, so lines join across cells and
// blocks leave no gaps, whatever the font's glyphs look like.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <vector>

#include "settings/color.h"

namespace vandrel::terminal {

// Arm weights of one box-drawing character: up, right, down, left.
using BoxWeights = std::array<std::uint8_t, 4>;
inline constexpr std::uint8_t kArmNone = 0, kArmLight = 1, kArmHeavy = 2, kArmDouble = 3;
inline constexpr BoxWeights kNotDrawn = {0xFF, 0, 0, 0};

// One entry per code point U+2500 ... U+257F; kNotDrawn where the font draws it.
extern const std::array<BoxWeights, 128> BOX_LINE_WEIGHTS;

BoxWeights box_line_weights(char32_t ch);

struct QuadrantRect {
    ImVec2 min, max;
};
// One rectangle per requested quadrant of the cell (min, max), in the order
// upper left, upper right, lower left, lower right; `centre` is the snapped
// cell centre, edges snapped at `ppp`.
std::vector<QuadrantRect> quadrant_rects(bool upper_left, bool upper_right, bool lower_left, bool lower_right,
                                         ImVec2 min, ImVec2 max, ImVec2 centre, float ppp);

// Paints `ch` into the cell (min, max), points, and returns true; returns
// false and paints nothing when the font should draw it. `colour` is
// premultiplied, as everywhere in our colours.
bool paint_block_element(ImDrawList& shapes, ImVec2 min, ImVec2 max, char32_t ch, Color colour, float ppp);

// True for the characters `paint_block_element` paints.
bool is_block_element(char32_t ch);

}  // namespace vandrel::terminal
