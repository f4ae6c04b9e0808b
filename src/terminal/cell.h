// The grid's cells as the painter and the scrollback keep them: compact
// values, not libvterm's own cell records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "terminal/types.h"

namespace vandrel::terminal {

struct CellColor {
    enum class Kind : std::uint8_t { Default, Indexed, Rgb };
    Kind kind = Kind::Default;
    std::uint8_t index = 0;  // Indexed: the palette entry
    Rgb rgb;                 // Rgb
    friend bool operator==(const CellColor&, const CellColor&) = default;
    static CellColor indexed(std::uint8_t i) { return {Kind::Indexed, i, {}}; }
    static CellColor direct(Rgb c) { return {Kind::Rgb, 0, c}; }
};

enum CellFlag : std::uint16_t {
    kBold = 1 << 0,
    kItalic = 1 << 1,
    kUnderline = 1 << 2,  // any kind; the kind is in Cell::underline
    kStrikeout = 1 << 3,
    kInverse = 1 << 4,
    kDim = 1 << 5,
    kHidden = 1 << 6,
    kWide = 1 << 7,    // the first cell of a double-width character
    kSpacer = 1 << 8,  // the second cell of one: nothing of its own to draw
    kBlink = 1 << 9,
};

enum class Underline : std::uint8_t { None, Single, Double, Curly };

struct Cell {
    char32_t ch = U' ';
    CellColor fg;
    CellColor bg;
    std::uint16_t flags = 0;
    Underline underline = Underline::None;
    bool has(CellFlag f) const { return (flags & f) != 0; }
    friend bool operator==(const Cell&, const Cell&) = default;
};

// Combining characters that follow a cell's base character.
struct CombiningMarks {
    std::uint16_t column = 0;
    std::u32string chars;
    friend bool operator==(const CombiningMarks&, const CombiningMarks&) = default;
};

struct Line {
    std::vector<Cell> cells;
    std::vector<CombiningMarks> marks;  // rare; in column order
    // The cell's text: its character and any combining marks.
    std::u32string text_at(std::size_t column) const {
        if (column >= cells.size()) return U" ";
        std::u32string out(1, cells[column].ch);
        for (const auto& m : marks)
            if (m.column == column) out += m.chars;
        return out;
    }
};

}  // namespace vandrel::terminal
