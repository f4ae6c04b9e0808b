// The geometry of decorations without a window: which problems are held
// back, underline ranges, the zigzag and the fade, notes per line, badge
// room, image slots and previews, and the overview strip's mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <concepts>
#include <limits>
#include <map>

#include "platform/rope.h"

#include "editor/buffer.h"
#include "editor/decorations.h"
#include "support/char_spans.h"

namespace vandrel::editor {
namespace {

// The ranges decorations carry are spans of CharPos: a pair of bare
// integers, line indexes or a count where a position belongs does not
// compile, at the span and at each record that holds one.
static_assert(std::same_as<decltype(CharSpan::start), CharPos> && std::same_as<decltype(CharSpan::end), CharPos>);
// The trait asks about construction with parentheses; the concepts further down ask the same about
// braces, which follow different rules for aggregates and narrowing.
static_assert(std::is_constructible_v<CharSpan, CharPos, CharPos> &&
              !std::is_constructible_v<CharSpan, std::uint64_t, std::uint64_t> &&
              !std::is_constructible_v<CharSpan, LineIndex, LineIndex> &&
              !std::is_constructible_v<CharSpan, CharPos, CharCount>);
// A span whose end lies before its start has length 0. Plain unsigned subtraction would wrap 3 - 8
// round to a huge count.
static_assert(std::same_as<decltype(CharSpan{}.length()), CharCount> && CharSpan::from_raw(3, 8).length() == CharCount{5} &&
              CharSpan::from_raw(8, 3).length() == CharCount{0});
static_assert(std::same_as<decltype(Problem::range), CharSpan> && std::same_as<decltype(TestBadge::range), CharSpan> &&
              std::same_as<decltype(MarkedRange::range), CharSpan> && std::same_as<decltype(HoverInfo::range), CharSpan> &&
              std::same_as<decltype(BindingArrow::from), CharSpan> && std::same_as<decltype(OverlayRange::range), CharSpan>);
// The requires expression has to depend on a template parameter: then a failed construction makes
// the concept false, where the same expression written outside a template would stop the build.
template <class I>
concept SpanFromBraces = requires(I a) { CharSpan{a, a}; };
// The inner braces build the range without naming its type, which is how a pair of bare integers
// could slip into a record unnoticed.
template <class I>
concept MarkFromBraces = requires(I a) { MarkedRange{{a, a}, MarkKind::RunError}; };
template <class I>
concept ProblemFromBraces = requires(I a) { Problem{std::nullopt, "m", {a, a}, Severity::Error, ProblemOrigin::Run}; };
// int is tested as well as the 64-bit type because plain literals such as 3 have that type.
static_assert(SpanFromBraces<CharPos> && !SpanFromBraces<std::uint64_t> && !SpanFromBraces<int>);
static_assert(MarkFromBraces<CharPos> && !MarkFromBraces<std::uint64_t>);
static_assert(ProblemFromBraces<CharPos> && !ProblemFromBraces<std::uint64_t> && !ProblemFromBraces<LineIndex>);

// The range is 5 to 9, and an edit at 9, just past its last char, still holds the problem back.
// One step further out on either side, at 4 or 10, it does not, and neither does a missing edit
// position. Problems from a run are not held even with the edit inside their range.
TEST(ProblemHeld, OnlyCheckSyntaxProblemsAroundTheEditPositionBothEndsIncluded) {
    struct Case {
        ProblemOrigin origin;
        std::optional<std::uint64_t> edit_pos;
        bool held;
    } cases[] = {
        {ProblemOrigin::CheckSyntax, 5, true},    {ProblemOrigin::CheckSyntax, 9, true},
        {ProblemOrigin::CheckSyntax, 7, true},    {ProblemOrigin::CheckSyntax, 4, false},
        {ProblemOrigin::CheckSyntax, 10, false},  {ProblemOrigin::CheckSyntax, std::nullopt, false},
        {ProblemOrigin::Run, 7, false},           {ProblemOrigin::Run, 5, false},
    };
    for (const Case& c : cases) {
        const Problem p{.shown_since = {}, .message = "m", .range = cspan(5, 9), .severity = Severity::Error, .origin = c.origin};
        EXPECT_EQ(problem_held(p, c.edit_pos), c.held)
            << "origin " << int(c.origin) << " edit_pos " << (c.edit_pos ? std::to_string(*c.edit_pos) : "none");
    }
}

TEST(ProblemUnderline, FirstLineOnlyWithoutTrailingBlanksAndAtLeastOneChar) {
    // The first line has nine chars up to the x, then two spaces and a tab at 9 to 11 and the
    // break at 12. A range over the whole text is therefore cut to end at 9.
    const Buffer b = Buffer::from_text("(define x  \t\n  (+ 1 2))\nlast");
    const std::uint64_t n = b.len_chars().value;
    struct Case {
        const char* name;
        std::uint64_t start, end;
        std::uint64_t want_end;
    } cases[] = {
        {"three lines: the first up to its last non-blank", 0, n, 9},
        {"one line stays as it is", 1, 7, 7},
        {"empty range gets one char", 4, 4, 5},
        {"end before start gets one char", 4, 2, 5},
        {"starting at the text end", n, n, n + 1},
        {"past the text end", n + 5, n + 9, n + 6},
        {"starting on a line break", 12, 20, 13},
    };
    for (const Case& c : cases) {
        const auto [s, e] = problem_underline_range(b, c.start, c.end);
        // The start comes back as given, even past the text end, and the end is raised to at least
        // start + 1. Code that uses the result has to cope with a range reaching beyond the
        // buffer, such as n + 5 to n + 6.
        EXPECT_EQ(s, c.start) << c.name;
        EXPECT_EQ(e, c.want_end) << c.name;
        EXPECT_GE(e, s + 1) << c.name;
    }
}

TEST(ProblemUnderline, ZigzagStepsFromX0AndAlternates) {
    // Points lie 2.5 apart from 10 up to and including 20, which makes five, and their heights
    // swing 1.5 to either side of 50.
    const auto pts = zigzag_points(10, 20, 50);
    ASSERT_EQ(pts.size(), 5u);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        EXPECT_FLOAT_EQ(pts[i].x, 10 + 2.5f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(pts[i].y, i % 2 == 0 ? 48.5f : 51.5f);
    }
    // The second point would be at 12.5, past 12.4, so the start point stands alone.
    EXPECT_EQ(zigzag_points(10, 12.4f, 50).size(), 1u);
    EXPECT_EQ(zigzag_points(10, 5, 50).size(), 1u) << "never fewer than one point";
    // A NaN end must still give one point and an infinite one a bounded number; a loop that ran
    // until it passed the end would not finish on infinity.
    EXPECT_EQ(zigzag_points(0, std::numeric_limits<float>::quiet_NaN(), 0).size(), 1u);
    EXPECT_LE(zigzag_points(0, std::numeric_limits<float>::infinity(), 0).size(), 4096u);
}

TEST(ProblemUnderline, FadesInOverEighteenHundredthsFromTheFirstStamp) {
    Problem p;
    // The calls share one problem and depend on their order: the first sets the stamp and returns
    // 0, and the later ones measure from it. At 10.09 half of the 0.18 has passed, hence 0.5.
    EXPECT_EQ(stamp_problem_fade(p, 10.0), 0.0f);
    ASSERT_TRUE(p.shown_since);
    EXPECT_EQ(*p.shown_since, 10.0);
    EXPECT_NEAR(stamp_problem_fade(p, 10.09), 0.5f, 1e-4);
    EXPECT_EQ(stamp_problem_fade(p, 10.18), 1.0f);
    EXPECT_EQ(stamp_problem_fade(p, 99.0), 1.0f);
    EXPECT_EQ(*p.shown_since, 10.0) << "an existing stamp is kept";
}

TEST(LineNotes, GroupedByVisibleLineInListOrder) {
    const Buffer b = Buffer::from_text("aa\nbb\ncc\ndd");
    const std::vector<LineNote> notes = {
        {"x", 7, 0}, {"y", 4, 1}, {"z", 3, 1}, {"w", 5, 0}, {"far", 10, 0}, {"clamped", 999, 1},
    };
    const auto groups = notes_by_line(b, notes, 1, 2);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].first, 1u);
    ASSERT_EQ(groups[0].second.size(), 3u);
    EXPECT_EQ(groups[0].second[0]->text, "y");
    EXPECT_EQ(groups[0].second[1]->text, "z");
    EXPECT_EQ(groups[0].second[2]->text, "w");
    EXPECT_EQ(groups[1].first, 2u);
    EXPECT_EQ(groups[1].second[0]->text, "x");
    const auto tail = notes_by_line(b, notes, 3, 3);
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_EQ(tail[0].second.size(), 2u) << "a note past the text sits at its end";
}

