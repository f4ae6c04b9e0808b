// many_checks_bench [ROUNDS] [CHECKS] [WARM-SECONDS]
//
// A loop of rackunit checks, `(for ([i CHECKS]) (check-equal? i i))` in a
// `#lang racket/base` file (a million by default), run two ways in each
// round, one after the other:
//   - Run, through the app's own path: the programs installed and compiled
//     by the installer into a temporary cache folder, a runner started with
//     spawn_runner and left WARM-SECONDS (default 4) to load its tooling as
//     a spare runner does, then the file's run as Run sends it (errortrace,
//     the default memory limit) until its decoded test report; the runner's
//     CPU time over that stretch and its peak resident memory;
//   - `raco test FILE`, start included: its wall and CPU time (user and
//     system) and peak resident memory.
// Prints each round and the medians with the runner's ratio to raco test.
// Goal: within 1.5 × raco test's time and 2 × its memory.
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "bench_backends.h"
#include "racket/transport.h"

extern char** environ;

namespace {

using namespace vandrel;
using Clock = std::chrono::steady_clock;

struct Figures {
    double wall_s = 0;
    double cpu_s = 0;
    double peak_mb = 0;
};

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// User and system time of a live process, in seconds.
double process_cpu_s(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields 3..15 follow the name: utime and stime are the 12th and 13th.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double peak_rss_mb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

bool run_in_runner(const BackendEnv& env, const RunnerCommand& command, std::uint64_t checks, double warm_seconds,
                   Figures& out) {
    auto spawned = spawn_runner(env);
    if (!spawned) {
        std::fprintf(stderr, "spawn failed: %s\n", spawned.error().text().c_str());
        return false;
    }
    // The spare runner loads its tooling before the run comes.
    std::this_thread::sleep_for(std::chrono::duration<double>(warm_seconds));
    const pid_t pid = spawned->backend.pid();
    const double cpu0 = process_cpu_s(pid);
    const auto t0 = Clock::now();
    if (auto w = write_runner_request(spawned->backend, command); !w) {
        std::fprintf(stderr, "write failed: %s\n", w.error().text().c_str());
        return false;
    }
    bool reported = false;
    while (auto e = spawned->receiver.receive_for(std::chrono::minutes(5))) {
        if (const auto* r = std::get_if<TestReport>(&e->event)) {
            reported = r->total == checks;
            if (!reported) std::fprintf(stderr, "a report of %llu checks\n", static_cast<unsigned long long>(r->total));
            break;
        }
        if (std::holds_alternative<RunEvent::Terminated>(e->event)) break;
    }
    out.wall_s = seconds_since(t0);
    out.cpu_s = process_cpu_s(pid) - cpu0;
    out.peak_mb = peak_rss_mb(pid);
    if (!reported) std::fprintf(stderr, "no test report; stderr:\n%s\n", spawned->backend.stderr_text().c_str());
    return reported;
}  // the runner is killed with its group when its Backend goes

bool run_raco_test(const std::string& raco, const std::string& file, Figures& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(raco.c_str()), const_cast<char*>("test"), const_cast<char*>(file.c_str()),
                            nullptr};
    const auto t0 = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, raco.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "raco test failed\n");
        return false;
    }
    out.wall_s = seconds_since(t0);
    auto secs = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
    out.cpu_s = secs(usage.ru_utime) + secs(usage.ru_stime);
    out.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int run(int rounds, std::uint64_t checks, double warm_seconds) {
    bench::TempCache cache;
    auto env = bench::install_backends(cache);
    if (!env) return 1;
    const auto raco = find_raco_in((*env)->racket);
    if (!raco) {
        std::fprintf(stderr, "raco not found beside %s\n", (*env)->racket.c_str());
        return 1;
    }
    const std::filesystem::path file = cache.path / "checks.rkt";
    const std::string source =
        "#lang racket/base\n(require rackunit)\n(for ([i " + std::to_string(checks) + "]) (check-equal? i i))\n";
    std::ofstream(file) << source;

    RunnerCommand::Run request;
    request.path = wire_path(file);
    request.source = source;
    request.options.memory_limit_mb = 256;  // the app's default
    const RunnerCommand command{request};

    std::vector<Figures> runs, racos;
    for (int i = 0; i < rounds; ++i) {
        Figures r, t;
        if (!run_in_runner(**env, command, checks, warm_seconds, r) || !run_raco_test(raco->string(), file.string(), t)) return 1;
        runs.push_back(r);
        racos.push_back(t);
        std::printf("round %d: Run %.2f s wall, %.2f s CPU, %.0f MB peak; raco test %.2f s wall, %.2f s CPU, %.0f MB peak\n",
                    i + 1, r.wall_s, r.cpu_s, r.peak_mb, t.wall_s, t.cpu_s, t.peak_mb);
    }
    auto med = [](const std::vector<Figures>& v, double Figures::*f) {
        std::vector<double> xs;
        for (const Figures& x : v) xs.push_back(x.*f);
        return median(xs);
    };
    const double rw = med(runs, &Figures::wall_s), tw = med(racos, &Figures::wall_s);
    const double rc = med(runs, &Figures::cpu_s), tc = med(racos, &Figures::cpu_s);
    const double rm = med(runs, &Figures::peak_mb), tm = med(racos, &Figures::peak_mb);
    std::printf("%llu checks, median of %d rounds:\n", static_cast<unsigned long long>(checks), rounds);
    std::printf("  Run to its report  %6.2f s wall  %6.2f s CPU  %5.0f MB peak\n", rw, rc, rm);
    std::printf("  raco test          %6.2f s wall  %6.2f s CPU  %5.0f MB peak\n", tw, tc, tm);
    std::printf("  ratio              %6.2f ×       %6.2f ×      %5.2f ×  (goal: time 1.5 ×, memory 2 ×)\n", rw / tw,
                rc / tc, rm / tm);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::uint64_t checks = argc > 2 ? std::max(1ULL, std::strtoull(argv[2], nullptr, 10)) : 1'000'000;
    const double warm = argc > 3 ? std::max(0.0, std::atof(argv[3])) : 4.0;
    return run(rounds, checks, warm);
}
