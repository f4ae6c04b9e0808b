/*
 * Runs a child process behind three pipes and exchanges lines with it. Starting it puts the child
 * at the head of its own process group and keeps the parent's pipe ends; reading a line and
 * waiting for the exit both collect stderr into one buffer meanwhile, so a child that writes much
 * there does not stall on a full pipe. The pid, the reaped flag and the saved wait status are
 * shared by the exit wait and the group kill: whichever reaps the child first sets the flag. Two
 * free helpers write files and make a temporary folder.
 */
#include "support/racket_pipe.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "support/wait.h"

extern char** environ;

namespace vandrel::test {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> merged_env(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        for (const auto& x : extra) {
            auto eq = x.find('=');
            // The compared prefix includes the '=', so an extra "FOO=1" (eq 3, prefix "FOO=")
            // drops an inherited "FOO=2" but leaves "FOOBAR=2".
            if (entry.substr(0, eq + 1) == std::string_view(x).substr(0, eq + 1)) replaced = true;
        }
        if (!replaced) env.emplace_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The pointers lead into the strings of `v`, which must outlive the result and stay unchanged; the
// closing null ends the array for posix_spawnp.
std::vector<char*> c_strings(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Spawns argv in its own process group with SIGPIPE back at its default.
// Each of the fds may be -1 (inherit).
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& extra_env, int in_fd,
            int out_fd, int err_fd, const std::vector<int>& close_fds) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // dup2 leaves close-on-exec off on the copies, so the child keeps 0, 1 and 2 while the
    // original pipe ends close by themselves.
    if (in_fd >= 0) posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    if (err_fd >= 0) posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
    for (int fd : close_fds) posix_spawn_file_actions_addclose(&fa, fd);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t def;
    sigemptyset(&def);
    // An ignored signal stays ignored across exec, and start ignores SIGPIPE in this process;
    // without the reset the child would inherit that.
    sigaddset(&def, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &def);
    // Group 0 makes the child's own pid the group id, which is why kill_group can signal -pid_.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    auto env = merged_env(extra_env);
    auto cargv = c_strings(argv);
    auto cenv = c_strings(env);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, cargv[0], &fa, &attr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

std::unique_ptr<RacketPipe> RacketPipe::start(const std::vector<std::string>& argv,
                                              const std::vector<std::string>& extra_env) {
    std::signal(SIGPIPE, SIG_IGN);  // a dead child must not kill the test
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0) return nullptr;
    if (pipe2(out, O_CLOEXEC) != 0) return nullptr;
    if (pipe2(err, O_CLOEXEC) != 0) return nullptr;
    // The child's ends are closed here right after the spawn; while this process held out[1],
    // reading stdout would never meet its end.
    pid_t pid = spawn(argv, extra_env, in[0], out[1], err[1], {});
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return nullptr;
    }
    std::unique_ptr<RacketPipe> p(new RacketPipe);
    p->pid_ = pid;
    p->in_ = in[1];
    p->out_ = out[0];
    p->err_ = err[0];
    // drain_stderr reads until nothing is left and would hang on a blocking pipe. Stdin stays
    // blocking, so send waits while the pipe is full.
    fcntl(p->out_, F_SETFL, O_NONBLOCK);
    fcntl(p->err_, F_SETFL, O_NONBLOCK);
    return p;
}

RacketPipe::~RacketPipe() {
    kill_group();
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
}

void RacketPipe::kill_group() {
    // Once reaped, the pid may belong to another process, so nothing is signalled any more.
    if (pid_ > 0 && !reaped_) {
        ::kill(-pid_, SIGKILL);
        if (waitpid(pid_, &status_, 0) == pid_) reaped_ = true;
    }
}

bool RacketPipe::send(std::string_view line) {
    if (in_ < 0) return false;
    std::string data(line);
    data.push_back('\n');
    size_t done = 0;
    // One write may take only part of the data; the loop goes on from `done`.
    while (done < data.size()) {
        ssize_t n = ::write(in_, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void RacketPipe::close_stdin() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

void RacketPipe::close_stdout() {
    if (out_ >= 0) ::close(out_);
    out_ = -1;
    // Lines already buffered can still be read; after them read_line returns none at once.
    out_eof_ = true;
}

void RacketPipe::drain_stderr(int timeout_ms) {
    pollfd p{err_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(err_, buf, sizeof buf);
        if (n <= 0) break;
        err_buf_.append(buf, static_cast<size_t>(n));
    }
}

std::optional<std::string> RacketPipe::read_line(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // Buffered lines come first, even with no time left or after the end of output. From
        // "a\nb" it returns "a"; "b" stays in the buffer until its newline arrives.
        auto nl = out_buf_.find('\n');
        if (nl != std::string::npos) {
            std::string line = out_buf_.substr(0, nl);
            out_buf_.erase(0, nl + 1);
            return line;
        }
        if (out_eof_) return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        // Waits at most 100 ms a turn: with 250 ms left it polls for 100, with 40 left for 40.
        int r = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 100)));
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (fds[1].revents) drain_stderr(0);
        // A hang-up without data also sets revents; the read then returns 0 and marks the end.
        if (fds[0].revents) {
            char buf[65536];
            ssize_t n = ::read(out_, buf, sizeof buf);
            if (n > 0) out_buf_.append(buf, static_cast<size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR)) out_eof_ = true;
        }
    }
}

std::string RacketPipe::stderr_text() {
    drain_stderr(0);
    return err_buf_;
}

std::optional<int> RacketPipe::wait_exit(std::chrono::milliseconds timeout) {
    if (reaped_) return decode_status(status_);
    const bool ended = wait_until([&] {
        // Reaping here keeps the status for later calls, which return it without waiting.
        if (waitpid(pid_, &status_, WNOHANG) == pid_) return reaped_ = true;
        drain_stderr(0);
        return false;
    }, timeout, std::chrono::milliseconds(10));
    if (!ended) return std::nullopt;
    return decode_status(status_);
}

bool install_files(const std::string& dir,
                   const std::vector<std::pair<std::string, std::string_view>>& files) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (const auto& [name, text] : files) {
        std::ofstream f(dir + "/" + name, std::ios::binary | std::ios::trunc);
        f.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Also catches a folder that could not be made, as the file then fails to open. Files
        // written earlier stay.
        if (!f) return false;
    }
    return true;
}

std::string make_temp_dir(const std::string& stem) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + stem + "-XXXXXX";
    // mkdtemp fills in the X's in place, so it needs a writable, null-terminated copy; on failure
    // the result is empty.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return {};
    return std::string(buf.data());
}

}  // namespace vandrel::test
