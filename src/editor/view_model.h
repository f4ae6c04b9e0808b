// What one frame of an editor pane shows, worked out without the toolkit:
// the active line, the bracket pair at the caret, the other occurrences of
// the identifier at the caret, the indent guides and the gutter marks of the
// visible lines. The painters of editor_view draw from it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "editor/buffer.h"
#include "editor/decorations.h"
#include "editor/lexer.h"

namespace vandrel::editor {

// The first and last visible line, both included.
struct LineRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    bool contains(std::uint64_t line) const { return first <= line && line <= last; }
    friend bool operator==(const LineRange&, const LineRange&) = default;
};

// The bracket pair around or beside a lone empty caret.
struct BracketHighlight {
    CharSpan open;
    CharSpan close;
    std::uint16_t depth = 0;  // of the opening bracket
    friend bool operator==(const BracketHighlight&, const BracketHighlight&) = default;
};

// One vertical guide through the leading white space of a line, at the
// column of an opening bracket on an earlier line.
struct IndentGuide {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::uint16_t depth = 0;  // of the opening bracket
    bool active = false;      // the list around the caret
    friend bool operator==(const IndentGuide&, const IndentGuide&) = default;
};

// The leading white space of a line that has other text, for the
// "highlights" indent style.
struct IndentRun {
    std::uint64_t line = 0;
    std::uint64_t width = 0;
    friend bool operator==(const IndentRun&, const IndentRun&) = default;
};

enum class GutterMark : std::uint8_t { None, Breakpoint, BreakpointHint, TestFailed, TestPassed, Error, Warning };

// The mark in the gutter of one line: a breakpoint, else the breakpoint the
// pointer would set, else the line's test result, else its worst problem.
// `problem` stands in for a test result the painter has no icon for.
struct GutterLine {
    GutterMark mark = GutterMark::None;
    GutterMark problem = GutterMark::None;  // Error, Warning or None
    friend bool operator==(const GutterLine&, const GutterLine&) = default;
};

enum class GuideStyle : std::uint8_t { Off, Highlights, Lines };

// What the pass reads besides the buffer.
struct FrameInputs {
    LineRange visible;
    bool repl = false;                  // the Interactions input: no gutter, no guides, no active line
    bool highlight_active_line = false;
    GuideStyle guides = GuideStyle::Off;
    bool test_results = false;          // test badges show in the gutter
    const CheckOverlay* check_overlay = nullptr;
    std::span<const Problem> problems;
    std::span<const TestBadge> test_badges;
    const std::set<std::uint64_t>* breakpoints = nullptr;
    std::optional<std::uint64_t> edit_pos;      // where the user last changed the text
    std::optional<std::uint64_t> pointer_line;  // the line under the pointer in the gutter
    std::optional<std::uint64_t> vim_cursor;    // in vim's visual modes: its cursor, the active line's
    // The columns that can show (with a margin): occurrences along a long
    // line are looked for there only.
    LineRange columns{0, ~std::uint64_t{0}};
};

struct FrameModel {
    LineRange visible;
    std::uint64_t caret_line = 0;
    std::optional<std::uint64_t> active_line;  // painted behind the text
    std::optional<BracketHighlight> bracket;
    std::vector<CharSpan> occurrences;       // empty unless at least two
    std::vector<IndentRun> indent_runs;      // GuideStyle::Highlights
    std::vector<IndentGuide> indent_guides;  // GuideStyle::Lines, outermost first on each line
    std::vector<GutterLine> gutter;            // one per visible line; empty for the Interactions input
};

std::optional<BracketHighlight> bracket_highlight(const Buffer& buffer, TokenView tokens);

// The other places of the identifier at an empty caret: its lexical
// binding and bound uses from Check Syntax when the caret is on one, else
// the symbols of the same text on the visible lines (through
// occurrences.h), plus the caret's own. Empty when fewer than two. Only the
// `columns` of each visible line are searched.
std::vector<CharSpan> occurrence_highlights(const Buffer& buffer, TokenView tokens,
                                            const CheckOverlay* overlay, LineRange visible,
                                            LineRange columns = {0, ~std::uint64_t{0}});

std::vector<IndentRun> indent_runs(const Buffer& buffer, LineRange visible);
std::vector<IndentGuide> indent_guides(const Buffer& buffer, TokenView tokens, LineRange visible,
                                       std::uint64_t caret);

GutterLine gutter_line(const Buffer& buffer, std::uint64_t line, const FrameInputs& in);

// The whole pass.
FrameModel frame_model(const Buffer& buffer, TokenView tokens, const FrameInputs& in);

}  // namespace vandrel::editor
