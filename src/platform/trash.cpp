#include "platform/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/xdg.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
constexpr size_t kNameMax = 255;  // bytes of one file name on the file systems in use
constexpr unsigned kMaxAttempts = 10000;

std::string quoted(const fs::path& p) { return "“" + path_text(p) + "”"; }

// Safe on any thread, unlike strerror.
std::string errno_text(const fs::path& p, int err) { return path_text(p) + ": " + std::generic_category().message(err); }

// Makes `dir` with mode 0700 unless it exists. `strict` refuses a link and a
// folder of another user; otherwise a link to a folder is fine (the user's
// own trash may live elsewhere).
std::expected<void, std::string> private_dir(const fs::path& dir, bool strict, uid_t uid) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text(dir, errno));
    struct stat st{};
    if ((strict ? ::lstat(dir.c_str(), &st) : ::stat(dir.c_str(), &st)) != 0)
        return std::unexpected(errno_text(dir, errno));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(quoted(dir) + " is not a folder");
    if (strict && st.st_uid != uid) return std::unexpected(quoted(dir) + " belongs to another user");
    return {};
}

std::expected<void, std::string> trash_subdirs(const fs::path& trash_dir, bool strict, uid_t uid) {
    if (auto r = private_dir(trash_dir / "files", strict, uid); !r) return r;
    return private_dir(trash_dir / "info", strict, uid);
}

// The name inside the trash for the n-th try (n from 1): "x.rkt", then
// "x.2.rkt", "x.3.rkt"…; the stem is cut so that the name with ".trashinfo"
// still fits one file name.
std::string candidate_name(const std::string& name, unsigned n) {
    std::string stem = name, ext;
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    const std::string suffix = n > 1 ? "." + std::to_string(n) : "";
    const size_t room = kNameMax - kInfoSuffix.size();
    if (stem.size() + suffix.size() + ext.size() > room) {
        if (ext.size() + suffix.size() >= room) ext.clear();
        size_t keep = room - suffix.size() - ext.size();
        if (keep > stem.size()) keep = stem.size();
        // Not inside a UTF-8 sequence: back up over continuation bytes.
        while (keep > 0 && keep < stem.size() && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
        stem.resize(keep);
    }
    return stem + suffix + ext;
}

// The absolute path of what `path` names, its folders with links resolved
// and its last component kept as it is (a link moves, not its target).
std::expected<fs::path, std::string> original_path(const fs::path& path) {
    std::string s = path.native();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    if (s.empty()) return std::unexpected(std::string("no path to move to the Trash"));
    const fs::path p(s);
    std::error_code ec;
    const std::string last = p.filename().native();
    fs::path real;
    if (last == "." || last == ".." || last == "/") {
        real = fs::canonical(p, ec);
    } else {
        const fs::path parent = p.has_parent_path() ? p.parent_path() : fs::path(".");
        real = fs::canonical(parent, ec) / last;
    }
    if (ec) return std::unexpected(path_text(path) + ": " + ec.message());
    if (real == real.root_path()) return std::unexpected(std::string("the root folder cannot be moved to the Trash"));
    return real;
}

// The nearest folder at or above `p` that exists, for the device its
// trash would be made on.
bool nearest_existing(fs::path p, struct stat& st) {
    while (true) {
        if (::stat(p.c_str(), &st) == 0) return true;
        if (!p.has_parent_path() || p.parent_path() == p) return false;
        p = p.parent_path();
    }
}

}  // namespace

