// What every motion and text object computes. Loops that a count repeats
// stop as soon as an iteration does not move, and every target line is
// clamped to the text's last line.
#include "editor/vim/motions.h"

#include <algorithm>
#include <limits>

#include "editor/lexer.h"
#include "editor/sexp.h"
#include "editor/vim/commands.h"
#include "editor/vim/ex.h"
#include "editor/vim/text.h"

// [SECTION] Line helpers
// [SECTION] Words
// [SECTION] Finding chars and brackets
// [SECTION] Motions
// [SECTION] Text objects

namespace vandrel::editor {

using namespace vim_text;

// ---------------------------------------------------------------------------
// [SECTION] Line helpers
// ---------------------------------------------------------------------------

std::uint64_t vim_last_line(const Buffer& buffer) {
    // The index counts from zero. A text "a\nb\n" has three rows, the third starting at the text
    // end, so the answer is 3 - 2 = 1, the line holding "b".
    const std::uint64_t rows = buffer.len_lines();
    // An empty text's only row also starts at the text end, so without this return `rows - 2`
    // would wrap around.
    if (rows <= 1) return 0;
    // The row after a final line break starts at the text end: that break
    // ended the line before, as in vim.
    return buffer.line_to_char(LineIndex(rows - 1)) == buffer.end_pos() ? rows - 2 : rows - 1;
}

// This is the end of the last line before its line break, so it lies short of `len_chars()` when
// the text ends with a break.
std::uint64_t vim_text_end(const Buffer& buffer) { return buffer.line_end(LineIndex(vim_last_line(buffer))).value; }

std::uint64_t vim_first_nonblank(const Buffer& buffer, std::uint64_t line) {
    line = std::min(line, vim_last_line(buffer));
    // The minimum keeps the result at or before the line's end when the line holds nothing but
    // white space.
    return buffer.line_to_char(LineIndex(line)).value + std::min(buffer.leading_whitespace(LineIndex(line)).value, buffer.line_len(LineIndex(line)).value);
}

bool vim_line_is_blank(const Buffer& buffer, std::uint64_t line) {
    // A line past the end is answered as if it were the last line, so a loop over lines must test
    // its own bound before calling this.
    line = std::min(line, vim_last_line(buffer));
    const std::uint64_t start = buffer.line_to_char(LineIndex(line)).value, end = buffer.line_end(LineIndex(line)).value;
    for (std::uint64_t p = start; p < end; ++p) {
        const auto c = buffer.char_at(CharPos(p));
        if (c && !utf8::is_white_space(*c)) return false;
    }
    return true;
}

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Words
// ---------------------------------------------------------------------------

// 0 white space, 1 delimiters, 2 other chars; big words have no delimiter class.
int char_class(char32_t c, bool big) {
    // White space is tested before `big`, so it separates big words as well as small ones.
    if (utf8::is_white_space(c)) return 0;
    if (big) return 2;
    return is_delimiter(c) ? 1 : 2;
}

// The start of an empty line (a line break right at a line start).
bool empty_line_at(const Buffer& b, std::uint64_t p) {
    const std::uint64_t line = b.char_to_line(CharPos(p)).value;
    // The last condition leaves out the row after a final line break: it is empty too, but has no
    // break of its own to stand on.
    return b.line_to_char(LineIndex(line)).value == p && b.line_end(LineIndex(line)).value == p && p < b.len_chars().value;
}

// Each round leaves the run of one class under `p`, then the white space after it. In "ab (c" from
// 0, the first round passes "ab" and the space and stops at 3; a second passes "(" and stops at 4.
// With no further word the result is the text end, one past the last char.
template <class Chars>
std::uint64_t word_forward(const Buffer& b, const Chars& ch, std::uint64_t p, std::uint64_t count, bool big) {
    const std::uint64_t n = ch.size();
    for (std::uint64_t i = 0; i < count && p < n; ++i) {
        const std::uint64_t before = p;
        const int k = char_class(ch[p], big);
        if (k != 0)
            while (p < n && char_class(ch[p], big) == k) ++p;
        while (p < n && char_class(ch[p], big) == 0) {
            // An empty line counts as a word, so the motion stops there. The test against `before`
            // lets a motion that starts on an empty line leave it; without it the caret would be
            // stuck.
            if (p != before && empty_line_at(b, p)) break;
            ++p;
        }
        if (p == before) break;
    }
    return std::min<std::uint64_t>(p, n);
}

// Each round steps back one char, passes white space up to an empty line, then runs to the start
// of the class it met. In "ab cd", position 4 leads to 3, the start of the same word, and position
// 3 leads to 0.
template <class Chars>
std::uint64_t word_backward(const Buffer& b, const Chars& ch, std::uint64_t p, std::uint64_t count, bool big) {
    // A caret at the text end is allowed, since the first char read is the one before `p`.
    p = std::min<std::uint64_t>(p, ch.size());
    for (std::uint64_t i = 0; i < count && p > 0; ++i) {
        std::uint64_t q = p - 1;
        while (q > 0 && char_class(ch[q], big) == 0 && !empty_line_at(b, q)) --q;
        const int k = char_class(ch[q], big);
        if (k != 0)
            while (q > 0 && char_class(ch[q - 1], big) == k) --q;
        p = q;
    }
    return p;
}

// The search begins one char past `p`, so a caret already on a word's end goes on to the next
// word. In "ab cd", 0 leads to 1 and 1 leads to 4. Unlike `word_forward`, it does not stop on
// empty lines.
template <class Chars>
std::uint64_t word_end_forward(const Chars& ch, std::uint64_t p, std::uint64_t count, bool big) {
    const std::uint64_t n = ch.size();
    // An empty text has no last char, and `n - 1` below would wrap around.
    if (n == 0) return 0;
    p = std::min(p, n - 1);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t q = p + 1;
        while (q < n && char_class(ch[q], big) == 0) ++q;
        // With only white space left, the motion ends on the text's last char.
        if (q >= n) return n - 1;
        const int k = char_class(ch[q], big);
        while (q + 1 < n && char_class(ch[q + 1], big) == k) ++q;
        if (q == p) break;
        p = q;
    }
    return p;
}

