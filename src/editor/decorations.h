// The decorations other subsystems attach to an editor: problems, test
// badges, marked ranges, line notes, hover texts and the last Check Syntax
// result. Written by the Racket tools and the visualizer; the editor pane
// moves their positions through edits and paints them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::editor {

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

struct CharSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const CharSpan&, const CharSpan&) = default;
};

struct BindingArrow {
    CharSpan from;
    CharSpan to;
    std::uint8_t kind = 0;  // 0 lexical, 1 imported, 2 tail
    friend bool operator==(const BindingArrow&, const BindingArrow&) = default;
};

// A range of a Check Syntax result with what the tools attach to it.
struct OverlayRange {
    CharSpan range;
    std::string data;
    friend bool operator==(const OverlayRange&, const OverlayRange&) = default;
};

// The last Check Syntax result as the editor shows it.
struct CheckOverlay {
    std::vector<BindingArrow> arrows;
    std::vector<OverlayRange> unused;     // bindings styled "unused-identifier": drawn faded
    std::vector<OverlayRange> tooltips;   // hover texts
    std::vector<OverlayRange> doc_links;  // documentation targets
    friend bool operator==(const CheckOverlay&, const CheckOverlay&) = default;
};

}  // namespace vandrel::editor
