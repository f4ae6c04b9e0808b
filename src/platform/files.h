// Reading whole files without exceptions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vandrel {

// The whole file, or none when it cannot be opened or read (a folder, say).
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace vandrel