// A caret inside a word first goes to that word's start, then steps off it and back over white
// space to the end of the word before. In "ab cd", position 4 goes to 3, then 2, and ends on 1.
template <class Chars>
std::uint64_t word_end_backward(const Chars& ch, std::uint64_t p, std::uint64_t count, bool big) {
    const std::uint64_t n = ch.size();
    p = std::min(p, n);
    for (std::uint64_t i = 0; i < count && p > 0; ++i) {
        std::uint64_t q = p;
        // At the text end there is no char under `p`, so there is no word to leave and the step
        // back alone is enough.
        if (q < n && char_class(ch[q], big) != 0) {
            const int k = char_class(ch[q], big);
            while (q > 0 && char_class(ch[q - 1], big) == k) --q;
        }
        // No word lies before this one, so the motion ends at the text's start whatever count is
        // left.
        if (q == 0) return 0;
        --q;
        while (q > 0 && char_class(ch[q], big) == 0) --q;
        p = q;
    }
    return p;
}

// ---------------------------------------------------------------------------
// [SECTION] Finding chars and brackets
// ---------------------------------------------------------------------------

char32_t reversed_find(char32_t m) {
    // `,` uses this to turn the stored find around; the default is the case for `T`.
    switch (m) {
        case U'f': return U'F';
        case U'F': return U'f';
        case U't': return U'T';
        default: return U't';
    }
}

// The search works on columns of the caret's line, so it cannot leave that line, and the column
// found is turned back into a text position. Forward finds are inclusive, so an operator takes the
// target char; backward finds are exclusive, so the char at the caret stays.
std::optional<MotionTarget> find_on_line(Buffer& b, std::uint64_t start, char32_t motion, char32_t target,
                                         std::uint64_t count, bool repeating) {
    const std::uint64_t line = line_of(b, start);
    const std::uint64_t ls = b.line_to_char(LineIndex(line)).value;
    const auto col = vim_find_char(line_chars(b, line), start - ls, motion, target, count, repeating);
    if (!col) return std::nullopt;
    const bool forward = motion == U'f' || motion == U't';
    return MotionTarget{ls + *col, forward ? MotionKind::Inclusive : MotionKind::Exclusive};
}

}  // namespace

// Works on columns and is all or nothing: when the line has fewer than `count` matches, the result
// is empty and not the last match found.
std::optional<std::uint64_t> vim_find_char(std::u32string_view line, std::uint64_t start, char32_t motion,
                                           char32_t target, std::uint64_t count, bool repeating) {
    const bool forward = motion == U'f' || motion == U't';
    const bool till = motion == U't' || motion == U'T';
    std::uint64_t pos = start;
    for (std::uint64_t i = 0; i < count; ++i) {
        // After `t` or `T` the caret rests right beside its match, so a step of 1 would find the
        // same char again. In "a,b,c", `t,` from 0 matches 1 and stops at 0; the repeat starts
        // looking at 2, matches 3 and stops at 2.
        const std::uint64_t step = till && (repeating || i > 0) ? 2 : 1;
        std::optional<std::uint64_t> match;
        if (forward) {
            for (std::uint64_t j = vim_sat_add(pos, step); j < line.size(); ++j)
                if (line[j] == target) { match = j; break; }
            if (!match) return std::nullopt;
            // The match is at least `pos + 1`, so subtracting one cannot wrap below zero.
            pos = till ? *match - 1 : *match;
        } else {
            // There is no column that far left, and the subtraction in the loop below would wrap.
            if (pos < step) return std::nullopt;
            // The index is lowered inside the condition, so the first column tested is `pos -
            // step` and the last is 0, without an unsigned counter passing below zero.
            for (std::uint64_t j = pos - step + 1; j-- > 0;)
                if (j < line.size() && line[j] == target) { match = j; break; }
            if (!match) return std::nullopt;
            pos = till ? *match + 1 : *match;
        }
    }
    return pos;
}