// The start rule the editor moves note positions with.
std::uint64_t moved(std::uint64_t x, const EditSpan& s) {
    if (x < s.start.value) return x;
    // A position inside the replaced text falls back to the start of the span. A pure insertion
    // exactly at the position leaves it in front of the new text.
    if (x < s.old_end.value || (x == s.start.value && s.old_end == s.start)) return s.start.value;
    // A position at or after the old end keeps its distance from the text behind the span. With
    // chars 3 to 5 replaced by one char, 8 becomes 8 + 1 - 2 = 7. Adding before subtracting keeps
    // the unsigned value from wrapping.
    return x + s.new_len.value - (s.old_end - s.start).value;
}

// The plain computation that the followed figure is compared with: it builds everything anew from
// the buffer and the notes and keeps nothing between calls. Widths are in code chars, and r is the
// width of a note char in that unit.
double widest_by_hand(const Buffer& b, const std::vector<LineNote>& notes, double r) {
    std::map<std::uint64_t, double> per_line;
    for (const LineNote& n : notes) {
        const double w = static_cast<double>(utf8_char_count(n.text)) * r;
        auto [it, fresh] = per_line.try_emplace(b.char_to_line(CharPos(std::min(n.pos, b.len_chars().value))).value, w);
        // Further notes on a line add their own width and a gap of three note chars. With r =
        // 0.875, notes of five and one chars take 4.375 + 0.875 + 2.625 = 7.875.
        if (!fresh) it->second += w + 3 * r;
    }
    double best = 0;
    // Lines without notes are not in the map, so a long bare line does not count, and with no
    // notes at all the result is 0.
    for (const auto& [line, w] : per_line) best = std::max(best, static_cast<double>(b.line_len(LineIndex(line)).value) + 2 + w);
    return best;
}

