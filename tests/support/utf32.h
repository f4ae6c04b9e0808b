// Test helpers: UTF-8 <-> UTF-32 for writing lexer inputs and reading token texts.
#pragma once

#include <string>
#include <string_view>

namespace vandrel::test {

// Lossy decoding: every byte that does not start a valid sequence becomes U+FFFD.
inline std::u32string utf32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    auto cont = [&](std::size_t k) { return i + k < n && (b[i + k] & 0xC0) == 0x80; };
    while (i < n) {
        const unsigned char c = b[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
        } else if (c >= 0xC2 && c <= 0xDF && cont(1)) {
            out.push_back(static_cast<char32_t>(((c & 0x1F) << 6) | (b[i + 1] & 0x3F)));
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2) && !(c == 0xE0 && b[i + 1] < 0xA0) &&
                   !(c == 0xED && b[i + 1] > 0x9F)) {
            out.push_back(static_cast<char32_t>(((c & 0x0F) << 12) | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F)));
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3) && !(c == 0xF0 && b[i + 1] < 0x90) &&
                   !(c == 0xF4 && b[i + 1] > 0x8F)) {
            out.push_back(static_cast<char32_t>(((c & 0x07) << 18) | ((b[i + 1] & 0x3F) << 12) |
                                                ((b[i + 2] & 0x3F) << 6) | (b[i + 3] & 0x3F)));
            i += 4;
        } else {
            out.push_back(0xFFFD);
            ++i;
        }
    }
    return out;
}

// Encoding; values that are no scalar value become U+FFFD.
inline std::string utf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) {
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace vandrel::test
