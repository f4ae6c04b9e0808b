// The find bar's search and actions without the UI: the option semantics
// through PCRE2, char positions after multibyte text, the engine's limits,
// the cache key, stepping with wrap-around and the two replace actions.
#include "editor/find_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/marked_buffer.h"

namespace vandrel::editor {
namespace {

using test::marked_buffer;
using test::marked_text;

// One row of the search table. Expected matches are pairs of start and end, the end not included,
// and count chars rather than bytes: in λλx λx the first x is at char 2, although four bytes come
// before it.
struct SearchCase {
    const char* name;
    const char* text;
    const char* query;
    FindOptions options;
    std::vector<FindMatch> expected;
};

// With no option set the query is taken literally and case is ignored.
constexpr FindOptions kPlain{};
constexpr FindOptions kRegex{.regex = true};
constexpr FindOptions kCase{.match_case = true};
constexpr FindOptions kWord{.whole_word = true};

TEST(FindSearch, OptionsTable) {
    // The whole word rows with neighboring matches matter most: in a a the single space must serve
    // as the right edge of the first match and the left edge of the second, which fails if a match
    // uses up its delimiter.
    const SearchCase cases[] = {
        {"literal dot", "abc a.c", "a.c", kPlain, {{4, 7}}},
        {"regex dot", "abc a.c", "a.c", kRegex, {{0, 3}, {4, 7}}},
        {"ignores case by default", "foo Foo FOO", "Foo", kPlain, {{0, 3}, {4, 7}, {8, 11}}},
        {"match case", "foo Foo FOO", "Foo", kCase, {{4, 7}}},
        {"(?i) inside a case-sensitive regex", "FOO", "(?i)foo", {.match_case = true, .regex = true}, {{0, 3}}},
        {"whole word skips foobar", "foo foobar (foo)", "foo", kWord, {{0, 3}, {12, 15}}},
        {"whole word: a match right after another", "a a", "a", kWord, {{0, 1}, {2, 3}}},
        {"whole word: a run of matches", "(list x x x y x)", "x", kWord, {{6, 7}, {8, 9}, {10, 11}, {14, 15}}},
        {"whole word: the same word twice in a call", "(f a a)", "a", kWord, {{3, 4}, {5, 6}}},
        {"whole word: delimiter on one side only", "xx x(x)xy", "x", kWord, {{3, 4}, {5, 6}}},
        {"whole word: the text's ends", "x", "x", kWord, {{0, 1}}},
        {"whole word: a regex alternation", "ab b a", "a|b", {.whole_word = true, .regex = true}, {{3, 4}, {5, 6}}},
        {"whole word: quote, comma, apostrophe", "\"x\" ,x, 'x", "x", kWord, {{1, 2}, {5, 6}, {9, 10}}},
        {"whole word: brackets, backtick, semicolon", "[x] {x} `x;", "x", kWord, {{1, 2}, {5, 6}, {9, 10}}},
        {"whole word: a dash is no delimiter", "x-y x", "x", kWord, {{4, 5}}},
        {"whole word: line break", "x\nx", "x", kWord, {{0, 1}, {2, 3}}},
        {"\\x22 in a regex", "say \"hi\"", "\\x22", kRegex, {{4, 5}, {7, 8}}},
        {"literal regex punctuation", "a.*+?^$()[]{}|\\/b", ".*+?^$()[]{}|\\/", kPlain, {{1, 16}}},
        {"literal open paren", "f(x)", "(", kPlain, {{1, 2}}},
        {"positions after lambda", "λλx λx", "x", kPlain, {{2, 3}, {5, 6}}},
        {"positions after a 4-byte char", "😀a😀😀a", "a", kPlain, {{1, 2}, {4, 5}}},
        {"a multibyte query", "aλbλ", "λ", kPlain, {{1, 2}, {3, 4}}},
        {"^ at line starts, LF and CR LF", "ab\nbc\r\nbd", "^b", kRegex, {{3, 4}, {7, 8}}},
        {"$ before CR LF", "bc\r\nx", "c$", kRegex, {{1, 2}}},
        {"empty matches are skipped", "axxb", "x*", kRegex, {{1, 3}}},
        {"an empty-only pattern finds nothing", "abc", "(?=b)", kRegex, {}},
        {"empty query", "abc", "", kPlain, {}},
        {"non-ASCII case folding", "ΛΑΜΒΔΑ", "λαμβδα", kPlain, {{0, 6}}},
    };
    for (const SearchCase& c : cases) {
        const FindResult r = search_text(c.text, c.query, c.options);
        EXPECT_EQ(r.matches, c.expected) << c.name;
        // Finding nothing is a normal result, as in the rows for the empty query and the
        // empty-only pattern, and must not be reported as a bad pattern or a search cut short.
        EXPECT_FALSE(r.invalid_pattern) << c.name;
        EXPECT_FALSE(r.stopped_early) << c.name;
    }
}

TEST(FindSearch, UnbalancedParenIsInvalidOnlyAsRegex) {
    const FindResult bad = search_text("f(x)", "(", kRegex);
    EXPECT_TRUE(bad.invalid_pattern);
    EXPECT_TRUE(bad.matches.empty());
    // As a literal the paren is escaped before it gets to the regex engine, so the same query
    // compiles.
    EXPECT_FALSE(search_text("f(x)", "(", kPlain).invalid_pattern);
}

TEST(FindSearch, CatastrophicPatternGivesUpInsteadOfHanging) {
    // Exponential for a backtracking engine; the limits end it.
    const std::string text = std::string(100000, 'a') + "b";
    // The a run can be split among the nested repeats in exponentially many ways, and the b at the
    // end makes all of them fail at the $.
    const FindResult r = search_text(text, "(a+)+$", kRegex);
    EXPECT_TRUE(r.stopped_early);
    EXPECT_TRUE(r.matches.empty());
}

TEST(FindSearch, LimitKeepsTheMatchesFoundBeforeIt) {
    // Two plain matches, then a stretch where the pattern explodes.
    const std::string text = "xy xy " + std::string(60000, 'a') + "b";
    // The first alternative matches at 0 and 3 before the engine reaches the long a run, and those
    // two results must survive the stop.
    const FindResult r = search_text(text, "xy|(a+)+$", kRegex);
    EXPECT_TRUE(r.stopped_early);
    EXPECT_EQ(r.matches, (std::vector<FindMatch>{{0, 2}, {3, 5}}));
}

TEST(FindSearch, StopsAfterTheVisitLimit) {
    const std::string text(kMaxFindVisits + 500, 'a');
    const FindResult r = search_text(text, "a", kPlain);
    EXPECT_EQ(r.matches.size(), kMaxFindVisits);
    // Matches are one char long and start at 0, so the last one kept starts at the limit minus
    // one.
    EXPECT_EQ(r.matches.back(), (FindMatch{kMaxFindVisits - 1, kMaxFindVisits}));
    EXPECT_TRUE(r.stopped_early);
    // Skipped empty matches count as visits too.
    EXPECT_TRUE(search_text(text, "b*", kRegex).stopped_early);
}

TEST(FindSearch, PatternShapes) {
    // The query sits in a group of its own, which keeps an alternation together. Without it, a|b
    // as a whole word would tie the left check to a and the right one to b, and the b in ab would
    // match.
    EXPECT_EQ(find_pattern("a.b", false, false), "(a\\.b)");
    EXPECT_EQ(find_pattern("a.b", true, false), "(a.b)");
    // Both checks are double negatives: no char that is not a delimiter may stand next to the
    // match. That lets the start and end of the text pass, where no char stands at all. Being
    // lookarounds, they consume nothing, so neighboring matches can share a space.
    EXPECT_EQ(find_pattern("x", false, true), "(?<![^\\s()\\[\\]{}\\x22,'`;])(x)(?![^\\s()\\[\\]{}\\x22,'`;])");
    EXPECT_EQ(escape_find_literal("a b-λ"), "a\\ b\\-λ");
}

// ---------------------------------------------------------------------------
// FindBar over a buffer
// ---------------------------------------------------------------------------

TEST(FindBar, OpenTakesAOneLineSelectionAsQuery) {
    struct Case {
        const char* name;
        const char* buffer;
        const char* query_after;
    } cases[] = {
        {"one-line selection", "a «foo» b", "foo"},
        {"multi-line selection keeps the query", "«a\nb»", "old"},
        {"caret keeps the query", "a|b", "old"},
    };
    for (const Case& c : cases) {
        Buffer b = marked_buffer(c.buffer);
        FindBar f;
        // The old query is set first, so a row can tell a query that was kept from one that was
        // taken from the buffer.
        f.query = "old";
        open_find(f, b, false);
        EXPECT_EQ(f.query, c.query_after) << c.name;
        EXPECT_TRUE(f.open) << c.name;
        EXPECT_TRUE(f.focus_request) << c.name;
        // This value in place of a buffer version makes the next update search again even if text
        // and options are the same.
        EXPECT_EQ(f.last_version, kFindForceSearch) << c.name;
    }
    Buffer b = Buffer::from_text("a foo b");
    // The anchor is behind the head, yet the query must read foo and not depend on the direction
    // of the selection.
    b.set_selections(SelectionSet::single(CharPos{5}, CharPos{2}));  // backward
    FindBar f;
    open_find(f, b, true);
    EXPECT_EQ(f.query, "foo");
    EXPECT_TRUE(f.show_replace);
    open_find(f, b, false);  // opening without replace hides the row
    EXPECT_FALSE(f.show_replace);
}

TEST(FindBar, SearchIsCachedOnItsKeyAndRerunsAfterOpenOrEdit) {
    Buffer b = marked_buffer("|x xy");
    FindBar f;
    f.query = "x";
    update_find_matches(f, b);
    ASSERT_EQ(f.matches, (std::vector<FindMatch>{{0, 1}, {2, 3}}));
    f.matches.clear();  // a rerun would bring them back
    update_find_matches(f, b);
    EXPECT_TRUE(f.matches.empty()) << "same key: no new search";
    // Only a caret is set, so opening keeps the query x, and the new search comes from the version
    // reset alone.
    open_find(f, b, false);
    update_find_matches(f, b);
    EXPECT_EQ(f.matches.size(), 2u) << "opening resets the version key";
    f.whole_word = true;  // an option is part of the key
    f.matches.clear();
    update_find_matches(f, b);
    EXPECT_EQ(f.matches.size(), 1u);

    // An edit moves the matches: the version is part of the key.
    f.whole_word = false;
    // This search stores the key with the option switched back, so the edit that follows is the
    // one thing that differs at the next update.
    update_find_matches(f, b);
    b.set_selections(SelectionSet::single(CharPos{0}, CharPos{0}));
    b.type_text("λλ", false);
    update_find_matches(f, b);
    // Two chars typed at the front move both matches by two; counting the bytes of λλ would move
    // them by four.
    EXPECT_EQ(f.matches, (std::vector<FindMatch>{{2, 3}, {4, 5}}));
}

TEST(FindBar, CurrentIsTheFirstMatchAtOrAfterTheSelection) {
    struct Case {
        const char* buffer;
        std::size_t current;
    } cases[] = {{"|ab ab ab", 0}, {"ab a|b ab", 2}, {"ab ab «ab»", 2}, {"ab ab ab|", 2}};
    // A caret inside the second match passes over it, because that match starts before the caret.
    // After the last match there is nothing further on, and the last one stays current without
    // wrapping.
    for (const Case& c : cases) {
        Buffer b = marked_buffer(c.buffer);
        FindBar f;
        f.query = "ab";
        update_find_matches(f, b);
        EXPECT_EQ(f.current, c.current) << c.buffer;
    }
    Buffer b = marked_buffer("x|");
    FindBar f;
    f.query = "y";
    // A stale index past the end of an empty list has to go back to 0.
    f.current = 7;
    update_find_matches(f, b);
    EXPECT_EQ(f.current, 0u);
    EXPECT_EQ(find_counter_text(f), "No results");
}

TEST(FindBar, NextAndPreviousWrapAround) {
    struct Case {
        const char* name;
        const char* before;
        bool forward;
        const char* after;
        std::size_t current;
    } cases[] = {
        {"next skips a match at the caret", "|ab ab ab", true, "ab «ab» ab", 1},
        {"next skips the selected match", "«ab» ab ab", true, "ab «ab» ab", 1},
        {"next wraps to the first", "ab ab ab|", true, "«ab» ab ab", 0},
        {"previous", "ab ab a|b", false, "ab ab «ab»", 2},
        {"previous skips a match at the caret", "ab ab |ab", false, "ab «ab» ab", 1},
        {"previous wraps to the last", "|ab ab ab", false, "ab ab «ab»", 2},
        {"previous from inside the first match", "a|b ab", false, "«ab» ab", 0},
    };
    for (const Case& c : cases) {
        Buffer b = marked_buffer(c.before);
        FindBar f;
        f.open = true;
        f.query = "ab";
        ASSERT_TRUE(find_next(f, b, c.forward)) << c.name;
        EXPECT_EQ(marked_text(b), c.after) << c.name;
        EXPECT_EQ(f.current, c.current) << c.name;
    }
}

TEST(FindBar, NextOnAClosedBarNeedsAQuery) {
    Buffer b = marked_buffer("|ab ab");
    FindBar f;
    // A closed bar with an empty query has nothing to look for, and the selection must stay where
    // it is.
    EXPECT_FALSE(find_next(f, b, true));
    f.open = true;  // open with an empty query: searched, nothing found
    EXPECT_FALSE(find_next(f, b, true));
    EXPECT_EQ(marked_text(b), "|ab ab");
    f.open = false;
    f.query = "ab";
    // With a query the bar may stay closed. The caret is at the first match, so the second one, 3
    // to 5, is selected, and the counter counts from one.
    EXPECT_EQ(find_next(f, b, true), (FindMatch{3, 5}));
    EXPECT_EQ(find_counter_text(f), "2 of 2");
}

TEST(FindBar, ReplaceOneReplacesTheCurrentMatchAsOneUndoStep) {
    Buffer b = marked_buffer("foo «foo» foo");
    FindBar f;
    f.open = true;
    f.query = "foo";
    f.replacement = "barbar";
    ASSERT_TRUE(replace_current(f, b));
    EXPECT_EQ(b.text(), "foo barbar foo");
    // The replacement shifted what follows, so the stored matches are out of date. Forcing a
    // search makes the next step work on fresh positions.
    EXPECT_EQ(f.last_version, kFindForceSearch);
    ASSERT_TRUE(find_next(f, b, true));
    EXPECT_EQ(marked_text(b), "foo barbar «foo»");
    // Stepping to the next match changed the selection but added no undo step, so one undo takes
    // back the replacement itself.
    ASSERT_TRUE(b.undo());
    EXPECT_EQ(b.text(), "foo foo foo");
}

TEST(FindBar, ReplaceWithTheQueryInsideTheReplacementMovesOn) {
    Buffer b = marked_buffer("«a» a");
    FindBar f;
    f.open = true;
    f.query = "a";
    f.replacement = "aa";
    ASSERT_TRUE(replace_current(f, b));
    ASSERT_TRUE(find_next(f, b, true));
    EXPECT_EQ(b.text(), "aa a");
    const Selection s = b.primary_selection();
    // The new text contains the query, so a search from its start would find the same place again,
    // and repeated replacing would go on growing it.
    EXPECT_GT(s.start().value, 0u) << "never the replacement's own start again";
}

TEST(FindBar, ReplaceAllIsOneUndoStep) {
    Buffer b = marked_buffer("x λx (x)|");
    FindBar f;
    f.query = "x";
    f.replacement = "yy";
    // No search was run beforehand; the action finds its matches itself. The replacement is longer
    // than the query, so each change shifts the text after it, and the result shows that all three
    // still landed correctly.
    ASSERT_TRUE(replace_all(f, b));
    EXPECT_EQ(b.text(), "yy λyy (yy)");
    ASSERT_TRUE(b.undo());
    EXPECT_EQ(b.text(), "x λx (x)");
    // A second undo finds nothing left, which proves that the three replacements went in as a
    // single step.
    EXPECT_FALSE(b.undo());
}

TEST(FindBar, WholeWordReplaceAllTakesMatchesThatFollowEachOther) {
    Buffer b = marked_buffer("(list x x x y x xs)|");
    FindBar f;
    f.query = "x";
    f.replacement = "z";
    f.whole_word = true;
    // Single spaces separate the first three matches, and skipping one of them would leave an x
    // behind. The xs at the end is a longer word and stays.
    ASSERT_TRUE(replace_all(f, b));
    EXPECT_EQ(b.text(), "(list z z z y z xs)");
}

TEST(FindBar, ReplaceWithoutMatchesChangesNothing) {
    Buffer b = marked_buffer("abc|");
    FindBar f;
    f.query = "z";
    const std::uint64_t v = b.version;
    // Failing must leave the version alone too, since a changed version would count as an edit and
    // set off a new search.
    EXPECT_FALSE(replace_current(f, b));
    EXPECT_FALSE(replace_all(f, b));
    EXPECT_EQ(b.version, v);
    f.query = "(";
    f.regex = true;
    EXPECT_FALSE(replace_all(f, b));
    // A pattern that does not compile also makes the replacement fail, but it sets a flag of its
    // own, so it can be told apart from a query without matches.
    EXPECT_TRUE(f.invalid_regex);
    f.regex = false;  // the next search that compiles clears the flag
    update_find_matches(f, b);
    EXPECT_FALSE(f.invalid_regex);
}

}  // namespace
}  // namespace vandrel::editor
