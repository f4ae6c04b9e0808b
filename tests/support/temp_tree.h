// A temporary folder tree for file-system tests: made fresh, removed after,
// with helpers to add files and folders by relative path, and an environment
// override that is undone when the tree goes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/subprocess.h"

namespace vandrel::test {

class TempTree {
public:
    TempTree() {
        char tmpl[] = "/tmp/vandrel-tree-test-XXXXXX";
        const char* made = mkdtemp(tmpl);
        EXPECT_NE(made, nullptr);
        if (made) root_ = made;
    }
    ~TempTree() {
        for (auto it = env_.rbegin(); it != env_.rend(); ++it) set_environment_value(it->first, it->second);
        std::error_code ec;
        // Undo modes that would stop the removal.
        for (auto& p : locked_) std::filesystem::permissions(p, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path operator/(std::string_view rel) const { return root_ / rel; }

    // Writes a file (making its folders); returns its path.
    std::filesystem::path file(std::string_view rel, std::string_view text = "") const {
        const auto p = root_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    std::filesystem::path dir(std::string_view rel) const {
        const auto p = root_ / rel;
        std::filesystem::create_directories(p);
        return p;
    }
    // Makes `rel` a symbolic link to `target` (taken as written).
    std::filesystem::path link(std::string_view rel, const std::filesystem::path& target) const {
        const auto p = root_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::filesystem::create_symlink(target, p);
        return p;
    }
    // Removes every permission of `rel`; restored before the tree is removed.
    void lock(std::string_view rel) {
        locked_.push_back(root_ / rel);
        std::filesystem::permissions(root_ / rel, std::filesystem::perms::none);
    }
    void setenv_for_test(const std::string& name, const std::string& value) {
        env_.emplace_back(name, environment_value(name));
        set_environment_value(name, value);
    }

private:
    std::filesystem::path root_;
    std::vector<std::filesystem::path> locked_;
    std::vector<std::pair<std::string, std::optional<std::string>>> env_;
};

}  // namespace vandrel::test
