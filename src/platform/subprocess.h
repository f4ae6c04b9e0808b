// Starting child programs and collecting what they print. Programs are always
// started from an argument vector, never through a shell, with SIGPIPE and
// SIGXFSZ (which this process ignores) back at their defaults and no signal
// blocked.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vandrel {

// Where a child's standard stream goes: one of these, or a descriptor of ours
// that becomes the stream (pass close-on-exec descriptors).
inline constexpr int kNullStream = -1;     // /dev/null
inline constexpr int kInheritStream = -2;  // shared with this process

struct SpawnOptions {
    int stdin_fd = kNullStream;
    int stdout_fd = kNullStream;
    int stderr_fd = kNullStream;
    std::optional<std::filesystem::path> program;  // the file started; argv[0] when none
    bool search_path = true;  // a program without a "/" is looked up in PATH
    std::optional<std::filesystem::path> cwd;
    std::optional<std::vector<std::string>> env;  // the whole environment ("NAME=value"); ours when none
    bool own_process_group = false;
    // More descriptors the child gets: (ours, its number), its number above 2.
    std::vector<std::pair<int, int>> extra_fds;
    // A terminal's child: it leads a new session and opens this terminal
    // device (by path, so it becomes the controlling terminal) as its
    // standard input, output and error; the three stream fields are unused.
    std::optional<std::filesystem::path> controlling_terminal;
};

// Starts argv; its process id, or why it could not start.
std::expected<pid_t, std::error_code> spawn_process(const std::vector<std::string>& argv,
                                                    const SpawnOptions& options = {});

// Waits for a child to end (through interruptions); its wait status.
std::expected<int, std::error_code> wait_process(pid_t pid);

struct ProcessOutput {
    int exit_code = -1;  // -1 when the program was ended by a signal
    std::string out;     // everything it wrote on the stream that was read
};

struct CaptureOptions {
    // The read stream's field is replaced by the pipe.
    SpawnOptions spawn;
    bool read_errors = false;  // read standard error instead of standard output
    // Past either limit the program (with its process group, when it leads
    // one) is killed and the run fails. The time-out also bounds the wait
    // for a program that closed its output but goes on running.
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::size_t> max_bytes;
    // The bytes read go to this descriptor instead of `out` (max_bytes still
    // caps them); -1: kept in `out`.
    int write_to_fd = -1;
};

enum class RunFailure { Pipe, Start, Wait, TimedOut, TooMuchOutput, Write };

struct RunError {
    RunFailure failure = RunFailure::Start;
    std::error_code code;
};

// Starts argv (by default with standard input from /dev/null and standard
// error discarded), reads its standard output to the end and waits for it.
std::expected<ProcessOutput, RunError> run_capture(const std::vector<std::string>& argv,
                                                   const CaptureOptions& options = {});

// Kills every program a run_capture call is still waiting for (with its
// process group, when it leads one), so none outlives this process; called
// just before the process ends. The waiting calls then see a killed program.
void end_captured_children();

// The running process's environment as "NAME=value" entries.
std::vector<std::string> current_environment();
// Held while the process's environment changes: a child started with the
// inherited environment is handed the environment array under it, and
// setenv may free that array. Changes and reads from more than one thread
// go through it (or the two calls below).
std::unique_lock<std::mutex> lock_environment();
// Sets `name` to `value` (none: removes it) under the environment lock.
void set_environment_value(const std::string& name, const std::optional<std::string>& value);
// The value of `name`, read under the environment lock.
std::optional<std::string> environment_value(const std::string& name);
// The running executable as the kernel reports it; none when unknown.
std::optional<std::filesystem::path> own_executable();
// Starts `argv` (argv[0] is the program path) with `env`, inherited standard
// streams and SIGPIPE and SIGXFSZ at their defaults, without waiting. False
// when it failed.
bool spawn_detached(const std::filesystem::path& exe, std::span<const std::string> argv,
                    std::span<const std::string> env);

}  // namespace vandrel
