// Indentation: the column of a line from the token list, and the re-indent
// commands of the buffer.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "editor/buffer.h"
#include "editor/indent.h"
#include "editor/lexer.h"

namespace vandrel::editor {
namespace {

// The column computed for the last line of `text`.
std::optional<std::uint64_t> last_line_indent(const std::string& text) {
    Buffer b = Buffer::from_text(text);
    b.refresh_tokens();
    const std::uint64_t start = b.line_to_char(LineIndex(b.len_lines() - 1)).value;
    return indent_for_line(b.tokens->view(), b.tokens->size(), b.chars, b, start);
}

TEST(IndentTest, ColumnOfANewLine) {
    struct Row {
        const char* text;
        std::optional<std::uint64_t> column;
    };
    const std::optional<std::uint64_t> none;
    const Row rows[] = {
        // one distinguished argument, present: body
        {"(define (f x)\n", 2},
        {"(define\n", 4},
        {"(λ (x)\n", 2},
        // named let: two distinguished arguments
        {"(let loop\n", 5},
        {"(let loop\n      ([i 0])\n", 2},
        {"(let ([x 1])\n", 2},
        {"(let\n", 4},
        // ordinary calls align with the first argument, else with the head
        {"(if test\n", 4},
        {"(if\n", 1},
        {"(foo #:a 1\n", 5},  // keywords are ordinary arguments
        {"(foo\n  #:a 1\n", 1},
        {"(\n foo a\n", 5},
        {"[a b\n", 3},
        {"(#%app f\n", 7},
        // body forms
        {"(cond [a b]\n", 6},
        {"(cond\n", 2},
        {"(begin-work\n", 2},
        // prefix rules
        {"(define-foo x\n", 2},
        {"(define-foo\n", 4},
        {"(with-thing a\n", 2},
        {"(for*/weird ([x l])\n", 2},
        // two distinguished arguments
        {"(do ((i 0))\n", 4},
        {"(do ((i 0))\n    (done)\n", 2},
        {"(syntax-case stx ()\n", 2},
        // data
        {"'(1 2\n", 2},
        {"#(1 2\n", 2},
        {"(1 2\n", 1},
        {"'(a b\nc)", 2},
        {"'(\n a\n b)", 2},
        {"'(a b\n", 4},  // unclosed, so not quoted data: an ordinary call
        {"#hash((a . 1)\n", 6},
        // nesting: the innermost list decides
        {"(define (f x)\n  (let ([y 1])\n", 4},
        {"(define (f x)\n  (g x))\n", 0},
        // lines inside literals are left alone
        {"(define x\n  \"abc\ndef\"", none},
        {"(f #<<EOF\nabc\nEOF", none},
        {"#| a\n b |#", none},
        {"(f \"a\\\nb\")", none},  // after an escaped line break: re-indenting would change the string
        // a comment or #! line runs on past a lone CR to the next line feed
        {"(define x ; a\rb", none},
        {"#! a\r(b", none},
        // top level
        {"(a)\nb", 0},
        {"", 0},
        {"   \n", 0},
        // an unclosed list still encloses what follows
        {"(a (b c)\n(d e)\n", 3},
    };
    for (const Row& row : rows) EXPECT_EQ(last_line_indent(row.text), row.column) << row.text;
}

TEST(IndentTest, ReindentAllIsOneUndoStep) {
    const std::string messy =
        "(define (f x)\n"
        "(let loop ([i 0])\n"
        "(when (< i x)\n"
        "  (displayln i)\n"
        "        (loop (add1 i)))))\n"
        "  (f 3)";
    const std::string tidy =
        "(define (f x)\n"
        "  (let loop ([i 0])\n"
        "    (when (< i x)\n"
        "      (displayln i)\n"
        "      (loop (add1 i)))))\n"
        "(f 3)";
    Buffer b = Buffer::from_text(messy);
    b.reindent_all();
    EXPECT_EQ(b.text(), tidy);
    EXPECT_EQ(b.undo_stack.size(), 1u);
    EXPECT_EQ(b.group_depth, 0u);
    b.refresh_tokens();
    EXPECT_EQ(*b.tokens, lex(b.chars.view()));
    ASSERT_TRUE(b.undo());
    EXPECT_EQ(b.text(), messy);
}

TEST(IndentTest, WellIndentedTextIsNotTouched) {
    Buffer b = Buffer::from_text("(define (f x)\n  (g x\n     \"s\n  t\")\n  'done)\n\n(f 1)\n");
    const std::uint64_t version = b.version;
    b.reindent_all();
    EXPECT_EQ(b.version, version);
    EXPECT_TRUE(b.undo_stack.empty());
}

TEST(IndentTest, TabIndentationBecomesSpaces) {
    Buffer b = Buffer::from_text("(a\n\tb)");  // one tab is one column: the right count, still rewritten
    b.reindent_all();
    EXPECT_EQ(b.text(), "(a\n b)");
    Buffer c = Buffer::from_text("(define (f x)\n\t\tx)");
    c.reindent_all();
    EXPECT_EQ(c.text(), "(define (f x)\n  x)");
}

TEST(IndentTest, BlankLines) {
    // A blank line inside loses its blanks...
    Buffer b = Buffer::from_text("(define (f x)\n    \n  x)");
    b.reindent_all();
    EXPECT_EQ(b.text(), "(define (f x)\n\n  x)");
    // ...unless a caret is on it, which then gets the computed indentation.
    Buffer c = Buffer::from_text("(define (f x)\n    \n  x)");
    c.set_selections(SelectionSet::single(CharPos{16}, CharPos{16}));
    c.reindent_all();
    EXPECT_EQ(c.text(), "(define (f x)\n  \n  x)");
    EXPECT_EQ(c.selections, (std::vector<Selection>{{CharPos{16}, CharPos{16}}}));
    // The last line keeps its computed indentation even when blank.
    Buffer d = Buffer::from_text("(define (f x)\n");
    d.reindent_all();
    EXPECT_EQ(d.text(), "(define (f x)\n  ");
}

TEST(IndentTest, SelectionsFollowTheIndentation) {
    Buffer b = Buffer::from_text("(define (f x)\n x)\n(g)");
    // before the line, inside the old indentation, after it on the line, on a later line
    b.set_selections(SelectionSet{{Selection{CharPos{2}, CharPos{14}}, Selection{CharPos{15}, CharPos{17}}, Selection{CharPos{19}, CharPos{20}}}, 2});
    b.reindent_lines({1}, false);
    EXPECT_EQ(b.text(), "(define (f x)\n  x)\n(g)");
    EXPECT_EQ(b.selections, (std::vector<Selection>{{CharPos{2}, CharPos{16}}, {CharPos{16}, CharPos{18}}, {CharPos{20}, CharPos{21}}}));
    EXPECT_EQ(b.primary, 2u);
}

TEST(IndentTest, ReindentSelectionMovesCaretsOutOfTheIndentation) {
    Buffer b = Buffer::from_text("(define (f x)\n  x)\n(g\ny)");
    // A caret at the start of a correct line: nothing to edit, the caret moves.
    b.set_selections(SelectionSet::single(CharPos{14}, CharPos{14}));
    b.reindent_selection();
    EXPECT_EQ(b.selections, (std::vector<Selection>{{CharPos{16}, CharPos{16}}}));
    EXPECT_TRUE(b.undo_stack.empty());

    // A selection ending at the start of a line re-indents that line too; it is not a caret, so it stays.
    b.set_selections(SelectionSet::single(CharPos{19}, CharPos{22}));
    b.reindent_selection();
    EXPECT_EQ(b.text(), "(define (f x)\n  x)\n(g\n y)");
    EXPECT_EQ(b.selections, (std::vector<Selection>{{CharPos{19}, CharPos{23}}}));
    EXPECT_EQ(b.undo_stack.size(), 1u);
}

TEST(IndentTest, ReindentInsideTheCallersGroup) {
    Buffer b = Buffer::from_text("(define (f x)");
    b.set_selections(SelectionSet::single(CharPos{13}, CharPos{13}));
    b.begin_undo_group();
    b.insert_at_selections("\n", EditKind::NeverMerged);
    b.reindent_lines({1}, true);
    b.end_undo_group();
    EXPECT_EQ(b.text(), "(define (f x)\n  ");
    EXPECT_EQ(b.selections, (std::vector<Selection>{{CharPos{16}, CharPos{16}}}));
    EXPECT_EQ(b.undo_stack.size(), 1u);  // newline and indentation are one step
    ASSERT_TRUE(b.undo());
    EXPECT_EQ(b.text(), "(define (f x)");
}

TEST(IndentTest, HeadRules) {
    EXPECT_EQ(indent_rule("λ*"), IndentRule::Body);
    EXPECT_EQ(indent_rule("begin-for-syntax"), IndentRule::Body);
    EXPECT_EQ(indent_rule("define-record-procedures"), IndentRule::Distinct1);
    EXPECT_EQ(indent_rule("with-output-to-string"), IndentRule::Distinct1);
    EXPECT_EQ(indent_rule("define-datatype"), IndentRule::Distinct2);
    EXPECT_EQ(indent_rule("for*/foldr"), IndentRule::Distinct2);
    EXPECT_EQ(indent_rule("let"), IndentRule::Let);
    EXPECT_EQ(indent_rule("Define"), IndentRule::Call);  // exact, case-sensitive
    EXPECT_EQ(indent_rule("def-x"), IndentRule::Distinct1);
    EXPECT_EQ(indent_rule("call-with-values"), IndentRule::Distinct1);
    EXPECT_EQ(indent_rule("let-x"), IndentRule::Distinct1);
    EXPECT_EQ(indent_rule("beginner"), IndentRule::Body);
    EXPECT_EQ(indent_rule("if"), IndentRule::Call);
    EXPECT_EQ(indent_rule("lambda*"), IndentRule::Call);  // not in the table, no prefix
}

}  // namespace
}  // namespace vandrel::editor
