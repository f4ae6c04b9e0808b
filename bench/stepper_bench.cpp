// stepper_bench [ROUNDS]
//
// The stepper through the app's own path: the programs are installed and
// compiled by the installer (into a temporary cache folder), and each round
// starts a stepper with start_stepper, as the Stepper panel does. Measures
// the time from start_stepper to the first decoded "step" of
// `(+ 1 (* 2 3))`, and to "finished" of an 803-step countdown (answering its
// pause with "more"). Prints min, median and max in milliseconds.
#include <csignal>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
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

// Milliseconds from start_stepper to the first event of alternative Want;
// none when the stepper ends or goes quiet first.
template <class Want>
std::optional<double> time_to(const BackendEnv& env, const std::string& source) {
    StepperStart start;
    start.step.source = source;
    start.step.level = "beginner";
    auto begin = Clock::now();
    auto stepper = start_stepper(env, std::move(start));
    if (!stepper) {
        std::fprintf(stderr, "start failed: %s\n", stepper.error().text().c_str());
        return std::nullopt;
    }
    while (auto e = stepper->receiver.receive_for(std::chrono::seconds(300))) {
        if (std::holds_alternative<Want>(e->event))
            return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        if (std::holds_alternative<StepperEvent::Paused>(e->event)) send_stepper_more(stepper->backend);
        if (std::holds_alternative<StepperEvent::Error>(e->event) ||
            std::holds_alternative<StepperEvent::Terminated>(e->event))
            break;
    }
    std::fprintf(stderr, "no event; stderr:\n%s\n", stepper->backend.stderr_text().c_str());
    return std::nullopt;
}  // the stepper is killed with its group when its Backend goes

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%s: min %.1f ms, median %.1f ms, max %.1f ms (%zu rounds)\n", what, ms.front(), ms[ms.size() / 2],
                ms.back(), ms.size());
}

int run(int rounds) {
    bench::TempCache cache;
    auto env = bench::install_backends(cache);
    if (!env) return 1;

    std::vector<double> first, finished;
    for (int i = 0; i < rounds; ++i) {
        auto a = time_to<StepperEvent::Step>(**env, "(+ 1 (* 2 3))");
        auto b = time_to<StepperEvent::Finished>(**env,
                                                 "(define (count n) (if (= n 0) 0 (count (- n 1))))\n(count 200)");
        if (!a || !b) return 1;
        first.push_back(*a);
        finished.push_back(*b);
        std::printf("round %d: first step %.1f ms, 803 steps finished %.1f ms\n", i + 1, *a, *b);
    }
    report("start_stepper -> first step of (+ 1 (* 2 3))", first);
    report("start_stepper -> finished of the 803-step countdown", finished);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    return run(rounds);
}
