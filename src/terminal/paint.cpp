/*
 * Turns grid cells into draw calls in stages. build_snapshot resolves colours, attributes and the
 * selection into plain PaintCells, which need neither the grid nor the palette afterwards. row_key
 * hashes such a row, so that a caller can look up its CachedRow and call build_row only on a miss;
 * paint_row then draws the built row at any position. Rows are built relative to the grid origin,
 * which lets equal rows share one entry and lets a row survive scrolling. evict_rows relies on the
 * caller to stamp last_used.
 */
#include "terminal/paint.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/utf8_text.h"
#include "settings/theme.h"
#include "terminal/box_drawing.h"
#include "terminal/listener.h"

namespace vandrel::terminal {

// ---------------------------------------------------------------------------
// [SECTION] Colours
// ---------------------------------------------------------------------------

TerminalPalette terminal_palette(const Theme& theme) {
    TerminalPalette p{};
    for (int i = 0; i < 8; ++i) {
        // The three groups keep the same order, so colour 1 has its normal, bright and dim forms
        // in slots 1, 9 and 17, and cell indices 0-15 can address the palette directly.
        p[i] = theme.terminal_ansi[i];
        p[8 + i] = theme.terminal_bright[i];
        p[kSlotDim + i] = theme.terminal_dim[i];
    }
    p[kSlotBackground] = theme.terminal_background;
    p[kSlotForeground] = theme.terminal_foreground;
    p[kSlotBrightForeground] = theme.terminal_bright_foreground;
    p[kSlotDimForeground] = theme.terminal_dim_foreground;
    return p;
}

namespace {

Color opaque(Rgb c) { return rgb(c.r, c.g, c.b); }

// The six levels are 0, 95, 135, 175, 215 and 255: the first step is larger than the others, so 0
// needs its own case.
std::uint8_t cube_component(int index) { return index == 0 ? 0 : static_cast<std::uint8_t>(55 + 40 * index); }

}  // namespace

Color terminal_color_rgba(const TerminalPalette& palette, const std::map<unsigned, Rgb>& overrides,
                          const CellColor& color, ColorRole role) {
    switch (color.kind) {
    case CellColor::Kind::Rgb: return opaque(color.rgb);
    case CellColor::Kind::Default: {
        const unsigned index = role == ColorRole::Foreground   ? kForegroundIndex
                               : role == ColorRole::Background ? kBackgroundIndex
                                                               : kCursorIndex;
        // A colour set by the program wins over the theme. Without one, a default cursor colour
        // falls back to the foreground slot.
        if (auto it = overrides.find(index); it != overrides.end()) return opaque(it->second);
        return palette[role == ColorRole::Background ? kSlotBackground : kSlotForeground];
    }
    case CellColor::Kind::Indexed: break;
    }
    const unsigned i = color.index;
    if (auto it = overrides.find(i); it != overrides.end()) return opaque(it->second);
    if (i < 16) return palette[i];
    if (i < 232) {
        // Indices 16-231 form a 6 × 6 × 6 cube with red as the highest digit. For 208, k is 192,
        // the digits are 5, 2 and 0, and the colour is (255, 135, 0).
        const int k = static_cast<int>(i) - 16;
        return rgb(cube_component(k / 36), cube_component((k / 6) % 6), cube_component(k % 6));
    }
    // The last 24 indices are a grey ramp from 8 (index 232) to 238 (index 255), so the value fits
    // a byte.
    const auto v = static_cast<std::uint8_t>(8 + 10 * (i - 232));
    return rgb(v, v, v);
}

// ---------------------------------------------------------------------------
// [SECTION] Snapshot
// ---------------------------------------------------------------------------

StraightRgba selection_blend_color(Color selection) {
    StraightRgba s{selection.r, selection.g, selection.b, selection.a};
    // Undoes the alpha premultiplication: a channel of 50 at alpha 100 becomes 127.5, rounded to
    // 128. Alpha 0 would divide by zero and alpha 255 changes nothing, so both skip this. The
    // clamp catches channels larger than their alpha.
    if (selection.a >= 1 && selection.a <= 254) {
        auto up = [a = selection.a](std::uint8_t c) {
            return static_cast<std::uint8_t>(std::clamp(std::round(c * 255.0 / a), 0.0, 255.0));
        };
        s = {up(selection.r), up(selection.g), up(selection.b), selection.a};
    }
    if (s.a < 71) s.a = 70;
    return s;
}

namespace {

PaintCell paint_cell(const Cell& cell, const TerminalPalette& palette, const std::map<unsigned, Rgb>& overrides) {
    CellColor fg = cell.fg, bg = cell.bg;
    ColorRole fg_role = ColorRole::Foreground, bg_role = ColorRole::Background;
    const bool inverse = cell.has(kInverse);
    // The roles travel with the colours: an inverse cell with default colours must get the
    // background colour as its text colour, not the default foreground again.
    if (inverse) {
        std::swap(fg, bg);
        std::swap(fg_role, bg_role);
    }
    PaintCell out;
    // Dim text uses the theme's own dim colour where one exists, for indices 0-7 and the default
    // foreground. Other colours, including a default background that inverse turned into text, are
    // mixed with the theme's background instead.
    if (!cell.has(kDim)) {
        out.fg = terminal_color_rgba(palette, overrides, fg, fg_role);
    } else if (fg.kind == CellColor::Kind::Indexed && fg.index < 8) {
        out.fg = palette[kSlotDim + fg.index];
    } else if (fg.kind == CellColor::Kind::Default && fg_role == ColorRole::Foreground) {
        out.fg = palette[kSlotDimForeground];
    } else {
        out.fg = mix_colors(terminal_color_rgba(palette, overrides, fg, fg_role), palette[kSlotBackground], 0.4f);
    }
    const bool default_bg = bg.kind == CellColor::Kind::Default && bg_role == ColorRole::Background;
    // The background stays empty only for a cell that is not inverse, has the default background
    // and meets no override of it; then the panel shows through and no rectangle is built.
    if (inverse || !default_bg || overrides.contains(kBackgroundIndex))
        out.bg = terminal_color_rgba(palette, overrides, bg, bg_role);
    // Hidden text is drawn in its own background colour, so this must follow the choice of out.bg.
    if (cell.has(kHidden)) out.fg = out.bg.value_or(palette[kSlotBackground]);
    out.ch = cell.ch == U'\t' ? U' ' : cell.ch;
    out.bold = cell.has(kBold);
    out.italic = cell.has(kItalic);
    out.underline = cell.has(kUnderline) || cell.underline != Underline::None;
    out.strikeout = cell.has(kStrikeout);
    out.wide = cell.has(kWide);
    out.spacer = cell.has(kSpacer);
    return out;
}

// Mixes the straight selection colour over an opaque base: base 100 and selection 200 at alpha 102
// (a share of 0.4) give 140. The result is opaque.
Color blend_selection(Color base, StraightRgba sel) {
    const double f = sel.a / 255.0;
    auto one = [f](std::uint8_t b, std::uint8_t s) {
        return static_cast<std::uint8_t>(std::clamp(std::round(b * (1 - f) + s * f), 0.0, 255.0));
    };
    return {one(base.r, sel.r), one(base.g, sel.g), one(base.b, sel.b), 255};
}

}  // namespace

Snapshot build_snapshot(const RenderableView& view, const TerminalPalette& palette, Color selection, unsigned rows,
                        unsigned columns) {
    Snapshot snap;
    snap.cursor = view.cursor;
    snap.modes = view.modes;
    snap.display_offset = view.display_offset;
    snap.total_lines = view.total_lines;
    snap.screen_lines = view.screen_lines;
    // Panel rows beyond the view's lines stay empty, and lines beyond the panel are left out.
    snap.rows.resize(rows);
    const StraightRgba sel = selection_blend_color(selection);
    const auto offset = static_cast<std::int32_t>(view.display_offset);
    for (std::size_t r = 0; r < view.lines.size() && r < rows; ++r) {
        std::vector<PaintCell>& out = snap.rows[r];
        out.reserve(columns);
        const std::vector<Cell>& cells = view.lines[r].cells;
        const std::vector<CombiningMarks>& marks = view.lines[r].marks;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            PaintCell pc = paint_cell(cells[c], palette, view.color_overrides);
            for (const CombiningMarks& m : marks)
                if (m.column == c) pc.marks += m.chars;
            const GridPoint point{static_cast<std::int32_t>(r) - offset, static_cast<std::int32_t>(c)};
            // A cell without a background blends over the theme's, since the selection needs a
            // concrete colour to paint.
            if (view.selection && view.selection->contains(point))
                pc.bg = blend_selection(pc.bg.value_or(palette[kSlotBackground]), sel);
            out.push_back(pc);
        }
    }
    return snap;
}

