/*
 * Opens a pseudo-terminal, starts a program on its slave side and hands back the master end with
 * the child's process id. `open_pty` gathers the command line, environment and window size, and
 * `Pty` closes the master on the error paths after it is opened. The size is set before the child
 * starts, and the master turns non-blocking afterwards.
 */
#include "terminal/pty.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/subprocess.h"

extern char** environ;

namespace vandrel::terminal {

namespace {
std::error_code pty_last_error() { return {errno, std::generic_category()}; }

winsize to_winsize(TextAreaSize s) {
    winsize ws{};
    ws.ws_row = s.lines;
    ws.ws_col = s.columns;
    ws.ws_xpixel = static_cast<unsigned short>(unsigned(s.columns) * s.cell_width);
    ws.ws_ypixel = static_cast<unsigned short>(unsigned(s.lines) * s.cell_height);
    return ws;
}
}  // namespace

// Closes the descriptor held so far, then takes the other's and leaves -1 there, so the two
// objects never close the same one.
Pty& Pty::operator=(Pty&& other) noexcept {
    if (this != &other) {
        close_master();
        master_ = std::exchange(other.master_, -1);
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

Pty::~Pty() { close_master(); }

// Resetting to -1 makes a second call, such as the destructor's after an explicit close, do
// nothing.
void Pty::close_master() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

std::string default_shell() {
    if (const char* shell = std::getenv("SHELL"); shell && *shell) return shell;
    std::vector<char> buf(4096);
    passwd pw{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with `found` null, so both are checked. The strings of `pw`
    // lie in `buf`; the returned std::string copies the shell before `buf` goes away.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_shell &&
        *found->pw_shell)
        return found->pw_shell;
    return "/bin/sh";
}

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& additions,
                                           std::uint64_t window_id) {
    std::vector<std::pair<std::string, std::string>> set = additions;
    set.emplace_back("WINDOWID", std::to_string(window_id));
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        // An entry without '=' counts as a name as a whole, because `substr` accepts npos as the
        // length.
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // With TERM=xterm-256color in `set`, an inherited TERM=dumb is dropped here and the new
        // value is appended below, so the child doesn't see both.
        for (const auto& [k, v] : set) replaced = replaced || k == name;
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [k, v] : set) env.push_back(k + "=" + v);
    return env;
}

std::expected<Pty, std::error_code> open_pty(const PtyOptions& options, TextAreaSize size, std::uint64_t window_id) {
    // Both of our ends are close-on-exec from the start, so no other child
    // started meanwhile inherits them.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return std::unexpected(pty_last_error());
    Pty pty(master, -1);
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0)
        return std::unexpected(pty_last_error());
    // Our copy of the slave keeps the PTY from hanging up before the child
    // has opened it.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return std::unexpected(pty_last_error());
    const winsize ws = to_winsize(size);
    ::ioctl(master, TIOCSWINSZ, &ws);

    std::vector<std::string> argv;
    if (options.program) {
        argv.push_back(options.program->program);
        argv.insert(argv.end(), options.program->args.begin(), options.program->args.end());
    } else {
        argv.push_back(default_shell());
    }
    SpawnOptions spawn;
    spawn.controlling_terminal = std::filesystem::path(name);
    spawn.cwd = options.working_directory;
    spawn.env = child_environment(options.env, window_id);
    auto pid = spawn_process(argv, spawn);
    ::close(slave);
    if (!pid) return std::unexpected(pid.error());
    // Reads the flags first so that adding O_NONBLOCK keeps the others.
    const int flags = ::fcntl(master, F_GETFL);
    ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
    // `release` empties the local owner; otherwise its destructor would close the descriptor being
    // returned.
    return Pty(pty.release(), *pid);
}

bool resize_pty(int master, TextAreaSize size) {
    const winsize ws = to_winsize(size);
    return ::ioctl(master, TIOCSWINSZ, &ws) == 0;
}

}  // namespace vandrel::terminal
