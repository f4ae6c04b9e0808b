// Benchmarks of the backend programs install them into a throw-away cache
// folder, so a run never touches the user's compiled copies.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "racket/transport.h"

namespace vandrel::bench {

// A fresh folder under $TMPDIR, removed with everything in it.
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
    TempCache(const TempCache&) = delete;
    TempCache& operator=(const TempCache&) = delete;
};

// Finds racket, points XDG_CACHE_HOME at `cache`, installs the programs and
// waits for raco make. Says on stderr why it failed, and gives nothing then.
inline std::optional<std::shared_ptr<BackendEnv>> install_backends(const TempCache& cache) {
    auto racket = find_racket(std::nullopt);
    if (!racket) {
        std::fprintf(stderr, "racket not found\n");
        return std::nullopt;
    }
    if (cache.path.empty() || ::setenv("XDG_CACHE_HOME", cache.path.c_str(), 1) != 0) {
        std::fprintf(stderr, "no temporary cache folder\n");
        return std::nullopt;
    }
    auto env = write_backend_scripts(*racket, {});
    if (!env) {
        std::fprintf(stderr, "install failed: %s\n", env.error().text().c_str());
        return std::nullopt;
    }
    while ((*env)->build_state().kind == BuildState::Kind::Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (auto state = (*env)->build_state(); state.kind != BuildState::Kind::Ready) {
        std::fprintf(stderr, "raco make failed: %s\n", state.error.c_str());
        return std::nullopt;
    }
    return *env;
}

}  // namespace vandrel::bench
