// What the Racket tools and the visualizer attach to an editor (problems,
// test badges, marked ranges, line notes, hover texts and the last Check
// Syntax result), and the UI-free geometry the
// editor pane paints them with: underline ranges, the zigzag, the fade-in,
// image slots and previews, badge room, and the overview strip beside the
// text (thumb, marks, drag and click).
//
// [SECTION] Records
// [SECTION] Problems
// [SECTION] Line notes and test badges
// [SECTION] Inline images
// [SECTION] Overview strip
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/text_units.h"

namespace vandrel::editor {

class Buffer;
struct EditSpan;

// ---------------------------------------------------------------------------
// [SECTION] Records
// ---------------------------------------------------------------------------

// A range of chars, start..end.
struct CharSpan {
    CharPos start;
    CharPos end;
    // From the bare char offsets that records read off the wire carry.
    static constexpr CharSpan from_raw(std::uint64_t start, std::uint64_t end) { return {CharPos{start}, CharPos{end}}; }
    constexpr CharCount length() const { return end > start ? end - start : CharCount{}; }
    friend bool operator==(const CharSpan&, const CharSpan&) = default;
};

enum class Severity : std::uint8_t { Error = 0, Warning = 1 };

// Who reported a problem: a run's error, or Check Syntax (held back while
// the place is edited, replaced by the next check).
enum class ProblemOrigin : std::uint8_t { Run = 0, CheckSyntax = 1 };

struct Problem {
    std::optional<double> shown_since;  // stamped by the painter when first drawn
    std::string message;
    CharSpan range;
    Severity severity = Severity::Error;
    ProblemOrigin origin = ProblemOrigin::Run;
    friend bool operator==(const Problem&, const Problem&) = default;
};

struct TestBadge {
    std::string message;
    CharSpan range;
    bool failed = false;
    std::uint64_t checks = 1;  // the checks it stands for: a check in a loop ran many times
    friend bool operator==(const TestBadge&, const TestBadge&) = default;
};

// Kinds of marked ranges; each has its own colour.
enum class MarkKind : std::uint8_t {
    RunError = 0,       // a run's error location
    StepperExpr = 1,    // the stepper's current expression
    Uncovered = 2,      // code a coverage run never reached
    PausePos = 3,       // where the debugger stopped
    VisualizerStep = 4, // the replayed step
    VisualizerWork = 5, // work done on the way to that step
};

struct MarkedRange {
    CharSpan range;
    MarkKind kind = MarkKind::RunError;  // picks the colour
    // The document whose program made the mark, where that may be another
    // one (a pause shown in a required file); 0 for none.
    std::uint64_t owner = 0;
    friend bool operator==(const MarkedRange&, const MarkedRange&) = default;
};

struct LineNote {
    std::string text;
    std::uint64_t pos = 0;
    std::uint8_t kind = 0;  // 0 the visualizer's step note, else a work range's value
    friend bool operator==(const LineNote&, const LineNote&) = default;
};

struct HoverInfo {
    CharSpan range;
    std::vector<std::string> lines;
    friend bool operator==(const HoverInfo&, const HoverInfo&) = default;
};

struct BindingArrow {
    enum class Kind : std::uint8_t { Lexical = 0, Imported = 1, Tail = 2 };
    CharSpan from;
    CharSpan to;
    Kind kind = Kind::Lexical;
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

// ---------------------------------------------------------------------------
// [SECTION] Problems
// ---------------------------------------------------------------------------

// A Check Syntax problem around the place being edited is held back: its
// underline, gutter dot and strip mark stay away until the edit moves on.
// Both ends count as inside.
bool problem_held(const Problem& p, std::optional<std::uint64_t> edit_pos);

// The problems not held back that start in the chars from..to, in list order.
std::vector<const Problem*> problems_starting_in(std::span<const Problem> problems, std::uint64_t from,
                                                 std::uint64_t to, std::optional<std::uint64_t> edit_pos);

// The chars a problem's underline covers: at least one, and only the first
// line of a problem over several lines, without its trailing blanks.
std::pair<std::uint64_t, std::uint64_t> problem_underline_range(const Buffer& buffer, std::uint64_t start,
                                                                std::uint64_t end);

// Seconds a new problem's underline takes to fade in.
inline constexpr double kProblemFadeSeconds = 0.18;

// Stamps `shown_since` when unset and gives the fade (0 invisible .. 1 opaque).
float stamp_problem_fade(Problem& p, double now);

struct PathPoint {
    float x = 0, y = 0;
    friend bool operator==(const PathPoint&, const PathPoint&) = default;
};
// The zigzag under x0..x1 on baseline `yb`: a point every 2.5 points, the
// first above the baseline, never fewer than one.
std::vector<PathPoint> zigzag_points(float x0, float x1, float yb);

// ---------------------------------------------------------------------------
// [SECTION] Line notes and test badges
// ---------------------------------------------------------------------------

// The notes on the lines first..last, grouped by line in line order; within
// a line in list order. Only notes inside the visible chars are looked up.
std::vector<std::pair<std::uint64_t, std::vector<const LineNote*>>> notes_by_line(const Buffer& buffer,
                                                                                   std::span<const LineNote> notes,
                                                                                   std::uint64_t first,
                                                                                   std::uint64_t last);

// The text a followed cache describes: the buffer's version, line count and
// length. An edit that inserts no line break keeps every line, so the cache
// follows it; any other edit, or a buffer put in place of another, makes it
// look everything up again.
struct TextStamp {
    bool valid = false;
    std::uint64_t version = 0, line_count = 0, length = 0;

