/*
 * Reads whole files, sets damaged ones aside and saves records, handing failures back as values or
 * errno codes. The reading functions all go through one that accepts only regular files; the
 * others differ in whether they print its error. Failures meant for the user are printed at once
 * and also queued, in two lists with a mutex each, until the take functions empty them. The folder
 * lock, the full write and the rename that does not replace are separate helpers that a caller
 * combines with these.
 */
#include "platform/files.h"

#include "platform/atomic_write.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace vandrel {

namespace {

// The reports of set_aside_damaged that the window has not taken yet.
std::mutex g_damaged_mutex;
std::vector<std::string> g_damaged_notices;  // guarded by g_damaged_mutex

// The records whose last write failed (told already), and the reports of
// write_record_file that the window has not taken yet.
std::mutex g_record_mutex;
// A path stays here from its first failed write to its next good one, which is what silences the
// repeats between.
std::set<std::filesystem::path, PathLess> g_failing_records;  // guarded by g_record_mutex
std::vector<std::string> g_record_notices;                    // guarded by g_record_mutex

// On Linux, ENOENT gives "No such file or directory (os error 2)".
FileReadError os_error(int e) {
    return FileReadError{e, std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")"};
}

}  // namespace

std::expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path) {
    // Non-blocking, so a FIFO without a writer opens at once; it is then
    // refused by its type like any other file that is not regular.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::unexpected(os_error(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may set errno itself.
        const int e = errno;
        ::close(fd);
        return std::unexpected(os_error(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        // Opening a folder read-only succeeds, so its error has to be made here.
        if (S_ISDIR(st.st_mode)) return std::unexpected(os_error(EISDIR));
        return std::unexpected(FileReadError{0, "not a regular file"});
    }
    std::string text;
    // The size is only a hint for the allocation. The loop reads to the end, so a file that grows
    // or reports size 0 still comes whole.
    if (st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal arrived before any data; the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return std::unexpected(os_error(e));
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    auto text = read_regular_file(path);
    if (!text) return std::nullopt;
    // `*text` is an lvalue here; without the move the whole content would be copied.
    return std::move(*text);
}

std::optional<std::string> read_config_file(const std::filesystem::path& path) {
    auto text = read_regular_file(path);
    if (text) return std::move(*text);
    // Error 0, for something that is not a regular file, also differs from ENOENT and is printed.
    if (text.error().error != ENOENT) {
        const std::string line = "vandrel: ignoring invalid " + path.string() + ": " + text.error().message + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    return std::nullopt;
}

void set_aside_damaged(const std::filesystem::path& path, const std::string& error) {
    std::filesystem::path aside = path;
    // `+=` adds to the name itself, giving "settings.json.damaged"; `/=` would name an entry
    // inside a folder.
    aside += ".damaged";
    std::string line = "vandrel: ignoring invalid " + path.string() + ": " + error;
    std::string notice = path.filename().string() + " has an error (" + error + "); ";
    if (::rename(path.c_str(), aside.c_str()) == 0) {
        line += "; kept as " + aside.filename().string();
        notice += "it was set aside as " + aside.filename().string();
    } else {
        notice += "it is not used";
    }
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::lock_guard lock(g_damaged_mutex);
    g_damaged_notices.push_back(std::move(notice));
}

std::vector<std::string> take_damaged_file_notices() {
    std::lock_guard lock(g_damaged_mutex);
    // Emptying the list under the same lock hands out each notice once.
    return std::exchange(g_damaged_notices, {});
}

FolderLock::FolderLock(const std::filesystem::path& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    // Holders keep it for one small read and write; one that holds it far
    // longer (stopped in a debugger) does not stop this window's write.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // LOCK_NB makes a held lock return at once, so the loop can watch its deadline; a plain
    // LOCK_EX could wait without end.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > give_up) {
            ::close(fd_);
            // The destructor closes only descriptors from 0 up, so this keeps it from closing the
            // number a second time.
            fd_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

std::error_code write_record_file(const std::filesystem::path& path, std::string_view text) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);  // shows in the write
    ec = atomic_write_private(path, text);
    // Taken after the disk work, so it covers only the set and the queue.
    std::lock_guard lock(g_record_mutex);
    if (!ec) {
        g_failing_records.erase(path);
        return ec;
    }
    // The insert fails when the path is already listed. Three failures in a row give one notice; a
    // success and then a failure give another.
    if (!g_failing_records.insert(path).second) return ec;
    const std::string line = "vandrel: could not save " + path_text(path) + ": " + ec.message() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    g_record_notices.push_back("Could not save " + path_text(path.filename()) + ": " + ec.message());
    return ec;
}

std::vector<std::string> take_record_write_notices() {
    std::lock_guard lock(g_record_mutex);
    return std::exchange(g_record_notices, {});
}

int write_fully(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A write that takes nothing would otherwise repeat forever.
        if (n == 0) return EIO;
        // A short write is normal: if 4 of 10 bytes are taken, the next turn offers the other 6.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int err = errno;
    // These three mean that the flag is not supported here; any other error, EEXIST among them, is
    // the answer.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
    struct stat st{};
    // lstat does not follow links, so a dangling symlink also counts as taken.
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace vandrel