// Uses the lexer's pairing instead of counting brackets in the text. It takes the first bracket
// token from `pos` to the line's end and returns the position of its partner, which may be on
// another line.
std::optional<std::uint64_t> vim_match_bracket(Buffer& buffer, std::uint64_t pos) {
    // The tokens must be brought up to date before they are read, because they are indexed by text
    // positions.
    buffer.refresh_tokens();
    const auto toks = buffer.tokens;
    if (!toks) return std::nullopt;
    pos = std::min(pos, buffer.len_chars().value);
    const std::uint64_t end = buffer.line_end(LineIndex(line_of(buffer, pos))).value;
    for (std::size_t i = tokens_before(toks->view(), toks->size(), pos); i < toks->size(); ++i) {
        const Token& t = (*toks)[i];
        if (t.start.value >= end) break;
        if (t.kind != TokenKind::Open && t.kind != TokenKind::Close) continue;
        // An unpaired bracket ends the search; later brackets on the line are not tried.
        if (!t.partner || *t.partner >= toks->size()) return std::nullopt;
        const Token& p = (*toks)[*t.partner];
        // An opening token can carry a prefix, so its bracket is the token's last char: for `#(`
        // spanning 5 to 7 that is 6. A closing token is found by its start.
        return p.kind == TokenKind::Open ? p.end.value - 1 : p.start.value;
    }
    return std::nullopt;
}

// The column is taken from `start` only when none is remembered, and shorter lines do not change
// it. From column 10, a line of 4 chars gives column 3, and a following line of 20 chars gives
// column 10 again.
std::uint64_t vim_vertical_target(std::uint64_t line, bool operator_pending, VimState& state, const Buffer& buffer,
                                  std::uint64_t start) {
    line = std::min(line, vim_last_line(buffer));
    if (!state.sticky_column) state.sticky_column = buffer.column_of(CharPos(std::min(start, buffer.len_chars().value))).value;
    const std::uint64_t len = buffer.line_len(LineIndex(line)).value;
    // Without an operator the caret must rest on a char, so the line's end is out of reach; an
    // operator may reach it. An empty line gives column 0 either way.
    const std::uint64_t limit = operator_pending ? len : (len > 0 ? len - 1 : 0);
    return buffer.line_to_char(LineIndex(line)).value + std::min(*state.sticky_column, limit);
}

// ---------------------------------------------------------------------------
// [SECTION] Motions
// ---------------------------------------------------------------------------

