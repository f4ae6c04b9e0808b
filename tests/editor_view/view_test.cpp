// The editor's UI-free core: decorations moved through edits, the gutter,
// scrolling and its clamps, scroll requests, the call-head report, the
// coloured text of a line and the caret's blink and glide.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <limits>
#include <string>

#include "editor_view/view.h"
#include "support/char_spans.h"

namespace vandrel::editor_view {
namespace {

// ---------------------------------------------------------------------------
// Decorations through edits
// ---------------------------------------------------------------------------

editor::EditSpan sp(std::uint64_t start, std::uint64_t old_end, std::uint64_t new_len) {
    return {CharPos{start}, CharPos{old_end}, CharCount{new_len}};
}

struct RemapCase {
    const char* name;
    editor::EditSpan span;
    editor::CharSpan before;
    editor::CharSpan after;
};

TEST(MapRange, MovesRangesByTheStartAndEndRules) {
    const RemapCase cases[] = {
        {"edit after the range", sp(20, 25, 1), cspan(5, 10), cspan(5, 10)},
        {"insert right before the start joins", sp(5, 5, 1), cspan(5, 10), cspan(5, 11)},
        {"insert right after the end joins", sp(10, 10, 1), cspan(5, 10), cspan(5, 11)},
        {"insert before shifts", sp(2, 2, 3), cspan(5, 10), cspan(8, 13)},
        {"deletion before shifts back", sp(0, 3, 0), cspan(5, 10), cspan(2, 7)},
        {"replacement inside grows and shrinks the end", sp(6, 8, 5), cspan(5, 10), cspan(5, 13)},
        {"replacement over the start collapses it onto the edit", sp(3, 7, 1), cspan(5, 10), cspan(3, 7)},
        {"replacement over the end moves it behind the new text", sp(8, 12, 2), cspan(5, 10), cspan(5, 10)},
        {"deletion of the whole range leaves an empty one", sp(4, 11, 0), cspan(5, 10), cspan(4, 4)},
        {"empty range with an insert at it", sp(5, 5, 2), cspan(5, 5), cspan(5, 7)},
    };
    for (const auto& c : cases) EXPECT_EQ(map_range(c.before, c.span), c.after) << c.name;
}

TEST(MapRange, TouchRuleIgnoresInsertionsAtTheEdges) {
    EXPECT_FALSE(span_touches(sp(5, 5, 1), cspan(5, 10)));
    EXPECT_FALSE(span_touches(sp(10, 10, 1), cspan(5, 10)));
    EXPECT_TRUE(span_touches(sp(6, 6, 1), cspan(5, 10)));
    EXPECT_TRUE(span_touches(sp(9, 12, 0), cspan(5, 10)));
    EXPECT_FALSE(span_touches(sp(10, 12, 0), cspan(5, 10)));
    // A malformed span (end before start) is an insertion, and huge values saturate.
    EXPECT_EQ(map_start(7, sp(9, 3, 2)), 7u);
    const auto max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(map_end(max - 1, sp(0, 0, 10)), max);
}

editor::Problem problem(std::string message, std::uint64_t start, std::uint64_t end, editor::Severity severity,
                editor::ProblemOrigin origin) {
    editor::Problem p;
    p.message = std::move(message);
    p.range = cspan(start, end);
    p.severity = severity;
    p.origin = origin;
    return p;
}

editor::CheckOverlay overlay(std::vector<editor::BindingArrow> arrows, std::vector<editor::OverlayRange> unused) {
    editor::CheckOverlay o;
    o.arrows = std::move(arrows);
    o.unused = std::move(unused);
    return o;
}

Editor editor_over(std::string_view text) { return Editor::make(text, widget_id("editor", 0)); }

TEST(RemapDecorations, RunErrorsGoWhenTouchedCheckSyntaxProblemsStay) {
    Editor e = editor_over("(define x 1)\n(car y)\n");
    e.problems = {
        problem("run error", 14, 19, editor::Severity::Error, editor::ProblemOrigin::Run),
        problem("check error", 14, 19, editor::Severity::Error, editor::ProblemOrigin::CheckSyntax),
        problem("run error elsewhere", 0, 7, editor::Severity::Error, editor::ProblemOrigin::Run),
    };
    e.test_badges = {{"failed", cspan(14, 21), true}, {"", cspan(0, 12), false}};
    e.marked_ranges = {{cspan(14, 19), editor::MarkKind::RunError}};
    e.line_notes = {{"note", 16, 0}};
    e.hover_info = editor::HoverInfo{cspan(15, 16), {"doc"}};
    e.check_overlay = overlay({{cspan(8, 9), cspan(16, 17), editor::BindingArrow::Kind::Lexical}}, {{cspan(8, 9), ""}});
    e.edit_pos = 16;
    // Replace "car" by "first" (14..17 → 5 chars).
    e.buffer.replace_ranges(std::vector<editor::Selection>{{CharPos{14}, CharPos{17}}}, "first");
    e.remap_decorations();
    EXPECT_TRUE(e.buffer.edit_log.empty());
    ASSERT_EQ(e.problems.size(), 2u);
    EXPECT_EQ(e.problems[0].message, "check error");
    EXPECT_EQ(e.problems[0].range.start.value, 14u);
    EXPECT_EQ(e.problems[0].range.end.value, 21u);
    EXPECT_EQ(e.problems[1].message, "run error elsewhere");
    EXPECT_EQ(e.problems[1].range.end.value, 7u);
    ASSERT_EQ(e.test_badges.size(), 1u);
    EXPECT_EQ(e.test_badges[0].range.start.value, 0u);
    EXPECT_EQ(e.marked_ranges[0], (editor::MarkedRange{cspan(14, 21), editor::MarkKind::RunError}));
    EXPECT_EQ(e.line_notes[0].pos, 14u);  // inside the replaced text: onto its start
    EXPECT_EQ(e.hover_info->range.start.value, 14u);
    EXPECT_EQ(e.hover_info->range.end.value, 19u);
    EXPECT_EQ(e.check_overlay->arrows[0].to, (cspan(14, 19)));
    EXPECT_EQ(e.check_overlay->unused[0].range, (cspan(8, 9)));
    EXPECT_EQ(e.edit_pos, 19u);
}

TEST(RemapDecorations, TypingAtAProblemsEdgesExtendsItAndSpansApplyInLogOrder) {
    Editor e = editor_over("abc def ghi");
    e.problems = {problem("p", 4, 7, editor::Severity::Warning, editor::ProblemOrigin::CheckSyntax)};
    e.buffer.set_selections(editor::SelectionSet::single(CharPos{7}, CharPos{7}));
    e.buffer.type_text("X", false);  // right after the end
    e.buffer.set_selections(editor::SelectionSet::single(CharPos{4}, CharPos{4}));
    e.buffer.type_text("Y", false);  // right before the start
    e.remap_decorations();
    EXPECT_EQ(e.buffer.text(), "abc YdefX ghi");
    EXPECT_EQ(e.problems[0].range.start.value, 4u);
    EXPECT_EQ(e.problems[0].range.end.value, 9u);
}

// A reload or Revert puts a whole text in place of the old one, and Undo
// brings the old one back: decorations move only where the texts differ,
// instead of spreading over the whole file.
TEST(RemapDecorations, AWholeTextPutInPlaceMovesThemOnlyWhereTheTextsDiffer) {
    const std::string text = "(define x 1)\n(car y)";  // (car y) is 13..20
    Editor e = editor_over(text);
    e.problems = {problem("check", 13, 20, editor::Severity::Error, editor::ProblemOrigin::CheckSyntax)};
    e.marked_ranges = {{cspan(13, 20), editor::MarkKind::RunError}, {cspan(1, 12), editor::MarkKind::StepperExpr}};
    e.check_overlay = overlay({{cspan(8, 9), cspan(18, 19), editor::BindingArrow::Kind::Lexical}}, {});

    e.buffer.set_text(text);  // the same text again
    e.remap_decorations();
    EXPECT_EQ(e.problems[0].range, cspan(13, 20));
    EXPECT_EQ(e.marked_ranges[0].range, cspan(13, 20));
    EXPECT_EQ(e.marked_ranges[1].range, cspan(1, 12));

    e.buffer.set_text(";; new\n" + text);  // 7 chars more in front
    e.remap_decorations();
    EXPECT_EQ(e.problems[0].range, cspan(20, 27));
    EXPECT_EQ(e.marked_ranges[0].range, cspan(20, 27));
    EXPECT_EQ(e.marked_ranges[1].range, cspan(8, 19));
    EXPECT_EQ(e.check_overlay->arrows[0].from, cspan(15, 16));
    EXPECT_EQ(e.check_overlay->arrows[0].to, cspan(25, 26));

    ASSERT_TRUE(e.buffer.undo());
    e.remap_decorations();
    EXPECT_EQ(e.buffer.text(), text);
    EXPECT_EQ(e.problems[0].range, cspan(13, 20));
    EXPECT_EQ(e.marked_ranges[1].range, cspan(1, 12));
    ASSERT_TRUE(e.buffer.redo());
    e.remap_decorations();
    EXPECT_EQ(e.problems[0].range, cspan(20, 27));
}

// A breakpoint belongs to the code on its line: edits above move it with
// that code, a line opened right before it pushes it on, and it goes only
// with its whole line. Undo and redo carry it back and forth, a line taken
// with its text included.
TEST(RemapDecorations, BreakpointsFollowTheirText) {
    // Lines start at 0, 13 (blank), 14, 28 ("  (* x 2))", code at 30) and 39.
    const std::string program = "#lang racket\n\n(define (f x)\n  (* x 2))\n(f 1)\n";
    struct Case {
        const char* name;
        std::string text;
        std::set<std::uint64_t> before;
        std::uint64_t start, end;
        std::string inserted;
        std::set<std::uint64_t> after;
        std::set<std::uint64_t> undone;  // after Undo
    };
    const Case cases[] = {
        {"the #lang line and the blank after it go", program, {3, 4}, 0, 14, "", {1, 2}, {3, 4}},
        {"a #lang line comes in front", "(define (f x)\n  (* x 2))\n", {0, 1}, 0, 0, "#lang racket\n\n", {2, 3}, {0, 1}},
        {"a line broken right before the code", program, {4}, 39, 39, "\n", {5}, {4}},
        {"typing on the line", program, {3}, 30, 30, "+ 1 ", {3}, {3}},
        {"indenting the line", program, {4}, 39, 39, "  ", {4}, {4}},
        {"many lines pasted above", program, {3}, 14, 14, "(a)\n(b)\n(c)\n", {6}, {3}},
        {"a line deleted above", program, {3, 4}, 14, 28, "", {2, 3}, {3, 4}},
        {"its own line deleted", program, {3}, 28, 39, "", {}, {3}},
        {"the last line deleted with the break before it", "(a)\n(b)", {1}, 3, 7, "", {}, {1}},
        {"its line joined to the one above", program, {3}, 27, 28, "", {2}, {3}},
        {"a blank line's break deleted", program, {1}, 13, 14, "", {}, {1}},
        {"a selection from the line above into it replaced", program, {3}, 20, 32, "X", {2}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e = editor_over(c.text);
        for (std::uint64_t line : c.before) e.toggle_breakpoint(line);
        ASSERT_EQ(e.breakpoints, c.before);
        e.buffer.apply_edits({editor::Edit{c.inserted, CharPos{c.start}, CharPos{c.end}}}, std::nullopt,
                             editor::EditKind::NeverMerged);
        e.remap_decorations();
        EXPECT_EQ(e.breakpoints, c.after);
        ASSERT_TRUE(e.buffer.undo());
        e.remap_decorations();
        EXPECT_EQ(e.breakpoints, c.undone);
        ASSERT_TRUE(e.buffer.redo());
        e.remap_decorations();
        EXPECT_EQ(e.breakpoints, c.after);
    }
}

// A line set or cleared straight in the set counts in the text as it stands
// when the decorations are next moved; a line past the end is dropped.
TEST(RemapDecorations, BreakpointsSetDirectlyAreLinesOfTheTextAsItStands) {
    Editor e = editor_over("(a)\n(b)\n(c)\n");
    e.breakpoints = {1, 9};
    e.remap_decorations();
    EXPECT_EQ(e.breakpoints, (std::set<std::uint64_t>{1}));
    e.buffer.apply_edits({editor::Edit{"(z)\n", CharPos{0}, CharPos{0}}}, std::nullopt, editor::EditKind::NeverMerged);
    e.remap_decorations();
    EXPECT_EQ(e.breakpoints, (std::set<std::uint64_t>{2}));
    e.breakpoints.erase(2);
    e.breakpoints.insert(0);
    e.remap_decorations();
    EXPECT_EQ(e.breakpoints, (std::set<std::uint64_t>{0}));
    e.toggle_breakpoint(0);
    EXPECT_TRUE(e.breakpoints.empty());
}

// Select All and typing runs every mark into the typed text or drops it;
// Undo brings each back to its own code, Redo to what the typing left,
// however often. Marks set since (a new run's) are followed instead.
TEST(RemapDecorations, MarksComeBackWithTheirTextOnUndoAndRedo) {
    const std::string text = "(define (g x) (* x 2))\n(g 1 2)";  // (g 1 2) is 23..30
    Editor e = editor_over(text);
    e.problems = {problem("g: expects only 1 argument", 23, 30, editor::Severity::Error, editor::ProblemOrigin::Run),
                  problem("check", 14, 21, editor::Severity::Warning, editor::ProblemOrigin::CheckSyntax)};
    e.test_badges = {{"", cspan(0, 22), false}};
    e.marked_ranges = {{cspan(23, 30), editor::MarkKind::RunError}, {cspan(9, 10), editor::MarkKind::Uncovered}};
    e.line_notes = {{"note", 26, 1}};
    e.toggle_breakpoint(1);
    const std::vector<editor::Problem> problems = e.problems;
    const std::vector<editor::MarkedRange> marks = e.marked_ranges;

    e.buffer.set_selections(editor::SelectionSet::single(CharPos{0}, e.buffer.end_pos()));
    e.buffer.type_text("x", true);
    e.remap_decorations();
    const std::vector<editor::MarkedRange> typed_marks = e.marked_ranges;
    EXPECT_EQ(typed_marks, (std::vector<editor::MarkedRange>{{cspan(0, 1), editor::MarkKind::RunError},
                                                             {cspan(0, 1), editor::MarkKind::Uncovered}}));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(e.buffer.undo());
        e.remap_decorations();
        EXPECT_EQ(e.buffer.text(), text);
        EXPECT_EQ(e.problems, problems);
        EXPECT_EQ(e.marked_ranges, marks);
        EXPECT_EQ(e.test_badges, (std::vector<editor::TestBadge>{{"", cspan(0, 22), false}}));
        EXPECT_EQ(e.line_notes, (std::vector<editor::LineNote>{{"note", 26, 1}}));
        EXPECT_EQ(e.breakpoints, (std::set<std::uint64_t>{1}));
        ASSERT_TRUE(e.buffer.redo());
        e.remap_decorations();
        EXPECT_EQ(e.buffer.text(), "x");
        EXPECT_EQ(e.marked_ranges, typed_marks);
    }

    // Check Syntax of the typed text changes nothing of that.
    e.problems.push_back(problem("x: undefined", 0, 1, editor::Severity::Error, editor::ProblemOrigin::CheckSyntax));
    ASSERT_TRUE(e.buffer.undo());
    e.remap_decorations();
    EXPECT_EQ(e.problems, problems);
    ASSERT_TRUE(e.buffer.redo());
    e.remap_decorations();

    // A run of the typed text marks it anew: Undo follows the new mark.
    e.forget_run_results();
    e.marked_ranges.push_back({cspan(0, 1), editor::MarkKind::RunError});
    ASSERT_TRUE(e.buffer.undo());
    e.remap_decorations();
    EXPECT_EQ(e.marked_ranges, (std::vector<editor::MarkedRange>{{cspan(0, 30), editor::MarkKind::RunError}}));
}

TEST(RemapDecorations, ForgettingARunsResultsKeepsCheckSyntaxAndTheStepper) {
    Editor e = editor_over("(define x 1)\n(car y)");
    e.problems = {problem("run", 13, 20, editor::Severity::Error, editor::ProblemOrigin::Run),
                  problem("check", 8, 9, editor::Severity::Warning, editor::ProblemOrigin::CheckSyntax)};
    e.test_badges = {{"", cspan(0, 12), false}};
    e.marked_ranges = {{cspan(13, 20), editor::MarkKind::RunError},
                       {cspan(0, 12), editor::MarkKind::StepperExpr},
                       {cspan(1, 7), editor::MarkKind::Uncovered},
                       {cspan(13, 20), editor::MarkKind::PausePos}};
    e.forget_run_results();
    ASSERT_EQ(e.problems.size(), 1u);
    EXPECT_EQ(e.problems[0].message, "check");
    EXPECT_TRUE(e.test_badges.empty());
    EXPECT_EQ(e.marked_ranges, (std::vector<editor::MarkedRange>{{cspan(0, 12), editor::MarkKind::StepperExpr}}));
}

// A place recorded for an older text (a run's, a stepper's) is followed
// through the edits since, as the badges are, or dropped when an edit
// touched it or its text is not known; Undo brings it back only by
// following the undoing edit.
TEST(FollowPlace, FollowsTheEditsSinceItsTextOrIsDropped) {
    Editor e = editor_over("(define x 1)\n(car y)");  // (car y) at 13..20
    e.remap_decorations();
    const std::uint64_t ran = e.buffer.version;
    EXPECT_EQ(e.follow_place(cspan(13, 20), ran), cspan(13, 20));

    e.buffer.set_text(";; new\n(define x 1)\n(car y)");  // 7 chars more in front
    EXPECT_EQ(e.follow_place(cspan(13, 20), ran), cspan(20, 27));
    EXPECT_EQ(e.follow_place(cspan(13, 13), ran), cspan(20, 20));
    ASSERT_TRUE(e.buffer.undo());
    EXPECT_EQ(e.follow_place(cspan(13, 20), ran), cspan(13, 20));
    const std::uint64_t undone = e.buffer.version;

    // An edit inside the place leaves no text of its own to point at.
    e.buffer.set_text("(define x 1)\n(car z)");
    EXPECT_EQ(e.follow_place(cspan(13, 20), ran), std::nullopt);
    EXPECT_EQ(e.follow_place(cspan(13, 20), undone), std::nullopt);
    EXPECT_EQ(e.follow_place(cspan(0, 12), ran), cspan(0, 12));
    EXPECT_EQ(e.follow_place(cspan(18, 18), ran), std::nullopt);

    // Two edits the editor took in one go: the text between them was never
    // seen, so a place of it is not known; one of the text before both is.
    const std::uint64_t before = e.buffer.version;
    e.buffer.set_text(";\n(define x 1)\n(car z)");
    e.buffer.set_text(";\n;\n(define x 1)\n(car z)");
    EXPECT_EQ(e.follow_place(cspan(1, 7), before + 1), std::nullopt);
    EXPECT_EQ(e.follow_place(cspan(1, 7), before), cspan(5, 11));
    // A version the text never had.
    EXPECT_EQ(e.follow_place(cspan(1, 7), e.buffer.version + 1), std::nullopt);
}

// The way back: a character of the text now stands where it stood in an
// older text, the edits since undone; one typed since has no place there.
TEST(PlaceAtVersion, UndoesTheEditsSinceOrHasNoPlace) {
    Editor e = editor_over("(define x 1)\n(car y)");
    e.remap_decorations();
    const std::uint64_t ran = e.buffer.version;
    EXPECT_EQ(e.place_at_version(CharPos{13}, ran), CharPos{13});

    e.buffer.set_selections(editor::SelectionSet::single(CharPos{0}, CharPos{0}));
    e.buffer.paste(";; new\n");  // 7 chars in front
    e.buffer.set_selections(editor::SelectionSet::single(CharPos{25}, CharPos{26}));
    e.buffer.paste("zz");  // y of (car y) replaced: "(car zz)" at 20
    struct Case {
        std::uint64_t now;
        std::optional<std::uint64_t> then;
    } cases[] = {
        {0, std::nullopt}, {6, std::nullopt},  // the comment typed since
        {7, 0}, {20, 13}, {24, 17},            // text kept, behind it
        {25, std::nullopt}, {26, std::nullopt},  // the replacement
        {27, 19},                              // the closing paren
    };
    for (const Case& c : cases) {
        const auto then = e.place_at_version(CharPos{c.now}, ran);
        EXPECT_EQ(then ? std::optional(then->value) : std::nullopt, c.then) << c.now;
        // Followed forward again, a place starts where it is now.
        if (then) {
            const auto back = e.follow_place(editor::CharSpan{*then, *then + CharCount{1}}, ran);
            EXPECT_EQ(back ? std::optional(back->start.value) : std::nullopt, c.now);
        }
    }
    // A version the text never had.
    EXPECT_EQ(e.place_at_version(CharPos{20}, e.buffer.version + 1), std::nullopt);
    // Two edits the editor took in one go: the text between them was never
    // seen; the text before both was.
    const std::uint64_t before = e.buffer.version;
    for (int i = 0; i < 2; ++i) {
        e.buffer.set_selections(editor::SelectionSet::single(CharPos{0}, CharPos{0}));
        e.buffer.paste(";\n");
    }
    EXPECT_EQ(e.place_at_version(CharPos{4}, before + 1), std::nullopt);
    EXPECT_EQ(e.place_at_version(CharPos{4}, before), CharPos{0});
    EXPECT_EQ(e.place_at_version(CharPos{2}, before), std::nullopt);
}

TEST(RemapDecorations, ForgettingTheChecksResultsKeepsTheRunsAndMarks) {
    Editor e = editor_over("(define x 1)\n(car y)");
    e.problems = {problem("run", 13, 20, editor::Severity::Error, editor::ProblemOrigin::Run),
                  problem("check", 8, 9, editor::Severity::Warning, editor::ProblemOrigin::CheckSyntax)};
    e.check_overlay = editor::CheckOverlay{};
    e.check_overlay->arrows.push_back({cspan(8, 9), cspan(18, 19), editor::BindingArrow::Kind{}});
    e.marked_ranges = {{cspan(13, 20), editor::MarkKind::RunError}};
    const std::uint64_t version = e.check_overlay_version;
    e.forget_check_results();
    ASSERT_EQ(e.problems.size(), 1u);
    EXPECT_EQ(e.problems[0].message, "run");
    EXPECT_FALSE(e.check_overlay);
    EXPECT_NE(e.check_overlay_version, version);
    EXPECT_EQ(e.marked_ranges.size(), 1u);
}

TEST(Editor, SelectRangeClampsAndScrollsToTheAnchorLine) {
    Editor e = editor_over("ab\ncd\nf");  // 7 chars
    e.select_range(10, 5);
    ASSERT_EQ(e.buffer.selections.size(), 1u);
    EXPECT_EQ(e.buffer.selections[0], (editor::Selection{CharPos{7}, CharPos{5}}));
    EXPECT_EQ(e.scroll_to_line, 2u);
    EXPECT_TRUE(e.center_on_scroll);
}

// ---------------------------------------------------------------------------
// Gutter and metrics
// ---------------------------------------------------------------------------

TEST(Gutter, GrowsOneCellPerDigitFromHundred) {
    struct Case {
        std::uint64_t lines;
        bool numbers;
        bool repl;
        float width;
    } cases[] = {
        {1, true, false, 2 * 8 + 40},      {50, true, false, 2 * 8 + 40},   {99, true, false, 2 * 8 + 40},
        {100, true, false, 3 * 8 + 40},    {999, true, false, 3 * 8 + 40},  {1000, true, false, 4 * 8 + 40},
        {100000, true, false, 6 * 8 + 40}, {1000, false, false, 26},        {5, false, false, 26},
        {1000, true, true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gutter_width(c.lines, 8, c.numbers, c.repl), c.width) << c.lines << " " << c.numbers;
    const ViewMetrics m = view_metrics(Rect{{10, 20}, {810, 620}}, 16, 8, 26, true, false, 100);
    EXPECT_EQ(m.gutter_right, 10 + 64);
    EXPECT_EQ(m.origin, (Vec2{80, 26}));
    EXPECT_EQ(m.view_height, 594);
    EXPECT_EQ(m.scroll_space, 594 - 3 * 26);
    const ViewMetrics r = view_metrics(Rect{{10, 20}, {810, 620}}, 16, 8, 26, true, true, 100);
    EXPECT_EQ(r.origin, (Vec2{10, 20}));
    EXPECT_EQ(r.scroll_space, 0);
}

TEST(Gutter, RowHeightRoundsHalvesAwayFromZeroAndSurvivesNan) {
    EXPECT_EQ(row_height_for(16, 1.6f), 26);  // 25.6
    EXPECT_EQ(row_height_for(15, 1.5f), 23);  // 22.5
    EXPECT_EQ(row_height_for(16, std::numeric_limits<float>::quiet_NaN()), 16);
    EXPECT_EQ(row_height_for(16, 0), 1);
}

// ---------------------------------------------------------------------------
// Scrolling
// ---------------------------------------------------------------------------

std::string numbered_lines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "(line " + std::to_string(i) + ")\n";
    s.pop_back();
    return s;
}

// An editor of `n` lines shown in 800 × 406 points (view height 400, rows of 20).
struct Scrolled {
    Editor e;
    ViewMetrics m;
    explicit Scrolled(int n, bool repl = false) : e(editor_over(numbered_lines(n))) {
        m = view_metrics(Rect{{0, 0}, {800, repl ? 400.0f : 406.0f}}, 16, 8, 20, true, repl, e.buffer.len_lines());
        e.text_origin = m.origin;
        e.row_height = m.row_height;
        e.char_width = m.char_width;
    }
};

TEST(Scroll, ClampKeepsTheLastLineOnTheThirdRowAndOffsetsFinite) {
    Scrolled s(200);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    s.e.scroll = {-50, 1e9f};
    s.e.scroll_pass(s.m, true);
    EXPECT_EQ(s.e.scroll.x, 0);
    EXPECT_EQ(s.e.scroll.y, 200 * 20 + (400 - 60) - 400);
    const float last_row = (199 * 20 - s.e.scroll.y) / 20;
    EXPECT_EQ(last_row, 2);  // third row
    for (Vec2 bad : {Vec2{nan, nan}, Vec2{inf, -inf}, Vec2{-inf, inf}}) {
        s.e.scroll = bad;
        s.e.scroll_pass(s.m, true);
        EXPECT_TRUE(std::isfinite(s.e.scroll.x) && std::isfinite(s.e.scroll.y));
        EXPECT_GE(s.e.scroll.y, 0);
    }
    s.e.apply_wheel({nan, inf}, false, 1.0);
    s.e.scroll_pass(s.m, true);
    EXPECT_TRUE(std::isfinite(s.e.scroll.x) && std::isfinite(s.e.scroll.y));

    Scrolled r(200, true);  // the Interactions input stops with its last line at the bottom
    r.e.scroll.y = 1e9f;
    r.e.scroll_pass(r.m, false);
    EXPECT_EQ(r.e.scroll.y, 200 * 20 - 400);

    Scrolled shortbuf(5);  // a short text still scrolls its last line up to the third row
    shortbuf.e.scroll.y = 1000;
    shortbuf.e.scroll_pass(shortbuf.m, true);
    EXPECT_EQ(shortbuf.e.scroll.y, 5 * 20 + 340 - 400);
}

TEST(Scroll, ScrollToLineMovesOnlyForLinesOutOfView) {
    Scrolled s(200);
    s.e.scroll.y = 200;
    s.e.scroll_to_line = 15;  // rows 10..30 are in view: nothing moves
    s.e.reveal_caret = true;
    s.e.scroll_pass(s.m, true);
    EXPECT_EQ(s.e.scroll.y, 200);
    EXPECT_FALSE(s.e.scroll_to_line);
    EXPECT_FALSE(s.e.reveal_caret);

    s.e.scroll_to_line = 100;
    s.e.scroll_pass(s.m, true);
    EXPECT_EQ(s.e.scroll.y, 100 * 20 - 0.35f * 400);

    s.e.scroll_to_line = 101;  // in view, but centring is asked for
    s.e.center_on_scroll = true;
    s.e.scroll_pass(s.m, true);
    EXPECT_EQ(s.e.scroll.y, 101 * 20 - 0.35f * 400);
    EXPECT_FALSE(s.e.center_on_scroll);

    s.e.scroll_to_line = 0;  // negative offset clamped
    s.e.center_on_scroll = true;
    s.e.scroll_pass(s.m, true);
    EXPECT_EQ(s.e.scroll.y, 0);

    s.e.scroll_to_line = 1'000'000;  // past the end: clamped to the last scroll position
    s.e.scroll_pass(s.m, true);
    EXPECT_EQ(s.e.scroll.y, 200 * 20 + 340 - 400);
}

TEST(Scroll, RevealingTheCaretKeepsTwoRowsOfMargin) {
    Scrolled s(200);
    s.e.buffer.set_selections(editor::SelectionSet::single(s.e.buffer.line_to_char(LineIndex(40)), s.e.buffer.line_to_char(LineIndex(40))));
    s.e.reveal_caret = true;
    s.e.scroll_pass(s.m, true);
    EXPECT_EQ(s.e.scroll.y, 40 * 20 + 20 - 400 + 40);
    EXPECT_FALSE(s.e.reveal_caret);
    // A caret already well inside the view leaves it alone.
    const float y = s.e.scroll.y;
    s.e.buffer.set_selections(editor::SelectionSet::single(s.e.buffer.line_to_char(LineIndex(35)), s.e.buffer.line_to_char(LineIndex(35))));
    s.e.reveal_caret = true;
    s.e.scroll_pass(s.m, true);
    EXPECT_EQ(s.e.scroll.y, y);
    // The Interactions input never follows the caret.
    Scrolled r(200, true);
    r.e.buffer.set_selections(editor::SelectionSet::single(r.e.buffer.line_to_char(LineIndex(150)), r.e.buffer.line_to_char(LineIndex(150))));
    r.e.reveal_caret = true;
    r.e.scroll_pass(r.m, false);
    EXPECT_EQ(r.e.scroll.y, 0);
}

// A jump (select_range: errors, problems, links, Go to Line) lands anywhere
// in a line: the view follows the caret sideways as well as up and down.
TEST(Scroll, AJumpRevealsTheCaretsColumn) {
    Editor e = editor_over("(a)\n" + std::string(300, 'x') + "\n(b)\n");
    const ViewMetrics m = view_metrics(Rect{{0, 0}, {800, 406}}, 16, 8, 20, true, false, e.buffer.len_lines());
    e.text_origin = m.origin;
    e.row_height = m.row_height;
    e.char_width = m.char_width;
    e.scroll.x = 1500;  // scrolled right on the long line
    e.select_range(306, 306);  // line 3, column 1
    e.scroll_pass(m, true);
    EXPECT_EQ(e.scroll.x, 0);
    e.select_range(4 + 250, 4 + 250);  // the long line, column 250
    e.scroll_pass(m, true);
    const float x = e.column_x(1, 250);
    EXPECT_GE(x, e.text_origin.x);
    EXPECT_LE(x, m.rect_right);
    // A column in view leaves the view alone.
    const float before = e.scroll.x;
    e.select_range(4 + 240, 4 + 240);
    e.scroll_pass(m, true);
    EXPECT_EQ(e.scroll.x, before);
}

TEST(Scroll, WheelLocksToTheDominantAxis) {
    Scrolled s(10);
    Editor& e = s.e;
    e.apply_wheel({-30, -5}, false, 1.0);  // mostly horizontal: locks horizontal
    EXPECT_EQ(e.wheel_axis, WheelAxis::Horizontal);
    EXPECT_EQ(e.scroll, (Vec2{30, 0}));
    e.apply_wheel({-5, -12}, false, 1.1);  // vertical part not yet 3× the horizontal
    EXPECT_EQ(e.scroll, (Vec2{35, 0}));
    e.apply_wheel({-2, -12}, false, 1.2);  // now it is: switch to vertical
    EXPECT_EQ(e.wheel_axis, WheelAxis::Vertical);
    EXPECT_EQ(e.scroll, (Vec2{35, 12}));
    e.apply_wheel({-20, -10}, false, 2.0);  // lock expired: decided afresh
    EXPECT_EQ(e.wheel_axis, WheelAxis::Horizontal);
    EXPECT_EQ(e.scroll, (Vec2{55, 12}));
    e.apply_wheel({0, -7}, true, 2.1);  // Shift turns the wheel horizontal
    EXPECT_EQ(e.scroll, (Vec2{62, 12}));
    e.hover_rest = std::pair{Vec2{1, 1}, 0.0};
    e.apply_wheel({0, 3}, false, 5.0);
    EXPECT_FALSE(e.hover_rest);
}

TEST(Scroll, VisibleLinesAreTheViewPlusOne) {
    Scrolled s(200);
    s.e.scroll.y = 205;
    EXPECT_EQ(s.e.visible_lines(s.m), (std::pair<std::uint64_t, std::uint64_t>{10, 31}));
    Scrolled few(3);
    EXPECT_EQ(few.e.visible_lines(few.m), (std::pair<std::uint64_t, std::uint64_t>{0, 2}));
}

TEST(Scroll, ColumnXUsesLaidOutRowsElseTheCellGrid) {
    Scrolled s(10);
    s.e.scroll.x = 16;
    EXPECT_EQ(s.e.column_x(3, 5), s.m.origin.x - 16 + 40);
    s.e.row_cache[3] = LaidOutRow{{0, 9, 20}, 16, {}, 0, 2};
    EXPECT_EQ(s.e.column_x(3, 1), s.m.origin.x - 16 + 9);
    EXPECT_EQ(s.e.column_x(3, 99), s.m.origin.x - 16 + 20);  // past the row's end: its end
}

TEST(CallHead, QueuedOnceWhenTheCallAroundTheCaretChanges) {
    Editor e = editor_over("(map f (filter odd? xs))");
    auto call_heads = [&e] {
        std::vector<std::string> out;
        for (const auto& r : e.requests)
            if (auto* c = std::get_if<EditorRequest::CallHead>(&r.value)) out.push_back(c->name);
        return out;
    };
    e.buffer.set_selections(editor::SelectionSet::single(CharPos{6}, CharPos{6}));
    e.report_call_head(true);
    e.report_call_head(true);
    EXPECT_EQ(call_heads(), std::vector<std::string>{"map"});
    e.buffer.set_selections(editor::SelectionSet::single(CharPos{20}, CharPos{20}));
    e.report_call_head(false);  // without focus nothing changes
    EXPECT_EQ(call_heads().size(), 1u);
    e.report_call_head(true);
    EXPECT_EQ(call_heads(), (std::vector<std::string>{"map", "filter"}));
    // Leaving every call queues one empty head, so the box goes.
    e.buffer.set_selections(editor::SelectionSet::single(CharPos{0}, CharPos{0}));
    e.report_call_head(true);
    e.report_call_head(true);
    EXPECT_FALSE(e.last_call_head);
    EXPECT_EQ(call_heads(), (std::vector<std::string>{"map", "filter", ""}));
    e.buffer.set_selections(editor::SelectionSet::single(CharPos{20}, CharPos{20}));
    e.report_call_head(true);
    EXPECT_EQ(call_heads(), (std::vector<std::string>{"map", "filter", "", "filter"}));
}

// ---------------------------------------------------------------------------
// Coloured text of a line
// ---------------------------------------------------------------------------

Theme distinct_theme() {
    Theme t;
    std::uint8_t n = 10;
    auto next = [&n] { n += 7; return rgb(n, 255 - n, 100); };
    for (SyntaxStyle* s : {&t.syntax_keyword, &t.syntax_function, &t.syntax_variable, &t.syntax_string,
                           &t.syntax_string_escape, &t.syntax_string_regex, &t.syntax_number,
                           &t.syntax_constant_builtin, &t.syntax_symbol, &t.syntax_comment,
                           &t.syntax_punctuation_bracket, &t.syntax_operator, &t.syntax_variable_special,
                           &t.syntax_constant})
        s->color = next();
    t.syntax_comment.italic = true;
    t.editor_foreground = next();
    t.error = next();
    t.rainbow = {next(), next(), next()};
    return t;
}

struct Piece {
    std::string text;
    Color color;
    bool italic;
};

std::vector<Piece> pieces(const LineJob& job) {
    std::vector<Piece> out;
    for (const auto& r : job.runs) out.push_back({r.text, r.color, r.italic});
    return out;
}

Color color_of(const LineJob& job, std::string_view text) {
    for (const auto& r : job.runs)
        if (r.text == text) return r.color;
    ADD_FAILURE() << "no run " << text;
    return {};
}

// A comment runs past a lone CR, as Racket reads it: the next editor line is
// painted as comment up to the line feed.
TEST(LineLayout, ACommentSpansALoneCrLine) {
    const Theme theme = distinct_theme();
    Settings settings;
    const EditorParams params{theme, settings, 16, false};
    Editor e = editor_over("; a\r(b)\n(c)");
    const auto& toks = *e.buffer.tokens;
    EXPECT_EQ(color_of(line_layout_job(e, 0, params, toks), "; a"), theme.syntax_comment.color);
    const LineJob second = line_layout_job(e, 1, params, toks);
    ASSERT_EQ(second.runs.size(), 1u);
    EXPECT_EQ(second.runs[0].text, "(b)");
    EXPECT_EQ(second.runs[0].color, theme.syntax_comment.color);
    EXPECT_EQ(color_of(line_layout_job(e, 2, params, toks), "("), theme.rainbow[0]);
}

TEST(LineLayout, EachClassGetsItsThemeStyle) {
    const Theme theme = distinct_theme();
    Settings settings;
    const EditorParams params{theme, settings, 16, false};
    Editor e = editor_over("#lang racket\n(define (f x) (+ x \"s\\n\" 12 #t #:k 'q #rx\"a\")) ; c\n\t(g)\n\n");
    const auto& toks = *e.buffer.tokens;
    const LineJob first = line_layout_job(e, 0, params, toks);
    EXPECT_EQ(color_of(first, "#lang"), theme.syntax_keyword.color);
    EXPECT_EQ(color_of(first, "racket"), theme.syntax_variable_special.color);

    const LineJob job = line_layout_job(e, 1, params, toks);
    EXPECT_EQ(color_of(job, "define"), theme.syntax_keyword.color);
    EXPECT_EQ(color_of(job, "f"), theme.syntax_function.color);
    EXPECT_EQ(color_of(job, "x"), theme.syntax_variable.color);
    EXPECT_EQ(color_of(job, "+"), theme.syntax_operator.color);
    EXPECT_EQ(color_of(job, "\\n"), theme.syntax_string_escape.color);
    EXPECT_EQ(color_of(job, "12"), theme.syntax_number.color);
    EXPECT_EQ(color_of(job, "#t"), theme.syntax_constant_builtin.color);
    EXPECT_EQ(color_of(job, "#:k"), theme.syntax_constant.color);
    EXPECT_EQ(color_of(job, "'"), theme.syntax_punctuation_bracket.color);
    EXPECT_EQ(color_of(job, "q"), theme.syntax_symbol.color);
    EXPECT_EQ(color_of(job, "#rx\"a\""), theme.syntax_string_regex.color);
    EXPECT_EQ(color_of(job, " "), theme.editor_foreground);  // gaps are plain
    const auto all = pieces(job);
    EXPECT_TRUE(all.back().italic);
    EXPECT_EQ(all.back().text, "; c");
    EXPECT_EQ(all.back().color, theme.syntax_comment.color);
    // Brackets by depth: "(" of define at 0, "(" of (f x) at 1.
    EXPECT_EQ(all[0].color, theme.rainbow[0]);
    EXPECT_EQ(all[0].text, "(");
    EXPECT_EQ(all[3].text, "(");
    EXPECT_EQ(all[3].color, theme.rainbow[1]);
    std::string whole;
    for (const auto& p : all) whole += p.text;
    EXPECT_EQ(whole, e.buffer.line_text(LineIndex(1)).substr(0, whole.size()));

    const LineJob tabbed = line_layout_job(e, 2, params, toks);
    EXPECT_EQ(tabbed.runs[0].text, " ");  // a tab is one cell

    const LineJob empty = line_layout_job(e, 3, params, toks);
    ASSERT_EQ(empty.runs.size(), 1u);  // still one row of text height
    EXPECT_TRUE(empty.runs[0].text.empty());
}

TEST(LineLayout, MismatchedBracketsUseTheErrorColourEvenWithRainbow) {
    const Theme theme = distinct_theme();
    Settings settings;
    Editor e = editor_over("(a]\n(b)");
    for (bool rainbow : {true, false}) {
        settings.rainbow_brackets = rainbow;
        const EditorParams params{theme, settings, 16, false};
        const LineJob bad = line_layout_job(e, 0, params, *e.buffer.tokens);
        EXPECT_EQ(color_of(bad, "]"), theme.error);
        const LineJob good = line_layout_job(e, 1, params, *e.buffer.tokens);
        EXPECT_EQ(pieces(good)[0].color, rainbow ? theme.rainbow[0] : theme.syntax_punctuation_bracket.color);
    }
}

TEST(LineLayout, UnusedIdentifierRangesFadeTheSymbolStartingThere) {
    const Theme theme = distinct_theme();
    Settings settings;
    const EditorParams params{theme, settings, 16, false};
    Editor e = editor_over("(define (f x) 1)");
    e.check_overlay = overlay({}, {{cspan(9, 10), ""}, {cspan(11, 12), ""}, {cspan(1, 7), ""}});
    const LineJob job = line_layout_job(e, 0, params, *e.buffer.tokens);
    EXPECT_EQ(color_of(job, "f"), color_with_alpha(theme.syntax_function.color, 120));
    EXPECT_EQ(color_of(job, "x"), color_with_alpha(theme.syntax_variable.color, 120));
    EXPECT_EQ(color_of(job, "define"), theme.syntax_keyword.color);  // a core form is never faded
    e.check_overlay = overlay({}, {{cspan(10, 12), ""}});  // must start exactly at the token
    const LineJob none = line_layout_job(e, 0, params, *e.buffer.tokens);
    EXPECT_EQ(color_of(none, "x"), theme.syntax_variable.color);
}

TEST(LineLayout, ImagePlaceholdersGetASlot) {
    const Theme theme = distinct_theme();
    Settings settings;
    const EditorParams params{theme, settings, 16, false};
    Editor e = editor_over("a");
    e.row_height = 24;
    e.char_width = 8;
    InlineImage img;
    img.width = 40;
    img.height = 20;
    e.buffer.set_selections(editor::SelectionSet::single(CharPos{1}, CharPos{1}));
    e.insert_image(img);
    e.remap_decorations();
    const LineJob job = line_layout_job(e, 0, params, *e.buffer.tokens);
    ASSERT_EQ(job.runs.size(), 2u);
    EXPECT_EQ(job.runs[1].text, " ");
    EXPECT_EQ(job.runs[1].extra_spacing, 40 + 4 - 8);  // slot = 20 × 40 / 20
}

// ---------------------------------------------------------------------------
// Carets
// ---------------------------------------------------------------------------

TEST(Caret, BlinkScheduleFollowsTheLastChange) {
    struct Case {
        double elapsed;
        bool visible;
        double next;
    } cases[] = {
        {0.0, true, 0.6},   {0.5, true, 0.1},   {0.7, false, 0.43}, {1.0, false, 0.13},
        {1.2, true, 0.46},  {1.7, false, 0.49}, {2.25, true, 0.47},
    };
    for (const auto& c : cases) {
        const BlinkState b = caret_blink(true, 10 + c.elapsed, 10);
        EXPECT_EQ(b.visible, c.visible) << c.elapsed;
        ASSERT_TRUE(b.repaint_after);
        EXPECT_NEAR(*b.repaint_after, c.next, 1e-6) << c.elapsed;
    }
    EXPECT_GE(*caret_blink(true, 0.6 + 0.53 - 1e-12, 0).repaint_after, 0.01);  // never sooner than 10 ms
    EXPECT_EQ(caret_blink(false, 50, 0), (BlinkState{true, std::nullopt}));
    const BlinkState nan = caret_blink(true, std::numeric_limits<double>::quiet_NaN(), 0);
    EXPECT_TRUE(nan.visible);
}

TEST(Caret, SmoothCaretGlidesOnlyOverMidDistances) {
    EXPECT_FALSE(smooth_caret_step(std::nullopt, {10, 10}).moving);
    const CaretStep glide = smooth_caret_step(Vec2{0, 0}, {100, 0});
    EXPECT_TRUE(glide.moving);
    EXPECT_FLOAT_EQ(glide.pos.x, 45);
    const CaretStep far = smooth_caret_step(Vec2{0, 0}, {500, 0});
    EXPECT_EQ(far.pos, (Vec2{500, 0}));
    EXPECT_FALSE(far.moving);
    EXPECT_FALSE(smooth_caret_step(Vec2{0, 0.3f}, {0, 0}).moving);
    EXPECT_FALSE(smooth_caret_step(Vec2{std::numeric_limits<float>::quiet_NaN(), 0}, {1, 1}).moving);
}

}  // namespace
}  // namespace vandrel::editor_view
