// What the program reads at start and keeps between runs, in the real program
// under Xvfb: the theme a previous run chose, a settings file it cannot read,
// records that are links, and FIFOs where files are looked for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <span>
#include <sstream>
#include <string>

#include "platform/png.h"
#include "settings/theme_catalog.h"
#include "support/files.h"
#include "support/program_run.h"
#include "settings/theme.h"
#include "support/http_server.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vandrel::test::read_file;

// Plays `steps` (a JSON array of automation steps) to its "quit"; fails the
// test unless the program exits with 0.
void play(vandrel::test::ProgramRun& run, const std::string& name, const std::string& steps,
          const std::vector<std::string>& env = {}) {
    const fs::path script = run.write(name, R"({"window": [900, 640], "steps": )" + steps + "}");
    std::vector<std::string> all = {"VANDREL_AUTOMATION=" + script.string()};
    all.insert(all.end(), env.begin(), env.end());
    ASSERT_NO_FATAL_FAILURE(run.launch({}, all));
    const auto status = run.wait(180s);
    ASSERT_TRUE(status) << "the program did not end; its log:\n" << run.log();
    ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.log();
}

std::array<int, 3> pixel_at(const vandrel::DecodedImage& img, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (static_cast<std::size_t>(y) * img.width + x) * 4;
    return {img.rgba[i], img.rgba[i + 1], img.rgba[i + 2]};
}

// One Light chosen through the palette in one run fills the next run's window.
TEST(StartE2e, TheThemeChosenLastTimeIsTheThemeAtStart) {
    if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    vandrel::test::ProgramRun run;
    ASSERT_NO_FATAL_FAILURE(run.create("vandrel-start-theme", R"({"cursor_blink": false, "restore_session": false,
        "racket_path": "/nonexistent"})"));
    ASSERT_NO_FATAL_FAILURE(play(run, "choose.json", R"([
        {"command": "SelectTheme"}, {"wait_frames": 2}, {"type": "One Light"}, {"wait_frames": 2},
        {"key": "return"}, {"wait_frames": 3}, {"quit": true}])"));
    ASSERT_NE(read_file(run.dir() / "config" / "settings.json").find(R"("theme": "One Light")"), std::string::npos)
        << read_file(run.dir() / "config" / "settings.json");

    const fs::path shot = run.dir() / "start.png";
    ASSERT_NO_FATAL_FAILURE(play(run, "start.json", R"([{"wait_frames": 3}, {"screenshot": ")" + shot.string() +
                                                         R"("}, {"quit": true}])"));
    const std::string bytes = read_file(shot);
    auto img = vandrel::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(img) << "no screenshot";
    const auto catalog = vandrel::load_theme_catalog();
    auto fill = [&](std::string_view name) {
        const vandrel::UiColors ui = vandrel::UiColors::from_theme(vandrel::theme_by_name(catalog, name));
        return vandrel::test::on_screen(ui.window_fill, ui.window_fill);
    };
    ASSERT_NE(fill("One Light"), fill(vandrel::kDefaultThemeName));
    // The title bar's corner is the window's fill.
    EXPECT_EQ(pixel_at(*img, 2, 2), fill("One Light"));
}

// A settings file one comma short is said at start, and while it cannot be
// read its "check_for_updates": false holds: the update site is never asked.
TEST(StartE2e, AnUnreadableSettingsFileIsToldAndAsksNoUpdate) {
    if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    vandrel::test::HttpServer server;
    server.serve("/version.json", R"({"version":"1.0.0-beta.12","downloads":{}})");
    vandrel::test::ProgramRun run;
    ASSERT_NO_FATAL_FAILURE(run.create("vandrel-start-settings", R"({"check_for_updates": false
        "restore_session": false, "racket_path": "/nonexistent"})"));
    const fs::path script = run.write("script.json", R"({"steps": [
        {"wait_until": "toast-has:settings.json has an error"}, {"log": "told"}, {"wait_ms": 600000}]})");
    ASSERT_NO_FATAL_FAILURE(run.launch({}, {"VANDREL_AUTOMATION=" + script.string(),
                                            "VANDREL_UPDATE_FEED=" + server.url("/version.json"), "VANDREL_TRACE=1"}));
    // The updater's first automatic check comes a few seconds after start.
    EXPECT_TRUE(vandrel::test::wait_until(
        [&] {
            const std::string log = run.log();
            return log.find("automation: told") != std::string::npos &&
                   log.find("updates: automatic check off") != std::string::npos;
        },
        120s, 100ms))
        << run.log();
    EXPECT_TRUE(server.requests().empty()) << server.requests().front();
    run.stop(SIGKILL);
}

