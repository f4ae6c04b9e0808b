// Strict UTF-8 checks for text that arrives as bytes (file names, files,
// environment values).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vandrel::utf8 {

// Decodes one scalar value at `i` and advances past it; none (with `i`
// unchanged) for an invalid, overlong, surrogate or out-of-range sequence.
std::optional<char32_t> decode(std::string_view s, size_t& i);

bool is_valid(std::string_view s);

// `s` with every invalid sequence replaced by U+FFFD (one per maximal
// invalid prefix, as the usual lossy conversions do).
std::string lossy(std::string_view s);

}  // namespace vandrel::utf8
