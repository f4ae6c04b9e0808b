/*
 * Frames a cache body as eight magic bytes, the body and an eight-byte checksum of the body alone.
 * The writer builds the whole image in memory before handing it to the atomic write; the reader
 * checks length and magic, strips both ends and returns the body only if the checksum matches.
 */
#include "platform/kept_file.h"

#include <cstdint>
#include <cstring>
#include <system_error>

#include "platform/atomic_write.h"
#include "platform/files.h"
#include "platform/hash.h"

namespace vandrel {

namespace {

constexpr std::size_t kMagicSize = 8;

}  // namespace

void write_kept_file(const std::filesystem::path& file, std::string_view magic, std::string_view body) {
    std::string bytes;
    bytes.reserve(kMagicSize + body.size() + 8);
    bytes.append(magic.substr(0, kMagicSize));
    bytes.resize(kMagicSize, '\0');
    bytes.append(body);
    const std::uint64_t sum = fnv1a64_words(body);
    // Stored in the machine's own byte order, matching the memcpy in the reader.
    bytes.append(reinterpret_cast<const char*>(&sum), sizeof sum);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    (void)atomic_write_private(file, bytes);
}

std::optional<std::string> read_kept_file(const std::filesystem::path& file, std::string_view magic) {
    std::optional<std::string> bytes = read_whole_file(file);
    // The length test comes first because the subtractions below would wrap on a shorter file;
    // exactly 16 bytes means an empty body.
    if (!bytes || bytes->size() < kMagicSize + 8 || magic.size() != kMagicSize ||
        std::string_view(*bytes).substr(0, kMagicSize) != magic)
        return std::nullopt;
    std::uint64_t sum = 0;
    std::memcpy(&sum, bytes->data() + bytes->size() - 8, 8);
    bytes->resize(bytes->size() - 8);
    bytes->erase(0, kMagicSize);
    if (fnv1a64_words(*bytes) != sum) return std::nullopt;
    return bytes;
}

}  // namespace vandrel
