// Adding carets at the other occurrences of the selected text.
#include "editor/buffer.h"

#include <algorithm>

#include "editor/occurrences.h"

namespace vandrel::editor {

// With no selection, the word at the caret is searched for. The occurrences found replace all
// present selections, and the first one found becomes the primary; if none is found, the
// selections stay.
void Buffer::select_all_occurrences() {
    refresh_tokens();
    Selection needle = primary_selection();
    if (needle.empty()) {
        const std::optional<Selection> word = word_at(needle.head);
        if (!word) return;
        needle = *word;
    }
    const OccurrenceSearch search = make_occurrence_search(chars, *tokens, needle.start().value, needle.end().value);
    const std::vector<std::uint64_t> found = all_occurrences(search);
    if (found.empty()) return;
    const std::uint64_t len = search.needle_end - search.needle_start;
    SelectionSet set;
    set.selections.reserve(found.size());
    for (const std::uint64_t q : found) set.selections.push_back(Selection{CharPos{q}, CharPos{q + len}});
    set.primary = 0;
    store_selections(std::move(set));
}

// On a bare caret this only selects the word there; called again, it adds one further occurrence
// each time.
void Buffer::select_next_occurrence() {
    refresh_tokens();
    const Selection current = primary_selection();
    if (current.empty()) {
        const std::optional<Selection> word = word_at(current.head);
        if (word) set_primary_selection(word->anchor, word->head);
        return;
    }
    const OccurrenceSearch search = make_occurrence_search(chars, *tokens, current.start().value, current.end().value);
    const std::uint64_t len = search.needle_end - search.needle_start, n = chars.size();
    if (len == 0) return;
    std::uint64_t from = 0;
    // Starts after the furthest selection end, so repeated calls go down the text before wrapping.
    for (const Selection& s : selections) from = std::max(from, s.end().value);
    auto counts = [&](std::uint64_t q) {
        if (!occurrence_at(search, q)) return false;
        // Occurrences already selected are passed over, so once all are taken both scans fail and
        // nothing changes.
        return std::none_of(selections.begin(), selections.end(), [&](const Selection& s) { return s.start() == CharPos{q}; });
    };
    auto scan = [&](std::uint64_t q) -> std::optional<std::uint64_t> {
        // `q <= n` is tested first because `n - q` is unsigned and would wrap. With `n` 10 and
        // `len` 3, the last start tried is 7.
        for (; q <= n && n - q >= len; ++q)
            if (counts(q)) return q;
        return std::nullopt;
    };
    std::optional<std::uint64_t> hit = scan(from);
    if (!hit) hit = scan(0);  // wrap around to the top
    if (!hit) return;
    SelectionSet set = selection_set();
    set.selections.push_back(Selection{CharPos{*hit}, CharPos{*hit + len}});
    // The newest occurrence becomes the primary, so the next call takes its needle from it. After
    // a wrap it may stand before the others in the text though last in the list.
    set.primary = set.selections.size() - 1;
    set.normalize();
    store_selections(std::move(set));
}

}  // namespace vandrel::editor
