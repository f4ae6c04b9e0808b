// Test helpers: UTF-8 <-> UTF-32 for writing lexer inputs and reading token texts.
#pragma once

#include <string>
#include <string_view>

#include "platform/rope.h"
#include "platform/utf8_text.h"

namespace vandrel::test {

// Lossy decoding: every byte that does not start a valid sequence becomes U+FFFD.
inline std::u32string utf32(std::string_view s) { return vandrel::utf8::decode_bytewise(s); }

// Encoding; values that are no scalar value become U+FFFD.
inline std::string utf8(std::u32string_view s) { return encode_utf8(s); }

}  // namespace vandrel::test
