#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/buffer.h"
#include "editor/comments.h"
#include "support/marked_buffer.h"
#include "support/utf32.h"

namespace {

using namespace vandrel::editor;
using vandrel::test::marked_buffer;
using vandrel::test::marked_text;

// Block comments hold "|", the caret marker of marked_buffer, so those
// buffers are built with explicit positions.
Buffer with_selection(std::string_view text, std::uint64_t anchor, std::uint64_t head) {
    Buffer b = Buffer::from_text(text);
    b.set_selections(SelectionSet::single(CharPos{anchor}, CharPos{head}));
    return b;
}

// A buffer whose primary selection runs from "«" to "»"; the text may hold
// "|" (block comments), which marked_buffer would read as a caret.
Buffer selected(std::string_view marked) {
    const std::string m(marked);
    const std::size_t a = m.find("«");
    const std::size_t h = m.find("»");
    std::string text = m;
    text.erase(h, std::string_view("»").size());
    text.erase(a, std::string_view("«").size());
    const auto chars = [&](std::size_t bytes) { return vandrel::test::utf32(text.substr(0, bytes)).size(); };
    return with_selection(text, chars(a), chars(h - std::string_view("«").size()));
}

// The three toggles on selections whose change would reach code the user
// did not select: each leaves the text as it is, with no undo step; the
// rows that change show where the edit goes instead.
TEST(CommentToggles, ChangeOnlyTheSelectedCode) {
    enum class Toggle { Line, Block, Datum };
    struct Case {
        Toggle toggle;
        const char* before;
        const char* after;  // the text; nullptr: unchanged
    };
    const std::vector<Case> cases{
        // A `#;` after the selection would comment out the next line.
        {Toggle::Datum, "#lang racket\n«#| (displayln 3) |#\n»(displayln 4)\n", nullptr},
        {Toggle::Datum, "«; (a)\n  »(b)", nullptr},
        {Toggle::Datum, "«(a)\n»(b)", "#;(a)\n(b)"},
        {Toggle::Datum, "«  ; c\n  (a) »(b)", "  ; c\n  #;(a) (b)"},
        {Toggle::Datum, "(f «x» y)", "(f #;x y)"},
        {Toggle::Datum, "«#;(a)» (b)", "(a) (b)"},
        // A datum commented out already: its own `#;` goes, none is added
        // (`#;#;1` would take the 2 too), and a `#;` selected alone stays.
        {Toggle::Datum, "(list #;«1» 2 3)", "(list 1 2 3)"},
        {Toggle::Datum, "(list #; «(f x)» 2)", "(list  (f x) 2)"},
        {Toggle::Datum, "(list «#;»1 2 3)", nullptr},
        {Toggle::Datum, "(list #;#;«1» 2 3)", nullptr},  // the outer `#;` would go on to the 2 alone
        {Toggle::Datum, "(list «#;»#;1 2 3)", nullptr},  // the 2 would come back
        {Toggle::Datum, "«(define (f x)\n»  x)", nullptr},  // the datum goes on past it
        {Toggle::Datum, "(a«b) »(c)", nullptr},
        {Toggle::Datum, "#lang «racket»\n(a)", nullptr},
        // A line cut out of a block comment or string that goes on below.
        {Toggle::Line, "«#| a\n»b |#\n(c)", nullptr},
        {Toggle::Line, "«(define s \"abc\n»def\")\n(c)", nullptr},
        {Toggle::Line, "(a)\n«; #| b\n»(c)\n", nullptr},  // uncommenting opens a comment over (c)
        {Toggle::Line, "«#| a\nb |#\n»(c)", "; #| a\n; b |#\n(c)"},
        {Toggle::Line, "«(define (f x)\n»  x)", "; (define (f x)\n  x)"},  // brackets are no comment
        // A `|#` in a selected string, an end or start inside a token.
        {Toggle::Block, "(display «\"a |# b\"»)\n(c)", nullptr},
        {Toggle::Block, "(display \"ab«c\")\n(d)»", nullptr},
        {Toggle::Block, "«(a) \"x»y\" (b)", nullptr},
        {Toggle::Block, "#;«(a)» (b)", nullptr},  // the `#;` would reach (b)
        {Toggle::Block, "«(a) ; no»te\n(b)", "#|(a) ; note|#\n(b)"},
        {Toggle::Block, "(f «(g x)»)", "(f #|(g x)|#)"},
        // Unwrapping a comment whose text would run on as a string.
        {Toggle::Block, "#| \"a« |#»\n(b)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        Buffer b = selected(c.before);
        const std::string text = b.text();
        switch (c.toggle) {
            case Toggle::Line: b.toggle_line_comment(); break;
            case Toggle::Block: b.toggle_block_comment(); break;
            case Toggle::Datum: b.toggle_datum_comment(); break;
        }
        if (c.after) {
            EXPECT_EQ(b.text(), c.after);
        } else {
            EXPECT_EQ(b.text(), text);
            EXPECT_TRUE(b.undo_stack.empty());
        }
    }
}

// ---------------------------------------------------------------------------
// Line comments

TEST(ToggleLineComment, CommentsAndUncommentsAsTheTableSays) {
    struct Case {
        const char* before;
        const char* after;
    };
    const std::vector<Case> cases{
        // The markers line up at the smallest indentation.
        {"«    a\n  b»", "  ;   a\n  ; b"},
        {"«  ;   a\n  ; b»", "    a\n  b"},
        // At most two semicolons go, and no space when a third follows.
        {"|;;; x", "; x"},
        {"|;; x", "x"},
        {"  ;x|", "  x"},
        // A selection ending at the start of a line leaves that line out.
        {"«a\nb\n»c", "; a\n; b\nc"},
        // Blank lines are neither commented nor counted.
        {"«a\n\n  \nb»", "; a\n\n  \n; b"},
        {"«; a\n\n\t\n; b»", "a\n\n\t\nb"},
        // One plain line among commented ones: everything gets commented.
        {"«;x\ny»", "; ;x\n; y"},
        // Carets on two lines count both, once each.
        {"a|b\nc|d|", "; ab\n; cd"},
        {"\t(f|)", "\t; (f)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        Buffer b = marked_buffer(c.before);
        b.toggle_line_comment();
        EXPECT_EQ(b.text(), c.after);
        ASSERT_EQ(b.undo_stack.size(), 1u);
        EXPECT_EQ(b.undo_stack.back().kind, EditKind::NeverMerged);
        b.undo();
        EXPECT_EQ(b.text(), marked_buffer(c.before).text());
    }
}

TEST(ToggleLineComment, RoundTripOnIndentedLines) {
    Buffer b = marked_buffer("«    (define x 1)\n  (f x)»");
    b.toggle_line_comment();
    EXPECT_EQ(b.text(), "  ;   (define x 1)\n  ; (f x)");
    b.toggle_line_comment();
    EXPECT_EQ(b.text(), "    (define x 1)\n  (f x)");
}

TEST(ToggleLineComment, OnlyBlankLinesDoNothing) {
    Buffer b = marked_buffer("«  \n\t\n»x");
    b.toggle_line_comment();
    EXPECT_EQ(b.text(), "  \n\t\nx");
    EXPECT_TRUE(b.undo_stack.empty());
    EXPECT_EQ(b.version, 0u);
}

TEST(ToggleLineComment, NeverMergesWithTypingAround) {
    Buffer b = marked_buffer("ab|");
    b.insert_at_selections("c", EditKind::Typing);
    b.toggle_line_comment();
    b.insert_at_selections("d", EditKind::Typing);
    EXPECT_EQ(b.text(), "; abcd");
    EXPECT_EQ(b.undo_stack.size(), 3u);
    b.undo();
    EXPECT_EQ(b.text(), "; abc");
}

// ---------------------------------------------------------------------------
// Block comments

TEST(ToggleBlockComment, WrapsAndUnwraps) {
    struct Case {
        const char* text;
        std::uint64_t anchor, head;
        const char* after;
    };
    const std::vector<Case> cases{
        {"abc d", 0, 3, "#|abc|# d"},
        {"abc d", 3, 0, "#|abc|# d"},           // a backward selection too
        {"x #| y |# z", 6, 6, "x  y  z"},        // caret inside
        {"x #| y |# z", 2, 2, "x  y  z"},        // caret on the opener
        {"x #| y |# z", 4, 8, "x  y  z"},        // a selection starting inside
        {"#| a #| b |# c |#", 1, 1, " a #| b |# c "},  // only the outer markers go
        {"#||#", 2, 2, ""},
        // Unterminated: only the opener is a marker; a nested "|#" stays.
        {"#| a", 3, 3, " a"},
        {"#| a #| b |#", 3, 3, " a #| b |#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Buffer b = with_selection(c.text, c.anchor, c.head);
        b.toggle_block_comment();
        EXPECT_EQ(b.text(), c.after);
        ASSERT_EQ(b.undo_stack.size(), 1u);
        EXPECT_EQ(b.undo_stack.back().kind, EditKind::NeverMerged);
    }
}

TEST(ToggleBlockComment, EmptySelectionOutsideACommentDoesNothing) {
    for (const std::uint64_t at : {0, 1, 5, 13}) {
        Buffer b = with_selection("(a b) #| c |#", at, at);
        b.toggle_block_comment();
        EXPECT_EQ(b.text(), "(a b) #| c |#") << at;
        EXPECT_TRUE(b.undo_stack.empty());
    }
}

TEST(ToggleBlockComment, CaretAtTheCommentEndIsOutside) {
    Buffer b = with_selection("#| c |#x", 7, 8);
    b.toggle_block_comment();
    EXPECT_EQ(b.text(), "#| c |##|x|#");
}

TEST(ToggleBlockComment, WrapThenUnwrapRestoresTheText) {
    Buffer b = with_selection("(f (g x))", 3, 8);
    b.toggle_block_comment();
    EXPECT_EQ(b.text(), "(f #|(g x)|#)");
    b.set_selections(SelectionSet::single(CharPos{6}, CharPos{6}));
    b.toggle_block_comment();
    EXPECT_EQ(b.text(), "(f (g x))");
}

TEST(BlockCommentClosed, FollowsNesting) {
    struct Case {
        const char* text;
        bool closed;
    };
    for (const Case& c : std::vector<Case>{{"#||#", true},
                                           {"#|#", false},
                                           {"#| a |#", true},
                                           {"#| #| a |# |#", true},
                                           {"#| #| a |#", false},
                                           {"#|", false},
                                           {"#| a", false}}) {
        const std::u32string t = vandrel::test::utf32(c.text);
        EXPECT_EQ(block_comment_closed(t, 0, t.size()), c.closed) << c.text;
    }
}

// ---------------------------------------------------------------------------
// Datum comments

TEST(ToggleDatumComment, RemovesOneCloseByElseInserts) {
    struct Case {
        const char* before;
        const char* after;
    };
    const std::vector<Case> cases{
        {"a| #;b", "a| b"},      // one char before
        {"a|  #;b", "a|  b"},    // two chars before
        // The inserted marker ends up selected, as edits map a caret at an
        // insertion point.
        {"|a   #;b", "«#;»a   #;b"},  // another token in between
        {"a  |   #;b", "a  «#;»   #;b"},
        {"x |#;y", "x |y"},
        {"|(f x)", "«#;»(f x)"},
        {"(f x)|", "(f x)«#;»"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        Buffer b = marked_buffer(c.before);
        b.toggle_datum_comment();
        EXPECT_EQ(marked_text(b), c.after);
        ASSERT_EQ(b.undo_stack.size(), 1u);
        EXPECT_EQ(b.undo_stack.back().kind, EditKind::NeverMerged);
    }
}

TEST(ToggleDatumComment, CaretBetweenItsTwoCharsRemovesIt) {
    Buffer b = with_selection("x #;y", 3, 3);
    b.toggle_datum_comment();
    EXPECT_EQ(b.text(), "x y");
}

TEST(ToggleDatumComment, ThreeCharsBeforeInsertsAnother) {
    Buffer b = with_selection("a   #;b", 1, 1);
    b.toggle_datum_comment();
    EXPECT_EQ(b.text(), "a#;   #;b");
}

}  // namespace
