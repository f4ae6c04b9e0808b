// The lexer: lexemes to (kind, class), the number syntax, restarts in the
// middle of a text, and invariants on random input.
#include "editor/lexer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/utf32.h"

namespace vandrel::editor {
namespace {

using test::utf32;
using test::utf8;

// The name table is indexed by the enumerator's value, so its order has to follow the declaration
// of TokenKind. A kind inserted in the middle without the same change here would shift the names
// after it and make the tables below fail with misleading text.
const char* kind_name(TokenKind k) {
    static const char* names[] = {"LineComment", "BlockComment", "DatumComment", "StringRun", "StringEscape",
                                  "ByteString",  "Regexp",       "HereString",   "Char",      "Number",
                                  "Boolean",     "Keyword",      "Open",         "Close",     "Prefix",
                                  "Symbol",      "Dot",          "LangMarker",   "LangName",  "Reader",
                                  "HashOther"};
    const auto i = static_cast<std::size_t>(k);
    // A value past the table prints as "?", so a kind without a name shows up as a failed
    // comparison instead of a read beyond the array.
    return i < std::size(names) ? names[i] : "?";
}

const char* class_name(HighlightClass c) {
    // Same scheme as kind_name: the position in the list is the value of the HighlightClass
    // enumerator, so both orders must change together.
    static const char* names[] = {"Plain",    "Comment", "String", "Escape",   "Regex",     "Number",
                                  "Constant", "Keyword", "Quoted", "CoreForm", "Call",      "Operator",
                                  "Symbol",   "Bracket", "Quote",  "Directive", "Language", "Error"};
    const auto i = static_cast<std::size_t>(c);
    return i < std::size(names) ? names[i] : "?";
}

// "Kind/Class[text]" per token, separated by single spaces.
std::string describe(const std::string& source) {
    // Token positions count code points, so the source is decoded first and each token's text is
    // cut from the decoded string, then encoded again for comparison with the UTF-8 literals in
    // the tables.
    const std::u32string text = utf32(source);
    std::string out;
    for (const Token& t : lex(text)) {
        // The separator goes before each token but the first, so a text without tokens gives an
        // empty string. White space between tokens leaves no trace in the result.
        if (!out.empty()) out += ' ';
        out += kind_name(t.kind);
        out += '/';
        out += class_name(t.cls);
        // The token text is inserted unescaped: an open square bracket prints as
        // "Open/Bracket[[]", and a line break inside a here string stays a real line break in the
        // expected value.
        out += '[' + utf8(token_text(text, t)) + ']';
    }
    return out;
}

// Both members are C strings, so a row ends at its first NUL and cannot hold U+0000. The fuzz
// tests below cover that character.
struct Case {
    const char* source;
    const char* expected;
};

void check_table(const std::vector<Case>& cases) {
    // EXPECT instead of ASSERT lets the remaining rows run after a failure, so one run lists each
    // row that a lexer change has altered.
    for (const Case& c : cases) EXPECT_EQ(describe(c.source), c.expected) << "source: " << c.source;
}

// An atom that fails the number syntax falls back in one of two ways. With a leading `#` it
// becomes HashOther/Error, as in `#b102`, where 2 is no binary digit; otherwise it becomes a
// symbol, as in `1e`, which has no exponent digits. Signs standing alone are symbols with the
// Operator class.
TEST(Lexer, NumbersAndNumberLikeAtoms) {
    check_table({
        {"42", "Number/Number[42]"},
        {"-17", "Number/Number[-17]"},
        {"1/2", "Number/Number[1/2]"},
        {".5", "Number/Number[.5]"},
        {"1e10", "Number/Number[1e10]"},
        {"1.5e-3", "Number/Number[1.5e-3]"},
        {"1.0t5", "Number/Number[1.0t5]"},   // extflonum
        {"+inf.0", "Number/Number[+inf.0]"},
        {"-NaN.0", "Number/Number[-NaN.0]"},
        {"+inf.t", "Number/Number[+inf.t]"},
        {"1#.#", "Number/Number[1#.#]"},
        {"1+2i", "Number/Number[1+2i]"},
        {"1+i", "Number/Number[1+i]"},
        {"-i", "Number/Number[-i]"},
        {"5i", "Number/Number[5i]"},
        {"1@2", "Number/Number[1@2]"},
        {"#x1F", "Number/Number[#x1F]"},
        {"#X1f", "Number/Number[#X1f]"},
        {"#e1.5", "Number/Number[#e1.5]"},
        {"#b101", "Number/Number[#b101]"},
        {"#o777", "Number/Number[#o777]"},
        {"#x#e1f", "Number/Number[#x#e1f]"},
        {"#", "Number/Number[#]"},  // a lone `#` reads as the digit 0
        {"# x", "Number/Number[#] Symbol/Symbol[x]"},
        {"#b102", "HashOther/Error[#b102]"},
        {"#x", "HashOther/Error[#x]"},
        {"#.", "HashOther/Error[#.]"},
        {"##", "HashOther/Error[##]"},
        {"1e", "Symbol/Symbol[1e]"},
        {"e10", "Symbol/Symbol[e10]"},
        {"1/", "Symbol/Symbol[1/]"},
        {"+", "Symbol/Operator[+]"},
        {"-", "Symbol/Operator[-]"},
        {"...", "Symbol/Symbol[...]"},
        {"->", "Symbol/Symbol[->]"},
        {"1λ", "Symbol/Symbol[1λ]"},
    });
}

// Openers such as `#hash(` are one token together with their bracket, but only for the accepted
// spellings: `#hash{` and `#hashalw[` split into an erroneous hash word and an ordinary open
// bracket. Brackets left unclosed get the class Error while keeping the kind Open. Inside `#:a|b
// c|d` the bars protect the space, so the keyword ends only at the next space outside them.
TEST(Lexer, HashLexemes) {
    check_table({
        {"#t #F #true #False", "Boolean/Constant[#t] Boolean/Constant[#F] Boolean/Constant[#true] Boolean/Constant[#False]"},
        {"#tru", "HashOther/Error[#tru]"},
        {"#:key", "Keyword/Keyword[#:key]"},
        {"#:a|b c|d e", "Keyword/Keyword[#:a|b c|d] Symbol/Symbol[e]"},
        {"#%app", "Symbol/Symbol[#%app]"},
        {"#reader(lib)", "Reader/Directive[#reader] Open/Bracket[(] Symbol/CoreForm[lib] Close/Bracket[)]"},
        {"#ci #CS", "Reader/Directive[#ci] Reader/Directive[#CS]"},
        {"#(1) #[a] #{b}", "Open/Bracket[#(] Number/Number[1] Close/Bracket[)] Open/Bracket[#[] Symbol/Call[a] "
                           "Close/Bracket[]] Open/Bracket[#{] Symbol/Call[b] Close/Bracket[}]"},
        {"#hash(", "Open/Error[#hash(]"},
        {"#hasheqv[ #hashalw( #s( #s[", "Open/Error[#hasheqv[] Open/Error[#hashalw(] Open/Error[#s(] Open/Error[#s[]"},
        {"#hash{", "HashOther/Error[#hash] Open/Error[{]"},
        {"#hashalw[", "HashOther/Error[#hashalw] Open/Error[[]"},
        {"#&x", "Prefix/Quote[#&] Symbol/Symbol[x]"},
        {"#'f #`g #,h #,@i", "Prefix/Quote[#'] Symbol/Symbol[f] Prefix/Quote[#`] Symbol/Symbol[g] Prefix/Quote[#,] "
                             "Symbol/Symbol[h] Prefix/Quote[#,@] Symbol/Symbol[i]"},
        {"#<x", "HashOther/Error[#<x]"},
    });
}

// The character right after the backslash is taken whatever it is, even a bracket, a space or a
// semicolon. Only a letter there draws in what follows: `#\λx2` is one token, while `#\123` stops
// after the 1 and leaves 23 as a number.
TEST(Lexer, CharacterLiterals) {
    check_table({
        {"#\\a", "Char/Constant[#\\a]"},
        {"#\\", "Char/Constant[#\\]"},
        {"#\\space)", "Char/Constant[#\\space] Close/Error[)]"},
        {"#\\newline", "Char/Constant[#\\newline]"},
        {"#\\u03BB", "Char/Constant[#\\u03BB]"},
        {"#\\λ", "Char/Constant[#\\λ]"},
        {"#\\λx2", "Char/Constant[#\\λx2]"},
        {"#\\(a", "Char/Constant[#\\(] Symbol/Symbol[a]"},
        {"#\\ ", "Char/Constant[#\\ ]"},
        {"#\\123", "Char/Constant[#\\1] Number/Number[23]"},
        {"#\\;x", "Char/Constant[#\\;] Symbol/Symbol[x]"},
    });
}

// A plain string is cut into runs and escapes that touch each other, with the quotes belonging to
// the runs; an escape right after the opening quote therefore leaves a run of just that quote.
// Octal escapes take at most three digits, so `\1234` gives `\123` and a run starting with 4. Byte
// strings and regexps stay one token, and an escaped quote does not end them. Unclosed literals
// reach to the end of the text and keep their usual class.
TEST(Lexer, StringsAndEscapes) {
    check_table({
        {"\"abc\"", "StringRun/String[\"abc\"]"},
        {"\"a\\nb\"", "StringRun/String[\"a] StringEscape/Escape[\\n] StringRun/String[b\"]"},
        {"\"\\t\"", "StringRun/String[\"] StringEscape/Escape[\\t] StringRun/String[\"]"},
        {"\"\\u03BBx\"", "StringRun/String[\"] StringEscape/Escape[\\u03BB] StringRun/String[x\"]"},
        {"\"\\U0001F600!\"", "StringRun/String[\"] StringEscape/Escape[\\U0001F600] StringRun/String[!\"]"},
        {"\"\\x41;\"", "StringRun/String[\"] StringEscape/Escape[\\x41] StringRun/String[;\"]"},
        {"\"\\1234\"", "StringRun/String[\"] StringEscape/Escape[\\123] StringRun/String[4\"]"},
        {"\"\\\\\\\"\"", "StringRun/String[\"] StringEscape/Escape[\\\\] StringEscape/Escape[\\\"] StringRun/String[\"]"},
        {"\"a\\\nb\"", "StringRun/String[\"a] StringEscape/Escape[\\\n] StringRun/String[b\"]"},
        {"\"abc (x", "StringRun/String[\"abc (x]"},
        {"\"a\\", "StringRun/String[\"a] StringEscape/Escape[\\]"},
        {"#\"by\\\"te\" x", "ByteString/String[#\"by\\\"te\"] Symbol/Symbol[x]"},
        {"#\"open", "ByteString/String[#\"open]"},
        {"#rx\"a\\\"b\" c", "Regexp/Regex[#rx\"a\\\"b\"] Symbol/Symbol[c]"},
        {"#px#\"x+\"", "Regexp/Regex[#px#\"x+\"]"},
        {"#rx(a)", "HashOther/Error[#rx] Open/Bracket[(] Symbol/Call[a] Close/Bracket[)]"},
        {"#rxy", "HashOther/Error[#rxy]"},
    });
}

// The closing line must equal the terminator exactly, spaces included: `EOF ` and `EOFx` do not
// close `EOF`, while `#<< end` needs a line reading ` end`. The token stops before the line feed
// that follows the closing line, and without such a line it takes the rest of the text.
TEST(Lexer, HereStrings) {
    check_table({
        {"#<<EOF\nline (\nEOF\nafter", "HereString/String[#<<EOF\nline (\nEOF] Symbol/Symbol[after]"},
        {"#<<EOF\nEOF \nEOFx\n", "HereString/String[#<<EOF\nEOF \nEOFx\n]"},  // no exact terminator line
        {"#<<EOF", "HereString/String[#<<EOF]"},
        {"#<< end\n end\nx", "HereString/String[#<< end\n end] Symbol/Symbol[x]"},
        {"#<<\n\nx", "HereString/String[#<<\n] Symbol/Symbol[x]"},  // empty terminator: first empty line
    });
}

// Block comments nest, so a single `|#` after two openers closes only the inner one and the token
// runs to the end. In `#|#` the bar belongs to the opener and cannot also start the closer. A `#;`
// token covers just those two characters; the datum after it keeps its own kind and only its class
// turns to Comment. In a CR LF pair the CR is still part of a line comment and the LF is not.
TEST(Lexer, CommentsAndLangLines) {
    check_table({
        {"; note (\nx", "LineComment/Comment[; note (] Symbol/Symbol[x]"},
        {"#| a #| b |# c |# x", "BlockComment/Comment[#| a #| b |# c |#] Symbol/Symbol[x]"},
        {"#| a #| b |# c", "BlockComment/Comment[#| a #| b |# c]"},
        {"#|#", "BlockComment/Comment[#|#]"},
        {"#;x y", "DatumComment/Comment[#;] Symbol/Comment[x] Symbol/Symbol[y]"},
        {"#lang racket/base\n(x)",
         "LangMarker/Directive[#lang] LangName/Language[racket/base] Open/Bracket[(] Symbol/Call[x] Close/Bracket[)]"},
        // The name ends at the first white space, as Racket reads it.
        {"#lang racket (define x 1)",
         "LangMarker/Directive[#lang] LangName/Language[racket] Open/Bracket[(] Symbol/CoreForm[define] Symbol/Symbol[x] "
         "Number/Number[1] Close/Bracket[)]"},
        {"#lang  at-exp racket \r\nx",
         "LangMarker/Directive[#lang] LangName/Language[at-exp] Symbol/Symbol[racket] Symbol/Symbol[x]"},
        // A lone CR ends the #lang name (white space) but not a comment
        // line or a #! line: Racket reads those on to the next line feed.
        {"#lang racket\r(x)\r",
         "LangMarker/Directive[#lang] LangName/Language[racket] Open/Bracket[(] Symbol/Call[x] Close/Bracket[)]"},
        {"; note (\rx", "LineComment/Comment[; note (\rx]"},
        {"; a\r5\n6", "LineComment/Comment[; a\r5] Number/Number[6]"},
        {"; a\r\nx", "LineComment/Comment[; a\r] Symbol/Symbol[x]"},
        {";\r\r\nx", "LineComment/Comment[;\r\r] Symbol/Symbol[x]"},
        {"(a ; b\r c)\nd)",
         "Open/Bracket[(] Symbol/Call[a] LineComment/Comment[; b\r c)] Symbol/Symbol[d] Close/Bracket[)]"},
        {"#!/usr/bin/env racket\rx", "LangMarker/Directive[#!/usr/bin/env racket\rx]"},
        {"#! a\r(x)\ny", "LangMarker/Directive[#! a\r(x)] Symbol/Symbol[y]"},
        {"#| a\r(x) |#\ry", "BlockComment/Comment[#| a\r(x) |#] Symbol/Symbol[y]"},
        {"#<<E\ra\rE\r", "HereString/String[#<<E\ra\rE\r]"},  // Racket's here strings need a line feed
        {"#lang", "LangMarker/Directive[#lang]"},
        {"#lang   ", "LangMarker/Directive[#lang]"},
        {"#lang\nx", "LangMarker/Directive[#lang] Symbol/Symbol[x]"},
        {"#langx", "HashOther/Error[#langx]"},
        {"#!/usr/bin/env racket\nx", "LangMarker/Directive[#!/usr/bin/env racket] Symbol/Symbol[x]"},
    });
}

// The class depends on context while the kind stays Symbol: the first symbol after an open bracket
// is Call, one under a quote or quasiquote is Quoted, and an unquote switches back, so `c` in `,c`
// is plain Symbol. A dot is a Dot token only when it stands alone; `..` and `a.b` are symbols.
TEST(Lexer, SymbolsPrefixesAndBrackets) {
    check_table({
        {"|foo bar| x", "Symbol/Symbol[|foo bar|] Symbol/Symbol[x]"},
        {"|foo (bar", "Symbol/Symbol[|foo (bar]"},
        {"a\\ b", "Symbol/Symbol[a\\ b]"},
        {"a\\", "Symbol/Symbol[a\\]"},
        {"a#b|c|d", "Symbol/Symbol[a#b|c|d]"},
        {"'a `b ,c ,@d", "Prefix/Quote['] Symbol/Quoted[a] Prefix/Quote[`] Symbol/Quoted[b] Prefix/Quote[,] "
                          "Symbol/Symbol[c] Prefix/Quote[,@] Symbol/Symbol[d]"},
        {"(a . b)", "Open/Bracket[(] Symbol/Call[a] Dot/Quote[.] Symbol/Symbol[b] Close/Bracket[)]"},
        {"a.b .. .", "Symbol/Symbol[a.b] Symbol/Symbol[..] Dot/Quote[.]"},
        {"[x]{y}", "Open/Bracket[[] Symbol/Call[x] Close/Bracket[]] Open/Bracket[{] Symbol/Call[y] Close/Bracket[}]"},
        {"a\u00A0b\u3000c", "Symbol/Symbol[a] Symbol/Symbol[b] Symbol/Symbol[c]"},  // Unicode white space splits
        {"a\u200Bb", "Symbol/Symbol[a\u200Bb]"},                                     // U+200B is not white space
        {"", ""},
        {" \t\n\r\f\v\u2028 ", ""},
    });
}

// These predicates are called directly, without a lexer, so a failure here separates a fault in
// the number syntax from one in finding where an atom ends.
TEST(Lexer, NumberSyntaxPredicates) {
    struct N {
        const char* text;
        bool number;
    };
    const N cases[] = {
        {"", false},        {"#e", false},     {"#x#", true},      {"#q1", false},    {"#e#x10", true},
        {"#x10#e", true} ,  {"1@", false},     {"@1", false},      {"1@-2.5", true},  {"i", false},
        {"+i", true},       {"1-2i", true},    {"1e5+2e-3i", true}, {"1e+5", true},    {"1e+", false},
        {"1s5", false},     {"1L5", true},     {"#xABi", false},   {"1/2i", true},    {"1/#", true},
        {"1.2.3", false},   {".", false},      {"+.5", true},      {"#b1.1", false},  {"#o18", false},
        {"-INF.F", true},   {"+inf.00", false}, {"inf.0", false},  {"+-1", false},    {"1#e2", true},
    };
    // The whole text has to match, not just a prefix: `+inf.00` fails on its extra 0 and `1.2.3`
    // on its second point.
    for (const N& c : cases) EXPECT_EQ(is_number_literal(c.text), c.number) << c.text;

    // The answer depends on both arguments: a sign is refused at 1 and accepted at 2, in keeping
    // with a lone `+` being an operator. A yes is not final, since `.` passes at 1 although
    // is_number_literal rejects it above.
    EXPECT_FALSE(could_start_number(U'1', 0));
    EXPECT_TRUE(could_start_number(U'#', 1));
    EXPECT_TRUE(could_start_number(U'.', 1));
    EXPECT_FALSE(could_start_number(U'+', 1));
    EXPECT_TRUE(could_start_number(U'-', 2));
    EXPECT_FALSE(could_start_number(U'a', 3));

    // `#` counts as a digit here, even in first place, and hex letters match in either case. Empty
    // text has no digits and fails, so callers need no separate check for it.
    EXPECT_TRUE(digits_in_radix("#fF0", 16));
    EXPECT_FALSE(digits_in_radix("12", 2));
    EXPECT_FALSE(digits_in_radix("", 10));
    // A fraction may carry a sign, but its numerator cannot have a decimal point, and a sign
    // without digits is no number.
    EXPECT_TRUE(is_real_in_radix("-1/2", 10));
    EXPECT_FALSE(is_real_in_radix("1.5/2", 10));
    EXPECT_FALSE(is_real_in_radix("-", 10));
}

TEST(Lexer, CharacterPredicates) {
    // Delimiters are the ASCII brackets, quotes and separators plus white space beyond ASCII, such
    // as U+00A0 and U+3000.
    for (char32_t c : {U' ', U'\t', U'\n', U'"', U'\'', U'(', U')', U',', U';', U'[', U']', U'`', U'{', U'}',
                       char32_t{0x85}, char32_t{0xA0}, char32_t{0x2009}, char32_t{0x3000}})
        EXPECT_TRUE(is_delimiter(c)) << static_cast<unsigned>(c);
    // `#`, `|` and `\` must not be delimiters, or symbols such as `a#b|c|d` would be cut in
    // pieces. 0x110000 lies just past the last code point and still needs an answer, because the
    // fuzz test feeds such values to the lexer.
    for (char32_t c : {U'#', U'|', U'\\', U'a', U'.', U'@', char32_t{0x200B}, char32_t{0x110000}})
        EXPECT_FALSE(is_delimiter(c)) << static_cast<unsigned>(c);
    // The tables go beyond ASCII and beyond plain digits: `ª` is alphabetic, and the superscript
    // `²` and the Arabic-Indic `٣` are numeric. A value far outside Unicode yields false.
    EXPECT_TRUE(is_unicode_alphabetic(U'λ'));
    EXPECT_TRUE(is_unicode_alphabetic(U'ª'));
    EXPECT_FALSE(is_unicode_alphabetic(U'1'));
    EXPECT_FALSE(is_unicode_alphabetic(char32_t{0xFFFFFFFF}));
    EXPECT_TRUE(is_unicode_numeric(U'²'));
    EXPECT_TRUE(is_unicode_numeric(U'٣'));
    EXPECT_FALSE(is_unicode_numeric(U'x'));
}

// next_token delivers only position and kind; partner, depth, mismatch and class keep their
// defaults. Those of the tokens returned by lex() are therefore set outside this loop, and code
// that drives a Lexer by hand must not rely on them.
TEST(Lexer, TokensOfAFreshLexCarryNoPairingFromTheLexer) {
    const std::u32string text = U"(a \"s\\n\" #;b)";
    Lexer lx(text.data(), text.size());
    // One call may append more than one token, so the loop runs until a call returns false and
    // does not count calls.
    while (next_token(lx)) {
    }
    // The eight are the open bracket, `a`, three pieces of the string (run, escape, closing run),
    // `#;`, `b` and the close bracket.
    ASSERT_EQ(lx.tokens.size(), 8u);
    for (const Token& t : lx.tokens) {
        EXPECT_FALSE(t.partner.has_value());
        EXPECT_EQ(t.depth, 0);
        EXPECT_FALSE(t.mismatch);
        EXPECT_EQ(t.cls, HighlightClass::Plain);
    }
    // The end state is stable: the position rests at the text's length, and a further call returns
    // false without adding a token.
    EXPECT_EQ(lx.pos, text.size());
    EXPECT_FALSE(next_token(lx));
    EXPECT_EQ(lx.tokens.size(), 8u);
}

// The re-lexer restarts with `pos` at a token start: from any token that is
// not the middle of a string or a `#lang` line, the tokens must be those of
// the full lex.
void expect_restart_agrees(const std::u32string& text, const std::vector<Token>& full) {
    // Each restart lexes on to the end of the text, so the cost grows with the square of the token
    // count. Keep the texts passed in short.
    for (std::size_t i = 0; i < full.size(); ++i) {
        const TokenKind k = full[i].kind;
        // A restarted lexer knows nothing of an earlier quote or `#lang`: `\n` would be read as a
        // symbol, and so would a language name.
        if (k == TokenKind::StringEscape || k == TokenKind::LangName) continue;
        // A run touching a preceding run or escape is taken as the continuation of the same
        // string. The test is on the cautious side: in `"a""b"` the second string is skipped too,
        // which only costs one restart point. The check of `i` keeps the look back inside the
        // vector.
        if (k == TokenKind::StringRun && i > 0 && full[i - 1].end == full[i].start &&
            (full[i - 1].kind == TokenKind::StringRun || full[i - 1].kind == TokenKind::StringEscape))
            continue;
        // The lexer gets the whole text and a start position, not a substring, so its tokens carry
        // absolute positions and compare directly with those of the full lex.
        Lexer lx(text.data(), text.size(), full[i].start.value);
        std::size_t j = i;
        while (next_token(lx)) {
            ASSERT_LT(j, full.size());
            // `j` walks the full list while `j - i` is the matching place in the restarted one.
            // The loop catches up with whatever the last call appended and picks up from there
            // after the next. Class and pairing are left out because next_token does not set them.
            for (; j < full.size() && j - i < lx.tokens.size(); ++j) {
                const Token& got = lx.tokens[j - i];
                ASSERT_EQ(got.start, full[j].start);
                ASSERT_EQ(got.end, full[j].end);
                ASSERT_EQ(got.kind, full[j].kind);
            }
        }
        // Catches a restarted lexer that stops before it has reproduced the last token.
        ASSERT_EQ(j, full.size());
    }
}

TEST(Lexer, RestartFromAnyTokenStartReproducesTheRest) {
    // The text packs in lexemes whose inside looks like other tokens: a nested-looking block
    // comment, `#\(`, a regexp, a here string and an escape in the middle of a string.
    const std::u32string text = utf32(
        "#lang racket\n(define (f x) ; c\n  #| b |# `(a ,x ,@(g \"s\\n\" #\\( #rx\"r\")))\n#<<E\nh\nE\n#;[y] 1.5");
    expect_restart_agrees(text, lex(text));
}

TEST(Lexer, LargeInputReservesAndLexesLinearly) {
    std::u32string text;
    for (int i = 0; i < 20000; ++i) text += U"(define (f x) (+ x 1)) ";
    const std::vector<Token> tokens = lex(text);
    EXPECT_EQ(tokens.size(), 20000u * 12u);
    // Each repetition has 12 tokens and is balanced, so the last bracket pairs with the first of
    // its own repetition: 240000 tokens put the partner at index 239988.
    EXPECT_EQ(tokens.back().partner, std::optional<std::uint32_t>(static_cast<std::uint32_t>(tokens.size() - 12)));
}

// ---------------------------------------------------------------------------
// Invariants on random input
// ---------------------------------------------------------------------------

void check_invariants(const std::u32string& text, const std::vector<Token>& tokens) {
    // End of the previous token. Together with the checks on start and gaps it proves that tokens
    // are in order, do not overlap, and that no character other than white space is dropped
    // between them.
    std::uint64_t prev_end = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        ASSERT_LT(t.start, t.end) << "token " << i;
        ASSERT_LE(t.end.value, text.size()) << "token " << i;
        ASSERT_GE(t.start.value, prev_end) << "token " << i;
        for (std::uint64_t p = prev_end; p < t.start.value; ++p)
            ASSERT_TRUE(utf8::is_white_space(text[p])) << "gap char at " << p;
        prev_end = t.end.value;
        // Plain is the default before classification, so finding it here means that a token was
        // left unclassified.
        ASSERT_NE(t.cls, HighlightClass::Plain) << "token " << i;
        ASSERT_LT(static_cast<int>(t.kind), kTokenKindCount);
        // These kinds end before a line feed; a lone CR may be inside them, so only U'\n' is
        // checked.
        if (t.kind == TokenKind::LineComment || t.kind == TokenKind::LangMarker || t.kind == TokenKind::LangName) {
            for (std::uint64_t p = t.start.value; p < t.end.value; ++p) ASSERT_NE(text[p], U'\n') << "token " << i;
        }
        if (t.partner) {
            ASSERT_LT(*t.partner, tokens.size());
            const Token& p = tokens[*t.partner];
            // Pairing has to be mutual. The checks below add that an opener comes before its
            // closer and that both carry the same depth and the same mismatch flag.
            ASSERT_EQ(p.partner, std::optional<std::uint32_t>(static_cast<std::uint32_t>(i)));
            ASSERT_TRUE((t.kind == TokenKind::Open && p.kind == TokenKind::Close && *t.partner > i) ||
                        (t.kind == TokenKind::Close && p.kind == TokenKind::Open && *t.partner < i));
            ASSERT_EQ(t.depth, p.depth);
            ASSERT_EQ(t.mismatch, p.mismatch);
        } else if (t.kind == TokenKind::Open || t.kind == TokenKind::Close) {
            // A bracket without a partner, such as a stray closer, has to be flagged. Tokens of
            // other kinds normally fall through without a check.
            ASSERT_TRUE(t.mismatch) << "unpaired bracket " << i;
        }
    }
    // The tail after the last token gets the same check as the gaps; with no tokens at all this
    // covers the whole text.
    for (std::uint64_t p = prev_end; p < text.size(); ++p) ASSERT_TRUE(utf8::is_white_space(text[p]));
    // Every seventh index is a sample that limits the cost, as each call may walk far. The bound
    // is inclusive, so an empty list is still queried once, with the index equal to the count.
    for (std::size_t i = 0; i <= tokens.size(); i += 7) {
        const DatumEnd d = datum_end_index(tokens.data(), tokens.size(), i);
        ASSERT_LE(d.index, tokens.size());
        if (d.found) {
            // A datum that was found ends past its start, so a caller stepping from one to the
            // next makes progress.
            ASSERT_GT(d.index, i);
        }
    }
}

TEST(LexerFuzz, RandomCodePointsKeepTheInvariants) {
    // A fixed seed makes a failing round repeat. The values are reduced with `%` because the
    // output of std::mt19937 is fixed by the standard, while that of the distribution classes is
    // not.
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        std::u32string text(rng() % 400, U' ');
        for (char32_t& c : text) {
            // Two of the four outcomes reach the default, so about half of the characters are
            // ASCII and brackets, quotes and hashes turn up often enough to form lexemes.
            switch (rng() % 4) {
                case 0: c = static_cast<char32_t>(rng()); break;               // anything, invalid values included
                case 1: c = static_cast<char32_t>(rng() % 0x3100); break;      // Latin, Greek, spaces, CJK spaces
                default: c = static_cast<char32_t>(rng() % 128); break;        // ASCII, punctuation-heavy
            }
        }
        const std::vector<Token> tokens = lex(text);
        // A failed ASSERT in a helper returns only from that helper. This wrapper ends the test as
        // well, and the message names the round.
        ASSERT_NO_FATAL_FAILURE(check_invariants(text, tokens)) << "round " << round;
    }
}

