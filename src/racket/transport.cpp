// Backend children: starting them, their reader threads, request writers
// and stopping them.
#include "racket/transport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/subprocess.h"
#include "platform/thread.h"
#include "platform/utf8_text.h"

extern char** environ;

namespace vandrel {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Errors and small helpers
// ---------------------------------------------------------------------------

IoError IoError::from_errno(int err) {
    std::error_code code(err, std::generic_category());
    return {code, code.message()};
}

IoError IoError::with_text(std::errc code, std::string text) { return {std::make_error_code(code), std::move(text)}; }

namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

// Tells a child's two readers that it was stopped: its pipes may never reach
// their end while a process that escaped the kill still holds them.
struct ReaderStop {
    int fds[2] = {-1, -1};

    ~ReaderStop() {
        close_fd(fds[0]);
        close_fd(fds[1]);
    }
    int read_end() const { return fds[0]; }
    void fire() {
        const char byte = 0;
        if (fds[1] >= 0) (void)!::write(fds[1], &byte, 1);
    }
};

namespace {

// Reads one line at a time from a pipe through an 8 KiB buffer. A line
// longer than the cap is dropped up to its line feed without being kept, so
// a child that never ends its line cannot grow this process without bound.
// A long line is gathered in pieces of 1 MiB and joined at its end: growing
// one string by doubling would hold half as much again while it copies.
class LineReader {
public:
    enum class Got { Line, TooLong, End };

    // `stop`: a descriptor that turns readable when the child was stopped
    // (-1: none). From then on only what is already in the pipe is read, at
    // most kDrainAfterStop bytes: a process that escaped the kill may hold
    // the pipe open, and may keep writing into it, for ever.
    LineReader(int fd, std::size_t max_line, int stop = -1) : fd_(fd), max_line_(max_line), stop_(stop) {}

    // The next line with its line feed removed (a final line may have none),
    // TooLong for a line past the cap (once, at its end), End at end of
    // stream or on a read error.
    Got next(std::string& line) {
        line.clear();
        std::vector<std::string> pieces;  // the full pieces before `line`
        std::size_t total = 0;
        bool dropping = false;
        while (true) {
            const char* begin = buf_ + start_;
            const char* feed = static_cast<const char*>(std::memchr(begin, '\n', end_ - start_));
            const std::size_t take = feed ? static_cast<std::size_t>(feed - begin) : end_ - start_;
            if (!dropping && total + take > max_line_) {
                dropping = true;
                std::vector<std::string>().swap(pieces);
                std::string().swap(line);
            }
            if (!dropping) {
                append(line, pieces, begin, take);
                total += take;
            }
            if (feed) {
                start_ += take + 1;
                if (dropping) return Got::TooLong;
                join(line, pieces, total);
                return Got::Line;
            }
            start_ = end_ = 0;
            ssize_t n = wait_readable() ? ::read(fd_, buf_, sizeof buf_) : 0;
            if (n < 0 && errno == EINTR) continue;
            if (n > 0 && stopped_) drained_ += static_cast<std::size_t>(n);
            if (n <= 0) {
                if (dropping) return Got::TooLong;
                join(line, pieces, total);
                return line.empty() ? Got::End : Got::Line;
            }
            end_ = static_cast<std::size_t>(n);
        }
    }

private:
    static constexpr std::size_t kPiece = std::size_t{1} << 20;
    static constexpr std::size_t kDrainAfterStop = std::size_t{1} << 20;

    // Whether a read will not block; false: treat as end of stream.
    bool wait_readable() {
        if (stop_ < 0) return true;
        while (true) {
            if (stopped_) {
                if (drained_ >= kDrainAfterStop) return false;
                pollfd one{fd_, POLLIN, 0};
                const int r = ::poll(&one, 1, 0);
                if (r < 0 && errno == EINTR) continue;
                return r == 1;
            }
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return true;  // let read report it
            }
            if (fds[1].revents != 0) {
                stopped_ = true;
                continue;
            }
            return true;
        }
    }

