// Test helper: the expected saved records kept under tests/fixtures/persist.
#pragma once

#include <filesystem>
#include <string>

#include "support/xvfb_server.h"  // read_file

namespace vandrel::test {

// The whole of tests/fixtures/persist/`name`; empty when it cannot be read.
inline std::string persist_fixture(const char* name) {
    return read_file(std::filesystem::path(VANDREL_SOURCE_DIR) / "tests" / "fixtures" / "persist" / name);
}

}  // namespace vandrel::test
