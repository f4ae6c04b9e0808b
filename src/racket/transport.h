// The Racket backend processes: finding `racket`, installing the embedded
// backend programs (and compiling them with raco make), starting backend
// children with piped standard streams, reading their newline-delimited JSON
// messages on reader threads, writing requests and stopping the children.
//
// [SECTION] Errors and handles
// [SECTION] Finding racket
// [SECTION] Installing the backend programs
// [SECTION] Backend children
// [SECTION] Typed spawning
// [SECTION] Runner and stepper
// [SECTION] Request writers
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/channel.h"
#include "platform/hash.h"
#include "platform/json.h"
#include "racket/protocol.h"
#include "racket/server_records.h"

namespace vandrel {

// ---------------------------------------------------------------------------
// [SECTION] Errors and handles
// ---------------------------------------------------------------------------

// An operating-system failure with the text shown to the user.
struct IoError {
    std::error_code code;
    std::string message;  // the platform's text, or ours ("stdin closed")

    static IoError from_errno(int err);
    static IoError with_text(std::errc code, std::string text);
    const std::string& text() const { return message; }
    friend bool operator==(const IoError&, const IoError&) = default;
};

template <class T>
using IoResult = std::expected<T, IoError>;

// Asks the window for a repaint; callable from any thread. Empty: none.
using RedrawHandle = std::function<void()>;

// ---------------------------------------------------------------------------
// [SECTION] Finding racket
// ---------------------------------------------------------------------------

// Where the search without a configured path looks, in order. The default
// set is made from PATH, the home directory and the usual install places;
// tests pass their own folders.
struct RacketSearch {
    std::vector<std::filesystem::path> path_entries;  // PATH split at ':'
    std::vector<std::filesystem::path> fixed;         // /opt/homebrew/bin, /usr/local/bin, /usr/bin, /snap/bin
    std::optional<std::filesystem::path> home;        // for ~/ and .local/bin, racket/bin
    std::vector<std::filesystem::path> install_roots; // listed for Racket*/racket* folders
};
RacketSearch default_racket_search();

// The `racket` executable: the configured path when it is given (trimmed,
// "~/" expanded; a folder holding racket or bin/racket, or a file), else the
// first candidate folder holding a regular file "racket".
std::optional<std::filesystem::path> find_racket(const std::optional<std::string>& configured);
std::optional<std::filesystem::path> find_racket_in(const std::optional<std::string>& configured,
                                                    const RacketSearch& search);

// "raco" in the folder of the given racket, when it is a regular file.
std::optional<std::filesystem::path> find_raco_in(const std::filesystem::path& racket);

// The first folder/name (folders in list order, ':'-separated, an empty entry
// being the working directory) that is a regular file with an execute bit.
std::optional<std::filesystem::path> search_path_list(std::string_view list, std::span<const std::string> names);
std::optional<std::filesystem::path> find_executable_in_dir(const std::filesystem::path& folder,
                                                            std::span<const std::string> names);

// The numbers in the last path component (runs of ASCII digits that fit in
// 32 bits): "Racket 8.14.1" → 8, 14, 1. Compared as lists, larger is newer.
std::vector<std::uint32_t> version_key(const std::filesystem::path& p);

// ---------------------------------------------------------------------------
// [SECTION] Installing the backend programs
// ---------------------------------------------------------------------------

struct BackendProgram {
    std::string_view name;  // "common.rkt", ...
    std::string_view text;  // the embedded source
};
// The five programs in install (and hash) order.
std::vector<BackendProgram> backend_programs();

// "racket-" and 16 lowercase hex digits of the hash of the programs' names
// and texts and the racket path.
std::string programs_folder_name(std::span<const BackendProgram> programs, const std::filesystem::path& racket);

// The compile's progress. Goes from Running to Ready or Failed once.
struct BuildState {
    enum class Kind : std::uint8_t { Running, Ready, Failed };
    Kind kind = Kind::Running;
    std::string error;  // Failed: why (raco's standard error, possibly empty)

