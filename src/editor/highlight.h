// Bracket pairing and highlight classes over a token list (see editor/lexer.h).
//
// [SECTION] Highlight classes
// [SECTION] Pairing and classes
// [SECTION] Datum boundaries
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "editor/char_buffer.h"
#include "editor/highlight_class.h"
#include "editor/tokens.h"

namespace vandrel::editor {

// ---------------------------------------------------------------------------
// [SECTION] Highlight classes
// ---------------------------------------------------------------------------

// The classes themselves are in editor/highlight_class.h.

// Exact, case-sensitive membership in the core-form table (UTF-8 text).
bool is_core_form(std::string_view name);

// `*` `+` `-` `/` `<` `=` `>` `<=` `>=` (UTF-8 text).
bool is_operator_symbol(std::string_view name);

// ---------------------------------------------------------------------------
// [SECTION] Pairing and classes
// ---------------------------------------------------------------------------

// Pairs brackets and assigns `partner`, `depth`, `mismatch` and `cls` to the
// tokens from `from` on. A full pass gives `from` = 0 and `resync_after` =
// `count`; an incremental pass gives the first token it must re-pair and the
// index from which the old tokens were kept, and stops at the first clean
// top-level opener at or after it. `chars` supplies the bracket shapes and the
// symbol texts; token positions outside it are tolerated.
void match_brackets(Token* tokens, std::size_t count, CharView chars, std::size_t from, std::size_t resync_after);
void match_brackets(TokenList& tokens, CharView chars, std::size_t from, std::size_t resync_after);
inline void match_brackets(Token* tokens, std::size_t count, const char32_t* chars, std::uint64_t n_chars,
                           std::size_t from, std::size_t resync_after) {
    match_brackets(tokens, count, CharView(chars, n_chars), from, resync_after);
}

// ---------------------------------------------------------------------------
// [SECTION] Datum boundaries
// ---------------------------------------------------------------------------

struct DatumEnd {
    bool found = false;     // a complete datum starts at the index
    std::size_t index = 0;  // first token after it (meaningful when found; else where the walk stopped)

    bool operator==(const DatumEnd&) const = default;
};

// Where the datum that starts at token `i` ends. Comments before it are
// skipped; a prefix or `#;` and the datum after it count as one datum; a string
// split into runs and escapes is one datum. Unclosed lists, stray closers and
// the end of the list give not found.
DatumEnd datum_end_index(TokenView tokens, std::size_t count, std::size_t i);

}  // namespace vandrel::editor
