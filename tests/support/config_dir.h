// A fixture whose tests each get a fresh temporary folder (`root_`) and a
// configuration folder inside it (`config_`, not yet made) through
// VANDREL_CONFIG_DIR; both are restored or removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/subprocess.h"

namespace vandrel::test {

class ConfigDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vandrel-config-test-XXXXXX";
        const char* made = mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        root_ = made;
        old_ = environment_value("VANDREL_CONFIG_DIR");
        config_ = root_ / "nested" / "config";
        set_environment_value("VANDREL_CONFIG_DIR", config_.string());
    }
    void TearDown() override {
        set_environment_value("VANDREL_CONFIG_DIR", old_);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::filesystem::path root_, config_;
    std::optional<std::string> old_;
};

}  // namespace vandrel::test