    static BuildState running() { return {}; }
    static BuildState ready() { return {Kind::Ready, {}}; }
    static BuildState failed(std::string why) { return {Kind::Failed, std::move(why)}; }
    friend bool operator==(const BuildState&, const BuildState&) = default;
};

// Shared by the App, the language-server client and the "raco-make" thread.
struct BackendEnv {
    std::filesystem::path racket;  // the racket executable
    std::filesystem::path folder;  // the installed programs
    RedrawHandle redraw;

    BuildState build_state() const;
    void set_build_state(BuildState state);

    // The version of racket's `-v` banner ("" when racket failed), told by
    // the first compile check (from its stamp when the executable is the
    // stamped one): the version probe of a start waits for it instead of
    // starting a racket of its own. None while the timeout runs out first.
    void publish_racket_version(std::string version);
    std::optional<std::string> wait_racket_version(std::chrono::milliseconds timeout) const;

private:
    friend bool rebuild_backends(const std::shared_ptr<BackendEnv>& env);
    friend void raco_make(const std::shared_ptr<BackendEnv>& env);
    mutable std::mutex build_mutex_;
    BuildState build_;
    bool rebuilt_ = false;          // rebuild_backends has run
    bool compiling_ = false;        // a raco-make thread runs and will set the state
    bool rebuild_after_ = false;    // asked for while a compile ran: it follows that one
    mutable std::condition_variable version_told_;
    std::optional<std::string> racket_version_;
};

// Writes the programs into the cache folder (only files whose bytes differ),
// refuses a folder that another user owns or others can write to, and starts
// the "raco-make" thread. The caller shows a failure as "Could not start
// Racket: {}".
IoResult<std::shared_ptr<BackendEnv>> write_backend_scripts(const std::filesystem::path& racket,
                                                            RedrawHandle redraw);
// The same into an explicit base folder (the programs folder is made inside
// it); `private_base` makes missing folders 0700 and checks the base as well.
IoResult<std::shared_ptr<BackendEnv>> write_backend_scripts_in(const std::filesystem::path& base, bool private_base,
                                                               const std::filesystem::path& racket,
                                                               RedrawHandle redraw);
// The base write_backend_scripts uses: <cache>/vandrel, else
// <TMPDIR or /tmp>/vandrel-{uid} (second: true).
std::pair<std::filesystem::path, bool> backend_base_folder();

// The version in `racket -v`'s banner ("8.7" of "Welcome to Racket v8.7
// [cs]."), or "" when racket fails. Cheap: no library is loaded.
std::string racket_banner_version(const std::filesystem::path& racket);

// What a successful compile was made of: the programs' hash, the racket
// executable's resolved path and file identity (device, inode, size,
// modification time) and the version its `-v` banner gives. Kept in
// kBuildStampName inside the programs folder's "compiled" folder.
inline constexpr std::string_view kBuildStampName = "vandrel-build-stamp";
std::string build_stamp_text(std::span<const BackendProgram> programs, const std::filesystem::path& racket,
                             std::string_view version);
std::filesystem::path build_stamp_path(const std::filesystem::path& folder);
// The version a stamp recorded when the stamp is whole and names this
// executable with the same identity; none otherwise (the caller asks racket).
std::optional<std::string> stamped_racket_version(std::string_view stamp, const std::filesystem::path& racket);

// The body of the "raco-make" thread: compiles runner, stepper and server
// (their dependencies with them) and records the outcome. Skipped (Ready at
// once) when the stamp matches and every program's compiled code is there
// and not older than the program; the stamp is written after a successful
// compile only. Racket's version is asked of `racket -v` only when the stamp
// does not name this executable with its identity. A compile still running after kRacoMakeTimeout is ended
// and counts as failed.
void raco_make(const std::shared_ptr<BackendEnv>& env);
inline constexpr std::chrono::minutes kRacoMakeTimeout{10};

// For a backend that died as it started (damaged compiled code survives
// raco make, which trusts its records): once per process, removes the
// programs' compiled code and the stamp and compiles them again, the state
// Running until it ends. Asked for while the start's compile check still
// runs (which may find the damaged files whole), the rebuild follows that
// check on its thread. false when it ran before, or when the state is
// Running with no compile to follow.
bool rebuild_backends(const std::shared_ptr<BackendEnv>& env);

// ---------------------------------------------------------------------------
// [SECTION] Backend children
// ---------------------------------------------------------------------------

// How to start one child.
struct BackendCommand {
    std::filesystem::path program;
    std::vector<std::string> args;             // after argv[0]
    std::optional<std::filesystem::path> cwd;  // none: the IDE's
    std::vector<std::string> env;              // the whole environment, NAME=value
    // The messages come on descriptor kChannelFd instead of standard output,
    // which goes to a pipe whose reading end the child gets as
    // kProgramOutputFd: what a program run inside writes to its own standard
    // output is then its output, never a message.
    bool private_channel = false;
    // An environment entry ("NAME=value") given to this child alone; every
    // process that still carries it when the child is stopped is ended with
    // it, even one that left the child's process group (setsid).
    std::string marker;
};
inline constexpr int kChannelFd = 3;
inline constexpr int kProgramOutputFd = 4;

// `racket program_file`, in `cwd` when that is an existing folder, with the
// IDE's environment and LANG kept only when it is valid UTF-8 (else
// "en_US.UTF-8").
BackendCommand backend_command(const std::filesystem::path& racket, const std::filesystem::path& program_file,
                               const std::optional<std::filesystem::path>& cwd);

inline constexpr std::size_t kStderrTailLines = 200;

// The last lines of a child's standard error, oldest first.
struct StderrTail {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> lines;
    bool ended = false;  // the reader reached the end of the pipe

