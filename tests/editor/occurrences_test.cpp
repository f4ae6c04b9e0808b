/*
 * Checks how a selection spreads to other occurrences of the same text, either to the whole set at
 * once or one match at a time. Buffers are written as marked strings, where | is a caret and «»
 * encloses a selection; marked_buffer parses that form and marked_text prints it back, so one
 * string comparison covers both text and selections. The last test goes below the buffer commands
 * to the search object, whose whole_token flag decides between symbol and plain text matching.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/buffer.h"
#include "editor/occurrences.h"
#include "support/marked_buffer.h"

namespace {

using namespace vandrel::editor;
using vandrel::test::marked_buffer;
using vandrel::test::marked_text;

TEST(SelectAllOccurrences, TableOfNeedles) {
    struct Case {
        const char* before;
        const char* after;
    };
    const std::vector<Case> cases{
        // A symbol matches whole symbols only: not in xs, a comment or a string.
        {"(let ([|x 1] [xs 2]) ; x\n (+ x xs \"x\"))", "(let ([«x» 1] [xs 2]) ; x\n (+ «x» xs \"x\"))"},
        {"(let ([«x» 1] [xs 2]) ; x\n (+ x xs \"x\"))", "(let ([«x» 1] [xs 2]) ; x\n (+ «x» xs \"x\"))"},
        // Plain text matches anywhere, never overlapping.
        {"«aa»aa", "«aa»«aa»"},
        {"a«aa»aa", "«aa»«aa»a"},
        {"«x »x x y", "«x »«x »«x »y"},
        // A word inside a comment is plain text too.
        {"; fo|o\n(foo foo)", "; «foo»\n(«foo» «foo»)"},
        {"#:key |#:key #:keys", "«#:key» «#:key» #:keys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        Buffer b = marked_buffer(c.before);
        // The scan runs from the start of the text, not from the selection: in a«aa»aa it finds
        // 0..2 and 2..4, so the original 1..3 is not kept.
        b.select_all_occurrences();
        EXPECT_EQ(marked_text(b), c.after);
        EXPECT_EQ(b.primary, 0u);
        // Selecting is not an edit, so it must leave nothing to undo.
        EXPECT_TRUE(b.undo_stack.empty());
    }
}

TEST(SelectAllOccurrences, NothingToSearchForChangesNothing) {
    for (const char* text : {"( | )", "|", "\"   |  \""}) {
        Buffer b = marked_buffer(text);
        b.select_all_occurrences();
        EXPECT_EQ(marked_text(b), text);
    }
}

TEST(SelectNextOccurrence, EmptyCaretSelectsItsWord) {
    Buffer b = marked_buffer("(define fo|o 1) foo");
    b.select_next_occurrence();
    EXPECT_EQ(marked_text(b), "(define «foo» 1) foo");
    b.select_next_occurrence();
    EXPECT_EQ(marked_text(b), "(define «foo» 1) «foo»");
    EXPECT_EQ(b.primary, 1u);
}

TEST(SelectNextOccurrence, WrapsAroundAndSkipsSelectedOnes) {
    Buffer b = marked_buffer("x y «x» z x xs");
    b.select_next_occurrence();
    EXPECT_EQ(marked_text(b), "x y «x» z «x» xs");
    // The new match becomes primary. Its index follows text order, so it is 1 here and 0 after the
    // wrap below.
    EXPECT_EQ(b.primary, 1u);
    b.select_next_occurrence();  // nothing after the last: from the top
    EXPECT_EQ(marked_text(b), "«x» y «x» z «x» xs");
    EXPECT_EQ(b.primary, 0u);
    EXPECT_EQ(b.selections[b.primary], (Selection{CharPos{0}, CharPos{1}}));
    b.select_next_occurrence();  // every x is selected already
    EXPECT_EQ(marked_text(b), "«x» y «x» z «x» xs");
}

TEST(SelectNextOccurrence, PlainTextMayOverlapAnEarlierMatch) {
    Buffer b = marked_buffer("«aa»a");
    b.select_next_occurrence();
    // The search starts after the selection: 1..3 overlaps and the two merge.
    EXPECT_EQ(marked_text(b), "«aaa»");
}

TEST(OccurrenceSearch, WholeTokenModeNeedsExactlyOneToken) {
    Buffer b = Buffer::from_text("(ab cd) \"ab\"");
    b.refresh_tokens();
    EXPECT_TRUE(make_occurrence_search(b.chars, *b.tokens, 1, 3).whole_token);
    EXPECT_FALSE(make_occurrence_search(b.chars, *b.tokens, 1, 2).whole_token);   // part of a token
    EXPECT_FALSE(make_occurrence_search(b.chars, *b.tokens, 0, 3).whole_token);   // more than one
    EXPECT_FALSE(make_occurrence_search(b.chars, *b.tokens, 9, 11).whole_token);  // inside a string
    const OccurrenceSearch s = make_occurrence_search(b.chars, *b.tokens, 1, 3);
    EXPECT_EQ(all_occurrences(s), (std::vector<std::uint64_t>{1}));
    // The same two chars taken from inside the string are searched as plain text, so they also
    // match the symbol at 1.
    const OccurrenceSearch t = make_occurrence_search(b.chars, *b.tokens, 9, 11);
    EXPECT_EQ(all_occurrences(t), (std::vector<std::uint64_t>{1, 9}));
    // Position 100 lies past the 12 chars of the text and must simply give no match.
    EXPECT_FALSE(occurrence_at(s, 100));
}

}  // namespace
