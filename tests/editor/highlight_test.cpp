// Bracket pairing, depths, mismatches, highlight classes and datum ends.
#include "editor/highlight.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "editor/lexer.h"
#include "support/utf32.h"

namespace vandrel::editor {
namespace {

using test::utf32;
using test::utf8;
using HC = HighlightClass;

// Member order matters: `tokens` is initialised from `text`, so `text` has to be declared first.
// The tests read partners, depths and classes straight after construction, because `lex` returns
// tokens that are already paired and classified.
struct Lexed {
    std::u32string text;
    std::vector<Token> tokens;

    explicit Lexed(const std::string& src) : text(utf32(src)), tokens(lex(text)) {}

    // Index of the n-th token (0-based) whose text is `s`.
    std::size_t find(const std::string& s, int nth = 0) const {
        // `nth--` is evaluated only when the text matches, so only matching tokens are counted.
        // With `nth` = 1 the first match lowers it to 0 and the second match is returned. The
        // comparison is on the whole token: searching "<" passes over "<=".
        for (std::size_t i = 0; i < tokens.size(); ++i)
            if (utf8(token_text(text, tokens[i])) == s && nth-- == 0) return i;
        // ADD_FAILURE records the failure without leaving the function, so some index still has to
        // be returned.
        ADD_FAILURE() << "no token " << s;
        return 0;
    }
    const Token& at(const std::string& s, int nth = 0) const { return tokens[find(s, nth)]; }
    HC cls(const std::string& s, int nth = 0) const { return at(s, nth).cls; }
};

// `partner` is an optional 32-bit index; wrapping the expected value the same way lets EXPECT_EQ
// compare both directly, and an unset partner then counts as unequal.
std::optional<std::uint32_t> idx(std::size_t i) { return static_cast<std::uint32_t>(i); }

TEST(Brackets, ShapesPairingAndMismatch) {
    {
        // Wrong shapes still pair up. The partner links are set on both sides, and the error shows
        // only in `mismatch` and in the class.
        const Lexed l("(]");
        EXPECT_EQ(l.tokens[0].partner, idx(1));
        EXPECT_EQ(l.tokens[1].partner, idx(0));
        EXPECT_TRUE(l.tokens[0].mismatch && l.tokens[1].mismatch);
        EXPECT_EQ(l.tokens[0].cls, HC::Error);
        EXPECT_EQ(l.tokens[1].cls, HC::Error);
    }
    {
        // The third token finds nothing open, so it gets no partner, and the good pair before it
        // stays unaffected.
        const Lexed l("())");
        EXPECT_EQ(l.tokens[0].partner, idx(1));
        EXPECT_FALSE(l.tokens[0].mismatch);
        EXPECT_EQ(l.tokens[0].cls, HC::Bracket);
        EXPECT_FALSE(l.tokens[2].partner);
        EXPECT_TRUE(l.tokens[2].mismatch);
        EXPECT_EQ(l.tokens[2].cls, HC::Error);
    }
    {
        // An opener's depth is the number of lists already open before it, whether or not they
        // ever close: 0 for the first, 1 for the second.
        const Lexed l("((");
        EXPECT_TRUE(l.tokens[0].mismatch && l.tokens[1].mismatch);
        EXPECT_FALSE(l.tokens[0].partner || l.tokens[1].partner);
        EXPECT_EQ(l.tokens[1].depth, 1);
    }
    {
        // `#hash(` is a single opener token, so the list has seven tokens: the outer pair is 0 and
        // 6, the inner pair 1 and 5.
        const Lexed l("#hash((a . 1))");
        EXPECT_EQ(l.tokens[0].partner, idx(l.tokens.size() - 1));
        EXPECT_EQ(l.tokens[1].partner, idx(l.tokens.size() - 2));
        EXPECT_FALSE(l.tokens[0].mismatch);
    }
    // Whatever stands before the bracket belongs to the opener token, so each of these texts has
    // exactly three tokens and the closer is at index 2.
    for (const char* ok : {"#s[x]", "#hasheq[x]", "[x]", "{x}", "#{x}", "#(x)"}) {
        const Lexed l(ok);
        EXPECT_EQ(l.tokens[0].partner, idx(2)) << ok;
        EXPECT_FALSE(l.tokens[0].mismatch || l.tokens[2].mismatch) << ok;
    }
    // The last character of the opener decides which closer fits: `#s[` needs `]` and `#hash(`
    // needs `)`.
    for (const char* bad : {"{)", "#s[x)", "#hash(x]", "[x}"}) {
        const Lexed l(bad);
        const std::size_t last = l.tokens.size() - 1;
        EXPECT_EQ(l.tokens[0].partner, idx(last)) << bad;
        EXPECT_TRUE(l.tokens[0].mismatch && l.tokens[last].mismatch) << bad;
    }
}

TEST(Brackets, DepthsAndCommentsInside) {
    const Lexed l("((a) [b]) (c ; )\n #| ) |# )");
    // Both brackets of a pair carry the same depth, while other tokens keep 0 even inside a list:
    // `a` at index 2 is 0 although two lists enclose it. Whitespace yields no token, and each
    // comment is one token, which gives thirteen in all.
    const std::vector<std::uint16_t> depths = {0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(l.tokens.size(), depths.size());
    for (std::size_t i = 0; i < depths.size(); ++i) EXPECT_EQ(l.tokens[i].depth, depths[i]) << i;
    EXPECT_EQ(l.tokens[0].partner, idx(7));
    EXPECT_EQ(l.tokens[8].partner, idx(12));  // the brackets in comments do not count
    for (const Token& t : l.tokens) EXPECT_FALSE(t.mismatch);
}

// Past sixteen bits the depth stays at its largest value: a wrap to 0 would
// make the list look top-level to the re-pairing and the outline.
TEST(Brackets, DepthSaturatesInSixteenBits) {
    // The token at index i has i openers before it. Index 65535 therefore reaches the largest
    // 16-bit value exactly, and index 65536 is the first one that would wrap.
    std::u32string text(65537, U'(');
    const std::vector<Token> tokens = lex(text);
    EXPECT_EQ(tokens[65535].depth, 65535);
    EXPECT_EQ(tokens[65536].depth, 65535);
    EXPECT_TRUE(tokens[65536].mismatch);
}

TEST(Classes, ListHeads) {
    // A symbol's class depends on its place as well as its name: `x` is a plain symbol both after
    // `define` and after `f`. In `(λ (z) z)` the first `z` heads its own list, so it counts as a
    // call. In `([g])` the outer list starts with a bracket and has no head symbol, but the inner
    // one has `g`.
    const Lexed l("(define x 1) (foo 1) (+ 1 2) (<= a b) (== a b) (f x) (Define y) (λ (z) z) (f + <) ([g])");
    EXPECT_EQ(l.cls("define"), HC::CoreForm);
    EXPECT_EQ(l.cls("x"), HC::Symbol);
    EXPECT_EQ(l.cls("foo"), HC::Call);
    EXPECT_EQ(l.cls("+"), HC::Operator);
    EXPECT_EQ(l.cls("<="), HC::Operator);
    EXPECT_EQ(l.cls("=="), HC::CoreForm);
    EXPECT_EQ(l.cls("f"), HC::Call);
    EXPECT_EQ(l.cls("x", 1), HC::Symbol);
    EXPECT_EQ(l.cls("Define"), HC::Call);  // the table is case-sensitive
    EXPECT_EQ(l.cls("λ"), HC::CoreForm);
    EXPECT_EQ(l.cls("z"), HC::Call);
    EXPECT_EQ(l.cls("+", 1), HC::Operator);  // operators keep their class outside the head too
    EXPECT_EQ(l.cls("<"), HC::Operator);
    EXPECT_EQ(l.cls("g"), HC::Call);
}

TEST(Classes, HeadSkipsCommentsButNotDatumComments) {
    // Line and block comments are passed over in the search for the head. A `#;` token is not: it
    // takes the head position itself, so in `(#;a b)` the `b` is an ordinary symbol and not a
    // call.
    const Lexed l("(\n; note\n#| b |# define x)\n(#;a b)");
    EXPECT_EQ(l.cls("define"), HC::CoreForm);
    EXPECT_EQ(l.cls("a"), HC::Comment);
    EXPECT_EQ(l.cls("b"), HC::Symbol);
}

TEST(Classes, QuotedData) {
    {
        // Quoting overrides the head rules at every nesting level, so neither `b` nor `define`
        // keeps the class that its place at the head of a list would give it.
        const Lexed l("'(a (b c)) '(define x)");
        for (const char* s : {"a", "b", "c", "define", "x"}) EXPECT_EQ(l.cls(s), HC::QuotedSymbol) << s;
    }
    {
        // An unquote exempts exactly one datum: `b` alone, or the whole list `(c d)`, whose head
        // is then classed as usual. Quoting resumes at `e`.
        const Lexed l("`(a ,b ,@(c d) e)");
        EXPECT_EQ(l.cls("a"), HC::QuotedSymbol);
        EXPECT_EQ(l.cls("e"), HC::QuotedSymbol);
        EXPECT_EQ(l.cls("b"), HC::Symbol);
        EXPECT_EQ(l.cls("c"), HC::Call);
        EXPECT_EQ(l.cls("d"), HC::Symbol);
    }
    {
        // `(quote)` has nothing to mark and must not reach beyond its own closer. The syntax
        // prefixes `#'` and `#\`` do not quote, so `f` and `g` keep their normal classes. `'`
        // covers one datum only, which leaves `y` and `z` plain.
        const Lexed l("(quote (a b)) (quote) #'f #`(g) 'x y '\"s\" z");
        EXPECT_EQ(l.cls("quote"), HC::CoreForm);
        EXPECT_EQ(l.cls("a"), HC::QuotedSymbol);
        EXPECT_EQ(l.cls("b"), HC::QuotedSymbol);
        EXPECT_EQ(l.cls("f"), HC::Symbol);
        EXPECT_EQ(l.cls("g"), HC::Call);
        EXPECT_EQ(l.cls("x"), HC::QuotedSymbol);
        EXPECT_EQ(l.cls("y"), HC::Symbol);
        EXPECT_EQ(l.cls("z"), HC::Symbol);
    }
    {
        // A quote inside an unquoted part quotes again.
        const Lexed l("`(a ,(f 'b) ,c)");
        EXPECT_EQ(l.cls("f"), HC::Call);
        EXPECT_EQ(l.cls("b"), HC::QuotedSymbol);
        EXPECT_EQ(l.cls("c"), HC::Symbol);
    }
}

TEST(Classes, DatumComments) {
    {
        // The loop ends before the last token, `y`, which lies outside the commented datum. The
        // brackets and the number inside turn into comments along with the symbols.
        const Lexed l("#;(define x 1) y");
        for (std::size_t i = 0; i + 1 < l.tokens.size(); ++i) EXPECT_EQ(l.tokens[i].cls, HC::Comment) << i;
        EXPECT_EQ(l.cls("y"), HC::Symbol);
    }
    {
        // The first `#;` covers the second one and `a`; the walk resumes at `b`.
        const Lexed l("#; #; a b c");
        EXPECT_EQ(l.tokens[1].cls, HC::Comment);
        EXPECT_EQ(l.cls("a"), HC::Comment);
        EXPECT_EQ(l.cls("b"), HC::Symbol);
        EXPECT_EQ(l.cls("c"), HC::Symbol);
    }
    {
        // Quotes inside a commented datum are not processed; a quote around one is.
        const Lexed l("#;'(a) b '(#;c d)");
        EXPECT_EQ(l.cls("a"), HC::Comment);
        EXPECT_EQ(l.cls("b"), HC::Symbol);
        EXPECT_EQ(l.cls("c"), HC::Comment);
        EXPECT_EQ(l.cls("d"), HC::QuotedSymbol);
    }
    {
        const Lexed l("#; ) x");  // no datum after `#;`: nothing is commented out
        // The closer is an error because nothing is open, not because of the `#;` before it.
        EXPECT_EQ(l.cls(")"), HC::Error);
        EXPECT_EQ(l.cls("x"), HC::Symbol);
    }
}

TEST(Classes, EveryKindHasItsClass) {
    const Lexed l("#lang racket\n; c\n#|b|# #;x \"s\\n\" #\"b\" #<<E\nE\n#rx\"r\" 1 #\\a #t #:k ( ) ' . #reader #x");
    // One entry per token, in text order. The `x` after `#;` accounts for the fifth comment entry,
    // and `"s\n"` yields three tokens: run, escape, run.
    const std::vector<HC> expected = {HC::Directive, HC::Language, HC::Comment, HC::Comment, HC::Comment,
                                      HC::Comment,   HC::String,   HC::Escape,  HC::String,  HC::String,
                                      HC::String,    HC::Regex,    HC::Number,  HC::Constant, HC::Constant,
                                      HC::Keyword,   HC::Bracket,  HC::Bracket, HC::Quote,   HC::Quote,
                                      HC::Directive, HC::Error};
    ASSERT_EQ(l.tokens.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(l.tokens[i].cls, expected[i]) << i;
}

TEST(CoreForms, ExactCaseSensitiveMembership) {
    for (const char* in : {"#%app", "#%variable-reference", "->", "...", ":", "==", "_", "define",
                           "define/subexpression-pos-prop/name", "for*/weak-seteqv", "quote", "with-syntax*", "~?",
                           "~@", "λ", "match-lambda**", "this%", "big-bang", "check-expect"})
        EXPECT_TRUE(is_core_form(in)) << in;
    // Near misses: other case, one letter short or long, a trailing space, an extra suffix. They
    // show that the whole name has to match, not a prefix of it.
    for (const char* out : {"", "Define", "defin", "definee", "#%App", "lambda**", "~", "->**", "λ ", "if*", "+",
                            "define/subexpression-pos-prop/name!"})
        EXPECT_FALSE(is_core_form(out)) << out;
    for (const char* op : {"*", "+", "-", "/", "<", "=", ">", "<=", ">="}) EXPECT_TRUE(is_operator_symbol(op)) << op;
    // `==` looks like an operator but belongs to the core forms, so it is rejected here and
    // accepted above.
    for (const char* op : {"==", "!", "<>", "=>", ""}) EXPECT_FALSE(is_operator_symbol(op)) << op;
}

TEST(DatumEnd, Table) {
    // Token indexes: the string is 0 to 2, `'` 3, its list 4 to 7, `; c` 8, `x` 9, `#;` 10, `y`
    // 11, `z` 12, the stray `)` 13, the here string 14, and the open list 15 and 16. A found index
    // points one past the datum's last token.
    const Lexed l("\"a\\nb\" '(a b) ; c\n x #;y z ) #<<E\nE\n (q");
    const std::size_t n = l.tokens.size();
    const Token* t = l.tokens.data();
    EXPECT_EQ(datum_end_index(t, n, 0), (DatumEnd{true, 3}));              // a string split at an escape
    EXPECT_EQ(datum_end_index(t, n, 3), (DatumEnd{true, l.find(")") + 1}));  // '(a b)
    // Starting on a comment skips to the next datum, so the answer is the end of `x`.
    EXPECT_EQ(datum_end_index(t, n, l.find("; c")), (DatumEnd{true, l.find("x") + 1}));
    EXPECT_EQ(datum_end_index(t, n, l.find("#;")), (DatumEnd{true, l.find("y") + 1}));  // `#;` and its datum
    EXPECT_EQ(datum_end_index(t, n, l.find(")", 1)).found, false);        // a stray closer
    EXPECT_EQ(datum_end_index(t, n, l.find("#<<E\nE")), (DatumEnd{true, l.find("#<<E\nE") + 1}));
    EXPECT_EQ(datum_end_index(t, n, l.find("(", 1)).found, false);        // unclosed
    EXPECT_EQ(datum_end_index(t, n, 1), (DatumEnd{true, 2}));              // an escape token alone is one datum
    // A start at or past the count finds nothing; at exactly n the returned index is n as well.
    EXPECT_EQ(datum_end_index(t, n, n), (DatumEnd{false, n}));
    EXPECT_EQ(datum_end_index(t, n, n + 5).found, false);
    EXPECT_EQ(datum_end_index(t, 0, 0).found, false);
}

TEST(DatumEnd, AdjacentStringsOnlyJoinWhenTouching) {
    const Lexed l("\"a\"\"b\" \"c\"");
    // `"a"` and `"b"` touch and count as one datum ending at 2. The space before `"c"` ends the
    // join.
    EXPECT_EQ(datum_end_index(l.tokens.data(), l.tokens.size(), 0), (DatumEnd{true, 2}));
    EXPECT_EQ(datum_end_index(l.tokens.data(), l.tokens.size(), 1), (DatumEnd{true, 2}));
    const Lexed esc("\"\\t\"");  // run, escape, run
    // Joining begins only at a run, so a start on the escape stops at 2 although the closing run
    // touches it.
    EXPECT_EQ(datum_end_index(esc.tokens.data(), esc.tokens.size(), 1), (DatumEnd{true, 2}));
}

// ---------------------------------------------------------------------------
// Incremental runs: the stop rule leaves the kept tail alone
// ---------------------------------------------------------------------------

TEST(Brackets, IncrementalRunStopsAtTheFirstCleanTopLevelOpenerAfterTheKeptIndex) {
    const std::u32string text = U"(define a 1) (b c) (d 'e) (f)";
    const std::vector<Token> full = lex(text);
    std::vector<Token> tokens = full;
    // Token indexes of the second and third top-level openers: `(define a 1)` takes 0 to 4 and `(b
    // c)` takes 5 to 8.
    const std::size_t second = 5, third = 9;
    ASSERT_EQ(utf8(token_text(text, tokens[third])), "(");
    // Scramble what a run from 0 must recompute, and mark the tail it must not touch.
    for (std::size_t i = 0; i < third; ++i) tokens[i].cls = HC::Plain, tokens[i].partner.reset(), tokens[i].depth = 7;
    for (std::size_t i = third + 1; i < tokens.size(); ++i) tokens[i].cls = HC::Plain;
    // The walk starts at 0 with 5 as the kept index. The opener at 5 is not after that index, so
    // it does not stop the walk; the one at 9 does. Everything before 9 must be restored, and
    // everything after it must keep the Plain mark.
    match_brackets(tokens.data(), tokens.size(), text.data(), text.size(), 0, second);
    for (std::size_t i = 0; i < third; ++i) EXPECT_EQ(tokens[i], full[i]) << i;
    for (std::size_t i = third + 1; i < tokens.size(); ++i) EXPECT_EQ(tokens[i].cls, HC::Plain) << i;

    // A prefix just before the opener keeps the walk going.
    const std::u32string quoted = U"(a) '(b) (c)";
    std::vector<Token> q = lex(quoted);
    // With every class set to Plain, a token that holds another class afterwards must have been
    // processed by the run below.
    for (Token& t : q) t.cls = HC::Plain;
    // The opener at 4 is top-level and lies after the kept index 1, but the `'` at 3 belongs to
    // it. Stopping there would leave `b` without its quoted class, so the walk goes on to the
    // opener at 7.
    match_brackets(q.data(), q.size(), quoted.data(), quoted.size(), 0, 1);
    EXPECT_EQ(q[5].cls, HC::QuotedSymbol);  // b, after the prefix, was processed
    EXPECT_EQ(q[8].cls, HC::Plain);         // c: stopped at its opener
}

TEST(Brackets, StaleTokensOutsideTheTextAreTolerated) {
    // Tokens of a longer text than the one handed in: the pairing still
    // follows the tokens, and a bracket whose character lies past the text
    // reads as none, so each pair is marked mismatched.
    const std::vector<Token> fresh = lex(U"(a b) (c)");
    // The two lists are not nested, so the k-th opener pairs with the k-th closer: 0 with 3 and 4
    // with 6.
    std::vector<std::uint32_t> opens, closes;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (fresh[i].kind == TokenKind::Open) opens.push_back(static_cast<std::uint32_t>(i));
        if (fresh[i].kind == TokenKind::Close) closes.push_back(static_cast<std::uint32_t>(i));
    }
    ASSERT_EQ(opens.size(), 2u);
    ASSERT_EQ(closes.size(), 2u);
    const std::u32string shorter = U"(a";
    // With "(a" the first opener can still be read but its closer cannot. The default view goes
    // further and passes a null pointer with length 0.
    for (const std::u32string_view text : {std::u32string_view(shorter), std::u32string_view()}) {
        SCOPED_TRACE(text.size());
        std::vector<Token> tokens = fresh;
        // With the token count as the kept index no opener can come after it, so the stop rule
        // never applies and both pairs are walked.
        match_brackets(tokens.data(), tokens.size(), text.data(), text.size(), 0, tokens.size());
        for (std::size_t k = 0; k < 2; ++k) {
            const Token& open = tokens[opens[k]];
            const Token& close = tokens[closes[k]];
            EXPECT_EQ(open.partner, std::optional<std::uint32_t>(closes[k])) << k;
            EXPECT_EQ(close.partner, std::optional<std::uint32_t>(opens[k])) << k;
            EXPECT_TRUE(open.mismatch && close.mismatch) << k;
            EXPECT_EQ(open.cls, HC::Error) << k;
            EXPECT_EQ(close.cls, HC::Error) << k;
        }
    }
    // Nothing to walk: no tokens, or a start past the end, changes nothing.
    match_brackets(nullptr, 0, nullptr, 0, 0, 0);
    std::vector<Token> tokens = fresh;
    match_brackets(tokens.data(), tokens.size(), shorter.data(), shorter.size(), tokens.size() + 3, 0);
    EXPECT_EQ(tokens, fresh);
}

// ---------------------------------------------------------------------------
// The single-walk implementation against a literal reading of the rules
// ---------------------------------------------------------------------------

bool is_comment_kind(TokenKind k) { return k == TokenKind::LineComment || k == TokenKind::BlockComment; }

// Returns one past the last token of the datum that starts at `i`, after skipping line and block
// comments. It relies on `partner` for lists, so brackets must be paired before it is called.
DatumEnd reference_datum_end(const std::vector<Token>& tk, std::size_t i) {
    const std::size_t count = tk.size();
    if (i >= count) return {false, count};
    std::size_t t = i;
    while (t < count && is_comment_kind(tk[t].kind)) ++t;
    if (t >= count) return {false, count};
    switch (tk[t].kind) {
        case TokenKind::DatumComment:
        // A prefix or `#;` forms one datum together with the datum after it, however many are
        // stacked. If none follows, the failure is passed back up.
        case TokenKind::Prefix: return reference_datum_end(tk, t + 1);
        case TokenKind::StringRun:
        case TokenKind::ByteString:
        case TokenKind::Regexp: {
            std::size_t e = t + 1;
            // Pieces join only when one starts exactly where the previous one ended. The kind
            // range lets escapes continue a string, and here strings are excluded by name.
            while (e < count && tk[e].start == tk[e - 1].end && tk[e].kind >= TokenKind::StringRun &&
                   tk[e].kind <= TokenKind::Regexp && tk[e].kind != TokenKind::HereString)
                ++e;
            return {true, e};
        }
        case TokenKind::Open:
            // Only the partner counts, not `mismatch`: `(]` is still a complete datum ending at 2,
            // while an unclosed list has no end.
            return tk[t].partner ? DatumEnd{true, *tk[t].partner + 1u} : DatumEnd{false, t + 1};
        case TokenKind::Close: return {false, t + 1};
        default: return {true, t + 1};
    }
}

// Works in separate passes: pairing, a class from the token kind, list heads, then quotations and
// datum comments. Later passes overwrite earlier ones, so their order is part of the rules.
// Pairing fields and classes are all set afresh, so nothing the tokens held before survives.
void reference_match(std::vector<Token>& tk, const std::u32string& text) {
    const std::size_t end = tk.size();
    auto str = [&](const Token& t) { return utf8(token_text(text, t)); };
    std::vector<std::size_t> stack;
    for (std::size_t j = 0; j < end; ++j) {
        Token& t = tk[j];
        t.partner.reset();
        t.mismatch = false;
        t.depth = 0;
        if (t.kind == TokenKind::Close) {
            if (stack.empty()) {
                t.mismatch = true;
                continue;
            }
            const std::size_t o = stack.back();
            stack.pop_back();
            // Read after the pop, the stack size equals the value the opener saw before its push,
            // so both ends get the same depth.
            t.depth = static_cast<std::uint16_t>(stack.size());
            t.partner = static_cast<std::uint32_t>(o);
            tk[o].partner = static_cast<std::uint32_t>(j);
            const char32_t last = text[tk[o].end.value - 1];
            const char32_t want = last == U'[' ? U']' : last == U'{' ? U'}' : U')';
            if (text[t.start.value] != want) t.mismatch = tk[o].mismatch = true;
        } else if (t.kind == TokenKind::Open) {
            // The cast cannot wrap for the fuzz input, which has at most 59 pieces per text.
            t.depth = static_cast<std::uint16_t>(stack.size());
            stack.push_back(j);
        }
    }
    // Openers still on the stack were never closed. They must be flagged before the next loop,
    // which picks Error or Bracket from `mismatch`.
    for (std::size_t o : stack) tk[o].mismatch = true;
    for (Token& t : tk) {
        switch (t.kind) {
            case TokenKind::LineComment: case TokenKind::BlockComment: case TokenKind::DatumComment:
                t.cls = HC::Comment; break;
            case TokenKind::StringRun: case TokenKind::ByteString: case TokenKind::HereString: t.cls = HC::String; break;
            case TokenKind::StringEscape: t.cls = HC::Escape; break;
            case TokenKind::Regexp: t.cls = HC::Regex; break;
            case TokenKind::Number: t.cls = HC::Number; break;
            case TokenKind::Char: case TokenKind::Boolean: t.cls = HC::Constant; break;
            case TokenKind::Keyword: t.cls = HC::Keyword; break;
            case TokenKind::Open: case TokenKind::Close: t.cls = t.mismatch ? HC::Error : HC::Bracket; break;
            case TokenKind::Prefix: case TokenKind::Dot: t.cls = HC::Quote; break;
            case TokenKind::LangMarker: case TokenKind::Reader: t.cls = HC::Directive; break;
            case TokenKind::LangName: t.cls = HC::Language; break;
            case TokenKind::HashOther: t.cls = HC::Error; break;
            case TokenKind::Symbol: t.cls = is_operator_symbol(str(t)) ? HC::Operator : HC::Symbol; break;
        }
    }
    // Gives the first token after opener `i` that is no line or block comment, or `end`. A `#;` is
    // not skipped and so blocks the head position.
    auto head = [&](std::size_t i) {
        std::size_t h = i + 1;
        while (h < end && is_comment_kind(tk[h].kind)) ++h;
        return h;
    };
    for (std::size_t i = 0; i + 1 < end; ++i) {
        if (tk[i].kind != TokenKind::Open) continue;
        const std::size_t h = head(i);
        if (h >= end || tk[h].kind != TokenKind::Symbol) continue;
        const std::string s = str(tk[h]);
        // The core form test comes first, so a name in both tables would be classed as a core
        // form.
        tk[h].cls = is_core_form(s) ? HC::CoreForm : is_operator_symbol(s) ? HC::Operator : HC::Call;
    }
    std::size_t k = 0;
    while (k < end) {
        const Token& t = tk[k];
        if (t.kind == TokenKind::DatumComment) {
            // When no datum follows, as in `#; )`, nothing is marked and the walk moves on by one
            // token.
            const DatumEnd e = reference_datum_end(tk, k + 1);
            if (e.found) {
                // This also overwrites classes set by an enclosing quotation: in `'(#;c d)` the
                // `'` first marks `c` as quoted, then the walk reaches `#;` and turns it into a
                // comment.
                for (std::size_t m = k + 1; m < std::min(e.index, end); ++m) tk[m].cls = HC::Comment;
                // Jumping past the datum keeps quotes inside it from being processed.
                k = e.index;
                continue;
            }
        } else if (t.kind == TokenKind::Open) {
            const std::size_t h = head(k);
            // An unclosed `(quote` marks nothing, since there is no partner to bound the range.
            // The loop starts after the head, so `quote` itself stays a core form.
            if (h < end && tk[h].kind == TokenKind::Symbol && str(tk[h]) == "quote" && t.partner)
                for (std::size_t m = h + 1; m < std::min<std::size_t>(*t.partner, end); ++m)
                    if (tk[m].kind == TokenKind::Symbol) tk[m].cls = HC::QuotedSymbol;
        } else if (t.kind == TokenKind::Prefix && (str(t) == "'" || str(t) == "`")) {
            const DatumEnd e = reference_datum_end(tk, k + 1);
            if (e.found) {
                const std::size_t stop = std::min(e.index, end);
                for (std::size_t m = k + 1; m < stop;) {
                    if (tk[m].kind == TokenKind::Symbol) {
                        tk[m++].cls = HC::QuotedSymbol;
                    } else if (str(t) == "`" && tk[m].kind == TokenKind::Prefix && (str(tk[m]) == "," || str(tk[m]) == ",@")) {
                        // Within a backquote the unquoted datum is skipped whole. For "`(a ,b e)"
                        // the comma is token 3 and its datum ends at 5, so marking resumes at `e`.
                        // Under a plain `'` a comma has no such effect.
                        const DatumEnd s = reference_datum_end(tk, m + 1);
                        m = s.found ? s.index : m + 1;
                    } else {
                        ++m;
                    }
                }
            }
        }
        // Only one step, even after a quotation, so its contents are visited too. That is how the
        // `'b` in "`(a ,(f 'b) ,c)" gets quoted although the backquote skipped it.
        ++k;
    }
}

TEST(HighlightFuzz, AgreesWithALiteralReadingOfTheRules) {
    static const char* pieces[] = {"(", ")", "[", "]", "{", "}", "#(", "#s[", "#hash(", " ", "\n", "'", "`", ",",
                                   ",@", "#'", "#;", ";c\n", "#|x|#", "\"s\\n\"", "#\"b\"", "quote", "define",
                                   "lambda", "f", "x", "+", "<=", "==", ".", "1", "#t", "#:k", "#x", "#lang r\n"};
    // The fixed seed makes each run build the same 3000 texts, so a failure can be repeated.
    std::mt19937 rng(99);
    for (int round = 0; round < 3000; ++round) {
        std::string src;
        const int n = static_cast<int>(rng() % 60);
        for (int i = 0; i < n; ++i) {
            src += pieces[rng() % std::size(pieces)];
            // The space is random so that pieces sometimes touch and merge: `f` and `x` may become
            // one symbol, and strings may or may not adjoin.
            if (rng() % 3 == 0) src += ' ';
        }
        const std::u32string text = utf32(src);
        const std::vector<Token> got = lex(text);
        // The copy supplies kinds and positions; the reference then replaces the pairing and the
        // classes. Any difference between `got` and `want` is therefore a disagreement about the
        // rules.
        std::vector<Token> want = got;
        reference_match(want, text);
        ASSERT_EQ(got, want) << src;
        // The bound includes got.size() to cover a start just past the last token. The reference
        // reads partners from `got`, which the assertion above has already confirmed.
        for (std::size_t i = 0; i <= got.size(); ++i)
            ASSERT_EQ(datum_end_index(got.data(), got.size(), i), reference_datum_end(got, i)) << src << " @" << i;
    }
}

TEST(HighlightFuzz, DeepQuotationsStayLinear) {
    // Long prefix runs and nested quotations: each must finish in about linear
    // time (a quadratic walk over 10^5 tokens would not end within the timeout).
    std::u32string quotes(100000, U'\'');
    std::u32string backquotes(100000, U'`');
    std::u32string comments;
    std::u32string nested;
    for (int i = 0; i < 50000; ++i) comments += U"#;";
    // Each of the 20000 `quote` forms encloses all the later ones, so marking every range
    // separately would visit the inner tokens again and again.
    for (int i = 0; i < 20000; ++i) nested += U"(quote ";
    nested += U"x";
    nested += std::u32string(20000, U')');
    // The reference is not used here: it recurses once per prefix and rescans nested ranges.
    // `comments` alone has no datum at all, while the variant with `x` puts 50000 `#;` in front of
    // one.
    for (const std::u32string& text : {quotes + U"x", backquotes + U"x", comments, comments + U"x", nested}) {
        const std::vector<Token> tokens = lex(text);
        ASSERT_FALSE(tokens.empty());
        // A last token that is no longer Plain shows that classification got to the end of the
        // text.
        EXPECT_NE(tokens.back().cls, HC::Plain);
    }
    const std::vector<Token> q = lex(quotes + U"x");
    EXPECT_EQ(q.back().cls, HC::QuotedSymbol);
}

}  // namespace
}  // namespace vandrel::editor
