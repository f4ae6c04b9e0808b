// Where the pointer falls on a terminal panel's grid, and the wheel's whole
// lines.
#include "terminal/pointer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vandrel::terminal {

namespace {

// A distance in cells: NaN and negatives count as 0.
double cells(double v) { return std::isnan(v) || v < 0 ? 0.0 : v; }

std::uint32_t cell_index(double v, unsigned count) {
    if (count == 0) return 0;
    const double last = static_cast<double>(count - 1);
    return static_cast<std::uint32_t>(std::min(std::floor(v), last));
}

}  // namespace

CellHit cell_at(float x, float y, float origin_x, float origin_y, float cell_width, float cell_height,
                unsigned columns, unsigned lines) {
    const double dx = cells((static_cast<double>(x) - origin_x) / cell_width);
    const double dy = cells((static_cast<double>(y) - origin_y) / cell_height);
    CellHit hit;
    hit.column = cell_index(dx, columns);
    hit.line = cell_index(dy, lines);
    const double fraction = dx - std::floor(dx);  // NaN for an infinite distance: the left side
    hit.side = fraction >= 0.5 ? Side::Right : Side::Left;
    return hit;
}

std::int32_t whole_lines(double v) {
    if (std::isnan(v)) return 0;
    const double t = std::trunc(v);
    if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(t);
}

}  // namespace vandrel::terminal
