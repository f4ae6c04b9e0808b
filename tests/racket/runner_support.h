// The real backend programs for tests that drive `racket`: installed by the
// app's own installer into a programs folder all test processes share and
// compiled with its raco make, plus small helpers for reading runner events.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "fake_backends.h"
#include "racket/lang.h"
#include "racket/protocol.h"
#include "racket/transport.h"
#include "support/test_cache.h"
#include "support/wait.h"

namespace vandrel {

// Readable failure messages for the decoded records (found by argument lookup).
inline void PrintTo(const RunEvent& e, std::ostream* os) { *os << e.fmt_debug(); }
inline void PrintTo(const RunEvent::Output& e, std::ostream* os) { PrintTo(RunEvent{e}, os); }
inline void PrintTo(const RunEvent::Value& e, std::ostream* os) { PrintTo(RunEvent{e}, os); }
inline void PrintTo(const Segment& s, std::ostream* os) {
    std::string out;
    s.debug(out);
    *os << out;
}
inline void PrintTo(const Srcloc& s, std::ostream* os) {
    std::string out;
    s.debug(out);
    *os << out;
}

}  // namespace vandrel

namespace vandrel::test {

// The folder every test process installs the programs into: the shared
// test cache, filled by the test_cache fixture before the tests run. The
// installer names the programs folder by the programs' hash, so processes
// testing the same programs share one installed and compiled copy.
inline fs::path shared_backend_base() { return shared_vandrel_cache(); }

struct InstalledBackend {
    std::shared_ptr<BackendEnv> env;
    std::string problem;  // why there is no env

    // Installs and compiles under an exclusive lock on a file beside the
    // programs folder, so a second process waits for the first and then
    // finds everything in place (nothing rewritten, nothing recompiled).
    explicit InstalledBackend(const fs::path& base) {
        auto racket = find_racket(std::nullopt);
        if (!racket) {
            problem = "racket not found";
            return;
        }
        if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
            problem = "cannot make " + base.string();
            return;
        }
        const std::string name = programs_folder_name(backend_programs(), *racket);
        const fs::path lock_path = base / (name + ".lock");
        const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0) {
            problem = "cannot open " + lock_path.string();
            return;
        }
        while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
        }
        // Even an up-to-date raco make costs seconds of start-up, so a stamp
        // beside the folder records the finished compile for later processes.
        const fs::path stamp = base / (name + ".compiled");
        const fs::path folder = base / name;
        if (fs::exists(stamp) && fs::exists(folder / "compiled" / "runner_rkt.zo")) {
            auto ready = std::make_shared<BackendEnv>();
            ready->racket = *racket;
            ready->folder = folder;
            ready->set_build_state(BuildState::ready());
            env = std::move(ready);
        } else {
            install(base, *racket);
            if (env) write_all(stamp, "");
        }
        ::close(lock);  // releases the lock
    }

private:
    void install(const fs::path& base, const fs::path& racket) {
        auto made = write_backend_scripts_in(base, true, racket, {});
        if (!made) {
            problem = "install failed: " + made.error().text();
            return;
        }
        // The compile runs on its own thread; wait for it inside the lock.
        wait_until([&] { return (*made)->build_state().kind != BuildState::Kind::Running; },
                   std::chrono::minutes(5));
        auto state = (*made)->build_state();
        if (state.kind != BuildState::Kind::Ready) {
            problem = state.kind == BuildState::Kind::Running ? "raco make did not finish" : "raco make: " + state.error;
            return;
        }
        env = *made;
    }
};

inline const InstalledBackend& installed_backend() {
    static InstalledBackend installed(shared_backend_base());
    return installed;
}

template <class T>
bool holds(const RunEvent& e) {
    return std::holds_alternative<T>(e.event);
}

// The events of one alternative, in order.
template <class T>
std::vector<T> of_kind(const std::vector<RunEvent>& events) {
    std::vector<T> out;
    for (const auto& e : events)
        if (const T* v = std::get_if<T>(&e.event)) out.push_back(*v);
    return out;
}

// The text of the output events of one stream, joined.
inline std::string outputs_of(const std::vector<RunEvent>& events, OutputStream stream) {
    std::string out;
    for (const auto& o : of_kind<RunEvent::Output>(events))
        if (o.stream == stream) out += o.text;
    return out;
}

inline std::string debug_text_of(const std::vector<RunEvent>& events) {
    std::string out;
    for (const auto& e : events) out += e.fmt_debug() + "\n";
    return out;
}

