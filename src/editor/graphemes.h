// Characters as a reader sees them: a letter with its combining marks, an
// emoji with its modifiers and joined parts, a flag of two regional
// indicators, a Hangul syllable of jamo (Unicode's extended grapheme
// clusters, on ICU's property tables). The caret, selections and Delete
// move by these, so that no edit lands between a letter and its accent.
// A line break is always a character of its own.
#pragma once

#include <cstdint>
#include <optional>

namespace vandrel::editor {

// One cluster being read char by char from its first.
class GraphemeRun {
public:
    explicit GraphemeRun(char32_t first);
    // Whether `next` belongs to the cluster read so far; when it does it
    // becomes the cluster's last char.
    bool takes(char32_t next);

private:
    void step(char32_t c);

    int last_;                   // the grapheme break class of the last char
    bool pictograph_ = false;    // the chars end in a pictograph and its extenders
    bool joiner_ = false;        // ... followed by a zero-width joiner
    bool odd_indicators_ = false;  // an odd run of regional indicators ends them
};

// Whether a char may belong to the cluster of the chars before it.
bool may_continue_grapheme(char32_t c);

// The end of the cluster that starts at `pos`; `at(i)` gives the char at i,
// none at or past the end (then `pos` itself).
template <class CharAt>
std::uint64_t grapheme_end(const CharAt& at, std::uint64_t pos) {
    const std::optional<char32_t> first = at(pos);
    if (!first) return pos;
    std::uint64_t end = pos + 1;
    if (*first == U'\n' || *first == U'\r') return end;
    GraphemeRun run(*first);
    while (true) {
        const std::optional<char32_t> c = at(end);
        if (!c || *c == U'\n' || *c == U'\r' || !run.takes(*c)) return end;
        ++end;
    }
}

// The start of the cluster that holds the char at `pos` (`pos` itself when
// a cluster starts there), never before `floor`. Looks back at most a few
// dozen chars: a longer run of marks is cut there.
template <class CharAt>
std::uint64_t grapheme_start(const CharAt& at, std::uint64_t pos, std::uint64_t floor = 0) {
    constexpr std::uint64_t kLookBack = 64;
    std::uint64_t from = pos;
    while (from > floor && pos - from < kLookBack) {
        const std::optional<char32_t> c = at(from);
        if (!c || !may_continue_grapheme(*c)) break;
        --from;
    }
    for (std::uint64_t start = from;;) {
        const std::uint64_t end = grapheme_end(at, start);
        if (end > pos || end == start) return start;
        start = end;
    }
}

}  // namespace vandrel::editor
