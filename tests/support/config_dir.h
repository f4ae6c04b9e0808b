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

namespace vandrel::test {

class ConfigDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vandrel-config-test-XXXXXX";
        const char* made = mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        root_ = made;
        const char* old = std::getenv("VANDREL_CONFIG_DIR");
        if (old) old_ = old;
        config_ = root_ / "nested" / "config";
        setenv("VANDREL_CONFIG_DIR", config_.c_str(), 1);
    }
    void TearDown() override {
        if (old_) setenv("VANDREL_CONFIG_DIR", old_->c_str(), 1);
        else unsetenv("VANDREL_CONFIG_DIR");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::filesystem::path root_, config_;
    std::optional<std::string> old_;
};

}  // namespace vandrel::test
