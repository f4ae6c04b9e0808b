/*
 * Turns parsed JSON values into the small records that larger backend messages carry, and prints
 * them back as debug text. Each record has one constant field table that serves both directions,
 * so a field added to its table is read and printed alike. The code also converts image
 * placeholder characters to and from their decimal keys in the images object.
 */
#include "racket/protocol_base.h"

#include <array>

#include "platform/utf8_text.h"

namespace vandrel {

namespace {
using json::field;
using json::Rule;
// The order of entries matters: it gives each value's place in the array form and the order of the
// debug text. The table's size is also the array length that Srcloc::from_value insists on.
constexpr auto kSrclocFields =
    json::fields(field("path", &Srcloc::path), field("line", &Srcloc::line), field("col", &Srcloc::col),
                 field("pos", &Srcloc::pos), field("span", &Srcloc::span));
constexpr auto kImageFields =
    json::fields(field("png", &ImageData::png, Rule::Required), field("width", &ImageData::width, Rule::Required),
                 field("height", &ImageData::height, Rule::Required));
constexpr auto kTextFields = json::fields(field("text", &Segment::Text::text, Rule::Required));
}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Source locations
// ---------------------------------------------------------------------------

json::Result<Srcloc> Srcloc::from_value(const json::Value& v) {
    // Every field is optional by key, but the array form names all five.
    if (v.is_array() && v.items.size() != kSrclocFields.names.size())
        return std::unexpected(json::invalid_length(v.items.size(), "struct Srcloc with 5 elements", v.end));
    return json::read_record<Srcloc>(v, "struct Srcloc", kSrclocFields);
}

void Srcloc::debug(std::string& out) const { debug_text::Struct(out, "Srcloc").fields(*this, kSrclocFields).finish(); }

// ---------------------------------------------------------------------------
// [SECTION] Images
// ---------------------------------------------------------------------------

json::Result<ImageData> ImageData::from_value(const json::Value& v) {
    return json::read_record<ImageData>(v, "struct ImageData", kImageFields);
}

void ImageData::debug(std::string& out) const {
    debug_text::Struct(out, "ImageData").fields(*this, kImageFields).finish();
}

std::string image_key(char32_t placeholder) { return std::to_string(static_cast<std::uint32_t>(placeholder)); }

// Seven characters are enough for the largest placeholder, U+FFFFD or 1048573, and they keep n at
// 9999999 or less, so the multiplication cannot overflow. "983040" yields U+F0000, while "65"
// passes the digit test but fails the range test. A leading zero is accepted within the length
// limit.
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

json::Result<Segment> Segment::from_value(const json::Value& v) {
    // A value that fits both forms becomes text because that form is tried first. The errors of
    // both attempts are dropped, and the caller gets one general error placed at the end of the
    // value.
    if (auto t = json::read_record<Text>(v, "struct Text", kTextFields)) return Segment{std::move(*t)};
    if (auto img = ImageData::from_value(v)) return Segment{std::move(*img)};
    return std::unexpected(json::Error{"data did not match any variant of untagged enum Segment", v.end});
}

// Text prints as a variant with named fields, `Text { text: "x" }`, whereas an image wraps its own
// record: `Image(ImageData { … })`.
void Segment::debug(std::string& out) const {
    if (const auto* t = std::get_if<Text>(&form)) {
        debug_text::Struct(out, "Text").fields(*t, kTextFields).finish();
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

// Entries follow the map's text order, so equal maps print identically; an empty map gives `{}`.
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