    void push(std::string line);
    void end();
    // Waits until the reader has taken in the whole pipe, or `limit` passed:
    // a grandchild that kept the child's standard error open holds it past
    // the child's end.
    void wait_ended(std::chrono::milliseconds limit);
    std::string joined();  // lines joined with "\n"
};

// The requests waiting for one child's "racket-stdin" writer thread, shared
// by the handle and that thread (defined in transport.cpp).
struct WriteQueue;
// Wakes a child's reader threads once it is stopped (transport.cpp).
struct ReaderStop;

// Past either cap a backend's queue counts as stuck: the child no longer
// reads its input.
inline constexpr std::size_t kMaxQueuedRequests = 256;
inline constexpr std::size_t kMaxQueuedBytes = std::size_t{64} << 20;

// How many looks in a row must find none of a killed runner's marked
// processes before kill returns.
inline constexpr int kCleanLooksAfterKill = 2;

// The write error once a backend has stopped reading its input.
inline constexpr std::string_view kNotReadingText = "it stopped reading its requests";

// A running backend child. Dropping it kills the child's whole process group
// and reaps the child. Requests go to the child through a queue that the
// child's own writer thread drains, so a child that stops reading never
// blocks the thread that owns the handle.
class Backend {
public:
    Backend(Backend&& other) noexcept;
    Backend& operator=(Backend&& other) noexcept;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;
    ~Backend();

    // Closes standard input (dropping what is still queued), SIGKILLs the
    // group and the child, reaps it, and ends its readers once they have
    // read what it wrote, so they never outlive it. Later calls do nothing.
    void kill();
    bool stopped() const { return stopped_; }

    // Whether the child has ended, asked without waiting and without reaping
    // it (so its process and group ids stay reserved until kill). A failed
    // question counts as ended.
    bool has_exited() const;

