// The strict JSON reader: any bytes either fail with an error or give a
// value that writes out as text reading back to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vandrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = json::parse(text);
    if (!value) {
        (void)value.error().to_string();
        return 0;
    }
    const std::string written = json::to_string(*value);
    auto again = json::parse(written);
    if (!again || !(json::to_string(*again) == written)) std::abort();
    return 0;
}