// A session.json that is a link to a FIFO stays that link, and the FIFO a
// FIFO, after the session is written on the way out.
TEST(StartE2e, ASessionFileLinkedToAFifoIsLeftAlone) {
    if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    vandrel::test::ProgramRun run;
    ASSERT_NO_FATAL_FAILURE(run.create("vandrel-start-session", R"({"cursor_blink": false, "racket_path": "/nonexistent"})"));
    const fs::path fifo = run.dir() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, run.dir() / "config" / "session.json");
    ASSERT_NO_FATAL_FAILURE(run.start({}));
    const auto status = run.stop(SIGTERM);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.log();
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    EXPECT_TRUE(fs::is_symlink(run.dir() / "config" / "session.json"));
    // Said once, however often the session was written.
    const std::string said = "vandrel: could not save " + (run.dir() / "config" / "session.json").string() +
                             ": Operation not supported";
    const std::string log = run.log();
    EXPECT_NE(log.find(said), std::string::npos) << log;
    EXPECT_EQ(log.find(said), log.rfind(said)) << log;
}

// session.json and recent.json kept in a dotfiles folder through links: the
// folder opened is in both targets after the quit, and the links stay.
TEST(StartE2e, RecordsThatAreLinksAreWrittenToTheirTargets) {
    if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    vandrel::test::ProgramRun run;
    ASSERT_NO_FATAL_FAILURE(run.create("vandrel-start-links", R"({"cursor_blink": false, "racket_path": "/nonexistent"})"));
    const fs::path dotfiles = run.dir() / "dotfiles", proj = run.dir() / "proj";
    fs::create_directories(dotfiles);
    fs::create_directories(proj);
    run.write("dotfiles/session.json", "{}");
    fs::create_symlink("../dotfiles/session.json", run.dir() / "config" / "session.json");
    fs::create_symlink(dotfiles / "recent.json", run.dir() / "config" / "recent.json");  // no file yet
    ASSERT_NO_FATAL_FAILURE(run.start({proj.string()}));
    const auto status = run.stop(SIGTERM);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.log();
    for (const char* name : {"session.json", "recent.json"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::is_symlink(run.dir() / "config" / name));
        EXPECT_NE(read_file(dotfiles / name).find("\"" + fs::canonical(proj).string() + "\""), std::string::npos)
            << read_file(dotfiles / name);
    }
    EXPECT_EQ(run.log().find("could not save"), std::string::npos) << run.log();
}

// A record that cannot be written is told in the window, where a user who
// started the program from a menu looks.
TEST(StartE2e, ARecordThatCannotBeWrittenIsToldInTheWindow) {
    if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    vandrel::test::ProgramRun run;
    ASSERT_NO_FATAL_FAILURE(run.create("vandrel-start-unwritable", R"({"cursor_blink": false, "restore_session": false,
        "racket_path": "/nonexistent"})"));
    fs::create_directories(run.dir() / "proj");
    const fs::path fifo = run.dir() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, run.dir() / "config" / "recent.json");
    ASSERT_NO_FATAL_FAILURE(play(run, "told.json", R"([{"open_folder": ")" + (run.dir() / "proj").string() + R"("},
        {"wait_until": "toast-has:Could not save recent.json: Operation not supported"}, {"log": "told"},
        {"quit": true}])"));
    EXPECT_NE(run.log().find("automation: told"), std::string::npos) << run.log();
    EXPECT_EQ(run.log().find("automation: timeout"), std::string::npos) << run.log();
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
}

