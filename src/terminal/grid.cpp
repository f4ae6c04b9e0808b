/*
 * Turns a terminal's byte stream into a screen, a scrollback and a view that can be painted. Bytes
 * first pass a small scanner that notes private modes, rewrites some SGR sequences and holds
 * strings until they are whole; libvterm then interprets them and calls back into Impl. Those
 * callbacks move lines into and out of the history, record properties and colour overrides, and
 * send events to the listener. Lines share one numbering: 0 is the top screen row and -1 the
 * newest history line. Nothing here takes the grid's lock, so callers hold it around their calls,
 * reads included.
 */
#include "terminal/grid.h"

#include <vterm.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>

#include "platform/png.h"
#include "platform/rope.h"

namespace vandrel::terminal {

namespace {

constexpr std::uint32_t kSpacerChar = 0xFFFFFFFFu;  // libvterm's right half of a wide character
// Bits of libvterm's alternative-font number that carry what 0.1.4 drops.
constexpr int kFontDim = 1;
constexpr int kFontHidden = 2;

// The default test must come first: libvterm marks a default colour with a flag beside its type,
// so such a colour would also pass for an indexed or RGB one.
CellColor from_vterm(const VTermColor& c, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
    if (VTERM_COLOR_IS_INDEXED(&c)) return CellColor::indexed(c.indexed.idx);
    return CellColor::direct({c.rgb.red, c.rgb.green, c.rgb.blue});
}

// Blank means equal to a default cell: a space with default colours and no flags. A space with a
// coloured background is therefore not blank.
bool is_blank(const Cell& c) { return c == Cell{}; }

}  // namespace

// ---------------------------------------------------------------------------
// The grid's state and libvterm's callbacks
// ---------------------------------------------------------------------------

struct Grid::Impl {
    // Owned here and freed by ~Grid. The screen and state pointers below belong to it and go with
    // it.
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermState* state = nullptr;
    // Stays empty until the constructor's reset is done, then receives the events of the
    // callbacks.
    TerminalListener listener;
    // A ticket lock, so it is not re-entrant: a thread that asks for it again while holding it
    // waits for ever.
    FairLock lock;

    // Lines are stored without their trailing blanks and at the width they had when they scrolled
    // off, so a reader goes through history_line to get the current width.
    std::deque<Line> history;  // oldest first
    std::size_t history_cap = kScrollbackLines;
    // How many lines the view is scrolled back; 0 shows the live screen. Kept within 0 and
    // history.size().
    std::size_t display_offset = 0;
    int rows = 24;
    int cols = 80;

    // From libvterm's properties.
    bool cursor_visible = true;
    bool cursor_blink = false;
    CursorShape cursor_shape = CursorShape::Block;
    bool alt_screen = false;
    int mouse = VTERM_PROP_MOUSE_NONE;
    // From the byte-stream snooper: modes libvterm keeps to itself.
    std::uint32_t snooped = kModeAlternateScroll;

    // Colours set by programs, keyed by palette index 0 to 255 or by the foreground, background
    // and cursor indexes. An entry lives until a reset sequence erases it.
    std::map<unsigned, Rgb> overrides;
    // Its anchors are grid lines, so each line that enters or leaves the history must shift them.
    std::optional<Selection> selection;
    // The output buffer for callers of feed that bring none; a member, so that its capacity is
    // reused.
    std::string own_scratch;

    // Byte-stream scanner in front of libvterm; survives split reads.
    enum class Scan : std::uint8_t { Ground, Escape, EscapeIntermediate, Csi, CsiPass, Osc, OscEscape, Str, StrEscape };
    // Where the scanner stopped. An ESC that has been seen but not yet written exists only as this
    // state.
    Scan scan = Scan::Ground;
    // Holds the leading ESC and "[" too, so it can be passed on as it is.
    std::string csi;                   // a control sequence held back until its final byte
    std::string osc_terminator = "\a"; // how the OSC being dispatched ended
    std::string held;                  // an OSC or other string held back until its end
    bool discarding = false;           // the held string grew too long and is dropped

    Cell to_cell(const VTermScreenCell& v, int column, Line& line) const;
    void from_cell(const Line& line, std::size_t column, VTermScreenCell& out) const;
    Line screen_line(int row) const;
    Line history_line(std::size_t index) const;
    Line any_line(std::int32_t grid_line) const;
    void shift_selection(int delta);
    void reset_snooped() { snooped = kModeAlternateScroll; }

    void feed(std::string_view bytes, std::string& out);
    void finish_csi(std::string& out);
    void rewrite_sgr(std::string_view params, std::string& out);
    void snoop_private_modes(std::string_view params, bool set);
    // Hands a held string with its terminator to libvterm in one write, so
    // its handler sees the whole string and the terminator to answer with.
    void end_string(std::string_view terminator, std::string& out) {
        if (!discarding) {
            out += held;
            out += terminator;
            // Set before the flush, because libvterm calls on_osc from inside that write. It also
            // means scan must still be Osc when this is called, not OscEscape.
            if (scan == Scan::Osc) osc_terminator = std::string(terminator);
            flush(out);
        }
        held.clear();
        discarding = false;
    }
    // Gives libvterm everything gathered so far. Its callbacks run before this returns, so the
    // screen, the pen and the modes are current afterwards.
    void flush(std::string& out) {
        if (out.empty()) return;
        vterm_input_write(vt, out.data(), out.size());
        out.clear();
    }

