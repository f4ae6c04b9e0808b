// The fuzzy matcher of the command palette: a search text split at white
// space into atoms that must all match, each with smart case (exact when
// the word has an upper-case letter) and smart normalisation (é matches e
// unless the word has such a letter). Tuned for paths with "/" between
// segments: runs of matches, matches at a segment or word start and in the
// last segment score higher; gaps cost.
//
//   FuzzyPattern pattern = FuzzyPattern::parse("src main");
//   to_fuzzy_chars(candidate, buffer);
//   std::vector<std::uint32_t> positions;
//   for (const FuzzyAtom& a : pattern.atoms)
//       if (auto s = matcher.match(a, buffer, positions)) total += *s; else dropped;
//
// The editor's completion popup has its own, simpler `fuzzy_score`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// A candidate as the matcher reads it: one character per grapheme cluster
// (the cluster's composed form when it composes to one code point, else its
// first code point), where the cluster starts in code points, and the
// character with its diacritics taken off. Reused from candidate to candidate.
struct FuzzyChars {
    std::vector<char32_t> chars;
    std::vector<char32_t> plain;
    std::vector<std::uint32_t> index;  // code-point index of each character in the text
    std::size_t size() const { return chars.size(); }
};

// Fills `out` from UTF-8 text (invalid bytes read as U+FFFD).
void to_fuzzy_chars(std::string_view text, FuzzyChars& out);

// One word of the search text.
struct FuzzyAtom {
    std::u32string needle;     // composed, lower-cased when `ignore_case`
    bool ignore_case = true;   // the word has no upper-case letter
    bool normalize = true;     // the word has no letter with diacritics
};

// A cheap test on the UTF-8 text before converting it: false only when the
// atom cannot match (its characters are not in the text in order).
bool fuzzy_may_match(const FuzzyAtom& atom, std::string_view text);

// Which ASCII characters a text holds, case folded (a few punctuation
// characters share a bit), with one bit for "something beyond ASCII".
std::uint64_t fuzzy_text_mask(std::string_view text);
// The bits of `fuzzy_text_mask` that a text without characters beyond ASCII
// must have for the atom to match it.
std::uint64_t fuzzy_atom_mask(const FuzzyAtom& atom);
// False only when the atom cannot match a text of that mask.
inline bool fuzzy_mask_may_match(std::uint64_t atom_mask, std::uint64_t text_mask) {
    constexpr std::uint64_t beyond_ascii = std::uint64_t{1} << 63;
    return (text_mask & beyond_ascii) != 0 || (atom_mask & ~text_mask) == 0;
}

// Candidate texts packed once for many searches: one buffer of valid UTF-8
// read in order, and each text's mask, so a search passes over most texts
// without reading them.
struct FuzzyTexts {
    std::string bytes;
    std::vector<std::size_t> ends;     // text i is bytes[ends[i - 1], ends[i])
    std::vector<std::uint64_t> masks;  // fuzzy_text_mask of each text

    std::size_t size() const { return ends.size(); }
    std::string_view text(std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(bytes).substr(begin, ends[i] - begin);
    }
    // Invalid UTF-8 is stored repaired (U+FFFD).
    void push_back(std::string_view text);
};

struct FuzzyPattern {
    std::vector<FuzzyAtom> atoms;
    // Splits at Unicode white space; no further syntax.
    static FuzzyPattern parse(std::string_view text);
};

// True when every candidate that `narrower` matches is matched by `wider`
// too, as when a word of the query grew by a letter or a word was added: the
// candidates of the next key are then among those of the last one.
bool fuzzy_narrows(const FuzzyPattern& wider, const FuzzyPattern& narrower);

// The highest score the atom can reach on any candidate: every character at
// a segment start in the last segment, each right after the one before.
std::uint32_t fuzzy_score_bound(const FuzzyAtom& atom);

// An atom made ready to bound its score on texts of ASCII characters alone,
// read as they are (no conversion): for each ASCII character, the places in
// the atom that it matches.
struct FuzzyAsciiAtom {
    bool usable = false;  // false: the atom is too long or has a character beyond ASCII
    std::size_t size = 0;
    std::uint64_t at[128] = {};
    static FuzzyAsciiAtom of(const FuzzyAtom& atom);
};

// fuzzy_may_match on a text of ASCII characters alone, read through the table.
bool fuzzy_ascii_may_match(const FuzzyAsciiAtom& atom, std::string_view text);

// What FuzzyMatcher::score_bound answers on `text`, or more, computed on the
// bytes; none when the atom does not match. `text` must be ASCII without a
// carriage return (which joins the line feed after it), and `atom` usable.
std::optional<std::uint32_t> fuzzy_ascii_score_bound(const FuzzyAsciiAtom& atom, std::string_view text);

// The matcher's scratch space, reused across candidates.
class FuzzyMatcher {
public:
    // Candidates longer than this are matched greedily.
    static constexpr std::size_t kFullSearchLimit = 1024;

    // None when the atom does not match; else its score, with the matched
    // positions (code-point indices into the candidate's text) appended to
    // `positions` in ascending order. An empty atom matches with score 0.
    std::optional<std::uint16_t> match(const FuzzyAtom& atom, const FuzzyChars& candidate,
                                       std::vector<std::uint32_t>& positions);

    // At least the score `match` answers, found without aligning: each
    // character of the atom counted at its best place in the candidate.
    // None when the atom does not match.
    std::optional<std::uint32_t> score_bound(const FuzzyAtom& atom, const FuzzyChars& candidate);

private:
    // The candidate as the atom compares it, the window that can hold a
    // match and the bonuses in it; false when there is no match.
    bool prepare(const FuzzyAtom& atom, const FuzzyChars& candidate);

    std::size_t lo_ = 0, hi_ = 0;       // the window
    std::vector<char32_t> hay_;         // the candidate as the atom compares it
    std::vector<std::int32_t> bonus_;   // per character
    std::vector<std::int32_t> score_;   // rows of the alignment table
    std::vector<std::uint16_t> from_;   // for each cell, the previous row's column
    std::vector<std::uint32_t> cols_;   // the matched columns, found backwards
};

}  // namespace vandrel
