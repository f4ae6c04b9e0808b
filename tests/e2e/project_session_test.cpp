// The real program under Xvfb, without automation (which saves no session):
// two folders on the command line become two project tabs in session.json,
// and a start without arguments rebuilds them; a middle click on a tab
// closes its project. A folder given as typed (".", "proj/", a link) is one
// folder, named by its own name, and a session quit from one working folder
// comes back from another.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/session.h"
#include "support/files.h"
#include "support/program_run.h"
#include "support/workbench_geometry.h"
#include "support/wait.h"
#include "support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vandrel::test::read_file;
using vandrel::test::wait_until;

class ProjectSessionE2e : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
        ASSERT_NO_FATAL_FAILURE(run_.create("vandrel-projects-e2e", R"({"cursor_blink": false})"));
        dir_ = run_.dir();
    }
    void TearDown() override {
        run_.stop(SIGKILL);
        run_.cleanup();
    }
    // Ends the program with SIGTERM (it saves the session on the way out);
    // the session file then.
    std::optional<vandrel::Session> stop_and_read() {
        const auto status = run_.stop(SIGTERM);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run_.log();
        auto s = vandrel::Session::from_json(read_file(dir_ / "config" / "session.json"));
        if (!s) return std::nullopt;
        return *s;
    }

    vandrel::test::ProgramRun run_;
    fs::path dir_;
};

TEST_F(ProjectSessionE2e, TwoFoldersBecomeTwoTabsAndComeBack) {
    const fs::path a = dir_ / "alpha", b = dir_ / "beta";
    fs::create_directories(a);
    fs::create_directories(b);
    run_.write("alpha/a.rkt", "(a)\n");
    ASSERT_NO_FATAL_FAILURE(run_.start({a.string(), b.string()}));
    auto s = stop_and_read();
    ASSERT_TRUE(s) << read_file(dir_ / "config" / "session.json");
    ASSERT_EQ(s->projects.size(), 2u) << read_file(dir_ / "config" / "session.json");
    EXPECT_EQ(s->projects[0].project, fs::canonical(a));
    EXPECT_EQ(s->projects[1].project, fs::canonical(b));
    EXPECT_EQ(s->current, 1u);

    // No arguments: the restore rebuilds both tabs, so the exit writes them again.
    ASSERT_NO_FATAL_FAILURE(run_.start({}));
    s = stop_and_read();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->projects.size(), 2u) << read_file(dir_ / "config" / "session.json");
    EXPECT_EQ(s->projects[0].project, fs::canonical(a));
    EXPECT_EQ(s->projects[1].project, fs::canonical(b));
    EXPECT_EQ(s->current, 1u);
}

TEST_F(ProjectSessionE2e, AMiddleClickOnTheTabClosesTheProject) {
    fs::create_directories(dir_ / "small");
    ASSERT_NO_FATAL_FAILURE(run_.start({(dir_ / "small").string()}));
    const auto win = *run_.window();
    const vandrel::WindowGeometry g = vandrel::test::default_workbench(win.w, win.h);
    const int x = win.x + static_cast<int>(g.menu_button.x1 + 6 + 100);
    const int y = win.y + static_cast<int>((g.title_bar.y0 + g.title_bar.y1) / 2);
    ASSERT_TRUE(run_.xdotool({"mousemove", std::to_string(x), std::to_string(y)}, 20s));
    ASSERT_TRUE(run_.xdotool({"click", "2"}, 20s));
    // The session is written by frames: the pointer moves meanwhile, which
    // must not carry the click's release away from the tab.
    int nudge = 0;
    EXPECT_TRUE(wait_until(
        [&] {
            auto now = vandrel::Session::from_json(read_file(dir_ / "config" / "session.json"));
            if (now && now->projects.size() == 1 && !now->projects[0].project) return true;
            run_.xdotool({"mousemove", std::to_string(300 + (++nudge % 2)), "300"}, 5s);
            return false;
        },
        60s, 200ms))
        << read_file(dir_ / "config" / "session.json");
}

// However the folder is typed, the project tab, the Files panel and the
// breadcrumb of a file in a sub-folder name it by its own name.
TEST_F(ProjectSessionE2e, AFolderAsTypedIsNamedByItsOwnName) {
    const fs::path proj = dir_ / "proj";
    fs::create_directories(proj / "src");
    run_.write("proj/src/a.rkt", "(a)\n");
    fs::create_symlink(proj, dir_ / "projlink");
    const fs::path script = run_.write("named.json", R"({"window": [900, 640], "steps": [
        {"wait_until": "project-tab:proj"}, {"wait_until": "panel-in:left:proj"},
        {"open": ")" + (proj / "src" / "a.rkt").string() + R"("},
        {"wait_until": "breadcrumb:proj › src › a.rkt"}, {"log": "named"}, {"quit": true}]})");
    struct Case {
        fs::path cwd;
        std::string arg;
    };
    const Case cases[] = {{proj, "."}, {dir_, "proj/"}, {dir_, "projlink"}, {proj / "src", ".."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        run_.set_working_dir(c.cwd);
        fs::remove(run_.log_path());
        ASSERT_NO_FATAL_FAILURE(run_.launch({c.arg}, {"VANDREL_AUTOMATION=" + script.string()}));
        const auto status = run_.wait(180s);
        ASSERT_TRUE(status) << "the program did not end; its log:\n" << run_.log();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run_.log();
        EXPECT_NE(run_.log().find("automation: named"), std::string::npos) << run_.log();
        EXPECT_EQ(run_.log().find("automation: timeout"), std::string::npos) << run_.log();
    }
}

// Folders typed relative to the working folder are stored by their real
// paths: a start from another folder (a desktop menu starts in the home
// folder) brings back the same two projects, the parked one too.
TEST_F(ProjectSessionE2e, ASessionOfRelativeFoldersComesBackFromElsewhere) {
    const fs::path proj = dir_ / "proj", two = dir_ / "two", elsewhere = dir_ / "elsewhere";
    for (const fs::path& p : {proj, two, elsewhere}) fs::create_directories(p);
    run_.set_working_dir(proj);
    ASSERT_NO_FATAL_FAILURE(run_.start({".", "../two/"}));
    auto s = stop_and_read();
    ASSERT_TRUE(s) << read_file(dir_ / "config" / "session.json");
    ASSERT_EQ(s->projects.size(), 2u) << read_file(dir_ / "config" / "session.json");
    EXPECT_EQ(s->projects[0].project, fs::canonical(proj)) << read_file(dir_ / "config" / "session.json");
    EXPECT_EQ(s->projects[1].project, fs::canonical(two)) << read_file(dir_ / "config" / "session.json");

    run_.set_working_dir(elsewhere);
    ASSERT_NO_FATAL_FAILURE(run_.start({}));
    s = stop_and_read();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->projects.size(), 2u) << read_file(dir_ / "config" / "session.json");
    EXPECT_EQ(s->projects[0].project, fs::canonical(proj));
    EXPECT_EQ(s->projects[1].project, fs::canonical(two));
    EXPECT_EQ(s->current, 1u);
}

}  // namespace
