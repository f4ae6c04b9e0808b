// A started terminal's event loop on its "PTY reader" thread: program output
// into the grid, input messages to the PTY, resizes, and the child's exit.
#pragma once

#include <sys/types.h>

#include <expected>
#include <memory>
#include <system_error>
#include <thread>

#include "terminal/grid.h"
#include "terminal/listener.h"
#include "terminal/loop_channel.h"
#include "terminal/pty.h"

namespace vandrel::terminal {

// Who reaped the child. The reader reaps it when it exits; otherwise the
// loop's owner does at teardown. A reaped child is never signalled: its pid
// may belong to another process by then.
struct ChildProcess {
    pid_t pid = -1;
    int pidfd = -1;  // readable once the child has exited
    bool reaped = false;
    ~ChildProcess();
};

class EventLoop {
public:
    // Takes over the started PTY; the loop runs once `spawn` is called.
    static std::expected<std::unique_ptr<EventLoop>, std::error_code> create(std::shared_ptr<Grid> grid,
                                                                              TerminalListener listener, Pty pty,
                                                                              bool drain_on_exit);
    // Shuts the loop down and joins it, closes the master (the child's
    // session gets SIGHUP) and reaps the child, killing it after 2 s.
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    LoopSender sender() const { return LoopSender(channel_); }
    void spawn();
    pid_t child_pid() const { return child_->pid; }

    struct Shared;

private:
    EventLoop() = default;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<LoopChannel> channel_;
    std::shared_ptr<ChildProcess> child_;
    Pty pty_;
    std::thread thread_;
};

}  // namespace vandrel::terminal
