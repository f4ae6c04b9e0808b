// Files a cache keeps between runs: an 8-byte magic, the body and a checksum
// of the body, so that a damaged, cut or foreign file reads as none and the
// cache simply builds its contents again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// Writes `body` under `magic` (8 bytes) to `file`, making its folder; the
// file is replaced whole, private to the user (a link is followed to its
// file, as atomic_write_private does); a non-regular file there is left
// alone. Failures are left unreported: what is not kept is made again next time.
void write_kept_file(const std::filesystem::path& file, std::string_view magic, std::string_view body);

// The body of a file written by write_kept_file under `magic`; none when the
// file is missing, has another magic or fails its checksum.
std::optional<std::string> read_kept_file(const std::filesystem::path& file, std::string_view magic);

}  // namespace vandrel
