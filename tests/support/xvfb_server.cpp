#include "support/xvfb_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include "support/wait.h"

namespace vandrel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t spawn_logged(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log,
                   const fs::path& stdin_file, const fs::path& cwd) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, stdin_file.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

std::string x_display_state(const std::string& display) {
    const std::string n = display.substr(display.find(':') + 1);
    std::string out = "display " + display + ": socket ";
    out += fs::exists("/tmp/.X11-unix/X" + n) ? "present" : "missing";
    std::ifstream lock("/tmp/.X" + n + "-lock");
    long owner = 0;
    if (!(lock >> owner)) return out + ", no lock";
    const bool alive = kill(static_cast<pid_t>(owner), 0) == 0;
    return out + ", lock names " + std::to_string(owner) + (alive ? " (alive)" : " (gone)");
}

std::optional<int> wait_child(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    if (!wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit, 10ms)) return std::nullopt;
    return status;
}

bool run_ok(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log,
            std::chrono::milliseconds limit, const fs::path& stdin_file) {
    const pid_t pid = spawn_logged(argv, env, log, stdin_file);
    if (pid <= 0) return false;
    auto st = wait_child(pid, limit);
    if (!st) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return false;
    }
    return WIFEXITED(*st) && WEXITSTATUS(*st) == 0;
}

bool clipboard_serves(const std::string& display, const fs::path& file, const std::string& target,
                      const fs::path& work_dir, std::chrono::milliseconds limit) {
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "DISPLAY=" + display};
    std::vector<std::string> out = {"xclip", "-o", "-selection", "clipboard"};
    if (!target.empty()) out.insert(out.end(), {"-t", target});
    const std::string wanted = read_file(file);
    const fs::path back = work_dir / "xclip-back";
    return wait_until(
        [&] {
            std::error_code ec;
            fs::remove(back, ec);
            return run_ok(out, env, back, limit) && read_file(back) == wanted;
        },
        limit, std::chrono::milliseconds(50));
}

bool send_close_request(const std::string& display, std::uint32_t window) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    struct Close {
        xcb_connection_t* c;
        ~Close() { xcb_disconnect(c); }
    } close{c};
    if (xcb_connection_has_error(c)) return false;
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    const xcb_atom_t protocols = atom("WM_PROTOCOLS"), delete_window = atom("WM_DELETE_WINDOW");
    if (protocols == XCB_ATOM_NONE || delete_window == XCB_ATOM_NONE) return false;
    // Sent as the events xcb writes: 32 bytes.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = delete_window;
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message)));
    const bool sent = error == nullptr;
    std::free(error);
    return sent;
}

bool offer_with_xclip(const std::string& display, const fs::path& file, const std::string& target,
                      const fs::path& work_dir, std::chrono::milliseconds limit) {
    // No target: xclip's own (text).
    std::vector<std::string> in = {"xclip", "-selection", "clipboard", "-i", file.string()};
    if (!target.empty()) in.insert(in.begin() + 3, {"-t", target});
    if (!run_ok(in, {"PATH=/usr/bin:/bin", "DISPLAY=" + display}, work_dir / "xclip.log", limit)) return false;
    return clipboard_serves(display, file, target, work_dir, limit);
}

namespace {

// Starts Xvfb so that it ends with the test process even when that process
// never reaches its destructors (a crash, a timeout's kill): it is told to
// stop when its parent dies. Everything the child needs is built before the
// fork, which leaves it only calls safe in a copy of a threaded process.
pid_t spawn_server(const std::vector<std::string>& argv, const fs::path& log) {
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    char path_env[] = "PATH=/usr/bin:/bin";
    char* env[] = {path_env, nullptr};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid < 0 ? -1 : pid;
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
    execve("/usr/bin/Xvfb", a.data(), env);
    _exit(127);
}

}  // namespace

XvfbServer& XvfbServer::shared() {
    static XvfbServer x("1600x1000x24");
    return x;
}

std::unique_ptr<XvfbServer> XvfbServer::start(const std::string& screen) {
    std::unique_ptr<XvfbServer> x(new XvfbServer(screen));
    if (!x->ok()) return nullptr;
    return x;
}

XvfbServer::XvfbServer(const std::string& screen) {
    for (int n = 420 + getpid() % 200; n < 900; ++n) {
        const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") || fs::exists(socket)) continue;
        number_ = n;
        log_ = fs::temp_directory_path() / ("xvfb-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".log");
        // -noreset: by default the server resets itself each time its last
        // client leaves (the xset below, every screenshot and xdotool run
        // while the program is not up), and a program connecting during
        // such a reset on a loaded machine can be turned away.
        pid_ = spawn_server({"Xvfb", display(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, log_);
        if (pid_ <= 0) return;
        // Another test process may have picked the same number at the same
        // moment: the display is ours only once its lock file names our server.
        const fs::path lock = "/tmp/.X" + std::to_string(n) + "-lock";
        const auto lock_owner = [&]() -> pid_t {
            std::ifstream in(lock);
            long owner = 0;
            return in >> owner ? static_cast<pid_t>(owner) : 0;
        };
        bool ours = false;
        wait_until([&] {
            if (wait_child(pid_, 0ms)) {  // another server took the number first
                pid_ = -1;
                return true;
            }
            const pid_t owner = lock_owner();
            if (owner > 0 && owner != pid_) return true;  // taken by another server; ours gives up
            return ours = owner == pid_ && fs::exists(socket);
        }, 10s);
        if (pid_ > 0 && ours) {
            // A key whose release comes late on a loaded machine would
            // repeat: tests see each key they send exactly once. The server
            // counts as up once this first client gets through: its socket
            // can exist a moment before it takes connections, and on a
            // loaded machine its start (it compiles its keymap) can take many
            // seconds. A server left repeating keys is none for the tests.
            const std::vector<std::string> xset{"xset", "-display", display(), "r", "off"};
            if (wait_until([&] { return run_ok(xset, {"PATH=/usr/bin:/bin"}, log_, 30s); }, 90s, 50ms)) return;
            std::fprintf(stderr, "Xvfb %s: its key repeat could not be switched off\n", display().c_str());
            stop();
            return;
        }
        stop();
    }
}

void XvfbServer::stop() {
    if (!log_.empty()) {
        std::error_code ec;
        fs::remove(log_, ec);
        log_.clear();
    }
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!wait_child(pid_, 5s)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

std::optional<Screenshot> take_screenshot(const std::string& display, const fs::path& work_dir) {
    const fs::path shot = work_dir / "screenshot.ppm";
    fs::remove(shot);
    if (!run_ok({"import", "-display", display, "-window", "root", "-depth", "8", "ppm:" + shot.string()},
                {"PATH=/usr/bin:/bin:/usr/local/bin"}, work_dir / "import.log", 30s))
        return std::nullopt;
    std::ifstream in(shot, std::ios::binary);
    std::string magic;
    int maxval = 0;
    Screenshot img;
    if (!(in >> magic >> img.w >> img.h >> maxval) || magic != "P6" || maxval != 255) return std::nullopt;
    in.get();
    img.rgb.resize(static_cast<size_t>(img.w) * img.h * 3);
    if (!in.read(reinterpret_cast<char*>(img.rgb.data()), static_cast<std::streamsize>(img.rgb.size())))
        return std::nullopt;
    return img;
}

}  // namespace vandrel::test
