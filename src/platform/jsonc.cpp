#include "platform/jsonc.h"

#include <cstdint>

namespace vandrel {

namespace {

// Length of the Unicode white space character at s[i], or 0. The same set as
// the regular-expression class \s with Unicode semantics.
std::size_t unicode_space_at(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c == 0xC2 && i + 1 < s.size() && (b(i + 1) == 0x85 || b(i + 1) == 0xA0)) return 2;
    if (c == 0xE1 && i + 2 < s.size() && b(i + 1) == 0x9A && b(i + 2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && i + 2 < s.size()) {
        unsigned char c1 = b(i + 1), c2 = b(i + 2);
        if (c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
            return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
        if (c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
    }
    if (c == 0xE3 && i + 2 < s.size() && b(i + 1) == 0x80 && b(i + 2) == 0x80) return 3;  // U+3000
    return 0;
}

// Copies a string that starts at s[i] (an opening quote) through its closing
// quote; a backslash takes the next byte with it. Returns the index after it.
std::size_t copy_string(std::string_view s, std::size_t i, std::string& out) {
    out += s[i++];
    while (i < s.size()) {
        char c = s[i++];
        out += c;
        if (c == '"') break;
        if (c == '\\' && i < s.size()) out += s[i++];
    }
    return i;
}

std::string strip_comments(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '"') {
            i = copy_string(s, i, out);
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            std::size_t nl = s.find('\n', i + 2);
            if (nl == std::string_view::npos) break;  // runs to the end: dropped with no line feed
            out += '\n';
            i = nl + 1;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            // The closing "*/" may not reuse the asterisk of the opening "/*".
            std::size_t close = s.find("*/", i + 2);
            if (close == std::string_view::npos) break;  // unterminated: swallows the rest
            i = close + 2;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string strip_trailing_commas(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '"') {
            i = copy_string(s, i, out);
            continue;
        }
        if (c == ',') {
            std::size_t j = i + 1;
            while (j < s.size()) {
                std::size_t w = unicode_space_at(s, j);
                if (!w) break;
                j += w;
            }
            if (j < s.size() && (s[j] == '}' || s[j] == ']')) {
                ++i;  // drop the comma, keep the white space and the closer
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace

std::string strip_jsonc(std::string_view text) { return strip_trailing_commas(strip_comments(text)); }

}  // namespace vandrel
