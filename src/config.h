// The configuration directory and the settings kept in it.
#pragma once

#include <filesystem>

namespace vandrel {

// VANDREL_CONFIG_DIR when set (even empty), else the XDG configuration
// directory joined with "vandrel", else "./vandrel". Never cached, never created.
std::filesystem::path config_dir();

}  // namespace vandrel