// Random typing, line breaks, deletions, multi-range edits and replaced
// note lists: the followed figures always equal a fresh look-up.
TEST(FollowedThroughEdits, NoteExtentAndLineStartsMatchAFreshLookUp) {
    Buffer b = Buffer::from_text("(define (f x)\n  (+ x 1))\n\n(f 2)\n;; end\n");
    std::vector<LineNote> notes = {{"= 3", 24, 0}, {"x = 2", 10, 1}, {"f", 12, 1}, {"end", 34, 0}};
    // Both objects live through the whole loop, so a mistake in following one edit carries over
    // and shows up in later steps.
    NoteExtent extent;
    LineStarts starts;
    const std::vector<std::uint64_t> lines = {0, 1, 2, 3, 4, 5, 9};
    // A fixed seed repeats the same edits in each run, so the step number in a failure message is
    // enough to reproduce it.
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // The lowest bits of a generator that wraps at a power of two repeat after very few steps,
        // so eight of them are dropped before the remainder is taken.
        return (seed >> 8) % n;
    };
    const char* inserts[] = {"a", "xyz", "\n", "(\n)", "\u00e9"};
    for (int step = 0; step < 400; ++step) {
        const std::uint64_t len = b.len_chars().value;
        // len + 1 choices make the text end itself a possible position, so text is also added
        // after the last char.
        const std::uint64_t at = next(static_cast<std::uint32_t>(len + 1));
        switch (next(6)) {
        case 0: case 1: case 2:
            b.apply_edits({Edit{inserts[next(5)], CharPos{at}, CharPos{at}}}, std::nullopt, EditKind::NeverMerged);
            break;
        case 3:
            // One to three chars go, cut off at the text end; when at equals len the range is
            // empty and nothing is deleted.
            b.apply_edits({Edit{"", CharPos{at}, CharPos{std::min(len, at + 1 + next(3))}}}, std::nullopt, EditKind::NeverMerged);
            break;
        case 4:  // two places at once
            b.apply_edits({Edit{"q", CharPos{0}, CharPos{0}}, Edit{"r", CharPos{len}, CharPos{len}}}, std::nullopt, EditKind::NeverMerged);
            break;
        default:
            // The notes change here without an edit, so the spans below bring no news of it and
            // the extent has to notice the new list by itself.
            notes.push_back({std::string(1 + next(4), 'n'), at, 1});
            if (notes.size() > 6) notes.erase(notes.begin());
            break;
        }
        b.refresh_tokens();  // hands the spans on, as the editor's remap does
        const std::vector<EditSpan> spans = std::move(b.edit_log);
        // A vector that was moved from has no specified contents, so it is cleared explicitly.
        // Spans left in the log would be applied to the notes a second time in the next step.
        b.edit_log.clear();
        for (const EditSpan& s : spans)
            for (LineNote& n : notes) n.pos = moved(n.pos, s);
        // The notes have already been moved by these spans. Extent and line starts get the same
        // spans before they are asked for figures, and both calls are made even when the list is
        // empty.
        extent.follow(spans, b);
        starts.follow(spans, b);
        ASSERT_DOUBLE_EQ(extent.widest(b, notes, 0.875), widest_by_hand(b, notes, 0.875)) << "step " << step;
        const std::vector<std::uint64_t>& got = starts.starts(b, lines);
        // A line past the end is expected to start at len + 1, which no real position reaches,
        // since the last one is len.
        for (std::size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(got[i], lines[i] >= b.len_lines() ? b.len_chars().value + 1 : b.line_to_char(LineIndex(lines[i])).value)
                << "step " << step << " line " << lines[i];
    }
    // A buffer put in place of another, with no edit in between.
    b = Buffer::from_text("a very long first line indeed\nb\nc\nd\ne\nf\n");
    EXPECT_DOUBLE_EQ(extent.widest(b, notes, 0.875), widest_by_hand(b, notes, 0.875));
    EXPECT_EQ(starts.starts(b, lines)[1], 30u);
}