// A FIFO named like a theme in the user's themes folder, and a FIFO as the
// update folder's failure marker: nothing writes to either, and the window
// comes up all the same.
TEST(StartE2e, FifosAmongTheThemesAndTheUpdateMarkerDoNotHoldTheWindow) {
    if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    vandrel::test::ProgramRun run;
    ASSERT_NO_FATAL_FAILURE(run.create("vandrel-start-fifos", R"({"cursor_blink": false, "restore_session": false,
        "racket_path": "/nonexistent"})"));
    const fs::path themes = run.dir() / "config" / "themes", update = run.dir() / "config" / "update";
    fs::create_directories(themes);
    fs::create_directories(update);
    fs::permissions(update, fs::perms::owner_all);
    ASSERT_EQ(::mkfifo((themes / "mine.json").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", themes / "zero.json");
    ASSERT_EQ(::mkfifo((update / "failed").c_str(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(run.start({}));
    const auto status = run.stop(SIGTERM);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.log();
}

// Clock ticks (user and system) the process has used.
long cpu_ticks(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && in >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stol(field);
    return ticks;
}

std::size_t count_of(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The welcome screen, drawn with OpenGL, comes to rest: the loop sleeps with
// no frame asked for, none is asked for by a timer afterwards, and the
// program uses next to no CPU. (No Racket and no update check here, so that
// nothing outside the window has news for it.)
// A fresh start (no kept atlas) without input: the first atlas already
// holds a size of each icon family, so the first frame draws icons and not
// boxes; the build that brings the first frames' other sizes asks for a
// frame, and one is drawn before the window comes to rest.
TEST(StartE2e, TheFirstFramesIconsAreRealAndTheAtlasBuildIsFollowedByAFrame) {
    if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    vandrel::test::ProgramRun run;
    ASSERT_NO_FATAL_FAILURE(run.create("vandrel-first-atlas", R"({"restore_session": false,
        "check_for_updates": false, "racket_path": "/nonexistent"})"));
    // A damaged kept atlas stands in the place of the one the shared test
    // cache would give: it is ignored, so the fonts are rasterised.
    fs::create_directories(run.dir() / "home" / "cache" / "vandrel");
    run.write("home/cache/vandrel/font-atlas", "not an atlas");
    ASSERT_NO_FATAL_FAILURE(run.start({}, {"VANDREL_TRACE=1", "VANDREL_FRAME_STATS=causes"}));
    constexpr std::string_view rest = "frame loop: at rest, no frame scheduled";
    ASSERT_TRUE(vandrel::test::wait_until([&] { return count_of(run.log(), rest) > 0; }, 60s, 50ms))
        << "the loop never came to rest; its log:\n" << run.log();
    const std::string log = run.log();

    const std::size_t first = log.find("fonts: atlas build 1 at frame 1 (");
    ASSERT_NE(first, std::string::npos) << log;
    const std::string first_line = log.substr(first, log.find('\n', first) - first);
    EXPECT_NE(first_line.find("+icons "), std::string::npos) << first_line;
    EXPECT_NE(first_line.find("+icons-filled "), std::string::npos) << first_line;

    const std::size_t ready = log.find("fonts: atlas ready after stand-ins, a frame asked for");
    ASSERT_NE(ready, std::string::npos) << "no build told a frame it was ready; the log:\n" << log;
    const std::size_t next_frame = log.find("repaint cause:", ready);
    EXPECT_LT(next_frame, log.find(rest, ready)) << "no frame after the atlas was ready; the log:\n" << log;
}

TEST(StartE2e, TheWelcomeScreenAtRestAsksForNoFrame) {
    if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    vandrel::test::ProgramRun run;
    ASSERT_NO_FATAL_FAILURE(run.create("vandrel-welcome-rest", R"({"restore_session": false,
        "check_for_updates": false, "racket_path": "/nonexistent"})"));
    ASSERT_NO_FATAL_FAILURE(run.start({}, {"VANDREL_RENDERER=opengl", "VANDREL_FRAME_STATS=causes"}));
    constexpr std::string_view rest = "frame loop: at rest, no frame scheduled";
    ASSERT_TRUE(vandrel::test::wait_until([&] { return count_of(run.log(), rest) > 0; }, 60s, 50ms))
        << "the loop never slept without a frame scheduled; its log:\n" << run.log();

    const long before = cpu_ticks(run.pid());
    ASSERT_GE(before, 0);
    long after = before;
    std::string log;
    // Either failure ends the wait early; load cannot make a program at rest
    // ask for frames.
    EXPECT_FALSE(vandrel::test::wait_until(
        [&] {
            log = run.log();
            after = cpu_ticks(run.pid());
            const std::string since_rest = log.substr(log.find(rest));
            return count_of(since_rest, "repaint cause: request_repaint_after") > 0 || after - before > 5;
        },
        5000ms, 100ms))
        << "clock ticks used at rest: " << after - before << "; the log:\n" << log;
}

}  // namespace
