// S-expression queries, caret motions and structural selection.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "editor/buffer.h"
#include "editor/sexp.h"
#include "platform/rope.h"
#include "support/utf32.h"

namespace vandrel::editor {
namespace {

using test::utf32;

// A text with marker chars that are removed: `‸` marks the origin and `◆`
// the expected result (both at the same place when `◆` is missing).
struct Marked {
    std::string text;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

Marked marked(std::string_view s) {
    Marked m;
    bool has_to = false;
    std::uint64_t chars = 0;
    for (char32_t c : utf32(s)) {
        if (c == U'‸') {
            m.from = chars;
        } else if (c == U'◆') {
            m.to = chars;
            has_to = true;
        } else {
            append_utf8(m.text, c);
            ++chars;
        }
    }
    if (!has_to) m.to = m.from;
    return m;
}

struct Lexed {
    std::u32string text;
    std::vector<Token> tokens;
    const Token* tk() const { return tokens.data(); }
    std::size_t n() const { return tokens.size(); }
};

Lexed lexed(std::string_view s) {
    Lexed l{utf32(s), {}};
    l.tokens = lex(l.text);
    return l;
}

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// ---------------------------------------------------------------------------
// Motions
// ---------------------------------------------------------------------------

TEST(SexpTest, MotionTargets) {
    struct Row {
        int motion;
        const char* text;
    };
    const Row rows[] = {
        {0, "◆a‸b"},
        {0, "‸x"},
        {1, "a‸b◆c"},
        {1, "ab‸"},
        {2, "(◆foo-bar ‸baz)"},
        {2, "(foo-bar ◆ba‸z)"},
        {2, "#◆:kw‸"},
        {2, "◆  (‸x"},
        {3, "‸(define-syntax◆ x)"},
        {3, "‸#:kw◆ x"},
        {3, "ab ‸"},
        {3, "a‸ λx◆ y"},
        {4, "(a ◆'b‸)"},
        {4, "◆'(a b)‸"},
        {4, "◆#;(x)‸"},
        {4, "' ◆(a b)‸"},
        {4, "x ◆#;(y z)‸"},
        {4, "◆(‸a)"},
        {4, "(a ◆bc‸d)"},
        {4, "◆\"a\\nb\"‸"},
        {4, "◆  ‸ a"},
        {5, "(f \"‸a\\nb\"◆ c)"},
        {5, "(f \"a‸\\n◆b\" c)"},  // at an escape's start: that escape alone
        {5, "(fo‸o◆ bar)"},
        {5, "(a b‸)◆ (c)"},
        {5, "(a) b‸ ◆"},
        {5, "‸ ; c\n'(a b)◆ x"},
        {5, "(x ‸#hash((a . 1))◆)"},
        {5, "(x #ha‸sh((a . 1))◆)"},
        {5, "‸(a b◆"},
        {6, "◆(foo ‸bar)"},
        {6, "(x ◆'(foo ‸bar))"},
        {6, "a ‸b"},
        {7, "(‸foo (◆bar))"},
        {7, "(a‸ b) (c)"},
        {7, "a‸ "},
        {7, "‸ x #(◆1)"},
        {8, "x\n   ◆fo‸o"},
        {8, "x\n◆ \t ‸foo"},
        {8, "◆fo‸o"},
        {9, "a‸bc◆\r\nd"},
        {9, "a\nb‸c◆"},
        {10, "◆(a ‸b)"},
        {11, "(a ‸b)◆"},
        {200, "◆a‸b"},  // unknown values move one char left
    };
    for (const Row& row : rows) {
        const Marked m = marked(row.text);
        Buffer b = Buffer::from_text(m.text);
        EXPECT_EQ(b.motion_target(CharPos(m.from), static_cast<Motion>(row.motion)).value, m.to)
            << "motion " << row.motion << " in " << row.text;
    }
}

TEST(SexpTest, MoveCaretsCollapsesExtendsAndNormalizes) {
    Buffer b = Buffer::from_text("(abc defg hi)");
    b.set_selections(SelectionSet{{Selection{CharPos{7}, CharPos{3}}}, 0});
    b.move_carets(Motion::CharLeft, false);
    EXPECT_EQ(b.selections, (std::vector<Selection>{{CharPos{3}, CharPos{3}}}));  // the start, not one before it

    b.set_selections(SelectionSet{{Selection{CharPos{3}, CharPos{7}}}, 0});
    b.move_carets(Motion::CharRight, false);
    EXPECT_EQ(b.selections, (std::vector<Selection>{{CharPos{7}, CharPos{7}}}));

    b.set_selections(SelectionSet{{Selection{CharPos{3}, CharPos{7}}}, 0});
    b.move_carets(Motion::WordRight, true);  // only the head moves
    EXPECT_EQ(b.selections, (std::vector<Selection>{{CharPos{3}, CharPos{9}}}));

    b.set_selections(SelectionSet{{Selection{CharPos{2}, CharPos{2}}, Selection{CharPos{6}, CharPos{6}}}, 1});
    b.move_carets(Motion::Up, false);  // both carets reach the bracket and merge
    EXPECT_EQ(b.selections, (std::vector<Selection>{{CharPos{0}, CharPos{0}}}));
    EXPECT_EQ(b.primary, 0u);

    b.set_selections(SelectionSet{{Selection{CharPos{1}, CharPos{1}}, Selection{CharPos{5}, CharPos{8}}}, 1});
    b.move_carets(Motion::SexpForward, false);  // a non-empty selection moves from its head
    EXPECT_EQ(b.selections, (std::vector<Selection>{{CharPos{4}, CharPos{4}}, {CharPos{9}, CharPos{9}}}));
}

TEST(SexpTest, CaretMoveStartsANewTypingStep) {
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    auto typed_entries = [&](bool move_between) {
        Buffer b = Buffer::from_text("");
        b.clock = [&] { return now; };
        for (const char* s : {"a", "b"}) {
            b.insert_at_selections(s, EditKind::Typing);
            now += std::chrono::milliseconds(100);
        }
        if (move_between) {
            b.move_carets(Motion::CharLeft, false);
            b.move_carets(Motion::CharRight, false);
        }
        b.insert_at_selections("c", EditKind::Typing);
        EXPECT_EQ(b.text(), "abc");
        return b.undo_stack.size();
    };
    EXPECT_EQ(typed_entries(false), 1u);
    EXPECT_EQ(typed_entries(true), 2u);
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

TEST(SexpTest, BracketPairAt) {
    const Lexed l = lexed("(a)() [b");
    // tokens: ( a ) ( ) [ b
    EXPECT_EQ(bracket_pair_at(l.tk(), l.n(), 0), (std::pair<std::size_t, std::size_t>{0, 2}));
    // On the opener of `()` just after the closer of `(a)`: the opener wins.
    EXPECT_EQ(bracket_pair_at(l.tk(), l.n(), 3), (std::pair<std::size_t, std::size_t>{3, 4}));
    EXPECT_EQ(bracket_pair_at(l.tk(), l.n(), 5), (std::pair<std::size_t, std::size_t>{3, 4}));
    EXPECT_EQ(bracket_pair_at(l.tk(), l.n(), 1), std::nullopt);
    EXPECT_EQ(bracket_pair_at(l.tk(), l.n(), 6), std::nullopt);  // unclosed `[`
}

TEST(SexpTest, EnclosingLists) {
    const Lexed closed = lexed("x '(a (b c) d)");
    EXPECT_EQ(inside_list(closed.tk(), closed.n(), 9), std::optional<std::size_t>{4});  // in (b c)
    EXPECT_EQ(inside_list(closed.tk(), closed.n(), 12), std::optional<std::size_t>{2});  // after (b c)
    EXPECT_EQ(inside_list(closed.tk(), closed.n(), 1), std::nullopt);
    EXPECT_EQ(enclosing_list_start(closed.tk(), closed.n(), 12), std::optional<std::uint64_t>{2});  // the quote
    EXPECT_EQ(enclosing_list_end(closed.tk(), closed.n(), 9), std::optional<std::uint64_t>{11});
    EXPECT_EQ(outermost_enclosing_list(closed.tk(), closed.n(), 9), (std::optional<CharRange>{{3, 14}}));
    EXPECT_EQ(outermost_enclosing_list(closed.tk(), closed.n(), 14), std::nullopt);

    const Lexed open = lexed("(a (b c) d");
    EXPECT_EQ(enclosing_list_end(open.tk(), open.n(), 9), std::nullopt);
    EXPECT_EQ(outermost_enclosing_list(open.tk(), open.n(), 5), (std::optional<CharRange>{{0, kMax}}));
    // A closer with no opener does not end anything.
    const Lexed stray = lexed("a) (b");
    EXPECT_EQ(inside_list(stray.tk(), stray.n(), 5), std::optional<std::size_t>{2});
}

// The enclosing opener found by walking back over every token before `pos`:
// what `inside_list` answers, without its stop at a top-level list.
std::optional<std::size_t> enclosing_by_full_walk(const std::vector<Token>& tk, std::uint64_t pos) {
    std::size_t i = 0;
    while (i < tk.size() && tk[i].end.value <= pos) ++i;
    while (i > 0) {
        --i;
        const Token& t = tk[i];
        const bool paired = t.partner && *t.partner < tk.size();
        if (t.kind == TokenKind::Close && paired && *t.partner < i) {
            i = *t.partner;
            continue;
        }
        if (t.kind == TokenKind::Open && t.end.value <= pos && (!paired || tk[*t.partner].start.value >= pos)) return i;
    }
    return std::nullopt;
}

TEST(SexpTest, EnclosingListAgreesWithAWalkOverTheWholeText) {
    // Top-level lists before the position, unclosed and stray brackets,
    // wrongly shaped pairs, quotes and strings: at every position.
    const char* const texts[] = {
        "(a) (b c) (d (e) f) g",
        "(a) (b (c) (d) e",
        "(a (b) (c)) ) (d) (e",
        "(a] (b) [c) (d",
        "x '(a (b c) d) \"(s)\" #;(e) (f",
        "((a)) ((b) (c)) ((d",
        ") ) (a) (b)",
    };
    for (const char* text : texts) {
        const Lexed l = lexed(text);
        for (std::uint64_t pos = 0; pos <= l.text.size() + 1; ++pos)
            EXPECT_EQ(inside_list(l.tk(), l.n(), pos), enclosing_by_full_walk(l.tokens, pos)) << text << " @" << pos;
    }
}

TEST(SexpTest, SexpForwardAndBackwardEdges) {
    const Lexed l = lexed("(f \"a\\nb\" sym) #;(g) 'x");
    EXPECT_EQ(sexp_forward(l.tk(), l.n(), 4), std::optional<std::uint64_t>{9});  // inside the string
    EXPECT_EQ(sexp_forward(l.tk(), l.n(), 6), std::optional<std::uint64_t>{9});  // inside the escape
    EXPECT_EQ(sexp_forward(l.tk(), l.n(), 11), std::optional<std::uint64_t>{13});  // inside the symbol
    EXPECT_EQ(sexp_forward(l.tk(), l.n(), 13), std::nullopt);  // before the closer
    EXPECT_EQ(sexp_forward(l.tk(), l.n(), 14), std::optional<std::uint64_t>{20});  // `#;` and its datum
    EXPECT_EQ(sexp_forward(l.tk(), l.n(), 23), std::nullopt);  // at the end
    EXPECT_EQ(sexp_backward(l.tk(), l.n(), 20), std::optional<std::uint64_t>{15});
    EXPECT_EQ(sexp_backward(l.tk(), l.n(), 23), std::optional<std::uint64_t>{21});
    EXPECT_EQ(sexp_backward(l.tk(), l.n(), 1), std::nullopt);  // right after an opener
    EXPECT_EQ(sexp_start(l.tk(), l.n(), 4), 3u);  // last run of the string → its first run
}

// ---------------------------------------------------------------------------
// Structural selection
// ---------------------------------------------------------------------------

std::vector<CharRange> expansions(std::string_view text, std::uint64_t a, std::uint64_t b) {
    const Lexed l = lexed(text);
    std::vector<CharRange> out;
    while (const auto r = expand_range(l.tk(), l.n(), a, b)) {
        out.push_back(*r);
        std::tie(a, b) = *r;
        if (out.size() > 20) break;
    }
    return out;
}

TEST(SexpTest, ExpandRangeSteps) {
    using V = std::vector<CharRange>;
    // Caret right after `foo`: the symbol, the list's contents, the list.
    EXPECT_EQ(expansions("(bar foo baz)", 8, 8), (V{{5, 8}, {1, 12}, {0, 13}}));
    // Touching the closer, the first step is the contents already.
    EXPECT_EQ(expansions("(bar foo)", 8, 8), (V{{1, 8}, {0, 9}}));
    // Inside a symbol, then through nested lists with a glued quote.
    EXPECT_EQ(expansions("(a '(bc d))", 6, 6), (V{{5, 7}, {5, 9}, {3, 10}, {1, 10}, {0, 11}}));
    // Inside a string escape: the whole string.
    EXPECT_EQ(expansions("(f \"a\\nb\")", 6, 6), (V{{3, 9}, {1, 9}, {0, 10}}));
    // An unclosed list gives nothing.
    EXPECT_EQ(expansions("(a  b", 3, 3), V{});
    EXPECT_EQ(expansions("", 0, 0), V{});
}

// An edit drops the saved expansions: their ranges belong to the old text.
TEST(SexpTest, ShrinkAfterAnEditRestoresNothing) {
    Buffer b = Buffer::from_text("(bar foo baz)");
    b.set_selections(SelectionSet::single(CharPos{6}, CharPos{6}));
    b.expand_selection();
    b.expand_selection();
    b.delete_lines();
    ASSERT_EQ(b.text(), "");
    b.shrink_selection();
    EXPECT_EQ(b.selections, (std::vector<Selection>{{CharPos{0}, CharPos{0}}}));
    b.undo();
    b.shrink_selection();
    for (const Selection& s : b.selections) EXPECT_LE(s.end().value, b.len_chars().value);
}

TEST(SexpTest, ExpandAndShrinkSelection) {
    Buffer b = Buffer::from_text("(bar foo baz) (q r)");
    b.set_selections(SelectionSet{{Selection{CharPos{8}, CharPos{8}}, Selection{CharPos{16}, CharPos{16}}}, 1});
    b.expand_selection();
    EXPECT_EQ(b.selections, (std::vector<Selection>{{CharPos{5}, CharPos{8}}, {CharPos{15}, CharPos{16}}}));
    b.expand_selection();
    EXPECT_EQ(b.selections, (std::vector<Selection>{{CharPos{1}, CharPos{12}}, {CharPos{15}, CharPos{18}}}));
    b.expand_selection();
    EXPECT_EQ(b.selections, (std::vector<Selection>{{CharPos{0}, CharPos{13}}, {CharPos{14}, CharPos{19}}}));
    EXPECT_EQ(b.expand_history.size(), 3u);
    b.expand_selection();  // nothing grows any more: nothing is pushed
    EXPECT_EQ(b.expand_history.size(), 3u);

    b.shrink_selection();
    EXPECT_EQ(b.selections, (std::vector<Selection>{{CharPos{1}, CharPos{12}}, {CharPos{15}, CharPos{18}}}));
    b.shrink_selection();
    b.shrink_selection();
    EXPECT_EQ(b.selections, (std::vector<Selection>{{CharPos{8}, CharPos{8}}, {CharPos{16}, CharPos{16}}}));
    EXPECT_EQ(b.primary, 1u);
    b.shrink_selection();  // empty history: no change
    EXPECT_EQ(b.selections, (std::vector<Selection>{{CharPos{8}, CharPos{8}}, {CharPos{16}, CharPos{16}}}));

    b.expand_selection();
    b.move_carets(Motion::CharRight, false);  // a caret move forgets the expansions
    EXPECT_TRUE(b.expand_history.empty());
}

TEST(SexpTest, ExpandInsideUnclosedListLeavesTheSelection) {
    Buffer b = Buffer::from_text("(a  b");
    b.set_selections(SelectionSet::single(CharPos{3}, CharPos{3}));
    b.expand_selection();
    EXPECT_EQ(b.selections, (std::vector<Selection>{{CharPos{3}, CharPos{3}}}));
    EXPECT_TRUE(b.expand_history.empty());
}

TEST(SexpTest, QueriesFollowEdits) {
    Buffer b = Buffer::from_text("(a b)");
    b.apply_edits({Edit{"(x ", CharPos{0}, CharPos{0}}}, std::nullopt, EditKind::NeverMerged);
    // The motion refreshes the tokens first: the new outer list is seen.
    EXPECT_EQ(b.motion_target(CharPos(4), Motion::Up).value, 3u);
    EXPECT_EQ(b.motion_target(CharPos(3), Motion::Up).value, 0u);
    EXPECT_EQ(b.motion_target(CharPos(3), Motion::SexpForward).value, 8u);
}

}  // namespace
}  // namespace vandrel::editor
