// The code editor pane: one `Editor` record per pane (a document's
// definitions and its Interactions input), the requests it queues for the
// application, and the decorations other subsystems attach to it.
//
// [SECTION] Widget ids
// [SECTION] Requests
// [SECTION] Decorations
// [SECTION] Editor
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "editor/buffer.h"

namespace vandrel::editor {

// ---------------------------------------------------------------------------
// [SECTION] Widget ids
// ---------------------------------------------------------------------------

// The GUI toolkit's 32-bit widget id.
using WidgetId = std::uint32_t;

// A stable id for the pair (text, n): equal pairs give equal ids, and 0 (the
// toolkit's "no id") is never returned.
WidgetId widget_id(std::string_view text, std::uint64_t n);

// ---------------------------------------------------------------------------
// [SECTION] Requests
// ---------------------------------------------------------------------------

// What vim asks the application to do.
struct VimEffect {
    enum class Kind : std::uint8_t { Save, Close, RunCommand };
    Kind kind = Kind::Save;
    bool force = false;   // Close
    std::string command;  // RunCommand: the command's name
    friend bool operator==(const VimEffect&, const VimEffect&) = default;
};

// A request an editor queues for the application; the tag is the variant index.
struct EditorRequest {
    struct GoToDefinition { std::uint64_t pos = 0; friend bool operator==(const GoToDefinition&, const GoToDefinition&) = default; };
    struct RenameSymbol { std::uint64_t pos = 0; friend bool operator==(const RenameSymbol&, const RenameSymbol&) = default; };
    struct OpenDocumentation { std::uint64_t pos = 0; friend bool operator==(const OpenDocumentation&, const OpenDocumentation&) = default; };
    struct ToggleBreakpoint { std::uint64_t line = 0; friend bool operator==(const ToggleBreakpoint&, const ToggleBreakpoint&) = default; };
    struct Hover { std::uint64_t pos = 0; friend bool operator==(const Hover&, const Hover&) = default; };
    struct CallHead { std::string name; friend bool operator==(const CallHead&, const CallHead&) = default; };
    struct Submit { friend bool operator==(const Submit&, const Submit&) = default; };
    struct HistoryPrevious { friend bool operator==(const HistoryPrevious&, const HistoryPrevious&) = default; };
    struct HistoryNext { friend bool operator==(const HistoryNext&, const HistoryNext&) = default; };
    struct RunSelection { friend bool operator==(const RunSelection&, const RunSelection&) = default; };
    struct Vim { VimEffect effect; friend bool operator==(const Vim&, const Vim&) = default; };

    std::variant<GoToDefinition, RenameSymbol, OpenDocumentation, ToggleBreakpoint, Hover, CallHead, Submit,
                 HistoryPrevious, HistoryNext, RunSelection, Vim>
        value;

    std::size_t tag() const { return value.index(); }
    friend bool operator==(const EditorRequest&, const EditorRequest&) = default;
};

// ---------------------------------------------------------------------------
// [SECTION] Decorations
// ---------------------------------------------------------------------------
// Written by the Racket tools and the visualizer; the editor moves their
// positions through edits.

struct Problem {
    std::optional<double> shown_since;  // stamped by the painter when first drawn
    std::string message;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint8_t severity = 0;  // 0 error, 1 warning
    std::uint8_t origin = 0;    // 1 found by Check Syntax, 0 reported by a run
    friend bool operator==(const Problem&, const Problem&) = default;
};

struct TestBadge {
    std::string message;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool failed = false;
    friend bool operator==(const TestBadge&, const TestBadge&) = default;
};

struct MarkedRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint8_t kind = 0;  // 0..5, picks the colour
    friend bool operator==(const MarkedRange&, const MarkedRange&) = default;
};

struct LineNote {
    std::string text;
    std::uint64_t pos = 0;
    std::uint8_t kind = 0;
    friend bool operator==(const LineNote&, const LineNote&) = default;
};

struct HoverInfo {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::vector<std::string> lines;
    friend bool operator==(const HoverInfo&, const HoverInfo&) = default;
};

// ---------------------------------------------------------------------------
// [SECTION] Editor
// ---------------------------------------------------------------------------

struct Vec2 {
    float x = 0;
    float y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Rect {
    Vec2 min{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    Vec2 max{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    friend bool operator==(const Rect&, const Rect&) = default;
};

using CompletionWords = std::shared_ptr<const std::vector<std::string>>;

struct Editor {
    Buffer buffer;
    std::vector<EditorRequest> requests;  // emptied by the application every frame
    WidgetId id = 0;
    bool read_only = false;      // set for files the editor cannot change faithfully; never cleared here
    bool focus_request = false;  // take keyboard focus on the next frame

    std::optional<std::uint64_t> goal_column;  // what vertical caret moves aim for
    std::optional<std::pair<std::uint64_t, std::uint64_t>> drag_origin;
    bool dragging = false;
    bool word_drag = false;
    std::optional<std::uint64_t> edit_pos;  // where the user last changed the text
    std::optional<std::uint64_t> scroll_to_line;
    bool center_on_scroll = false;
    bool reveal_caret = false;
    double caret_time = 0;
    std::optional<Vec2> caret_anim;
    Vec2 scroll;
    std::uint64_t widest_line = 0;
    double wheel_time = 0;
    std::uint8_t wheel_axis = 2;  // 2: no axis locked
    Rect rect;
    Vec2 text_origin;
    float row_height = 20.0f;
    float char_width = 8.0f;
    CompletionWords completion_words = std::make_shared<const std::vector<std::string>>();
    std::optional<std::pair<Vec2, double>> hover_rest;
    std::optional<std::uint64_t> hover_requested;
    std::optional<std::string> last_call_head;
    std::optional<std::tuple<std::uint64_t, std::uint64_t, double>> flash;

    // decorations
    std::vector<Problem> problems;
    std::vector<TestBadge> test_badges;
    std::vector<MarkedRange> marked_ranges;
    std::vector<LineNote> line_notes;
    std::optional<HoverInfo> hover_info;
    std::set<std::uint64_t> breakpoints;  // line indices; not moved by edits

    // One caret at 0, empty histories, tokens lexed.
    static Editor make(std::string_view text, WidgetId id);

    void push_request(EditorRequest request) { requests.push_back(std::move(request)); }
};

}  // namespace vandrel::editor