// ---------------------------------------------------------------------------
// [SECTION] Rows
// ---------------------------------------------------------------------------

namespace {

// b must be 1 to 63; at 0 the right shift would be by 64 bits, which is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    std::uint64_t v0 = 0x736f6d6570736575ull, v1 = 0x646f72616e646f6dull, v2 = 0x6c7967656e657261ull,
                  v3 = 0x7465646279746573ull;  // keys (0, 0)
    void round() {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    }
    // Absorbs eight bytes with a single round, the 1 in SipHash-1-3; the three come at the end of
    // siphash13.
    void word(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

// Copies the value in the machine's own byte order, so row keys are meant for use within one
// process, not for storage.
template <class T>
void put(std::vector<std::uint8_t>& out, T value) {
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

void put_color(std::vector<std::uint8_t>& out, Color c) { out.insert(out.end(), {c.r, c.g, c.b, c.a}); }

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> bytes) {
    SipState s;
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        std::uint64_t m = 0;
        for (int k = 0; k < 8; ++k) m |= static_cast<std::uint64_t>(bytes[i + k]) << (8 * k);
        s.word(m);
    }
    // The final word holds the 0 to 7 leftover bytes, with the length modulo 256 in its top byte.
    // For 13 bytes it carries five bytes and 0x0d on top; an input of whole words still gets this
    // extra word.
    std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xFF) << 56;
    for (std::size_t k = 0; whole + k < bytes.size(); ++k) last |= static_cast<std::uint64_t>(bytes[whole + k]) << (8 * k);
    s.word(last);
    s.v2 ^= 0xFF;
    for (int i = 0; i < 3; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// Whatever changes a built row must enter the key, or a stale row would be painted: a new
// PaintCell field that affects drawing belongs here too. Counts and the background marker precede
// variable parts, so different rows cannot serialise to the same bytes. The buffer is kept per
// thread to reuse its memory.
std::uint64_t row_key(float font_size, float pixels_per_point, std::span<const PaintCell> cells) {
    thread_local std::vector<std::uint8_t> bytes;
    bytes.clear();
    put(bytes, std::bit_cast<std::uint32_t>(font_size));
    put(bytes, std::bit_cast<std::uint32_t>(pixels_per_point));
    put(bytes, static_cast<std::uint64_t>(cells.size()));
    for (const PaintCell& c : cells) {
        put(bytes, static_cast<std::uint32_t>(c.ch));
        put(bytes, static_cast<std::uint32_t>(c.marks.size()));
        for (const char32_t m : c.marks) put(bytes, static_cast<std::uint32_t>(m));
        put_color(bytes, c.fg);
        bytes.push_back(c.bg ? 1 : 0);
        if (c.bg) put_color(bytes, *c.bg);
        const std::uint8_t flags = (c.bold ? 1 : 0) | (c.italic ? 2 : 0) | (c.underline ? 4 : 0) |
                                   (c.strikeout ? 8 : 0) | (c.wide ? 16 : 0) | (c.spacer ? 32 : 0);
        bytes.push_back(flags);
    }
    return siphash13(bytes);
}

void layout_text_run(const RunLayoutContext& ctx, std::optional<PendingRun>& pending, std::vector<TextRun>& texts) {
    if (!pending) return;
    // Moved out and reset first, so the caller's pending run is empty on every path, including a
    // run trimmed to nothing.
    PendingRun run = std::move(*pending);
    pending.reset();
    const PaintCell& f = run.format;
    // Trailing blanks draw nothing unless a line runs under or through them.
    if (!f.underline && !f.strikeout) {
        while (!run.text.empty() && utf8::is_white_space(run.text.back())) run.text.pop_back();
        if (run.text.empty()) return;
    }
    gui::TextFormat format;
    format.font = f.bold ? ctx.bold : ctx.regular;
    // Bold takes the regular size, so a differing size in ctx.bold has no effect.
    format.font.size = ctx.regular.size;
    format.color = f.fg;
    format.italic = f.italic;
    if (f.underline) format.underline = f.fg;
    if (f.strikeout) format.strikethrough = f.fg;
    gui::LayoutJob job;
    job.break_on_newline = false;
    job.append(std::u32string_view(run.text), format);
    auto galley = std::make_shared<gui::Galley>(gui::layout(job));
    // The position comes from the run's column, so differences between glyph advances and the cell
    // width do not carry over from one run to the next.
    texts.push_back({static_cast<float>(run.column) * ctx.cell_width, std::move(galley), std::move(run.text)});
}

// Works in two passes: backgrounds are merged by colour alone, then text is split by format.
// Keeping them apart lets one text run cross several backgrounds.
CachedRow build_row(const RunLayoutContext& ctx, std::span<const PaintCell> cells) {
    CachedRow row;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        if (!cells[c].bg) continue;
        const float x0 = static_cast<float>(c) * ctx.cell_width, x1 = x0 + ctx.cell_width;
        // Extends the last rectangle when it ends where this cell starts. The tolerance absorbs
        // float rounding, while a cell without a background leaves a gap of a full cell and starts
        // a new run. At width 9, three equal cells from column 0 give one run from 0 to 27.
        if (!row.backgrounds.empty() && row.backgrounds.back().color == *cells[c].bg &&
            std::abs(row.backgrounds.back().x1 - x0) < 0.01f) {
            row.backgrounds.back().x1 = x1;
        } else {
            row.backgrounds.push_back({x0, x1, *cells[c].bg});
        }
    }
    std::optional<PendingRun> pending;
    auto same_format = [](const PaintCell& a, const PaintCell& b) {
        return a.fg == b.fg && a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
               a.strikeout == b.strikeout;
    };
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const PaintCell& cell = cells[c];
        const auto column = static_cast<unsigned>(c);
        // The wide character before it already covers this column; the spacer's background was
        // handled in the first pass.
        if (cell.spacer) {
            layout_text_run(ctx, pending, row.texts);
        } else if (is_block_element(cell.ch)) {
            layout_text_run(ctx, pending, row.texts);
            // Block elements bypass the font and are painted as shapes fitted to the cell.
            row.boxes.push_back({column, cell.ch, cell.fg});
        } else if (cell.ch >= 0x80 || cell.wide || !cell.marks.empty()) {
            // A run of its own, its marks laid out on it.
            layout_text_run(ctx, pending, row.texts);
            pending = PendingRun{std::u32string(1, cell.ch) + cell.marks, column, cell};
            layout_text_run(ctx, pending, row.texts);
        } else if (pending && same_format(pending->format, cell)) {
            pending->text.push_back(cell.ch);
        } else {
            // An undecorated space shows no text colour, so it joins an undecorated run even when
            // its format differs. In red "ab", a white space and red "cd", the run's format stays
            // that of "a", so all five characters form one run.
            const bool plain_space = cell.ch == U' ' && !cell.underline && !cell.strikeout;
            if (plain_space && pending && !pending->format.underline && !pending->format.strikeout) {
                pending->text.push_back(U' ');
            } else {
                layout_text_run(ctx, pending, row.texts);
                // A plain space never opens a run; the next visible cell starts one at its own
                // column.
                if (!plain_space) pending = PendingRun{std::u32string(1, cell.ch), column, cell};
            }
        }
    }
    layout_text_run(ctx, pending, row.texts);
    return row;
}

