// The find bar's search through PCRE2. The engine backtracks, so every match
// runs under a match limit and a depth limit: a pattern like (a+)+$ ends the
// search with the matches found so far instead of freezing the window.
// Patterns are JIT-compiled: the interpreter's start-of-match scan for a
// case-insensitive literal reruns over the rest of the text for every match,
// which made 100,000 matches in a large file take seconds.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "editor/find_bar.h"

#include <pcre2.h>

#include <algorithm>
#include <memory>

namespace vandrel::editor {

namespace {

// Per pcre2_match call. Far above what a sane pattern needs on one start
// position, low enough that a runaway one gives up within tens of ms.
constexpr std::uint32_t kMatchLimit = 2'000'000;
constexpr std::uint32_t kDepthLimit = 20'000;
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;
constexpr PCRE2_SIZE kJitStackMax = 4 * 1024 * 1024;  // JIT code ignores the depth limit; this bounds it

// White space, the six brackets, the double quote, comma, apostrophe,
// backtick and semicolon.
constexpr std::string_view kDelimiterClass = "\\s()\\[\\]{}\\x22,'`;";

struct CodeFree {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};
struct MatchContextFree {
    void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};
struct CompileContextFree {
    void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
};
struct JitStackFree {
    void operator()(pcre2_jit_stack* s) const { pcre2_jit_stack_free(s); }
};

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Bytes of the UTF-8 char starting at `i` (1 for a stray byte), never past the end.
std::size_t char_bytes_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    n = std::min(n, s.size() - i);
    std::size_t k = 1;
    while (k < n && is_continuation(static_cast<unsigned char>(s[i + k]))) ++k;
    return k;
}

// Byte offsets to char positions in one forward pass over the text.
class CharCounter {
public:
    explicit CharCounter(std::string_view text) : text_(text) {}
    std::uint64_t at(std::size_t byte) {
        byte = std::min(byte, text_.size());
        if (byte < byte_) byte_ = chars_ = 0;  // never expected: matches move forward
        for (; byte_ < byte; ++byte_)
            if (!is_continuation(static_cast<unsigned char>(text_[byte_]))) ++chars_;
        return chars_;
    }

private:
    std::string_view text_;
    std::size_t byte_ = 0;
    std::uint64_t chars_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Search over a text
// ---------------------------------------------------------------------------

std::string escape_find_literal(std::string_view query) {
    std::string out;
    out.reserve(query.size() * 2);
    for (char c : query) {
        const auto b = static_cast<unsigned char>(c);
        const bool alnum = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
        if (b < 0x80 && !alnum) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string find_pattern(std::string_view query, bool regex, bool whole_word) {
    const std::string body = regex ? std::string(query) : escape_find_literal(query);
    if (!whole_word) return "(" + body + ")";
    // The delimiters around the match are looked at, not taken: a taken one
    // would hide a match that follows right after it ("x x").
    std::string p = "(?<![^";
    p += kDelimiterClass;
    p += "])(";
    p += body;
    p += ")(?![^";
    p += kDelimiterClass;
    p += "])";
    return p;
}

FindResult search_text(std::string_view text, std::string_view query, FindOptions options) {
    FindResult result;
    if (query.empty()) return result;

    const std::string pattern = find_pattern(query, options.regex, options.whole_word);
    std::unique_ptr<pcre2_compile_context, CompileContextFree> cctx(pcre2_compile_context_create(nullptr));
    if (!cctx) return result;
    // A line ends at LF, CR or CR LF, so ^ and $ work in files with any of them.
    pcre2_set_newline(cctx.get(), PCRE2_NEWLINE_ANYCRLF);
    std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MULTILINE;
    if (!options.match_case) flags |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    std::unique_ptr<pcre2_code, CodeFree> code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()),
                                                             pattern.size(), flags, &error, &error_offset, cctx.get()));
    if (!code) {
        result.invalid_pattern = true;
        return result;
    }
    std::unique_ptr<pcre2_match_data, MatchDataFree> md(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    std::unique_ptr<pcre2_match_context, MatchContextFree> mctx(pcre2_match_context_create(nullptr));
    if (!md || !mctx) return result;
    pcre2_set_match_limit(mctx.get(), kMatchLimit);
    pcre2_set_depth_limit(mctx.get(), kDepthLimit);
    pcre2_set_heap_limit(mctx.get(), kHeapLimitKiB);
    // Without JIT support (or when it fails) pcre2_match interprets the pattern.
    std::unique_ptr<pcre2_jit_stack, JitStackFree> jit_stack;
    if (pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0) {
        jit_stack.reset(pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr));
        if (jit_stack) pcre2_jit_stack_assign(mctx.get(), nullptr, jit_stack.get());
    }

    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    CharCounter counter(text);
    std::size_t offset = 0;
    std::size_t visits = 0;
    while (offset <= text.size()) {
        if (visits == kMaxFindVisits) {
            result.stopped_early = true;
            break;
        }
        // The first call checks the whole text for valid UTF-8; later calls
        // skip that check, which would otherwise make the search quadratic.
        const std::uint32_t check = visits == 0 && offset == 0 ? 0 : PCRE2_NO_UTF_CHECK;
        const int rc = pcre2_match(code.get(), subject, text.size(), offset, check, md.get(), mctx.get());
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc < 0) {  // a limit, or anything else the engine refuses: keep what was found
            result.stopped_early = true;
            break;
        }
        ++visits;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
        const PCRE2_SIZE ms = ov[0], me = ov[1];
        if (rc >= 2 && ov[2] != PCRE2_UNSET && ov[3] != PCRE2_UNSET && ov[3] > ov[2]) {
            const std::uint64_t s = counter.at(ov[2]);
            const std::uint64_t e = counter.at(ov[3]);
            result.matches.push_back({s, e});
        }
        // Go on after the match; an empty match steps over one char.
        std::size_t next = std::max(ms, me);
        if (me <= ms) {
            if (next >= text.size()) break;
            next += char_bytes_at(text, next);
        }
        if (next <= offset) {  // a \K trick must not loop
            if (offset >= text.size()) break;
            next = offset + char_bytes_at(text, offset);
        }
        offset = next;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Operations on a buffer
// ---------------------------------------------------------------------------

void open_find(FindBar& find, const Buffer& buffer, bool with_replace) {
    find.open = true;
    find.show_replace = with_replace;
    find.focus_request = true;
    const Selection sel = buffer.primary_selection();
    if (!sel.empty()) {
        const CharPos n = buffer.end_pos();
        const CharPos a = std::min(sel.start(), n), b = std::min(sel.end(), n);
        if (a < b && buffer.char_to_line(a) == buffer.char_to_line(b)) find.query = buffer.slice(a, b);
    }
    find.last_version = kFindForceSearch;
}

void update_find_matches(FindBar& find, const Buffer& buffer) {
    if (find.query == find.last_query && buffer.version == find.last_version &&
        find.match_case == find.last_match_case && find.regex == find.last_regex &&
        find.whole_word == find.last_whole_word)
        return;
    find.last_query = find.query;
    find.last_version = buffer.version;
    find.last_match_case = find.match_case;
    find.last_regex = find.regex;
    find.last_whole_word = find.whole_word;
    find.matches.clear();
    find.invalid_regex = false;
    if (!find.query.empty()) {
        FindResult r = search_text(buffer.text(), find.query, {find.match_case, find.whole_word, find.regex});
        find.invalid_regex = r.invalid_pattern;
        find.matches = std::move(r.matches);
    }
    const std::uint64_t p = buffer.primary_selection().start().value;
    const auto before = std::partition_point(find.matches.begin(), find.matches.end(),
                                             [p](const FindMatch& m) { return m.start < p; });
    const auto n = static_cast<std::size_t>(before - find.matches.begin());
    find.current = find.matches.empty() ? 0 : std::min(n, find.matches.size() - 1);
}

std::optional<FindMatch> find_next(FindBar& find, Buffer& buffer, bool forward) {
    if (!find.open && find.query.empty()) return std::nullopt;
    update_find_matches(find, buffer);
    const auto& ms = find.matches;
    if (ms.empty()) return std::nullopt;
    const std::uint64_t p = buffer.primary_selection().start().value;
    std::size_t i;
    if (forward) {
        const auto it = std::upper_bound(ms.begin(), ms.end(), p,
                                         [](std::uint64_t v, const FindMatch& m) { return v < m.start; });
        i = it == ms.end() ? 0 : static_cast<std::size_t>(it - ms.begin());
    } else {
        const auto it = std::lower_bound(ms.begin(), ms.end(), p,
                                         [](const FindMatch& m, std::uint64_t v) { return m.start < v; });
        i = it == ms.begin() ? ms.size() - 1 : static_cast<std::size_t>(it - ms.begin()) - 1;
    }
    find.current = i;
    const FindMatch m = ms[i];
    // Matches of this version always lie inside the text; clamp anyway.
    const std::uint64_t n = buffer.len_chars().value;
    buffer.set_selections(SelectionSet::single(CharPos{std::min(m.start, n)}, CharPos{std::min(m.end, n)}));
    return m;
}

bool replace_current(FindBar& find, Buffer& buffer) {
    update_find_matches(find, buffer);
    if (find.current >= find.matches.size()) return false;
    const FindMatch m = find.matches[find.current];
    const std::uint64_t n = buffer.len_chars().value;
    const Selection range{CharPos{std::min(m.start, n)}, CharPos{std::min(m.end, n)}};
    buffer.replace_ranges(std::span<const Selection>(&range, 1), find.replacement);
    find.last_version = kFindForceSearch;
    return true;
}

bool replace_all(FindBar& find, Buffer& buffer) {
    update_find_matches(find, buffer);
    if (find.matches.empty()) return false;
    const std::uint64_t n = buffer.len_chars().value;
    std::vector<Selection> ranges;
    ranges.reserve(find.matches.size());
    for (const FindMatch& m : find.matches) ranges.push_back({CharPos{std::min(m.start, n)}, CharPos{std::min(m.end, n)}});
    buffer.replace_ranges(ranges, find.replacement);
    find.last_version = kFindForceSearch;
    return true;
}

std::string find_counter_text(const FindBar& find) {
    if (find.matches.empty()) return "No results";
    return std::to_string(std::min(find.current, find.matches.size() - 1) + 1) + " of " +
           std::to_string(find.matches.size());
}

}  // namespace vandrel::editor
