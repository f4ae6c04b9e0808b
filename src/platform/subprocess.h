// Running a short-lived helper program and collecting what it prints.
// Programs are always started from an argument vector, never through a shell.
#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <vector>

namespace vandrel {

struct ProcessOutput {
    int exit_code = -1;  // -1 when the program was ended by a signal
    std::string out;     // everything it wrote on standard output
};

// Starts argv[0] (looked up in PATH when it has no "/") with standard input
// from /dev/null, standard error discarded and SIGPIPE at its default, reads
// its standard output to the end and waits for it. Fails when it cannot be
// started.
std::expected<ProcessOutput, std::error_code> run_capture(const std::vector<std::string>& argv);

}  // namespace vandrel
