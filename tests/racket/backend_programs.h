// Installs the embedded backend programs into one temporary folder per test
// binary, exactly as the app lays them out, and compiles them once.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/resources.h"
#include "support/racket_pipe.h"

namespace vandrel::test {

struct BackendFolder {
    std::string dir;
    bool ok = false;
    BackendFolder() {
        dir = make_temp_dir("vandrel-backend-test");
        const char* names[] = {"common.rkt", "runner.rkt", "visualize.rkt"};
        std::vector<std::pair<std::string, std::string_view>> files;
        for (const char* n : names)
            files.emplace_back(n, resources::text(std::string("resources/racket/") + n));
        ok = !dir.empty() && install_files(dir, files) && raco_make(dir, {"runner.rkt"});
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