// The exit status of an ended child (128 + signal when killed), read without
// reaping it so the Backend still owns the process; none when it is still
// running after the timeout.
inline std::optional<int> wait_exit_status(const Backend& backend, std::chrono::milliseconds timeout) {
    std::optional<int> status;
    vandrel::test::wait_until([&] {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(backend.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid != 0)
            status = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
        return status.has_value();
    }, timeout, std::chrono::milliseconds(10));
    return status;
}

inline RunnerCommand run_cmd(std::string source, std::uint64_t offset = 0,
                             std::optional<std::string> path = std::nullopt,
                             RunLanguage language = RunLanguage::module(), RunOptions options = {}) {
    RunnerCommand::Run run;
    run.path = std::move(path);
    run.source = std::move(source);
    run.offset = offset;
    run.language = std::move(language);
    run.options = std::move(options);
    return RunnerCommand{std::move(run)};
}

inline RunnerCommand eval_cmd(std::uint64_t id, std::string source) {
    return RunnerCommand{RunnerCommand::Eval{id, std::move(source)}};
}

// A teaching-level run as the app builds it: the level's header in front of
// the visible text, the header's length in characters as the offset.
inline RunnerCommand teaching_run(LanguageLevel level, const std::string& visible,
                                  std::optional<std::string> path = std::nullopt, RunOptions options = {}) {
    BackendSource src = backend_source_text(level, teaching_settings_for_level(level), std::nullopt, visible);
    return run_cmd(src.text, src.offset.value, std::move(path), RunLanguage::module(), std::move(options));
}

// A real runner per test: started with spawn_runner from the shared
// programs folder and killed (with its process group) when the test ends,
// whether it passed or not.
class RunnerTest : public ::testing::Test {
protected:
    using Ev = RunEvent;

    void SetUp() override {
        const auto& installed = installed_backend();
        ASSERT_TRUE(installed.env) << installed.problem;
    }

    // Dropping the previous runner (if any) kills its process group.
    void start() {
        runner.reset();
        memory_events.clear();
        auto spawned = spawn_runner(*installed_backend().env);
        ASSERT_TRUE(spawned) << spawned.error().text();
        runner.emplace(std::move(*spawned));
    }

    Backend& backend() { return runner->backend; }

    void send(const RunnerCommand& cmd) {
        auto written = write_runner_request(backend(), cmd);
        EXPECT_TRUE(written) << written.error().text();
    }

    // Events up to and including the first of alternative T. Log events are
    // skipped (library warnings may come at any time) and so are the memory
    // monitor's reports, which are kept in `memory_events` unless T is one of
    // them. Fails the test when none arrives in time or the output ends first.
    template <class T>
    std::vector<Ev> until(std::chrono::seconds timeout = std::chrono::seconds(60)) {
        std::vector<Ev> got;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::seconds(0)) break;
            auto e = runner->receiver.receive_for(left);
            if (!e) break;
            if (holds<Ev::Log>(*e)) continue;
            if (const auto* m = std::get_if<Ev::Memory>(&e->event)) {
                memory_events.push_back(*m);
                if (!std::is_same_v<T, Ev::Memory>) continue;
            }
            got.push_back(std::move(*e));
            if (holds<T>(got.back())) return got;
            if (holds<Ev::Terminated>(got.back())) break;
        }
        ADD_FAILURE() << "expected event did not arrive; got:\n"
                      << debug_text_of(got) << "stderr: " << backend().stderr_text();
        return got;
    }

    std::optional<SpawnedBackend<RunEvent>> runner;
    std::vector<Ev::Memory> memory_events;
};

// How often `word` occurs in the file (0 when it does not exist).
inline std::size_t occurrences(const fs::path& file, std::string_view word) {
    const std::string text = read_all(file);
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
    return n;
}

// A program whose compile-time code notes "start" in `log`, waits until the
// file `go` exists, then notes "end": each expansion that runs to its end
// leaves one "end".
inline std::string logged_program(const fs::path& log, const fs::path& go) {
    return "#lang racket/base\n(require (for-syntax racket/base))\n(begin-for-syntax\n"
           "  (define (note s) (with-output-to-file \"" + log.string() +
           "\" (lambda () (display s)) #:exists 'append))\n"
           "  (note \"start\\n\")\n"
           "  (let loop () (unless (file-exists? \"" + go.string() + "\") (sleep 0.05) (loop)))\n"
           "  (note \"end\\n\"))\n(define x 1)\n";
}

// Compile-time code that holds every Racket thread of the process for good.
inline constexpr const char* kStuckProgram =
    "#lang racket/base\n(require (for-syntax racket/base ffi/unsafe/atomic))\n"
    "(begin-for-syntax (start-atomic) (let loop () (loop)))\n";

}  // namespace vandrel::test
