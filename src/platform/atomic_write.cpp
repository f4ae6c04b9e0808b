#include "platform/atomic_write.h"

#include "platform/utf8_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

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
    // Keep ".{name}.vandrel-tmp-XXXXXX" within the 255 bytes a file name may
    // have, so a long target name can still be written; cut at a character.
    constexpr size_t max_name = 255 - std::string_view(".vandrel-tmp-XXXXXX").size() - 1;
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

// A temporary of an earlier write of the same target that never finished
// (the writer was killed between create and rename) is removed once it is
// older than any write still in progress could be. Only plain files of this
// user with exactly the name mkostemp gives are touched.
void remove_stale_temporaries(const TempPlace& place) {
    constexpr time_t stale_after = 10 * 60;
    const std::string prefix = "." + place.name + ".vandrel-tmp-";
    DIR* dir = ::opendir(place.folder.c_str());
    if (!dir) return;
    const time_t now = ::time(nullptr);
    const uid_t me = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != me || now - st.st_mtime < stale_after) continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// How a write treats a link at the target's path.
enum class Links : std::uint8_t {
    Follow,  // the file a chain of links ends at is replaced
    Refuse,  // a link (or anything but a regular file) at the path is left alone
};

std::error_code write_replacing(const std::filesystem::path& target, std::span<const char> bytes,
                                std::optional<mode_t> fixed_mode, Links links);

// The error for a write whose target exists and is not a regular file: a
// device, a FIFO or a socket would be replaced by a plain file.
std::error_code not_regular(mode_t mode) {
    if (S_ISLNK(mode)) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    if (S_ISDIR(mode)) return std::make_error_code(std::errc::is_a_directory);
    return std::make_error_code(std::errc::operation_not_supported);
}

}  // namespace

void set_atomic_write_observer(std::function<void(std::string_view step)> observer) {
    std::lock_guard lock(g_observer_mutex);
    g_observer = std::move(observer);
}

std::error_code atomic_write(const std::filesystem::path& target, std::span<const char> bytes) {
    return write_replacing(target, bytes, std::nullopt, Links::Follow);
}

std::error_code atomic_write_private(const std::filesystem::path& target, std::span<const char> bytes) {
    return write_replacing(target, bytes, mode_t{0600}, Links::Refuse);
}

namespace {

std::error_code write_replacing(const std::filesystem::path& given, std::span<const char> bytes,
                                std::optional<mode_t> fixed_mode, Links links) {
    if (given.native().find('\0') != std::string::npos) return std::make_error_code(std::errc::invalid_argument);
    // A link (a settings file kept in a dotfiles folder, say) stays a link:
    // the file it leads to is replaced, in that file's own folder.
    const std::filesystem::path target = links == Links::Follow ? final_target(given) : given;
    const std::string& native = target.native();
    // Only a regular file is ever replaced: a link to /dev/zero or a FIFO
    // must not become a plain file.
    if (struct stat existing{}; ::lstat(native.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return not_regular(existing.st_mode);

    const TempPlace place = temp_place(native);
    if (!place.name.empty()) remove_stale_temporaries(place);

    // A unique name, created exclusively and never through a link: another user
    // can't redirect the write and two writers can't share one temporary.
    std::string tmpl = place.folder + "/." + place.name + ".vandrel-tmp-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const mode_t mask = current_umask();
    int fd = ::mkostemp(buf.data(), O_CLOEXEC | O_NOFOLLOW);  // creates with 0600 and O_EXCL
    if (fd < 0) return last_error();
    std::string tmp(buf.data());

    auto fail = [&](std::error_code ec) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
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
    // shows looser permissions than it ends with.
    struct stat st{};
    mode_t mode = (::stat(native.c_str(), &st) == 0) ? (st.st_mode & 07777) : (0666 & ~mask);
    if (fixed_mode) mode = *fixed_mode;
    ::fchmod(fd, mode);
    // The group too, where the user may set it (a shared project folder).
    if (S_ISREG(st.st_mode) && st.st_gid != ::getegid()) {
        const int refused = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid);  // not the user's group: kept as made
        (void)refused;
    }

    observe("fsync");
    if (::fsync(fd) != 0) return fail(last_error());
    if (::close(fd) != 0) {
        fd = -1;
        return fail(last_error());
    }
    fd = -1;

    observe("rename");
    if (::rename(tmp.c_str(), native.c_str()) != 0) return fail(last_error());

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
