// The buffer's answers about the source at a position, from fresh tokens.
#include "editor/buffer.h"

#include <algorithm>

#include "editor/lexer.h"
#include "editor/sexp.h"
#include "editor/source_queries.h"
#include "platform/rope.h"

namespace vandrel::editor {

namespace {

// Kinds whose inside is text, not code: a bracket or quote typed there is literal.
bool is_textual(TokenKind k) {
    switch (k) {
        case TokenKind::LineComment: case TokenKind::BlockComment: case TokenKind::StringRun:
        case TokenKind::StringEscape: case TokenKind::ByteString: case TokenKind::Regexp:
        case TokenKind::HereString: case TokenKind::Char:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool Buffer::in_string_or_comment(CharPos at) {
    refresh_tokens();
    const std::uint64_t pos = std::min(at, end_pos()).value;
    const TokenView tk = tokens->view();
    const std::size_t i = tokens_before(tk, tk.size(), pos);
    if (i < tk.size() && tk[i].start.value < pos && is_textual(tk[i].kind)) return true;
    if (i == 0 || tk[i - 1].end.value != pos) return false;
    // A caret at the end of a comment line is still in the comment, and one
    // at the end of a text that ends inside a string-like literal in the literal.
    const TokenKind k = tk.kind(i - 1);
    return k == TokenKind::LineComment || (is_string_piece(k) && literal_left_open(chars, tk, i - 1));
}

std::optional<Selection> Buffer::word_at(CharPos at) {
    refresh_tokens();
    const std::uint64_t pos = at.value;
    const std::uint64_t n = chars.size();
    if (pos > n) return std::nullopt;
    const TokenView tk = tokens->view();
    const std::size_t i = tokens_before(tk, tk.size(), pos);
    if (i < tk.size() && tk[i].start.value <= pos && is_identifier_like(tk[i].kind)) return Selection{tk[i].start, tk[i].end};
    if (i > 0 && tk[i - 1].end.value == pos && is_identifier_like(tk[i - 1].kind)) return Selection{tk[i - 1].start, at};
    std::uint64_t a = pos, b = pos;
    while (a > 0 && is_word_query_char(chars[a - 1])) --a;
    while (b < n && is_word_query_char(chars[b])) ++b;
    if (a == b) return std::nullopt;
    // Whole characters: a word ends after the marks on its last letter.
    return Selection{CharPos{a}, char_with_marks_ceil(CharPos{b})};
}

std::optional<SymbolAt> Buffer::symbol_at(CharPos at) {
    refresh_tokens();
    const std::uint64_t pos = std::min<std::uint64_t>(at.value, chars.size());
    const TokenView tk = tokens->view();
    const std::size_t i = tokens_before(tk, tk.size(), pos);
    std::optional<Token> found;
    if (i < tk.size() && tk[i].start.value <= pos && tk[i].kind == TokenKind::Symbol) found = tk[i];
    else if (i > 0 && tk[i - 1].end.value == pos && tk[i - 1].kind == TokenKind::Symbol) found = tk[i - 1];
    if (!found) return std::nullopt;
    return SymbolAt{found->start.value, found->end.value, chars_to_string(chars, found->start.value, found->end.value)};
}

std::optional<CallHeadAt> Buffer::enclosing_call_head(CharPos at) {
    refresh_tokens();
    const std::uint64_t pos = std::min<std::uint64_t>(at.value, chars.size());
    const TokenView tk = tokens->view();
    std::optional<std::size_t> open = inside_list(tk, tk.size(), pos);
    while (open) {
        std::size_t h = *open + 1;
        while (h < tk.size() && is_comment(tk[h].kind)) ++h;
        if (h >= tk.size()) return std::nullopt;
        const Token& head = tk[h];
        // In or before the head, or a head that is no function name: the call
        // that matters is the one around this list.
        if (head.end.value > pos || head.kind != TokenKind::Symbol || head.cls == HighlightClass::QuotedSymbol) {
            open = inside_list(tk, tk.size(), tk[*open].start.value);
            continue;
        }
        return CallHeadAt{chars_to_string(chars, head.start.value, head.end.value), head.start.value};
    }
    return std::nullopt;
}

}  // namespace vandrel::editor
