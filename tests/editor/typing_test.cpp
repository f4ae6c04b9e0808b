#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "editor/buffer.h"
#include "support/marked_buffer.h"

namespace {

using namespace vandrel::editor;
using vandrel::test::marked_buffer;
using vandrel::test::marked_text;
using namespace std::chrono_literals;

struct Case {
    const char* before;
    const char* typed;
    bool auto_close;
    const char* after;
};

void run_table(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " <- " + c.typed + (c.auto_close ? "" : " (no auto close)"));
        Buffer b = marked_buffer(c.before);
        b.type_text(c.typed, c.auto_close);
        EXPECT_EQ(marked_text(b), c.after);
    }
}

TEST(TypeText, Openers) {
    run_table({
        {"|a", "(", true, "(|a"},           // before a letter: no pair
        {"| a", "(", true, "(|) a"},        // before white space
        {"|\tx", "[", true, "[|]\tx"},
        {"(f |)", "(", true, "(f (|))"},   // before a closer
        {"x|", "{", true, "x{|}"},          // at the end of the text
        {"|", "(", true, "(|)"},
        {"|\"s\"", "(", true, "(|\"s\""},
        {"| a", "(", false, "(| a"},        // pairing switched off
        {"\"a| b\"", "(", true, "\"a(| b\""},  // in a string
        {"; a| b", "[", true, "; a[| b"},   // in a comment
        {"; a|", "(", true, "; a(|"},       // at the end of a comment line
    });
}

TEST(TypeText, Wrap) {
    run_table({
        {"«abc»", "(", true, "(abc)|"},
        {"«abc» d", "[", true, "[abc]| d"},
        {"x «a b» y", "{", true, "x {a b}| y"},
        {"«abc»", "\"", true, "\"abc\"|"},
        {"«abc»", "(", false, "(|"},          // no wrapping when off
        {"\"«ab»\"", "\"", true, "\"\"|\""},  // a selection in a string is replaced
        {"\"«ab»\"", "(", true, "\"(|\""},
        {"«a»\nb", "x", true, "x|\nb"},
    });
}

TEST(TypeText, Closers) {
    run_table({
        {"(a|)", ")", true, "(a)|"},
        {"[a|]", ")", true, "[a]|"},          // the list's own closer, whichever was typed
        {"(a|)", "]", true, "(a)|"},
        {"{a|}", ")", true, "{a}|"},
        {"#(1 2|)", ")", true, "#(1 2)|"},    // prefixed openers end in "("
        {"#hash((a . 1)|)", "]", true, "#hash((a . 1))|"},
        {"(let ([x 1|]) x)", ")", true, "(let ([x 1]|) x)"},
        {"(a| b)", ")", true, "(a)| b)"},    // not before the closer: plain
        {"(a|)", ")", false, "(a)|"},         // typing over does not need auto close
        {"a|)", ")", true, "a)|"},            // top level: a stray closer of the same shape
        {"a|]", ")", true, "a)|]"},
        {"(a «b»)", ")", true, "(a )|)"},    // a selection is replaced
        {"; (a|)", ")", true, "; (a)|)"},    // in a comment
        {"\"(a|)\"", ")", true, "\"(a)|)\""},  // in a string
        {"(a|", ")", true, "(a)|"},
    });
}

TEST(TypeText, DoubleQuotes) {
    run_table({
        {"|", "\"", true, "\"|\""},
        {"(f |)", "\"", true, "(f \"|\")"},
        {"\"abc|\"", "\"", true, "\"abc\"|"},      // over the closing quote
        {"\"a\\n|\"", "\"", true, "\"a\\n\"|"},    // after an escape, the closing quote is its own run
        {"\"a\\|b\"", "\"", true, "\"a\\\"|b\""},  // in a string after a backslash: one quote
        {"\"a\\|\"", "\"", true, "\"a\\\"|"},        // inside the escape \" the quote is stepped over
        {"\"a| b\"", "\"", true, "\"a\"| b\""},    // inside a string: one quote
        {"; say |", "\"", true, "; say \"|"},      // inside a comment: one quote
        {"|abc", "\"", true, "\"|abc"},            // before a non-delimiter
        {"a\\|", "\"", true, "a\\\"|"},            // after a backslash outside strings
        {"|(x)", "\"", true, "\"|\"(x)"},
        {"|", "\"", false, "\"|"},
        {"\"abc|\"", "\"", false, "\"abc\"|\""},   // typing over a quote is pairing's job
    });
}

TEST(TypeText, ByteStringsAndRegexpsTypeAsStrings) {
    run_table({
        {"#|", "\"", true, "#\"|\""},
        {"#\"by|\"", "\"", true, "#\"by\"|"},                 // over the closing quote
        {"(bytes-length #\"by|\")", "\"", true, "(bytes-length #\"by\"|)"},
        {"#rx|", "\"", true, "#rx\"|\""},
        {"(regexp-match #rx\"b+|\" \"abbc\")", "\"", true, "(regexp-match #rx\"b+\"| \"abbc\")"},
        {"#px\"a*|\"", "\"", true, "#px\"a*\"|"},
        {"#rx#\"ab|\"", "\"", true, "#rx#\"ab\"|"},
        {"#px#\"ab|\"", "\"", true, "#px#\"ab\"|"},
        {"#\"|\"", "\"", true, "#\"\"|"},                       // the empty byte string
        {"#\"a\\n|\"", "\"", true, "#\"a\\n\"|"},              // after an escape
        {"#\"a| b\"", "\"", true, "#\"a\"| b\""},              // inside: one quote
        // At the end of a text that ends inside a literal: one quote closes it.
        {"#rx\"a|", "\"", true, "#rx\"a\"|"},
        {"\"three|", "\"", true, "\"three\"|"},
        {"\"one\\\"|", "\"", true, "\"one\\\"\"|"},
        {"#\"two\n|", "\"", true, "#\"two\n\"|"},
        {"\"a|", "(", true, "\"a(|"},
        // Brackets inside are text, as in a string.
        {"#\"a|\"", "(", true, "#\"a(|\""},
        {"#rx\"(a|)\"", ")", true, "#rx\"(a)|)\""},
        {"#px\"[a|\"", "]", true, "#px\"[a]|\""},
        // Characters are no strings: `#\"` is one char, `#\(` another.
        {"(f #\\|)", "\"", true, "(f #\\\"|)"},
        {"(f #\\|)", "(", true, "(f #\\(|)"},
    });
}

