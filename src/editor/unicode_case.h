// Unicode case mapping on ICU: one-to-one mappings for edits that must keep
// every position (vim's case operators), and the full lowercase mapping for
// comparisons, where one char may become several. Also the combining marks,
// which belong to the char before them.
#pragma once

#include <string>
#include <string_view>

namespace vandrel::editor {

char32_t simple_lowercase(char32_t c);
char32_t simple_uppercase(char32_t c);
bool is_lowercase(char32_t c);
// Has a case at all (Unicode's Cased property).
bool is_cased(char32_t c);
// A lowercase char becomes uppercase, any other cased char lowercase.
char32_t toggle_case(char32_t c);

// A combining mark (general category M: Mn, Mc, Me), such as U+0301.
bool is_combining_mark(char32_t c);

// The text lowercased by Unicode's full mapping ("İ" becomes "i̇", two chars).
std::u32string full_lowercase(std::u32string_view text);
// The text uppercased by Unicode's full mapping ("ß" becomes "SS").
std::u32string full_uppercase(std::u32string_view text);

}  // namespace vandrel::editor
