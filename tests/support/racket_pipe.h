// Test-only harness for the Racket backend programs: starts `racket` with
// piped standard streams in its own process group, writes request lines,
// reads stdout lines with a timeout and kills the whole group when dropped.
// Also installs the backend programs into a folder.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "support/xvfb_server.h"

namespace vandrel::test {

class RacketPipe {
public:
    // argv[0] is looked up on PATH; extra_env entries ("NAME=value") are
    // added to (or replace) the inherited environment.
    static std::unique_ptr<RacketPipe> start(const std::vector<std::string>& argv,
                                             const std::vector<std::string>& extra_env = {});
    ~RacketPipe();
    RacketPipe(const RacketPipe&) = delete;
    RacketPipe& operator=(const RacketPipe&) = delete;

    bool send(std::string_view line);  // writes the line and a newline
    void close_stdin();
    // Stops reading: the child's later writes to stdout fail (broken pipe).
    void close_stdout();
    // The next stdout line without its newline; none on timeout or end of output.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // Everything written to stderr so far.
    std::string stderr_text();
    // Exit status (or 128 + signal) once the child ended within the timeout.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    pid_t pid() const { return pid_; }
    void kill_group();  // SIGKILL to the group and reap; safe to call twice

private:
    RacketPipe() = default;
    void drain_stderr(int timeout_ms);

    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string out_buf_, err_buf_;
    bool out_eof_ = false;
};

// Writes each (file name, text) into dir (created if missing).
bool install_files(const std::string& dir,
                   const std::vector<std::pair<std::string, std::string_view>>& files);
// A fresh temporary folder under TMPDIR (or /tmp).
std::string make_temp_dir(const std::string& stem);

// A private X server for Racket code that needs a display.
using Xvfb = XvfbServer;

}  // namespace vandrel::test
