#include "racket/server.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace vandrel {

std::string server_stopped_text(std::string_view tail) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < tail.size()) {
        std::size_t nl = tail.find('\n', start);
        std::string_view line = tail.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    std::size_t first = lines.size() > 8 ? lines.size() - 8 : 0;
    std::string joined;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) joined += '\n';
        joined += lines[i];
    }
    if (joined.empty()) return "the Racket server stopped";
    return "the Racket server stopped:\n" + joined;
}

IoResult<LanguageServer> LanguageServer::create(std::shared_ptr<BackendEnv> env) {
    LanguageServer client(std::move(env));
    if (auto started = client.start_server(); !started) return std::unexpected(started.error());
    return client;
}

IoResult<void> LanguageServer::start_server() {
    auto [tx, rx] = make_channel<ServerMessage>();
    auto backend = spawn_backend<ServerMessage>(backend_command(env_->racket, env_->folder / "server.rkt", std::nullopt),
                                                std::move(tx), env_->redraw);
    if (!backend) return std::unexpected(backend.error());
    server_.reset();  // stops the old process
    server_.emplace(std::move(*backend));
    // Each start is told, so a server that keeps stopping shows in the log.
    if (std::getenv("VANDREL_TRACE")) std::fprintf(stderr, "racket server started\n");
    answered_ = false;
    // Whatever the old process still had queued goes with its channel.
    receiver_ = std::move(rx);
    return {};
}

void LanguageServer::drain_old_server() {
    // A process that has just ended sends its stop notice a moment later,
    // from its reader. Waiting for it lets a death at start be taken as one
    // (its rebuild then holds this request) rather than found again by a
    // server started before the rebuild.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (server_ && !server_->stopped() && server_->has_exited() && !receiver_.closed()) {
        const auto now = Clock::now();
        if (now >= deadline) break;
        if (auto message = receiver_.receive_for(deadline - now)) dispatch(std::move(*message));
    }
    // Answers still queued from the old process are filed, and its stop
    // notice (when it came) answers what was pending; requests the notice
    // did not reach would otherwise wait forever.
    pump();
    // A rebuild that ended meanwhile has started a server for the requests
    // it held; those still waiting for it are not answered either.
    if (running() || waiting_for_rebuild()) return;
    fail_pending(server_stopped_text(""));
}

void LanguageServer::fail_pending(const std::string& text) {
    for (const auto& [id, kind] : pending_) replies_.insert_or_assign(id, std::unexpected(text));
    pending_.clear();
    sent_at_.clear();
    cancelled_at_.clear();
}

bool LanguageServer::running() const { return server_ && !server_->stopped() && !server_->has_exited(); }

bool LanguageServer::waiting_for_rebuild() const {
    return rebuilding_ && env_->build_state().kind == BuildState::Kind::Running;
}

std::uint64_t LanguageServer::send(ServerRequest request) {
    const std::uint64_t id = next_id_++;
    if (!running()) {
        if (!waiting_for_rebuild()) drain_old_server();
        if (waiting_for_rebuild()) {
            // Started now, the server would die again or compile itself in
            // memory; it starts when the rebuild has ended.
            pending_[id] = request.kind();
            held_.emplace_back(id, std::move(request));
            return id;
        }
    }
    if (!running()) {
        if (auto started = start_server(); !started) {
            replies_.insert_or_assign(id, std::unexpected("could not start the Racket server: " + started.error().text()));
            return id;
        }
    }
    write_request(id, std::move(request));
    return id;
}

void LanguageServer::write_request(std::uint64_t id, ServerRequest request) {
    const ServerRequestKind kind = request.kind();
    if (auto written = write_server_request(*server_, ServerEnvelope{id, std::move(request)}); !written) {
        if (server_->hung()) {
            // Its queue overflowed: it is stopped like a process that ended,
            // and what was waiting for it learns why.
            const std::string text = server_stopped_text(kNotReadingText);
            fail_pending(text);
            server_.reset();
            replies_.insert_or_assign(id, std::unexpected(text));
            return;
        }
        pending_.erase(id);
        replies_.insert_or_assign(id, std::unexpected("the Racket server is not running: " + written.error().text()));
        return;
    }
    pending_[id] = kind;
    sent_at_[id] = std::chrono::steady_clock::now();
}

