// The embedded backend programs in one temporary folder per test process,
// exactly as the app lays them out: hard links to the copy compiled once for
// the whole test run, so a test may add files of its own beside them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "racket/runner_support.h"
#include "support/racket_pipe.h"

namespace vandrel::test {

struct BackendFolder {
    std::string dir;
    bool ok = false;
    BackendFolder() {
        dir = make_temp_dir("vandrel-backend-test");
        const auto& installed = installed_backend();
        if (dir.empty() || !installed.env) return;
        std::error_code ec;
        std::filesystem::copy(installed.env->folder, dir,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::create_hard_links |
                                  std::filesystem::copy_options::overwrite_existing,
                              ec);
        ok = !ec;
    }
    ~BackendFolder() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

inline const BackendFolder& backend_folder() {
    static BackendFolder folder;
    return folder;
}

inline std::string read_fixture(const std::string& name) {
    std::ifstream f(std::string(VANDREL_SOURCE_DIR) + "/tests/racket/fixtures/" + name,
                    std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace vandrel::test
