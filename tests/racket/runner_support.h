// The real backend programs for tests that drive `racket`: installed once per
// test binary by the app's own installer into a private cache folder and
// compiled with its raco make, plus small helpers for reading runner events.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "fake_backends.h"
#include "racket/transport.h"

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

struct InstalledBackend {
    TempDir cache;  // stands in for XDG_CACHE_HOME; removed at exit
    std::shared_ptr<BackendEnv> env;
    std::string problem;  // why there is no env

    InstalledBackend() {
        auto racket = find_racket(std::nullopt);
        if (!racket) {
            problem = "racket not found";
            return;
        }
        IoResult<std::shared_ptr<BackendEnv>> made;
        {
            ScopedEnv xdg("XDG_CACHE_HOME", cache.path.string());
            made = write_backend_scripts(*racket, {});
        }
        if (!made) {
            problem = "install failed: " + made.error().text();
            return;
        }
        // The compile runs on its own thread; the first test waits for it.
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
    static InstalledBackend installed;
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

inline std::string debug_text_of(const std::vector<RunEvent>& events) {
    std::string out;
    for (const auto& e : events) out += e.fmt_debug() + "\n";
    return out;
}

// The exit status of an ended child (128 + signal when killed), read without
// reaping it so the Backend still owns the process; none when it is still
// running after the timeout.
inline std::optional<int> wait_exit_status(const Backend& backend, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(backend.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid != 0)
            return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace vandrel::test