    int on_settermprop(VTermProp prop, VTermValue* val);
    int on_pushline(int columns, const VTermScreenCell* cells);
    int on_popline(int columns, VTermScreenCell* cells);
    int on_osc(std::string_view command);
    int on_csi(const char* leader, const long args[], int argcount, const char* intermed, char command);
};

namespace {

// Damage needs no bookkeeping, since view() reads every visible cell anew. Returning 1 tells
// libvterm the callback handled it.
int cb_damage(VTermRect, void*) { return 1; }
int cb_movecursor(VTermPos, VTermPos, int, void*) { return 1; }
int cb_settermprop(VTermProp prop, VTermValue* val, void* user) {
    return static_cast<Grid::Impl*>(user)->on_settermprop(prop, val);
}
int cb_bell(void* user) {
    static_cast<Grid::Impl*>(user)->listener.send_event(event::Bell{});
    return 1;
}
int cb_resize(int, int, void*) { return 1; }
int cb_pushline(int cols, const VTermScreenCell* cells, void* user) {
    return static_cast<Grid::Impl*>(user)->on_pushline(cols, cells);
}
int cb_popline(int cols, VTermScreenCell* cells, void* user) {
    return static_cast<Grid::Impl*>(user)->on_popline(cols, cells);
}
int cb_osc(const char* command, size_t len, void* user) {
    return static_cast<Grid::Impl*>(user)->on_osc(std::string_view(command, len));
}
int cb_csi(const char* leader, const long args[], int argcount, const char* intermed, char command, void* user) {
    return static_cast<Grid::Impl*>(user)->on_csi(leader, args, argcount, intermed, command);
}
void cb_output(const char* s, size_t len, void* user) {
    // Answers to device status and attribute queries.
    static_cast<Grid::Impl*>(user)->listener.send_event(event::PtyWrite{std::string(s, len)});
}

// Filled by position, so the order must match libvterm's struct. The null entry is the
// move-rectangle callback, which has no use here for the same reason as damage.
const VTermScreenCallbacks kScreenCallbacks = {
    cb_damage, nullptr, cb_movecursor, cb_settermprop, cb_bell, cb_resize, cb_pushline, cb_popline,
};
// Called for sequences libvterm does not recognise itself. Only CSI and OSC are of interest; the
// order is again that of the struct.
const VTermParserCallbacks kFallbacks = {nullptr, nullptr, nullptr, cb_csi, cb_osc, nullptr, nullptr};

}  // namespace

// Builds one cell and appends its combining marks to `line`. Callers go through the columns in
// rising order, which keeps the marks in column order. A cell libvterm never wrote has a first
// character of 0 and stays a space.
Cell Grid::Impl::to_cell(const VTermScreenCell& v, int column, Line& line) const {
    Cell c;
    const std::uint32_t ch0 = v.chars[0];
    if (ch0 == kSpacerChar) {
        c.flags |= kSpacer;
    } else if (ch0 != 0) {
        c.ch = static_cast<char32_t>(ch0);
        if (v.chars[1] != 0) {
            // The base character stays in the cell and only the marks go to the line, so an "e"
            // with an acute accent gives the cell "e" and one mark entry for its column.
            CombiningMarks m{static_cast<std::uint16_t>(column), {}};
            for (int k = 1; k < VTERM_MAX_CHARS_PER_CELL && v.chars[k] != 0; ++k)
                m.chars.push_back(static_cast<char32_t>(v.chars[k]));
            line.marks.push_back(std::move(m));
        }
    }
    if (v.width == 2) c.flags |= kWide;
    if (v.attrs.bold) c.flags |= kBold;
    if (v.attrs.italic) c.flags |= kItalic;
    if (v.attrs.underline) {
        c.flags |= kUnderline;
        // The cast relies on Underline having libvterm's numbering: 0 none, 1 single, 2 double, 3
        // curly.
        c.underline = static_cast<Underline>(v.attrs.underline);
    }
    if (v.attrs.strike) c.flags |= kStrikeout;
    if (v.attrs.reverse) c.flags |= kInverse;
    if (v.attrs.blink) c.flags |= kBlink;
    // Font numbers 0 to 3 are a pair of bits here: 1 is dim, 2 hidden, 3 both. rewrite_sgr puts
    // them there.
    if (v.attrs.font & kFontDim) c.flags |= kDim;
    if (v.attrs.font & kFontHidden) c.flags |= kHidden;
    c.fg = from_vterm(v.fg, true);
    c.bg = from_vterm(v.bg, false);
    return c;
}

// The way back from to_cell, for lines that return from the history to libvterm's screen. A column
// past the stored cells comes out empty in the default colours, which restores the blanks
// on_pushline trimmed.
void Grid::Impl::from_cell(const Line& line, std::size_t column, VTermScreenCell& out) const {
    std::memset(&out, 0, sizeof out);
    VTermColor dfg, dbg;
    // The defaults are filled in first, so a cell of kind Default needs no branch in to_vterm
    // below.
    vterm_state_get_default_colors(state, &dfg, &dbg);
    out.width = 1;
    out.fg = dfg;
    out.bg = dbg;
    if (column >= line.cells.size()) return;
    const Cell& c = line.cells[column];
    if (c.has(kSpacer)) {
        out.chars[0] = kSpacerChar;
    } else if (c.ch != U' ' || !line.marks.empty()) {
        // Reached for spaces only when the line has marks, as a mark may sit on a space. In a line
        // without marks a space keeps the character 0, libvterm's empty cell. Marks beyond
        // libvterm's limit per cell are cut off.
        const std::u32string text = line.text_at(column);
        for (std::size_t k = 0; k < text.size() && k < VTERM_MAX_CHARS_PER_CELL; ++k) out.chars[k] = text[k];
    }
    if (c.has(kWide)) out.width = 2;
    out.attrs.bold = c.has(kBold);
    out.attrs.italic = c.has(kItalic);
    out.attrs.underline = static_cast<unsigned>(c.underline);
    out.attrs.strike = c.has(kStrikeout);
    out.attrs.reverse = c.has(kInverse);
    out.attrs.blink = c.has(kBlink);
    out.attrs.font = (c.has(kDim) ? kFontDim : 0) | (c.has(kHidden) ? kFontHidden : 0);
    auto to_vterm = [](const CellColor& cc, VTermColor& v) {
        if (cc.kind == CellColor::Kind::Indexed) vterm_color_indexed(&v, cc.index);
        else if (cc.kind == CellColor::Kind::Rgb) vterm_color_rgb(&v, cc.rgb.r, cc.rgb.g, cc.rgb.b);
    };
    to_vterm(c.fg, out.fg);
    to_vterm(c.bg, out.bg);
}

// Reads a row of the live screen, which must be within 0 and rows - 1.
Line Grid::Impl::screen_line(int row) const {
    Line line;
    line.cells.reserve(static_cast<std::size_t>(cols));
    VTermScreenCell v;
    for (int col = 0; col < cols; ++col) {
        // `v` is reused from column to column, so a failed read is zeroed; otherwise the cell
        // would repeat its left neighbour.
        if (!vterm_screen_get_cell(screen, VTermPos{row, col}, &v)) std::memset(&v, 0, sizeof v);
        line.cells.push_back(to_cell(v, col, line));
    }
    return line;
}

// Returns a copy fitted to the current width and leaves the stored line alone. A line stored 120
// wide shows 80 cells in an 80-column grid and all 120 again once the grid is widened.
Line Grid::Impl::history_line(std::size_t index) const {
    Line line = history[index];
    line.cells.resize(static_cast<std::size_t>(cols));
    std::erase_if(line.marks, [&](const CombiningMarks& m) { return m.column >= cols; });
    return line;
}

// Reads any grid line. One outside the screen and the history gives a blank row, and every result
// has exactly `cols` cells, which lets the selection code index by column without checking.
Line Grid::Impl::any_line(std::int32_t grid_line) const {
    if (grid_line >= 0) {
        if (grid_line >= rows) return Line{std::vector<Cell>(static_cast<std::size_t>(cols)), {}};
        return screen_line(grid_line);
    }
    // Widened before the negation, because the smallest 32-bit value has no positive counterpart.
    const auto back = static_cast<std::size_t>(-static_cast<std::int64_t>(grid_line));
    if (back > history.size()) return Line{std::vector<Cell>(static_cast<std::size_t>(cols)), {}};
    // With 100 history lines, line -1 is index 99 and line -100 is index 0.
    return history_line(history.size() - back);
}

// Moves the selection with its text: -1 when a line enters the history, +1 when one comes back.
void Grid::Impl::shift_selection(int delta) {
    if (!selection) return;
    // The limit is the cap, not the present size. With a cap of 10,000 an anchor pushed to -10,001
    // is put at the start of line -10,000, so a selection that has lost its top keeps the rest.
    const auto oldest = -static_cast<std::int32_t>(history_cap);
    int clamped = 0;
    for (SelectionAnchor* a : {&selection->start, &selection->end}) {
        a->point.line += delta;
        if (a->point.line < oldest) {
            *a = SelectionAnchor{{oldest, 0}, Side::Left};
            ++clamped;
        }
    }
    if (clamped == 2) selection.reset();  // its text has left the history
}

// Title and blink changes have events of their own and return at once. The other handled
// properties only store a value and share the event after the switch; unhandled ones send nothing.
int Grid::Impl::on_settermprop(VTermProp prop, VTermValue* val) {
    switch (prop) {
        case VTERM_PROP_TITLE: {
            // The string pointer may be null, which counts as an empty title and resets it.
            std::string text = val->string ? std::string(val->string) : std::string();
            if (text.empty()) listener.send_event(event::ResetTitle{});
            else listener.send_event(event::Title{std::move(text)});
            return 1;
        }
        case VTERM_PROP_CURSORVISIBLE: cursor_visible = val->boolean != 0; break;
        case VTERM_PROP_CURSORBLINK:
            cursor_blink = val->boolean != 0;
            listener.send_event(event::CursorBlinkingChange{});
            return 1;
        case VTERM_PROP_CURSORSHAPE:
            // Any number but underline and left bar means a block, so an unknown shape still gives
            // a visible cursor.
            cursor_shape = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::Underline
                           : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::Beam
                                                                            : CursorShape::Block;
            break;
        case VTERM_PROP_ALTSCREEN: alt_screen = val->boolean != 0; break;
        case VTERM_PROP_MOUSE: mouse = val->number; break;
        default: return 1;
    }
    listener.send_event(event::MouseCursorDirty{});
    return 1;
}

// libvterm calls this as the top row scrolls off the screen; the row becomes the newest history
// line.
int Grid::Impl::on_pushline(int columns, const VTermScreenCell* cells) {
    // Trailing blanks cost memory in 10,000 lines; the view pads them back.
    int used = columns;
    // Reversed or underlined blanks and those with a background of their own show on the screen,
    // so the trim stops at them.
    while (used > 0 && cells[used - 1].chars[0] == 0 && !cells[used - 1].attrs.reverse &&
           !cells[used - 1].attrs.underline && VTERM_COLOR_IS_DEFAULT_BG(&cells[used - 1].bg))
        --used;
    Line line;
    if (history.size() >= history_cap) {
        line = std::move(history.front());  // reuse the oldest line's storage
        history.pop_front();
        line.cells.clear();
        line.marks.clear();
    }
    line.cells.reserve(static_cast<std::size_t>(used));
    // Spaces a program wrote carry a character and get past the first trim. The loop after this
    // one removes those that turn out blank as cells.
    for (int c = 0; c < used; ++c) line.cells.push_back(to_cell(cells[c], c, line));
    while (!line.cells.empty() && is_blank(line.cells.back())) line.cells.pop_back();
    // Pushed before the offset is adjusted, since the offset is limited by the new size. A view 5
    // lines back becomes 6 back and shows the same text; at the top of a full history it cannot
    // follow.
    history.push_back(std::move(line));
    // The view and the selection stay on their text.
    if (display_offset > 0) display_offset = std::min(display_offset + 1, history.size());
    shift_selection(-1);
    return 1;
}

// libvterm asks for a line back, for example when the screen grows taller. Returning 0 says there
// is none. Otherwise the newest history line leaves the history and fills `cells`, undoing
// on_pushline.
int Grid::Impl::on_popline(int columns, VTermScreenCell* cells) {
    if (history.empty()) return 0;
    const Line line = std::move(history.back());
    history.pop_back();
    for (int c = 0; c < columns; ++c) from_cell(line, static_cast<std::size_t>(c), cells[c]);
    // The text is now one line nearer to the bottom, so the offset shrinks by one to keep the view
    // on it. The limit after it covers the shorter history.
    if (display_offset > 0) --display_offset;
    display_offset = std::min(display_offset, history.size());
    shift_selection(1);
    return 1;
}

// ---------------------------------------------------------------------------
// Sequences handled beside libvterm
// ---------------------------------------------------------------------------

namespace {

// Accepts plain decimal digits only: an empty string, a sign, trailing characters as in "4:3" and
// a value too large for unsigned all give nullopt.
std::optional<unsigned> parse_number(std::string_view s) {
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// Empty pieces are kept: "1;;3" gives "1", "" and "3", and an empty string gives one empty piece,
// so the result is never empty. The pieces point into `s` and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

// One channel of 1 to 4 hex digits, scaled to 8 bits.
std::optional<std::uint8_t> hex_channel(std::string_view s) {
    if (s.empty() || s.size() > 4) return std::nullopt;
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    // The largest value for this many digits, so that full scale gives 255 whatever the length;
    // half of it is added to round. "8" gives (8 * 255 + 7) / 15 = 136, and "ffff" gives 255.
    const unsigned max = (1u << (4 * s.size())) - 1;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

// "rgb:r/g/b" (1 to 4 hex digits each) or "#rgb", "#rrggbb", "#rrrgggbbb", "#rrrrggggbbbb".
std::optional<Rgb> parse_color_spec(std::string_view s) {
    if (s.starts_with("rgb:")) {
        auto parts = split(s.substr(4), '/');
        if (parts.size() != 3) return std::nullopt;
        auto r = hex_channel(parts[0]), g = hex_channel(parts[1]), b = hex_channel(parts[2]);
        if (!r || !g || !b) return std::nullopt;
        return Rgb{*r, *g, *b};
    }
    // Lets through 3, 6, 9 or 12 digits, that is 1 to 4 for each channel.
    if (s.starts_with('#') && s.size() > 1 && (s.size() - 1) % 3 == 0 && s.size() - 1 <= 12) {
        const std::size_t n = (s.size() - 1) / 3;
        std::uint8_t ch[3];
        for (std::size_t i = 0; i < 3; ++i) {
            // The leading digits are the most significant ones.
            unsigned v = 0;
            const std::string_view d = s.substr(1 + i * n, n);
            auto [p, ec] = std::from_chars(d.data(), d.data() + d.size(), v, 16);
            if (ec != std::errc() || p != d.data() + d.size()) return std::nullopt;
            // Keeps the top 8 bits: with three digits "abc" becomes 0xab. A single digit is
            // doubled instead, as 15 * 17 = 255, so "#fff" is full white.
            ch[i] = static_cast<std::uint8_t>(n >= 2 ? v >> (4 * (n - 2)) : v * 17);
        }
        return Rgb{ch[0], ch[1], ch[2]};
    }
    return std::nullopt;
}

// Answers with 16 bits a channel by writing each byte twice: 0x1e becomes "1e1e". The terminator
// is the one the query used.
std::string color_reply(const std::string& prefix, Rgb c, const std::string& terminator) {
    char rgb[32];
    std::snprintf(rgb, sizeof rgb, "rgb:%02x%02x/%02x%02x/%02x%02x", c.r, c.r, c.g, c.g, c.b, c.b);
    return "\x1b]" + prefix + ";" + rgb + terminator;
}

std::string csi_t(unsigned kind, unsigned a, unsigned b) {
    return "\x1b[" + std::to_string(kind) + ";" + std::to_string(a) + ";" + std::to_string(b) + "t";
}

}  // namespace

// Handles the OSC commands libvterm passes on: clipboard, palette and default colours. Returning 0
// means the command is not ours, while a known command with bad arguments is swallowed with 1.
int Grid::Impl::on_osc(std::string_view command) {
    const std::size_t semi = command.find(';');
    // Without a semicolon, `semi` is npos and the whole command is the number, which is how a bare
    // "104" gets through.
    const auto number = parse_number(command.substr(0, semi));
    if (!number) return 0;
    const std::string_view rest = semi == std::string_view::npos ? std::string_view() : command.substr(semi + 1);
    // Copied, because the reply functions below carry it along and may run after another OSC has
    // changed osc_terminator.
    const std::string term = osc_terminator;
    switch (*number) {
        case 52: {
            const std::size_t at = rest.find(';');
            if (at == std::string_view::npos) return 1;
            const std::string_view targets = rest.substr(0, at), data = rest.substr(at + 1);
            // Only the first target letter counts: "p" or "s" means the selection, anything else,
            // or no letter, the clipboard.
            const ClipboardKind kind = (!targets.empty() && (targets[0] == 'p' || targets[0] == 's'))
                                           ? ClipboardKind::Selection
                                           : ClipboardKind::Clipboard;
            // "?" asks for the contents. Other data must decode as base64, or the request is
            // ignored.
            if (data == "?") {
                listener.send_event(event::ClipboardLoad{kind});
            } else if (auto bytes = base64_decode(data)) {
                listener.send_event(event::ClipboardStore{kind, std::string(bytes->begin(), bytes->end())});
            }
            return 1;
        }
        case 4: {
            auto parts = split(rest, ';');
            // Index and colour come in pairs, and a last index without a colour is ignored.
            // "1;?;2;#ff0000" asks for entry 1 and sets entry 2.
            for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
                const auto index = parse_number(parts[i]);
                // A bad index skips its own pair only; later pairs still count.
                if (!index || *index > 255) continue;
                if (parts[i + 1] == "?") {
                    const unsigned idx = *index;
                    listener.send_event(event::ColorRequest{
                        idx, [idx, term](Rgb c) { return color_reply("4;" + std::to_string(idx), c, term); }});
                } else if (auto rgb = parse_color_spec(parts[i + 1])) {
                    overrides[*index] = *rgb;
                }
            }
            return 1;
        }
        case 10:
        case 11:
        case 12: {
            // Each further parameter is the next of foreground, background, cursor.
            unsigned n = *number;
            for (std::string_view p : split(rest, ';')) {
                if (n > 12) break;
                // Relies on the background and cursor indexes coming directly after the
                // foreground's.
                const unsigned idx = kForegroundIndex + (n - 10);
                if (p == "?") {
                    listener.send_event(event::ColorRequest{
                        idx, [n, term](Rgb c) { return color_reply(std::to_string(n), c, term); }});
                } else if (auto rgb = parse_color_spec(p)) {
                    overrides[idx] = *rgb;
                }
                // Counted even when the parameter was empty or unreadable, so "10;;#000000" leaves
                // the foreground alone and sets the background.
                ++n;
            }
            return 1;
        }
        case 104: {
            if (rest.empty()) {
                // Without arguments the whole palette is reset. Keys from 256 up are kept, since
                // the default colours have their own resets, 110 to 112.
                std::erase_if(overrides, [](const auto& kv) { return kv.first < 256; });
            } else {
                for (std::string_view p : split(rest, ';'))
                    if (auto index = parse_number(p)) overrides.erase(*index);
            }
            return 1;
        }
        case 110: overrides.erase(kForegroundIndex); return 1;
        case 111: overrides.erase(kBackgroundIndex); return 1;
        case 112: overrides.erase(kCursorIndex); return 1;
        default: return 0;
    }
}

// Answers size queries of the form CSI 14, 16 or 18 t. A leader or an intermediate byte makes it
// another sequence, which is declined.
int Grid::Impl::on_csi(const char* leader, const long args[], int argcount, const char* intermed, char command) {
    if (command != 't' || (leader && *leader) || (intermed && *intermed) || argcount < 1) return 0;
    // CSI_ARG removes the flag bit libvterm stores beside the value.
    const long op = CSI_ARG(args[0]);
    if (op == 14) {
        // The grid does not know the cell size, so the event carries a function that turns the
        // receiver's sizes into the reply. For 24 lines of 16 and 80 columns of 8 pixels it gives
        // "4;384;640", height before width.
        listener.send_event(event::TextAreaSizeRequest{[](TextAreaSize s) {
            return csi_t(4, unsigned(s.lines) * s.cell_height, unsigned(s.columns) * s.cell_width);
        }});
    } else if (op == 16) {
        listener.send_event(event::TextAreaSizeRequest{
            [](TextAreaSize s) { return csi_t(6, s.cell_height, s.cell_width); }});
    } else if (op == 18) {
        listener.send_event(event::TextAreaSizeRequest{
            [](TextAreaSize s) { return csi_t(8, s.lines, s.columns); }});
    } else {
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// The byte-stream filter: snoops the private modes libvterm does not report
// and carries SGR 2 and 8 (which 0.1.4 drops) in the alternative-font bits
// ---------------------------------------------------------------------------

namespace {
constexpr std::size_t kMaxHeldSequence = 512;  // longer control sequences pass through untouched
constexpr std::size_t kMaxHeldString = 64 * 1024 * 1024;  // longer strings are dropped whole
bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7e; }
// CAN and SUB, the two control bytes that abort a sequence in progress.
bool is_cancel(unsigned char b) { return b == 0x18 || b == 0x1a; }
}  // namespace

// A state machine over the bytes. `out` gathers what libvterm is to get and is written at the end,
// or earlier where a step needs libvterm to have caught up. The state outlives the call, so a
// sequence may be split between reads at any byte.
void Grid::Impl::feed(std::string_view bytes, std::string& out) {
    out.clear();
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        switch (scan) {
            case Scan::Ground: {
                // Plain text is copied in one run up to the next ESC rather than byte by byte.
                const void* esc = std::memchr(bytes.data() + i, 0x1b, n - i);
                const std::size_t stop = esc ? static_cast<std::size_t>(static_cast<const char*>(esc) - bytes.data()) : n;
                out.append(bytes.data() + i, stop - i);
                i = stop;
                if (esc) {
                    // The ESC is not written yet, because the next byte decides whether the
                    // sequence is held back or passed on.
                    scan = Scan::Escape;
                    ++i;
                }
                continue;
            }
            case Scan::Escape:
                if (b == '[') {
                    csi.assign("\x1b[");
                    scan = Scan::Csi;
                } else if (b == ']') {
                    held.assign("\x1b]");
                    scan = Scan::Osc;
                } else if (b == 'P' || b == 'X' || b == '^' || b == '_') {
                    held.assign("\x1b");
                    held.push_back(static_cast<char>(b));
                    scan = Scan::Str;
                } else if (b == 0x1b) {
                    out.push_back('\x1b');  // the first one is abandoned
                } else if (b < 0x20 && !is_cancel(b)) {
                    // Goes out ahead of the ESC, which is still withheld, and the state stays:
                    // ESC, newline, "[" sends the newline and then begins a control sequence.
                    out.push_back(static_cast<char>(b));  // executed inside the escape
                } else {
                    out.push_back('\x1b');
                    out.push_back(static_cast<char>(b));
                    if (b == 'c') reset_snooped();  // RIS
                    // Bytes 0x20 to 0x2f promise more, as in ESC ( B, so the bytes up to the final
                    // one are passed on before Ground is resumed.
                    scan = (b >= 0x20 && b <= 0x2f) ? Scan::EscapeIntermediate : Scan::Ground;
                }
                break;
            case Scan::EscapeIntermediate:
                if (b == 0x1b) {
                    scan = Scan::Escape;
                    break;
                }
                out.push_back(static_cast<char>(b));
                if (b >= 0x30 || is_cancel(b)) scan = Scan::Ground;
                break;
            case Scan::Csi:
                if (is_final(b)) {
                    csi.push_back(static_cast<char>(b));
                    // Only a complete sequence is examined; finish_csi writes it to `out`, changed
                    // or not.
                    finish_csi(out);
                    scan = Scan::Ground;
                } else if (b >= 0x20) {
                    csi.push_back(static_cast<char>(b));
                    if (csi.size() > kMaxHeldSequence) {
                        // Too long to hold: what was gathered goes out as it is, and CsiPass
                        // copies the rest without looking at it.
                        out += csi;
                        scan = Scan::CsiPass;
                    }
                } else if (b == 0x1b) {
                    // The unfinished sequence is passed on, and libvterm drops it when the new ESC
                    // arrives.
                    out += csi;
                    scan = Scan::Escape;
                } else if (is_cancel(b)) {
                    out += csi;
                    out.push_back(static_cast<char>(b));
                    scan = Scan::Ground;
                } else {
                    // Written before the held sequence, so a newline in the middle of one takes
                    // effect first and the sequence still reaches libvterm in one piece.
                    out.push_back(static_cast<char>(b));  // executed inside the sequence
                }
                break;
            case Scan::CsiPass:
                if (b == 0x1b) {
                    scan = Scan::Escape;
                    break;
                }
                out.push_back(static_cast<char>(b));
                if (is_final(b) || is_cancel(b)) scan = Scan::Ground;
                break;
            case Scan::Osc:
            case Scan::Str: {
                // Held whole up to its terminator: libvterm 0.1.4 loses the
                // start of a string that arrives in two writes.
                std::size_t j = i;
                while (j < n) {
                    const auto c = static_cast<unsigned char>(bytes[j]);
                    if (c == 0x07 || c == 0x1b || is_cancel(c)) break;
                    ++j;
                }
                if (!discarding) held.append(bytes.data() + i, j - i);
                // The flag stays set until the string ends, so the remaining bytes are consumed
                // without being stored and never show up as text.
                if (held.size() > kMaxHeldString) {
                    held.clear();
                    discarding = true;
                }
                i = j;
                // The input ran out inside the string. The state and `held` stay, and the next
                // call goes on from there.
                if (i == n) continue;
                const auto c = static_cast<unsigned char>(bytes[i]);
                if (c == 0x1b) {
                    // The byte after the ESC may come with the next read. Two states are needed so
                    // that the kind of string is still known then.
                    scan = scan == Scan::Osc ? Scan::OscEscape : Scan::StrEscape;
                } else if (c == 0x07) {
                    end_string("\a", out);
                    scan = Scan::Ground;
                } else {
                    // Nothing of the string has been written yet, so dropping it here leaves no
                    // trace in libvterm.
                    held.clear();  // cancelled
                    discarding = false;
                    scan = Scan::Ground;
                }
                break;
            }
            case Scan::OscEscape:
            case Scan::StrEscape:
                // ESC \ ends the string; ESC and anything else ends it too
                // and starts a new escape with that byte.
                scan = scan == Scan::OscEscape ? Scan::Osc : Scan::Str;
                end_string("\x1b\\", out);
                if (b == '\\') {
                    scan = Scan::Ground;
                    break;
                }
                scan = Scan::Escape;
                // Skips the increment, so the same byte is read again as the one after an ESC: a
                // "[" here starts a control sequence.
                continue;
        }
        ++i;
    }
    // Nothing complete stays behind in `out`, so the screen is up to date when the caller reads it
    // under the same lock.
    flush(out);
}

void Grid::Impl::finish_csi(std::string& out) {
    const std::string_view whole(csi);
    // Cuts off the two leading bytes and the final one: ESC [ ? 2 5 h has six bytes, which leaves
    // the three of "?25".
    const std::string_view body = whole.substr(2, whole.size() - 3);
    const char final_byte = whole.back();
    // strchr would also match a zero byte, but control bytes are never added to `csi`.
    const bool has_leader = !body.empty() && std::strchr("<=>?", body[0]) != nullptr;
    const bool has_intermediate = !body.empty() && body.back() >= 0x20 && body.back() <= 0x2f;
    // With a leader such as ">" an "m" is not an attribute sequence and must not be rewritten.
    if (final_byte == 'm' && !has_leader && !has_intermediate) {
        rewrite_sgr(body, out);
        return;
    }
    if (!body.empty() && body[0] == '?' && !has_intermediate && (final_byte == 'h' || final_byte == 'l')) {
        // Only noted on the way; the sequence is still passed on below, as libvterm handles some
        // of these modes itself.
        snoop_private_modes(body.substr(1), final_byte == 'h');
    } else if (final_byte == 'p' && body == "!") {
        reset_snooped();  // DECSTR
    }
    out += csi;
}

void Grid::Impl::snoop_private_modes(std::string_view params, bool set) {
    // One sequence may name several modes: "?1;2004h" sets two flags.
    for (std::string_view p : split(params, ';')) {
        const auto mode = parse_number(p);
        if (!mode) continue;
        // Remains 0 for a mode not tracked here, and then neither setting nor clearing changes
        // anything.
        std::uint32_t flag = 0;
        switch (*mode) {
            case 1: flag = kModeAppCursor; break;
            case 1004: flag = kModeFocusReport; break;
            case 1006: flag = kModeSgrMouse; break;
            case 1007: flag = kModeAlternateScroll; break;
            case 2004: flag = kModeBracketedPaste; break;
            default: break;  // libvterm reports the others; 2026 is ignored
        }
        if (set) snooped |= flag;
        else snooped &= ~flag;
    }
}

// Takes dim, hidden and font choices out of the sequence and appends one font number that stands
// for the resulting state. With a plain pen "2;31" becomes "31;11"; "22" on a dim and hidden pen
// becomes "22;12".
void Grid::Impl::rewrite_sgr(std::string_view params, std::string& out) {
    const auto groups = split(params, ';');
    // Does the sequence touch dim, hidden or the font at all?
    bool touches = false;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto v = parse_number(groups[i]);
        if (!v) continue;
        if (*v == 38 || *v == 48 || *v == 58) {
            // Colour arguments in the ";" form are not attributes.
            if (i + 1 < groups.size()) i += groups[i + 1] == "5" ? 2 : groups[i + 1] == "2" ? 4 : 1;
            // Skipping keeps colour arguments from being taken for attributes: in "38;2;10;20;30"
            // neither the 2 nor the 10 counts.
            continue;
        }
        if (*v == 2 || *v == 22 || *v == 8 || *v == 28 || (*v >= 10 && *v <= 19)) touches = true;
    }
    if (!touches) {
        // A bare "m" or "0" takes this way too; libvterm's own reset then puts the font back to 0,
        // which clears both bits.
        out += csi;
        return;
    }
    flush(out);  // the pen must be current before it is read
    VTermValue font{};
    // The pen is the only record of dim and hidden, so the new state starts from what it holds.
    // After "2", an "8" finds font 1 and has to end as 13.
    vterm_state_get_penattr(state, VTERM_ATTR_FONT, &font);
    bool dim = (font.number & kFontDim) != 0, hidden = (font.number & kFontHidden) != 0;
    std::string rewritten = "\x1b[";
    bool first = true;
    auto keep = [&](std::string_view g) {
        if (!first) rewritten.push_back(';');
        rewritten.append(g);
        first = false;
    };
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const std::string_view g = groups[i];
        if (g.find(':') != std::string_view::npos) {
            // A group with colons, such as "4:3", is a single attribute with its details and is
            // kept whole.
            keep(g);
            continue;
        }
        // An empty parameter counts as 0, a reset. One that cannot be read becomes the largest
        // unsigned value, which matches no case and is kept as written.
        const unsigned v = g.empty() ? 0 : parse_number(g).value_or(~0u);
        if (v == 38 || v == 48 || v == 58) {
            keep(g);
            const std::size_t args = i + 1 < groups.size() ? (groups[i + 1] == "5" ? 2 : groups[i + 1] == "2" ? 4 : 1) : 0;
            // The second test stops at the end of the parameters, so a cut-off "38;5" keeps what
            // there is.
            for (std::size_t k = 0; k < args && i + 1 < groups.size(); ++k) keep(groups[++i]);
            continue;
        }
        switch (v) {
            // Parameters act in order: "0;2" ends dim, "2;0" does not.
            case 0: dim = hidden = false; keep(g); break;
            case 2: dim = true; break;
            case 22: dim = false; keep(g); break;  // bold off as well
            case 8: hidden = true; break;
            case 28: hidden = false; break;
            default:
                if (v >= 10 && v <= 19) break;  // programs' font choices are not ours to show
                keep(g);
        }
    }
    // Comes last, because a kept 0 resets the font as well. 10 clears both bits, 11 is dim, 12
    // hidden and 13 both.
    keep(std::to_string(10 + (dim ? kFontDim : 0) + (hidden ? kFontHidden : 0)));
    rewritten.push_back('m');
    out += rewritten;
}