namespace trash {

std::string encode_path(const std::string& absolute_path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(absolute_path.size());
    for (const unsigned char c : absolute_path) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::strchr("-_.!~*'()/", c) != nullptr;
        if (keep && c != 0) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string deletion_date(std::time_t when) {
    struct tm local{};
    ::localtime_r(&when, &local);
    char buf[32];
    const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    return std::string(buf, n);
}

fs::path mount_top(const fs::path& dir) {
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0) return dir;
    fs::path top = dir;
    while (top.has_parent_path() && top.parent_path() != top) {
        struct stat up{};
        if (::stat(top.parent_path().c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
        top = top.parent_path();
    }
    return top;
}

std::expected<fs::path, std::string> topdir_trash(const fs::path& topdir, uid_t uid) {
    const std::string id = std::to_string(uid);
    const fs::path shared = topdir / ".Trash";
    struct stat st{};
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const fs::path mine = shared / id;
        if (private_dir(mine, true, uid) && trash_subdirs(mine, true, uid)) return mine;
    }
    const fs::path own = topdir / (".Trash-" + id);
    if (auto r = private_dir(own, true, uid); !r) return std::unexpected(r.error());
    if (auto r = trash_subdirs(own, true, uid); !r) return std::unexpected(r.error());
    return own;
}

std::expected<void, std::string> move_into(const fs::path& original, const fs::path& trash_dir) {
    if (auto r = private_dir(trash_dir, false, ::getuid()); !r) return r;
    if (auto r = trash_subdirs(trash_dir, false, ::getuid()); !r) return r;
    const fs::path files = trash_dir / "files";
    const fs::path info = trash_dir / "info";

    struct stat from{}, to{};
    if (::lstat(original.c_str(), &from) != 0) return std::unexpected(errno_text(original, errno));
    if (::stat(files.c_str(), &to) != 0) return std::unexpected(errno_text(files, errno));
    if (from.st_dev != to.st_dev) return std::unexpected(quoted(original) + " is on another file system than the Trash");

    const std::string record = "[Trash Info]\nPath=" + encode_path(original.native()) +
                               "\nDeletionDate=" + deletion_date(std::time(nullptr)) + "\n";
    const std::string name = original.filename().native();
    for (unsigned n = 1; n <= kMaxAttempts; ++n) {
        const std::string cand = candidate_name(name, n);
        const fs::path info_file = info / (cand + std::string(kInfoSuffix));
        // The record is claimed first: whoever makes it owns the name.
        const int fd = ::open(info_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(errno_text(info_file, errno));
        }
        const fs::path target = files / cand;
        struct stat taken{};
        if (::lstat(target.c_str(), &taken) == 0) {
            // Left over without a record: keep it, take the next name.
            ::close(fd);
            ::unlink(info_file.c_str());
            continue;
        }
        const int write_err = write_fully(fd, record);
        if (::close(fd) != 0 || write_err != 0) {
            ::unlink(info_file.c_str());
            return std::unexpected(errno_text(info_file, write_err != 0 ? write_err : errno));
        }
        if (const int err = rename_no_replace(original, target); err != 0) {
            ::unlink(info_file.c_str());
            if (err == EEXIST) continue;
            return std::unexpected(errno_text(original, err));
        }
        return {};
    }
    return std::unexpected("no free name in the Trash for " + quoted(original));
}

}  // namespace trash

std::expected<void, std::string> move_to_trash(const fs::path& path) {
    auto original = original_path(path);
    if (!original) return std::unexpected(original.error());
    struct stat st{}, parent{};
    if (::lstat(original->c_str(), &st) != 0) return std::unexpected(errno_text(path, errno));
    if (::stat(original->parent_path().c_str(), &parent) != 0) return std::unexpected(errno_text(path, errno));
    if (parent.st_dev != st.st_dev) return std::unexpected(quoted(*original) + " is a mount point");

    // The home trash when it lies on the path's file system.
    if (auto data = xdg::data_home()) {
        const fs::path home_trash = *data / "Trash";
        struct stat there{};
        if (nearest_existing(home_trash / "files", there) && there.st_dev == st.st_dev) {
            std::error_code ec;
            fs::create_directories(*data, ec);
            if (ec) return std::unexpected(path_text(*data) + ": " + ec.message());
            return trash::move_into(*original, home_trash);
        }
    }
    // Else the trash at the top of the path's own mount.
    auto dir = trash::topdir_trash(trash::mount_top(original->parent_path()), ::getuid());
    if (!dir) return std::unexpected(dir.error());
    return trash::move_into(*original, *dir);
}

}  // namespace vandrel
