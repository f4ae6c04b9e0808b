// Keyboard shortcuts of the command table in the real program under Xvfb,
// pressed with xdotool: what each one did is read back from the files the
// program writes (the saved documents, session.json).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "settings/session.h"
#include "support/program_run.h"
#include "support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vandrel::test::read_file;

class ShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
        ASSERT_NO_FATAL_FAILURE(run_.create(
            "vandrel-shortcuts",
            R"({"cursor_blink": false, "smooth_caret": false, "auto_close_brackets": false,)"
            R"( "restore_session": false, "autosave": false})"));
        dir_ = run_.dir();
    }
    void TearDown() override {
        run_.stop();
        run_.cleanup();
    }

    // Starts the program on the files and waits for its window.
    void start(const std::vector<fs::path>& files) {
        std::vector<std::string> args;
        for (const fs::path& f : files) args.push_back(f.string());
        run_.start(args, 1500ms);
    }

    // One xdotool key chord (e.g. "ctrl+shift+t"), then a moment for the frame.
    void key(const std::string& chord) {
        ASSERT_TRUE(run_.xdotool({"key", "--clearmodifiers", chord}, 10s)) << chord;
        std::this_thread::sleep_for(400ms);
    }
    void type(const std::string& text) {
        ASSERT_TRUE(run_.xdotool({"type", "--delay", "40", text}, 10s));
        std::this_thread::sleep_for(400ms);
    }

    // The file's text once it equals `want`, or its last text after 5 s.
    std::string wait_for_text(const fs::path& p, const std::string& want) {
        std::string got;
        vandrel::test::eventually([&] { return (got = read_file(p)) == want; }, 5000ms);
        return got;
    }

    vandrel::test::ProgramRun run_;
    fs::path dir_;
};

TEST_F(ShortcutsTest, CtrlSSavesTheActiveFile) {
    const fs::path a = run_.write("a.rkt", "(a)\n");
    ASSERT_NO_FATAL_FAILURE(start({a}));
    type("x");
    EXPECT_EQ(read_file(a), "(a)\n");  // typing alone writes nothing
    key("ctrl+s");
    EXPECT_EQ(wait_for_text(a, "x(a)\n"), "x(a)\n");
}

TEST_F(ShortcutsTest, CtrlEqualsZoomsAndTheSessionRemembersIt) {
    const fs::path a = run_.write("a.rkt", "(a)\n");
    ASSERT_NO_FATAL_FAILURE(start({a}));
    key("ctrl+equal");
    key("ctrl+equal");
    key("ctrl+equal");
    key("ctrl+minus");
    // The zoom keys type nothing into the editor: saving leaves the file as it was.
    key("ctrl+s");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(read_file(a), "(a)\n");
    run_.stop();  // closing writes session.json

    setenv("VANDREL_CONFIG_DIR", (dir_ / "config").c_str(), 1);
    const vandrel::Session session = vandrel::load_session();
    unsetenv("VANDREL_CONFIG_DIR");
    ASSERT_EQ(session.zooms.size(), 1u) << read_file(dir_ / "config" / "session.json");
    EXPECT_TRUE(fs::equivalent(session.zooms.begin()->first, a));
    EXPECT_NEAR(session.zooms.begin()->second, 1.2, 1e-4);
}

TEST_F(ShortcutsTest, CtrlTabSwitchesToTheNextTab) {
    const fs::path a = run_.write("a.rkt", "(a)\n");
    const fs::path b = run_.write("b.rkt", "(b)\n");
    ASSERT_NO_FATAL_FAILURE(start({a, b}));  // b, opened last, is active
    key("ctrl+Tab");  // wraps to a
    type("z");
    key("ctrl+s");
    EXPECT_EQ(wait_for_text(a, "z(a)\n"), "z(a)\n");
    EXPECT_EQ(read_file(b), "(b)\n");

    key("ctrl+shift+Tab");  // back to b
    type("y");
    key("ctrl+s");
    EXPECT_EQ(wait_for_text(b, "y(b)\n"), "y(b)\n");
}

TEST_F(ShortcutsTest, CtrlWClosesAndCtrlShiftTReopens) {
    const fs::path a = run_.write("a.rkt", "(a)\n");
    const fs::path b = run_.write("b.rkt", "(b)\n");
    ASSERT_NO_FATAL_FAILURE(start({a, b}));
    key("ctrl+w");  // closes b; a is active
    type("p");
    key("ctrl+s");
    EXPECT_EQ(wait_for_text(a, "p(a)\n"), "p(a)\n");
    EXPECT_EQ(read_file(b), "(b)\n");

    key("ctrl+shift+t");  // b comes back as the active tab
    type("q");
    key("ctrl+s");
    EXPECT_EQ(wait_for_text(b, "q(b)\n"), "q(b)\n");
    EXPECT_EQ(read_file(a), "p(a)\n");
}

}  // namespace
