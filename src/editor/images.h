// Pictures inside program text. Each picture is one private-use character,
// the placeholder, in the text, and the image itself sits in the buffer's
// `images` map under that character. The lexer, searches and undo see an
// ordinary character.
//
// [SECTION] Placeholders
// [SECTION] Image maps
//
// How pictures travel through the clipboard is in editor/clipboard.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/png.h"

namespace vandrel::editor {

using vandrel::InlineImage;

// ---------------------------------------------------------------------------
// [SECTION] Placeholders
// ---------------------------------------------------------------------------

inline constexpr char32_t kFirstPlaceholder = 0xF0000;
inline constexpr char32_t kLastPlaceholder = 0xFFFFD;

constexpr bool is_placeholder(char32_t c) { return c >= kFirstPlaceholder && c <= kLastPlaceholder; }

// The very same shared bytes, or PNG bytes of equal length and content.
bool same_image(const InlineImage& a, const InlineImage& b);

// ---------------------------------------------------------------------------
// [SECTION] Image maps
// ---------------------------------------------------------------------------

// Seeded per map so that the layout of one buffer's map tells nothing about another's.
struct PlaceholderHash {
    std::uint64_t seed;
    PlaceholderHash();
    std::size_t operator()(char32_t c) const noexcept;
};

using ImageMap = std::unordered_map<char32_t, InlineImage, PlaceholderHash>;

// Old placeholder → the one it became in the text being pasted.
using PlaceholderTranslation = std::unordered_map<char32_t, char32_t>;

// The pixels of the map's pictures (by their headers), each stored picture
// counted once however many placeholders share it.
std::uint64_t image_map_pixels(const ImageMap& map);

// Stores the image under the lowest placeholder the map does not use yet and
// returns it. When every one up to U+FFFFC is taken, U+FFFFD is used (and
// whatever it held is replaced).
char32_t next_image_placeholder(ImageMap& map, InlineImage image);

// A copy of the entry of every placeholder of the text (UTF-8) that the map has.
ImageMap collect_placeholder_images(std::string_view text, const ImageMap& map);

// The text with every placeholder that `table` knows mapped onto a character
// of `map`: kept when `map` has no picture there or the same picture (the
// table's image is then stored there), else given a fresh placeholder. One
// character pasted twice maps the same way both times (`translation`).
std::string remap_placeholders(std::string_view text, PlaceholderTranslation& translation, const ImageMap& table,
                               ImageMap& map);

}  // namespace vandrel::editor