// ---------------------------------------------------------------------------
// Grid
// ---------------------------------------------------------------------------

Grid::Grid(int lines, int columns, TerminalListener listener, std::size_t scrollback) : impl_(std::make_unique<Impl>()) {
    Impl& g = *impl_;
    // At least one row and one column, so that the last row and column always exist.
    g.rows = std::max(1, lines);
    g.cols = std::max(1, columns);
    g.history_cap = scrollback;
    g.vt = vterm_new(g.rows, g.cols);
    vterm_set_utf8(g.vt, 1);
    g.screen = vterm_obtain_screen(g.vt);
    g.state = vterm_obtain_state(g.vt);
    // libvterm keeps this pointer. Impl lives on the heap, so its address does not change with the
    // Grid's.
    vterm_screen_set_callbacks(g.screen, &kScreenCallbacks, &g);
    vterm_screen_set_unrecognised_fallbacks(g.screen, &kFallbacks, &g);
    // libvterm ignores programs' switches to the alternate screen unless it is enabled.
    vterm_screen_enable_altscreen(g.screen, 1);
    vterm_output_set_callback(g.vt, cb_output, &g);
    // Done after the callbacks are set, so the properties it reports reach Impl's fields.
    vterm_screen_reset(g.screen, 1);
    // Events only from here on: the reset above reports its defaults.
    g.listener = std::move(listener);
}

