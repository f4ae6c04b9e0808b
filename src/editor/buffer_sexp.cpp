// The caret motions of the buffer and its structural selection.
#include "editor/buffer.h"

#include <algorithm>

#include "editor/graphemes.h"
#include "editor/sexp.h"

namespace vandrel::editor {

CharPos Buffer::motion_target(CharPos at, Motion motion) {
    return CharPos{motion_target_at(at.value, motion)};
}

// Clamps pos first, so a position past the end acts as the end. Up and Down give pos back when
// there is no list to leave or enter, and the caret stays put.
std::uint64_t Buffer::motion_target_at(std::uint64_t pos, Motion motion) {
    refresh_tokens();
    const std::uint64_t len = chars.size();
    pos = std::min(pos, len);
    TokenView tk = tokens->view();
    const std::size_t count = tokens->size();
    // The caret moves by whole characters: never between a letter and its
    // combining marks, nor inside an emoji sequence or a flag.
    const auto at = [this, len](std::uint64_t i) -> std::optional<char32_t> {
        if (i >= len) return std::nullopt;
        return chars[i];
    };
    // Rounds p up to a character boundary, because rounding down would cut the last letter off the
    // word. With a letter at 0 and its combining mark at 1, p = 1 gives start 0 and returns 2.
    const auto ceil = [&](std::uint64_t p) {
        const std::uint64_t start = grapheme_start(at, p);
        return start == p ? p : grapheme_end(at, start);
    };
    switch (motion) {
        case Motion::CharRight:
            return grapheme_end(at, pos);
        case Motion::WordLeft: {
            // From 5 in `(foo bar)` this loop steps over the space to 4, and the next one over the
            // letters to 1.
            std::uint64_t p = pos;
            while (p > 0 && !is_word_char(chars[p - 1])) --p;
            if (p == 0) return 0;
            while (p > 0 && is_word_char(chars[p - 1])) --p;
            return grapheme_start(at, p);
        }
        case Motion::WordRight: {
            std::uint64_t p = pos;
            while (p < len && !is_word_char(chars[p])) ++p;
            if (p == len) return len;
            while (p < len && is_word_char(chars[p])) ++p;
            return ceil(p);
        }
        case Motion::SexpBackward:
            // Before the first expression of a list there is no sibling to jump to, so the caret
            // leaves to the list's start; at top level it falls through to 0.
            if (const auto r = sexp_backward(tk, count, pos)) return *r;
            if (const auto r = enclosing_list_start(tk, count, pos)) return *r;
            return 0;
        case Motion::SexpForward:
            if (const auto r = sexp_forward(tk, count, pos)) return *r;
            if (const auto r = enclosing_list_end(tk, count, pos)) return *r;
            return len;
        case Motion::Up:
            return enclosing_list_start(tk, count, pos).value_or(pos);
        case Motion::Down:
            // Atoms ahead are passed over and the caret lands just after the next opener: in `(a
            // (b))` position 1 gives 4. Meeting a closer first means the current list has no
            // further list to enter.
            for (std::size_t i = tokens_before(tk, count, pos); i < count; ++i) {
                if (tk[i].kind == TokenKind::Close) return pos;
                if (tk[i].kind == TokenKind::Open) return tk[i].end.value;
            }
            return pos;
        case Motion::SmartLineStart: {
            const std::uint64_t line = char_to_line(CharPos(pos)).value;
            const std::uint64_t s = line_to_char(LineIndex(line)).value;
            // Toggles between the first non-blank and column 0. On a line starting at 20 with 4
            // leading blanks, 30 goes to 24, 24 to 20, and 20 back to 24.
            const std::uint64_t indent_end = s + leading_whitespace(LineIndex(line)).value;
            return pos == indent_end ? s : indent_end;
        }
        case Motion::LineEnd:
            return line_end(char_to_line(CharPos(pos))).value;
        case Motion::DocumentStart:
            return 0;
        case Motion::DocumentEnd:
            return len;
        case Motion::CharLeft:
        default:
            // Zero is tested first because pos - 1 is unsigned and would wrap.
            return pos == 0 ? 0 : grapheme_start(at, pos - 1);
    }
}

void Buffer::move_carets(Motion motion, bool extend) {
    SelectionSet set = selection_set();
    if (set.selections.empty()) set = SelectionSet::single(CharPos{}, CharPos{});
    for (Selection& s : set.selections) {
        if (extend) {
            s.head = motion_target(s.head, motion);
        } else if (motion == Motion::CharLeft && !s.empty()) {
            // A selection collapses to its edge without a further step; other motions start from
            // the head.
            s = Selection::caret_at(s.start());
        } else if (motion == Motion::CharRight && !s.empty()) {
            s = Selection::caret_at(s.end());
        } else {
            s = Selection::caret_at(motion_target(s.head, motion));
        }
    }
    set.normalize();
    store_selections(std::move(set));
    break_merge = true;
    // The saved sets belong to the selection before this move, and a later shrink would jump back
    // to them.
    expand_history.clear();
}

void Buffer::expand_selection() {
    refresh_tokens();
    TokenView tk = tokens->view();
    const std::size_t count = tokens->size();
    SelectionSet old = selection_set();
    SelectionSet next = old;
    bool changed = false;
    for (Selection& s : next.selections) {
        const auto r = expand_range(tk, count, s.start().value, s.end().value);
        if (!r) continue;
        const Selection grown{CharPos{r->first}, CharPos{r->second}};
        if (grown != s) changed = true;
        s = grown;
    }
    if (!changed) return;
    // The whole old set is saved, once per call that changed something, so one shrink undoes one
    // expansion even if grown selections coincide.
    expand_history.push_back(std::move(old));
    next.normalize();
    store_selections(std::move(next));
}

// Restores positions exactly as saved, so the history must not outlive a text change; type_text
// clears it.
void Buffer::shrink_selection() {
    if (expand_history.empty()) return;
    SelectionSet saved = std::move(expand_history.back());
    expand_history.pop_back();
    store_selections(std::move(saved));
}

}  // namespace vandrel::editor
