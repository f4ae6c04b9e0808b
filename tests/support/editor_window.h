// Shared pieces of the end-to-end tests that start the program on a file and
// look at its editor window: the program's private environment, finding the
// window, and theme colours as they appear on screen.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_cache.h"
#include "support/xvfb_server.h"
#include "settings/theme.h"

namespace vandrel::test {

struct Window {
    int x = 0, y = 0, w = 0, h = 0;
};

// The environment of the program under test: the software renderer on
// `display`, with configuration, home and XDG folders inside `dir`; the
// cache folder holds the backends compiled once for the whole test run.
inline std::vector<std::string> program_env(const std::filesystem::path& dir, const std::string& display) {
    const std::filesystem::path home = dir / "home";
    seed_test_cache(home / "cache");
    return {"DISPLAY=" + display, "VANDREL_RENDERER=software", "VANDREL_CONFIG_DIR=" + (dir / "config").string(),
            "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
            "PATH=/usr/bin:/bin", "LSAN_OPTIONS=detect_leaks=0",
            // Never the real update site; a test that serves a feed replaces this entry.
            "VANDREL_UPDATE_FEED=http://127.0.0.1:9/version.json",
            // Mesa's software OpenGL on one thread: its helpers only cost CPU for these windows.
            "LP_NUM_THREADS=1"};
}

// Position and size of the "Vandrel" window, as xdotool reports them.
inline std::optional<Window> find_window(const std::string& display, const std::filesystem::path& dir) {
    using namespace std::chrono_literals;
    const std::filesystem::path out = dir / "geometry.txt";
    std::filesystem::remove(out);
    run_ok({"xdotool", "search", "--name", "^Vandrel$", "getwindowgeometry"},
           {"DISPLAY=" + display, "PATH=/usr/bin:/bin"}, out, 10s);
    const std::string text = read_file(out);
    Window w;
    const auto pos = text.find("Position: ");
    const auto geo = text.find("Geometry: ");
    if (pos == std::string::npos || geo == std::string::npos) return std::nullopt;
    if (std::sscanf(text.c_str() + pos, "Position: %d,%d", &w.x, &w.y) != 2) return std::nullopt;
    if (std::sscanf(text.c_str() + geo, "Geometry: %dx%d", &w.w, &w.h) != 2) return std::nullopt;
    return w;
}

// The window once the program is past its third frame (the starting marker
// in `dir`/config is gone), or none after 90 s: a sanitized start on a
// machine loaded several times over can take most of a minute.
inline std::optional<Window> wait_for_window(const std::string& display, const std::filesystem::path& dir) {
    using namespace std::chrono_literals;
    std::optional<Window> win;
    wait_until([&] {
        return !std::filesystem::exists(dir / "config" / "starting") && (win = find_window(display, dir));
    }, 90s, 200ms);
    return win;
}

// Straight 8-bit colour of a theme colour drawn over `background`.
inline std::array<int, 3> on_screen(Color c, Color background) {
    const auto s = to_straight_rgba(flatten_onto(c, background));
    return {s.r, s.g, s.b};
}

}  // namespace vandrel::test
