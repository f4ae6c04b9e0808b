/*
 * A search is a needle range into the text plus a flag fixed when it is made; testing one position
 * and scanning for all of them both go through `occurrence_at`, so they agree on what counts.
 */
#include "editor/occurrences.h"

#include <algorithm>

#include "editor/sexp.h"
#include "editor/source_queries.h"

namespace vandrel::editor {

namespace {

// The token that spans exactly from .. to and is identifier-like.
bool is_whole_token(TokenView tokens, std::uint64_t from, std::uint64_t to) {
    // `tokens_before` passes over the tokens ending at or before `from`, so the one at i is the
    // sole candidate to start there.
    const std::size_t i = tokens_before(tokens, tokens.size(), from);
    return i < tokens.size() && tokens[i].start.value == from && tokens[i].end.value == to && is_identifier_like(tokens[i].kind);
}

}  // namespace

OccurrenceSearch make_occurrence_search(CharView chars, TokenView tokens,
                                        std::uint64_t from, std::uint64_t to) {
    to = std::min<std::uint64_t>(to, chars.size());
    from = std::min(from, to);
    OccurrenceSearch s{chars, tokens, from, to, false};
    s.whole_token = from < to && is_whole_token(tokens, from, to);
    return s;
}

bool occurrence_at(const OccurrenceSearch& s, std::uint64_t q) {
    const std::uint64_t len = s.needle_end - s.needle_start, n = s.chars.size();
    // Testing q > n first keeps the unsigned n - q from wrapping; with n = 10 and len = 3, q = 8
    // fails since 2 < 3.
    if (len == 0 || q > n || n - q < len) return false;
    if (!std::equal(s.chars.begin() + static_cast<std::ptrdiff_t>(s.needle_start),
                    s.chars.begin() + static_cast<std::ptrdiff_t>(s.needle_end),
                    s.chars.begin() + static_cast<std::ptrdiff_t>(q)))
        return false;
    return !s.whole_token || is_whole_token(s.tokens, q, q + len);
}

std::vector<std::uint64_t> all_occurrences(const OccurrenceSearch& s) {
    std::vector<std::uint64_t> found;
    const std::uint64_t len = s.needle_end - s.needle_start, n = s.chars.size();
    if (len == 0) return found;
    for (std::uint64_t q = 0; q + len <= n;) {
        if (occurrence_at(s, q)) {
            found.push_back(q);
            // Jumping past the match keeps results disjoint: outside whole-token mode, `aa` in
            // `aaaa` gives 0 and 2, not 1.
            q += len;
        } else {
            ++q;
        }
    }
    return found;
}

}  // namespace vandrel::editor
