/*
 * Finds the identifier being typed and ranks the names that could complete it. `completion_prefix`
 * gives the start and text that `rank_completions` takes; that one gathers the symbols around the
 * start, scores them and the shared word list with `fuzzy_score`, sorts them and cuts the list.
 * Nothing is kept between calls except in the buffer, whose tokens are refreshed before they are
 * read.
 */
#include "editor/completion.h"

#include <algorithm>

#include "editor/lexer.h"
#include "editor/sexp.h"
#include "editor/unicode_case.h"
#include "platform/rope.h"

namespace vandrel::editor {

namespace {

// Unicode's full lowercase mapping: one char may become several.
std::u32string lowered(std::string_view utf8) { return full_lowercase(decode_utf8_lossy(utf8)); }

bool word_start_after(char32_t c) {
    return c == U'!' || c == U'*' || c == U'-' || c == U'/' || c == U':' || c == U'>' || c == U'?';
}

}  // namespace

// Matching is greedy: each query char takes the first candidate char that fits, and no later place
// with a higher bonus is tried. `sp` on `string-prefix` earns 30 for the `s` at the start and 30
// for the `p` after the dash, minus 13 for the length: 47.
FuzzyScore fuzzy_score(std::string_view query, std::string_view candidate) {
    const std::u32string q = lowered(query);
    const std::u32string c = lowered(candidate);
    // An empty query matches every candidate with the same score, which leaves the order to the
    // caller's bonus and tie-breaks.
    if (q.empty()) return {true, 0};
    const auto n = static_cast<std::int64_t>(c.size());
    if (c.starts_with(q)) return {true, 1000 - n};
    std::size_t next = 0;
    std::int64_t sum = 0;
    bool previous_matched = false;
    for (std::size_t i = 0; i < c.size() && next < q.size(); ++i) {
        if (c[i] == q[next]) {
            if (i == 0 || word_start_after(c[i - 1])) sum += 30;
            else if (previous_matched) sum += 15;
            else sum += 5;
            ++next;
            previous_matched = true;
        } else {
            previous_matched = false;
        }
    }
    // Query chars left over mean no match; the score is then only a partial sum.
    return {next == q.size(), sum - n};
}

std::optional<CompletionPrefix> completion_prefix(Buffer& buffer) {
    const std::uint64_t c = std::min(buffer.primary_selection().head, buffer.end_pos()).value;
    if (buffer.in_string_or_comment(CharPos(c))) return std::nullopt;
    buffer.refresh_tokens();
    const auto& chars = buffer.chars;
    // The walk back also stops behind a `#`: with the caret after `#foo` the prefix is `foo`.
    std::uint64_t s = std::min<std::uint64_t>(c, chars.size());
    while (s > 0 && !is_delimiter(chars[s - 1]) && chars[s - 1] != U'#') --s;
    const std::uint64_t e = std::min<std::uint64_t>(c, chars.size());
    if (s >= e) return std::nullopt;
    if (chars[s] >= U'0' && chars[s] <= U'9') return std::nullopt;
    return CompletionPrefix{s, encode_utf8(chars.view().substr(s, e))};
}

std::vector<CompletionItem> rank_completions(Buffer& buffer, std::uint64_t start, std::string_view prefix,
                                             std::span<const std::string> words) {
    buffer.refresh_tokens();
    std::vector<std::string> local;
    if (const auto toks = buffer.tokens) {
        const std::size_t count = toks->size();
        const std::size_t at = tokens_before(toks->view(), count, start);
        const std::size_t from = at > kCompletionTokenWindow ? at - kCompletionTokenWindow : 0;
        const std::size_t to = std::min(count, at + kCompletionTokenWindow);
        const auto& chars = buffer.chars;
        for (std::size_t i = from; i < to; ++i) {
            const Token& t = (*toks)[i];
            // The token at `start` is the word being completed and would otherwise offer itself.
            if (t.kind != TokenKind::Symbol || t.start.value == start) continue;
            if (t.end.value > chars.size() || t.start.value >= t.end.value) continue;
            local.push_back(encode_utf8(chars.view().substr(t.start.value, t.end.value)));
        }
    }
    std::sort(local.begin(), local.end());
    local.erase(std::unique(local.begin(), local.end()), local.end());

    struct Scored {
        std::string_view name;
        std::int64_t score;
        bool from_buffer;
    };
    std::vector<Scored> scored;
    // The scored names are views into `local` and `words`, so `local` must not change from here
    // on.
    auto consider = [&](std::string_view name, bool from_buffer) {
        if (name == prefix) return;
        const FuzzyScore f = fuzzy_score(prefix, name);
        if (!f.matched) return;
        scored.push_back({name, f.score + (from_buffer ? 30 : 0), from_buffer});
    };
    for (const std::string& name : local) consider(name, true);
    for (const std::string& name : words) consider(name, false);
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
        return a.name < b.name;
    });
    std::vector<CompletionItem> items;
    std::vector<std::string_view> taken;
    for (const Scored& s : scored) {
        if (items.size() >= kMaxCompletionItems) break;
        // A name found in both sources has the same base score, so the buffer's entry, 30 points
        // ahead, comes first and is the one kept.
        if (std::find(taken.begin(), taken.end(), s.name) != taken.end()) continue;
        taken.push_back(s.name);
        items.push_back({std::string(s.name), s.from_buffer});
    }
    return items;
}

}  // namespace vandrel::editor
