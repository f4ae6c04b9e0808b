#include "platform/atomic_write.h"

#include "platform/utf8_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <signal.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {

namespace {

std::mutex g_observer_mutex;
std::function<void(std::string_view)> g_observer;

void observe(std::string_view step) {
    std::lock_guard lock(g_observer_mutex);
    if (g_observer) g_observer(step);
}

std::error_code last_error() { return {errno, std::generic_category()}; }

// The umask without changing it: read from /proc, which other threads can't
// race with; only without /proc is it read by setting it back and forth.
mode_t current_umask() {
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

struct TempPlace {
    std::string folder;  // where the temporary goes: the target's folder, or "."
    std::string name;    // the target's final name as text, or empty
};

// The target's folder and final name, taken lexically: a bare name lies in
// ".", and so does a path with no parent (the root); ".." or no final name
// gives an empty name. Bytes that are not UTF-8 become U+FFFD in the name.
TempPlace temp_place(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    TempPlace place;
    std::string last;
    if (p == "/") {
        place.folder = ".";
    } else if (slash == std::string::npos) {
        place.folder = ".";
        last = p;
    } else {
        place.folder = slash == 0 ? "/" : p.substr(0, slash);
        last = p.substr(slash + 1);
    }
    if (last != "." && last != "..") place.name = utf8::lossy(last);
    // Keep ".{name}.vandrel-tmp-{pid}-XXXXXX" within the 255 bytes a file name may
    // have, so a long target name can still be written; cut at a character.
    const size_t max_name =
        255 - std::string_view(".vandrel-tmp--XXXXXX").size() - std::to_string(::getpid()).size() - 1;
    if (place.name.size() > max_name) {
        size_t cut = max_name;
        while (cut > 0 && (static_cast<unsigned char>(place.name[cut]) & 0xC0) == 0x80) --cut;
        place.name.resize(cut);
    }
    return place;
}

// Where a chain of symbolic links ends; the path itself when it is no link.
// A dangling link leads to the name it holds, which is then created.
std::filesystem::path final_target(const std::filesystem::path& path) {
    std::filesystem::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st{};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::error_code ec;
        std::filesystem::path next = std::filesystem::read_symlink(p, ec);
        if (ec) return p;
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return path;  // a loop: the rename then fails or replaces the link, as before
}

// Whether the writer of a temporary may still be at work. A writer holds an
// exclusive lock on its temporary from just after creating it until after
// the rename, and the kernel drops the lock when the writer dies, so a lock
// taken here means nobody is writing. The writer's pid in the name covers the
// moment between the creation and the lock, and file systems without locks:
// while a process of that pid lives (the writer, or another that reuses its
// pid) the file is kept, until no write could still be in progress.
enum class Writer : std::uint8_t { Alive, Gone };

constexpr time_t kNoWriteTakesThisLong = 10 * 60;

// The pid a temporary's name carries: ".{name}.vandrel-tmp-{pid}-XXXXXX";
// none for the older names without one (".{name}.vandrel-tmp-XXXXXX").
std::optional<pid_t> writer_pid(std::string_view rest) {
    if (rest.size() == 6) return std::nullopt;
    if (rest.size() < 8 || rest[rest.size() - 7] != '-') return std::nullopt;
    const std::string_view digits = rest.substr(0, rest.size() - 7);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    long pid = 0;
    for (char c : digits) pid = pid * 10 + (c - '0');
    return pid > 0 ? std::optional<pid_t>(static_cast<pid_t>(pid)) : std::nullopt;
}

bool is_temporary_name(std::string_view rest) {
    const bool suffix_ok = rest.size() >= 6 && rest.substr(rest.size() - 6).find_first_not_of(
                                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") ==
                                                   std::string_view::npos;
    return suffix_ok && (rest.size() == 6 || writer_pid(rest).has_value());
}

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

Writer writer_of(int dir_fd, const char* name, std::string_view rest, const struct stat& st, time_t now) {
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Writer::Alive;  // can't look: not ours to remove
    struct stat opened{};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        ::close(fd);
        return Writer::Alive;
    }
    int locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR) locked = ::flock(fd, LOCK_EX | LOCK_NB);
    const bool held = locked != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // the lock, if taken, goes with it
    if (held) return Writer::Alive;
    if (now - st.st_mtime >= kNoWriteTakesThisLong) return Writer::Gone;
    const std::optional<pid_t> pid = writer_pid(rest);
    if (!pid) return Writer::Alive;  // an older name: only its age tells
    return process_exists(*pid) ? Writer::Alive : Writer::Gone;
}

// Temporaries of earlier writes of the same target whose writer is gone (it
// was killed between create and rename). Only plain files of this user with
// exactly the names a write gives are touched, and never one whose writer
// may still be at work.
void remove_stale_temporaries_in(const TempPlace& place) {
    const std::string prefix = "." + place.name + ".vandrel-tmp-";
    DIR* dir = ::opendir(place.folder.c_str());
    if (!dir) return;
    const time_t now = ::time(nullptr);
    const uid_t me = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix) || !is_temporary_name(name.substr(prefix.size()))) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != me) continue;
        if (writer_of(::dirfd(dir), entry->d_name, name.substr(prefix.size()), st, now) != Writer::Gone) continue;
        // Still the file that was looked at (names are unique, so this is a
        // last check against a name given anew, not a lock).
        struct stat again {};
        if (::fstatat(::dirfd(dir), entry->d_name, &again, AT_SYMLINK_NOFOLLOW) != 0 || again.st_ino != st.st_ino ||
            again.st_dev != st.st_dev)
            continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Creates this write's temporary and locks it, so that no other writer or
