// The small records that travel inside many backend messages: source
// locations, images and the pieces of a printed value, plus the images
// object that accompanies a program text, and the debug-text helpers the
// message records share.
//
// [SECTION] Source locations
// [SECTION] Images
// [SECTION] Value segments
// [SECTION] Debug text
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json.h"

namespace vandrel {

// ---------------------------------------------------------------------------
// [SECTION] Source locations
// ---------------------------------------------------------------------------

// A place in a program text as the backends report it. Positions are
// 0-based characters of the buffer the user sees (the hidden language-level
// header already subtracted by the backend); none = not known.
struct Srcloc {
    std::optional<std::string> path;  // none: the main program without a file, or the Interactions input
    std::optional<std::uint32_t> line;  // 1-based
    std::optional<std::uint32_t> col;   // 0-based, in characters
    std::optional<std::uint64_t> pos;   // 0-based character position
    std::optional<std::uint64_t> span;  // length in characters

    // Object by key (any order, unknown keys skipped, a key given twice is
    // an error) or an array of exactly five values in field order.
    static json::Result<Srcloc> from_value(const json::Value& v);

    void debug(std::string& out) const;

    friend bool operator==(const Srcloc&, const Srcloc&) = default;
};

// ---------------------------------------------------------------------------
// [SECTION] Images
// ---------------------------------------------------------------------------

// One image on the wire. The base64 text is not examined when a message is
// read; a bad image surfaces only when it is decoded for display.
struct ImageData {
    std::string png;  // PNG file bytes in standard base64
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // Object by key or an array of the three values; all three required.
    static json::Result<ImageData> from_value(const json::Value& v);
    void debug(std::string& out) const;

    friend bool operator==(const ImageData&, const ImageData&) = default;
};

// The images object beside a program text: decimal code point of each
// placeholder character → base64 PNG. A std::map keyed by the text keeps the
// keys in plain text order, which is the order they are written in.
using Images = std::map<std::string, std::string>;

inline constexpr char32_t kFirstImagePlaceholder = 0xF0000;
inline constexpr char32_t kLastImagePlaceholder = 0xFFFFD;

inline bool is_image_placeholder(char32_t c) { return c >= kFirstImagePlaceholder && c <= kLastImagePlaceholder; }
// The images-object key of a placeholder: U+F0000 → "983040".
std::string image_key(char32_t placeholder);
// The placeholder a key names; none unless the key is plain decimal digits
// naming a character of the placeholder range.
std::optional<char32_t> image_key_code_point(std::string_view key);

// A file path as wire text: invalid UTF-8 sequences become U+FFFD.
std::string wire_path(const std::filesystem::path& p);

// ---------------------------------------------------------------------------
// [SECTION] Value segments
// ---------------------------------------------------------------------------

// A piece of a printed value: text, or an image printed in place. On the
// wire the two forms are told apart by their keys only.
struct Segment {
    struct Text {
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    std::variant<Text, ImageData> form;

    // Tries the text form first, then the image form, on the same value.
    static json::Result<Segment> from_value(const json::Value& v);
    void debug(std::string& out) const;

    friend bool operator==(const Segment&, const Segment&) = default;
};

// ---------------------------------------------------------------------------
// [SECTION] Debug text
// ---------------------------------------------------------------------------

// The records' debug texts read like derived debug output: `Name { a: 1,
// b: Some("x") }`, lists as `[..]`, pairs as `(a, b)`, none as `None`.
namespace debug_text {

void quoted(std::string& out, std::string_view s);  // "…" with \n, \", \\ and \u{1f} escapes

// Written as it is: an enumeration's variant name.
struct Raw {
    std::string_view text;
    void debug(std::string& out) const { out += text; }
};

inline void put(std::string& out, bool b) { out += b ? "true" : "false"; }
inline void put(std::string& out, std::uint64_t u) { out += std::to_string(u); }
inline void put(std::string& out, std::uint32_t u) { out += std::to_string(u); }
inline void put(std::string& out, std::int32_t i) { out += std::to_string(i); }
void put(std::string& out, double d);
inline void put(std::string& out, const std::string& s) { quoted(out, s); }

template <class T>
    requires requires(const T& t, std::string& o) { t.debug(o); }
void put(std::string& out, const T& v) {
    v.debug(out);
}
// An enumeration shows its variant's name, found beside it as debug_name(e).
template <class E>
    requires std::is_enum_v<E> && requires(E e) { debug_name(e); }
void put(std::string& out, E e) {
    out += debug_name(e);
}
template <class T>
void put(std::string& out, const std::optional<T>& v);
template <class T>
void put(std::string& out, const std::vector<T>& v);
template <class A, class B>
void put(std::string& out, const std::pair<A, B>& v);
void put(std::string& out, const Images& m);

template <class T>
void put(std::string& out, const std::optional<T>& v) {
    if (!v) {
        out += "None";
        return;
    }
    out += "Some(";
    put(out, *v);
    out += ')';
}
template <class T>
void put(std::string& out, const std::vector<T>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        put(out, v[i]);
    }
    out += ']';
}
template <class A, class B>
void put(std::string& out, const std::pair<A, B>& v) {
    out += '(';
    put(out, v.first);
    out += ", ";
    put(out, v.second);
    out += ')';
}

// `Name { a: …, b: … }`, or just `Name` when no field is written.
class Struct {
public:
    Struct(std::string& out, std::string_view name) : out_(out) { out_ += name; }
    template <class T>
    Struct& field(std::string_view name, const T& v) {
        out_ += count_++ ? ", " : " { ";
        out_ += name;
        out_ += ": ";
        put(out_, v);
        return *this;
    }
    // Every field of a record's table (see json::FieldTable), in its order.
    template <class R, class Table>
    Struct& fields(const R& record, const Table& table) {
        table.each([&](const auto& f) { field(f.name, record.*(f.member)); });
        return *this;
    }
    void finish() {
        if (count_) out_ += " }";
    }

private:
    std::string& out_;
    int count_ = 0;
};

}  // namespace debug_text

}  // namespace vandrel
