// Small values the terminal's parts pass between them.
#pragma once

#include <cstdint>

namespace vandrel::terminal {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The text area in cells, and one cell's size in whole points.
struct TextAreaSize {
    std::uint16_t lines = 24;
    std::uint16_t columns = 80;
    std::uint16_t cell_width = 9;
    std::uint16_t cell_height = 18;
    friend bool operator==(const TextAreaSize&, const TextAreaSize&) = default;
};

enum class ClipboardKind : std::uint8_t { Clipboard, Selection };

}  // namespace vandrel::terminal
