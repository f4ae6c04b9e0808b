// A throw-away home for theme tests: HOME, the XDG folders and the
// configuration folder point into a fresh temporary folder, VANDREL_DEV is
// unset; everything is restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/subprocess.h"

namespace vandrel::testing {

// Gives a test its own folders and environment by routing each variable change through one helper
// that saves the earlier value first. SetUp makes the root and points the variables into it;
// TearDown replays the saved values and then deletes the root. A derived fixture with its own
// SetUp or TearDown has to call these too.
class ThemeEnvTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vandrel-theme-test-XXXXXX";
        const char* made = mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        root_ = made;
        home_ = root_ / "home";
        data_ = root_ / "data";
        config_ = root_ / "config";
        // Only home and data are made here; the configuration folders stay absent until something
        // creates them, as write_file does for its parents.
        std::filesystem::create_directories(home_);
        std::filesystem::create_directories(data_);
        set_env("HOME", home_.string());
        set_env("XDG_DATA_HOME", data_.string());
        set_env("XDG_CONFIG_HOME", (root_ / "xdg-config").string());
        set_env("VANDREL_CONFIG_DIR", config_.string());
        set_env("VANDREL_DEV", std::nullopt);
    }
    void TearDown() override {
        // Newest first, so a name set twice ends at its first value: A changed to B, then C, saves
        // A and B, and restores B, then A.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set_environment_value(it->first, it->second);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    void set_env(const std::string& name, std::optional<std::string> value) {
        saved_.emplace_back(name, environment_value(name));
        set_environment_value(name, value);
    }

    static void write_file(const std::filesystem::path& p, std::string_view bytes) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string read_file(const std::filesystem::path& p) {
        // A file that cannot be opened reads as an empty string.
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path root_, home_, data_, config_;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vandrel::testing
