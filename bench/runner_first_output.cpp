// runner_first_output [ROUNDS] [WARM-SECONDS]
//
// Time from writing a run request to the first output event of a warm spare
// runner, through the app's own path: the programs are installed and
// compiled by the installer (into a temporary cache folder), each round
// starts a runner with spawn_runner, waits WARM-SECONDS (default 4) for it to
// load its tooling as a spare runner does while the user edits, then writes
// the run of `#lang racket/base (displayln 1)` and waits for the decoded
// "output" event. Prints min, median and max in milliseconds.
#include <csignal>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "racket/transport.h"

namespace {

using namespace vandrel;
using Clock = std::chrono::steady_clock;

struct TempCache {
    std::filesystem::path path;
    TempCache() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vandrel-bench-XXXXXX";
        if (char* made = ::mkdtemp(templ.data())) path = made;
    }
    ~TempCache() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

int run(int rounds, double warm_seconds) {
    auto racket = find_racket(std::nullopt);
    if (!racket) {
        std::fprintf(stderr, "racket not found\n");
        return 1;
    }
    TempCache cache;
    if (cache.path.empty() || ::setenv("XDG_CACHE_HOME", cache.path.c_str(), 1) != 0) {
        std::fprintf(stderr, "no temporary cache folder\n");
        return 1;
    }
    auto env = write_backend_scripts(*racket, {});
    if (!env) {
        std::fprintf(stderr, "install failed: %s\n", env.error().text().c_str());
        return 1;
    }
    while ((*env)->build_state().kind == BuildState::Kind::Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (auto state = (*env)->build_state(); state.kind != BuildState::Kind::Ready) {
        std::fprintf(stderr, "raco make failed: %s\n", state.error.c_str());
        return 1;
    }

    RunnerCommand::Run request;
    request.source = "#lang racket/base\n(displayln 1)\n";
    const RunnerCommand command{request};

    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        auto spawned = spawn_runner(**env);
        if (!spawned) {
            std::fprintf(stderr, "spawn failed: %s\n", spawned.error().text().c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(warm_seconds));
        auto start = Clock::now();
        if (auto w = write_runner_request(spawned->backend, command); !w) {
            std::fprintf(stderr, "write failed: %s\n", w.error().text().c_str());
            return 1;
        }
        bool seen = false;
        while (auto e = spawned->receiver.receive_for(std::chrono::seconds(30))) {
            if (std::holds_alternative<RunEvent::Output>(e->event)) {
                seen = true;
                break;
            }
            if (std::holds_alternative<RunEvent::Terminated>(e->event)) break;
        }
        auto end = Clock::now();
        if (!seen) {
            std::fprintf(stderr, "no output event; stderr:\n%s\n", spawned->backend.stderr_text().c_str());
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        std::printf("round %d: %.1f ms\n", i + 1, ms.back());
    }  // each runner is killed with its group when its Backend goes
    std::sort(ms.begin(), ms.end());
    std::printf("run request -> first output event: min %.1f ms, median %.1f ms, max %.1f ms (%d rounds)\n",
                ms.front(), ms[ms.size() / 2], ms.back(), rounds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    double warm = argc > 2 ? std::max(0.0, std::atof(argv[2])) : 4.0;
    return run(rounds, warm);
}
