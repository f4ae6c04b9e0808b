// Small text helpers shared by the language-level sources.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/utf8_text.h"

namespace vandrel::lang_text {

// Unicode White_Space (the set Racket and most languages call white space).
constexpr bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Byte length of the white space starting at `i`. A byte that does not
// decode is not white space.
inline std::size_t space_run(std::string_view s, std::size_t i) {
    std::size_t start = i;
    while (i < s.size()) {
        std::size_t j = i;
        auto c = utf8::decode(s, j);
        if (!c || !is_space(*c)) break;
        i = j;
    }
    return i - start;
}

inline std::string_view trim_start(std::string_view s) { return s.substr(space_run(s, 0)); }

inline std::string_view trim(std::string_view s) {
    s = trim_start(s);
    // Scan forward remembering where the last non-space character ended:
    // UTF-8 cannot be decoded backwards safely when it may be invalid.
    std::size_t end = 0, i = 0;
    while (i < s.size()) {
        std::size_t j = i;
        auto c = utf8::decode(s, j);
        if (!c) j = i + 1;
        if (!c || !is_space(*c)) end = j;
        i = j;
    }
    return s.substr(0, end);
}

// Unicode scalar values in `s`; each undecodable byte counts as one.
inline std::size_t char_count(std::string_view s) {
    std::size_t n = 0, i = 0;
    while (i < s.size()) {
        if (!utf8::decode(s, i)) ++i;
        ++n;
    }
    return n;
}

}  // namespace vandrel::lang_text
