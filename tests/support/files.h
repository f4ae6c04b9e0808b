// Whole-file reads and writes for tests.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <string>

namespace vandrel::test {

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A /proc file of a process that ends while it is read fails with ESRCH,
    // which the stream throws: that reads as empty.
    try {
        return {std::istreambuf_iterator<char>(in), {}};
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

// Writes `text` to `p` (making its folders) with permissions `mode`.
inline void write_file(const std::filesystem::path& p, const std::string& text,
                       std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_write) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    std::filesystem::permissions(p, mode);
}

// As write_file, readable, writable and runnable by its owner (a script).
inline void write_executable(const std::filesystem::path& p, const std::string& text) {
    write_file(p, text, std::filesystem::perms::owner_all);
}

// The resident set of `pid` in KiB (0 when it cannot be read).
inline long rss_kib(pid_t pid) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

}  // namespace vandrel::test
