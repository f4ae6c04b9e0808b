// The colour value and its arithmetic. Colours are premultiplied everywhere;
// `to_straight_rgba` is the one way out to a toolkit that wants straight alpha.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// RGBA8 with premultiplied alpha: every colour channel is at most the alpha.
struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(Color, Color) = default;
};

// Opaque colour from straight channels.
constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
inline constexpr Color kWhite = rgb(255, 255, 255);
// Premultiplies straight channels with `a` (rounded to nearest).
Color premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

// Straight (un-premultiplied) channels, for the GUI toolkit's vertex colours.
struct StraightRgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(StraightRgba, StraightRgba) = default;
};
StraightRgba to_straight_rgba(Color c);
// Packed as the toolkit's 32-bit colour: r in the low byte, a in the high byte.
std::uint32_t to_straight_u32(Color c);

// "#rgb", "#rrggbb" or "#rrggbbaa" (straight alpha), surrounded by any white
// space; a pair may also be "+" and one digit. None for anything else.
std::optional<Color> parse_hex_color(std::string_view text);
// "#rrggbb" or, when translucent, "#rrggbbaa" of the straight channels.
std::string color_to_hex(Color c);
// "#RRGGBB" of the straight channels in upper case, alpha dropped: the form
// the settings file keeps its colours in.
std::string color_to_rrggbb(Color c);
// The same colour with another opacity (the old alpha is dropped).
Color color_with_alpha(Color c, std::uint8_t alpha);
// `a` moved the fraction `t` toward `b`, alpha included.
Color mix_colors(Color a, Color b, float t);
// A translucent colour laid over an opaque one; opaque colours pass through.
Color flatten_onto(Color c, Color base);

}  // namespace vandrel
