// The pseudo-terminal: opening one at the text area's size and starting a
// program on it as the leader of a new session.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "terminal/types.h"

namespace vandrel::terminal {

struct PtyProgram {
    std::string program;
    std::vector<std::string> args;  // without the program itself
    friend bool operator==(const PtyProgram&, const PtyProgram&) = default;
};

struct PtyOptions {
    std::optional<PtyProgram> program;  // none: the user's default shell
    std::filesystem::path working_directory;
    std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing) ours
    bool drain_on_exit = true;  // read what is left in the PTY after the child exits
};

// A started child on the master end of its PTY. Owns the descriptor.
class Pty {
public:
    Pty() = default;
    Pty(int master, pid_t pid) : master_(master), pid_(pid) {}
    Pty(Pty&& other) noexcept : master_(std::exchange(other.master_, -1)), pid_(std::exchange(other.pid_, -1)) {}
    Pty& operator=(Pty&& other) noexcept;
    ~Pty();

    int master() const { return master_; }
    pid_t pid() const { return pid_; }
    // Closes our end: the child's session gets SIGHUP.
    void close_master();
    // Gives up ownership of the master descriptor.
    int release() { return std::exchange(master_, -1); }

private:
    int master_ = -1;
    pid_t pid_ = -1;
};

// $SHELL, else the password database's shell, else /bin/sh.
std::string default_shell();

// The child's environment: ours with `additions` set, and WINDOWID.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& additions,
                                           std::uint64_t window_id);

// Opens a PTY of `size` and starts the program (or the default shell,
// without "-l") in it.
std::expected<Pty, std::error_code> open_pty(const PtyOptions& options, TextAreaSize size, std::uint64_t window_id);

// Tells the PTY (and so the program) its new size.
bool resize_pty(int master, TextAreaSize size);

}  // namespace vandrel::terminal
