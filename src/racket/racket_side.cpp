#include "racket/racket_side.h"

#include <chrono>
#include <utility>

#include "platform/subprocess.h"
#include "platform/thread.h"
#include "platform/utf8_text.h"

namespace vandrel {

std::optional<std::string> racket_version_probe(const std::filesystem::path& racket) {
    // A version is a few bytes: a program that prints more, or hangs, is
    // not the Racket wanted and is ended.
    CaptureOptions options;
    options.timeout = std::chrono::seconds(30);
    options.max_bytes = 4096;
    options.spawn.own_process_group = true;
    auto out = run_capture({racket.string(), "-l", "racket/base", "-e", "(display (version))"}, options);
    if (!out || !utf8::is_valid(out->out)) return std::nullopt;
    const std::string_view s = utf8::trim(out->out);
    if (s.empty()) return std::nullopt;
    return std::string(s);
}

void start_racket_side(RacketSide& racket, const std::optional<std::string>& configured,
                       const RacketStartFailure& failed, const RedrawHandle& redraw) {
    if (racket.racket_started) return;
    racket.racket_started = true;

    auto found = find_racket(configured);
    if (!found) {
        racket.racket_missing = true;
        return;
    }

    auto [tx, rx] = make_channel<std::optional<std::string>>();
    racket.version_probe.emplace(std::move(rx));
    spawn_thread("racket-version", [path = *found, tx = std::move(tx), redraw] {
        tx.send(racket_version_probe(path));
        if (redraw) redraw();
    }).detach();

    auto scripts = write_backend_scripts(*found, redraw);
    if (!scripts) {
        if (failed) failed("Could not start Racket: " + scripts.error().text());
    } else {
        racket.language_server.reset();
        if (auto server = LanguageServer::create(*scripts)) racket.language_server.emplace(std::move(*server));
        racket.spare_runner.reset();
        if (auto runner = spawn_runner(**scripts)) racket.spare_runner.emplace(std::move(*runner));
        racket.scripts = std::move(*scripts);
    }
    racket.racket_path = std::move(*found);
}

void take_racket_version(RacketSide& racket) {
    if (!racket.version_probe) return;
    if (auto answer = racket.version_probe->try_receive()) {
        racket.racket_version = std::move(*answer);
        racket.version_probe.reset();
    }
}

void watch_spare_runner(RacketSide& racket) {
    if (!racket.scripts) return;
    if (racket.spare_runner && racket.spare_runner->backend.has_exited()) {
        racket.spare_runner.reset();
        racket.spare_after_rebuild = rebuild_backends(racket.scripts);
    }
    if (!racket.spare_after_rebuild || racket.scripts->build_state().kind == BuildState::Kind::Running) return;
    racket.spare_after_rebuild = false;
    if (!racket.spare_runner)
        if (auto runner = spawn_runner(*racket.scripts)) racket.spare_runner.emplace(std::move(*runner));
}

std::expected<std::uint64_t, std::string> post_server_request(RacketSide& racket, const ServerRequest& request) {
    if (racket.racket_missing)
        return std::unexpected("Racket was not found, and it is needed for files saved by DrRacket with images or boxes.");
    if (!racket.language_server) return std::unexpected("The Racket server is not running.");
    return racket.language_server->send(request);
}

std::expected<ServerReply, std::string> wait_server_reply(RacketSide& racket, const ServerRequest& request,
                                                          std::chrono::milliseconds timeout) {
    auto id = post_server_request(racket, request);
    if (!id) return std::unexpected(std::move(id.error()));
    auto reply = racket.language_server->wait_response(*id, timeout);
    if (!reply) return std::unexpected("Racket took too long to answer.");
    return std::move(*reply);
}

}  // namespace vandrel
