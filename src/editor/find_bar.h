// The find-and-replace state of an editor pane and its search, without the
// UI: matches as character ranges, the search cache, stepping through the
// matches and the two replace actions. The bar's drawing is in view_find.cpp.
//
// [SECTION] Search over a text
// [SECTION] FindBar
// [SECTION] Operations on a buffer
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/buffer.h"

namespace vandrel::editor {

// ---------------------------------------------------------------------------
// [SECTION] Search over a text
// ---------------------------------------------------------------------------

// One match: character positions, end exclusive.
struct FindMatch {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const FindMatch&, const FindMatch&) = default;
};

struct FindOptions {
    bool match_case = false;
    bool whole_word = false;
    bool regex = false;
    friend bool operator==(const FindOptions&, const FindOptions&) = default;
};

struct FindResult {
    std::vector<FindMatch> matches;
    bool invalid_pattern = false;  // the query did not compile as a regular expression
    bool stopped_early = false;    // 100000 matches visited, or the engine hit its match or depth limit
    friend bool operator==(const FindResult&, const FindResult&) = default;
};

// Matches visited per search (skipped empty ones included).
inline constexpr std::size_t kMaxFindVisits = 100000;

// The query with every ASCII char that is not a letter or a digit escaped,
// so that it matches literally.
std::string escape_find_literal(std::string_view query);

// The full pattern for a query: the body (the query itself with `regex`,
// else escaped) in capture group 1, between delimiters with `whole_word`.
std::string find_pattern(std::string_view query, bool regex, bool whole_word);

// Every match of `query` in the UTF-8 `text`, left to right. Only group 1
// counts, and an empty group 1 is skipped. An empty query finds nothing.
FindResult search_text(std::string_view text, std::string_view query, FindOptions options);

// ---------------------------------------------------------------------------
// [SECTION] FindBar
// ---------------------------------------------------------------------------

// `last_version` with this value makes the next search run whatever the key.
inline constexpr std::uint64_t kFindForceSearch = ~std::uint64_t{0};

struct FindBar {
    std::string query;        // as typed
    std::string replacement;
    std::vector<FindMatch> matches;  // in text order
    std::string last_query;          // cache key of the last search ...
    std::uint64_t last_version = 0;  // ... the buffer version (kFindForceSearch: search again)
    bool last_match_case = false;
    bool last_regex = false;
    bool last_whole_word = false;
    std::size_t current = 0;  // index into `matches`; valid whenever it is not empty
    bool open = false;
    bool show_replace = false;
    bool match_case = false;
    bool regex = false;
    bool whole_word = false;
    bool focus_request = false;  // the query field takes the keyboard focus next frame
    bool invalid_regex = false;  // the last search's pattern did not compile
    friend bool operator==(const FindBar&, const FindBar&) = default;
};

// ---------------------------------------------------------------------------
// [SECTION] Operations on a buffer
// ---------------------------------------------------------------------------

// Opens the bar; a one-line non-empty selection becomes the query.
void open_find(FindBar& find, const Buffer& buffer, bool with_replace);

// Searches again when the query, an option or the buffer changed; then
// `current` is the first match at or after the primary selection's start
// (the last match when none follows).
void update_find_matches(FindBar& find, const Buffer& buffer);

// Selects the next match after (or the previous one before) the primary
// selection's start, wrapping around, and makes it current. Nothing when
// the bar is closed with an empty query, or there is no match.
std::optional<FindMatch> find_next(FindBar& find, Buffer& buffer, bool forward);

// Replaces the current match with `replacement` (one undo step). False when
// there was no current match.
bool replace_current(FindBar& find, Buffer& buffer);

// Replaces every match in one undo step. False when there was none.
bool replace_all(FindBar& find, Buffer& buffer);

// "3 of 12", or "No results".
std::string find_counter_text(const FindBar& find);

}  // namespace vandrel::editor
