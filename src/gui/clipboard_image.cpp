#include "gui/clipboard_image.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace vandrel::gui {

namespace {

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::optional<std::string> find_on_path(const std::string& path, const std::string& program) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace

ClipboardSession clipboard_session_from_process() {
    return {env_or_empty("WAYLAND_DISPLAY"), env_or_empty("DISPLAY"), env_or_empty("PATH")};
}

std::optional<std::vector<std::string>> clipboard_image_command(const ClipboardSession& s) {
    if (!s.wayland_display.empty())
        if (auto wl = find_on_path(s.path, "wl-paste"))
            return std::vector<std::string>{*wl, "--no-newline", "--type", "image/png"};
    if (!s.x_display.empty())
        if (auto xclip = find_on_path(s.path, "xclip"))
            return std::vector<std::string>{*xclip, "-selection", "clipboard", "-t", "image/png", "-o"};
    return std::nullopt;
}

std::expected<std::string, std::string> capture_output(const std::vector<std::string>& argv,
                                                       std::chrono::milliseconds timeout, size_t max_bytes) {
    if (argv.empty()) return std::unexpected(std::string("nothing to run"));
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string("could not make a pipe"));
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return std::unexpected("could not start " + argv[0]);
    }

    std::string out;
    std::string failure;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            failure = argv[0] + " did not answer in time";
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) continue;
        const ssize_t got = read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (out.size() + static_cast<size_t>(got) > max_bytes) {
            failure = "the clipboard's image is too large";
            break;
        }
        out.append(buf, static_cast<size_t>(got));
    }
    close(fds[0]);
    if (!failure.empty()) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (!failure.empty()) return std::unexpected(failure);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected(argv[0] + " failed");
    return out;
}

std::expected<RgbaImage, std::string> read_clipboard_image(const ClipboardSession& session,
                                                          std::chrono::milliseconds timeout) {
    auto cmd = clipboard_image_command(session);
    if (!cmd) return std::unexpected(std::string());
    auto bytes = capture_output(*cmd, timeout, kMaxClipboardImageBytes);
    // The tools fail when the clipboard offers no PNG: no picture, no complaint.
    if (!bytes) return std::unexpected(bytes.error().ends_with(" failed") ? std::string() : bytes.error());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes->data());
    const std::span<const uint8_t> span(data, bytes->size());
    // Some owners answer every target with their text: that is no picture.
    if (!sniff_image_format(span)) return std::unexpected(std::string());
    return decode_image(span);
}

}  // namespace vandrel::gui
