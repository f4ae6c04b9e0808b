/*
 * Checks the text buffer by running edits, selection moves, undo and redo on short texts and
 * comparing the resulting text, carets and bookkeeping with values worked out by hand. Positions
 * count code points, not bytes, and a batch of edits is given in the coordinates of the text
 * before the batch. Most tests read public state such as `undo_stack`, `pending_spans` and
 * `version` directly, because merging, span tracking and save points do not show in the text
 * alone. Compile-time assertions keep positions, counts and line indexes from being mixed up. Two
 * randomized tests with fixed seeds compare the buffer with a plain string model and
 * `line_changes` with its target text, and the last tests cover grapheme clusters.
 */
#include "editor/buffer.h"

#include <gtest/gtest.h>

#include <concepts>
#include <functional>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "editor/graphemes.h"
#include "editor/sexp.h"
#include "support/marked_buffer.h"

namespace {

using namespace vandrel::editor;
using namespace std::chrono_literals;

// The anchor comes first and the head second, so a larger first number makes a backward selection:
// sel(9, 4) covers 4..9 with its caret at 4. Equal numbers make a caret.
Selection sel(std::uint64_t a, std::uint64_t h) { return Selection{CharPos{a}, CharPos{h}}; }

// A buffer whose undo clock only moves when the test says so.
struct Clocked {
    Buffer b;
    UndoClock::time_point now{};
    explicit Clocked(std::string_view text = "") : b(Buffer::from_text(text)) {
        // The lambda holds this object's address, so a Clocked must stay where it was built. A
        // copy or a move would leave the new buffer reading `now` from the old object.
        b.clock = [this] { return now; };
    }
    // `later` is the gap since the previous step, added before the insertion so that the new edit
    // carries the later time. A negative value turns the clock back, which one undo case relies
    // on.
    void type(std::string_view text, std::chrono::milliseconds later = 100ms) {
        now += later;
        // A lone space goes in as NeverMerged, which is what makes it an undo step of its own in
        // the merge tests. Other text goes in as Typing and may join the step before it.
        b.insert_at_selections(text, text == " " ? EditKind::NeverMerged : EditKind::Typing);
    }
};

// ---------------------------------------------------------------------------
// Selections

TEST(SelectionSet, NormalizeTable) {
    struct Case {
        const char* name;
        std::vector<Selection> in;
        // An index into `in`, which is not yet sorted. After normalizing it must point at the
        // element that now holds the same selection, so both sorting and merging can change it:
        // sel(6, 6) at index 2 ends up at index 1 once sel(3, 1) sorts first.
        std::size_t primary;
        std::vector<Selection> out;
        std::size_t out_primary;
    } cases[] = {
        {"equal carets merge", {sel(5, 5), sel(5, 5)}, 1, {sel(5, 5)}, 0},
        {"caret at a selection's start merges", {sel(5, 5), sel(5, 8)}, 0, {sel(5, 8)}, 0},
        {"touching selections stay apart", {sel(0, 5), sel(5, 8)}, 1, {sel(0, 5), sel(5, 8)}, 1},
        {"caret at a selection's end stays apart", {sel(5, 8), sel(8, 8)}, 1, {sel(5, 8), sel(8, 8)}, 1},
        {"backward earlier element keeps its direction", {sel(9, 4), sel(6, 12)}, 0, {sel(12, 4)}, 0},
        {"forward earlier element wins over a backward later one", {sel(2, 6), sel(9, 4)}, 0, {sel(2, 9)}, 0},
        {"sorted by start then end", {sel(10, 12), sel(3, 1), sel(6, 6)}, 2, {sel(3, 1), sel(6, 6), sel(10, 12)}, 1},
        {"primary merged into an earlier element", {sel(0, 4), sel(2, 3), sel(20, 20)}, 1, {sel(0, 4), sel(20, 20)}, 0},
        {"nested selection disappears", {sel(1, 10), sel(3, 4)}, 0, {sel(1, 10)}, 0},
        {"primary out of range is clamped", {sel(4, 4)}, 9, {sel(4, 4)}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A merged range is the union of both, and the element that sorts first sets the
        // direction. sel(9, 4) covers 4..9 and sel(6, 12) covers 6..12; together they cover 4..12,
        // and as the first runs backward the result is sel(12, 4). Ranges that share just an edge
        // stay apart, except for a caret lying at the start of the other.
        SelectionSet set{c.in, c.primary};
        set.normalize();
        EXPECT_EQ(set.selections, c.out);
        EXPECT_EQ(set.primary, c.out_primary);
    }
}

TEST(Buffer, SetSelectionsRewritesTheNewestEntryOtherMovesDoNot) {
    Buffer b = Buffer::from_text("hello world");
    b.set_selections(SelectionSet::single(CharPos{5}, CharPos{5}));
    b.insert_at_selections("!", EditKind::Typing);
    b.set_primary_selection(CharPos(0), CharPos(2));  // direct: `after` keeps the caret after "!"
    // The insertion moved the caret from 5 to 6 and the entry noted that as `after`. The direct
    // move to 0..2 must not reach the entry, since a mismatch with `after` is what later keeps
    // typing from merging.
    EXPECT_EQ(b.undo_stack.back().after, SelectionSet::single(CharPos{6}, CharPos{6}));
    b.set_selections(SelectionSet{{sel(1, 1), sel(3, 3)}, 1});
    EXPECT_EQ(b.undo_stack.back().after, (SelectionSet{{sel(1, 1), sel(3, 3)}, 1}));
    b.set_selections(SelectionSet{{}, 4});  // an empty set would leave no caret
    EXPECT_EQ(b.selections, std::vector<Selection>{sel(0, 0)});
    EXPECT_EQ(b.caret(), CharPos{0});
}

TEST(Buffer, SelectionCommands) {
    Buffer b = Buffer::from_text("abc\ndef");
    b.set_selections(SelectionSet{{sel(1, 3), sel(6, 5)}, 1});
    // Each selection collapses to its head, not to its right end: the forward 1..3 becomes 3, and
    // the backward sel(6, 5) becomes 5. Both carets survive.
    b.collapse_selections();
    EXPECT_EQ(b.selections, (std::vector<Selection>{sel(3, 3), sel(5, 5)}));
    b.set_selections(SelectionSet{{sel(1, 3), sel(6, 5)}, 1});
    // This one drops every selection but the primary and uses its start, so sel(6, 5) gives 5 and
    // the selection 1..3 is gone.
    b.collapse_to_selection_start();
    EXPECT_EQ(b.selection_set(), SelectionSet::single(CharPos{5}, CharPos{5}));
    b.select_all();
    EXPECT_EQ(b.selection_set(), SelectionSet::single(CharPos{0}, CharPos{7}));
}

TEST(Buffer, AddCaretVertical) {
    // The three lines start at 0, 7 and 10, so the caret at 4 is in column 4 of the first line.
    Buffer b = Buffer::from_text("abcdef\nab\nabcd");
    b.set_selections(SelectionSet::single(CharPos{4}, CharPos{4}));
    b.add_caret_vertical(false);  // first line, going up
    EXPECT_EQ(b.selections.size(), 1u);
    b.add_caret_vertical(true);  // onto the shorter line: its end
    EXPECT_EQ(b.selections, (std::vector<Selection>{sel(4, 4), sel(9, 9)}));
    EXPECT_EQ(b.primary, 1u);
    // The new column comes from the caret added last, which sits at 9, column 2 of its line. The
    // starting column 4 is not remembered: it would give 14, while the expected caret is 10 + 2 =
    // 12.
    b.add_caret_vertical(true);  // column 2 on the third line
    EXPECT_EQ(b.caret(), CharPos{12});
    b.add_caret_vertical(true);  // last line, going down
    EXPECT_EQ(b.selections.size(), 3u);
}

// ---------------------------------------------------------------------------
// Line queries

TEST(Buffer, LineQueries) {
    struct Case {
        const char* text;
        std::uint64_t line;
        std::uint64_t start, end;
        const char* line_text;
    } cases[] = {
        {"", 0, 0, 0, ""},
        {"a\r\nb", 0, 0, 1, "a"},
        {"a\r\nb", 1, 3, 4, "b"},
        // No break is part of its line's content: End stays on the line.
        {"a\rb", 0, 0, 1, "a"},
        {"a\rb\rc", 1, 2, 3, "b"},
        {"a\r\rb", 1, 2, 2, ""},
        {"a\nb", 0, 0, 1, "a"},
        {"a\vb", 0, 0, 1, "a"},
        {"a\fb", 0, 0, 1, "a"},
        {"a\u0085b", 0, 0, 1, "a"},
        {"a\u2028b", 0, 0, 1, "a"},
        {"a\u2029b", 0, 0, 1, "a"},
        {"a\n\r\nb", 1, 2, 2, ""},
        {"x\n", 1, 2, 2, ""},
        {"ab\ncd", 9, 3, 5, "cd"},  // past the last line: clamped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Buffer b = Buffer::from_text(c.text);
        EXPECT_EQ(b.line_to_char(LineIndex(std::min(c.line, b.len_lines() - 1))).value, c.start);
        EXPECT_EQ(b.line_end(LineIndex(c.line)).value, c.end);
        EXPECT_EQ(b.line_len(LineIndex(c.line)).value, c.end - c.start);
        EXPECT_EQ(b.line_text(LineIndex(c.line)), c.line_text);
    }
    Buffer b = Buffer::from_text("a\r\nb");
    // CR LF is one break two characters long, so the text has two lines and the second starts at
    // 3. A CR or LF alone also ends a line.
    EXPECT_EQ(b.len_lines(), 2u);
    EXPECT_EQ(b.line_to_char(LineIndex(2)).value, 4u);  // len_lines gives the length
    EXPECT_EQ(b.line_to_char(LineIndex(50)).value, 4u);
    EXPECT_EQ(Buffer::from_text("a\rb").len_lines(), 2u);
    // A buffer without text still has one empty line, so `len_lines() - 1` does not underflow.
    EXPECT_EQ(Buffer{}.len_lines(), 1u);
}

TEST(Buffer, TextQueriesClampPositions) {
    Buffer b = Buffer::from_text("λx\ny");
    // λ takes two bytes in UTF-8 but counts as one position, so the length is 4 and position 1 is
    // just after it.
    EXPECT_EQ(b.len_chars().value, 4u);
    EXPECT_EQ(b.text(), "λx\ny");
    EXPECT_EQ(b.text_before(CharPos(1)), "λ");
    EXPECT_EQ(b.text_before(CharPos(99)), "λx\ny");
    EXPECT_EQ(b.slice(CharPos(1), CharPos(99)), "x\ny");
    // A range whose start lies after its end gives empty text; the two ends are not swapped.
    EXPECT_EQ(b.slice(CharPos(3), CharPos(1)), "");
    EXPECT_EQ(b.char_at(CharPos(0)), U'λ');
    // The end of the text is a valid position with no character at it, so a reader must handle
    // nullopt there.
    EXPECT_EQ(b.char_at(CharPos(4)), std::nullopt);
    EXPECT_EQ(b.char_to_line(CharPos(99)).value, 1u);
}

// A position past the end gives a column larger than its line is long: for 12 the line is the last
// one, which starts at 3, so the result is 12 - 3 = 9 on a line of two characters. A caller that
// needs a real column must clamp the position first.
TEST(Buffer, ColumnOfSubtractsFromTheUnclampedPosition) {
    Buffer b = Buffer::from_text("ab\ncd");
    EXPECT_EQ(b.column_of(CharPos(4)).value, 1u);
    EXPECT_EQ(b.column_of(CharPos(5)).value, 2u);
    EXPECT_EQ(b.column_of(CharPos(12)).value, 9u);  // line of the clamped position, minus from 12
}

TEST(Buffer, LeadingWhitespace) {
    Buffer b = Buffer::from_text("  \t x\n\t\t\n");
    // A tab counts as one character, not as a tab stop: two spaces, a tab and a space give 4. The
    // count also stops at the line break, so the second line gives 2 and does not run on into the
    // third.
    EXPECT_EQ(b.leading_whitespace(LineIndex(0)).value, 4u);
    EXPECT_EQ(b.leading_whitespace(LineIndex(1)).value, 2u);
    EXPECT_EQ(b.leading_whitespace(LineIndex(2)).value, 0u);
    EXPECT_EQ(b.leading_whitespace(LineIndex(7)).value, 0u);
}

// The query boundary takes and gives typed units: a bare integer or the
// wrong unit is a compile error, and the results don't decay to integers.
template <class P>
concept CharAtTakes = requires(const Buffer& b, P p) { b.char_at(p); };
// The argument type has to be a template parameter. Only then does a call that cannot compile make
// the concept false; the same requires expression written with fixed types outside a template
// would stop the build.
template <class P>
concept CharToLineTakes = requires(const Buffer& b, P p) { b.char_to_line(p); };
template <class L>
concept LineToCharTakes = requires(const Buffer& b, L l) { b.line_to_char(l); };
template <class L>
concept LineEndTakes = requires(const Buffer& b, L l) { b.line_end(l); };
template <class P>
concept ColumnOfTakes = requires(const Buffer& b, P p) { b.column_of(p); };
template <class P>
concept SliceTakes = requires(const Buffer& b, P p) { b.slice(p, p); };
template <class P>
concept SetPrimaryTakes = requires(Buffer& b, P p) { b.set_primary_selection(p, p); };
template <class P>
concept SymbolAtTakes = requires(Buffer& b, P p) { b.symbol_at(p); };
// The braces initialize directly, so an explicit conversion operator would count as well as an
// implicit one. A false result means there is no such way back to a plain integer, and callers
// have to read `.value`.
template <class To, class From>
concept Decays = requires(From f) { To{f}; };

// The positive half matters as much as the negative ones. If the query were renamed or its
// signature changed, the concept would be false for all types and the negated checks alone would
// still pass.
static_assert(CharAtTakes<CharPos> && !CharAtTakes<std::uint64_t> && !CharAtTakes<LineIndex>);
static_assert(CharToLineTakes<CharPos> && !CharToLineTakes<std::uint64_t> && !CharToLineTakes<LineIndex>);
static_assert(LineToCharTakes<LineIndex> && !LineToCharTakes<std::uint64_t> && !LineToCharTakes<CharPos>);
static_assert(LineEndTakes<LineIndex> && !LineEndTakes<int> && !LineEndTakes<CharPos>);
static_assert(ColumnOfTakes<CharPos> && !ColumnOfTakes<std::uint64_t> && !ColumnOfTakes<CharCount>);
static_assert(SliceTakes<CharPos> && !SliceTakes<std::uint64_t> && !SliceTakes<vandrel::ByteOffset>);
static_assert(SetPrimaryTakes<CharPos> && !SetPrimaryTakes<std::uint64_t>);
static_assert(SymbolAtTakes<CharPos> && !SymbolAtTakes<LineIndex>);
// `declval` stands for a const Buffer inside decltype, where nothing is run, so these lines check
// the return types and also that the queries can be called on a const buffer.
static_assert(std::same_as<decltype(std::declval<const Buffer&>().line_to_char(LineIndex{})), CharPos>);
static_assert(std::same_as<decltype(std::declval<const Buffer&>().char_to_line(CharPos{})), LineIndex>);
static_assert(std::same_as<decltype(std::declval<const Buffer&>().line_len(LineIndex{})), CharCount>);
static_assert(std::same_as<decltype(std::declval<const Buffer&>().caret()), CharPos>);
// An applied change's footprint: two positions and a count, none built from a bare integer.
static_assert(std::same_as<decltype(EditSpan::start), CharPos> && std::same_as<decltype(EditSpan::old_end), CharPos> &&
              std::same_as<decltype(EditSpan::new_len), CharCount>);
static_assert(!std::is_constructible_v<EditSpan, std::uint64_t, std::uint64_t, std::uint64_t> &&
              !std::is_constructible_v<EditSpan, CharPos, CharPos, CharPos>);
static_assert(!Decays<std::uint64_t, CharPos> && !Decays<std::uint64_t, CharCount> && !Decays<std::uint64_t, LineIndex>);
// Selections and the edit records hold positions: built only from CharPos,
// never from bare integers, line indexes or counts, and their helpers give
// typed values back.
static_assert(std::is_constructible_v<Selection, CharPos, CharPos> &&
              !std::is_constructible_v<Selection, std::uint64_t, std::uint64_t> &&
              !std::is_constructible_v<Selection, LineIndex, LineIndex> &&
              !std::is_constructible_v<Selection, CharCount, CharCount>);
static_assert(std::same_as<decltype(Selection::anchor), CharPos> && std::same_as<decltype(Selection::head), CharPos>);
static_assert(std::same_as<decltype(Selection{}.start()), CharPos> && std::same_as<decltype(Selection{}.end()), CharPos> &&
              std::same_as<decltype(Selection{}.length()), CharCount>);
// These expressions run at compile time, so the helpers used here must stay constexpr. Anchor 7
// and head 3 give start 3, length 4 and a backward direction.
static_assert(Selection{CharPos{7}, CharPos{3}}.start() == CharPos{3} && Selection{CharPos{7}, CharPos{3}}.length() == CharCount{4} &&
              Selection{CharPos{7}, CharPos{3}}.backward() && Selection::caret_at(CharPos{2}).empty());
template <class P>
concept SingleTakes = requires(P p) { SelectionSet::single(p, p); };
static_assert(SingleTakes<CharPos> && !SingleTakes<std::uint64_t> && !SingleTakes<int> && !SingleTakes<LineIndex>);
static_assert(std::is_constructible_v<Edit, std::string, CharPos, CharPos> &&
              !std::is_constructible_v<Edit, std::string, std::uint64_t, std::uint64_t> &&
              !std::is_constructible_v<Edit, std::string, int, int> &&
              !std::is_constructible_v<Edit, std::string, CharPos, CharCount> &&
              !std::is_constructible_v<Edit, std::string, LineIndex, LineIndex>);
static_assert(std::is_constructible_v<Change, std::string, std::string, CharPos, CharPos> &&
              !std::is_constructible_v<Change, std::string, std::string, std::uint64_t, std::uint64_t> &&
              !std::is_constructible_v<Change, std::string, std::string, CharPos, CharCount>);
static_assert(std::same_as<decltype(Edit::start), CharPos> && std::same_as<decltype(Change::end), CharPos>);

// The typed queries agree with each other on a text with several kinds of
// line break: a line's start + its length is its end, and each position in
// the line maps back to its line and column.
TEST(Buffer, TypedQueriesAgree) {
    // The break after "c" is followed at once by another, which gives an empty line, and the final
    // break gives a second one. That makes five lines starting at 0, 7, 11, 13 and 14, the last of
    // them at the end of the text.
    const Buffer b = Buffer::from_text("(a λ)\r\n  b\rc\u2028\n");
    for (LineIndex l{0}; l.value < b.len_lines(); ++l) {
        SCOPED_TRACE(l.value);
        const CharPos start = b.line_to_char(l);
        EXPECT_EQ(start + b.line_len(l), b.line_end(l));
        // The walk stops at the line's end, before its break characters, so it does not fix which
        // column a position inside a break has. For the two empty lines it checks nothing.
        for (CharPos p = start; p < b.line_end(l); ++p) {
            EXPECT_EQ(b.char_to_line(p), l);
            EXPECT_EQ(b.column_of(p), p - start);
        }
    }
    EXPECT_EQ(b.end_pos(), CharPos{} + b.len_chars());
    EXPECT_EQ(b.line_to_char(LineIndex{b.len_lines()}), b.end_pos());
}

// ---------------------------------------------------------------------------
// Edit application

TEST(Buffer, InsertionsAtOnePositionKeepTheirOrder) {
    Buffer b = Buffer::from_text("0123456789");
    b.apply_edits({Edit{"A", CharPos{5}, CharPos{5}}, Edit{"B", CharPos{5}, CharPos{5}}}, std::nullopt, EditKind::NeverMerged);
    EXPECT_EQ(b.text(), "01234AB56789");
    ASSERT_EQ(b.undo_stack.size(), 1u);
    // The second insertion was asked for at 5 but is recorded at 6, because "A" is already in
    // front of it. Changes and spans both give positions in the text as the earlier items of the
    // list left it, so they have to be read in order.
    EXPECT_EQ(b.undo_stack.back().changes, (std::vector<Change>{{"", "A", CharPos{5}, CharPos{5}}, {"", "B", CharPos{6}, CharPos{6}}}));
    EXPECT_EQ(b.pending_spans, (std::vector<EditSpan>{EditSpan{CharPos{5}, CharPos{5}, CharCount{1}}, EditSpan{CharPos{6}, CharPos{6}, CharCount{1}}}));
    EXPECT_TRUE(b.undo());
    EXPECT_EQ(b.text(), "0123456789");
}

TEST(Buffer, CaretMapsOverTheInsertedTextThenCollapses) {
    Buffer b = Buffer::from_text("0123456789");
    b.set_selections(SelectionSet::single(CharPos{5}, CharPos{5}));
    b.apply_edits({Edit{"abc", CharPos{5}, CharPos{5}}}, std::nullopt, EditKind::Typing);
    // With nullopt the current selections are mapped through the edits. An insertion exactly at
    // the caret leaves the anchor at 5 and pushes the head to 8, so the new text ends up selected.
    // `insert_at_selections` adds the step that collapses this to a caret, as the check below
    // shows.
    EXPECT_EQ(b.selection_set(), SelectionSet::single(CharPos{5}, CharPos{8}));
    b.set_selections(SelectionSet::single(CharPos{5}, CharPos{5}));
    b.insert_at_selections("xyz", EditKind::Typing);
    EXPECT_EQ(b.selection_set(), SelectionSet::single(CharPos{8}, CharPos{8}));
}

TEST(Buffer, SelectionMappingThroughReplacements) {
    Buffer b = Buffer::from_text("0123456789");
    // selection 2..4 replaced, caret 7 after the edit, backward selection 9..8 inside a deletion
    b.set_selections(SelectionSet{{sel(2, 4), sel(7, 7), sel(9, 8)}, 2});
    b.apply_edits({Edit{"XY", CharPos{2}, CharPos{4}}, Edit{"", CharPos{8}, CharPos{10}}}, std::nullopt, EditKind::NeverMerged);
    EXPECT_EQ(b.text(), "01XY4567");
    // "XY" is as long as the text it replaced, so nothing after it shifts and the caret stays at
    // 7. Both ends of the backward selection lie within the deleted 8..10, so both land on 8 and
    // it becomes a caret.
    EXPECT_EQ(b.selections, (std::vector<Selection>{sel(2, 4), sel(7, 7), sel(8, 8)}));
    EXPECT_EQ(b.primary, 2u);
}

TEST(Buffer, InsertAtSelectionsWithMultipleCarets) {
    Buffer b = Buffer::from_text("ab\ncd\nef");
    b.set_selections(SelectionSet{{sel(0, 0), sel(3, 5), sel(8, 8)}, 0});
    b.insert_at_selections("-", EditKind::Typing);
    EXPECT_EQ(b.text(), "-ab\n-\nef-");
    // Each caret ends after its own "-", shifted by the edits before it. The second is 3 + 1 for
    // the first insertion + 1 for its own, which is 5. The third is 8 + 1 - 1 + 1 = 9, since
    // replacing "cd" by "-" takes one character away.
    EXPECT_EQ(b.selections, (std::vector<Selection>{sel(1, 1), sel(5, 5), sel(9, 9)}));
}

TEST(Buffer, EmptyEditsOnlyMoveTheSelections) {
    Buffer b = Buffer::from_text("abc");
    // Typing and undoing first leaves one redo step behind, so the test can tell that a batch
    // without effect does not drop it. A real edit clears `redo_stack`.
    b.insert_at_selections("x", EditKind::Typing);
    EXPECT_TRUE(b.undo());
    std::uint64_t version = b.version;
    // A selection set passed in is used as given, in place of mapping the old one. It is applied
    // even though neither edit changes the text and no version or undo step comes of it.
    b.apply_edits({Edit{"", CharPos{1}, CharPos{1}}, Edit{"", CharPos{2}, CharPos{2}}}, SelectionSet{{sel(2, 1)}, 0}, EditKind::Typing);
    EXPECT_EQ(b.version, version);
    EXPECT_EQ(b.undo_stack.size(), 0u);
    EXPECT_EQ(b.redo_stack.size(), 1u);
    EXPECT_EQ(b.selection_set(), (SelectionSet{{sel(2, 1)}, 0}));
}

TEST(Buffer, OverlappingDeletionsAreCutAtWhatIsLeft) {
    // Deleting the last two lines as one call: the second deletion starts at
    // the break before the last line.
    Buffer b = Buffer::from_text("x\ny\nz");
    // The edits are applied from the last to the first. Removing 3..5 leaves "x\ny", three
    // characters long, so 2..4 is cut to 2..3 and just "y" goes. Undo has to bring back the
    // characters really removed, not the ranges asked for.
    b.apply_edits({Edit{"", CharPos{2}, CharPos{4}}, Edit{"", CharPos{3}, CharPos{5}}}, std::nullopt, EditKind::NeverMerged);
    EXPECT_EQ(b.text(), "x\n");
    EXPECT_TRUE(b.undo());
    EXPECT_EQ(b.text(), "x\ny\nz");
    EXPECT_TRUE(b.redo());
    EXPECT_EQ(b.text(), "x\n");
}

TEST(Buffer, OverlappingEditsUndoToTheExactText) {
    // Two carets deleting back over the same word give overlapping ranges.
    Buffer b = Buffer::from_text("0123456789");
    b.apply_edits({Edit{"", CharPos{2}, CharPos{6}}, Edit{"ab", CharPos{4}, CharPos{8}}}, std::nullopt, EditKind::Deleting);
    EXPECT_EQ(b.text(), "0189");  // 4..8 becomes "ab", then 2..6 of that text goes
    EXPECT_TRUE(b.undo());
    EXPECT_EQ(b.text(), "0123456789");
    EXPECT_TRUE(b.redo());
    EXPECT_EQ(b.text(), "0189");
    EXPECT_EQ(b.len_chars().value, 4u);
}

TEST(Buffer, OutOfRangeEditsAreClamped) {
    Buffer b = Buffer::from_text("abc");
    b.apply_edits({Edit{"!", CharPos{50}, CharPos{60}}}, std::nullopt, EditKind::NeverMerged);
    EXPECT_EQ(b.text(), "abc!");
    b.apply_edits({Edit{"?", CharPos{3}, CharPos{1}}}, std::nullopt, EditKind::NeverMerged);  // start after end: an insertion
    EXPECT_EQ(b.text(), "abc?!");
    // Both the range and the primary index are out of bounds. They come down to a caret at the end
    // of the text and to the single selection, so "z" is appended.
    b.set_selections(SelectionSet{{sel(90, 99)}, 7});
    b.insert_at_selections("z", EditKind::Typing);
    EXPECT_EQ(b.text(), "abc?!z");
    b.apply_edits({Edit{"\xFF", CharPos{0}, CharPos{0}}}, std::nullopt, EditKind::NeverMerged);  // invalid UTF-8
    EXPECT_EQ(b.text(), "\uFFFDabc?!z");
    // `undo` returns false once no step is left, which ends the loop. Getting "abc" back needs the
    // steps to hold the clamped ranges and the stored text: the first insertion has to be taken
    // out at 3, not at 50, and the invalid byte as the one character U+FFFD.
    while (b.undo()) {
    }
    EXPECT_EQ(b.text(), "abc");
}

// ---------------------------------------------------------------------------
// Undo history

TEST(UndoHistory, TypingWithinTheWindowMergesIntoOneEntry) {
    Clocked c("");
    c.type("a");
    c.type("b", 1100ms);
    // The window runs from the latest edit, not from the first one of the entry. "c" comes 2299 ms
    // after "a" and still merges, because neither gap reaches 1200 ms.
    c.type("c", 1199ms);
    ASSERT_EQ(c.b.undo_stack.size(), 1u);
    EXPECT_EQ(c.b.undo_stack.back().before, SelectionSet::single(CharPos{0}, CharPos{0}));
    EXPECT_TRUE(c.b.undo());
    EXPECT_EQ(c.b.text(), "");
    EXPECT_FALSE(c.b.undo());
}

TEST(UndoHistory, WhatStartsANewEntry) {
    struct Step {
        const char* text;
        std::chrono::milliseconds gap;
        bool break_before;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::size_t entries;
    } cases[] = {
        {"space is never merged", {{"a", 0ms, false}, {"b", 0ms, false}, {" ", 0ms, false}, {"c", 0ms, false}, {"d", 0ms, false}}, 3},
        {"a 1.3 s gap splits", {{"a", 0ms, false}, {"b", 1300ms, false}}, 2},
        {"exactly 1.2 s splits", {{"a", 0ms, false}, {"b", 1200ms, false}}, 2},
        {"break_merge splits", {{"a", 0ms, false}, {"b", 10ms, true}}, 2},
        {"a clock that runs back counts as no time", {{"a", 0ms, false}, {"b", -5000ms, false}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clocked k("");
        for (const auto& s : c.steps) {
            // Set before the insertion, since the flag speaks about the next edit: it keeps that
            // edit out of the newest entry even when kind, time and selections would all allow a
            // merge.
            if (s.break_before) k.b.break_merge = true;
            k.type(s.text, s.gap);
        }
        EXPECT_EQ(k.b.undo_stack.size(), c.entries);
    }
}

TEST(UndoHistory, DifferentKindsOrMovedSelectionsDoNotMerge) {
    Clocked c("abc");
    c.b.set_selections(SelectionSet::single(CharPos{3}, CharPos{3}));
    c.type("d");
    c.now += 10ms;
    c.b.apply_edits({Edit{"", CharPos{3}, CharPos{4}}}, std::nullopt, EditKind::Deleting);
    EXPECT_EQ(c.b.undo_stack.size(), 2u);
    c.now += 10ms;
    c.b.apply_edits({Edit{"", CharPos{2}, CharPos{3}}}, std::nullopt, EditKind::Deleting);
    EXPECT_EQ(c.b.undo_stack.size(), 2u);  // deleting merges with deleting
    // `set_selections` would not do here. It also rewrites the newest entry's `after`, so the
    // selections would still match and the test would lose the mismatch it needs.
    c.b.set_primary_selection(CharPos(0), CharPos(0));        // selections no longer match `after`
    c.type("z");
    EXPECT_EQ(c.b.undo_stack.size(), 3u);
    EXPECT_EQ(c.b.text(), "zab");
}

TEST(UndoHistory, GroupMakesMixedKindsOneEntry) {
    Clocked c("(a)");
    c.b.set_selections(SelectionSet::single(CharPos{2}, CharPos{2}));
    c.type("x");  // an entry of its own before the group
    c.b.begin_undo_group();
    c.b.insert_at_selections("\n", EditKind::NeverMerged);
    c.b.begin_undo_group();  // nested
    // Five seconds is well past the merge window, and the edits in the group are of kinds that
    // would not merge. They still share one entry, because an open group overrides both checks.
    c.now += 5s;
    c.b.apply_edits({Edit{"  ", CharPos{4}, CharPos{4}}}, std::nullopt, EditKind::NeverMerged);
    // Closing the inner group lowers the depth to 1 and ends nothing. The deletion that follows
    // still belongs to the outer group's entry.
    c.b.end_undo_group();
    c.b.apply_edits({Edit{"", CharPos{0}, CharPos{1}}}, std::nullopt, EditKind::Deleting);
    c.b.end_undo_group();
    c.b.end_undo_group();  // unbalanced close: stays at 0
    EXPECT_EQ(c.b.group_depth, 0u);
    EXPECT_EQ(c.b.text(), "ax\n  )");
    ASSERT_EQ(c.b.undo_stack.size(), 2u);
    EXPECT_TRUE(c.b.break_merge);
    c.type("y", 1ms);  // the closed group is not extended
    EXPECT_EQ(c.b.undo_stack.size(), 3u);
    // The first undo takes out "y" and the second the whole group at once. That brings back "(ax)"
    // with the caret at 3, where it stood when the group was opened.
    EXPECT_TRUE(c.b.undo());
    EXPECT_TRUE(c.b.undo());
    EXPECT_EQ(c.b.text(), "(ax)");
    EXPECT_EQ(c.b.selection_set(), SelectionSet::single(CharPos{3}, CharPos{3}));
}

TEST(UndoHistory, CapDropsTheOldestEntry) {
    Buffer b;
    // The loop runs one time more than the cap, so one entry has to be dropped. The edit of a
    // dropped entry stays in the text, which is why undoing all the rest ends at "x" and not at an
    // empty text.
    for (std::size_t i = 0; i <= kMaxUndoEntries; ++i)
        b.apply_edits({Edit{"x", CharPos{i}, CharPos{i}}}, std::nullopt, EditKind::NeverMerged);
    EXPECT_EQ(b.undo_stack.size(), kMaxUndoEntries);
    for (std::size_t i = 0; i < kMaxUndoEntries; ++i) ASSERT_TRUE(b.undo());
    EXPECT_FALSE(b.undo());
    EXPECT_EQ(b.text(), "x");  // the first edit can no longer be undone
    EXPECT_EQ(b.redo_stack.size(), kMaxUndoEntries);
}

TEST(UndoHistory, SetTextIsUndoable) {
    Buffer b = Buffer::from_text("old text");
    b.set_selections(SelectionSet{{sel(1, 3), sel(5, 5)}, 1});
    b.set_text("new");
    EXPECT_EQ(b.text(), "new");
    // The old selections have no meaning in the new text, so they are replaced by a caret at 0.
    // The undo step keeps them, together with the primary index, and brings them back with the old
    // text.
    EXPECT_EQ(b.selection_set(), SelectionSet::single(CharPos{0}, CharPos{0}));
    EXPECT_EQ(b.undo_stack.back().kind, EditKind::NeverMerged);
    EXPECT_TRUE(b.undo());
    EXPECT_EQ(b.text(), "old text");
    EXPECT_EQ(b.selection_set(), (SelectionSet{{sel(1, 3), sel(5, 5)}, 1}));
}

TEST(UndoHistory, RedoReplaysAndANewEditDropsIt) {
    Buffer b = Buffer::from_text("abc");
    b.set_selections(SelectionSet::single(CharPos{3}, CharPos{3}));
    b.insert_at_selections("d", EditKind::Typing);
    std::uint64_t v = b.version;
    EXPECT_TRUE(b.undo());
    // `version` counts up on undo and redo as well and does not return to an earlier number. Equal
    // texts can therefore have different versions.
    EXPECT_EQ(b.version, v + 1);
    EXPECT_TRUE(b.break_merge);
    EXPECT_TRUE(b.redo());
    EXPECT_EQ(b.text(), "abcd");
    EXPECT_EQ(b.selection_set(), SelectionSet::single(CharPos{4}, CharPos{4}));
    EXPECT_EQ(b.version, v + 2);
    EXPECT_TRUE(b.undo());
    b.insert_at_selections("e", EditKind::Typing);
    EXPECT_TRUE(b.redo_stack.empty());
    EXPECT_FALSE(b.redo());
    // Undo and redo report spans like any edit, and the list grows until its reader clears it. The
    // five entries are the insertion of "d", its undo (3..4 removed), the redo, the second undo,
    // and "e".
    EXPECT_EQ(b.pending_spans, (std::vector<EditSpan>{EditSpan{CharPos{3}, CharPos{3}, CharCount{1}}, EditSpan{CharPos{3}, CharPos{4}, CharCount{0}}, EditSpan{CharPos{3}, CharPos{3}, CharCount{1}},
                                                   EditSpan{CharPos{3}, CharPos{4}, CharCount{0}}, EditSpan{CharPos{3}, CharPos{3}, CharCount{1}}}));
}

// Redo puts the carets where the undo found them: after a typed closer that
// stepped over the paired one, or wherever a motion left them.
TEST(UndoHistory, RedoRestoresTheSelectionsTheUndoLeft) {
    Clocked c("");
    for (const char* ch : {"(", "a", ")"}) {
        c.now += 10ms;
        c.b.type_text(ch, true);
    }
    ASSERT_EQ(c.b.text(), "(a)");
    // Stepping over the paired closer adds no text, so the last insertion, "a", had left the caret
    // at 2. Redo can give 3 only because the undo noted where the caret was.
    ASSERT_EQ(c.b.caret(), CharPos{3});
    EXPECT_TRUE(c.b.undo());
    EXPECT_EQ(c.b.text(), "");
    EXPECT_TRUE(c.b.redo());
    EXPECT_EQ(c.b.selection_set(), SelectionSet::single(CharPos{3}, CharPos{3}));
    c.b.type_text("X", true);
    EXPECT_EQ(c.b.text(), "(a)X");

    // Two steps: each redo restores the selections of its own undo.
    Buffer b = Buffer::from_text("abc");
    b.set_selections(SelectionSet::single(CharPos{3}, CharPos{3}));
    b.insert_at_selections("d", EditKind::NeverMerged);
    b.insert_at_selections("e", EditKind::NeverMerged);
    b.set_primary_selection(CharPos(1), CharPos(4));
    ASSERT_TRUE(b.undo());
    ASSERT_TRUE(b.undo());
    ASSERT_TRUE(b.redo());
    // The first undo found the selection 1..4 and returned to the caret at 4, which is what the
    // second undo then found. Redo hands these back in reverse: first the caret at 4, then 1..4
    // along with the "e".
    EXPECT_EQ(b.selection_set(), SelectionSet::single(CharPos{4}, CharPos{4}));
    ASSERT_TRUE(b.redo());
    EXPECT_EQ(b.text(), "abcde");
    EXPECT_EQ(b.selection_set(), SelectionSet::single(CharPos{1}, CharPos{4}));
}

TEST(UndoHistory, ReplaceRangesIsOneUnmergedStep) {
    Clocked c("foo bar foo");
    c.type("x");
    // These positions are taken after the "x" went in at 0, which moved both "foo" words one to
    // the right: 1..4 and 9..12.
    std::vector<Selection> ranges{sel(1, 4), sel(9, 12)};
    c.b.replace_ranges(ranges, "baz");
    EXPECT_EQ(c.b.text(), "xbaz bar baz");
    EXPECT_EQ(c.b.undo_stack.size(), 2u);
    EXPECT_TRUE(c.b.break_merge);
    c.type("y", 1ms);
    EXPECT_EQ(c.b.undo_stack.size(), 3u);
}

// The text is unmodified exactly when undo or redo brings back the saved
// step; an edit that drops the saved step or grows it makes it unreachable.
TEST(UndoHistory, SavePointFollowsUndoAndRedo) {
    struct Case {
        const char* name;
        std::function<void(Clocked&)> after_save;
        bool unmodified;
    };
    // Being unmodified is read from the two version numbers, not by comparing texts. As undo and
    // redo raise `version`, the numbers do not become equal merely because the saved text is back;
    // the buffer has to recognize the saved step.
    auto at_save = [](const Clocked& c) { return c.b.version == c.b.saved_version; };
    // Each case starts with "a" as the saved step. In the fourth, undoing it and typing "z" drops
    // it from the redo steps, so undo cannot reach it again. In the fifth, "x" comes 1 ms later
    // and joins the saved entry, so one undo goes straight from "ax" to the empty text and passes
    // the saved "a".
    const std::vector<Case> cases = {
        {"type then undo", [](Clocked& c) { c.type("x", 2s); c.b.undo(); }, true},
        {"two steps undone, one redone", [](Clocked& c) { c.type("x", 2s); c.type("y", 2s); c.b.undo(); c.b.undo(); c.b.redo(); }, false},
        {"undo past it then redo back", [](Clocked& c) { c.b.undo(); c.b.redo(); }, true},
        {"undo past it then edit", [](Clocked& c) { c.b.undo(); c.type("z", 2s); c.b.undo(); }, false},
        {"typing merged into the saved step", [](Clocked& c) { c.type("x", 1ms); c.b.undo(); }, false},
        {"undo of a later step only", [](Clocked& c) { c.type("x", 2s); c.type("y", 2s); c.b.undo(); }, false},
    };
    for (const Case& k : cases) {
        Clocked c;
        c.type("a", 2s);
        c.b.mark_saved();
        EXPECT_TRUE(at_save(c)) << k.name;
        k.after_save(c);
        EXPECT_EQ(at_save(c), k.unmodified) << k.name << ": " << c.b.text();
    }
}

TEST(UndoHistory, AnOlderSavedVersionOrADroppedStepIsNoSavePoint) {
    Clocked c("x");
    const std::uint64_t asked = c.b.version;
    c.type("a", 2s);
    c.b.mark_saved(asked);  // the save wrote the text before "a"
    c.b.undo();
    EXPECT_NE(c.b.version, c.b.saved_version);  // the same text, but no longer known to be the saved one

    // The history's cap drops the oldest steps: the save point moves down with them.
    Buffer b;
    auto edit = [&b] { b.apply_edits({Edit{"y", CharPos{0}, CharPos{0}}}, std::nullopt, EditKind::NeverMerged); };
    for (int i = 0; i < 3; ++i) edit();
    b.mark_saved();
    const std::string saved = b.text();
    for (std::size_t i = 3; i <= kMaxUndoEntries; ++i) edit();  // one step too many
    ASSERT_EQ(b.undo_stack.size(), kMaxUndoEntries);
    // The save came after 3 edits. Dropping one entry leaves that point 2 entries above the bottom
    // of the stack, so undoing down to 2 must arrive there. A save point still kept at depth 3
    // would match a text one character too long.
    for (std::size_t i = 2; i < kMaxUndoEntries; ++i) ASSERT_TRUE(b.undo());
    EXPECT_EQ(b.text(), saved);
    EXPECT_EQ(b.version, b.saved_version);
    // Saved at the bottom of the history, then dropped from it.
    Buffer d;
    d.mark_saved();
    for (std::size_t i = 0; i <= kMaxUndoEntries; ++i)
        d.apply_edits({Edit{"y", CharPos{0}, CharPos{0}}}, std::nullopt, EditKind::NeverMerged);
    // The saved state was the empty text below the first entry. With that entry dropped, undo
    // stops at one "y", so no sequence of undos can match the saved state again.
    EXPECT_FALSE(d.save_point.reachable);
}

// Random batches of edits, undos and redos on texts with every break kind,
// checked against a plain string: the text, undo back to each earlier text,
// and spans that a position tracker can follow.
TEST(UndoHistory, RandomEditsUndoAndRedoRestoreEveryText) {
    const char* pieces[] = {"a", "λ", "\r", "\n", "\r\n", "\v", "\f", "\u0085", "\u2028", "\u2029", "xyz", "😀", ""};
    std::mt19937 rng(77);
    Clocked c("start\r\nof\rtext\n");
    std::vector<std::u32string> history{vandrel::decode_utf8_lossy(c.b.text())};
    for (int round = 0; round < 300; ++round) {
        std::u32string model = history.back();
        std::vector<Edit> edits;
        int count = std::uniform_int_distribution<int>(1, 4)(rng);
        for (int i = 0; i < count; ++i) {
            // The ranges run past the end on purpose: a start may be 2 beyond the text and an end
            // 3 beyond that. The empty piece makes pure deletions, or edits without effect when
            // the range is empty too.
            std::uint64_t n = model.size();
            std::uint64_t s = std::uniform_int_distribution<std::uint64_t>(0, n + 2)(rng);
            std::uint64_t e = s + std::uniform_int_distribution<std::uint64_t>(0, 3)(rng);
            edits.push_back(Edit{pieces[std::uniform_int_distribution<int>(0, std::size(pieces) - 1)(rng)], CharPos{s}, CharPos{e}});
        }
        // The model applies the batch the same way: sorted, last first, clamped.
        std::vector<Edit> sorted = edits;
        // The sort must be stable. For "A" and "B" both at 5, the reverse pass puts "B" in first
        // and then "A" before it, giving "AB" in the order they were listed.
        std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.start < b.start; });
        bool changes = false;
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
            // The test for an empty edit looks at the range before clamping. In a text of 10,
            // deleting 12..14 removes nothing but still counts as a change, so the same text
            // enters `history` twice and an undo step is expected for it.
            if (it->start >= it->end && it->text.empty()) continue;
            changes = true;
            std::uint64_t s = std::min<std::uint64_t>(it->start.value, model.size());
            // The start is clamped first, so the lower bound passed to `std::clamp` cannot exceed
            // the upper one, which it requires. It also turns an end before the start into an
            // empty range.
            std::uint64_t e = std::clamp<std::uint64_t>(it->end.value, s, model.size());
            model.replace(s, e - s, vandrel::decode_utf8_lossy(it->text));
        }
        // The undo and redo walks below add spans too, so the list is emptied to hold just this
        // batch.
        c.b.pending_spans.clear();
        std::uint64_t tracked_len = c.b.len_chars().value;
        c.now += 2s;
        c.b.apply_edits(std::move(edits), std::nullopt, EditKind::NeverMerged);
        for (const EditSpan& span : c.b.pending_spans) {
            ASSERT_LE(span.start, span.old_end);
            // Each span must fit the text as the spans before it left it. The running length then
            // loses the old range and gains the new text: with length 10, a span 5..5 with one new
            // character gives 11.
            ASSERT_LE(span.old_end.value, tracked_len);
            tracked_len = tracked_len - (span.old_end - span.start).value + span.new_len.value;
        }
        ASSERT_EQ(tracked_len, model.size());
        ASSERT_EQ(vandrel::decode_utf8_lossy(c.b.text()), model);
        // Edits can join or split a line break: removing the character between "\r" and "\n" turns
        // two breaks into one. A rope built from scratch gives the count that the edited one has
        // to match.
        ASSERT_EQ(c.b.len_lines(), vandrel::Rope::from_chars(model).len_lines());
        if (changes) history.push_back(model);
        // Every 50 rounds the whole history is walked back to the first text and forward again,
        // which leaves the buffer at the newest text for the next round. A round adds at most one
        // step, so there can be 300 of them; a `kMaxUndoEntries` below the number of steps would
        // make the walk back fail.
        if (round % 50 == 49) {
            for (std::size_t i = history.size() - 1; i > 0; --i) {
                ASSERT_TRUE(c.b.undo());
                ASSERT_EQ(vandrel::decode_utf8_lossy(c.b.text()), history[i - 1]);
            }
            for (std::size_t i = 1; i < history.size(); ++i) {
                ASSERT_TRUE(c.b.redo());
                ASSERT_EQ(vandrel::decode_utf8_lossy(c.b.text()), history[i]);
            }
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The line-by-line edits a reload or Revert puts in place of a whole text
// ---------------------------------------------------------------------------

namespace {

std::string applied_line_changes(std::string_view from, const std::vector<Edit>& edits) {
    Buffer b = Buffer::from_text(from);
    // All edits go in as one batch, so their positions refer to `from` and are not adjusted for
    // one another.
    b.apply_edits(edits, std::nullopt, EditKind::NeverMerged);
    return b.text();
}

// Lines alike in both texts are left out of every edit; a line changed in
// place is edited within itself, its line break kept.
TEST(LineChanges, EditOnlyTheLinesThatDiffer) {
    struct Case {
        const char* name;
        std::string from, to;
        std::vector<Edit> edits;
    };
    // Lines are compared together with their breaks. "(b)" and "(b)\n" therefore differ, and the
    // fifth case replaces the whole 4..7. In the fourth, the deletion is at 12..16, counted in the
    // old text of four-character lines and not shifted by the "(z)" inserted before it.
    const Case cases[] = {
        {"the same text", "(a)\n(b)\n", "(a)\n(b)\n", {}},
        {"a #lang line gone", "#lang racket\n\n(a)\n(b)\n", "(a)\n(b)\n", {{"", CharPos{0}, CharPos{14}}}},
        {"a header line changed in place", "x-reader.ss\n(a)\n", "y-reader.ss\n(a)\n", {{"y", CharPos{0}, CharPos{1}}}},
        {"two places apart", "(a)\n(b)\n(c)\n(d)\n", "(z)\n(a)\n(b)\n(c)\n",
         {{"(z)\n", CharPos{0}, CharPos{0}}, {"", CharPos{12}, CharPos{16}}}},
        {"no final line break", "(a)\n(b)", "(a)\n(b)\n(c)", {{"(b)\n(c)", CharPos{4}, CharPos{7}}}},
        {"wide chars count as one", "λ\n(a)\n", "λλ\n(a)\n", {{"λ", CharPos{1}, CharPos{1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The exact edits are compared as well as the text they give, because one edit replacing
        // everything would also give the right text.
        const std::vector<Edit> edits = line_changes(c.from, c.to);
        EXPECT_EQ(edits, c.edits);
        EXPECT_EQ(applied_line_changes(c.from, edits), c.to);
    }
}

// Random texts of a few distinct lines, edited at random: the edits always
// give the new text.
TEST(LineChanges, AlwaysGiveTheNewText) {
    std::mt19937 rng(113);
    const std::vector<std::string> pieces = {"(a)", "(b)", "", "  (c d)", "λ", "\r", ";; e"};
    const auto random_text = [&] {
        std::string t;
        const int lines = static_cast<int>(rng() % 12);
        // One time in eight the "\n" is left out, so pieces run together and a text can end
        // without a break. A "\r" piece followed by "\n" makes a CR LF. A count of 0 gives an
        // empty text.
        for (int i = 0; i < lines; ++i) t += pieces[rng() % pieces.size()] + (rng() % 8 ? "\n" : "");
        return t;
    };
    for (int round = 0; round < 2000; ++round) {
        const std::string from = random_text(), to = random_text();
        ASSERT_EQ(applied_line_changes(from, line_changes(from, to)), to) << from << "|" << to;
    }
}

// ---------------------------------------------------------------------------
// Whole characters: graphemes

namespace whole_characters {

using vandrel::test::marked_buffer;
using vandrel::test::marked_text;

// The cluster boundaries of a text, read start to end.
std::vector<std::uint64_t> grapheme_boundaries(const std::u32string& t) {
    // The text is read through a callback that returns nullopt past the last character, which is
    // how the grapheme functions learn where it ends. The same shape is used in the next test but
    // one.
    const auto at = [&](std::uint64_t i) -> std::optional<char32_t> {
        if (i >= t.size()) return std::nullopt;
        return t[i];
    };
    std::vector<std::uint64_t> out{0};
    // `grapheme_end` has to return a position greater than `p`, or this loop would not end. The
    // result starts with 0 and ends with the text's length; for an empty text it is just 0.
    for (std::uint64_t p = 0; p < t.size();) out.push_back(p = grapheme_end(at, p));
    return out;
}

TEST(Graphemes, WholeCharactersAsAReaderSeesThem) {
    struct Case {
        const char* name;
        std::u32string text;
        std::vector<std::uint64_t> want;
    };
    // The flag cases show that regional indicators pair up from the start of their run, so three
    // make a pair and one alone. Line breaks stand apart from everything: a mark after "\n" does
    // not attach to it, and CR and LF are separate clusters, so the caret can stop between them.
    const std::vector<Case> cases{
        {"plain", U"ab", {0, 1, 2}},
        {"letter and two combining marks", U"e\u0301\u0323x", {0, 3, 4}},
        {"a spacing mark (Devanagari)", U"\u0915\u093F", {0, 2}},
        {"variation selector", U"\u2764\uFE0Fa", {0, 2, 3}},
        {"emoji with a skin tone", U"\U0001F44D\U0001F3FDa", {0, 2, 3}},
        {"family joined by ZWJ", U"\U0001F468\u200D\U0001F469\u200D\U0001F467.", {0, 5, 6}},
        {"a ZWJ after a letter joins no pictograph", U"a\u200D\U0001F600", {0, 2, 3}},
        {"two flags", U"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", {0, 2, 4}},
        {"three indicators: a pair and one alone", U"\U0001F1EB\U0001F1F7\U0001F1E9", {0, 2, 3}},
        {"Hangul jamo syllable", U"\u1100\u1161\u11A8\u1100", {0, 3, 4}},
        {"a line break takes no mark", U"a\n\u0301b", {0, 1, 2, 3, 4}},
        {"CR LF stays two", U"a\r\nb", {0, 1, 2, 3, 4}},
        {"a mark at the start stands alone", U"\u0301a", {0, 1, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(grapheme_boundaries(c.text), c.want) << c.name;
}

TEST(Graphemes, StartOfTheClusterHoldingAPosition) {
    const std::u32string t = U"xe\u0301\u0323\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA";
    const auto at = [&](std::uint64_t i) -> std::optional<char32_t> {
        if (i >= t.size()) return std::nullopt;
        return t[i];
    };
    // Positions 4 to 7 are four indicators, two flags. Whether 6 starts a flag depends on how many
    // indicators come before it, so the search has to go back to the start of the run. Position 8
    // is the end of the text and gives itself.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases{
        {0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 4}, {5, 4}, {6, 6}, {7, 6}, {8, 8}};
    for (const auto& [pos, start] : cases) EXPECT_EQ(grapheme_start(at, pos), start) << pos;
    // The cluster holding 3 starts at 1, but the third argument stops the search at 2.
    EXPECT_EQ(grapheme_start(at, 3, 2), 2u) << "never before the floor";
}

// The editor's caret moves, selections and deletions over "é" written as
// e + U+0301, an emoji with a skin tone and a flag.
TEST(Graphemes, CaretSelectionsAndDeleteMoveByWholeCharacters) {
    enum class Op { Left, Right, ShiftLeft, ShiftRight, Delete, WordRight, WordLeft, CaretBelow };
    struct Case {
        const char* before;
        Op op;
        const char* after;
    };
    // The bar marks a caret and the angle quotes a selection. The marks do not show direction:
    // extending right from 3 and extending left from 5 are expected to give the same text, so
    // which end is the head is not checked here.
    const std::vector<Case> cases{
        {"cafe\u0301| ok", Op::Left, "caf|e\u0301 ok"},
        {"caf|e\u0301 ok", Op::Right, "cafe\u0301| ok"},
        {"caf|e\u0301 ok", Op::ShiftRight, "caf«e\u0301» ok"},
        {"cafe\u0301| ok", Op::ShiftLeft, "caf«e\u0301» ok"},
        {"caf|e\u0301 ok", Op::Delete, "caf| ok"},
        {"a|\U0001F44D\U0001F3FDb", Op::Right, "a\U0001F44D\U0001F3FD|b"},
        {"a|\U0001F44D\U0001F3FDb", Op::Delete, "a|b"},
        {"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA|", Op::Left, "\U0001F1EB\U0001F1F7|\U0001F1E9\U0001F1EA"},
        {"|cafe\u0301\u0301 ok", Op::WordRight, "cafe\u0301\u0301| ok"},
        {"cafe\u0301\u0301 ok|", Op::WordLeft, "cafe\u0301\u0301 |ok"},
        // Column 4 of the line below lies between the e and its accent.
        {"abcd|\ncafe\u0301", Op::CaretBelow, "abcd|\ncafe\u0301|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        Buffer b = marked_buffer(c.before);
        switch (c.op) {
            case Op::Left: b.move_carets(Motion::CharLeft, false); break;
            case Op::Right: b.move_carets(Motion::CharRight, false); break;
            case Op::ShiftLeft: b.move_carets(Motion::CharLeft, true); break;
            case Op::ShiftRight: b.move_carets(Motion::CharRight, true); break;
            case Op::Delete: b.delete_to_motion(Motion::CharRight); break;
            case Op::WordRight: b.move_carets(Motion::WordRight, false); break;
            case Op::WordLeft: b.move_carets(Motion::WordLeft, false); break;
            // The column copied from the caret above is 4, inside the cluster "e" + U+0301 at
            // 3..5. The new caret goes forward to 5, the end of the cluster, and not back to 3.
            case Op::CaretBelow: b.add_caret_vertical(true); break;
        }
        EXPECT_EQ(marked_text(b), c.after);
    }
}

TEST(Graphemes, ADoubleClickedWordEndsAfterItsLastMarks) {
    Buffer b = Buffer::from_text("\"cafe\u0301 ok\"");
    // The word covers 1..6: the opening quote at 0 stays out, and the mark at 5 belongs to the "e"
    // before it. A word ending at 5 would leave the accent outside the selection.
    const auto w = b.word_at(CharPos{2});
    ASSERT_TRUE(w);
    EXPECT_EQ(b.slice(w->start(), w->end()), "cafe\u0301");
}

}  // namespace whole_characters

}  // namespace