    bool describes(const Buffer& b) const;
    void take(const Buffer& b);
    // The one insertion to shift by when the cache follows `spans` onto
    // `after`; none when it is invalid already or was just dropped.
    const EditSpan* follow(std::span<const EditSpan> spans, const Buffer& after);
};

// The widest line that carries notes, in columns: its length + 2 + its
// notes' widths (each note k chars × `ratio`, further notes + 3 × `ratio`
// for the separator). Kept across frames: an edit that only inserts text
// without line breaks lengthens one line and moves nothing to another line,
// so it is followed instead of looking every note's line up again.
class NoteExtent {
public:
    // Follows one batch of edit spans, as logged, on the text after them.
    void follow(std::span<const EditSpan> spans, const Buffer& after);
    double widest(const Buffer& buffer, std::span<const LineNote> notes, double ratio);

private:
    void rebuild(const Buffer& buffer, std::span<const LineNote> notes, double ratio);

    TextStamp stamp_;
    double ratio_ = 0;
    std::vector<std::pair<std::uint64_t, std::string>> seen_;  // each note's position and text, followed
    std::vector<std::pair<std::uint64_t, std::pair<std::uint64_t, double>>> lines_;  // line → (length, notes' width)
    double widest_ = 0;
};

enum class BadgeShow : std::uint8_t { Nothing, IconOnly, Message };
// What a failed test badge shows with `available` points left for its text.
BadgeShow badge_show(float available);

// ---------------------------------------------------------------------------
// [SECTION] Inline images
// ---------------------------------------------------------------------------

// Height of an image in a row: G = max(row height − 4, 8).
float image_slot_height(float row_height);
// Width of an image's slot: its aspect ratio at height G, kept between
// 0.4 × G and 16 cells. When a tall row makes the bounds cross, the lower
// one wins. Always finite and positive.
float image_slot_width(float row_height, float char_width, std::uint32_t width, std::uint32_t height);

struct BoxF {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool contains(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    friend bool operator==(const BoxF&, const BoxF&) = default;
};
// Where the image whose slot ends at `right` is drawn on a row starting at
// `row_top`: 2 points free on each side, centred vertically.
BoxF inline_image_box(float right, float row_top, float row_height, float char_width, std::uint32_t width,
                      std::uint32_t height);

// The hover preview's size: 320 points on the longer side at most, twice the
// picture's size at most.
std::pair<float, float> image_preview_size(std::uint32_t width, std::uint32_t height);

// The preview's label: "{} × {}" with the width and height in pixels.
std::string image_size_label(std::uint32_t width, std::uint32_t height);

// The texture key of an image's PNG bytes.
std::string embedded_image_key(const void* data, std::size_t length);

// ---------------------------------------------------------------------------
// [SECTION] Overview strip
// ---------------------------------------------------------------------------

inline constexpr float kStripWidth = 12.0f;
inline constexpr float kMinThumb = 28.0f;
inline constexpr std::size_t kMaxFindMarks = 2000;

struct StripGeometry {
    bool shown = false;   // content > viewport + 1
    float left = 0;       // the strip's left edge
    float right = 0;      // the editor's right edge
    float track_top = 0;
    float track = 0;      // the editor's height
    float viewport = 0;   // visible text height
    float content = 0;    // scrollable height, room below the last line included
    float max_scroll = 0;
    float thumb = 0;
    float free = 0;       // track − thumb; ≤ 0 in editors shorter than a thumb

    // The y of line `line` on the track.
    float line_y(std::uint64_t line, float row_height, std::uint64_t line_count) const;
    // The thumb's top for a scroll offset.
    float thumb_top(float offset) const;
    // The offset after dragging the strip by `dy`; unchanged when free ≤ 0.
    float dragged(float offset, float dy) const;
    // The offset after a click at `y`, the thumb centred on it; unchanged
    // when free ≤ 0.
    float clicked(float offset, float y) const;
};

StripGeometry strip_geometry(float top, float bottom, float right, float viewport, float content);

// The first char of each of a set of lines, kept across frames the same way
// as NoteExtent: an insertion without line breaks only shifts the starts
// after it. The strip asks for the first line of each of its pixel rows.
class LineStarts {
public:
    void follow(std::span<const EditSpan> spans, const Buffer& after);
    // The start of each line (the text length + 1 for lines past the end).
    const std::vector<std::uint64_t>& starts(const Buffer& buffer, const std::vector<std::uint64_t>& lines);

private:
    TextStamp stamp_;
    std::vector<std::uint64_t> lines_, starts_;
};

}  // namespace vandrel::editor
