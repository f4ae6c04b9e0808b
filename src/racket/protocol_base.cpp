#include "racket/protocol_base.h"

#include <array>

#include "platform/utf8_text.h"

namespace vandrel {

namespace {
constexpr std::string_view kSrclocFields[] = {"path", "line", "col", "pos", "span"};
constexpr std::string_view kImageFields[] = {"png", "width", "height"};
constexpr std::string_view kTextFields[] = {"text"};
}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Source locations
// ---------------------------------------------------------------------------

json::Result<Srcloc> Srcloc::deserialize(const json::Value& v) {
    // Every field is optional by key, but the array form names all five.
    if (v.is_array() && v.items.size() != std::size(kSrclocFields))
        return std::unexpected(json::invalid_length(v.items.size(), "struct Srcloc with 5 elements", v.end));
    json::RecordReader r(v, "struct Srcloc", kSrclocFields);
    Srcloc s;
    r.field("path", s.path).field("line", s.line).field("col", s.col).field("pos", s.pos).field("span", s.span);
    return r.finish(std::move(s));
}

void Srcloc::debug(std::string& out) const {
    debug_text::Struct(out, "Srcloc")
        .field("path", path)
        .field("line", line)
        .field("col", col)
        .field("pos", pos)
        .field("span", span)
        .finish();
}

// ---------------------------------------------------------------------------
// [SECTION] Images
// ---------------------------------------------------------------------------

json::Result<ImageData> ImageData::deserialize(const json::Value& v) {
    json::RecordReader r(v, "struct ImageData", kImageFields);
    ImageData d;
    r.required("png", d.png).required("width", d.width).required("height", d.height);
    return r.finish(std::move(d));
}

void ImageData::debug(std::string& out) const {
    debug_text::Struct(out, "ImageData").field("png", png).field("width", width).field("height", height).finish();
}

std::string image_key(char32_t placeholder) { return std::to_string(static_cast<std::uint32_t>(placeholder)); }

std::optional<char32_t> image_key_code_point(std::string_view key) {
    if (key.empty() || key.size() > 7) return std::nullopt;
    std::uint32_t n = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    auto c = static_cast<char32_t>(n);
    if (!is_image_placeholder(c)) return std::nullopt;
    return c;
}

std::string wire_path(const std::filesystem::path& p) { return utf8::lossy(p.native()); }

// ---------------------------------------------------------------------------
// [SECTION] Value segments
// ---------------------------------------------------------------------------

json::Result<Segment> Segment::deserialize(const json::Value& v) {
    {
        json::RecordReader r(v, "struct Text", kTextFields);
        Text t;
        r.required("text", t.text);
        if (r.ok()) return Segment{std::move(t)};
    }
    if (auto img = ImageData::deserialize(v)) return Segment{std::move(*img)};
    return std::unexpected(json::Error{"data did not match any variant of untagged enum Segment", v.end});
}

void Segment::debug(std::string& out) const {
    if (const auto* t = std::get_if<Text>(&form)) {
        debug_text::Struct(out, "Text").field("text", t->text).finish();
        return;
    }
    out += "Image(";
    std::get<ImageData>(form).debug(out);
    out += ')';
}

// ---------------------------------------------------------------------------
// [SECTION] Debug text
// ---------------------------------------------------------------------------

namespace debug_text {

void quoted(std::string& out, std::string_view s) { out += json::debug_quote(s); }

void put(std::string& out, double d) { out += json::format_f64(d); }

void put(std::string& out, const Images& m) {
    out += '{';
    bool first = true;
    for (const auto& [k, v] : m) {
        if (!first) out += ", ";
        first = false;
        quoted(out, k);
        out += ": ";
        quoted(out, v);
    }
    out += '}';
}

}  // namespace debug_text

}  // namespace vandrel
