// The pointer over a terminal panel: which cell a position falls on, and
// the conversions the wheel needs. The handling itself is
// `TerminalSession::handle_pointer` (session_pointer.cpp).
#pragma once

#include <chrono>
#include <cstdint>

#include "terminal/selection.h"

namespace vandrel::terminal {

// Presses on one cell closer together than this count as a double or triple click.
inline constexpr std::chrono::milliseconds kMultiClickInterval{400};
// At most this many wheel reports per wheel event.
inline constexpr std::int64_t kMaxWheelReports = 10;
// At most this many wheel arrows per wheel event: a runaway wheel value
// must not build a string of gigabytes.
inline constexpr std::int64_t kMaxWheelArrows = 1000;
// While a drag selection holds the pointer outside, the view scrolls one
// line per drawing at this pace.
inline constexpr double kAutoScrollSeconds = 0.040;

struct CellHit {
    std::uint32_t column = 0;
    std::uint32_t line = 0;  // view line
    Side side = Side::Left;
    friend bool operator==(const CellHit&, const CellHit&) = default;
};

// The view cell under (x, y): negative and NaN distances count as 0, the
// column and line stay within a grid of `columns` × `lines` (0 for an empty
// grid), and the side is the half of the cell the pointer is in.
CellHit cell_at(float x, float y, float origin_x, float origin_y, float cell_width, float cell_height,
                unsigned columns, unsigned lines);

// The whole part of `v`, truncated towards zero and kept within the signed
// 32-bit range; NaN gives 0.
std::int32_t whole_lines(double v);

}  // namespace vandrel::terminal
