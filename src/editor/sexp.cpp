/*
 * Text positions are mapped onto a flat, ordered token list, and nesting is recovered from the
 * bracket partners and depths stored in it, so these must be current before a query.
 * `tokens_before` finds the place by binary search, `innermost_open` walks back from there to the
 * enclosing opener, and `sexp_start` widens a token to its whole datum; movement, bracket matching
 * and selection growth are built from these. Queries see only the first `count` tokens, and
 * `count` must not exceed the list's size.
 */
#include "editor/sexp.h"

#include <algorithm>
#include <limits>

// [SECTION] Token helpers
// [SECTION] Queries

namespace vandrel::editor {

// ---------------------------------------------------------------------------
// [SECTION] Token helpers
// ---------------------------------------------------------------------------

namespace {

inline bool is_bracket(TokenKind k) { return k == TokenKind::Open || k == TokenKind::Close; }

inline bool glues(TokenKind k) { return k == TokenKind::DatumComment || k == TokenKind::Prefix; }

// The partner of a bracket token, when it has one inside the list.
inline std::optional<std::size_t> partner_of(TokenView tk, std::size_t count, std::size_t i) {
    // A partner at or past `count` is treated as absent, so a list cut off by `count` behaves like
    // an unclosed one.
    if (!tk[i].partner || *tk[i].partner >= count) return std::nullopt;
    return std::size_t{*tk[i].partner};
}

// Walks the tokens before `pos` backwards, jumping over closed lists, to the
// innermost opener that encloses `pos`. The cost is the number of sibling
// forms at each level, not the size of the text.
std::optional<std::size_t> innermost_open(TokenView tk, std::size_t count, std::uint64_t pos) {
    for (std::size_t i = tokens_before(tk, count, pos); i > 0;) {
        --i;
        const Token& t = tk[i];
        const std::optional<std::size_t> p = partner_of(tk, count, i);
        if (t.kind == TokenKind::Close && p && *p < i) {
            // The next step moves on to the token before this opener. In `(a (b) c)` with pos at
            // `c`, the walk meets the inner closer, lands on its opener, passes `a` and returns
            // the outer opener. Requiring *p < i keeps the walk moving backwards.
            i = *p;
            // A top-level list: the bracket stack was empty at its opener, so
            // every opener before it is closed before `pos`.
            if (tk[i].depth == 0) return std::nullopt;
            continue;
        }
        // An opener without a partner encloses everything after it. One that starts at `pos` does
        // not count, so passing an opener's own start yields the next list outwards.
        if (t.kind == TokenKind::Open && t.end.value <= pos && (!p || tk[*p].start.value >= pos)) return i;
    }
    return std::nullopt;
}

inline bool contains(const CharRange& outer, std::uint64_t a, std::uint64_t b) {
    return outer.first <= a && b <= outer.second;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Queries
// ---------------------------------------------------------------------------

std::size_t tokens_before(TokenView tk, std::size_t count, std::uint64_t pos) {
    if (tk.empty()) return 0;
    const auto first = tk.begin();
    // Needs token ends in ascending order. The result is also the index of the token that holds or
    // follows `pos`: in `(a`, pos 1 gives 1, the token `a`.
    return static_cast<std::size_t>(
        std::partition_point(first, first + static_cast<std::ptrdiff_t>(count), [&](const Token& t) { return t.end.value <= pos; }) -
        first);
}

std::uint64_t sexp_start(TokenView tk, std::size_t count, std::size_t index) {
    if (tk.empty() || count == 0) return 0;
    // An index past the end picks the last token. In `'(a b)`, starting from the closer goes to
    // its opener and then to the quote, giving 0; a prefix separated by white space is not taken
    // in.
    std::size_t i = std::min(index, count - 1);
    if (is_string_piece(tk[i].kind)) {
        while (i > 0 && is_string_piece(tk[i - 1].kind) && tk[i - 1].end == tk[i].start) --i;
    } else if (tk[i].kind == TokenKind::Close) {
        if (const auto p = partner_of(tk, count, i)) i = *p;
    }
    while (i > 0 && glues(tk[i - 1].kind) && tk[i - 1].end == tk[i].start) --i;
    return tk[i].start.value;
}

std::optional<std::uint64_t> sexp_forward(TokenView tk, std::size_t count, std::uint64_t pos) {
    std::size_t b = tokens_before(tk, count, pos);
    if (b >= count) return std::nullopt;
    const Token& t = tk[b];
    // Here `pos` is strictly inside a token: a string piece runs to the end of its touching
    // pieces, other tokens to their own end, and an opener falls through so that its whole list is
    // crossed.
    if (t.start.value < pos) {
        if (t.kind == TokenKind::StringRun || t.kind == TokenKind::StringEscape) {
            std::size_t e = b;
            while (e + 1 < count && tk[e + 1].start == tk[e].end &&
                   (tk[e + 1].kind == TokenKind::StringRun || tk[e + 1].kind == TokenKind::StringEscape))
                ++e;
            return tk[e].end.value;
        }
        if (t.kind != TokenKind::Open) return t.end.value;
    }
    while (b < count && is_comment(tk[b].kind)) ++b;
    // A closer stops the motion, so it never leaves the enclosing list.
    if (b >= count || tk[b].kind == TokenKind::Close) return std::nullopt;
    const DatumEnd d = datum_end_index(tk, count, b);
    // `index` is used as one past the datum's last token, so 0 must be ruled out before
    // subtracting.
    if (!d.found || d.index == 0) return std::nullopt;
    return tk[d.index - 1].end.value;
}

std::optional<std::uint64_t> sexp_backward(TokenView tk, std::size_t count, std::uint64_t pos) {
    const std::size_t b = tokens_before(tk, count, pos);
    if (b < count && tk[b].start.value < pos && tk[b].kind != TokenKind::Close) return sexp_start(tk, count, b);
    for (std::size_t i = b; i > 0;) {
        --i;
        if (is_comment(tk[i].kind)) continue;
        // Reaching an opener means `pos` is before the first datum of its list, so there is
        // nothing to step back over.
        if (tk[i].kind == TokenKind::Open) return std::nullopt;
        return sexp_start(tk, count, i);
    }
    return std::nullopt;
}

std::optional<std::size_t> inside_list(TokenView tk, std::size_t count, std::uint64_t pos) {
    return innermost_open(tk, count, pos);
}

std::optional<CharRange> outermost_enclosing_list(TokenView tk, std::size_t count, std::uint64_t pos) {
    std::optional<std::size_t> o = innermost_open(tk, count, pos);
    if (!o) return std::nullopt;
    while (const auto outer = innermost_open(tk, count, tk[*o].start.value)) o = outer;
    const auto p = partner_of(tk, count, *o);
    // An unclosed list gets the largest value as its end, so callers must not use it as a text
    // position unchecked.
    return CharRange{tk[*o].start.value, p ? tk[*p].end.value : std::numeric_limits<std::uint64_t>::max()};
}

std::optional<std::pair<std::size_t, std::size_t>> bracket_pair_at(TokenView tk, std::size_t count,
                                                                    std::uint64_t pos) {
    const std::size_t a = tokens_before(tk, count, pos);
    // The opener at `pos` is tried before the closer ending there: between the lists of `(a)(b)`,
    // pos 3 gives the second pair. Either way the opener's index comes first.
    if (a < count && tk[a].kind == TokenKind::Open && pos >= tk[a].start.value) {
        if (const auto p = partner_of(tk, count, a)) return std::pair{a, *p};
    }
    if (a > 0 && tk[a - 1].kind == TokenKind::Close && tk[a - 1].end.value == pos) {
        if (const auto p = partner_of(tk, count, a - 1)) return std::pair{*p, a - 1};
    }
    return std::nullopt;
}

std::optional<std::uint64_t> enclosing_list_start(TokenView tk, std::size_t count, std::uint64_t pos) {
    const auto o = innermost_open(tk, count, pos);
    if (!o) return std::nullopt;
    // Includes prefixes glued to the opener, and works for an unclosed list, where
    // `enclosing_list_end` gives none.
    return sexp_start(tk, count, *o);
}

std::optional<std::uint64_t> enclosing_list_end(TokenView tk, std::size_t count, std::uint64_t pos) {
    const auto o = innermost_open(tk, count, pos);
    if (!o) return std::nullopt;
    const auto p = partner_of(tk, count, *o);
    if (!p) return std::nullopt;
    return tk[*p].end.value;
}

std::optional<CharRange> expand_range(TokenView tk, std::size_t count, std::uint64_t a, std::uint64_t b) {
    if (tk.empty()) return std::nullopt;
    if (b < a) std::swap(a, b);
    const std::size_t c = tokens_before(tk, count, a);

    // A caret right after a token that it does not share with the next one.
    if (a == b && c > 0 && tk[c - 1].end.value == a && !is_bracket(tk[c - 1].kind) && (c >= count || a < tk[c].start.value))
        return CharRange{tk[c - 1].start.value, a};

    // Inside one token: the token, or the whole string it is a piece of.
    if (c < count && tk[c].start.value <= a && tk[c].end.value >= b && !(tk[c].start.value == a && tk[c].end.value == b)) {
        if (tk[c].kind == TokenKind::StringRun || tk[c].kind == TokenKind::StringEscape) {
            const std::uint64_t s = sexp_start(tk, count, c);
            const DatumEnd d = datum_end_index(tk, count, tokens_before(tk, count, s));
            return CharRange{s, d.found && d.index > 0 ? tk[d.index - 1].end.value : tk[c].end.value};
        }
        // Brackets fall through, so that a caret on one selects by list instead of the bracket
        // alone.
        if (!is_bracket(tk[c].kind)) return CharRange{tk[c].start.value, tk[c].end.value};
    }

    // The enclosing lists, each first by its contents, then whole.
    for (std::uint64_t g = a;;) {
        const auto o = innermost_open(tk, count, g);
        if (!o) return std::nullopt;
        const auto p = partner_of(tk, count, *o);
        if (!p) return std::nullopt;
        const CharRange inner{tk[*o].end.value, tk[*p].start.value};
        const CharRange outer{sexp_start(tk, count, *o), tk[*p].end.value};
        // Skipping a range equal to the current one makes repeated calls grow. In `(a (b c))` from
        // the caret at 4, they give 4..5, 4..7, 3..8, 1..8, 0..9 and then none.
        if (contains(inner, a, b) && inner != CharRange{a, b}) return inner;
        if (contains(outer, a, b) && outer != CharRange{a, b}) return outer;
        if (tk[*o].start.value == 0) return std::nullopt;
        g = tk[*o].start.value;
    }
}

}  // namespace vandrel::editor
