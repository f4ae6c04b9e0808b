// Painting one terminal session: cell metrics, the snapshot of the visible
// cells taken under the grid lock, rows built into background runs, text
// runs and box cells (cached per row key), and their painting.
//
// [SECTION] Colours
// [SECTION] Snapshot
// [SECTION] Rows
#pragma once

#include <imgui.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/text_layout.h"
#include "settings/color.h"
#include "terminal/cell.h"
#include "terminal/grid.h"

namespace vandrel {
struct Theme;
}

namespace vandrel::terminal {

// ---------------------------------------------------------------------------
// [SECTION] Colours
// ---------------------------------------------------------------------------

// The theme's 28 terminal colours: ANSI 0-7, bright 8-15, dim 16-23, then
// background, foreground, bright foreground, dim foreground.
using TerminalPalette = std::array<Color, 28>;
inline constexpr int kSlotDim = 16, kSlotBackground = 24, kSlotForeground = 25, kSlotBrightForeground = 26,
                     kSlotDimForeground = 27;

TerminalPalette terminal_palette(const Theme& theme);

// What a default cell colour stands for.
enum class ColorRole : std::uint8_t { Foreground, Background, Cursor };

// Resolves a cell colour against the palette and the program's overrides
// (0-255 and kForegroundIndex / kBackgroundIndex / kCursorIndex).
Color terminal_color_rgba(const TerminalPalette& palette, const std::map<unsigned, Rgb>& overrides,
                          const CellColor& color, ColorRole role);

// ---------------------------------------------------------------------------
// [SECTION] Snapshot
// ---------------------------------------------------------------------------

struct PaintCell {
    char32_t ch = U' ';        // a tab is stored as a space
    Color fg;                  // resolved text colour
    std::optional<Color> bg;   // none: the panel's background shows
    bool bold = false;
    bool italic = false;
    bool underline = false;    // any underline kind
    bool strikeout = false;
    bool wide = false;
    bool spacer = false;       // the second half of a wide character
    std::u32string marks;      // combining marks drawn on `ch`
    friend bool operator==(const PaintCell&, const PaintCell&) = default;
};

struct Snapshot {
    std::vector<std::vector<PaintCell>> rows;  // one per panel row
    CursorState cursor;
    std::uint32_t modes = 0;
    std::size_t display_offset = 0;
    std::size_t total_lines = 0;
    std::int32_t screen_lines = 0;
};

// The theme's selection colour, straight, with its alpha raised to at least 70.
StraightRgba selection_blend_color(Color selection);

// The cells of `view` as the painter sees them, for a panel of `rows` rows.
Snapshot build_snapshot(const RenderableView& view, const TerminalPalette& palette, Color selection,
                        unsigned rows, unsigned columns);

// ---------------------------------------------------------------------------
// [SECTION] Rows
// ---------------------------------------------------------------------------

struct BackgroundRun {
    float x0 = 0, x1 = 0;  // points from the grid origin
    Color color;
};
struct TextRun {
    float x = 0;  // points from the grid origin
    std::shared_ptr<const gui::Galley> galley;
    std::u32string text;  // what was laid out
};
struct BoxCell {
    unsigned column = 0;
    char32_t ch = 0;
    Color color;
};

struct CachedRow {
    std::vector<BackgroundRun> backgrounds;
    std::vector<TextRun> texts;
    std::vector<BoxCell> boxes;
    std::uint64_t last_used = 0;
};

using RowCache = std::unordered_map<std::uint64_t, CachedRow>;

struct PendingRun {
    std::u32string text;
    unsigned column = 0;
    PaintCell format;  // the first cell: fg, bold, italic, underline, strikeout
};

struct RunLayoutContext {
    gui::FontId regular{std::string(gui::kMonospace), 15};
    gui::FontId bold{std::string(gui::kMonospace), 15};
    float cell_width = 9;
};

// SipHash-1-3 under the keys (0, 0).
std::uint64_t siphash13(std::span<const std::uint8_t> bytes);
// The key of a row's painting at the given metrics.
std::uint64_t row_key(float font_size, float pixels_per_point, std::span<const PaintCell> cells);

// Ends the pending run (if any): trims it unless underlined or struck, lays
// it out and appends it to `texts`.
void layout_text_run(const RunLayoutContext& ctx, std::optional<PendingRun>& pending, std::vector<TextRun>& texts);
// The painting of one snapshot row.
CachedRow build_row(const RunLayoutContext& ctx, std::span<const PaintCell> cells);

// Snaps a coordinate to physical pixels.
inline float snap_to_pixel(float v, float ppp) { return std::round(v * ppp) / ppp; }

// Paints a built row with its top at `y`, grid origin at `origin_x`.
void paint_row(ImDrawList& list, const CachedRow& row, float origin_x, float y, float cell_width, float cell_height,
               float text_offset_y, float ppp, Color fallback);

// Drops the rows not painted in this frame or the two before once the cache
// holds more than 6 × rows + 64 entries.
void evict_rows(RowCache& cache, std::uint64_t frame_counter, unsigned rows);

}  // namespace vandrel::terminal
