#include "platform/utf8_text.h"

namespace vandrel::utf8 {

namespace {

// Bounds of the second byte for a lead byte, which rule out overlong forms,
// surrogates and values past U+10FFFF in one check.
struct Lead {
    size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
};

Lead lead_of(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return {2};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b >= 0xE1 && b <= 0xEC) return {3};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xEE && b <= 0xEF) return {3};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0};
}

// How many bytes of an invalid sequence starting at `i` one U+FFFD replaces:
// the lead byte plus the continuation bytes that were still acceptable.
size_t invalid_prefix(std::string_view s, size_t i) {
    Lead lead = lead_of(static_cast<unsigned char>(s[i]));
    if (lead.length == 0) return 1;
    size_t n = 1;
    for (; n < lead.length && i + n < s.size(); ++n) {
        auto b = static_cast<unsigned char>(s[i + n]);
        unsigned char lo = n == 1 ? lead.lo : 0x80, hi = n == 1 ? lead.hi : 0xBF;
        if (b < lo || b > hi) break;
    }
    return n;
}

}  // namespace

std::optional<char32_t> decode(std::string_view s, size_t& i) {
    if (i >= s.size()) return std::nullopt;
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    Lead lead = lead_of(b0);
    if (lead.length == 0 || s.size() - i < lead.length) return std::nullopt;
    char32_t cp = b0 & (lead.length == 2 ? 0x1F : lead.length == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < lead.length; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        unsigned char lo = k == 1 ? lead.lo : 0x80, hi = k == 1 ? lead.hi : 0xBF;
        if (b < lo || b > hi) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    i += lead.length;
    return cp;
}

bool is_valid(std::string_view s) {
    for (size_t i = 0; i < s.size();)
        if (!decode(s, i)) return false;
    return true;
}

std::string lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t at = i;
        if (decode(s, i)) {
            out.append(s.substr(at, i - at));
        } else {
            out += "\xEF\xBF\xBD";
            i = at + invalid_prefix(s, at);
        }
    }
    return out;
}

}  // namespace vandrel::utf8