    // Queues the bytes, to be written whole by the writer thread, and returns
    // at once. "stdin closed" after close_stdin; EPIPE once the child has
    // closed its input or a write failed. When the queue is past its caps the
    // child is taken as hung: its group is killed (its channel then ends with
    // the usual final message) and kNotReadingText is returned. A non-zero
    // `tag` lets a request be withdrawn while it waits.
    IoResult<void> write_all(std::string_view bytes, std::uint64_t tag = 0);
    // The same for a line that `encode` makes on the writer thread (it must
    // not fail); `size` is about its length, for the queue's cap.
    IoResult<void> write_encoded(std::function<std::string()> encode, std::size_t size, std::uint64_t tag = 0);
    // Takes the queued request with this tag back, when the writer has not
    // started on it. true: it never reaches the child.
    bool withdraw(std::uint64_t tag);
    // Requests not yet written whole (the one being written counts).
    std::size_t queued() const;
    // Whether the queue overflowed and the child was taken as hung.
    bool hung() const;
    // How long requests have been waiting without the child taking a byte of
    // them; zero when none wait.
    std::chrono::steady_clock::duration stalled_for() const;
    // Takes the child as hung: drops what is queued and kills its group
    // without reaping it (the channel then ends with its final message).
    void give_up();
    // The writer sends what is queued, then closes standard input.
    void close_stdin();

    pid_t pid() const { return pid_; }
    std::string stderr_text() const { return tail_ ? tail_->joined() : std::string(); }

private:
    friend struct BackendSpawner;
    Backend() = default;
    void close_queue(bool drop_queued);
    IoResult<void> queue_item(std::string bytes, std::function<std::string()> encode, std::size_t size,
                              std::uint64_t tag);

    std::shared_ptr<StderrTail> tail_;
    std::shared_ptr<WriteQueue> queue_;
    std::shared_ptr<ReaderStop> reader_stop_;
    std::string marker_;
    pid_t pid_ = -1;
    bool stopped_ = false;
};

// What a child's standard-output reader does with each line; one per child,
// owned by its reader thread.
class MessageSink {
public:
    // What became of a line that decoded.
    enum class Sent : std::uint8_t {
        Gone,    // the receiver is gone
        Shown,   // sent; the window is asked to draw it
        Unseen,  // sent; it changes nothing the window shows, so nobody is woken
    };
    virtual ~MessageSink() = default;
    // Decodes one trimmed, non-empty line and sends it; an error: the
    // decoder's text (the line is skipped).
    virtual std::expected<Sent, std::string> deliver(std::string_view line) = 0;
    // A line over kMaxBackendLine was dropped.
    virtual void dropped_line() {}
    // Sends the final message with the standard-error tail and the signal
    // that ended the child (0: none, or not known).
    virtual void finish(std::string stderr_tail, int end_signal) = 0;
};

// Starts the child and its "racket-stderr" and "racket-stdout" threads.
IoResult<Backend> spawn_backend_with_sink(const BackendCommand& command, std::shared_ptr<MessageSink> sink,
                                          RedrawHandle redraw);

// The processes of this user, other than this one, whose starting
// environment holds `entry` ("NAME=value").
std::vector<pid_t> processes_with_env_entry(std::string_view entry);

// The longest line read from a backend's output (64 MiB); a longer one is
// dropped up to its line feed with one diagnostic line.
inline constexpr std::size_t kMaxBackendLine = std::size_t{64} << 20;

// The runner's error for a line over kMaxBackendLine.
inline constexpr std::string_view kDroppedMessageText =
    "A message from the program over 64 MiB was dropped: an error or output of the run is missing.";

// The diagnostic for a line that did not decode:
// "tolvane: ignoring malformed message from racket ({error}): {first 200 characters}".
std::string malformed_message_line(std::string_view error, std::string_view line);

// ---------------------------------------------------------------------------
// [SECTION] Typed spawning
// ---------------------------------------------------------------------------

// How a backend's message record is read and how its channel ends.
template <class Msg>
struct BackendMessage;

template <>
struct BackendMessage<RunEvent> {
    static json::Result<RunEvent> decode(std::string_view line) { return RunEvent::deserialize(line); }
    // A message too long to read may have been the run's error: it is told
    // as an error of the run, so the run never reads as a clean one.
    static RunEvent dropped_line() {
        return RunEvent{ErrorReport{std::string(kDroppedMessageText), ErrorKind::Runtime, {}, {}}};
    }
    static RunEvent terminated(std::string tail, int end_signal = 0) {
        return RunEvent{RunEvent::Terminated{std::nullopt, std::move(tail), end_signal}};
    }
    // Whether a message changes what the window shows, one reader's messages
    // in order: a memory report that reads as the one before it does not.
    class Shows {
    public:
        bool operator()(const RunEvent& e);

