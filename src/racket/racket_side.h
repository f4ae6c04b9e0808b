// The Racket side of the window, started once: the racket executable, its
// version, the installed backend programs, the language-server client and
// the spare runner. These are fields of the application object; the
// functions here work on them alone so they can be used before it exists.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/channel.h"
#include "racket/server.h"
#include "racket/transport.h"

namespace vandrel {

struct RacketSide {
    bool racket_started = false;  // the one-time start has run
    bool racket_missing = false;  // racket could not be found
    std::optional<std::filesystem::path> racket_path;
    std::optional<std::string> racket_version;  // from the probe; none until it answers
    std::optional<Receiver<std::optional<std::string>>> version_probe;
    std::shared_ptr<BackendEnv> scripts;  // the installed backend programs
    std::optional<LanguageServer> language_server;
    std::optional<SpawnedBackend<RunEvent>> spare_runner;
    bool spare_after_rebuild = false;  // the spare died as it started; a new one follows the rebuild
};

// Told the message when the backend programs could not be installed.
using RacketStartFailure = std::function<void(const std::string& message)>;

// Starts the Racket side on its first call (later calls do nothing): finds
// racket (`configured` first, or sets racket_missing and stops), starts the
// version probe, installs the backend programs (a failure goes to `failed`),
// starts the language server and a spare runner. The language memory is not
// read here: it must be loaded before the first document opens.
void start_racket_side(RacketSide& racket, const std::optional<std::string>& configured,
                       const RacketStartFailure& failed, const RedrawHandle& redraw);

// The version of `racket -v`'s banner when it is UTF-8 and not empty. A
// start whose programs were installed takes the compile check's answer
// instead (BackendEnv::wait_racket_version).
std::optional<std::string> racket_version_probe(const std::filesystem::path& racket);

// Takes the probe's answer once it is there.
void take_racket_version(RacketSide& racket);

// A spare runner that ended while it waited for its run died as it started:
// its compiled code is rebuilt once (rebuild_backends) and a new spare is
// started when the rebuild has ended.
void watch_spare_runner(RacketSide& racket);

inline constexpr std::chrono::milliseconds kBlockingServerWait{60'000};

// Sends one request to a started Racket side without waiting: its id, whose
// answer the server files among its replies, or why it cannot be sent.
std::expected<std::uint64_t, std::string> post_server_request(RacketSide& racket, const ServerRequest& request);

// Sends one request to a started Racket side and waits for its reply on this
// thread, polling in slices of at most 100 ms, for at most `timeout`.
std::expected<ServerReply, std::string> wait_server_reply(RacketSide& racket, const ServerRequest& request,
                                                          std::chrono::milliseconds timeout = kBlockingServerWait);

}  // namespace vandrel
