// Whole-file reads and writes for tests.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <sstream>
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

// User plus system CPU time of a process, in clock ticks; -1 when unreadable.
inline long cpu_ticks(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

// How often the threads of `pid` have given up the processor to wait
// (their voluntary context switches, summed; 0 when none can be read).
inline long wakeups(pid_t pid) {
    long total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const std::string status = read_file(task.path() / "status");
        const auto at = status.find("voluntary_ctxt_switches:");
        if (at != std::string::npos && (at == 0 || status[at - 1] == '\n'))
            total += std::atol(status.c_str() + at + 24);
    }
    return total;
}

}  // namespace vandrel::test
