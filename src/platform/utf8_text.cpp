#include "platform/utf8_text.h"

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

std::u32string decode_bytewise(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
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
    if (begin >= end) return std::string_view();
    return s.substr(begin, end - begin);
}

}  // namespace vandrel::utf8
