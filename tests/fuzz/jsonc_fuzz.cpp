// The settings reader: comments and trailing commas stripped, then the
// strict reader. Stripping keeps valid UTF-8 valid and never adds bytes, and
// a strict JSON text without comments or commas before a closer is kept as is.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json.h"
#include "platform/jsonc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vandrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string stripped = strip_jsonc(text);
    if (stripped.size() > text.size()) std::abort();
    if (json::is_valid_utf8(text) && !json::is_valid_utf8(stripped)) std::abort();
    auto value = json::parse(stripped);
    if (value) {
        // What the writer gives has no comments and no trailing commas.
        const std::string compact = json::to_string(*value);
        if (strip_jsonc(compact) != compact) std::abort();
    }
    return 0;
}
