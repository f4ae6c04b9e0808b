// The XDG base directories: configuration, data and cache.
#pragma once

#include <filesystem>
#include <optional>

namespace vandrel::xdg {

// The home directory from HOME (absolute and non-empty), else the password database.
std::optional<std::filesystem::path> home_dir();
// $XDG_CONFIG_HOME when absolute, else ~/.config; none without a home.
std::optional<std::filesystem::path> config_home();
// $XDG_DATA_HOME when absolute, else ~/.local/share.
std::optional<std::filesystem::path> data_home();
// $XDG_CACHE_HOME when absolute, else ~/.cache.
std::optional<std::filesystem::path> cache_home();

}  // namespace vandrel::xdg
