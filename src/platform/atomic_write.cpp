#include "platform/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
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

mode_t current_umask() {
    // umask can only be read by setting it; done once, before other threads write files.
    static const mode_t mask = [] {
        mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

}  // namespace

void set_atomic_write_observer(std::function<void(std::string_view step)> observer) {
    std::lock_guard lock(g_observer_mutex);
    g_observer = std::move(observer);
}

std::error_code atomic_write(const std::filesystem::path& target, std::span<const char> bytes) {
    const std::string& native = target.native();
    if (native.find('\0') != std::string::npos) return std::make_error_code(std::errc::invalid_argument);

    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = target.has_root_path() && !target.has_relative_path() ? target : ".";
    std::string name = target.has_filename() && target.filename() != ".." && target.filename() != "."
                           ? target.filename().native()
                           : std::string();

    // A unique name, created exclusively and never through a link: another user
    // can't redirect the write and two writers can't share one temporary.
    std::string tmpl = (folder / ("." + name + ".vandrel-tmp-XXXXXX")).native();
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
    ::fchmod(fd, mode);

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
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

}  // namespace vandrel
