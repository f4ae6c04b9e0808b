// Small text helpers shared by the language-level sources.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/utf8_text.h"

namespace vandrel::lang_text {

// Byte length of the white space starting at `i`. A byte that does not
// decode is not white space.
inline std::size_t space_run(std::string_view s, std::size_t i) {
    std::size_t start = i;
    while (i < s.size()) {
        std::size_t j = i;
        auto c = utf8::decode(s, j);
        if (!c || !utf8::is_white_space(*c)) break;
        i = j;
    }
    return i - start;
}

inline std::string_view trim_start(std::string_view s) { return utf8::trim_start(s); }
inline std::string_view trim(std::string_view s) { return utf8::trim(s); }

// Unicode scalar values in `s`; each undecodable byte counts as one.
inline std::size_t char_count(std::string_view s) {
    std::size_t n = 0, i = 0;
    while (i < s.size()) {
        if (!utf8::decode(s, i)) ++i;
        ++n;
    }
    return n;
}

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

inline bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The decimal floating-point syntax most number parsers accept: [+-] then
// inf, infinity, nan (any case), or digits with optional fraction and exponent.
inline bool parses_as_float(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    if (iequals_ascii(s, "inf") || iequals_ascii(s, "infinity") || iequals_ascii(s, "nan")) return true;
    std::size_t i = 0, int_digits = 0, frac_digits = 0;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++int_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_ascii_digit(s[i])) ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_ascii_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

}  // namespace vandrel::lang_text
