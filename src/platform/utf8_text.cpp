/*
 * Converts between bytes and code points, and trims, cuts and joins text. The reading functions
 * rest on sequence_at, which reports a valid sequence or the length of a bad one. As that length
 * is at least 1, their loops move forward on bad input too and stop at the end of the text.
 * Functions that return a view point into the caller's bytes, so those must outlive the result.
 */
#include "platform/utf8_text.h"

#include <cstdint>
#include <cstring>

namespace vandrel::utf8 {

std::optional<char32_t> decode(std::string_view s, size_t& i) {
    if (i >= s.size()) return std::nullopt;
    const Sequence seq = sequence_at(s, i);
    if (!seq.valid) return std::nullopt;
    i += seq.length;
    return seq.value;
}

bool is_valid(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        // Source text is mostly ASCII: eight bytes at a time while it lasts.
        while (i + 8 <= s.size()) {
            std::uint64_t word;
            // Copying avoids an unaligned read through a cast pointer. The mask picks the top bit
            // of each of the eight bytes, so byte order does not matter.
            std::memcpy(&word, s.data() + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= s.size()) break;
        // Reached with fewer than eight bytes left or with a non-ASCII byte among the next eight;
        // ASCII bytes before it are passed one at a time.
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const Sequence seq = sequence_at(s, i);
        if (!seq.valid) return false;
        i += seq.length;
    }
    return true;
}

std::string lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const Sequence seq = sequence_at(s, i);
        if (seq.valid) out.append(s.substr(i, seq.length));
        else out += "\xEF\xBF\xBD";
        i += seq.length;
    }
    return out;
}

std::u32string decode_lossy(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const Sequence seq = sequence_at(s, i);
        out.push_back(seq.valid ? seq.value : U'\uFFFD');
        i += seq.length;
    }
    return out;
}

std::string_view prefix(std::string_view s, std::size_t chars) {
    size_t i = 0;
    for (std::size_t n = 0; i < s.size() && n < chars; ++n) i += sequence_at(s, i).length;
    return s.substr(0, i);
}

void append(std::string& out, char32_t c) {
    if (c >= 0xD800 && (c <= 0xDFFF || c > 0x10FFFF)) c = U'\uFFFD';
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+20AC splits into 2, 02 and 2C and becomes E2 82 AC.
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

std::string encode(std::u32string_view chars) {
    std::string out;
    out.reserve(chars.size());
    for (char32_t c : chars) append(out, c);
    return out;
}

std::string_view trim_start(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const Sequence seq = sequence_at(s, i);
        if (!seq.valid || !is_white_space(seq.value)) break;
        i += seq.length;
    }
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
    // Forward, remembering where the last character that is no white space
    // ended: bad input cannot be decoded backwards safely.
    size_t end = 0;
    // "a b " sets end to 1, then to 3, and the last blank leaves it there.
    for (size_t i = 0; i < s.size();) {
        const Sequence seq = sequence_at(s, i);
        i += seq.length;
        if (!seq.valid || !is_white_space(seq.value)) end = i;
    }
    return s.substr(0, end);
}

std::u32string decode_bytewise(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    // E2 82 41 gives two U+FFFD and 'A' here, as a bad lead moves on by one byte only;
    // decode_lossy takes E2 82 as one bad prefix and gives one U+FFFD.
    for (size_t i = 0; i < s.size();) {
        const Sequence seq = sequence_at(s, i);
        out.push_back(seq.valid ? seq.value : U'\uFFFD');
        i += seq.valid ? seq.length : 1;
    }
    return out;
}


std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

std::optional<std::string_view> trim_white_space(std::string_view s) {
    // begin == s.size() means that no visible character was found yet; a real start lies below it.
    std::size_t begin = s.size(), end = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        auto c = decode(s, i);
        if (!c) return std::nullopt;
        if (!is_white_space(*c)) {
            if (begin == s.size()) begin = at;
            end = i;
        }
    }
    // Blank text gives an empty view, which callers can tell from the none of bad UTF-8.
    if (begin >= end) return std::string_view();
    return s.substr(begin, end - begin);
}

}  // namespace vandrel::utf8
