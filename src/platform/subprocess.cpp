#include "platform/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace vandrel {

namespace {

std::vector<char*> c_strings(const std::vector<std::string>& v) {
    std::vector<char*> out;
    out.reserve(v.size() + 1);
    for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

void add_stream(posix_spawn_file_actions_t& fa, int fd, int target, int open_flags) {
    if (fd == kInheritStream) return;
    if (fd == kNullStream) {
        posix_spawn_file_actions_addopen(&fa, target, "/dev/null", open_flags, 0);
    } else {
        posix_spawn_file_actions_adddup2(&fa, fd, target);
    }
}

std::error_code errno_code(int e) { return {e, std::generic_category()}; }

}  // namespace

std::expected<pid_t, std::error_code> spawn_process(const std::vector<std::string>& argv,
                                                    const SpawnOptions& options) {
    if (argv.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    auto cargv = c_strings(argv);
    std::vector<char*> cenv;
    if (options.env) cenv = c_strings(*options.env);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (options.controlling_terminal) {
        // The child calls setsid before the file actions run, so this open
        // (without O_NOCTTY) makes the device its controlling terminal.
        posix_spawn_file_actions_addopen(&fa, 0, options.controlling_terminal->c_str(), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&fa, 0, 1);
        posix_spawn_file_actions_adddup2(&fa, 0, 2);
    } else {
        add_stream(fa, options.stdin_fd, 0, O_RDONLY);
        add_stream(fa, options.stdout_fd, 1, O_WRONLY);
        add_stream(fa, options.stderr_fd, 2, O_WRONLY);
    }
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&fa, options.cwd->c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.controlling_terminal) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (options.own_process_group) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);

    char** envp = options.env ? cenv.data() : environ;
    const char* program = options.program ? options.program->c_str() : cargv[0];
    pid_t pid = -1;
    const int rc = options.search_path ? ::posix_spawnp(&pid, program, &fa, &attr, cargv.data(), envp)
                                       : ::posix_spawn(&pid, program, &fa, &attr, cargv.data(), envp);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::unexpected(errno_code(rc));
    return pid;
}

std::expected<int, std::error_code> wait_process(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(errno_code(errno));
    }
    return status;
}

std::expected<ProcessOutput, RunError> run_capture(const std::vector<std::string>& argv,
                                                   const CaptureOptions& options) {
    if (argv.empty())
        return std::unexpected(RunError{RunFailure::Start, std::make_error_code(std::errc::invalid_argument)});
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(RunError{RunFailure::Pipe, errno_code(errno)});

    SpawnOptions spawn = options.spawn;
    (options.read_errors ? spawn.stderr_fd : spawn.stdout_fd) = fds[1];
    auto pid = spawn_process(argv, spawn);
    ::close(fds[1]);
    if (!pid) {
        ::close(fds[0]);
        return std::unexpected(RunError{RunFailure::Start, pid.error()});
    }

    ProcessOutput result;
    std::optional<RunFailure> failure;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout.value_or(std::chrono::milliseconds(0));
    char buf[65536];
    for (;;) {
        int wait_ms = -1;
        if (options.timeout) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                failure = RunFailure::TimedOut;
                break;
            }
            wait_ms = static_cast<int>(left.count());
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, wait_ms);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;  // interrupted, or the time is up (seen above)
        const ssize_t got = ::read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (options.max_bytes && result.out.size() + static_cast<std::size_t>(got) > *options.max_bytes) {
            failure = RunFailure::TooMuchOutput;
            break;
        }
        result.out.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    if (failure) ::kill(*pid, SIGKILL);
    auto status = wait_process(*pid);
    if (failure) return std::unexpected(RunError{*failure, {}});
    if (!status) return std::unexpected(RunError{RunFailure::Wait, status.error()});
    result.exit_code = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    return result;
}

}  // namespace vandrel