TEST(TestBadges, RoomDecidesMessageIconOrNothing) {
    struct Case {
        float available;
        BadgeShow show;
    } cases[] = {
        {400, BadgeShow::Message}, {40, BadgeShow::Message}, {39.9f, BadgeShow::IconOnly},
        {0, BadgeShow::IconOnly},  {-0.1f, BadgeShow::Nothing}, {std::numeric_limits<float>::quiet_NaN(), BadgeShow::Nothing},
    };
    // The message needs 40 or more, and the icon alone fits from 0 up to that. Below zero, or with
    // NaN, for which comparisons are false, nothing is shown.
    for (const Case& c : cases) EXPECT_EQ(badge_show(c.available), c.show) << c.available;
}

TEST(InlineImages, SlotWidthKeepsTheRatioBetweenItsBounds) {
    const float cw = 9.6f;
    // The slot is four less than the row, 26 - 4 = 22, but not under 8. Its width follows the
    // image's ratio, 22 * 100 / 50 = 44, between 0.4 of the slot height, 8.8 here, and 16 cells.
    EXPECT_FLOAT_EQ(image_slot_height(26), 22);
    EXPECT_FLOAT_EQ(image_slot_height(6), 8);
    EXPECT_FLOAT_EQ(image_slot_width(26, cw, 1000, 10), 16 * cw);
    EXPECT_FLOAT_EQ(image_slot_width(26, cw, 10, 1000), 8.8f);
    EXPECT_FLOAT_EQ(image_slot_width(26, cw, 100, 50), 44);
    EXPECT_FLOAT_EQ(image_slot_width(26, cw, 100, 0), 16 * cw) << "a zero height counts as one pixel";
    // A row far taller than 40 cells: the bounds cross and the lower one wins.
    EXPECT_FLOAT_EQ(image_slot_width(1004, 2, 1000, 10), 400);
    EXPECT_TRUE(std::isfinite(image_slot_width(std::numeric_limits<float>::infinity(), cw, 1, 1)));

    // The box is 44 wide and ends two short of the 100 given; it is 22 high and starts two below
    // the 40.
    const BoxF box = inline_image_box(100, 40, 26, cw, 100, 50);
    EXPECT_EQ(box, (BoxF{54, 42, 98, 64}));
}

