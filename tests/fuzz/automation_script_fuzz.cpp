// The automation script reader: any bytes give a script or an error text.
#include <cstdint>
#include <string_view>

#include "automation/automation_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto script = vandrel::parse_script(text)) (void)vandrel::automation::script_window_size(text);
    return 0;
}
