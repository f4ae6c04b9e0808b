// Structural queries over a paired token list (editor/lexer.h): where the
// s-expression before or after a position starts or ends, which list encloses
// a position, which bracket pair the caret touches, and how far a selection
// grows when it is expanded. The caret motions and the structural selection
// of `Buffer` (editor/buffer.h) are built on them.
//
// [SECTION] Motions
// [SECTION] Queries
//
// Positions are chars. The functions are pure; `tokens` must be sorted and
// paired as `lex` leaves them. Positions past the text are tolerated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "editor/lexer.h"

namespace vandrel::editor {

// ---------------------------------------------------------------------------
// [SECTION] Motions
// ---------------------------------------------------------------------------

// The caret motions of the editor. Any other value moves one char left.
enum class Motion : std::uint8_t {
    CharLeft = 0,
    CharRight = 1,
    WordLeft = 2,
    WordRight = 3,
    SexpBackward = 4,
    SexpForward = 5,
    Up = 6,              // start of the enclosing list
    Down = 7,            // just inside the next list
    SmartLineStart = 8,  // first non-blank, or column 0 when already there
    LineEnd = 9,
    DocumentStart = 10,
    DocumentEnd = 11,
};

// What word motions step over: neither a delimiter nor `#`.
constexpr bool is_word_char(char32_t c) { return !is_delimiter(c) && c != U'#'; }

// ---------------------------------------------------------------------------
// [SECTION] Queries
// ---------------------------------------------------------------------------

using CharRange = std::pair<std::uint64_t, std::uint64_t>;  // start, end (half-open)

// The number of tokens that end at or before `pos`; also the index of the
// first token that ends after it.
std::size_t tokens_before(TokenView tokens, std::size_t count, std::uint64_t pos);

// Start of the datum that ends with token `index`: a string's first piece, a
// closer's opener, and any prefix or `#;` glued to it.
std::uint64_t sexp_start(TokenView tokens, std::size_t count, std::size_t index);

// End of the datum after `pos` (or of the token `pos` is inside).
std::optional<std::uint64_t> sexp_forward(TokenView tokens, std::size_t count, std::uint64_t pos);

// Start of the datum before `pos` (or of the token `pos` is inside).
std::optional<std::uint64_t> sexp_backward(TokenView tokens, std::size_t count, std::uint64_t pos);

// Index of the `Open` of the innermost list enclosing `pos`; none at top level.
std::optional<std::size_t> inside_list(TokenView tokens, std::size_t count, std::uint64_t pos);

// Start and end of the outermost list enclosing `pos`; the end is the largest
// value when that list is unclosed.
std::optional<CharRange> outermost_enclosing_list(TokenView tokens, std::size_t count, std::uint64_t pos);

// (open index, close index) of the pair whose opener is at or under `pos`, or
// else whose closer ends exactly at `pos`.
std::optional<std::pair<std::size_t, std::size_t>> bracket_pair_at(TokenView tokens, std::size_t count,
                                                                    std::uint64_t pos);

// Start of the innermost enclosing list, glued prefixes included.
std::optional<std::uint64_t> enclosing_list_start(TokenView tokens, std::size_t count, std::uint64_t pos);

// End of the innermost enclosing list; none when it is unclosed or absent.
std::optional<std::uint64_t> enclosing_list_end(TokenView tokens, std::size_t count, std::uint64_t pos);

// The next larger structural range around a .. b (a <= b): the token before
// a caret, the token or whole string around the range, a list's contents,
// the whole list, the next list's contents, and so on.
std::optional<CharRange> expand_range(TokenView tokens, std::size_t count, std::uint64_t a, std::uint64_t b);

}  // namespace vandrel::editor