TEST(LexerFuzz, RandomBytesDecodedKeepTheInvariants) {
    std::mt19937 rng(777);
    for (int round = 0; round < 300; ++round) {
        std::string bytes(rng() % 600, '\0');
        // The cast keeps the low 8 bits, so any byte value can occur, NUL included. Much of the
        // result is malformed UTF-8, and the lexer sees whatever the decoder makes of it.
        for (char& b : bytes) b = static_cast<char>(rng());
        const std::u32string text = utf32(bytes);
        ASSERT_NO_FATAL_FAILURE(check_invariants(text, lex(text))) << "round " << round;
    }
}

TEST(LexerFuzz, RandomRacketLikeTextKeepsTheInvariantsAndRestarts) {
    // Many pieces are unfinished on purpose, and neighbours join into new lexemes: `#e` followed
    // by `1` becomes the number `#e1`, and a lone `"` swallows the pieces after it until another
    // quote.
    static const char* pieces[] = {
        "(", ")", "[", "]", "{", "}", "#(", "#hash(", "#s[", " ", "\n", "\t", "'", "`", ",", ",@", "#'", "#;",
        "#;#;", ";c\n", "#|", "|#", "\"", "\\", "\\n", "\\u03", "#\\", "#\\space", "#\\(", "#<<E\n", "\nE\n",
        "#rx\"", "#px#\"", "#\"", "#lang ", "racket\n", "#!", "#reader", "#:k", "#t", "#false", "#x1F", "#e",
        "1", "-2.5e3", "+inf.0", "1/2", ".", "...", "|", "a b", "define", "quote", "lambda", "λ", "x", "+", "<=",
        "#%app", "#", "#ci", "@", "\r\n", "\u00A0",
    };
    std::mt19937 rng(4242);
    for (int round = 0; round < 400; ++round) {
        std::string src;
        const int n = static_cast<int>(rng() % 80);
        for (int i = 0; i < n; ++i) src += pieces[rng() % std::size(pieces)];
        const std::u32string text = utf32(src);
        const std::vector<Token> tokens = lex(text);
        ASSERT_NO_FATAL_FAILURE(check_invariants(text, tokens)) << src;
        // Because restarting is quadratic, only 50 of the 400 rounds do it.
        if (round % 8 == 0) {
            ASSERT_NO_FATAL_FAILURE(expect_restart_agrees(text, tokens)) << src;
        }
    }
}

TEST(LexerFuzz, LongRunsOfPrefixesAndDatumCommentsDoNotExhaustTheStack) {
    // datum_end_index walks prefix chains; a run as long as the text must not recurse.
    const std::u32string quotes(200000, U'\'');
    const std::vector<Token> q = lex(quotes + U"x");
    ASSERT_EQ(q.size(), 200001u);
    // The prefixes and the `x` form one datum, so the end index is one past the last token.
    EXPECT_EQ(datum_end_index(q.data(), q.size(), 0), (DatumEnd{true, q.size()}));

    std::u32string comments;
    for (int i = 0; i < 100000; ++i) comments += U"#;";
    const std::vector<Token> c = lex(comments);
    // Each `#;` waits for a datum that never comes, so nothing is found and the index stops at the
    // end of the list.
    EXPECT_EQ(datum_end_index(c.data(), c.size(), 0), (DatumEnd{false, c.size()}));
}

}  // namespace
}  // namespace vandrel::editor
