/*
 * Checks how the config and cache folders follow the environment: an absolute XDG variable is used
 * as it stands, while a relative or unset one gives way to a folder under HOME.
 */
#include "platform/xdg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace {

struct EnvGuard {
    std::string name;
    std::optional<std::string> old;
    explicit EnvGuard(std::string n) : name(std::move(n)) {
        // An empty optional means the variable was unset, so the destructor unsets it again.
        if (const char* v = std::getenv(name.c_str())) old = v;
    }
    ~EnvGuard() { old ? setenv(name.c_str(), old->c_str(), 1) : unsetenv(name.c_str()); }
};

TEST(Xdg, AbsoluteVariableWinsRelativeFallsBackToHome) {
    EnvGuard h("HOME"), c("XDG_CONFIG_HOME"), d("XDG_CACHE_HOME");
    setenv("HOME", "/home/u", 1);
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    setenv("XDG_CACHE_HOME", "rel/cache", 1);
    EXPECT_EQ(vandrel::xdg::config_home(), std::filesystem::path("/cfg"));
    EXPECT_EQ(vandrel::xdg::cache_home(), std::filesystem::path("/home/u/.cache"));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(vandrel::xdg::config_home(), std::filesystem::path("/home/u/.config"));
}

}  // namespace