void LanguageServer::start_after_rebuild() {
    rebuilding_ = false;
    report_after_rebuild_ = true;
    auto held = std::exchange(held_, {});
    if (auto started = start_server(); !started) {
        for (const auto& [id, request] : held) {
            pending_.erase(id);
            replies_.insert_or_assign(id, std::unexpected("could not start the Racket server: " + started.error().text()));
        }
        return;
    }
    for (auto& [id, request] : held) write_request(id, std::move(request));
}

void LanguageServer::cancel(std::uint64_t id) {
    if (!pending_.contains(id) || !server_) return;
    // A request still waiting in the queue is taken back, answered as the
    // server would answer a cancelled one; one already written is cancelled
    // in the server.
    if (server_->withdraw(id)) {
        pending_.erase(id);
        sent_at_.erase(id);
        replies_.insert_or_assign(id, std::unexpected(std::string(kCancelledText)));
        return;
    }
    (void)write_server_cancel(*server_, CancelRequest{"cancel", id});
    cancelled_at_.try_emplace(id, std::chrono::steady_clock::now());
}

std::string hung_server_text(std::chrono::milliseconds waited) {
    const auto seconds = std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(waited).count());
    return server_stopped_text("it did not answer for " + std::to_string(seconds) + " s");
}

bool LanguageServer::restart_if_hung() {
    if (!server_ || pending_.empty()) return false;
    const auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::milliseconds> waited;
    std::vector<std::uint64_t> overdue;
    for (const auto& [id, at] : cancelled_at_)
        if (pending_.contains(id) && now - at >= cancel_deadline_) {
            waited = cancel_deadline_;
            overdue.push_back(id);
        }
    for (const auto& [id, at] : sent_at_)
        if (now - at >= check_deadline_) {
            auto kind = pending_.find(id);
            if (kind != pending_.end() && kind->second == ServerRequestKind::CheckSyntax) {
                waited = check_deadline_;
                overdue.push_back(id);
            }
        }
    if (!waited) return false;
    // A request stuck itself would only hang the next server too; the others
    // (the newer check that replaced a stuck one, say) were merely behind it.
    stuck_behind_.clear();
    for (const auto& [id, kind] : pending_)
        if (std::ranges::find(overdue, id) == overdue.end() && !cancelled_at_.contains(id)) stuck_behind_.push_back(id);
    fail_pending(hung_server_text(*waited));
    server_.reset();
    (void)start_server();  // a failure shows at the next send, which tries again
    return true;
}

void LanguageServer::dispatch(ServerMessage message) {
    if (auto* stopped = std::get_if<ServerStopped>(&message)) {
        std::string text = server_stopped_text(stopped->stderr_tail);
        fail_pending(text);
        server_.reset();
        if (!answered_) {
            // Said once per run of failures, and once more after the rebuild.
            if (!start_failure_ || report_after_rebuild_) new_start_failure_ = text;
            report_after_rebuild_ = false;
            start_failure_ = std::move(text);
            if (rebuild_backends(env_)) rebuilding_ = true;
        }
        return;
    }
    answered_ = true;
    start_failure_.reset();
    auto& response = std::get<RawResponse>(message);
    auto id = response.request_id();
    if (!id) return;
    auto it = pending_.find(*id);
    if (it == pending_.end()) return;
    const ServerRequestKind kind = it->second;
    pending_.erase(it);
    sent_at_.erase(*id);
    cancelled_at_.erase(*id);
    if (response.ok) {
        replies_.insert_or_assign(*id, decode_server_result(kind, std::move(response.result)));
    } else {
        replies_.insert_or_assign(*id, std::unexpected(response.error.value_or("request failed")));
    }
}

void LanguageServer::pump() {
    while (auto message = receiver_.try_receive()) dispatch(std::move(*message));
    if (rebuilding_ && !waiting_for_rebuild()) start_after_rebuild();
}

std::optional<ServerResult> LanguageServer::wait_response(std::uint64_t id, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    while (true) {
        pump();
        if (auto it = replies_.find(id); it != replies_.end()) {
            ServerResult reply = std::move(it->second);
            replies_.erase(it);
            return reply;
        }
        const auto now = Clock::now();
        if (now >= deadline) return std::nullopt;
        const auto slice = std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(100));
        if (receiver_.closed()) {
            // Nothing can arrive any more; sleep the slice rather than spin.
            std::this_thread::sleep_for(slice);
            continue;
        }
        if (auto message = receiver_.receive_for(slice)) dispatch(std::move(*message));
    }
}

std::map<std::uint64_t, ServerResult> LanguageServer::take_replies() {
    std::map<std::uint64_t, ServerResult> out;
    out.swap(replies_);
    return out;
}

}  // namespace vandrel
