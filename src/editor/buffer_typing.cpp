// Typing into the editor: the text replaces every selection, and a single
// typed bracket or double quote gets Racket-aware help (pairing, wrapping a
// selection, stepping over a closer that is already there). Strings and
// comments get exactly what was typed.
#include <algorithm>

#include "editor/buffer.h"
#include "editor/lexer.h"
#include "editor/sexp.h"
#include "platform/rope.h"

namespace vandrel::editor {

namespace {

char32_t closer_of(char32_t open) {
    switch (open) {
        case U'(': return U')';
        case U'[': return U']';
        case U'{': return U'}';
        default: return open;  // the double quote closes itself
    }
}

bool is_closer(char32_t c) { return c == U')' || c == U']' || c == U'}'; }
bool is_opener(char32_t c) { return c == U'(' || c == U'[' || c == U'{'; }

enum class Action { Plain, Pair, Wrap, TypeOver };

}  // namespace

void Buffer::type_text(std::string_view utf8, bool auto_close) {
    refresh_tokens();
    expand_history.clear();
    const std::u32string typed = decode_utf8_lossy(utf8);
    if (typed.size() != 1) {
        insert_at_selections(utf8, EditKind::Typing);
        return;
    }
    const char32_t c = typed[0];
    const TokenList& tk = *tokens;
    const std::uint64_t n = chars.size();

    // The decision for one selection start .. end.
    auto decide = [&](std::uint64_t start, std::uint64_t end) {
        const bool s = in_string_or_comment(CharPos(start));
        const std::optional<char32_t> next = end < n ? std::optional(chars[end]) : std::nullopt;
        const bool empty = start == end;
        const char32_t before = start > 0 ? chars[start - 1] : 0;
        if (is_closer(c)) {
            if (s || !empty) return Action::Plain;
            // The closer this list needs, whichever closer was typed: a `#(`
            // or `#hash(` opener ends in "(" and wants ")".
            char32_t expected = c;
            if (const auto open = inside_list(tk, tk.size(), start)) {
                const Token& o = tk[*open];
                const char32_t last = o.end.value > 0 && o.end.value <= n ? chars[o.end.value - 1] : U'(';
                expected = last == U'{' ? U'}' : last == U'[' ? U']' : U')';
            }
            return next == expected ? Action::TypeOver : Action::Plain;
        }
        if (is_opener(c)) {
            if (s || !auto_close) return Action::Plain;
            if (!empty) return Action::Wrap;
            if (!next || utf8::is_white_space(*next) || is_closer(*next)) return Action::Pair;
            return Action::Plain;
        }
        if (c == U'"') {
            if (!auto_close) return Action::Plain;
            if (!empty) return s ? Action::Plain : Action::Wrap;
            const std::size_t i = tokens_before(tk, tk.size(), start);
            // Past the opening quote of a string, byte string or regexp: the
            // `#rx` before a regexp's quote is no part of its text.
            const bool in_string =
                i < tk.size() && is_string_piece(tk[i].kind) &&
                (tk[i].kind == TokenKind::StringRun || tk[i].kind == TokenKind::StringEscape
                     ? tk[i].start.value < start
                     : literal_body_start(chars, tk[i]) <= start);
            if (in_string && next == U'"') return Action::TypeOver;
            // The quote ahead closes a string that ends right after it.
            if (!in_string && next == U'"' && (start == 0 || before != U'\\') && i < tk.size() &&
                tk[i].end.value == start + 1 && tk[i].kind == TokenKind::StringRun)
                return Action::TypeOver;
            if (s) return Action::Plain;
            if (next && !is_delimiter(*next)) return Action::Plain;
            if (start > 0 && before == U'\\') return Action::Plain;
            return Action::Pair;
        }
        return Action::Plain;
    };

    const std::string one = encode_utf8(typed);
    const std::string closing = encode_utf8(std::u32string(1, closer_of(c)));
    std::vector<Edit> edits;
    SelectionSet after{{}, primary};
    edits.reserve(selections.size());
    after.selections.reserve(selections.size());
    std::int64_t offset = 0;  // characters the edits of earlier selections add
    for (const Selection& sel : selections) {
        const std::uint64_t start = std::min(sel.start().value, n), end = std::min(sel.end().value, n);
        const CharPos at_start{start}, at_end{end};
        Edit edit{std::string(), at_start, at_start};
        std::uint64_t caret = start + 1, inserted = 0;
        switch (decide(start, end)) {
            case Action::Plain:
                edit = Edit{one, at_start, at_end};
                inserted = 1;
                break;
            case Action::Pair:
                edit = Edit{one + closing, at_start, at_start};
                inserted = 2;
                break;
            case Action::Wrap:
                edit = Edit{one + encode_utf8(chars.view().substr(start, end)) + closing, at_start, at_end};
                inserted = end - start + 2;
                caret = end + 2;
                break;
            case Action::TypeOver:
                break;
        }
        const CharPos at{static_cast<std::uint64_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(caret) + offset))};
        after.selections.push_back(Selection::caret_at(at));
        offset += static_cast<std::int64_t>(inserted) - static_cast<std::int64_t>((edit.end - edit.start).value);
        edits.push_back(std::move(edit));
    }
    apply_edits(std::move(edits), std::move(after), utf8::is_white_space(c) ? EditKind::NeverMerged : EditKind::Typing);
}

}  // namespace vandrel::editor