    static void append(std::string& line, std::vector<std::string>& pieces, const char* p, std::size_t n) {
        while (n > 0) {
            if (line.size() == kPiece) {
                pieces.push_back(std::move(line));
                line = std::string();
                line.reserve(kPiece);
            }
            const std::size_t k = std::min(n, kPiece - line.size());
            line.append(p, k);
            p += k;
            n -= k;
        }
    }

    static void join(std::string& line, std::vector<std::string>& pieces, std::size_t total) {
        if (pieces.empty()) return;
        std::string whole;
        whole.reserve(total);
        for (const std::string& piece : pieces) whole += piece;
        whole += line;
        std::vector<std::string>().swap(pieces);
        line = std::move(whole);
    }

    int fd_;
    std::size_t max_line_;
    int stop_;
    bool stopped_ = false;
    std::size_t drained_ = 0;
    char buf_[8192];
    std::size_t start_ = 0, end_ = 0;
};

void read_stderr(int fd, const std::shared_ptr<StderrTail>& tail, const std::shared_ptr<ReaderStop>& stop) {
    LineReader reader(fd, kMaxBackendLine, stop->read_end());
    std::string line;
    for (LineReader::Got got; (got = reader.next(line)) != LineReader::Got::End;) {
        if (got == LineReader::Got::TooLong) continue;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Read on past it: a child whose error pipe is not drained would block.
        if (!utf8::is_valid(line)) continue;
        tail->push(line);
    }
    ::close(fd);
    tail->end();
}

void print_diagnostic(std::string line) {
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The signal that ended the child, once it has ended: asked without reaping
// it (its owner does that) for a short while after its output ended. 0 when
// it exited, was already reaped or still runs.
int end_signal_of(pid_t pid) {
    for (int i = 0; i < 50; ++i) {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (info.si_pid == pid)
            return info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED ? info.si_status : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

void read_stdout(int fd, pid_t pid, const std::shared_ptr<MessageSink>& sink, const RedrawHandle& redraw,
                 const std::shared_ptr<StderrTail>& tail, const std::shared_ptr<ReaderStop>& stop) {
    LineReader reader(fd, kMaxBackendLine, stop->read_end());
    std::string line;
    for (LineReader::Got got; (got = reader.next(line)) != LineReader::Got::End;) {
        if (got == LineReader::Got::TooLong) {
            print_diagnostic("tolvane: ignoring a line from racket longer than " + std::to_string(kMaxBackendLine) +
                             " bytes");
            sink->dropped_line();
            if (redraw) redraw();
            continue;
        }
        if (!utf8::is_valid(line)) {
            print_diagnostic(malformed_message_line("not UTF-8 text", line));
            continue;
        }
        std::string_view text = utf8::trim_end(line);
        if (text.empty()) continue;
        auto delivered = sink->deliver(text);
        if (!delivered) {
            print_diagnostic(malformed_message_line(delivered.error(), text));
            continue;
        }
        if (*delivered == MessageSink::Sent::Gone) {
            ::close(fd);
            return;
        }
        if (*delivered == MessageSink::Sent::Shown && redraw) redraw();
    }
    // What the child wrote on its error pipe just before it ended is read by the
    // other thread; a busy machine may not have run it yet.
    const int signal = end_signal_of(pid);
    tail->wait_ended(std::chrono::seconds(2));
    sink->finish(tail->joined(), signal);
    if (redraw) redraw();
    ::close(fd);
}

}  // namespace

bool BackendMessage<RunEvent>::Shows::operator()(const RunEvent& e) {
    const auto* memory = std::get_if<RunEvent::Memory>(&e.event);
    if (!memory) return true;
    std::string text = memory_size_text(memory->mb);
    if (text == memory_text_) return false;
    memory_text_ = std::move(text);
    return true;
}

std::string malformed_message_line(std::string_view error, std::string_view line) {
    std::size_t i = 0;
    for (int chars = 0; chars < 200 && i < line.size(); ++chars) {
        std::size_t next = i;
        if (!utf8::decode(line, next)) next = i + 1;
        i = next;
    }
    std::string out = "tolvane: ignoring malformed message from racket (";
    out += error;
    out += "): ";
    out += line.substr(0, i);
    return out;
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

BackendCommand backend_command(const fs::path& racket, const fs::path& program_file,
                               const std::optional<fs::path>& cwd) {
    BackendCommand cmd;
    cmd.program = racket;
    cmd.args = {program_file.string()};
    if (cwd) {
        struct stat st {};
        if (::stat(cwd->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) cmd.cwd = *cwd;
    }
    const char* lang = std::getenv("LANG");
    std::string lang_value = lang && utf8::is_valid(lang) ? std::string(lang) : std::string("en_US.UTF-8");
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "LANG=", 5) == 0) continue;
        cmd.env.emplace_back(*e);
    }
    cmd.env.push_back("LANG=" + lang_value);
    return cmd;
}

// ---------------------------------------------------------------------------
// Standard-error tail
// ---------------------------------------------------------------------------

void StderrTail::push(std::string line) {
    std::lock_guard lock(mutex);
    if (lines.size() >= kStderrTailLines) lines.pop_front();
    lines.push_back(std::move(line));
}

void StderrTail::end() {
    {
        std::lock_guard lock(mutex);
        ended = true;
    }
    changed.notify_all();
}

void StderrTail::wait_ended(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, limit, [this] { return ended; });
}

std::string StderrTail::joined() {
    std::lock_guard lock(mutex);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

// ---------------------------------------------------------------------------
// The request queue and its writer thread
// ---------------------------------------------------------------------------

struct WriteQueue {
    struct Item {
        std::string bytes;
        // Makes the bytes on the writer thread, when set: a request with a
        // whole document in it is encoded there, not on the thread that sent it.
        std::function<std::string()> encode;
        std::size_t size = 0;  // what it counts for in `bytes` below
        std::uint64_t tag = 0;
    };

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Item> items;
    std::size_t bytes = 0;   // of `items` and the item being written
    bool writing = false;    // the writer holds an item taken from `items`
    bool draining = false;   // close standard input once `items` is empty
    bool dropped = false;    // close standard input now, unwritten requests dropped
    bool hung = false;       // dropped because the child stopped reading
    std::optional<IoError> failure;
    std::chrono::steady_clock::time_point progress;  // the child last took bytes, or the queue filled
    int fd = -1;             // the child's standard input (non-blocking); the writer closes it
    int wake[2] = {-1, -1};  // a byte here ends the writer's wait for room in the pipe

    ~WriteQueue() {
        close_fd(fd);
        close_fd(wake[0]);
        close_fd(wake[1]);
    }

    // Under the mutex: stops taking requests; `drop` also drops those waiting
    // and interrupts a write in progress.
    void close_locked(bool drop) {
        if (!drop) {
            draining = true;
        } else {
            dropped = true;
            items.clear();
            bytes = 0;
            const char byte = 0;
            if (wake[1] >= 0) (void)!::write(wake[1], &byte, 1);
        }
        ready.notify_all();
    }
};

namespace {

// Writes all of `bytes` to the queue's non-blocking descriptor, waiting for
// room in the pipe without holding the mutex.
IoResult<void> write_whole(WriteQueue& q, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(q.fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            std::lock_guard lock(q.mutex);
            q.progress = std::chrono::steady_clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd fds[2] = {{q.fd, POLLOUT, 0}, {q.wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return std::unexpected(IoError::from_errno(errno));
            if (fds[1].revents != 0) {
                std::lock_guard lock(q.mutex);
                if (q.dropped) return std::unexpected(IoError::with_text(std::errc::broken_pipe, "stdin closed"));
            }
            continue;
        }
        if (n < 0) return std::unexpected(IoError::from_errno(errno));
        return std::unexpected(IoError::with_text(std::errc::io_error, "failed to write whole buffer"));
    }
    return {};
}

// The body of "racket-stdin": writes the queued requests in order until the
// queue is closed or a write fails, then closes the child's standard input.
void write_requests(const std::shared_ptr<WriteQueue>& q) {
    while (true) {
        WriteQueue::Item item;
        {
            std::unique_lock lock(q->mutex);
            q->ready.wait(lock, [&] { return q->dropped || q->draining || !q->items.empty(); });
            if (q->dropped || q->items.empty()) break;
            item = std::move(q->items.front());
            q->items.pop_front();
            q->writing = true;
        }
        if (item.encode) item.bytes = item.encode();
        auto written = write_whole(*q, item.bytes);
        std::lock_guard lock(q->mutex);
        q->writing = false;
        q->bytes -= std::min(q->bytes, item.size);
        if (!written) {
            if (!q->failure) q->failure = written.error();
            q->items.clear();
            q->bytes = 0;
            break;
        }
    }
    std::lock_guard lock(q->mutex);
    close_fd(q->fd);
}

}  // namespace

// ---------------------------------------------------------------------------
// Backend
// ---------------------------------------------------------------------------

Backend::Backend(Backend&& other) noexcept
    : tail_(std::move(other.tail_)),
      queue_(std::move(other.queue_)),
      reader_stop_(std::move(other.reader_stop_)),
      marker_(std::move(other.marker_)),
      pid_(other.pid_),
      stopped_(other.stopped_) {
    other.pid_ = -1;
    other.stopped_ = true;
}

Backend& Backend::operator=(Backend&& other) noexcept {
    if (this != &other) {
        kill();
        tail_ = std::move(other.tail_);
        queue_ = std::move(other.queue_);
        reader_stop_ = std::move(other.reader_stop_);
        marker_ = std::move(other.marker_);
        pid_ = other.pid_;
        stopped_ = other.stopped_;
        other.pid_ = -1;
        other.stopped_ = true;
    }
    return *this;
}

Backend::~Backend() { kill(); }

void Backend::close_queue(bool drop_queued) {
    if (!queue_) return;
    std::lock_guard lock(queue_->mutex);
    queue_->close_locked(drop_queued);
}

void Backend::close_stdin() { close_queue(false); }

void Backend::kill() {
    if (stopped_) return;
    stopped_ = true;
    close_queue(true);
    if (pid_ <= 0) {
        if (reader_stop_) reader_stop_->fire();
        return;
    }
    // The child is never reaped before this point (has_exited does not reap),
    // so its id still names this group even when the child already ended.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    // Processes that left the group still carry the marker. One look can miss
    // a process caught between two programs, and a program that keeps forking
    // may add some while they are ended, so look again until two looks in a
    // row find nothing to signal, for at most a second.
    if (!marker_.empty()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        int clean_looks = 0;
        while (clean_looks < kCleanLooksAfterKill && std::chrono::steady_clock::now() < deadline) {
            const std::vector<pid_t> left = processes_with_env_entry(marker_);
            clean_looks = left.empty() ? clean_looks + 1 : 0;
            for (pid_t p : left) ::kill(p, SIGKILL);
            if (left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // Everything the child wrote is in its pipes now; the readers take that
    // and end, even while an escaped process keeps the pipes open.
    if (reader_stop_) reader_stop_->fire();
}

bool Backend::has_exited() const {
    if (stopped_ || pid_ <= 0) return true;
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    return info.si_pid != 0;
}

IoResult<void> Backend::write_all(std::string_view bytes, std::uint64_t tag) {
    return queue_item(std::string(bytes), {}, bytes.size(), tag);
}

IoResult<void> Backend::write_encoded(std::function<std::string()> encode, std::size_t size, std::uint64_t tag) {
    return queue_item({}, std::move(encode), size, tag);
}

IoResult<void> Backend::queue_item(std::string bytes, std::function<std::string()> encode, std::size_t size,
                                   std::uint64_t tag) {
    auto closed = [] { return std::unexpected(IoError::with_text(std::errc::broken_pipe, "stdin closed")); };
    if (!queue_) return closed();
    WriteQueue& q = *queue_;
    {
        std::lock_guard lock(q.mutex);
        if (q.hung) return std::unexpected(IoError::with_text(std::errc::broken_pipe, std::string(kNotReadingText)));
        if (q.dropped || q.draining) return closed();
        if (q.failure) return std::unexpected(*q.failure);
        // A child that closed its input (or ended) is known at once, as a
        // write on this thread would have found it.
        if (q.fd >= 0) {
            pollfd probe{q.fd, POLLOUT, 0};
            if (::poll(&probe, 1, 0) == 1 && (probe.revents & POLLERR) != 0)
                return std::unexpected(IoError::from_errno(EPIPE));
        }
        const std::size_t waiting = q.items.size() + (q.writing ? 1 : 0);
        const bool full = waiting >= kMaxQueuedRequests || (waiting > 0 && q.bytes + size > kMaxQueuedBytes);
        if (!full) {
            if (waiting == 0) q.progress = std::chrono::steady_clock::now();
            q.items.push_back({std::move(bytes), std::move(encode), size, tag});
            q.bytes += size;
            q.ready.notify_one();
            return {};
        }
    }
    give_up();
    return std::unexpected(IoError::with_text(std::errc::broken_pipe, std::string(kNotReadingText)));
}

void Backend::give_up() {
    if (stopped_ || !queue_) return;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->hung = true;
        queue_->close_locked(true);
    }
    // Not yet reaped, so the group id is still the child's own; its reader
    // then sends the channel's final message, which tells the owner.
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

std::chrono::steady_clock::duration Backend::stalled_for() const {
    if (!queue_) return {};
    std::lock_guard lock(queue_->mutex);
    if (queue_->items.empty() && !queue_->writing) return {};
    return std::chrono::steady_clock::now() - queue_->progress;
}

bool Backend::withdraw(std::uint64_t tag) {
    if (!queue_ || tag == 0) return false;
    std::lock_guard lock(queue_->mutex);
    auto& items = queue_->items;
    auto it = std::find_if(items.begin(), items.end(), [&](const WriteQueue::Item& i) { return i.tag == tag; });
    if (it == items.end()) return false;
    queue_->bytes -= std::min(queue_->bytes, it->size);
    items.erase(it);
    return true;
}

std::size_t Backend::queued() const {
    if (!queue_) return 0;
    std::lock_guard lock(queue_->mutex);
    return queue_->items.size() + (queue_->writing ? 1 : 0);
}

bool Backend::hung() const {
    if (!queue_) return false;
    std::lock_guard lock(queue_->mutex);
    return queue_->hung;
}

namespace {

// A file of /proc; empty when unreadable.
std::string read_proc_file(const std::string& path) { return read_whole_file(path).value_or(std::string()); }

bool has_entry(std::string_view environ_text, std::string_view entry) {
    for (std::size_t at = 0; at < environ_text.size();) {
        std::size_t nul = environ_text.find('\0', at);
        if (nul == std::string_view::npos) nul = environ_text.size();
        if (environ_text.substr(at, nul - at) == entry) return true;
        at = nul + 1;
    }
    return false;
}

// A live user process (not a zombie, not a kernel thread: both show no
// environment for good).
bool live_user_process(const std::string& dir) {
    char exe[16];
    if (::readlink((dir + "/exe").c_str(), exe, sizeof exe) < 0) return false;
    const std::string stat = read_proc_file(dir + "/stat");
    const std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

}  // namespace

std::vector<pid_t> processes_with_env_entry(std::string_view entry) {
    std::vector<pid_t> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    const pid_t self = ::getpid();
    const uid_t uid = ::geteuid();
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0 || st.st_uid != uid) continue;
        std::string environ_text = read_proc_file(dir + "/environ");
        // A process in the middle of exec shows an empty environment until the
        // new program's is in place; a busy machine can stretch that moment.
        for (int tries = 0; environ_text.empty() && tries < 50 && live_user_process(dir); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            environ_text = read_proc_file(dir + "/environ");
        }
        if (has_entry(environ_text, entry)) out.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return out;
}

// ---------------------------------------------------------------------------
// Spawning
// ---------------------------------------------------------------------------

struct BackendSpawner {
    static IoResult<Backend> spawn(const BackendCommand& command, std::shared_ptr<MessageSink> sink,
                                   RedrawHandle redraw) {
        int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, program_out[2] = {-1, -1};
        auto close_all = [&] {
            for (int* p : {in, out, err, program_out}) {
                close_fd(p[0]);
                close_fd(p[1]);
            }
        };
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
            (command.private_channel && ::pipe2(program_out, O_CLOEXEC) != 0)) {
            auto e = IoError::from_errno(errno);
            close_all();
            return std::unexpected(e);
        }

        std::vector<std::string> argv{command.program.string()};
        argv.insert(argv.end(), command.args.begin(), command.args.end());
        // The pipes are close-on-exec; the child gets its ends as 0..2.
        SpawnOptions options;
        options.stdin_fd = in[0];
        options.stdout_fd = out[1];
        options.stderr_fd = err[1];
        if (command.private_channel) {
            options.stdout_fd = program_out[1];
            options.extra_fds = {{out[1], kChannelFd}, {program_out[0], kProgramOutputFd}};
        }
        options.search_path = false;
        options.cwd = command.cwd;
        options.env = command.env;
        options.own_process_group = true;
        auto spawned = spawn_process(argv, options);
        close_fd(in[0]);
        close_fd(out[1]);
        close_fd(err[1]);
        close_fd(program_out[0]);
        close_fd(program_out[1]);
        if (!spawned) {
            close_all();
            return std::unexpected(IoError::from_errno(spawned.error().value()));
        }
        const pid_t pid = *spawned;

        Backend backend;
        backend.pid_ = pid;
        backend.marker_ = command.marker;
        backend.tail_ = std::make_shared<StderrTail>();
        auto queue = std::make_shared<WriteQueue>();
        queue->fd = in[1];
        in[1] = -1;
        backend.queue_ = queue;
        auto stop = std::make_shared<ReaderStop>();
        backend.reader_stop_ = stop;
        if (::fcntl(queue->fd, F_SETFL, ::fcntl(queue->fd, F_GETFL) | O_NONBLOCK) != 0 ||
            ::pipe2(queue->wake, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(stop->fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            auto e = IoError::from_errno(errno);
            close_all();
            return std::unexpected(e);
        }

        int err_fd = err[0], out_fd = out[0];
        err[0] = out[0] = -1;
        auto tail = backend.tail_;
        try {
            spawn_thread("racket-stderr", [err_fd, tail, stop] { read_stderr(err_fd, tail, stop); }).detach();
        } catch (const std::system_error& e) {
            ::close(err_fd);
            ::close(out_fd);
            return std::unexpected(IoError{e.code(), e.code().message()});
        }
        try {
            spawn_thread("racket-stdout",
                         [out_fd, pid, sink, redraw, tail, stop] {
                             read_stdout(out_fd, pid, sink, redraw, tail, stop);
                         })
                .detach();
        } catch (const std::system_error& e) {
            ::close(out_fd);
            return std::unexpected(IoError{e.code(), e.code().message()});
        }
        try {
            spawn_thread("racket-stdin", [queue] { write_requests(queue); }).detach();
        } catch (const std::system_error& e) {
            return std::unexpected(IoError{e.code(), e.code().message()});
        }
        return backend;
    }
};

IoResult<Backend> spawn_backend_with_sink(const BackendCommand& command, std::shared_ptr<MessageSink> sink,
                                          RedrawHandle redraw) {
    return BackendSpawner::spawn(command, std::move(sink), std::move(redraw));
}

// ---------------------------------------------------------------------------
// Runner and stepper
// ---------------------------------------------------------------------------

IoResult<SpawnedBackend<RunEvent>> spawn_runner(const BackendEnv& env) {
    auto [tx, rx] = make_channel<RunEvent>();
    BackendCommand command = backend_command(env.racket, env.folder / "runner.rkt", std::nullopt);
    command.private_channel = true;
    // Names this runner's processes, wherever they move; the IDE's process id
    // keeps two running IDEs apart.
    static std::atomic<std::uint64_t> runs{0};
    command.marker = "VANDREL_RUNNER=" + std::to_string(::getpid()) + "." + std::to_string(++runs);
    std::erase_if(command.env, [](const std::string& e) { return e.starts_with("VANDREL_RUNNER="); });
    command.env.push_back(command.marker);
    command.args.insert(command.args.end(), {"--channel-fd", std::to_string(kChannelFd), "--output-fd",
                                             std::to_string(kProgramOutputFd)});
    auto backend = spawn_backend(command, std::move(tx), env.redraw);
    if (!backend) return std::unexpected(backend.error());
    return SpawnedBackend<RunEvent>{std::move(rx), std::move(*backend)};
}

IoResult<SpawnedBackend<StepperEvent>> start_stepper(const BackendEnv& env, StepperStart start) {
    std::optional<fs::path> cwd;
    if (start.document) {
        cwd = start.document->parent_path();
        start.step.path = wire_path(*start.document);
    } else {
        start.step.path.reset();
    }
    auto [tx, rx] = make_channel<StepperEvent>();
    auto backend =
        spawn_backend(backend_command(env.racket, env.folder / "stepper.rkt", cwd), std::move(tx), env.redraw);
    if (!backend) return std::unexpected(backend.error());
    if (auto w = write_stepper_request(*backend, StepperRequest{std::move(start.step)}); !w)
        return std::unexpected(w.error());  // dropping the backend stops it
    return SpawnedBackend<StepperEvent>{std::move(rx), std::move(*backend)};
}

void send_stepper_more(Backend& stepper) { (void)write_stepper_request(stepper, StepperRequest{StepperRequest::More{}}); }

// ---------------------------------------------------------------------------
// Request writers
// ---------------------------------------------------------------------------

namespace {

IoResult<void> write_line(Backend& backend, std::string& line, std::uint64_t tag = 0) {
    line += '\n';
    return backend.write_all(line, tag);
}

IoError encode_error(std::string text) { return IoError::with_text(std::errc::invalid_argument, std::move(text)); }

}  // namespace

IoResult<void> write_runner_request(Backend& backend, const RunnerCommand& request) {
    std::string line;
    line.reserve(128);
    if (auto s = request.serialize(line); !s) return std::unexpected(encode_error(s.error().to_string()));
    return write_line(backend, line);
}

IoResult<void> write_stepper_request(Backend& backend, const StepperRequest& request) {
    std::string line;
    line.reserve(128);
    if (auto s = request.serialize(line); !s) return std::unexpected(encode_error(s.error().to_string()));
    return write_line(backend, line);
}

IoResult<void> write_server_request(Backend& backend, ServerEnvelope request) {
    // Text that cannot be sent is refused here, where the caller learns of
    // it: the rest of the request by encoding it without the document, the
    // document by a check of its bytes. The line itself is made on the
    // writer thread, so a request with a large document costs this thread
    // no copy and no encoding.
    // A snapshot of a buffer is valid UTF-8 by construction (only its header
    // is checked), and is made into text on the writer thread as well.
    std::string* document = request.request.document_text();
    const DocumentSnapshot* snapshot = document ? request.request.snapshot.get() : nullptr;
    std::string taken = document ? std::exchange(*document, std::string()) : std::string();
    std::string probe;
    auto encoded = request.serialize(probe);
    if (document) *document = std::move(taken);
    if (!encoded) return std::unexpected(encode_error(encoded.error()));
    const std::string_view checked = snapshot ? std::string_view(snapshot->header)
                                     : document ? std::string_view(*document)
                                                : std::string_view();
    if (!json::is_valid_utf8(checked)) return std::unexpected(encode_error("text is not valid UTF-8"));
    if (!document) return write_line(backend, probe, request.id);
    // Characters stand in for the snapshot's bytes: at most four times fewer.
    const std::size_t text_size = snapshot ? snapshot->header.size() + snapshot->text.len_chars().value : document->size();
    const std::size_t size = probe.size() + text_size + 1;
    const std::uint64_t id = request.id;
    auto shared = std::make_shared<ServerEnvelope>(std::move(request));
    return backend.write_encoded(
        [shared] {
            shared->request.take_snapshot();
            std::string line;
            (void)shared->serialize(line);
            line += '\n';
            return line;
        },
        size, id);
}

IoResult<void> write_server_cancel(Backend& backend, const CancelRequest& request) {
    std::string line;
    line.reserve(128);
    request.serialize(line);
    return write_line(backend, line);
}

}  // namespace vandrel
