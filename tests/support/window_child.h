// A test window in a child process on the shared Xvfb display, so a crash
// or a hang in it fails the test instead of ending the test run. The child
// reports on a pipe; the parent reads everything it says.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "support/xvfb_server.h"

namespace vandrel::test {

struct ChildRun {
    std::string output;
    int status = -1;
    bool timed_out = false;
};

// Forks, points the child at the Xvfb display and runs `child(out)` there,
// `out` being the pipe's write end; the child then ends with _exit(0), so no
// atexit handler of the test runs twice. The parent reads until the pipe
// closes or `limit` passes; with `done`, also until done(output) holds, and
// then kills the child, which may still be running. A child out of time is
// killed.
template <class Child>
ChildRun run_window_child(Child&& child, std::chrono::seconds limit,
                          const std::function<bool(const std::string&)>& done = {}) {
    ChildRun run;
    int fds[2];
    // Close-on-exec: a program the window starts must not hold the pipe open.
    if (pipe2(fds, O_CLOEXEC) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("DISPLAY", XvfbServer::shared().display().c_str(), 1);
        unsetenv("SDL_VIDEODRIVER");
        child(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timed_out = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        run.output.append(buf, static_cast<std::size_t>(n));
        if (done && done(run.output)) break;
    }
    close(fds[0]);
    if (run.timed_out || done) kill(pid, SIGKILL);
    waitpid(pid, &run.status, 0);
    return run;
}

// Writes `text` to the pipe; what the child could not say is lost with it.
inline void tell_parent(int out, const std::string& text) {
    const ssize_t n = write(out, text.data(), text.size());
    (void)n;
}

}  // namespace vandrel::test
