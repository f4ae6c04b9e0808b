// Entry point: everything before the window, then the window's run loop.
#include <csignal>
#include <cstdio>
#include <string>

#include "app/crash.h"
#include "app/renderer.h"
#include "app/version.h"
#include "app/window_start.h"

int main(int argc, char** argv) {
    // Writes to a backend that has gone away must fail with EPIPE, not kill us.
    std::signal(SIGPIPE, SIG_IGN);

    // The command line: "--version" counts only as the first argument.
    vandrel::CommandLine command_line = vandrel::parse_command_line(argc, argv);
    if (command_line.print_version) {
        std::string line(vandrel::vandrel_version);
        line += "\n";
        std::fputs(line.c_str(), stdout);
        return 0;
    }

    // From here on failures leave crash reports.
    vandrel::install_crash_hook();

    // 3-7. VANDREL_RENDERER, the configuration directory, the legacy marker,
    // the renderer choice, the starting marker and the record of this run.
    vandrel::Renderer renderer = vandrel::choose_startup_renderer();

    // The paths to open are command_line.paths, in order.

    // 9-13. The window and its run loop. An orderly close ends the process
    // there; what returns is the outcome of a start that failed.
    // (run_window also removes the starting marker on an orderly exit before
    // the third frame, which is no failed start.)
    return vandrel::run_window(renderer, command_line.paths);
}