TEST(InlineImages, PreviewSizeAndLabel) {
    struct Case {
        std::uint32_t w, h;
        float pw, ph;
    } cases[] = {{100, 50, 200, 100}, {1600, 800, 320, 160}, {160, 320, 160, 320}, {0, 0, 0, 0}};
    // Images are enlarged at most twice, and neither side may exceed 320. Doubling 160 by 320
    // would give a height of 640, so it stays at its own size. An empty image has to give zeros
    // and not the result of a division by zero.
    for (const Case& c : cases) {
        const auto [pw, ph] = image_preview_size(c.w, c.h);
        EXPECT_FLOAT_EQ(pw, c.pw) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(ph, c.ph) << c.w << "x" << c.h;
    }
    EXPECT_EQ(image_size_label(100, 50), "100 \u00d7 50");
}

TEST(OverviewStrip, ShownOnlyWhenTheContentOverflows) {
    // An excess of exactly one point over the view height of 594 does not yet bring up the strip.
    EXPECT_FALSE(strip_geometry(0, 600, 800, 594, 595).shown);
    EXPECT_TRUE(strip_geometry(0, 600, 800, 594, 596).shown);
}

TEST(OverviewStrip, ALongFileHasTheShortestThumbAndMapsClicksAndDrags) {
    const float rh = 20, vh = 594;
    const std::uint64_t n = 10000;
    // The extra height past the last line lets the text scroll until three rows are left in view.
    const float content = static_cast<float>(n) * rh + (vh - 3 * rh);
    const StripGeometry g = strip_geometry(0, 600, 800, vh, content);
    ASSERT_TRUE(g.shown);
    // A thumb in proportion to the view would be under two points high here, so the minimum of 28
    // applies and leaves 600 - 28 = 572 to move in.
    EXPECT_FLOAT_EQ(g.thumb, 28);
    EXPECT_FLOAT_EQ(g.free, 572);
    EXPECT_FLOAT_EQ(g.left, 788);
    EXPECT_FLOAT_EQ(g.clicked(0, 599), g.max_scroll) << "the strip's bottom scrolls to the end";
    EXPECT_FLOAT_EQ(g.clicked(g.max_scroll, 0), 0);
    // A click centers the thumb on the pointer: 300 less half of 28 is 286, half of the free 572,
    // so the scroll is half of the maximum.
    EXPECT_NEAR(g.clicked(0, 300), g.max_scroll / 2, 1);

    const float half = g.max_scroll / 2;
    // A drag is relative to the scroll at its start: moving by half of the free track adds half of
    // the maximum.
    EXPECT_NEAR(g.dragged(half, g.free / 2), g.max_scroll, 1);
    EXPECT_NEAR(g.dragged(half, -g.free / 2), 0, 1);
    EXPECT_FLOAT_EQ(g.dragged(half, g.free), g.max_scroll) << "clamped at the end";
    EXPECT_FLOAT_EQ(g.dragged(half, -g.free), 0) << "clamped at the start";

    EXPECT_LT(g.line_y(n - 1, rh, n), g.track_top + g.track) << "the last line stays on the track";
    EXPECT_FLOAT_EQ(g.line_y(0, rh, n), 0);
    EXPECT_FLOAT_EQ(g.thumb_top(g.max_scroll), g.free);
}

TEST(OverviewStrip, AnEditorShorterThanAThumbNeverMovesOrBreaksTheOffset) {
    // The one-line Interactions input: 24 points high, content overflowing.
    const StripGeometry g = strip_geometry(100, 124, 500, 24, 200);
    ASSERT_TRUE(g.shown);
    // The track is 24 high and the thumb 28, so there is no free track to divide by. Clicks and
    // drags must hand back the scroll they were given, 17, even for a NaN position.
    EXPECT_LE(g.free, 0);
    for (float dy : {-50.0f, 0.0f, 3.0f, 1e30f}) EXPECT_EQ(g.dragged(17, dy), 17);
    for (float y : {90.0f, 112.0f, 124.0f, std::numeric_limits<float>::quiet_NaN()}) EXPECT_EQ(g.clicked(17, y), 17);
    EXPECT_TRUE(std::isfinite(g.thumb_top(17)));
    const StripGeometry flat = strip_geometry(0, 0, 10, 0, 0);
    EXPECT_FALSE(flat.shown);
    // With all heights zero the mapping still has to give a finite number, not 0 / 0.
    EXPECT_TRUE(std::isfinite(flat.line_y(5, 20, 10)));
}

}  // namespace
}  // namespace vandrel::editor
