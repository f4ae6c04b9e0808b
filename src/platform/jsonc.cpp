#include "platform/jsonc.h"

#include <cstdint>

#include "platform/json.h"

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

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first index from i on that is neither JSON white space nor inside a
// comment; kNone inside a block comment that never closes.
std::size_t skip_blank(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        if (is_json_space(s[i])) {
            ++i;
        } else if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            const std::size_t nl = s.find('\n', i + 2);
            i = nl == kNone ? s.size() : nl + 1;
        } else if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const std::size_t close = s.find("*/", i + 2);
            if (close == kNone) return kNone;
            i = close + 2;
        } else {
            break;
        }
    }
    return i;
}

// The index after the string that opens at s[i]; kNone when it never closes.
std::size_t string_end(std::string_view s, std::size_t i) {
    for (++i; i < s.size();) {
        const char c = s[i++];
        if (c == '"') return i;
        if (c == '\\' && i < s.size()) ++i;
    }
    return kNone;
}

// The index after the value that starts at s[i]: a string, a nested object
// or array (comments and strings inside it skipped), or a bare word.
std::size_t value_end(std::string_view s, std::size_t i) {
    if (i >= s.size()) return kNone;
    if (s[i] == '"') return string_end(s, i);
    if (s[i] == '{' || s[i] == '[') {
        int depth = 0;
        while (i < s.size()) {
            const char c = s[i];
            if (c == '"') {
                i = string_end(s, i);
                if (i == kNone) return kNone;
            } else if (c == '/' && i + 1 < s.size() && (s[i + 1] == '/' || s[i + 1] == '*')) {
                i = skip_blank(s, i);
                if (i == kNone) return kNone;
            } else {
                if (c == '{' || c == '[') ++depth;
                if (c == '}' || c == ']') --depth;
                ++i;
                if (depth == 0) return i;
            }
        }
        return kNone;
    }
    std::size_t j = i;
    while (j < s.size() && !is_json_space(s[j]) && s[j] != ',' && s[j] != '}' && s[j] != ']' && s[j] != '/') ++j;
    return j == i ? kNone : j;
}

// The white space at the start of the line holding s[at] when nothing else
// stands before `at` on it; none otherwise.
std::optional<std::string> line_indent(std::string_view s, std::size_t at) {
    const std::size_t nl = s.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t start = (nl == kNone || (at == 0)) ? 0 : nl + 1;
    const std::string_view before = s.substr(start, at - start);
    if (before.find_first_not_of(" \t") != kNone) return std::nullopt;
    return std::string(before);
}

// A value laid out from column 0, moved to start at `indent` with `newline`
// between its lines.
std::string placed_value(std::string_view value, const std::string& indent, std::string_view newline) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') continue;
        if (value[i] == '\n') {
            out += newline;
            out += indent;
        } else {
            out += value[i];
        }
    }
    return out;
}

// The value on one line, for an object written on one line.
std::string compact_value(std::string_view value) {
    auto parsed = json::parse(value);
    if (!parsed) return std::string(value);
    json::Writer w(json::Layout::Compact);
    w.value(*parsed);
    return w.take();
}

}  // namespace

std::optional<JsoncObject> jsonc_top_object(std::string_view s) {
    std::size_t i = skip_blank(s, 0);
    if (i == kNone || i >= s.size() || s[i] != '{') return std::nullopt;
    JsoncObject obj;
    obj.open = i++;
    for (;;) {
        i = skip_blank(s, i);
        if (i == kNone || i >= s.size()) return std::nullopt;
        if (s[i] == '}') {
            obj.close = i;
            return obj;
        }
        if (s[i] != '"') return std::nullopt;
        JsoncMember m;
        m.key_begin = i;
        const std::size_t key_end = string_end(s, i);
        if (key_end == kNone) return std::nullopt;
        auto key = json::parse(s.substr(i, key_end - i));
        if (!key || !key->is_string()) return std::nullopt;
        m.key = std::move(key->string_value);
        i = skip_blank(s, key_end);
        if (i == kNone || i >= s.size() || s[i] != ':') return std::nullopt;
        i = skip_blank(s, i + 1);
        if (i == kNone) return std::nullopt;
        m.value_begin = i;
        m.value_end = value_end(s, i);
        if (m.value_end == kNone) return std::nullopt;
        obj.members.push_back(std::move(m));
        i = skip_blank(s, obj.members.back().value_end);
        if (i == kNone || i >= s.size()) return std::nullopt;
        obj.trailing_comma = false;
        if (s[i] == ',') {
            obj.trailing_comma = true;
            ++i;
        } else if (s[i] != '}') {
            return std::nullopt;
        }
    }
}

std::optional<std::string> jsonc_set_member(std::string_view text, std::string_view key, std::string_view value) {
    const std::optional<JsoncObject> obj = jsonc_top_object(text);
    if (!obj) return std::nullopt;
    const std::size_t first_nl = text.find('\n');
    const std::string_view newline =
        first_nl != kNone && first_nl > 0 && text[first_nl - 1] == '\r' ? std::string_view("\r\n") : "\n";
    // An object written on one line stays on one line.
    const std::string_view inside = text.substr(obj->open, obj->close - obj->open);
    const bool one_line = inside.find('\n') == kNone && !obj->members.empty();

    std::string out(text);
    for (const JsoncMember& m : obj->members) {
        if (m.key != key) continue;
        const std::string indent = line_indent(text, m.key_begin).value_or("");
        const std::string placed = one_line ? compact_value(value) : placed_value(value, indent, newline);
        out.replace(m.value_begin, m.value_end - m.value_begin, placed);
        return out;
    }

    json::Writer quoted(json::Layout::Compact);
    quoted.string(key);
    std::string indent = "  ";
    if (!obj->members.empty())
        if (auto i = line_indent(text, obj->members.back().key_begin); i && !i->empty()) indent = *i;
    if (one_line) {
        std::string member = " " + quoted.take() + ": " + compact_value(value);
        std::size_t at = obj->close;
        while (at > obj->open + 1 && is_json_space(text[at - 1])) --at;
        out.insert(at, member);
        if (!obj->trailing_comma) out.insert(obj->members.back().value_end, ",");
        return out;
    }
    std::string member = std::string(newline) + indent + quoted.take() + ": " + placed_value(value, indent, newline);
    // After the last member and any comments that follow it, before the
    // white space that leads to the closing brace.
    std::size_t at = obj->close;
    while (at > obj->open + 1 && is_json_space(text[at - 1])) --at;
    // A closing brace on the opening brace's line gets a line of its own.
    if (text.substr(at, obj->close - at).find('\n') == kNone) member += newline;
    out.insert(at, member);
    if (!obj->members.empty() && !obj->trailing_comma) out.insert(obj->members.back().value_end, ",");
    return out;
}

}  // namespace vandrel
