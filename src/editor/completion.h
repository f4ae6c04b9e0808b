// Identifier completion without the UI: the prefix before the caret, the
// fuzzy scorer and the ranked candidate list the completion popup shows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/buffer.h"

namespace vandrel::editor {

struct CompletionItem {
    std::string name;
    bool from_buffer = false;  // a symbol of the buffer, not a name of the shared word list
    friend bool operator==(const CompletionItem&, const CompletionItem&) = default;
};

// The open popup: never without items.
struct CompletionPopup {
    std::vector<CompletionItem> items;
    std::uint64_t start = 0;  // where the completed prefix begins
    std::size_t selected = 0;
    // Asked for with nothing before the caret: the caret at `start` is its
    // prefix. Otherwise the prefix is never empty.
    bool empty_prefix = false;
    friend bool operator==(const CompletionPopup&, const CompletionPopup&) = default;
};

inline constexpr std::size_t kMaxCompletionItems = 60;
inline constexpr std::size_t kCompletionTokenWindow = 4000;  // tokens on each side of the caret

struct FuzzyScore {
    bool matched = false;
    std::int64_t score = 0;
    friend bool operator==(const FuzzyScore&, const FuzzyScore&) = default;
};

// Scores a candidate against a query, both lowercased: a prefix match gives
// 1000 minus the candidate's length, otherwise every in-order match earns a
// bonus (30 at a word start, 15 right after another match, else 5) and the
// length is subtracted.
FuzzyScore fuzzy_score(std::string_view query, std::string_view candidate);

struct CompletionPrefix {
    std::uint64_t start = 0;
    std::string text;
    friend bool operator==(const CompletionPrefix&, const CompletionPrefix&) = default;
};

// The identifier prefix that ends at the primary caret; none inside strings
// and comments, when empty, or when it starts with a digit.
std::optional<CompletionPrefix> completion_prefix(Buffer& buffer);

// The ranked candidates for `prefix` starting at `start`: the buffer's
// symbols near it (30 points ahead) and then the word list, best first,
// each name once, at most 60.
std::vector<CompletionItem> rank_completions(Buffer& buffer, std::uint64_t start, std::string_view prefix,
                                             std::span<const std::string> words);

}  // namespace vandrel::editor