TEST(TypeText, OtherCharsAndLongerTextArePlain) {
    run_table({
        {"a|", "\u03bb", true, "a\u03bb|"},
        {"«ab»", "x", true, "x|"},
        {"(|)", "abc", true, "(abc|)"},
        {"|)", "()", true, "()|)"},  // more than one char: no help
        {"(|)", " ", true, "( |)"},
        {"a|b", "\n", true, "a\n|b"},
    });
}

TEST(TypeText, SeveralCarets) {
    run_table({
        // A pair at the first caret, plain at the second; both end after "(".
        {"| |b", "(", true, "(|) (|b"},
        {"(a|) [b|]", ")", true, "(a)| [b]|"},
        {"(a|) (b| c)", ")", true, "(a)| (b)| c)"},
        {"«ab» «cd»", "[", true, "[ab]| [cd]|"},
        {"|x|y|", "-", true, "-|x-|y-|"},
    });
}

TEST(TypeText, EmptiesExpandHistory) {
    Buffer b = marked_buffer("(a |b)");
    b.expand_selection();
    ASSERT_FALSE(b.expand_history.empty());
    b.type_text("x", true);
    EXPECT_TRUE(b.expand_history.empty());
}

// ---------------------------------------------------------------------------
// Undo steps of typing

struct ClockedBuffer {
    Buffer b;
    UndoClock::time_point now{};

    explicit ClockedBuffer(std::string_view marked) : b(marked_buffer(marked)) {
        b.clock = [this] { return now; };
    }
    void type(std::string_view text, std::chrono::milliseconds later = 100ms) {
        now += later;
        b.type_text(text, true);
    }
};

TEST(TypeTextUndo, ThreeLettersAreOneStep) {
    ClockedBuffer t("x|");
    t.type("a");
    t.type("b", 1100ms);
    t.type("c", 1100ms);
    ASSERT_EQ(t.b.undo_stack.size(), 1u);
    EXPECT_EQ(t.b.undo_stack.back().kind, EditKind::Typing);
    EXPECT_EQ(t.b.undo_stack.back().before, SelectionSet::single(CharPos{1}, CharPos{1}));
    t.b.undo();
    EXPECT_EQ(marked_text(t.b), "x|");
}

TEST(TypeTextUndo, ASpaceSplitsTheSteps) {
    ClockedBuffer t("|");
    for (const char* s : {"a", "b", " ", "c", "d"}) t.type(s);
    EXPECT_EQ(t.b.text(), "ab cd");
    ASSERT_EQ(t.b.undo_stack.size(), 3u);
    EXPECT_EQ(t.b.undo_stack[1].kind, EditKind::NeverMerged);
    t.b.undo();
    EXPECT_EQ(t.b.text(), "ab ");
    t.b.undo();
    EXPECT_EQ(t.b.text(), "ab");
}

TEST(TypeTextUndo, NewlinesNeverMerge) {
    ClockedBuffer t("|");
    t.type("\n");
    t.type("\n");
    EXPECT_EQ(t.b.undo_stack.size(), 2u);
}

TEST(TypeTextUndo, PausesAndCaretMovesSplitTheSteps) {
    ClockedBuffer t("|");
    t.type("a");
    t.type("b", 1300ms);
    EXPECT_EQ(t.b.undo_stack.size(), 2u);
    t.b.move_carets(vandrel::editor::Motion{0}, false);  // one char left
    t.type("c");
    EXPECT_EQ(t.b.text(), "acb");
    EXPECT_EQ(t.b.undo_stack.size(), 3u);
}

TEST(TypeTextUndo, TwoCaretsMergeWhileTheSelectionsStay) {
    ClockedBuffer t("a| b|");
    t.type("x");
    t.type("y");
    EXPECT_EQ(marked_text(t.b), "axy| bxy|");
    ASSERT_EQ(t.b.undo_stack.size(), 1u);
    t.b.undo();
    EXPECT_EQ(marked_text(t.b), "a| b|");
}

TEST(TypeTextUndo, PairsAndWrapsAreOneStepEach) {
    ClockedBuffer t("«ab»");
    t.type("(");
    EXPECT_EQ(t.b.text(), "(ab)");
    t.b.undo();
    EXPECT_EQ(marked_text(t.b), "«ab»");
}

TEST(TypeTextUndo, TypingOverEveryCaretRecordsNothing) {
    ClockedBuffer t("(a|) [b|]");
    t.type("x");
    const std::uint64_t version = t.b.version;
    const std::size_t entries = t.b.undo_stack.size();
    t.type(")");
    EXPECT_EQ(marked_text(t.b), "(ax)| [bx]|");
    EXPECT_EQ(t.b.version, version);
    EXPECT_EQ(t.b.undo_stack.size(), entries);
    EXPECT_TRUE(t.b.redo_stack.empty());
}

}  // namespace
