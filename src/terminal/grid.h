// The terminal's screen grid over libvterm: the screen and its callbacks, a
// scrollback ring, the view's display offset, the selection, the mode flags
// and the sequences handled beside libvterm (colour and size queries,
// clipboard stores, dim and hidden text).
//
// The grid is not thread-safe by itself: every call is made under `lock()`
// (the reader thread for output, the UI thread for everything else).
//
// [SECTION] Modes and cursor
// [SECTION] Renderable view
// [SECTION] Grid
// [SECTION] Processor
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/cell.h"
#include "terminal/fair_lock.h"
#include "terminal/listener.h"
#include "terminal/selection.h"
#include "terminal/types.h"

namespace vandrel::terminal {

// ---------------------------------------------------------------------------
// [SECTION] Modes and cursor
// ---------------------------------------------------------------------------

enum TermMode : std::uint32_t {
    kModeShowCursor = 1 << 0,
    kModeAppCursor = 1 << 1,        // DEC 1
    kModeMouseClick = 1 << 2,       // DEC 1000
    kModeMouseDrag = 1 << 3,        // DEC 1002
    kModeMouseMotion = 1 << 4,      // DEC 1003
    kModeFocusReport = 1 << 5,      // DEC 1004
    kModeSgrMouse = 1 << 6,         // DEC 1006
    kModeAlternateScroll = 1 << 7,  // DEC 1007
    kModeBracketedPaste = 1 << 8,   // DEC 2004
    kModeAltScreen = 1 << 9,        // DEC 1049, 1047, 47
    kModeAnyMouse = kModeMouseClick | kModeMouseDrag | kModeMouseMotion,
};

enum class CursorShape : std::uint8_t { Block, Underline, Beam };

struct CursorState {
    std::int32_t line = 0;  // screen line, or view line in a view
    std::int32_t column = 0;
    CursorShape shape = CursorShape::Block;
    bool visible = true;  // shown by the program (and, in a view, inside it)
    bool blinking = false;
    friend bool operator==(const CursorState&, const CursorState&) = default;
};

// ---------------------------------------------------------------------------
// [SECTION] Renderable view
// ---------------------------------------------------------------------------

// What the painter needs of one frame, copied out under the grid lock.
struct RenderableView {
    std::vector<Line> lines;  // the view's lines, top first, each `columns` cells
    std::int32_t columns = 0;
    std::int32_t screen_lines = 0;
    std::size_t display_offset = 0;  // lines scrolled back into history
    std::size_t total_lines = 0;     // history plus screen
    CursorState cursor;              // in view lines; invisible when scrolled out
    std::uint32_t modes = 0;
    std::optional<SelectionRange> selection;
    std::map<unsigned, Rgb> color_overrides;  // set by the program (OSC 4/10/11/12)
};

// ---------------------------------------------------------------------------
// [SECTION] Grid
// ---------------------------------------------------------------------------

inline constexpr std::size_t kScrollbackLines = 10000;

class Grid {
public:
    Grid(int lines, int columns, TerminalListener listener, std::size_t scrollback = kScrollbackLines);
    ~Grid();
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;

    FairLock& lock();

    // Interprets program output. `scratch` holds the filtered bytes on their
    // way to libvterm (the processor's buffer).
    void feed(std::string_view bytes, std::string& scratch);
    void feed(std::string_view bytes);

    // Narrowing truncates lines; the history keeps its own widths.
    void resize(int lines, int columns);
    int screen_lines() const;
    int columns() const;

    std::size_t history_size() const;
    std::size_t display_offset() const;
    // Moves the view `delta` lines back into history (negative: forward).
    void scroll_display(std::ptrdiff_t delta);
    void scroll_to_bottom();
    void clear_history();

    // A screen line (0 to lines-1) or a history line (-1 the newest), padded
    // to the width of the screen.
    Line line(std::int32_t grid_line) const;
    // Its text without trailing blanks (spacers skipped).
    std::string line_text(std::int32_t grid_line) const;

    std::uint32_t modes() const;
    CursorState cursor() const;
    const std::map<unsigned, Rgb>& color_overrides() const;
    RenderableView view() const;

    void start_selection(SelectionType type, GridPoint point, Side side);
    void update_selection(GridPoint point, Side side);
    void clear_selection();
    // Everything from the oldest history line to the end of the screen.
    void select_all();
    const std::optional<Selection>& selection() const;
    std::optional<SelectionRange> selection_range() const;
    bool selection_is_empty() const { return !selection_range(); }
    bool is_selected(GridPoint point) const;
    // Rows joined by LF (soft-wrapped rows too); a line selection ends with LF.
    std::string selection_text() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------
// [SECTION] Processor
// ---------------------------------------------------------------------------

// Feeds bytes into a grid through the filters in front of libvterm. Its
// buffer is allocated once, so steady output allocates nothing.
class Processor {
public:
    static constexpr std::size_t kBufferCapacity = 2 * 1024 * 1024;
    Processor() { buffer_.reserve(kBufferCapacity); }
    void advance(Grid& grid, std::string_view bytes) { grid.feed(bytes, buffer_); }
    std::size_t capacity() const { return buffer_.capacity(); }

private:
    std::string buffer_;
};

}  // namespace vandrel::terminal