// opener takes it for a leftover. A cleaner that removed it in the moment
// before the lock is noticed, and another name is made.
int create_locked_temporary(const TempPlace& place, std::string& path_out) {
    const std::string stem = place.folder + "/." + place.name + ".vandrel-tmp-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0;; ++attempt) {
        std::string tmpl = stem + "XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        int fd = ::mkostemp(buf.data(), O_CLOEXEC | O_NOFOLLOW);  // creates with 0600 and O_EXCL
        if (fd < 0) return -1;
        path_out.assign(buf.data());
        int locked = ::flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR) locked = ::flock(fd, LOCK_EX);
        // Without locks on this file system the pid in the name stands alone.
        struct stat mine{}, named{};
        const bool still_named = ::fstat(fd, &mine) == 0 && ::lstat(path_out.c_str(), &named) == 0 &&
                                 mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
        if (still_named) return fd;
        ::close(fd);
        if (attempt == 4) {
            errno = EAGAIN;
            return -1;
        }
    }
}

std::error_code write_replacing(const std::filesystem::path& target, std::span<const char> bytes,
                                std::optional<mode_t> fixed_mode);

// The error for a write whose target exists and is not a regular file: a
// device, a FIFO or a socket would be replaced by a plain file.
std::error_code not_regular(mode_t mode) {
    if (S_ISLNK(mode)) return std::make_error_code(std::errc::too_many_symbolic_link_levels);  // a loop
    if (S_ISDIR(mode)) return std::make_error_code(std::errc::is_a_directory);
    return std::make_error_code(std::errc::operation_not_supported);
}

}  // namespace

void set_atomic_write_observer(std::function<void(std::string_view step)> observer) {
    std::lock_guard lock(g_observer_mutex);
    g_observer = std::move(observer);
}

void remove_stale_temporaries(const std::filesystem::path& target) {
    const std::string& native = target.native();
    if (native.find('\0') != std::string::npos) return;
    const TempPlace place = temp_place(final_target(target).native());
    if (!place.name.empty()) remove_stale_temporaries_in(place);
}

std::error_code atomic_write(const std::filesystem::path& target, std::span<const char> bytes) {
    return write_replacing(target, bytes, std::nullopt);
}

std::error_code atomic_write_private(const std::filesystem::path& target, std::span<const char> bytes) {
    return write_replacing(target, bytes, mode_t{0600});
}

namespace {

std::error_code write_replacing(const std::filesystem::path& given, std::span<const char> bytes,
                                std::optional<mode_t> fixed_mode) {
    if (given.native().find('\0') != std::string::npos) return std::make_error_code(std::errc::invalid_argument);
    // A link (a settings file kept in a dotfiles folder, say) stays a link:
    // the file it leads to is replaced, in that file's own folder.
    const std::filesystem::path target = final_target(given);
    const std::string& native = target.native();
    const bool through_link = native != given.native();
    // Only a regular file is ever replaced: a link to /dev/zero or a FIFO
    // must not become a plain file.
    if (struct stat existing{}; ::lstat(native.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return not_regular(existing.st_mode);

    const TempPlace place = temp_place(native);
    if (!place.name.empty()) remove_stale_temporaries_in(place);

    // A unique name, created exclusively and never through a link: another user
    // can't redirect the write and two writers can't share one temporary.
    const mode_t mask = current_umask();
    std::string tmp;
    int fd = create_locked_temporary(place, tmp);
    if (fd < 0) return last_error();

    auto fail = [&](std::error_code ec) {
        ::unlink(tmp.c_str());
        ::close(fd);
        return ec;
    };

    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_error());
        }
        if (n == 0) return fail(std::make_error_code(std::errc::io_error));
        done += static_cast<size_t>(n);
    }

    // The new file takes the target's mode (following links), or the usual
    // 0666 less the umask for a new target; set before the rename so it never
    // shows looser permissions than it ends with. A private write fixes the
    // mode of the files it owns, but a file a link leads to is the user's,
    // made by the user with the mode the user chose.
    struct stat st{};
    const bool exists = ::stat(native.c_str(), &st) == 0;
    mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~mask);
    if (fixed_mode && !(exists && through_link)) mode = *fixed_mode;
    ::fchmod(fd, mode);
    // The group too, where the user may set it (a shared project folder).
    if (S_ISREG(st.st_mode) && st.st_gid != ::getegid()) {
        const int refused = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid);  // not the user's group: kept as made
        (void)refused;
    }

    observe("fsync");
    if (::fsync(fd) != 0) return fail(last_error());

    // The lock stays until the rename is done: a temporary complete but not
    // yet renamed is still this writer's.
    observe("rename");
    if (::rename(tmp.c_str(), native.c_str()) != 0) return fail(last_error());
    ::close(fd);  // synced already; the new file is in place whatever close says

    // Make the rename itself durable; a folder that can't be synced is no error.
    int dfd = ::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

}  // namespace

}  // namespace vandrel
