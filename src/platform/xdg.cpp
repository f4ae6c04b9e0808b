/*
 * Looks up per-user base folders afresh on each call, without checking that they exist; the three
 * XDG lookups share one helper that tries the variable first and then a subfolder of the home
 * directory.
 */
#include "platform/xdg.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace vandrel::xdg {

namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    std::filesystem::path p(v);
    // A relative value counts as unset: XDG_CACHE_HOME=tmp gives ~/.cache.
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

std::optional<std::filesystem::path> under_home(const char* env, const char* rel) {
    if (auto p = absolute_env(env)) return p;
    if (auto home = home_dir()) return *home / rel;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
    if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h);
    // HOME unset: fall back to the password database, as other desktop programs do.
    struct passwd pw{};
    struct passwd* out = nullptr;
    char buf[4096];
    // A user without an entry still yields 0, with out left null, so both are tested. pw_dir
    // points into buf, so the path must copy it before returning.
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &out) == 0 && out && out->pw_dir && *out->pw_dir)
        return std::filesystem::path(out->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> config_home() { return under_home("XDG_CONFIG_HOME", ".config"); }
std::optional<std::filesystem::path> data_home() { return under_home("XDG_DATA_HOME", ".local/share"); }
std::optional<std::filesystem::path> cache_home() { return under_home("XDG_CACHE_HOME", ".cache"); }

}  // namespace vandrel::xdg
