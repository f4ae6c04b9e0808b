// The rope: the text of a buffer as a B-tree of UTF-8 leaves.
//
// [SECTION] Line breaks
// [SECTION] UTF-8 at the boundary (character positions vs byte offsets)
// [SECTION] Rope
//
// Positions are character indices (Unicode scalar values), never bytes. An
// inner node keeps, for each child, the number of characters and of line
// breaks in it, so conversions between characters and lines, slicing and
// edits cost O(log n) plus a scan of one leaf (16 bytes at a time). Text is
// kept as UTF-8: a surrogate or a value past U+10FFFF is stored as U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_units.h"

namespace vandrel {

// ---------------------------------------------------------------------------
// [SECTION] Line breaks
// ---------------------------------------------------------------------------

// LF, VT, FF, CR, NEL, LS and PS. A CR directly followed by an LF forms one
// break that ends at the LF.
constexpr bool is_line_break(char32_t c) {
    return (c - U'\n') <= 3u || c == 0x85 || (c - 0x2028u) <= 1u;
}

// ---------------------------------------------------------------------------
// [SECTION] UTF-8 at the boundary
// ---------------------------------------------------------------------------

// Decodes UTF-8; every invalid sequence (overlong, surrogate, truncated, out
// of range) becomes one U+FFFD per maximal invalid prefix.
std::u32string decode_utf8_lossy(std::string_view utf8);
// Scalar values only: a surrogate or a value past U+10FFFF is written as U+FFFD.
std::string encode_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);
// The number of characters decode_utf8_lossy gives for the text.
std::size_t utf8_char_count(std::string_view utf8);
// The byte offset where character `char_index` starts (the size when past the end).
ByteOffset utf8_byte_of_char(std::string_view utf8, CharPos char_index);
// The number of characters that start before `offset` (clamped to the size).
CharPos utf8_char_of_byte(std::string_view utf8, ByteOffset offset);

// ---------------------------------------------------------------------------
// [SECTION] Rope
// ---------------------------------------------------------------------------

// Leaf sizes in bytes of UTF-8. A leaf is one fixed block of about 1 KB, so
// an edit that fits its leaf moves bytes and allocates nothing. Bulk loading
// fills leaves to seven eighths of max_chunk; a leaf that shrinks under
// min_chunk is merged with a neighbour.
inline constexpr std::size_t kRopeLeafBytes = 960;
struct RopeLimits {
    std::size_t min_chunk = 256;
    std::size_t max_chunk = kRopeLeafBytes;  // at most kRopeLeafBytes, at least 4
};

class Rope {
public:
    using Limits = RopeLimits;

    Rope();
    explicit Rope(Limits limits);
    ~Rope();
    Rope(const Rope& other);
    Rope& operator=(const Rope& other);
    Rope(Rope&& other) noexcept;
    Rope& operator=(Rope&& other) noexcept;

    // Bulk building, linear in the text.
    static Rope from_utf8(std::string_view utf8, Limits limits = {});
    static Rope from_chars(std::u32string_view text, Limits limits = {});

    CharCount len_chars() const;
    // The position after the last character.
    CharPos end_pos() const { return pos_after(len_chars()); }
    // Line breaks + 1: an empty text has one line.
    std::size_t len_lines() const;

    // Replaces the characters start..end with `text`. Positions are clamped
    // to the length and `end` to at least `start`.
    void replace(CharPos start, CharPos end, std::u32string_view text);
    void insert(CharPos pos, std::u32string_view text) { replace(pos, pos, text); }
    void remove(CharPos start, CharPos end) { replace(start, end, {}); }

    // None at or past the end.
    std::optional<char32_t> char_at(CharPos pos) const;
    // The line that holds position min(pos, length); a position between the
    // CR and the LF of a CR LF pair still belongs to the line the pair ends.
    LineIndex char_to_line(CharPos pos) const;
    // Start of line min(line, len_lines); len_lines itself gives the length.
    CharPos line_to_char(LineIndex line) const;

    // Slices of start..end, clamped like replace.
    std::u32string slice(CharPos start, CharPos end) const;
    std::string slice_utf8(CharPos start, CharPos end) const;
    std::string to_utf8() const;
    void append_chars(std::vector<char32_t>& out, CharPos start, CharPos end) const;
    // Calls `visit` with consecutive pieces of start..end; it returns false to stop.
    void for_each_chunk(CharPos start, CharPos end,
                        const std::function<bool(std::u32string_view)>& visit) const;

    // Diagnostics for tests: chunk count, tree depth, and a full check of
    // the cached counts, leaf depths, leaf sizes and UTF-8 (false with a reason).
    std::size_t chunk_count() const;
    std::size_t depth() const;
    bool check_invariants(std::string* why = nullptr) const;

    struct Node;

private:
    Node* root_ = nullptr;
    Limits limits_;
    std::size_t leaf_min_ = 1;  // limits_.min_chunk, lowered so two leaves under it always fit one
};

}  // namespace vandrel
