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

#include "bench_backends.h"
#include "racket/transport.h"

namespace {

using namespace vandrel;
using Clock = std::chrono::steady_clock;

int run(int rounds, double warm_seconds) {
    bench::TempCache cache;
    auto env = bench::install_backends(cache);
    if (!env) return 1;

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