Grid::~Grid() { vterm_free(impl_->vt); }

FairLock& Grid::lock() { return impl_->lock; }

void Grid::feed(std::string_view bytes, std::string& scratch) { impl_->feed(bytes, scratch); }
void Grid::feed(std::string_view bytes) { impl_->feed(bytes, impl_->own_scratch); }

void Grid::resize(int lines, int columns) {
    Impl& g = *impl_;
    lines = std::max(1, lines);
    columns = std::max(1, columns);
    // An unchanged size must return here, or it would drop the selection for nothing.
    if (lines == g.rows && columns == g.cols) return;
    // May call on_pushline and on_popline before it returns, so the history can change here while
    // rows and cols still have their old values. Those callbacks use the width libvterm passes
    // them.
    vterm_set_size(g.vt, lines, columns);
    g.rows = lines;
    g.cols = columns;
    g.display_offset = std::min(g.display_offset, g.history.size());
    // Rows may have moved between screen and history, so the anchors no longer point at their
    // text.
    g.selection.reset();
}

int Grid::screen_lines() const { return impl_->rows; }
int Grid::columns() const { return impl_->cols; }
std::size_t Grid::history_size() const { return impl_->history.size(); }
std::size_t Grid::display_offset() const { return impl_->display_offset; }

// A positive delta goes back into the history. The result is limited to its ends, and no event is
// sent when nothing moves.
void Grid::scroll_display(std::ptrdiff_t delta) {
    Impl& g = *impl_;
    const auto max = static_cast<std::ptrdiff_t>(g.history.size());
    const auto next = std::clamp(static_cast<std::ptrdiff_t>(g.display_offset) + delta, std::ptrdiff_t{0}, max);
    if (static_cast<std::size_t>(next) == g.display_offset) return;
    g.display_offset = static_cast<std::size_t>(next);
    g.listener.send_event(event::MouseCursorDirty{});
}

