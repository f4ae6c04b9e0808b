// The client of the language-server process: request ids, the requests still
// waiting for their answer, answers filed by id, cancellation, bounded waits
// and a restart of a server that has stopped.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/channel.h"
#include "racket/server_records.h"
#include "racket/transport.h"

namespace vandrel {

// The server's output ended; made by its stdout reader, never on the wire.
struct ServerStopped {
    std::string stderr_tail;  // the last standard-error lines joined with "\n"
    friend bool operator==(const ServerStopped&, const ServerStopped&) = default;
};

// What the server's channel carries: reply lines, and last the stop notice.
using ServerMessage = std::variant<RawResponse, ServerStopped>;

template <>
struct BackendMessage<ServerMessage> {
    static json::Result<ServerMessage> decode(std::string_view line) {
        auto r = RawResponse::deserialize(line);
        if (!r) return std::unexpected(r.error());
        return ServerMessage{std::move(*r)};
    }
    static ServerMessage terminated(std::string tail) { return ServerMessage{ServerStopped{std::move(tail)}}; }
};

// The error reply of a cancelled request, as the server sends it.
inline constexpr std::string_view kCancelledText = "cancelled";

// A request's answer: the typed result, or an error text.
using ServerResult = std::expected<ServerReply, std::string>;

// The reply of requests pending when a stuck server was restarted:
// "the Racket server stopped:\nit did not answer for {n} s".
std::string hung_server_text(std::chrono::milliseconds waited);

// "the Racket server stopped", with the last 8 lines of the tail after
// ":\n" when there are any.
std::string server_stopped_text(std::string_view stderr_tail);

// A live server answers a cancellation at once, from its main loop; a check
// may take long on a big file, but not this long.
inline constexpr std::chrono::milliseconds kCancelDeadline{10'000};
inline constexpr std::chrono::milliseconds kCheckDeadline{600'000};

class LanguageServer {
public:
    // A client with its server process started; a start failure is returned.
    static IoResult<LanguageServer> create(std::shared_ptr<BackendEnv> env);

    LanguageServer(LanguageServer&&) noexcept = default;
    LanguageServer& operator=(LanguageServer&&) noexcept = default;

    // Starts a new server process and puts it in place of the old one.
    IoResult<void> start_server();

    // Assigns the next id and writes the request, starting the server first
    // when it is not running. Every failure becomes the reply under the id.
    std::uint64_t send(ServerRequest request);
    // Asks the server to give up a pending request; its answer still comes
    // (at once, "cancelled", when the request had not been written yet).
    void cancel(std::uint64_t id);
    // Files one message taken from the receiver.
    void dispatch(ServerMessage message);
    // Takes every waiting message without blocking and dispatches it.
    void pump();
    // Waits (polling in slices of at most 100 ms) until the reply for `id`
    // is there or the deadline passes; the reply is taken.
    std::optional<ServerResult> wait_response(std::uint64_t id, std::chrono::milliseconds timeout);
    // All filed replies, leaving none.
    std::map<std::uint64_t, ServerResult> take_replies();
    // A server that leaves a cancellation unanswered past the cancel deadline,
    // or a check unanswered past the check deadline, is stuck (compile-time
    // code looping with every thread held, say): it is killed, every pending
    // request gets hung_server_text, and a new server is started. true: that
    // happened. Called once a frame, after the waiting messages are filed.
    bool restart_if_hung();
    // The requests that the last such restart failed while they waited
    // behind the stuck one, none of them past a deadline itself: worth
    // sending again. Taken, leaving none.
    std::vector<std::uint64_t> take_stuck_behind() { return std::exchange(stuck_behind_, {}); }
    void set_deadlines(std::chrono::milliseconds cancel, std::chrono::milliseconds check) {
        cancel_deadline_ = cancel;
        check_deadline_ = check;
    }

    // The last server process stopped before it answered anything: its
    // stop text until a later process answers. Such a process has its
    // compiled code rebuilt once (rebuild_backends); requests sent during
    // the rebuild wait for it and go to the server started after it.
    const std::optional<std::string>& start_failure() const { return start_failure_; }
    // The stop text of a start failure not yet reported: the first of a
    // run of them, and the first after the rebuild.
    std::optional<std::string> take_new_start_failure() { return std::exchange(new_start_failure_, std::nullopt); }

    Receiver<ServerMessage>& receiver() { return receiver_; }
    const std::map<std::uint64_t, ServerRequestKind>& pending() const { return pending_; }
    const std::map<std::uint64_t, ServerResult>& replies() const { return replies_; }
    std::uint64_t next_id() const { return next_id_; }
    // The current process, when one is running.
    const Backend* server() const { return server_ ? &*server_ : nullptr; }
    const BackendEnv& env() const { return *env_; }
    // Whether the current process, or the one that stopped last while no
    // other has started, has sent a reply: one that stopped before any did
    // not start rather than stopped on a request.
    bool answered() const { return answered_; }

private:
    explicit LanguageServer(std::shared_ptr<BackendEnv> env) : env_(std::move(env)) {}
    void drain_old_server();
    // Files `text` as the reply of every pending request and forgets them.
    void fail_pending(const std::string& text);
    bool running() const;
    bool waiting_for_rebuild() const;
    void start_after_rebuild();
    void write_request(std::uint64_t id, ServerRequest request);

    Receiver<ServerMessage> receiver_;
    std::optional<Backend> server_;
    std::shared_ptr<BackendEnv> env_;
    std::map<std::uint64_t, ServerRequestKind> pending_;
    std::map<std::uint64_t, ServerResult> replies_;
    std::uint64_t next_id_ = 1;
    // When each pending request was queued, and when a cancel was asked for.
    std::map<std::uint64_t, std::chrono::steady_clock::time_point> sent_at_;
    std::map<std::uint64_t, std::chrono::steady_clock::time_point> cancelled_at_;
    std::chrono::milliseconds cancel_deadline_ = kCancelDeadline;
    std::chrono::milliseconds check_deadline_ = kCheckDeadline;
    bool answered_ = false;  // the current process has sent a reply
    bool rebuilding_ = false;  // a rebuild this client asked for has not ended
    bool report_after_rebuild_ = false;  // the next start failure is said again
    std::optional<std::string> start_failure_, new_start_failure_;
    std::vector<std::uint64_t> stuck_behind_;
    std::vector<std::pair<std::uint64_t, ServerRequest>> held_;  // sent during the rebuild
};

}  // namespace vandrel
