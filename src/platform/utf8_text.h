// UTF-8 for text that arrives as bytes (file names, files, environment
// values, buffers): strict checks, the lossy conversions, encoding, the
// Unicode White_Space set and trimming. The one home of these; everything
// else calls them.
//
// Two replacement rules for bad input, each where a caller needs it:
//  - per invalid sequence (decode_lossy, lossy, prefix): one U+FFFD for each
//    maximal invalid prefix, as the buffer and the text layout count;
//  - per byte (decode_bytewise): one U+FFFD for each byte that starts no
//    valid sequence, as Racket's reader counts characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::utf8 {

struct Sequence {
    char32_t value = 0;     // meaningful when valid
    std::uint8_t length = 1;  // bytes taken; for an invalid one its maximal invalid prefix (at least 1)
    bool valid = true;
};

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
    if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The sequence starting at s[i] (i < s.size()). Overlong forms, surrogates
// and values past U+10FFFF are invalid; the bounds on the second byte rule
// them all out in one check.
inline Sequence sequence_at(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    std::uint8_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
    else if (b0 == 0xE0) len = 3, lo = 0xA0;
    else if (b0 >= 0xE1 && b0 <= 0xEC) len = 3;
    else if (b0 == 0xED) len = 3, hi = 0x9F;
    else if (b0 >= 0xEE && b0 <= 0xEF) len = 3;
    else if (b0 == 0xF0) len = 4, lo = 0x90;
    else if (b0 >= 0xF1 && b0 <= 0xF3) len = 4;
    else if (b0 == 0xF4) len = 4, hi = 0x8F;
    if (len == 0) return {0, 1, false};
    char32_t cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    std::uint8_t k = 1;
    for (; k < len && i + k < s.size(); ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, k, k == len};
}

// Decodes one scalar value at `i` and advances past it; none (with `i`
// unchanged) for an invalid, overlong, surrogate or out-of-range sequence.
std::optional<char32_t> decode(std::string_view s, size_t& i);

bool is_valid(std::string_view s);

// `s` with every invalid sequence replaced by U+FFFD (one per maximal
// invalid prefix, as the usual lossy conversions do).
std::string lossy(std::string_view s);

// `s` as characters, one U+FFFD per maximal invalid prefix (as `lossy`).
std::u32string decode_lossy(std::string_view s);

// The first `chars` characters of `s`, counted as decode_lossy counts them.
std::string_view prefix(std::string_view s, std::size_t chars);

// Appends `c` as UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
void append(std::string& out, char32_t c);
std::string encode(std::u32string_view chars);

// The items with `sep` between them.
std::string join(const std::vector<std::string>& items, std::string_view sep);

// `s` without Unicode white space at both ends; none when it is not valid UTF-8.
std::optional<std::string_view> trim_white_space(std::string_view s);

// `s` without the Unicode white space at its start, its end or both; a byte
// that starts no valid sequence is not white space and stops the trim.
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
inline std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

// `s` as characters, with one U+FFFD for every byte that starts no valid
// sequence: the way Racket's reader counts characters in bad input.
std::u32string decode_bytewise(std::string_view s);

}  // namespace vandrel::utf8
