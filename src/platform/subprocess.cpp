/*
 * Starts children through posix_spawn and, for captured runs, pumps one output stream through a
 * pipe under optional time and size limits. spawn_process turns the options into file actions and
 * attributes; run_capture puts its pipe into those options, lists the child, reads, kills on
 * failure, unlists and then reaps. The list is shared with end_captured_children under one mutex,
 * and the environment is guarded by another. run_capture takes the list mutex first and the
 * environment mutex inside it, so a thread holding the environment lock must not start a child
 * that inherits the environment.
 */
#include "platform/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

extern char** environ;

namespace vandrel {

namespace {

// The pointers refer into the strings of `v`, so `v` must stay alive and unchanged while the array
// is in use. The closing null is the end mark the exec family expects.
std::vector<char*> c_strings(const std::vector<std::string>& v) {
    std::vector<char*> out;
    out.reserve(v.size() + 1);
    for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Inheriting needs no action, because a descriptor that is not touched passes to the child as it
// is.
void add_stream(posix_spawn_file_actions_t& fa, int fd, int target, int open_flags) {
    if (fd == kInheritStream) return;
    if (fd == kNullStream) {
        posix_spawn_file_actions_addopen(&fa, target, "/dev/null", open_flags, 0);
    } else {
        posix_spawn_file_actions_adddup2(&fa, fd, target);
    }
}

std::error_code errno_code(int e) { return {e, std::generic_category()}; }

// The children run_capture waits for, with whether each leads its own process
// group. A child stays listed until it has ended but is not yet reaped, so a
// listed process id never belongs to another process.
struct CapturedChildren {
    std::mutex mutex;
    std::map<pid_t, bool> running;
};

CapturedChildren& captured_children() {
    static auto* children = new CapturedChildren;  // never destroyed: used up to _exit
    return *children;
}

void kill_child(pid_t pid, bool group) {
    // A negative id addresses the whole process group. The child itself is signalled as well,
    // which still reaches it if it has moved to another group.
    if (group) ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

// True once the child has ended (without reaping it), false while it runs.
bool child_ended(pid_t pid, bool block) {
    for (;;) {
        // Zeroed because waitid with WNOHANG also returns 0 while the child runs; si_pid then
        // stays 0 and the comparison below gives false. WNOWAIT leaves the ended child for
        // wait_process to reap.
        siginfo_t info{};
        const int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, flags) != 0) {
            if (errno == EINTR) continue;
            return true;  // not ours to wait for (any more): nothing to wait on
        }
        return info.si_pid == pid;
    }
}

}  // namespace

std::expected<pid_t, std::error_code> spawn_process(const std::vector<std::string>& argv,
                                                    const SpawnOptions& options) {
    // Without this check cargv[0] would be the closing null and could be used as the program.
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
    // Each extra descriptor is first copied above every target, so that one
    // target never overwrites the source of another.
    std::vector<int> copies;
    // With 64 and 65 free, the pairs (3, 4) and (4, 3) become copies 64 and 65, then 64 onto 4 and
    // 65 onto 3, a clean swap. The copies are close-on-exec, so the program sees only the target
    // numbers.
    for (const auto& [ours, theirs] : options.extra_fds) {
        const int copy = ::fcntl(ours, F_DUPFD_CLOEXEC, 64);
        if (copy < 0) {
            // Saved first, since the close calls may change errno.
            const int e = errno;
            for (int c : copies) ::close(c);
            posix_spawn_file_actions_destroy(&fa);
            return std::unexpected(errno_code(e));
        }
        copies.push_back(copy);
        posix_spawn_file_actions_adddup2(&fa, copy, theirs);
    }
    // Added last, so the paths opened above resolve against this process's directory, while a
    // relative program path resolves against the new one.
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&fa, options.cwd->c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Ignored signals and the signal mask both survive exec, so each has to be reset explicitly.
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // A new session also makes the child leader of a new process group, so the two flags are
    // alternatives.
    if (options.controlling_terminal) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (options.own_process_group) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);

    // The inherited environment is handed over as it stands, not while it changes.
    std::unique_lock<std::mutex> env_lock;
    // Held until the function returns, which covers the spawn call that reads environ.
    if (!options.env) env_lock = lock_environment();
    char** envp = options.env ? cenv.data() : environ;
    const char* program = options.program ? options.program->c_str() : cargv[0];
    pid_t pid = -1;
    const int rc = options.search_path ? ::posix_spawnp(&pid, program, &fa, &attr, cargv.data(), envp)
                                       : ::posix_spawn(&pid, program, &fa, &attr, cargv.data(), envp);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    for (int c : copies) ::close(c);
    // posix_spawn returns the error number itself; errno is not consulted.
    if (rc != 0) return std::unexpected(errno_code(rc));
    return pid;
}

