// Developer theme reload under Xvfb: with VANDREL_DEV naming a checkout's
// copy, a saved change to the current theme's file shows in the running
// window without a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/files.h"
#include "support/program_run.h"
#include "support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vandrel;

TEST(DevThemeReload, AChangedThemeFileShowsAtOnce) {
    if (!test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    test::ProgramRun run;
    ASSERT_NO_FATAL_FAILURE(run.create("vandrel-dev-theme", std::string(R"({"restore_session": false})")));
    // The folders repeat the source tree's assets/themes layout, because VANDREL_DEV is given the
    // checkout root and not the themes folder. Working on a copy keeps the edit below out of the
    // real sources.
    const fs::path themes = run.dir() / "checkout" / "assets" / "themes";
    fs::create_directories(themes);
    fs::copy(fs::path(VANDREL_SOURCE_DIR) / "assets" / "themes", themes, fs::copy_options::recursive);
    ASSERT_NO_FATAL_FAILURE(run.start({}, {"VANDREL_DEV=" + (run.dir() / "checkout").string()}));
    const test::Window w = *run.window();

    // The window's own background, left of the content area.
    auto pixel = [&](const test::Screenshot& s) { return s.at(w.x + 2, w.y + 470); };
    // The edited colour #ff0000 reads as 255, 0, 0 and passes; the original #050507 reads as 5, 5,
    // 7 and fails on the first channel.
    auto red = [&](const test::Screenshot& s) {
        const unsigned char* p = pixel(s);
        return p[0] > 240 && p[1] < 20 && p[2] < 20;
    };
    // The predicate takes any picture; the check that it is not red ties a later red to the edit.
    auto before = test::screenshot_when(run.display(), run.dir(), [&](const test::Screenshot&) { return true; }, 60s);
    ASSERT_TRUE(before);
    ASSERT_FALSE(red(*before));

    // The settings above name no theme, so this must be the file of the one used by default.
    const fs::path file = themes / "velk-one-dark.json";
    std::string text = test::read_file(file);
    const std::string key = "\"vandrel.window.background\": \"#050507\"";
    const auto at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, key.size(), "\"vandrel.window.background\": \"#ff0000\"");
    // The temporary stream closes when this statement ends, so the whole text is written out
    // before the wait starts.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

    auto after = test::screenshot_when(run.display(), run.dir(), red, 60s);
    ASSERT_TRUE(after);
    EXPECT_TRUE(red(*after)) << "the background did not turn red; log:\n" << run.log();
}

}  // namespace
