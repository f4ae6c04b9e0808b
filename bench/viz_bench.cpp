// viz_bench [ROUNDS] [WARM-SECONDS]
//
// The recorder's worst ordinary case: a Beginning Student countdown that
// fills the whole 1500-step budget (`(count 1000)`, every step carrying a
// deep shadow stack). Each round starts a warm spare runner through the app's
// own path (installer, spawn_runner, decoded events), writes the "visualize"
// run and times the request to the decoded "viz-end". One more run of the
// same runner program on plain pipes counts the bytes of the recording's
// events as they leave the runner, and times them without the app's
// decoding. Prints min, median and max.
#include <csignal>
#include <fcntl.h>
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

#include "platform/subprocess.h"
#include "racket/lang.h"
#include "bench_backends.h"
#include "racket/transport.h"

namespace {

using namespace vandrel;
using Clock = std::chrono::steady_clock;

RunnerCommand recording_request() {
    const LanguageLevel level = LanguageLevel::Beginner;
    BackendSource src = backend_source_text(level, teaching_settings_for_level(level), std::nullopt,
                                            "(define (count n) (if (= n 0) 0 (count (- n 1))))\n(count 1000)");
    RunnerCommand::Run run;
    run.source = src.text;
    run.offset = src.offset.value;
    run.options.instrument = Instrument::Visualize;
    return RunnerCommand{run};
}

// Request to decoded "viz-end" through the app's transport; negative on failure.
double timed_round(const BackendEnv& env, const RunnerCommand& command, double warm_seconds, std::size_t& steps) {
    auto spawned = spawn_runner(env);
    if (!spawned) {
        std::fprintf(stderr, "spawn failed: %s\n", spawned.error().text().c_str());
        return -1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(warm_seconds));
    auto start = Clock::now();
    if (auto w = write_runner_request(spawned->backend, command); !w) {
        std::fprintf(stderr, "write failed: %s\n", w.error().text().c_str());
        return -1;
    }
    steps = 0;
    while (auto e = spawned->receiver.receive_for(std::chrono::seconds(120))) {
        if (std::holds_alternative<VizStep>(e->event)) ++steps;
        if (std::holds_alternative<RunEvent::VizEnd>(e->event))
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (std::holds_alternative<RunEvent::Terminated>(e->event)) break;
    }
    std::fprintf(stderr, "no viz-end; stderr:\n%s\n", spawned->backend.stderr_text().c_str());
    return -1;
}  // the runner is killed with its group when its Backend goes

// Bytes of the "viz-*" lines the runner writes for the recording, and the
// time from the request to the "viz-end" line on the plain pipe (the runner's
// share, without the app's decoding); 0 bytes on failure.
std::size_t recording_bytes(const BackendEnv& env, const RunnerCommand& command, double warm_seconds, double& ms) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return 0;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return 0;
    }
    SpawnOptions opts;
    opts.stdin_fd = in[0];
    opts.stdout_fd = out[1];
    opts.own_process_group = true;
    auto pid = spawn_process({env.racket.string(), (env.folder / "runner.rkt").string()}, opts);
    ::close(in[0]);
    ::close(out[1]);
    std::size_t bytes = 0;
    if (pid) {
        std::string line;
        if (command.serialize(line)) {
            line += '\n';
            std::this_thread::sleep_for(std::chrono::duration<double>(warm_seconds));
            auto start = Clock::now();
            bool ok = ::write(in[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
            std::string pending;
            char buf[1 << 16];
            bool ended = false;
            while (ok && !ended) {
                ssize_t n = ::read(out[0], buf, sizeof buf);
                if (n <= 0) break;
                pending.append(buf, static_cast<std::size_t>(n));
                std::size_t from = 0;
                for (std::size_t nl; (nl = pending.find('\n', from)) != std::string::npos; from = nl + 1) {
                    std::string_view l(pending.data() + from, nl - from);
                    if (l.find("\"ev\":\"viz-") != std::string_view::npos) bytes += l.size() + 1;
                    if (l.find("\"ev\":\"viz-end\"") != std::string_view::npos) ended = true;
                }
                pending.erase(0, from);
            }
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (!ended) bytes = 0;
        }
        ::kill(-*pid, SIGKILL);
        (void)wait_process(*pid);
    }
    ::close(in[1]);
    ::close(out[0]);
    return bytes;
}

int run(int rounds, double warm_seconds) {
    bench::TempCache cache;
    auto env = bench::install_backends(cache);
    if (!env) return 1;

    const RunnerCommand command = recording_request();
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        std::size_t steps = 0;
        double t = timed_round(**env, command, warm_seconds, steps);
        if (t < 0) return 1;
        ms.push_back(t);
        std::printf("round %d: %.1f ms, %zu steps\n", i + 1, t, steps);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("run request -> viz-end: min %.1f ms, median %.1f ms, max %.1f ms (%d rounds)\n", ms.front(),
                ms[ms.size() / 2], ms.back(), rounds);
    double raw_ms = 0;
    std::size_t bytes = recording_bytes(**env, command, warm_seconds, raw_ms);
    if (bytes == 0) {
        std::fprintf(stderr, "could not count the recording's bytes\n");
        return 1;
    }
    std::printf("viz-start .. viz-end events: %zu bytes (%.1f MB); on a plain pipe, request -> viz-end line: %.1f ms\n",
                bytes, static_cast<double>(bytes) / 1e6, raw_ms);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    double warm = argc > 2 ? std::max(0.0, std::atof(argv[2])) : 4.0;
    return run(rounds, warm);
}
