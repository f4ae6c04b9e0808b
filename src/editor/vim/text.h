// Small text helpers the engine's files share. The char cache is read in
// place, through `size()` and `[]` only, after bringing it up to date.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "editor/buffer.h"
#include "platform/rope.h"

namespace vandrel::editor::vim_text {

// The buffer's char cache, brought up to the current version.
inline const auto& chars(Buffer& b) {
    b.refresh_tokens();
    return b.chars;
}

inline bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

inline std::string utf8(char32_t c) {
    std::string s;
    append_utf8(s, c);
    return s;
}

// The chars of one line, without its line break.
inline std::u32string line_chars(Buffer& b, std::uint64_t line) {
    const auto& ch = chars(b);
    const std::uint64_t s = std::min<std::uint64_t>(b.line_to_char(LineIndex(line)).value, ch.size());
    const std::uint64_t e = std::min<std::uint64_t>(b.line_end(LineIndex(line)).value, ch.size());
    std::u32string out;
    out.reserve(e - s);
    for (std::uint64_t p = s; p < e; ++p) out.push_back(ch[p]);
    return out;
}

inline std::uint64_t line_start(const Buffer& b, std::uint64_t line) { return b.line_to_char(LineIndex(line)).value; }
inline std::uint64_t line_of(const Buffer& b, std::uint64_t pos) { return b.char_to_line(CharPos(std::min(pos, b.len_chars().value))).value; }
inline std::uint64_t caret(const Buffer& b) { return std::min(b.primary_selection().head, b.end_pos()).value; }
inline void set_caret(Buffer& b, std::uint64_t pos) {
    const CharPos at = std::min(CharPos{pos}, b.end_pos());
    b.set_selections(SelectionSet::single(at, at));
}
inline bool is_line_break(char32_t c) {
    return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}
inline bool is_blank(char32_t c) { return c == U' ' || c == U'\t'; }

// A char with the combining marks after it is one char to vim: `x` takes it
// whole and the caret never stands on a mark. `n` such chars forward from
// `pos`, not past `limit`.
inline std::uint64_t chars_forward(const Buffer& b, std::uint64_t pos, std::uint64_t n, std::uint64_t limit) {
    for (std::uint64_t i = 0; i < n && pos < limit; ++i) pos = std::min(b.char_with_marks_end(CharPos(pos)).value, limit);
    return pos;
}
// `n` such chars back from `pos`, not before `floor`.
inline std::uint64_t chars_backward(const Buffer& b, std::uint64_t pos, std::uint64_t n, std::uint64_t floor) {
    for (std::uint64_t i = 0; i < n && pos > floor; ++i)
        pos = b.char_with_marks_start(CharPos(pos - 1), CharPos(floor)).value;
    return pos;
}
// The start of the char that `pos` lies in (on a mark: its base char), not before `floor`.
inline std::uint64_t char_start(const Buffer& b, std::uint64_t pos, std::uint64_t floor) {
    return b.char_with_marks_start(CharPos(pos), CharPos(floor)).value;
}

}  // namespace vandrel::editor::vim_text
