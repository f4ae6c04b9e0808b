/*
 * Tests word characters by ASCII ranges first and Unicode lookups after, and encodes char ranges
 * as UTF-8.
 */
#include "editor/source_queries.h"

#include "platform/rope.h"

namespace vandrel::editor {

bool is_word_query_char(char32_t c) {
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
                         c == U'-' || c == U'_';
    // No letter lies between ASCII and U+00AA, no numeric before U+00B2, so U+00A0 fails without a
    // lookup.
    return (c >= 0xAA && is_unicode_alphabetic(c)) || (c >= 0xB2 && is_unicode_numeric(c));
}

std::string chars_to_string(CharView chars, std::uint64_t from, std::uint64_t to) {
    return encode_utf8(chars.substr(from, to));
}

}  // namespace vandrel::editor
