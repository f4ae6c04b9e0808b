#include "terminal/event_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/thread.h"

namespace vandrel::terminal {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kFeedSlice = 4 * 1024;
constexpr std::size_t kReadBudget = 256 * 1024;  // per turn of the loop
constexpr int kDrainTurns = 32;
constexpr auto kKillAfter = std::chrono::seconds(2);

std::error_code last_error() { return {errno, std::generic_category()}; }

// Waits up to `timeout` for `fd` to become readable.
bool wait_readable(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (r > 0) return true;
        if (r == 0 || errno != EINTR) return false;
    }
}

int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (pidfd >= 0) ::close(pidfd);
}

// What the reader thread owns: it keeps these alive until it ends.
struct EventLoop::Shared {
    std::shared_ptr<Grid> grid;
    TerminalListener listener;
    std::shared_ptr<LoopChannel> channel;
    std::shared_ptr<ChildProcess> child;
    int master = -1;  // closed by the loop's owner only after the thread ended
    bool drain_on_exit = true;

    void run();
    enum class ReadResult { Drained, More, Closed };
    // Reads what the PTY has, up to a budget; Closed once it reports end of
    // file or EIO.
    ReadResult read_output(Processor& processor, std::vector<char>& buf);
};

std::expected<std::unique_ptr<EventLoop>, std::error_code> EventLoop::create(std::shared_ptr<Grid> grid,
                                                                             TerminalListener listener, Pty pty,
                                                                             bool drain_on_exit) {
    std::unique_ptr<EventLoop> loop(new EventLoop());
    loop->child_ = std::make_shared<ChildProcess>();
    loop->child_->pid = pty.pid();
    loop->pty_ = std::move(pty);
    auto channel = LoopChannel::create();
    if (!channel) return std::unexpected(channel.error());  // the destructor ends the child
    loop->channel_ = *channel;
    loop->child_->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, loop->child_->pid, 0));
    if (loop->child_->pidfd < 0) return std::unexpected(last_error());
    loop->shared_ = std::make_shared<Shared>();
    Shared& s = *loop->shared_;
    s.grid = std::move(grid);
    s.listener = std::move(listener);
    s.channel = loop->channel_;
    s.child = loop->child_;
    s.master = loop->pty_.master();
    s.drain_on_exit = drain_on_exit;
    return loop;
}

void EventLoop::spawn() {
    if (thread_.joinable()) return;
    thread_ = spawn_thread("PTY reader", [shared = shared_] { shared->run(); });
}

EventLoop::~EventLoop() {
    if (thread_.joinable()) {
        channel_->send(msg::Shutdown{});  // fails harmlessly when the loop has ended
        thread_.join();
    }
    pty_.close_master();
    if (!child_ || child_->pid <= 0 || child_->reaped) return;
    const bool exited = child_->pidfd >= 0 &&
                        wait_readable(child_->pidfd, std::chrono::duration_cast<std::chrono::milliseconds>(kKillAfter));
    if (!exited) ::kill(child_->pid, SIGKILL);  // not reaped yet, so still our child
    reap(child_->pid);
    child_->reaped = true;
}

EventLoop::Shared::ReadResult EventLoop::Shared::read_output(Processor& processor, std::vector<char>& buf) {
    std::size_t taken = 0;
    for (;;) {
        // A program that writes without pause must not keep the loop from
        // its messages (a shutdown above all).
        if (taken >= kReadBudget) return ReadResult::More;
        const ssize_t got = ::read(master, buf.data(), buf.size());
        if (got > 0) {
            taken += static_cast<std::size_t>(got);
            // Slices under separate holds of the (fair) lock, so the UI
            // thread never waits for a whole read to be interpreted.
            const std::string_view data(buf.data(), static_cast<std::size_t>(got));
            for (std::size_t at = 0; at < data.size(); at += kFeedSlice) {
                if (channel->shutdown_requested()) return ReadResult::More;  // the rest is not wanted
                std::lock_guard lock(grid->lock());
                processor.advance(*grid, data.substr(at, kFeedSlice));
            }
            listener.send_event(event::Wakeup{});
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return ReadResult::Drained;
        return ReadResult::Closed;  // 0 or EIO: no slave is open any more
    }
}

void EventLoop::Shared::run() {
    Processor processor;
    std::vector<char> buf(kReadChunk);
    std::string pending;  // input not yet taken by the PTY
    bool master_open = true;
    for (;;) {
        pollfd fds[3] = {{channel->wake_fd(), POLLIN, 0}, {child->pidfd, POLLIN, 0}, {-1, 0, 0}};
        if (master_open) fds[2] = {master, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) {
            for (auto& m : channel->take()) {
                if (std::holds_alternative<msg::Shutdown>(m)) {
                    channel->close();
                    return;
                }
                if (auto* in = std::get_if<msg::Input>(&m)) pending += in->bytes;
                if (auto* rs = std::get_if<msg::Resize>(&m)) resize_pty(master, rs->size);
            }
        }
        if (master_open && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)))
            master_open = read_output(processor, buf) != ReadResult::Closed;
        if (master_open && !pending.empty()) {
            const ssize_t put = ::write(master, pending.data(), pending.size());
            if (put > 0) pending.erase(0, static_cast<std::size_t>(put));
            else if (put < 0 && errno != EAGAIN && errno != EINTR) pending.clear();
        }
        if (!master_open) pending.clear();
        if (fds[1].revents & POLLIN) {
            // The child has exited: take what it left in the PTY, then report.
            // Bounded: a background job may still be writing to the PTY.
            for (int turn = 0; drain_on_exit && master_open && turn < kDrainTurns; ++turn)
                if (read_output(processor, buf) != ReadResult::More) break;
            const int status = reap(child->pid);
            child->reaped = true;
            channel->close();
            listener.send_event(event::ChildExit{status});
            listener.send_event(event::Exit{});
            return;
        }
    }
    channel->close();
    listener.send_event(event::Exit{});
}

}  // namespace vandrel::terminal