std::optional<MotionTarget> vim_search(VimState& state, Buffer& buffer, const VimContext& ctx, std::uint64_t start,
                                       char32_t key, std::optional<char32_t> arg, std::optional<std::uint64_t> count,
                                       bool operator_pending, VimEffects& effects) {
    using K = MotionKind;
    // Used by motions for which no count means one. `gg`, `G` and `%` look at `count` itself,
    // because for them a missing count has its own meaning.
    const std::uint64_t c = count && *count > 0 ? *count : 1;
    const std::uint64_t len = buffer.len_chars().value;
    start = std::min(start, len);
    const std::uint64_t L = line_of(buffer, start);
    const std::uint64_t last = vim_last_line(buffer);
    const std::uint64_t ls = buffer.line_to_char(LineIndex(L)).value;
    const std::uint64_t le = buffer.line_end(LineIndex(L)).value;
    const bool vertical = key == U'j' || key == U'k' || key == vim_ctrl(U'd') || key == vim_ctrl(U'u') ||
                          key == vim_ctrl(U'f') || key == vim_ctrl(U'b');
    // The wanted column lives only through a row of vertical moves. Any other key drops it, even
    // one whose motion then fails, so the next `j` or `k` takes a fresh column.
    if (!vertical) state.sticky_column.reset();
    // The target is the line's first column; indentation is not skipped here.
    auto at_line = [&](std::uint64_t line, K kind) {
        return MotionTarget{buffer.line_to_char(LineIndex(std::min(line, last))).value, kind};
    };
    // The last line on show as vim counts lines: the view may show the row
    // after a final line break, which is no line to H, M and L.
    const std::uint64_t last_shown = std::min(ctx.last_visible_line, last);
    // Rows of the view, for the page keys.
    const std::uint64_t rows = std::max<std::uint64_t>(vim_sat_sub(ctx.last_visible_line, ctx.first_visible_line), 2);
    // The view's scroll and the caret's move are asked for together. The scroll keeps the full
    // `n`, while the caret's line is held within the text.
    auto page = [&](std::uint64_t n, bool down) {
        // The bound makes the value fit a signed number, so that it can be negated for scrolling
        // up.
        const auto amount = static_cast<std::int64_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::int64_t>::max()));
        effects.push_back(VimEffect::scroll(VimScroll::Lines, down ? amount : -amount));
        const std::uint64_t line = down ? std::min(vim_sat_add(L, n), last) : vim_sat_sub(L, n);
        return MotionTarget{vim_vertical_target(line, operator_pending, state, buffer, start), K::Linewise};
    };

    switch (key) {
        case U'h':
        case kVimBackspace:
            // `ls` is the lower limit, so the motion never crosses to the line before.
            return MotionTarget{chars_backward(buffer, start, c, ls), K::Exclusive};
        case U'l':
        case U' ': {
            // On its own, `l` stops at the start of the line's last char. With an operator it may
            // reach the line's end, as otherwise `dl` could not take that last char.
            const std::uint64_t limit = operator_pending ? le : le > ls ? char_start(buffer, le - 1, ls) : ls;
            // A caret already past the limit, such as one at the line's end, stays there instead
            // of being pulled back.
            return MotionTarget{chars_forward(buffer, start, c, std::max(limit, start)), K::Exclusive};
        }
        case U'j': return MotionTarget{vim_vertical_target(std::min(vim_sat_add(L, c), last), operator_pending, state, buffer, start), K::Linewise};
        case U'k': return MotionTarget{vim_vertical_target(vim_sat_sub(L, c), operator_pending, state, buffer, start), K::Linewise};
        case U'+':
        case kVimEnter: return at_line(vim_sat_add(L, c), K::Linewise);
        case U'-': return at_line(vim_sat_sub(L, c), K::Linewise);
        // A count of 1 means the caret's own line, so one less than the count is added; `3_` goes
        // two lines down.
        case U'_': return at_line(vim_sat_add(L, c - 1), K::Linewise);
        case U'0': return MotionTarget{ls, K::Exclusive};
        case U'^': return MotionTarget{vim_first_nonblank(buffer, L), K::Exclusive};
        case U'$':
        case U'g':
            // `$` and `g_` share the walk to a line's end, with the count choosing the line: `2$`
            // ends on the next line. Other `g` sequences fall through to the tests below.
            if (key == U'$' || arg == U'_') {
                const std::uint64_t line = std::min(vim_sat_add(L, c - 1), last);
                const std::uint64_t s = buffer.line_to_char(LineIndex(line)).value, e = buffer.line_end(LineIndex(line)).value;
                // An empty line has no last char: nothing to take through.
                if (s == e) return MotionTarget{s, K::Exclusive};
                std::uint64_t p = e - 1;
                if (key == U'g') {
                    while (p > s && utf8::is_white_space(buffer.char_at(CharPos(p)).value_or(U' '))) --p;
                }
                // Goes back from the line's last position to where that char starts, so the target
                // does not split a char from its combining marks.
                return MotionTarget{char_start(buffer, p, s), K::Inclusive};
            }
            if (arg == U'0') return MotionTarget{ls, K::Exclusive};
            // Typed line numbers count from 1, so `5gg` is index 4; without a count it is the
            // first line.
            if (arg == U'g') return at_line(count ? *count - 1 : 0, K::Linewise);
            if (arg == U'e' || arg == U'E')
                return MotionTarget{word_end_backward(chars(buffer), start, c, arg == U'E'), K::Inclusive};
            return std::nullopt;
        // Columns count from 1 here, so `1|` is the line's start. A count beyond the line's length
        // gives the line's end.
        case U'|': return MotionTarget{ls + std::min(c - 1, le - ls), K::Exclusive};
        case U'G': return at_line(count ? *count - 1 : last, K::Linewise);
        case U'H': {
            // `c - 1` lines below the top of the view: a plain `H` is the top line itself, and a
            // large count stops at the last line shown.
            const std::uint64_t line = std::min(vim_sat_add(ctx.first_visible_line, c - 1), last_shown);
            return at_line(line, K::Linewise);
        }
        case U'L': {
            // Counts upwards from the bottom of the view and stops at its top line.
            const std::uint64_t line = std::max(vim_sat_sub(last_shown, c - 1), ctx.first_visible_line);
            return at_line(line, K::Linewise);
        }
        case U'M': {
            const std::uint64_t a = std::min(ctx.first_visible_line, last_shown);
            const std::uint64_t b = std::max(ctx.first_visible_line, last_shown);
            return at_line(a + (b - a) / 2, K::Linewise);
        }
        case U'w':
        case U'W': return MotionTarget{word_forward(buffer, chars(buffer), start, c, key == U'W'), K::Exclusive};
        case U'b':
        case U'B': return MotionTarget{word_backward(buffer, chars(buffer), start, c, key == U'B'), K::Exclusive};
        case U'e':
        case U'E': return MotionTarget{word_end_forward(chars(buffer), start, c, key == U'E'), K::Inclusive};
        case U'f':
        case U'F':
        case U't':
        case U'T':
            if (!arg) return std::nullopt;
            // Stored before the search runs, so `;` and `,` can repeat a find that had no match
            // here.
            state.last_find = std::make_pair(key, *arg);
            return find_on_line(buffer, start, key, *arg, c, false);
        case U';':
        case U',': {
            if (!state.last_find) return std::nullopt;
            const auto [m, t] = *state.last_find;
            // The stored find is left as it was. After `,` has searched the other way, `;` still
            // goes in the direction of the original key.
            return find_on_line(buffer, start, key == U';' ? m : reversed_find(m), t, c, true);
        }
        case U'%': {
            // A count turns `%` from a bracket match into a jump to that percentage of the text.
            if (count) {
                // Line ceil(pct x lines / 100), counted from 1.
                const std::uint64_t pct = std::min<std::uint64_t>(*count, 100);
                // With 7 lines, `50%` gives (350 + 99) / 100 = 4, the fourth line, which is index
                // 3.
                return at_line((pct * (last + 1) + 99) / 100 - 1, K::Linewise);
            }
            const auto p = vim_match_bracket(buffer, start);
            if (!p) return std::nullopt;
            return MotionTarget{*p, K::Inclusive};
        }
        case U'}': {
            std::uint64_t line = L;
            for (std::uint64_t i = 0; i < c; ++i) {
                // Both loops below need their bound on `last`: `vim_line_is_blank` clamps its
                // argument, so past the end it would repeat the last line's answer and the loop
                // would not finish.
                std::uint64_t l = line;
                while (l <= last && vim_line_is_blank(buffer, l)) ++l;
                while (l <= last && !vim_line_is_blank(buffer, l)) ++l;
                if (l > last) {
                    // The last line's last char, taken with it: a final line
                    // break stays, as the line's own break does in vim.
                    const std::uint64_t s = buffer.line_to_char(LineIndex(last)).value, e = vim_text_end(buffer);
                    if (s == e) return MotionTarget{s, K::Exclusive};
                    return MotionTarget{char_start(buffer, e - 1, s), K::Inclusive};
                }
                if (l == line) break;
                line = l;
            }
            return MotionTarget{buffer.line_to_char(LineIndex(line)).value, K::Exclusive};
        }
        case U'{': {
            std::uint64_t line = L;
            for (std::uint64_t i = 0; i < c && line > 0; ++i) {
                std::uint64_t l = line;
                while (l > 0 && vim_line_is_blank(buffer, l)) --l;
                while (l > 0 && !vim_line_is_blank(buffer, l)) --l;
                if (l == line) break;
                line = l;
            }
            return MotionTarget{buffer.line_to_char(LineIndex(line)).value, K::Exclusive};
        }
        case U'\'':
        case U'`': {
            if (!arg) return std::nullopt;
            const auto it = state.marks.find(*arg);
            if (it == state.marks.end()) return std::nullopt;
            const std::uint64_t p = std::min(it->second, len);  // marks do not follow edits
            if (key == U'`') return MotionTarget{p, K::Exclusive};
            // `'` takes only the mark's line and is linewise, while the backquote above goes to
            // the exact position.
            return at_line(line_of(buffer, p), K::Linewise);
        }
        case 4:   // Ctrl-D
        case 21:  // Ctrl-U
            // Half the view's rows, and the count plays no part. As `rows` is at least 2, the move
            // is at least one line.
            return page(rows / 2, key == 4);
        case 6:  // Ctrl-F
        case 2:  // Ctrl-B
            // Two rows fewer than the view, so that some of the old page stays in sight. With 30
            // rows and a count of 3 the move is 28 x 3 = 84 lines.
            return page(vim_sat_mul(std::max<std::uint64_t>(rows - 2, 1), c), key == 6);
        case U'n':
        case U'N':
        case U'*':
        case U'#':
            return vim_search_motion(state, buffer, start, key, c, effects);
        default: return std::nullopt;
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Text objects
// ---------------------------------------------------------------------------

namespace {

// Either bracket of a pair, or its letter `b` or `B`, names the same object. Zero means the key
// names no bracket object.
char32_t open_char_of(char32_t object) {
    switch (object) {
        case U'(': case U')': case U'b': return U'(';
        case U'[': case U']': return U'[';
        case U'{': case U'}': case U'B': return U'{';
        case U'<': case U'>': return U'<';
        default: return 0;
    }
}

// A cursor stepping as vim's word objects step. Positions are chars; a
// line's end (its line break, or the text end) is a position of its own,
// which `incl` and `decl` pass over except on an empty line.
class WordCursor {
public:
    // The cursor keeps references to the buffer and its chars and reads the last line once, so it
    // must not outlive the buffer or be used across an edit.
    WordCursor(Buffer& b, std::uint64_t pos, bool big) : p(pos), b_(b), ch_(chars(b)), last_(vim_last_line(b)), big_(big) {}

    std::uint64_t line() const { return line_of(b_, p); }
    std::uint64_t col() const { return p - line_start(b_, line()); }
    bool on_empty_line() const { return b_.line_len(LineIndex(line())).value == 0; }
    // 0 white space and line ends, else the char's word class.
    int cls() const {
        // A line's end and the text's end have no char to classify and count as white space, which
        // is why a word never runs on into the next line.
        if (p >= ch_.size() || p >= b_.line_end(LineIndex(line())).value) return 0;
        return char_class(ch_[p], big_);
    }
    // One position on: 0 within the line, 2 onto the line's end, 1 onto the
    // next line's start, -1 at the text's last position.
    int inc() {
        const std::uint64_t l = line(), le = b_.line_end(LineIndex(l)).value;
        if (p < le) {
            // Steps over a char together with its combining marks, but not beyond the line's end.
            p = std::min(b_.char_with_marks_end(CharPos(p)).value, le);
            return p == le ? 2 : 0;
        }
        if (l >= last_) return -1;
        p = line_start(b_, l + 1);
        return 1;
    }
    // One position back: 0 within the line, 1 onto the end of the line before, -1 at the text's
    // start.
    int dec() {
        const std::uint64_t l = line(), ls = line_start(b_, l);
        if (p > ls) {
            p = char_start(b_, p - 1, ls);
            return 0;
        }
        if (l == 0) return -1;
        p = b_.line_end(LineIndex(l - 1)).value;
        return 1;
    }
    int incl() {
        int r = inc();
        // Arriving at the end of a line that has chars calls for a second step, onto the next
        // line's start. On the last line that second step gives -1, which callers read as the end
        // of the text.
        if (r >= 1 && col() != 0) r = inc();
        return r;
    }
    int decl() {
        int r = dec();
        // The end of a line with chars is passed so that the cursor lands on its last char; an
        // empty line is kept as a stop.
        if (r == 1 && col() != 0) r = dec();
        return r;
    }
    bool oneleft() {
        // Unlike `dec`, this never crosses to the line before; callers use the false result to
        // learn that they are at a line's start.
        if (col() == 0) return false;
        p = char_start(b_, p - 1, line_start(b_, line()));
        return true;
    }
    // Back to the start of the run of one class, within the line.
    void back_in_line() {
        const int c = cls();
        while (col() != 0) {
            dec();
            // The loop notices the run's start only after stepping off it, so one step forward
            // puts the cursor back on the run.
            if (cls() != c) {
                inc();
                break;
            }
        }
    }
    // To the next word's start, stopping at a line's end; false from the
    // text's last char.
    bool fwd_word() {
        const int start_class = cls();
        // Read before the step, since stepping may move the cursor to another line.
        const bool last_line = line() == last_;
        int i = inc();
        // Only this first step can fail: it means that no char follows on the last line. Reaching
        // a line's end later, even the last line's, counts as success.
        if (i == -1 || (i >= 1 && last_line)) return false;
        if (i >= 1) return true;
        if (start_class != 0) {
            while (cls() == start_class) {
                i = inc();
                if (i != 0) return true;
            }
        }
        while (cls() == 0) {
            if (col() == 0 && on_empty_line()) break;
            i = inc();
            if (i != 0) return true;
        }
        return true;
    }
    // To the end of this word, or from white space to the end of the next
    // one (an empty line ends it too).
    bool end_word() {
        // Looks one position ahead and steps back at the end. In "ab cd", from 0 it goes through 1
        // to 2 and back to 1; from the space at 2 it goes on to 5 and back to 4. A word of a
        // single char meets another class at once, and the step back returns to it.
        const int start_class = cls();
        if (inc() == -1) return false;
        if (cls() == start_class && start_class != 0) {
            if (!skip(start_class)) return false;
        } else if (start_class == 0) {
            while (cls() == 0) {
                if (col() == 0 && on_empty_line()) return true;
                // White space that runs to the end of the text has no word after it, so the
                // selection fails.
                if (inc() == -1) return false;
            }
            if (!skip(cls())) return false;
        }
        // The run was left by one position; this returns to its last char.
        dec();
        return true;
    }

    std::uint64_t p;

private:
    bool skip(int c) {
        while (cls() == c)
            if (inc() == -1) return false;
        return true;
    }
    Buffer& b_;
    const CharBuffer& ch_;
    std::uint64_t last_;
    bool big_;
};

// `n` more words (or runs of white space) after the cursor, as `iw` `aw`
// count them; false when the text has fewer. `inclusive` tells whether the
// cursor ends on the last char taken.
bool more_words(WordCursor& cur, bool include, std::uint64_t n, bool& inclusive) {
    // The first step leaves the last char already taken. For `iw` each round then takes one run, a
    // word or white space. For `aw` each round takes a word with the white space after it, or
    // white space with the word after it, depending on what comes next.
    for (; n > 0; --n) {
        inclusive = true;
        if (cur.incl() == -1) return false;
        if (include != (cur.cls() == 0)) {
            // Reaching the end of the text is accepted for the last round only; earlier, words are
            // still owed.
            if (!cur.fwd_word() && n > 1) return false;
            // A word ending at a line's end stops before the next line's first char.
            if (!cur.oneleft()) inclusive = false;
        } else if (!cur.end_word()) {
            return false;
        }
    }
    return true;
}

// `iw` `aw` (`iW` `aW`) with a count, as vim selects them: a word or the
// white space at the caret, then each further word, or run of white space
// for `iw`; `aw` takes the white space after the words, or before them
// when none follows.
std::optional<TextObjectRange> word_object(Buffer& b, std::uint64_t caret, bool inner, bool big, std::uint64_t count) {
    const bool include = !inner;
    WordCursor cur(b, caret, big);
    cur.back_in_line();
    // Fixed before the cursor moves forward, so a caret in the middle of a word still selects it
    // from its first char.
    std::uint64_t start = cur.p;
    bool include_white = false;
    // True for `iw` on a word and `aw` on white space, which both end at a word's end. The other
    // two cases end where white space ends: they go to the next word's start and step back one.
    if ((cur.cls() == 0) == include) {
        if (!cur.end_word()) return std::nullopt;
    } else {
        cur.fwd_word();
        if (cur.col() == 0) cur.decl();
        else cur.oneleft();
        // Only `aw` started on a word may need white space from the front. In "ab cd", `aw` on
        // "ab" takes 0 to 3 with the space after it; on "cd" nothing follows, so the start moves
        // from 3 to 2 and the range is 2 to 5.
        include_white = include;
    }
    bool inclusive = true;
    if (!more_words(cur, include, count - 1, inclusive)) return std::nullopt;
    if (include_white && (cur.cls() != 0 || (cur.col() == 0 && !inclusive))) {
        // No white space after the words: take the white space before them,
        // but not a line's indentation.
        WordCursor before(b, start, big);
        if (before.oneleft()) {
            before.back_in_line();
            // A run of white space that begins in column 0 is indentation and is left alone.
            if (before.cls() == 0 && before.col() > 0) start = before.p;
        }
    }
    // The end of a line is no char: an inclusive range ending there stops before it.
    const bool at_line_end = cur.p >= b.line_end(LineIndex(cur.line())).value;
    const std::uint64_t end = inclusive && !at_line_end ? b.char_with_marks_end(CharPos(cur.p)).value : cur.p;
    // The last field is where the cursor stopped, which for an inclusive range is the last char
    // taken and not the range's end.
    return TextObjectRange{start, std::max(start, end), false, cur.p};
}

std::optional<TextObjectRange> bracket_object(Buffer& b, std::uint64_t caret, bool inner, char32_t open,
                                              std::uint64_t count) {
    b.refresh_tokens();
    const auto toks = b.tokens;
    if (!toks || open == U'<') return std::nullopt;  // the lexer makes no tokens of angle brackets
    const auto& ch = b.chars;
    std::uint64_t seen = 0;
    // Openers from the caret backwards: the innermost pair comes first.
    for (std::size_t i = tokens_before(toks->view(), toks->size(), caret) + 1; i-- > 0;) {
        // The loop begins one past the number of tokens before the caret, so that a bracket under
        // the caret is tried; at the end of the token list that index holds no token.
        if (i >= toks->size()) continue;
        const Token& t = (*toks)[i];
        if (t.kind != TokenKind::Open || !t.partner || t.start.value > caret || t.end.value == 0) continue;
        const std::uint64_t o = t.end.value - 1;  // the bracket char itself (after `#` or `#hash`)
        // A caret on the prefix of an opener is still before the bracket itself, and so outside
        // this pair.
        if (o >= ch.size() || ch[o] != open || o > caret) continue;
        if (*t.partner >= toks->size()) continue;
        const Token& close = (*toks)[*t.partner];
        // A pair that closed before the caret does not enclose it. A caret on the closing bracket
        // counts as inside.
        if (close.start.value < caret || close.start.value <= o) continue;
        // Only enclosing pairs of the wanted kind are counted. With the caret on the x of `((x))`,
        // a count of 2 gives the outer pair.
        if (++seen < count) continue;
        if (!inner) return TextObjectRange{o, close.end.value, false, std::nullopt};
        std::uint64_t s = o + 1;
        // A line break right after the opener is left out of the inner range, with CR LF treated
        // as one break.
        if (s < close.start.value && ch[s] == U'\r' && s + 1 < close.start.value && ch[s + 1] == U'\n') s += 2;
        else if (s < close.start.value && is_line_break(ch[s])) s += 1;
        std::uint64_t e = close.start.value;
        const std::uint64_t close_line = b.char_to_line(CharPos(close.start)).value;
        const std::uint64_t close_ls = b.line_to_char(LineIndex(close_line)).value;
        bool only_white = true;
        for (std::uint64_t p = close_ls; p < close.start.value; ++p)
            if (!is_blank(ch[p])) only_white = false;
        // When the closer stands alone on its line, the range ends at that line's start and leaves
        // its indentation. For "(\n  x\n)" the range is 2 to 6, the whole line "  x" with its
        // break. The line test keeps the end from falling before the start, as it could for a pair
        // on one line.
        if (only_white && close_line > b.char_to_line(CharPos(s)).value) e = close_ls;
        return TextObjectRange{s, std::max(s, e), false, std::nullopt};
    }
    return std::nullopt;
}

// Works within the caret's line only. Quotes are paired from the line's start, first with second,
// third with fourth; one that follows a backslash is not counted, and an odd last one has no pair.
std::optional<TextObjectRange> quote_object(Buffer& b, std::uint64_t caret, bool inner, char32_t quote) {
    const std::uint64_t line = line_of(b, caret);
    const std::uint64_t ls = b.line_to_char(LineIndex(line)).value;
    const std::u32string text = line_chars(b, line);
    std::vector<std::uint64_t> quotes;
    for (std::uint64_t i = 0; i < text.size(); ++i)
        if (text[i] == quote && (i == 0 || text[i - 1] != U'\\')) quotes.push_back(i);
    const std::uint64_t col = caret - ls;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> pick;
    for (std::size_t i = 0; i + 1 < quotes.size(); i += 2) {
        if (quotes[i] <= col && col <= quotes[i + 1]) { pick = {quotes[i], quotes[i + 1]}; break; }
        // Pairs come in order, so a caret outside them takes the first pair after it. In `a "b" c
        // "d"` the quotes are at 2, 4, 8 and 10; a caret on the c at 6 picks 8 and 10, and the
        // inner range is 9 to 10.
        if (!pick && quotes[i] > col) { pick = {quotes[i], quotes[i + 1]}; break; }
    }
    if (!pick) return std::nullopt;
    if (inner) return TextObjectRange{ls + pick->first + 1, ls + pick->second, false, std::nullopt};
    // The outer form also takes the blanks after the closing quote; blanks before the opening one
    // are never taken.
    std::uint64_t e = pick->second + 1;
    while (e < text.size() && is_blank(text[e])) ++e;
    return TextObjectRange{ls + pick->first, ls + e, false, std::nullopt};
}

// `ip` `ap` with a count, as vim selects them: the paragraph or run of
// blank lines at the caret, and with `ip` each further run counts; `ap`
// takes the blank lines after each paragraph, or before the first when the
// last has none after it.
std::optional<TextObjectRange> paragraph_object(Buffer& b, std::uint64_t caret, bool inner, std::uint64_t count) {
    const bool include = !inner;
    // Line numbers are signed here because `end` may start one before `first`, which is -1 for a
    // paragraph at the top of the text.
    const auto last = static_cast<std::int64_t>(vim_last_line(b));
    auto blank = [&](std::int64_t l) { return vim_line_is_blank(b, static_cast<std::uint64_t>(l)); };
    std::int64_t first = static_cast<std::int64_t>(line_of(b, caret));
    const bool white_in_front = blank(first);
    while (first > 0 && blank(first - 1) == white_in_front) --first;
    std::int64_t end = first;
    while (end <= last && blank(end)) ++end;
    // Now `end` is the last line already taken: the end of the blank run at the caret, or the line
    // before `first` when the caret is in a paragraph.
    --end;
    std::uint64_t left = count;
    // For `ip` on blank lines that run is itself the first of the count.
    if (!include && white_in_front) --left;
    for (; left > 0; --left) {
        // More is asked for than the text has, so the whole object fails instead of giving a
        // shorter range.
        if (end == last) return std::nullopt;
        // With `ip` this alternates between paragraphs and blank runs, whichever comes next; `ap`
        // takes both in one round.
        const bool do_white = !include && blank(end + 1);
        if (include || !do_white) {
            ++end;
            while (end < last && !blank(end + 1)) ++end;
        }
        // An `ap` that began on blank lines already has its white space in front, so the last
        // paragraph does not take the blank lines after it.
        if (left == 1 && white_in_front && include) break;
        if (include || do_white)
            while (end < last && blank(end + 1)) ++end;
    }
    if (!white_in_front && !blank(end) && include)
        while (first > 0 && blank(first - 1)) --first;
    const auto last_line = static_cast<std::uint64_t>(end);
    // At the last line the range runs to the very end of the text, so a final line break is part
    // of it.
    const std::uint64_t stop = end >= last ? b.len_chars().value : line_start(b, last_line + 1);
    // A visual selection's head goes to the last line's start.
    return TextObjectRange{line_start(b, static_cast<std::uint64_t>(first)), stop, true, line_start(b, last_line)};
}

}  // namespace

// Moves an existing head further by whole words and returns only the new head. When the text has
// too few words the result is empty, and the caller's head is unaffected.
std::optional<std::uint64_t> vim_extend_words(Buffer& buffer, std::uint64_t head, bool inner, bool big,
                                              std::uint64_t count) {
    WordCursor cur(buffer, std::min(head, buffer.len_chars().value), big);
    bool inclusive = true;
    if (!more_words(cur, !inner, std::max<std::uint64_t>(count, 1), inclusive)) return std::nullopt;
    return cur.p;
}

std::optional<TextObjectRange> vim_text_object(Buffer& buffer, std::uint64_t caret, bool inner, char32_t object,
                                               std::uint64_t count) {
    caret = std::min(caret, buffer.len_chars().value);
    // The word and paragraph objects subtract one from the count, so a zero would wrap around.
    if (count == 0) count = 1;
    switch (object) {
        case U'w': return word_object(buffer, caret, inner, false, count);
        case U'W': return word_object(buffer, caret, inner, true, count);
        case U'p': return paragraph_object(buffer, caret, inner, count);
        case U'"':
        case U'\'':
        // The count is not passed on: quotes have no nesting to count.
        case U'`': return quote_object(buffer, caret, inner, object);
        default: break;
    }
    const char32_t open = open_char_of(object);
    if (open == 0) return std::nullopt;
    return bracket_object(buffer, caret, inner, open, count);
}

}  // namespace vandrel::editor
