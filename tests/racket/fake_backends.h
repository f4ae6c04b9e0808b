// Shared pieces of the transport, install and language-server tests: fixture
// paths, private temporary folders, environment overrides and fake backend
// folders whose "racket" runs each program file as a shell script.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_env.h"
#include "support/wait.h"
#include "racket/transport.h"

namespace vandrel::test {

namespace fs = std::filesystem;

inline fs::path fake_fixture(const std::string& name) {
    return fs::path(VANDREL_SOURCE_DIR) / "tests/racket/fixtures/fake" / name;
}

inline std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The lines of `p` once it holds at least `at_least` of them (or what it
// holds when `limit` runs out): a fake backend's log of what it was sent.
inline std::vector<std::string> lines_when(const fs::path& p, std::size_t at_least,
                                           std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::vector<std::string> lines;
    wait_until(
        [&] {
            lines.clear();
            std::istringstream in(read_all(p));
            for (std::string l; std::getline(in, l);) lines.push_back(l);
            return lines.size() >= at_least;
        },
        limit);
    return lines;
}

inline void write_all(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// A fresh folder removed again at the end of the test.
struct TempDir {
    fs::path path;
    TempDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vandrel-h13-XXXXXX";
        if (char* made = ::mkdtemp(templ.data())) path = made;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// A BackendEnv over a temporary folder whose fake racket runs the given
// fixture scripts as the backend programs ("server.rkt" → server.sh, ...).
struct FakeBackendFolder {
    TempDir dir;
    std::shared_ptr<BackendEnv> env = std::make_shared<BackendEnv>();

    FakeBackendFolder() {
        fs::copy_file(fake_fixture("racket"), dir.path / "racket");
        ::chmod((dir.path / "racket").c_str(), 0755);
        env->racket = dir.path / "racket";
        env->folder = dir.path;
    }
    void program(const std::string& name, const std::string& fixture) {
        fs::copy_file(fake_fixture(fixture), dir.path / name, fs::copy_options::overwrite_existing);
    }
};

// The state letter of /proc/PID/stat ('Z' for a zombie), or 0 when gone.
inline char process_state(pid_t pid) {
    std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return 0;
    return stat[close + 2];
}

// Writes to a child that is gone must come back as EPIPE, not kill the test.
inline const bool kSigpipeIgnored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

}  // namespace vandrel::test
