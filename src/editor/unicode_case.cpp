/*
 * Maps case and classifies characters through ICU, by two routes. The per-character functions hand
 * a code point to ICU only once is_scalar has accepted it, so surrogates and values above 0x10FFFF
 * come back unchanged or test false. The whole-text functions share full_case, which goes from
 * UTF-32 to UTF-16, through an ICU string mapping and back, so a result may differ in length from
 * its input.
 */
#include "editor/unicode_case.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <vector>

namespace vandrel::editor {

namespace {
bool is_scalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }
}  // namespace

char32_t simple_lowercase(char32_t c) {
    return is_scalar(c) ? static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))) : c;
}

char32_t simple_uppercase(char32_t c) {
    return is_scalar(c) ? static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))) : c;
}

bool is_lowercase(char32_t c) { return is_scalar(c) && u_islower(static_cast<UChar32>(c)); }

bool is_cased(char32_t c) { return is_scalar(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED); }

char32_t toggle_case(char32_t c) {
    // Lowercase is tested first because lowercase chars are cased too. A titlecase char such as
    // U+01C5 fails this test and becomes lowercase U+01C6 below.
    if (is_lowercase(c)) return simple_uppercase(c);
    if (is_cased(c)) return simple_lowercase(c);
    return c;
}

bool is_combining_mark(char32_t c) {
    // U+0300 is the first combining mark, so lower code points skip the category lookup.
    return c >= 0x300 && is_scalar(c) && (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

namespace {

using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// One of ICU's full mappings over UTF-32 text; `simple` per char when ICU fails.
std::u32string full_case(std::u32string_view text, CaseMap map, char32_t (*simple)(char32_t)) {
    std::vector<UChar> in;
    in.reserve(text.size());
    for (char32_t c : text) {
        // A lone surrogate could pair up with its neighbour in UTF-16. Only the loop's copy is
        // replaced, so the fallback below still sees the original char.
        if (!is_scalar(c)) c = 0xFFFD;
        if (c > 0xFFFF) {
            in.push_back(static_cast<UChar>(U16_LEAD(c)));
            in.push_back(static_cast<UChar>(U16_TRAIL(c)));
        } else {
            in.push_back(static_cast<UChar>(c));
        }
    }
    std::vector<UChar> out(in.size() * 3 + 4);
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = map(out.data(), static_cast<int32_t>(out.size()), in.data(), static_cast<int32_t>(in.size()), "", &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        // After an overflow n is the full length needed, so the second call has enough room.
        out.resize(static_cast<std::size_t>(n));
        err = U_ZERO_ERROR;
        n = map(out.data(), static_cast<int32_t>(out.size()), in.data(), static_cast<int32_t>(in.size()), "", &err);
    }
    std::u32string result;
    if (U_FAILURE(err)) {
        for (char32_t c : text) result.push_back(simple(c));
        return result;
    }
    result.reserve(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        // U16_NEXT moves i on by one or two units, which is why the loop header has no increment.
        U16_NEXT(out.data(), i, n, c);
        result.push_back(static_cast<char32_t>(c));
    }
    return result;
}

}  // namespace

std::u32string full_lowercase(std::u32string_view text) { return full_case(text, u_strToLower, simple_lowercase); }

std::u32string full_uppercase(std::u32string_view text) { return full_case(text, u_strToUpper, simple_uppercase); }

}  // namespace vandrel::editor
