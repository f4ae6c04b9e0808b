// Finding the other occurrences of a selected text, for the multi-caret
// commands `Buffer::select_all_occurrences` and `Buffer::select_next_occurrence`
// (editor/buffer.h). A needle that is exactly one identifier-like token only
// matches whole tokens, so `x` never matches inside `xs` or inside a string.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "editor/lexer.h"

namespace vandrel::editor {

struct OccurrenceSearch {
    CharView chars;                    // the text
    TokenView tokens;     // its tokens
    std::uint64_t needle_start = 0;    // the needle is chars[needle_start, needle_end)
    std::uint64_t needle_end = 0;
    bool whole_token = false;          // set by `make_occurrence_search`
};

// The search for the text of `from .. to`; whole-token mode when that range
// is exactly one identifier-like token.
OccurrenceSearch make_occurrence_search(CharView chars, TokenView tokens,
                                        std::uint64_t from, std::uint64_t to);

// Whether the needle occurs at q and the occurrence counts.
bool occurrence_at(const OccurrenceSearch& s, std::uint64_t q);

// Every counting occurrence, left to right, never overlapping.
std::vector<std::uint64_t> all_occurrences(const OccurrenceSearch& s);

}  // namespace vandrel::editor