void paint_row(ImDrawList& list, const CachedRow& row, float origin_x, float y, float cell_width, float cell_height,
               float text_offset_y, float ppp, Color fallback) {
    // Backgrounds go first, so that text and block elements lie on top of them.
    for (const BackgroundRun& bg : row.backgrounds)
        list.AddRectFilled(ImVec2(origin_x + bg.x0, y), ImVec2(origin_x + bg.x1, y + cell_height), to_straight_u32(bg.color));
    for (const TextRun& t : row.texts) {
        if (!t.galley || t.galley->glyphs.empty()) continue;
        gui::paint_galley(&list, ImVec2(snap_to_pixel(origin_x + t.x, ppp), snap_to_pixel(y + text_offset_y, ppp)),
                          *t.galley, fallback);
    }
    for (const BoxCell& b : row.boxes) {
        const float x = origin_x + static_cast<float>(b.column) * cell_width;
        // Both corners are snapped, rather than one corner and a size, so neighbours meet without
        // a seam. With origin 0, width 8.4 and ppp 1, column 1 spans 8 to 17 and column 2 starts
        // at 17.
        paint_block_element(list, ImVec2(snap_to_pixel(x, ppp), snap_to_pixel(y, ppp)),
                            ImVec2(snap_to_pixel(x + cell_width, ppp), snap_to_pixel(y + cell_height, ppp)), b.ch,
                            b.color, ppp);
    }
}

void evict_rows(RowCache& cache, std::uint64_t frame_counter, unsigned rows) {
    // Small caches are left alone: with 24 rows nothing is dropped up to 208 entries.
    if (cache.size() <= 6 * static_cast<std::size_t>(rows) + 64) return;
    // The test keeps the unsigned subtraction from wrapping in the first frames. At frame 10, rows
    // last used in frames 8, 9 and 10 stay. build_row leaves last_used at 0, so an unstamped row
    // is dropped from frame 3 on.
    const std::uint64_t keep_from = frame_counter > 2 ? frame_counter - 2 : 0;
    std::erase_if(cache, [&](const auto& kv) { return kv.second.last_used < keep_from; });
}

}  // namespace vandrel::terminal
