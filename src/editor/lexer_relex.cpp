// Incremental re-lexing: patches a token list after edits instead of lexing
// the whole text again. Declared in editor/lexer.h.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "editor/lexer.h"

namespace vandrel::editor {

namespace {


// StringRun, StringEscape, ByteString, Regexp: the pieces a string datum is made of.

inline bool opens_string(TokenKind k) {
    return k == TokenKind::StringRun || k == TokenKind::ByteString || k == TokenKind::Regexp;
}

// A token that a lexer started at its own start would not produce the same
// way: an escape or a later run of a string, or the language name that only
// follows `#lang`. Neither a restart point nor a resynchronisation point.
inline bool continues_previous(TokenView tk, std::size_t i) {
    const TokenKind k = tk.kind(i);
    if (k == TokenKind::StringEscape || k == TokenKind::LangName) return true;
    return i > 0 && opens_string(k) && is_string_piece(tk.kind(i - 1)) && tk[i - 1].end == tk[i].start;
}

inline std::int64_t shifted(std::uint64_t pos, std::int64_t delta) { return static_cast<std::int64_t>(pos) + delta; }

}  // namespace

void relex_range(TokenList& tokens, CharView chars, std::uint64_t edit_start, std::uint64_t edit_end,
                 std::int64_t delta) {
    const std::uint64_t n = chars.size();
    if (tokens.empty()) {
        tokens = TokenList(lex(chars));
        return;
    }
    const std::size_t old_count = tokens.size();

    // Restart one token before the first token the edit can touch: a token
    // ending right at the edit may grow, and the one before it covers a
    // one-char look-ahead. Strings and `#lang` lines restart from their start.
    const std::size_t p = static_cast<std::size_t>(
        std::partition_point(tokens.begin(), tokens.end(), [&](const Token& t) { return t.end.value < edit_start; }) -
        tokens.begin());
    std::size_t o = p <= 1 ? 0 : p - 1;
    while (o > 0 && continues_previous(tokens, o)) --o;
    const std::uint64_t lex_from = std::min({tokens[o].start.value, edit_start, n});

    // The first token to re-pair: the outermost list around the restart point
    // (the bracket stack is empty there), with any prefix or `#;` glued to it.
    const std::size_t v = static_cast<std::size_t>(
        std::partition_point(tokens.begin(), tokens.end(), [&](const Token& t) { return t.end.value <= lex_from; }) -
        tokens.begin());
    std::optional<std::size_t> outermost;
    for (std::size_t i = v; i > 0;) {
        --i;
        const Token& t = tokens[i];
        if (t.kind == TokenKind::Close && t.partner && *t.partner < i) {
            i = *t.partner;  // a closed list before the point is skipped whole
            // A top-level list: the bracket stack was empty at its opener, so
            // every opener before it is closed before the point.
            if (tokens[i].depth == 0) break;
            continue;
        }
        if (t.kind == TokenKind::Open && t.end.value <= lex_from &&
            (!t.partner || *t.partner >= old_count || tokens[*t.partner].start.value >= lex_from))
            outermost = i;
    }
    std::size_t r = outermost ? std::min(*outermost, o) : o;
    for (;;) {
        std::size_t k = r;
        while (k > 0 && is_comment(tokens[k - 1].kind)) --k;
        if (k == 0 || (tokens[k - 1].kind != TokenKind::DatumComment && tokens[k - 1].kind != TokenKind::Prefix)) break;
        r = k - 1;
    }

    // Old tokens that start inside the edited range can never be reused.
    const std::int64_t old_edit_end = static_cast<std::int64_t>(edit_end) - delta;
    std::size_t q = static_cast<std::size_t>(
        std::partition_point(tokens.begin(), tokens.end(),
                             [&](const Token& t) { return static_cast<std::int64_t>(t.start.value) < old_edit_end; }) -
        tokens.begin());

    // Lex until a new token past the edit equals a shifted old one: from
    // there on the lexer would retrace the old tokens.
    Lexer lx(chars, lex_from);
    bool resynced = false;
    std::size_t keep = 0;
    while (!resynced) {
        const std::size_t before = lx.tokens.size();
        if (!next_token(lx)) break;
        for (std::size_t m = before; m < lx.tokens.size(); ++m) {
            const Token& t = lx.tokens[m];
            if (t.start.value < edit_end || q >= old_count) continue;
            const std::int64_t ts = static_cast<std::int64_t>(t.start.value);
            while (q < old_count && shifted(tokens[q].start.value, delta) < ts) ++q;
            if (q >= old_count) continue;
            const Token& old = tokens[q];
            if (shifted(old.start.value, delta) == ts && shifted(old.end.value, delta) == static_cast<std::int64_t>(t.end.value) &&
                old.kind == t.kind && !continues_previous(lx.tokens, m) && !continues_previous(tokens, q)) {
                resynced = true;
                keep = m;
                break;
            }
        }
    }
    if (resynced) lx.tokens.resize(keep);
    else q = old_count;

    // Splice the new tokens over old o .. q; the kept ones move by `delta`.
    const std::size_t resume = o + lx.tokens.size();
    tokens.splice(o, q, lx.tokens, delta);

    match_brackets(tokens, chars, r, resume);
}

void relex_range(std::vector<Token>& tokens, CharView chars, std::uint64_t edit_start, std::uint64_t edit_end,
                 std::int64_t delta) {
    TokenList list(tokens);
    relex_range(list, chars, edit_start, edit_end, delta);
    tokens = list.to_vector();
}

}  // namespace vandrel::editor
