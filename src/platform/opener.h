// The desktop's opener for files and web addresses: `xdg-open` started with
// the target as its one argument (never through a shell), reaped in the
// background. Whether the desktop then shows anything is not known here.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace vandrel {

// Starts `program` (found in PATH; "xdg-open" by default) with `target`;
// an error when it could not be started.
std::error_code open_with_desktop(std::string_view target, std::string program = "xdg-open");

// What to tell the user when `program` could not be started for `target`:
// the opener is named, so the failure is not read as the target's.
std::string opener_failure_text(std::string_view target, const std::error_code& error,
                                std::string_view program = "xdg-open");

}  // namespace vandrel
