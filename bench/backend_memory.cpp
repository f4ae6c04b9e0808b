// backend_memory [SETTLE-SECONDS]
//
// What the Racket backends hold at rest, through the app's own path (the
// programs installed and compiled by the installer into a temporary cache
// folder, runners started with spawn_runner, the server with
// LanguageServer):
//   - a spare runner that has loaded its tooling and waits for its run;
//   - a runner after a small program, for `#lang racket/base` and
//     `#lang racket`, run as Run runs it (errortrace) and plainly; besides
//     the resident memory, the heap Racket counts (`current-memory-use`,
//     asked through an interaction after a major collection);
//   - the language server at rest, after a check of the small `#lang racket`
//     program and after a check of a 1,000-line one.
// Every figure is taken SETTLE-SECONDS (default 5) after the backend went
// quiet. Resident memory is VmRSS of the racket process.
#include <csignal>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>

#include "bench_backends.h"
#include "racket/server.h"
#include "racket/transport.h"

namespace {

using namespace vandrel;
using namespace std::chrono_literals;

double rss_mb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void settle(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Events until `done` holds for one (true) or the runner ends or is silent
// for a minute (false).
template <class Done>
bool wait_event(SpawnedBackend<RunEvent>& runner, Done done) {
    while (auto e = runner.receiver.receive_for(60s)) {
        if (done(*e)) return true;
        if (std::holds_alternative<RunEvent::Terminated>(e->event)) return false;
    }
    return false;
}

bool is_ready(const RunEvent& e) { return std::holds_alternative<RunEvent::Ready>(e.event); }

// Runs `source` in a fresh runner with `instrument`; prints the runner's
// resident memory at rest and the heap Racket counts there.
bool measure_run(const BackendEnv& env, const char* label, const std::string& source, Instrument instrument,
                 double settle_seconds) {
    auto runner = spawn_runner(env);
    if (!runner) {
        std::fprintf(stderr, "spawn failed: %s\n", runner.error().text().c_str());
        return false;
    }
    RunnerCommand::Run run;
    run.source = source;
    run.options.instrument = instrument;
    if (!write_runner_request(runner->backend, RunnerCommand{run}) || !wait_event(*runner, is_ready)) {
        std::fprintf(stderr, "%s: no ready; stderr:\n%s\n", label, runner->backend.stderr_text().c_str());
        return false;
    }
    settle(settle_seconds);
    const double rss = rss_mb(runner->backend.pid());
    std::string heap = "?";
    RunnerCommand::Eval eval;
    eval.id = 1;
    eval.source = "(begin (collect-garbage) (quotient (current-memory-use) 1048576))";
    if (write_runner_request(runner->backend, RunnerCommand{eval}))
        wait_event(*runner, [&](const RunEvent& e) {
            if (const auto* v = std::get_if<RunEvent::Value>(&e.event)) heap = v->text;
            return is_ready(e);
        });
    std::printf("  %-44s %7.1f MB resident, %s MB heap\n", label, rss, heap.c_str());
    return true;
}

bool check(LanguageServer& server, const std::string& source) {
    auto reply = server.wait_response(server.send(ServerRequest{ServerRequest::CheckSyntax{std::nullopt, source, 0, {}}}),
                                      std::chrono::minutes(5));
    if (!reply || !*reply) {
        std::fprintf(stderr, "check syntax failed: %s\n", reply ? reply->error().c_str() : "no reply");
        return false;
    }
    return true;
}

int run(double settle_seconds) {
    bench::TempCache cache;
    auto env = bench::install_backends(cache);
    if (!env) return 1;

    std::printf("runner (SETTLE %.0f s):\n", settle_seconds);
    {
        auto spare = spawn_runner(**env);
        if (!spare) return 1;
        // Long enough for the tooling to load on a loaded machine.
        settle(8 + settle_seconds);
        std::printf("  %-44s %7.1f MB resident\n", "spare runner, waiting", rss_mb(spare->backend.pid()));
    }
    const std::string base = "#lang racket/base\n(define (square x) (* x x))\n(displayln (square 12))\n";
    const std::string full = "#lang racket\n(define (square x) (* x x))\n(displayln (square 12))\n";
    bool ok = measure_run(**env, "#lang racket/base, Run (errortrace)", base, Instrument::Errortrace, settle_seconds) &&
              measure_run(**env, "#lang racket/base, plain", base, Instrument::None, settle_seconds) &&
              measure_run(**env, "#lang racket, Run (errortrace)", full, Instrument::Errortrace, settle_seconds) &&
              measure_run(**env, "#lang racket, plain", full, Instrument::None, settle_seconds);
    if (!ok) return 1;

    std::printf("language server:\n");
    auto server = LanguageServer::create(*env);
    if (!server || !server->server()) {
        std::fprintf(stderr, "server start failed\n");
        return 1;
    }
    const pid_t pid = server->server()->pid();
    settle(8 + settle_seconds);
    std::printf("  %-44s %7.1f MB resident\n", "started, no request", rss_mb(pid));
    if (!check(*server, full)) return 1;
    settle(settle_seconds);
    std::printf("  %-44s %7.1f MB resident\n", "after a check of the small #lang racket file", rss_mb(pid));
    std::string big = "#lang racket\n";
    for (int i = 0; i < 333; ++i)
        big += "(define (f" + std::to_string(i) + " x) (for/list ([k (in-range x)]) (* k " + std::to_string(i) +
               ")))\n(define v" + std::to_string(i) + " (f" + std::to_string(i) + " 3))\n(void v" + std::to_string(i) + ")\n";
    if (!check(*server, big)) return 1;
    settle(settle_seconds);
    std::printf("  %-44s %7.1f MB resident\n", "after a check of a 1,000-line file", rss_mb(pid));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const double settle_seconds = argc > 1 ? std::max(0.0, std::atof(argv[1])) : 5.0;
    return run(settle_seconds);
}
