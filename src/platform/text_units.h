// Typed units for places in text: character positions and counts, line
// indexes and byte offsets. The editor counts in characters while ImGui,
// std::string and PCRE2 count in bytes; giving each its own type makes
// mixing them a compile error instead of an off-by-some-bytes bug.
//
// Every unit is built from an integer only explicitly (`CharPos{5}`) and
// gives it back with `.value` or `get()`. Only the arithmetic that means
// something is defined:
//   CharPos ± CharCount → CharPos     CharPos − CharPos → CharCount
//   CharCount ± CharCount → CharCount
//   LineIndex ± lines → LineIndex     LineIndex − LineIndex → lines
//   ByteOffset ± bytes → ByteOffset   ByteOffset − ByteOffset → bytes
// Lines and bytes are plain counts: nothing else is counted in them.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>

namespace vandrel {

// A number of characters (Unicode scalar values).
struct CharCount {
    std::uint64_t value = 0;

    constexpr CharCount() = default;
    constexpr explicit CharCount(std::uint64_t v) : value(v) {}
    constexpr std::uint64_t get() const { return value; }

    friend constexpr auto operator<=>(CharCount, CharCount) = default;
    friend constexpr CharCount operator+(CharCount a, CharCount b) { return CharCount{a.value + b.value}; }
    friend constexpr CharCount operator-(CharCount a, CharCount b) { return CharCount{a.value - b.value}; }
    constexpr CharCount& operator+=(CharCount n) { value += n.value; return *this; }
    constexpr CharCount& operator-=(CharCount n) { value -= n.value; return *this; }
};

// A character index into a text: 0 is before the first character, the
// text's length is after the last.
struct CharPos {
    std::uint64_t value = 0;

    constexpr CharPos() = default;
    constexpr explicit CharPos(std::uint64_t v) : value(v) {}
    constexpr std::uint64_t get() const { return value; }

    friend constexpr auto operator<=>(CharPos, CharPos) = default;
    friend constexpr CharPos operator+(CharPos p, CharCount n) { return CharPos{p.value + n.value}; }
    friend constexpr CharPos operator+(CharCount n, CharPos p) { return CharPos{p.value + n.value}; }
    friend constexpr CharPos operator-(CharPos p, CharCount n) { return CharPos{p.value - n.value}; }
    friend constexpr CharCount operator-(CharPos a, CharPos b) { return CharCount{a.value - b.value}; }
    constexpr CharPos& operator+=(CharCount n) { value += n.value; return *this; }
    constexpr CharPos& operator-=(CharCount n) { value -= n.value; return *this; }
    constexpr CharPos& operator++() { ++value; return *this; }
    constexpr CharPos& operator--() { --value; return *this; }
};

// The position just past `n` characters from the start of the text (the
// end of a text of length n).
constexpr CharPos pos_after(CharCount n) { return CharPos{n.value}; }

// A 0-based line number.
struct LineIndex {
    std::uint64_t value = 0;

    constexpr LineIndex() = default;
    constexpr explicit LineIndex(std::uint64_t v) : value(v) {}
    constexpr std::uint64_t get() const { return value; }

    friend constexpr auto operator<=>(LineIndex, LineIndex) = default;
    friend constexpr LineIndex operator+(LineIndex l, std::uint64_t lines) { return LineIndex{l.value + lines}; }
    friend constexpr LineIndex operator-(LineIndex l, std::uint64_t lines) { return LineIndex{l.value - lines}; }
    friend constexpr std::uint64_t operator-(LineIndex a, LineIndex b) { return a.value - b.value; }
    constexpr LineIndex& operator++() { ++value; return *this; }
    constexpr LineIndex& operator--() { --value; return *this; }
};

// A byte offset into UTF-8 text.
struct ByteOffset {
    std::size_t value = 0;

    constexpr ByteOffset() = default;
    constexpr explicit ByteOffset(std::size_t v) : value(v) {}
    constexpr std::size_t get() const { return value; }

    friend constexpr auto operator<=>(ByteOffset, ByteOffset) = default;
    friend constexpr ByteOffset operator+(ByteOffset o, std::size_t bytes) { return ByteOffset{o.value + bytes}; }
    friend constexpr ByteOffset operator-(ByteOffset o, std::size_t bytes) { return ByteOffset{o.value - bytes}; }
    friend constexpr std::size_t operator-(ByteOffset a, ByteOffset b) { return a.value - b.value; }
};

}  // namespace vandrel