    private:
        std::string memory_text_;
    };
};

template <>
struct BackendMessage<StepperEvent> {
    static json::Result<StepperEvent> decode(std::string_view line) { return StepperEvent::deserialize(line); }
    static StepperEvent terminated(std::string tail) {
        return StepperEvent{StepperEvent::Terminated{std::move(tail)}};
    }
};

template <class Msg, class Codec = BackendMessage<Msg>>
class ChannelSink final : public MessageSink {
public:
    explicit ChannelSink(Sender<Msg> sender) : sender_(std::move(sender)) {}
    std::expected<Sent, std::string> deliver(std::string_view line) override {
        auto msg = Codec::decode(line);
        if (!msg) return std::unexpected(msg.error().to_string());
        const bool shown = shows_(*msg);
        if (!sender_.send(std::move(*msg))) return Sent::Gone;
        return shown ? Sent::Shown : Sent::Unseen;
    }
    void dropped_line() override {
        if constexpr (requires { Codec::dropped_line(); }) sender_.send(Codec::dropped_line());
    }
    void finish(std::string stderr_tail, int end_signal) override {
        if constexpr (requires { Codec::terminated(std::move(stderr_tail), end_signal); })
            sender_.send(Codec::terminated(std::move(stderr_tail), end_signal));
        else
            sender_.send(Codec::terminated(std::move(stderr_tail)));
    }

private:
    // The codec's judge of what the window shows; without one, everything.
    template <class C>
    struct ShowsOf {
        struct type {
            bool operator()(const Msg&) { return true; }
        };
    };
    template <class C>
        requires requires { typename C::Shows; }
    struct ShowsOf<C> {
        using type = typename C::Shows;
    };
    Sender<Msg> sender_;
    [[no_unique_address]] typename ShowsOf<Codec>::type shows_;
};

template <class Msg, class Codec = BackendMessage<Msg>>
IoResult<Backend> spawn_backend(const BackendCommand& command, Sender<Msg> sender, RedrawHandle redraw) {
    return spawn_backend_with_sink(command, std::make_shared<ChannelSink<Msg, Codec>>(std::move(sender)),
                                   std::move(redraw));
}

// A started child with the receiving end of its channel.
template <class Msg>
struct SpawnedBackend {
    Receiver<Msg> receiver;
    Backend backend;
};

// ---------------------------------------------------------------------------
// [SECTION] Runner and stepper
// ---------------------------------------------------------------------------

IoResult<SpawnedBackend<RunEvent>> spawn_runner(const BackendEnv& env);

// The first request of a stepper: the Step fields and the document's file
// (its folder is the stepper's working directory; none: the IDE's).
struct StepperStart {
    StepperRequest::Step step;  // `path` is filled from `document`
    std::optional<std::filesystem::path> document;
};
IoResult<SpawnedBackend<StepperEvent>> start_stepper(const BackendEnv& env, StepperStart start);
// Asks a paused stepper for the next batch; a failure is ignored.
void send_stepper_more(Backend& stepper);

// ---------------------------------------------------------------------------
// [SECTION] Request writers
// ---------------------------------------------------------------------------
// Each encodes one compact JSON line and writes it in one go.

IoResult<void> write_runner_request(Backend& backend, const RunnerCommand& request);
IoResult<void> write_stepper_request(Backend& backend, const StepperRequest& request);
// A server request's document (a check's source, a written file's text) is
// encoded on the writer thread.
IoResult<void> write_server_request(Backend& backend, ServerEnvelope request);
IoResult<void> write_server_cancel(Backend& backend, const CancelRequest& request);

}  // namespace vandrel