void Grid::scroll_to_bottom() { scroll_display(-static_cast<std::ptrdiff_t>(impl_->display_offset)); }

void Grid::clear_history() {
    Impl& g = *impl_;
    g.history.clear();
    g.display_offset = 0;
    // An anchor in the history has lost its text; a selection wholly on the screen stays.
    if (g.selection && (g.selection->start.point.line < 0 || g.selection->end.point.line < 0)) g.selection.reset();
    g.listener.send_event(event::MouseCursorDirty{});
}

Line Grid::line(std::int32_t grid_line) const { return impl_->any_line(grid_line); }

std::string Grid::line_text(std::int32_t grid_line) const {
    const Line l = line(grid_line);
    std::string out;
    for (std::size_t c = 0; c < l.cells.size(); ++c) {
        // The second half of a wide character holds a space of its own, which is not part of the
        // text.
        if (l.cells[c].has(kSpacer)) continue;
        for (char32_t ch : l.text_at(c)) append_utf8(out, ch);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Joins the modes the scanner noted with those libvterm reported.
std::uint32_t Grid::modes() const {
    const Impl& g = *impl_;
    std::uint32_t m = g.snooped;
    if (g.cursor_visible) m |= kModeShowCursor;
    if (g.alt_screen) m |= kModeAltScreen;
    // libvterm keeps one mouse mode: the last of 1000, 1002 and 1003 set.
    if (g.mouse == VTERM_PROP_MOUSE_CLICK) m |= kModeMouseClick;
    if (g.mouse == VTERM_PROP_MOUSE_DRAG) m |= kModeMouseDrag;
    if (g.mouse == VTERM_PROP_MOUSE_MOVE) m |= kModeMouseMotion;
    return m;
}

// The row is that of the live screen, whatever the scroll position; view() adds the offset.
CursorState Grid::cursor() const {
    const Impl& g = *impl_;
    VTermPos pos;
    vterm_state_get_cursorpos(g.state, &pos);
    return CursorState{pos.row, pos.col, g.cursor_shape, g.cursor_visible, g.cursor_blink};
}

// Refers to the live map, so the lock must be held for as long as the result is read.
const std::map<unsigned, Rgb>& Grid::color_overrides() const { return impl_->overrides; }

// Everything is copied, so the result can be painted after the lock is released.
RenderableView Grid::view() const {
    const Impl& g = *impl_;
    RenderableView v;
    v.columns = g.cols;
    v.screen_lines = g.rows;
    v.display_offset = g.display_offset;
    v.total_lines = g.history.size() + static_cast<std::size_t>(g.rows);
    v.lines.reserve(static_cast<std::size_t>(g.rows));
    const auto offset = static_cast<std::int32_t>(g.display_offset);
    for (std::int32_t r = 0; r < g.rows; ++r) v.lines.push_back(g.any_line(r - offset));
    v.cursor = cursor();
    v.cursor.line += offset;
    // Scrolling back moves the cursor down: row 22 with an offset of 3 becomes 25, which is off a
    // 24-row view.
    if (v.cursor.line >= g.rows) v.cursor.visible = false;
    v.modes = modes();
    v.selection = selection_range();
    v.color_overrides = g.overrides;
    return v;
}

// ---------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------

namespace {

bool is_separator(const Cell& c) {
    // A spacer contains a space, so it is ruled out first; otherwise a wide character could break
    // the word it is in.
    return !c.has(kSpacer) && kWordSeparators.find(c.ch) != std::u32string_view::npos;
}

// Orders two anchors on the same cell by its halves, the left one first.
bool before(const SelectionAnchor& a, const SelectionAnchor& b) {
    if (a.point != b.point) return a.point < b.point;
    return a.side == Side::Left && b.side == Side::Right;
}

}  // namespace

void Grid::start_selection(SelectionType type, GridPoint point, Side side) {
    // Both anchors start equal. That selects nothing by character, but the whole word or line
    // under the point for the other types.
    impl_->selection = Selection{type, {point, side}, {point, side}};
}

void Grid::update_selection(GridPoint point, Side side) {
    if (impl_->selection) impl_->selection->end = {point, side};
}

void Grid::clear_selection() { impl_->selection.reset(); }

void Grid::select_all() {
    // From the left edge of the oldest history line to the right edge of the last screen cell, so
    // both end cells are included.
    const Impl& g = *impl_;
    impl_->selection = Selection{SelectionType::Character,
                                 {{-static_cast<std::int32_t>(g.history.size()), 0}, Side::Left},
                                 {{g.rows - 1, g.cols - 1}, Side::Right}};
}

const std::optional<Selection>& Grid::selection() const { return impl_->selection; }

// Turns the raw anchors into a range whose two end cells both belong to it, or nullopt when
// nothing is covered. The anchors may be in either order and outside the grid, and they are not
// changed.
std::optional<SelectionRange> Grid::selection_range() const {
    const Impl& g = *impl_;
    if (!g.selection) return std::nullopt;
    SelectionAnchor a = g.selection->start, b = g.selection->end;
    if (before(b, a)) std::swap(a, b);
    const std::int32_t top = -static_cast<std::int32_t>(g.history.size());
    const std::int32_t bottom = g.rows - 1;
    const std::int32_t last_col = g.cols - 1;
    auto clamp_point = [&](GridPoint p) {
        p.line = std::clamp(p.line, top, bottom);
        p.column = std::clamp(p.column, 0, last_col);
        return p;
    };
    SelectionRange r;
    switch (g.selection->type) {
        case SelectionType::Character: {
            if (a == b) return std::nullopt;
            r.start = a.point;
            r.end = b.point;
            // A point on a cell's right half starts after it; one on the
            // left half ends before it.
            if (a.side == Side::Right) {
                // The right half of a row's last cell means the next row's first. From column 5
                // right to column 8 left the range is 6 to 7.
                if (++r.start.column > last_col) r.start = {r.start.line + 1, 0};
            }
            if (b.side == Side::Left) {
                if (--r.end.column < 0) r.end = {r.end.line - 1, last_col};
            }
            // The edges can cross: from column 5 right to column 6 left gives start 6 and end 5,
            // which covers no cell.
            if (r.end < r.start) return std::nullopt;
            r.start = clamp_point(r.start);
            r.end = clamp_point(r.end);
            break;
        }
        case SelectionType::Word: {
            // Limited before the cells are read, because the columns are used as indexes below.
            r.start = clamp_point(a.point);
            r.end = clamp_point(b.point);
            const Line first = g.any_line(r.start.line);
            // Widens to the left up to a separator or the row's edge. In "foo bar" column 5 gives
            // 4 to 6. A separator under the point is selected alone, and a word is not followed on
            // to the next row.
            if (!is_separator(first.cells[static_cast<std::size_t>(r.start.column)]))
                while (r.start.column > 0 && !is_separator(first.cells[static_cast<std::size_t>(r.start.column - 1)]))
                    --r.start.column;
            const Line last = g.any_line(r.end.line);
            if (!is_separator(last.cells[static_cast<std::size_t>(r.end.column)]))
                while (r.end.column < last_col && !is_separator(last.cells[static_cast<std::size_t>(r.end.column + 1)]))
                    ++r.end.column;
            break;
        }
        case SelectionType::Line:
            r.start = {std::clamp(a.point.line, top, bottom), 0};
            r.end = {std::clamp(b.point.line, top, bottom), last_col};
            r.is_line = true;
            break;
    }
    // A wide character is selected whole.
    if (r.start.column > 0 && g.any_line(r.start.line).cells[static_cast<std::size_t>(r.start.column)].has(kSpacer))
        --r.start.column;
    if (r.end.column < last_col && g.any_line(r.end.line).cells[static_cast<std::size_t>(r.end.column)].has(kWide))
        ++r.end.column;
    return r;
}

bool Grid::is_selected(GridPoint point) const {
    // Works the range out anew on every call, word search included; a painter can use the range
    // view() has already made.
    const auto r = selection_range();
    return r && r->contains(point);
}

std::string Grid::selection_text() const {
    const auto r = selection_range();
    if (!r) return {};
    const std::int32_t last_col = impl_->cols - 1;
    std::string out;
    for (std::int32_t ln = r->start.line; ln <= r->end.line; ++ln) {
        const Line l = line(ln);
        // The first and last rows may be partial; those in between are taken in full.
        const std::int32_t from = ln == r->start.line ? r->start.column : 0;
        const std::int32_t to = ln == r->end.line ? r->end.column : last_col;
        std::string row;
        for (std::int32_t c = from; c <= to; ++c) {
            const auto col = static_cast<std::size_t>(c);
            if (l.cells[col].has(kSpacer)) continue;
            for (char32_t ch : l.text_at(col)) append_utf8(row, ch);
        }
        // Blanks past the end of a row's text are not part of it.
        if (to == last_col)
            while (!row.empty() && row.back() == ' ') row.pop_back();
        // Put before each row but the first, so the text does not end in a newline; a selection by
        // lines adds one at the end.
        if (ln != r->start.line) out.push_back('\n');
        out += row;
    }
    if (r->is_line) out.push_back('\n');
    return out;
}

}  // namespace vandrel::terminal