// Reaps the child, after which its id may be reused. The result is the raw wait status, to be read
// with WIFEXITED and similar macros.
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
    // Close-on-exec keeps both ends out of children that other threads start meanwhile. This
    // process must also close its own write end after the spawn, or the read loop would never see
    // end of file.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(RunError{RunFailure::Pipe, errno_code(errno)});

    SpawnOptions spawn = options.spawn;
    (options.read_errors ? spawn.stderr_fd : spawn.stdout_fd) = fds[1];
    std::expected<pid_t, std::error_code> pid;
    {
        // Listed before any other thread can end this process.
        std::lock_guard lock(captured_children().mutex);
        pid = spawn_process(argv, spawn);
        if (pid) captured_children().running.emplace(*pid, spawn.own_process_group);
    }
    ::close(fds[1]);
    if (!pid) {
        ::close(fds[0]);
        return std::unexpected(RunError{RunFailure::Start, pid.error()});
    }

    ProcessOutput result;
    // A failure only ends the loop; the return waits until the child has been killed and reaped.
    std::optional<RunFailure> failure;
    std::error_code write_error;
    std::size_t total = 0;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout.value_or(std::chrono::milliseconds(0));
    char buf[65536];
    for (;;) {
        int wait_ms = -1;
        if (options.timeout) {
            // Recomputed on each pass, so interruptions do not extend the limit. The cast
            // truncates: 0.6 ms left counts as 0 and is a time-out.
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
        // Checked before the piece is kept: with a limit of 100 and 60 bytes so far, a read of 50
        // fails and none of those 50 are passed on, while a read of 40 is accepted.
        if (options.max_bytes && total + static_cast<std::size_t>(got) > *options.max_bytes) {
            failure = RunFailure::TooMuchOutput;
            break;
        }
        total += static_cast<std::size_t>(got);
        if (options.write_to_fd < 0) {
            result.out.append(buf, static_cast<std::size_t>(got));
            continue;
        }
        // A write may take only part of the piece: if 4096 of 10000 bytes go out, the next call
        // starts at byte 4096.
        for (std::size_t done = 0; done < static_cast<std::size_t>(got);) {
            const ssize_t put = ::write(options.write_to_fd, buf + done, static_cast<std::size_t>(got) - done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                // A write that returns 0 sets no errno, so EIO stands in.
                write_error = errno_code(put < 0 ? errno : EIO);
                failure = RunFailure::Write;
                break;
            }
            done += static_cast<std::size_t>(put);
        }
        if (failure) break;
    }
    ::close(fds[0]);
    const bool group = spawn.own_process_group;
    // Without a time limit this polling is unnecessary, as the blocking wait below does the job.
    if (!failure && options.timeout) {
        // The output is closed; the program may still run. Wait for it no
        // longer than the time left.
        while (!child_ended(*pid, false)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                failure = RunFailure::TimedOut;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (failure) kill_child(*pid, group);
    // Wait, unlist, reap: in this order the id stays reserved for as long as end_captured_children
    // can find it. Reaping first could let a kill hit an unrelated process.
    child_ended(*pid, true);
    {
        std::lock_guard lock(captured_children().mutex);
        captured_children().running.erase(*pid);
    }
    auto status = wait_process(*pid);
    // Our own failure comes first, because after the kill the wait status would only show the
    // signal.
    if (failure) return std::unexpected(RunError{*failure, write_error});
    if (!status) return std::unexpected(RunError{RunFailure::Wait, status.error()});
    result.exit_code = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    return result;
}

void end_captured_children() {
    std::lock_guard lock(captured_children().mutex);
    // Holding the mutex throughout stops run_capture from unlisting and reaping meanwhile. Entries
    // stay listed; the waiting calls remove them.
    for (const auto& [pid, group] : captured_children().running) kill_child(pid, group);
}

// The mutex is not recursive: calling the environment functions below while holding this lock on
// the same thread would deadlock.
std::unique_lock<std::mutex> lock_environment() {
    static std::mutex mutex;
    return std::unique_lock(mutex);
}

void set_environment_value(const std::string& name, const std::optional<std::string>& value) {
    const auto lock = lock_environment();
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
}

std::optional<std::string> environment_value(const std::string& name) {
    const auto lock = lock_environment();
    const char* value = std::getenv(name.c_str());
    // Copied before the lock is released, since a later setenv may invalidate the pointer.
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::vector<std::string> current_environment() {
    const auto lock = lock_environment();
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    return env;
}

std::optional<std::filesystem::path> own_executable() {
    std::error_code ec;
    // The error_code overload reports a failed read through `ec` instead of throwing.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    return exe;
}

// An empty `argv` gives false through spawn_process. The process id is dropped, so the caller
// cannot wait for this child.
bool spawn_detached(const std::filesystem::path& exe, std::span<const std::string> argv, std::span<const std::string> env) {
    SpawnOptions options;
    options.stdin_fd = options.stdout_fd = options.stderr_fd = kInheritStream;
    options.program = exe;
    options.search_path = false;
    options.env = std::vector<std::string>(env.begin(), env.end());
    return spawn_process(std::vector<std::string>(argv.begin(), argv.end()), options).has_value();
}

}  // namespace vandrel
