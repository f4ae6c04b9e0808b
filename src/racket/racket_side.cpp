/*
 * Brings up what depends on racket in one call, then moves it on by polling. start_racket_side
 * fills the RacketSide and leaves the version to a detached thread, which works on its own copies
 * and answers through a channel. take_racket_version and watch_spare_runner do nothing until there
 * is something to collect or replace, so they can be called repeatedly. Requests go through the
 * language server held in the same struct.
 */
#include "racket/racket_side.h"

#include <chrono>
#include <utility>

#include "platform/thread.h"
#include "platform/utf8_text.h"

namespace vandrel {

std::optional<std::string> racket_version_probe(const std::filesystem::path& racket) {
    std::string version = racket_banner_version(racket);
    if (version.empty() || !utf8::is_valid(version)) return std::nullopt;
    return version;
}

void start_racket_side(RacketSide& racket, const std::optional<std::string>& configured,
                       const RacketStartFailure& failed, const RedrawHandle& redraw) {
    if (racket.racket_started) return;
    // Set before the search, so a start that finds no racket is not tried again.
    racket.racket_started = true;

    auto found = find_racket(configured);
    if (!found) {
        racket.racket_missing = true;
        return;
    }

    auto scripts = write_backend_scripts(*found, redraw);
    // The compile check knows racket's version first thing (from its stamp,
    // or by asking racket): the probe takes that answer rather than starting
    // one more racket beside the server and the spare runner.
    auto [tx, rx] = make_channel<std::optional<std::string>>();
    racket.version_probe.emplace(std::move(rx));
    // Null when the installation failed; the thread then has no compile check to wait for and asks
    // racket itself.
    std::shared_ptr<BackendEnv> env = scripts ? *scripts : nullptr;
    spawn_thread("racket-version", [path = *found, env, tx = std::move(tx), redraw] {
        std::optional<std::string> version;
        if (env) {
            version = env->wait_racket_version(std::chrono::minutes(2));
            if (version && (version->empty() || !utf8::is_valid(*version))) version.reset();
        } else {
            version = racket_version_probe(path);
        }
        // Sent even when there is no version, so that take_racket_version can drop the probe, and
        // before the redraw, so that the answer is already queued.
        tx.send(std::move(version));
        if (redraw) redraw();
    }).detach();

    if (!scripts) {
        if (failed) failed("Could not start Racket: " + scripts.error().text());
    } else {
        racket.language_server.reset();
        if (auto server = LanguageServer::create(*scripts)) racket.language_server.emplace(std::move(*server));
        racket.spare_runner.reset();
        if (auto runner = spawn_runner(**scripts)) racket.spare_runner.emplace(std::move(*runner));
        // Moved last: the server and the runner above are still started from it.
        racket.scripts = std::move(*scripts);
    }
    racket.racket_path = std::move(*found);
}

void take_racket_version(RacketSide& racket) {
    if (!racket.version_probe) return;
    // Two optionals are nested here: an empty outer one means no answer yet, an empty inner one
    // that no version was found.
    if (auto answer = racket.version_probe->try_receive()) {
        racket.racket_version = std::move(*answer);
        racket.version_probe.reset();
    }
}

void watch_spare_runner(RacketSide& racket) {
    if (!racket.scripts) return;
    if (racket.spare_runner && racket.spare_runner->backend.has_exited()) {
        racket.spare_runner.reset();
        // When this yields false, no new spare is started.
        racket.spare_after_rebuild = rebuild_backends(racket.scripts);
    }
    if (!racket.spare_after_rebuild || racket.scripts->build_state().kind == BuildState::Kind::Running) return;
    // Cleared before the spawn, so a failed one is not repeated on every call.
    racket.spare_after_rebuild = false;
    if (!racket.spare_runner)
        if (auto runner = spawn_runner(*racket.scripts)) racket.spare_runner.emplace(std::move(*runner));
}

std::expected<std::uint64_t, std::string> post_server_request(RacketSide& racket, const ServerRequest& request) {
    if (racket.racket_missing)
        return std::unexpected("Racket was not found, and it is needed for files saved by DrRacket with images or boxes.");
    if (!racket.language_server) return std::unexpected("The Racket server is not running.");
    // An id does not prove the request was written: send files its failures as the reply under
    // that id.
    return racket.language_server->send(request);
}

std::expected<ServerReply, std::string> wait_server_reply(RacketSide& racket, const ServerRequest& request,
                                                          std::chrono::milliseconds timeout) {
    auto id = post_server_request(racket, request);
    if (!id) return std::unexpected(std::move(id.error()));
    // A timeout does not cancel the request; a late answer is still filed under its id.
    auto reply = racket.language_server->wait_response(*id, timeout);
    if (!reply) return std::unexpected("Racket took too long to answer.");
    return std::move(*reply);
}

}  // namespace vandrel
