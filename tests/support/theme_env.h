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

namespace vandrel::testing {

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
        std::filesystem::create_directories(home_);
        std::filesystem::create_directories(data_);
        set_env("HOME", home_.string());
        set_env("XDG_DATA_HOME", data_.string());
        set_env("XDG_CONFIG_HOME", (root_ / "xdg-config").string());
        set_env("VANDREL_CONFIG_DIR", config_.string());
        set_env("VANDREL_DEV", std::nullopt);
    }
    void TearDown() override {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
            else unsetenv(it->first.c_str());
        }
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    void set_env(const std::string& name, std::optional<std::string> value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }

    static void write_file(const std::filesystem::path& p, std::string_view bytes) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string read_file(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path root_, home_, data_, config_;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vandrel::testing
