// idle_runner_bench [SECONDS]
//
// The CPU an idle runner takes: a runner that ran a small program (memory
// limit 256 MB) and now waits at the prompt, and a spare runner that has run
// nothing, each measured over SECONDS (default 10) from /proc/PID/stat, in
// the same window as the reference: a racket process with the two threads
// an idle runner used to keep, each waking every 25 ms (an output flusher
// and a memory watch reading the memory use), after the one-off work of the
// first 15 s at the prompt. Goal: each runner under 0.5 % of a core. The programs are installed through the app's installer into a
// temporary cache folder.
#include <csignal>
#include <spawn.h>
#include <stdlib.h>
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
using namespace std::chrono_literals;

// User and system time of the process, in seconds; negative when unreadable.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(all.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    // Fields after the command: state is field 3; utime and stime are 14 and 15.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool wait_for_ready(SpawnedBackend<RunEvent>& runner) {
    while (auto e = runner.receiver.receive_for(120s)) {
        if (std::holds_alternative<RunEvent::Ready>(e->event)) return true;
        if (std::holds_alternative<RunEvent::Terminated>(e->event)) return false;
    }
    return false;
}

// The old idle runner's two pollers, alone in a racket process.
pid_t spawn_reference(const std::string& racket) {
    const std::string code =
        "(void (thread (lambda () (let loop () (sleep 0.025) (loop)))))"
        "(void (thread (lambda () (let loop () (sleep 0.025) (current-memory-use) (loop)))))"
        "(sync never-evt)";
    std::vector<std::string> args{racket, "-l", "racket/base", "-e", code};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, racket.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

int run(double seconds) {
    bench::TempCache cache;
    auto env = bench::install_backends(cache);
    if (!env) return 1;

    auto ran = spawn_runner(**env);
    auto spare = spawn_runner(**env);
    if (!ran || !spare) {
        std::fprintf(stderr, "spawn failed\n");
        return 1;
    }
    RunnerCommand::Run request;
    request.source = "#lang racket\n(define (f x) x)\n(displayln (f 1))\n";
    request.options.memory_limit_mb = 256;
    if (auto w = write_runner_request(ran->backend, RunnerCommand{request}); !w) {
        std::fprintf(stderr, "write failed: %s\n", w.error().text().c_str());
        return 1;
    }
    if (!wait_for_ready(*ran)) {
        std::fprintf(stderr, "the run did not finish; stderr:\n%s\n", ran->backend.stderr_text().c_str());
        return 1;
    }
    const pid_t reference = spawn_reference((*env)->racket.string());
    if (reference < 0) {
        std::fprintf(stderr, "could not start the reference\n");
        return 1;
    }
    // The spare's start-up settles first, and the runner lets go of
    // errortrace, a one-off collection 10 s after the prompt fell idle.
    std::this_thread::sleep_for(15s);

    struct Measured {
        const char* name;
        pid_t pid;
        double start = 0;
    };
    Measured all[] = {{"runner after a run", ran->backend.pid()},
                      {"spare runner", spare->backend.pid()},
                      {"reference (two 25 ms pollers)", reference}};
    for (Measured& m : all) m.start = cpu_seconds(m.pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (const Measured& m : all) {
        const double end = cpu_seconds(m.pid);
        if (m.start < 0 || end < 0) {
            std::printf("%-32s not measured (process gone)\n", m.name);
            continue;
        }
        std::printf("%-32s %6.2f %% of a core over %.1f s\n", m.name, 100.0 * (end - m.start) / wall, wall);
    }
    ::kill(reference, SIGKILL);
    ::waitpid(reference, nullptr, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
    return run(seconds);
}
