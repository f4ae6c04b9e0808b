// The Racket lexer: source text as an array of Unicode scalar values in, a
// flat, position-ordered token list out (editor/tokens.h). It never fails: unterminated
// constructs run to the end of the text and malformed `#` lexemes become
// `HashOther` tokens.
//
// [SECTION] Character predicates
// [SECTION] Lexing
// [SECTION] Number syntax
//
// Bracket pairing, nesting depths and highlight classes are computed by
// `match_brackets` (editor/highlight.h, included here), which `lex` runs last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/highlight.h"
#include "editor/tokens.h"
#include "platform/utf8_text.h"

namespace vandrel::editor {

// ---------------------------------------------------------------------------
// [SECTION] Character predicates
// ---------------------------------------------------------------------------


// Racket's delimiters: white space, the double quote and `'(),;[]`{}`.
// `#` and `|` are not delimiters.
constexpr bool is_delimiter(char32_t c) {
    switch (c) {
        case U'"': case U'\'': case U'(': case U')': case U',': case U';':
        case U'[': case U']': case U'`': case U'{': case U'}':
            return true;
        default:
            return utf8::is_white_space(c);
    }
}

// Unicode Alphabetic / Numeric (Numeric_Type not None). Any char32_t value is
// accepted; values that are no scalar value have neither property.
bool is_unicode_alphabetic(char32_t c);
bool is_unicode_numeric(char32_t c);

// ---------------------------------------------------------------------------
// [SECTION] Lexing
// ---------------------------------------------------------------------------

// One lexing run. `pos` may be set anywhere in the text before calling
// `next_token` (the incremental re-lexer restarts in the middle of a text).
struct Lexer {
    std::vector<Token> tokens;        // output, appended in position order
    CharView chars;                   // borrowed input
    std::uint64_t len = 0;
    std::uint64_t pos = 0;
    std::string scratch;              // reused for the text of number-like atoms

    Lexer() = default;
    explicit Lexer(CharView c, std::uint64_t from = 0) : chars(c), len(c.size()), pos(from < len ? from : len) {}
    Lexer(const char32_t* c, std::uint64_t n, std::uint64_t from = 0) : Lexer(CharView(c, n), from) {}
};

// Skips white space, appends one token (two for `#lang` with a language name)
// and advances `pos` past it; false, appending nothing, at the end of the text.
bool next_token(Lexer& lx);

// Scans a string body from `pos` (just after the opening quote) and appends its
// token(s) starting at `start`. `kind` is StringRun, ByteString or Regexp.
void lex_string_body(Lexer& lx, std::uint64_t start, TokenKind kind);

// Scans a here string whose `#<<` is at `start`.
void lex_here_string(Lexer& lx, std::uint64_t start);

// Where the text of a string-like token begins: just after the opening quote
// of a byte string or regexp (`#"`, `#rx"`, `#px#"` ...), at the start of a
// string's run or escape.
std::uint64_t literal_body_start(CharView chars, const Token& t);

// Whether token `i`, a piece of a string, byte string or regexp, leaves its
// literal open: the text ends before the literal's closing quote (after an
// escaped quote, say).
bool literal_left_open(CharView chars, TokenView tokens, std::size_t i);

// Lexes the whole text, then pairs brackets and assigns highlight classes.
std::vector<Token> lex(CharView chars);
inline std::vector<Token> lex(const char32_t* chars, std::uint64_t n) { return lex(CharView(chars, n)); }
// A string literal, without its terminating null.
template <std::size_t N>
std::vector<Token> lex(const char32_t (&literal)[N]) {
    return lex(CharView(literal, N - 1));
}

// The same into a token list, a batch at a time: no array of whole tokens
// for the whole text is ever held.
TokenList lex_to_list(CharView chars);

// The characters of a token (clamped to the text).
std::u32string_view token_text(std::u32string_view text, const Token& t);

// Brings `tokens`, valid for the text before some edits, up to date for
// `chars` (the text after them) without lexing it whole. `edit_start` ..
// `edit_end` is the range of the new text holding every changed char and
// `delta` the new char count minus the old one. Re-lexes from the token before
// the edit until a new token lines up with a shifted old one, then re-pairs
// from the outermost list around the edit up to the next clean top-level
// opener. The tokens after the edit move by one shift of the list, not one
// by one. The caller must own the list exclusively.
void relex_range(TokenList& tokens, CharView chars, std::uint64_t edit_start, std::uint64_t edit_end,
                 std::int64_t delta);
// The same over a plain list (copied into a `TokenList` and back).
void relex_range(std::vector<Token>& tokens, CharView chars, std::uint64_t edit_start, std::uint64_t edit_end,
                 std::int64_t delta);
inline void relex_range(std::vector<Token>& tokens, const char32_t* chars, std::uint64_t n, std::uint64_t edit_start,
                        std::uint64_t edit_end, std::int64_t delta) {
    relex_range(tokens, CharView(chars, n), edit_start, edit_end, delta);
}

// ---------------------------------------------------------------------------
// [SECTION] Number syntax
// ---------------------------------------------------------------------------
// `text` is UTF-8; lengths and indices are in bytes.

bool could_start_number(char32_t first, std::uint64_t length);
bool is_number_literal(std::string_view text);
bool is_real_in_radix(std::string_view text, int radix);
bool digits_in_radix(std::string_view text, int radix);

}  // namespace vandrel::editor
