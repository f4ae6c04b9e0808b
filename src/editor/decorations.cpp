/*
 * Turns the records attached to an editor, the text's line layout and the pane's sizes into what
 * is to be painted: ranges, points, boxes and scroll offsets. Most functions compute their result
 * from the arguments alone; `stamp_problem_fade` also writes to its problem. `NoteExtent` and
 * `LineStarts` are caches over the text, each with its own `TextStamp`. After an edit, `follow`
 * shifts their content if it can; the next query compares the stamp and its other inputs and
 * rebuilds on a mismatch. `strip_geometry` has to fill a `StripGeometry` before its methods
 * convert between lines, scroll offsets and track positions.
 */
#include "editor/decorations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "editor/buffer.h"
#include "editor/lexer.h"
#include "platform/rope.h"

namespace vandrel::editor {

// ---------------------------------------------------------------------------
// [SECTION] Problems
// ---------------------------------------------------------------------------

bool problem_held(const Problem& p, std::optional<std::uint64_t> edit_pos) {
    // Without an edit position nothing is held back, and a run's error never is.
    return p.origin == ProblemOrigin::CheckSyntax && edit_pos && p.range.start <= CharPos{*edit_pos} && CharPos{*edit_pos} <= p.range.end;
}

// The pointers lead into `problems` and are good only as long as its storage stays in place.
std::vector<const Problem*> problems_starting_in(std::span<const Problem> problems, std::uint64_t from,
                                                 std::uint64_t to, std::optional<std::uint64_t> edit_pos) {
    std::vector<const Problem*> out;
    for (const Problem& p : problems)
        if (p.range.start >= CharPos{from} && p.range.start <= CharPos{to} && !problem_held(p, edit_pos)) out.push_back(&p);
    return out;
}

std::pair<std::uint64_t, std::uint64_t> problem_underline_range(const Buffer& buffer, std::uint64_t start,
                                                                std::uint64_t end) {
    const std::uint64_t n = buffer.len_chars().value;
    // One more than the largest offset would wrap to 0, so that offset stays as it is.
    const std::uint64_t one_past = start == UINT64_MAX ? start : start + 1;
    // The end is raised to cover at least one char and cut at the text's end: in a text of 10
    // chars, 5..5 becomes 5..6 and 8..20 becomes 8..10. A start behind the text still keeps its
    // one char.
    std::uint64_t e = std::min(std::max(n, one_past), std::max(end, one_past));
    // The end is exclusive, so the last covered char, at `e - 1`, decides whether the range leaves
    // its first line.
    if (buffer.char_to_line(CharPos(start)).value != buffer.char_to_line(CharPos(e - 1)).value) {
        e = buffer.line_end(buffer.char_to_line(CharPos(start))).value;
        while (e > one_past && e - 1 < n) {
            const std::optional<char32_t> c = buffer.char_at(CharPos(e - 1));
            if (!c || !utf8::is_white_space(*c)) break;
            --e;
        }
    }
    // A problem starting on a line break would otherwise end before it starts.
    return {start, std::max(e, one_past)};
}

float stamp_problem_fade(Problem& p, double now) {
    if (!p.shown_since) p.shown_since = now;
    const double f = (now - *p.shown_since) / kProblemFadeSeconds;
    // The call that stamps gives 0, and one 0.09 seconds later gives 0.5. The negated test also
    // turns a NaN or a clock that went back into 0.
    if (!(f > 0)) return 0.0f;
    return static_cast<float>(std::min(f, 1.0));
}

std::vector<PathPoint> zigzag_points(float x0, float x1, float yb) {
    constexpr float kStep = 2.5f, kAmplitude = 1.5f;
    constexpr std::size_t kMaxPoints = 4096;  // a row is never wider than this many steps
    std::vector<PathPoint> points;
    points.push_back({x0, yb - kAmplitude});
    // Each x is computed from `x0`, so rounding errors do not add up step by step. From 0 to 6 on
    // baseline 10 the points are (0, 8.5), (2.5, 11.5) and (5, 8.5).
    for (std::size_t i = 1; i < kMaxPoints; ++i) {
        const float x = x0 + kStep * static_cast<float>(i);
        // The negated form ends the loop on a NaN bound too.
        if (!(x <= x1)) break;
        points.push_back({x, i % 2 == 0 ? yb - kAmplitude : yb + kAmplitude});
    }
    return points;
}

// The version alone could agree by chance with that of another buffer, so the line count and
// length are compared as well.
bool TextStamp::describes(const Buffer& b) const {
    return valid && b.version == version && b.len_lines() == line_count && b.len_chars().value == length;
}

void TextStamp::take(const Buffer& b) {
    valid = true;
    version = b.version;
    line_count = b.len_lines();
    length = b.len_chars().value;
}

// The result points into `spans`. An empty batch leaves the stamp as it is. Since the stamp takes
// over the version of `after`, batches have to be followed in order with none left out.
const EditSpan* TextStamp::follow(std::span<const EditSpan> spans, const Buffer& after) {
    if (!valid || spans.empty()) return nullptr;
    // One pure insertion that kept the line count inserted no line break.
    if (spans.size() != 1 || spans.front().old_end != spans.front().start || after.len_lines() != line_count) {
        valid = false;
        return nullptr;
    }
    version = after.version;
    length = after.len_chars().value;
    return &spans.front();
}

// ---------------------------------------------------------------------------
// [SECTION] Line notes and test badges
// ---------------------------------------------------------------------------

std::vector<std::pair<std::uint64_t, std::vector<const LineNote*>>> notes_by_line(const Buffer& buffer,
                                                                                   std::span<const LineNote> notes,
                                                                                   std::uint64_t first,
                                                                                   std::uint64_t last) {
    std::vector<std::pair<std::uint64_t, std::vector<const LineNote*>>> out;
    if (notes.empty() || first > last) return out;
    const std::uint64_t len = buffer.len_chars().value;
    const std::uint64_t vs = buffer.line_to_char(LineIndex(first)).value, ve = buffer.line_end(LineIndex(last)).value;
    std::map<std::uint64_t, std::vector<const LineNote*>> lines;
    for (const LineNote& note : notes) {
        // A note behind the text's end counts as standing at the end.
        const std::uint64_t pos = std::min(note.pos, len);
        if (pos < vs || pos > ve) continue;
        lines[buffer.char_to_line(CharPos(pos)).value].push_back(&note);
    }
    out.assign(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    return out;
}

void NoteExtent::follow(std::span<const EditSpan> spans, const Buffer& after) {
    const EditSpan* followed = stamp_.follow(spans, after);
    if (!followed) return;
    const EditSpan& span = *followed;
    // These positions should move just as the notes' own do, because `widest` compares the two. A
    // note exactly at the insertion point stays; if its owner moved it, the next query rebuilds.
    for (auto& [pos, text] : seen_)
        if (pos > span.start.value) pos += span.new_len.value;
    const std::uint64_t line = after.char_to_line(span.start).value;
    const auto it = std::lower_bound(lines_.begin(), lines_.end(), line,
                                     [](const auto& entry, std::uint64_t l) { return entry.first < l; });
    if (it == lines_.end() || it->first != line) return;
    it->second.first += span.new_len.value;
    // An insertion can only lengthen its line, so the other lines need no look: 10 chars with 6
    // columns of notes make 18, and 3 more chars make 21.
    widest_ = std::max(widest_, static_cast<double>(it->second.first) + 2 + it->second.second);
}

double NoteExtent::widest(const Buffer& buffer, std::span<const LineNote> notes, double ratio) {
    // The sizes are compared first, which keeps the index into `seen_` in range below.
    bool same = stamp_.describes(buffer) && ratio == ratio_ && notes.size() == seen_.size();
    for (std::size_t i = 0; same && i < notes.size(); ++i)
        same = notes[i].pos == seen_[i].first && notes[i].text == seen_[i].second;
    if (!same) rebuild(buffer, notes, ratio);
    return widest_;
}

void NoteExtent::rebuild(const Buffer& buffer, std::span<const LineNote> notes, double ratio) {
    stamp_.take(buffer);
    ratio_ = ratio;
    seen_.clear();
    seen_.reserve(notes.size());
    std::map<std::uint64_t, double> widths;  // line → its notes' width
    const std::uint64_t len = buffer.len_chars().value;
    for (const LineNote& n : notes) {
        // The position is stored unclamped, as `widest` compares it with the note's own; only the
        // line lookup clamps it.
        seen_.emplace_back(n.pos, n.text);
        const double width = static_cast<double>(utf8_char_count(n.text)) * ratio;
        auto [it, fresh] = widths.try_emplace(buffer.char_to_line(CharPos(std::min(n.pos, len))).value, width);
        // At ratio 0.5, notes of 4 and 6 chars on one line take 2 + 3 + 1.5 = 6.5 columns.
        if (!fresh) it->second += width + 3 * ratio;
    }
    lines_.clear();
    lines_.reserve(widths.size());
    widest_ = 0;
    for (const auto& [line, width] : widths) {
        lines_.push_back({line, {buffer.line_len(LineIndex(line)).value, width}});
        widest_ = std::max(widest_, static_cast<double>(buffer.line_len(LineIndex(line)).value) + 2 + width);
    }
}

BadgeShow badge_show(float available) {
    // The negated test sends a NaN the same way as negative room.
    if (!(available >= 0)) return BadgeShow::Nothing;
    return available >= 40 ? BadgeShow::Message : BadgeShow::IconOnly;
}

// ---------------------------------------------------------------------------
// [SECTION] Inline images
// ---------------------------------------------------------------------------

float image_slot_height(float row_height) {
    const float g = std::max(row_height - 4, 8.0f);
    // A NaN or infinite row height passes through the maximum above and is replaced here.
    return std::isfinite(g) ? g : 8.0f;
}

float image_slot_width(float row_height, float char_width, std::uint32_t width, std::uint32_t height) {
    const float g = image_slot_height(row_height);
    const float lo = 0.4f * g;
    // Raising the upper bound to `lo` keeps the bounds in order. With rows of 24 and cells of 8, a
    // 100 × 50 image gets 40, while a 1000 × 10 one is cut to 128.
    const float hi = std::max(16 * char_width, lo);
    const float ratio = static_cast<float>(width) / static_cast<float>(std::max<std::uint32_t>(height, 1));
    const float w = std::min(std::max(g * ratio, lo), hi);
    return std::isfinite(w) ? w : lo;
}

BoxF inline_image_box(float right, float row_top, float row_height, float char_width, std::uint32_t width,
                      std::uint32_t height) {
    const float g = image_slot_height(row_height);
    const float w = image_slot_width(row_height, char_width, width, height);
    BoxF b;
    b.x0 = right - w - 2;
    b.x1 = b.x0 + w;
    // In a row lower than 8 the image is taller than the row and sticks out equally above and
    // below.
    b.y0 = row_top + (row_height - g) / 2;
    b.y1 = b.y0 + g;
    return b;
}

std::pair<float, float> image_preview_size(std::uint32_t width, std::uint32_t height) {
    // The 1.0 keeps an empty picture from dividing by zero.
    const double longer = std::max<double>({static_cast<double>(width), static_cast<double>(height), 1.0});
    // 1000 × 500 shrinks to 320 × 160, while 50 × 20 only doubles to 100 × 40.
    const double scale = std::min(320.0 / longer, 2.0);
    return {static_cast<float>(width * scale), static_cast<float>(height * scale)};
}

std::string image_size_label(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + " \u00d7 " + std::to_string(height);
}

// The key is built from address and length without reading the bytes, so a copy of the same
// picture elsewhere gets another key.
std::string embedded_image_key(const void* data, std::size_t length) {
    char text[80];
    std::snprintf(text, sizeof text, "bytes://embedded/%p-%zu.png", data, length);
    return text;
}

// ---------------------------------------------------------------------------
// [SECTION] Overview strip
// ---------------------------------------------------------------------------

StripGeometry strip_geometry(float top, float bottom, float right, float viewport, float content) {
    StripGeometry g;
    g.right = right;
    g.left = right - kStripWidth;
    g.track_top = top;
    g.track = bottom - top;
    g.viewport = viewport;
    g.content = content;
    g.shown = content > viewport + 1 && g.track > 0;
    g.max_scroll = std::max(content - viewport, 0.0f);
    // A track of 400 with a viewport of 400 and content of 1600 gives a thumb of 100, leaving 300
    // free for a scroll range of 1200.
    g.thumb = content > 0 ? std::max(viewport / content * g.track, kMinThumb) : kMinThumb;
    g.free = g.track - g.thumb;
    return g;
}

float StripGeometry::line_y(std::uint64_t line, float row_height, std::uint64_t line_count) const {
    // Taking the larger height keeps the marks in scale with the thumb when the content has room
    // below the last line.
    const double whole = std::max(static_cast<double>(line_count) * row_height, static_cast<double>(content));
    if (!(whole > 0)) return track_top;
    return static_cast<float>(static_cast<double>(line) * row_height / whole * track) + track_top;
}

float StripGeometry::thumb_top(float offset) const {
    const float t = max_scroll > 0 ? std::clamp(offset / max_scroll, 0.0f, 1.0f) : 0.0f;
    return track_top + (std::isfinite(t) ? t : 0.0f) * std::max(free, 0.0f);
}

float StripGeometry::dragged(float offset, float dy) const {
    if (!(free > 0) || !(max_scroll > 0)) return offset;
    // Dragging maps the free track onto the scroll range: with 300 free and a range of 1200,
    // moving by 30 scrolls by 120.
    const float next = std::clamp(offset + dy / free * max_scroll, 0.0f, max_scroll);
    return std::isfinite(next) ? next : offset;
}

float StripGeometry::clicked(float offset, float y) const {
    if (!(free > 0) || !(max_scroll > 0)) return offset;
    const float next = std::clamp((y - track_top - thumb / 2) / free, 0.0f, 1.0f) * max_scroll;
    return std::isfinite(next) ? next : offset;
}

void LineStarts::follow(std::span<const EditSpan> spans, const Buffer& after) {
    const EditSpan* followed = stamp_.follow(spans, after);
    if (!followed) return;
    const EditSpan& span = *followed;
    // Text inserted at a line's first char joins that line: its start stays.
    for (std::uint64_t& s : starts_)
        if (s > span.start.value) s += span.new_len.value;
}

// The reference leads to the cache's own vector, which a later `follow` or `starts` may change.
// Entries for lines past the end lie behind any insertion point, so `follow` shifts them too and
// they remain the text length + 1.
const std::vector<std::uint64_t>& LineStarts::starts(const Buffer& buffer, const std::vector<std::uint64_t>& lines) {
    if (stamp_.describes(buffer) && lines == lines_) return starts_;
    stamp_.take(buffer);
    lines_ = lines;
    starts_.clear();
    starts_.reserve(lines.size());
    for (const std::uint64_t line : lines)
        starts_.push_back(line >= stamp_.line_count ? buffer.len_chars().value + 1 : buffer.line_to_char(LineIndex(line)).value);
    return starts_;
}

}  // namespace vandrel::editor
