// The program's version, as `--version` prints it and crash reports name it.
#pragma once

#include <string_view>

namespace vandrel {

inline constexpr std::string_view vandrel_version = "1.0.0-beta.11";

}  // namespace vandrel
