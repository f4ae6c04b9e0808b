// instrument_bench [ROUNDS] [FIB-N]
//
// Costs of the runner's instruments, through the app's own path (installer,
// spawn_runner, decoded events). Each measurement starts a fresh runner,
// lets it load its tooling for 4 s as a spare runner does, and times from
// writing the request to the decoded "ready":
//   1. a CPU-bound program, (fib FIB-N) (default 27, about 1 s under
//      errortrace on a quiet machine), under errortrace, coverage and profile;
//   2. the coverage report of a generated 3,000-line program: an evaluation
//      of (void) after the run, under coverage (the report is sent before its
//      "ready") and under errortrace (no report) for comparison;
//   3. a generated 1,000-line module under debug and under errortrace.
// Prints min, median and max in milliseconds for each.
#include <csignal>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "bench_backends.h"
#include "racket/transport.h"

namespace {

using namespace vandrel;
using Clock = std::chrono::steady_clock;

RunnerCommand run_request(std::string source, Instrument instrument) {
    RunnerCommand::Run run;
    run.source = std::move(source);
    run.options.instrument = instrument;
    return RunnerCommand{std::move(run)};
}

// Definitions with a branch each and calls of half of them.
std::string generated_module(int lines) {
    std::string s = "#lang racket/base\n";
    const int defs = lines / 2;
    for (int i = 0; i < defs; ++i)
        s += "(define (f" + std::to_string(i) + " x) (if (> x 0) (+ x " + std::to_string(i) + ") (- x 1)))\n";
    for (int i = 0; i < lines - defs; ++i) s += "(void (f" + std::to_string(i % defs) + " " + std::to_string(i) + "))\n";
    return s;
}

// Milliseconds from writing `timed` to the next "ready", after `before`
// (sent first, waited for up to its own "ready") on a warm runner.
std::optional<double> measure(const BackendEnv& env, const std::optional<RunnerCommand>& before,
                              const RunnerCommand& timed) {
    auto spawned = spawn_runner(env);
    if (!spawned) {
        std::fprintf(stderr, "spawn failed: %s\n", spawned.error().text().c_str());
        return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::seconds(4));
    auto wait_ready = [&]() {
        while (auto e = spawned->receiver.receive_for(std::chrono::seconds(600))) {
            if (std::holds_alternative<RunEvent::Ready>(e->event)) return true;
            if (std::holds_alternative<RunEvent::Terminated>(e->event)) break;
        }
        std::fprintf(stderr, "no ready; stderr:\n%s\n", spawned->backend.stderr_text().c_str());
        return false;
    };
    if (before) {
        if (!write_runner_request(spawned->backend, *before) || !wait_ready()) return std::nullopt;
    }
    auto start = Clock::now();
    if (!write_runner_request(spawned->backend, timed) || !wait_ready()) return std::nullopt;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool report(const char* what, int rounds, const std::function<std::optional<double>()>& once) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        auto t = once();
        if (!t) return false;
        ms.push_back(*t);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s min %8.1f ms, median %8.1f ms, max %8.1f ms (%d rounds)\n", what, ms.front(),
                ms[ms.size() / 2], ms.back(), rounds);
    std::fflush(stdout);
    return true;
}

int run(int rounds, int fib_n) {
    bench::TempCache cache;
    auto env = bench::install_backends(cache);
    if (!env) return 1;
    const BackendEnv& e = **env;

    const std::string fib = "#lang racket/base\n(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))\n(void (fib " +
                            std::to_string(fib_n) + "))\n";
    const std::pair<const char*, Instrument> cpu[] = {{"fib under errortrace", Instrument::Errortrace},
                                                       {"fib under coverage", Instrument::Coverage},
                                                       {"fib under profile", Instrument::Profile}};
    for (auto [name, instrument] : cpu)
        if (!report(name, rounds, [&] { return measure(e, std::nullopt, run_request(fib, instrument)); })) return 1;

    const std::string big = generated_module(3000);
    const RunnerCommand eval{RunnerCommand::Eval{1, "(void)"}};
    if (!report("3,000 lines: (void) with coverage report", rounds,
                [&] { return measure(e, run_request(big, Instrument::Coverage), eval); }))
        return 1;
    if (!report("3,000 lines: (void) under errortrace", rounds,
                [&] { return measure(e, run_request(big, Instrument::Errortrace), eval); }))
        return 1;

    const std::string module = generated_module(1000);
    if (!report("1,000-line module under debug", rounds,
                [&] { return measure(e, std::nullopt, run_request(module, Instrument::Debug)); }))
        return 1;
    if (!report("1,000-line module under errortrace", rounds,
                [&] { return measure(e, std::nullopt, run_request(module, Instrument::Errortrace)); }))
        return 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    int fib_n = argc > 2 ? std::max(1, std::atoi(argv[2])) : 27;
    return run(rounds, fib_n);
}
