// A selection in grid coordinates: lines are signed (0 is the top line of
// the screen, negative lines are in the scrollback), so a selection keeps
// its text while lines scroll into history.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vandrel::terminal {

struct GridPoint {
    std::int32_t line = 0;
    std::int32_t column = 0;
    friend auto operator<=>(const GridPoint&, const GridPoint&) = default;
};

enum class Side : std::uint8_t { Left, Right };
enum class SelectionType : std::uint8_t { Character, Word, Line };

// The characters that end a word for word selection.
inline constexpr std::u32string_view kWordSeparators = U",\u2502`|:\"' ()[]{}<>\t";

// An inclusive range of cells, start before end.
struct SelectionRange {
    GridPoint start;
    GridPoint end;
    bool is_line = false;  // its text ends with a line feed
    bool contains(GridPoint p) const { return start <= p && p <= end; }
    friend bool operator==(const SelectionRange&, const SelectionRange&) = default;
};

struct SelectionAnchor {
    GridPoint point;
    Side side = Side::Left;
    friend bool operator==(const SelectionAnchor&, const SelectionAnchor&) = default;
};

struct Selection {
    SelectionType type = SelectionType::Character;
    SelectionAnchor start;
    SelectionAnchor end;
    friend bool operator==(const Selection&, const Selection&) = default;
};

}  // namespace vandrel::terminal
