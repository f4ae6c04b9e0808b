// Keyboard shortcuts of the command table in the real program under Xvfb,
// pressed with xdotool: what each one did is read back from the files the
// program writes (the saved documents, session.json).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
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
        run_.start(args);
    }

    // One xdotool key chord (e.g. "ctrl+shift+t"). Shortcuts are taken in
    // table order within a frame, so a test waits for what a key did before
    // it sends the next one.
    void key(const std::string& chord) {
        ASSERT_TRUE(run_.xdotool({"key", "--clearmodifiers", chord}, 10s)) << chord;
    }
    void type(const std::string& text) {
        ASSERT_TRUE(run_.xdotool({"type", "--delay", "40", text}, 10s));
    }

    // Presses Ctrl+S until the file holds `want` (typed text may reach the
    // editor a frame after the save); the file's last text after 10 s.
    std::string save_until(const fs::path& p, const std::string& want) {
        std::string got;
        vandrel::test::wait_until([&] {
            if ((got = read_file(p)) == want) return true;
            key("ctrl+s");
            return (got = read_file(p)) == want;
        }, 10s, 300ms);
        return got;
    }

    // The session the program last wrote once `ready` holds for it; false
    // after 60 s. The program rewrites session.json on a frame, at most once
    // a second, so pointer moves over the status bar keep frames coming.
    template <class F>
    bool wait_for_session(F&& ready) {
        const vandrel::test::Window& w = *run_.window();
        int nudge = 0;
        return vandrel::test::wait_until([&] {
            auto session = vandrel::Session::from_json(read_file(dir_ / "config" / "session.json"));
            if (session && ready(*session)) return true;
            run_.xdotool({"mousemove", std::to_string(w.x + w.w - 40 + nudge++ % 2), std::to_string(w.y + w.h - 4)});
            return false;
        }, 60s, 100ms);
    }
    // Waits until the session has `count` files with `active` the active one.
    bool wait_for_active(const fs::path& active, std::size_t count) {
        return wait_for_session([&](const vandrel::Session& s) {
            std::error_code ec;
            return s.files.size() == count && s.active < count && fs::equivalent(s.files[s.active], active, ec);
        });
    }

    vandrel::test::ProgramRun run_;
    fs::path dir_;
};

TEST_F(ShortcutsTest, CtrlSSavesTheActiveFile) {
    const fs::path a = run_.write("a.rkt", "(a)\n");
    ASSERT_NO_FATAL_FAILURE(start({a}));
    type("x");
    EXPECT_EQ(read_file(a), "(a)\n");  // typing alone writes nothing
    EXPECT_EQ(save_until(a, "x(a)\n"), "x(a)\n");
}

TEST_F(ShortcutsTest, CtrlEqualsZoomsAndTheSessionRemembersIt) {
    const fs::path a = run_.write("a.rkt", "(a)\n");
    ASSERT_NO_FATAL_FAILURE(start({a}));
    auto zoomed = [](double want) {
        return [want](const vandrel::Session& s) {
            return s.zooms.size() == 1 && std::abs(s.zooms.begin()->second - want) < 1e-4;
        };
    };
    // Each key once the session shows what the last one did: two chords in
    // one frame of a busy machine would be one shortcut.
    for (const double want : {1.1, 1.2, 1.3}) {
        key("ctrl+equal");
        ASSERT_TRUE(wait_for_session(zoomed(want))) << want << read_file(dir_ / "config" / "session.json");
    }
    key("ctrl+minus");
    EXPECT_TRUE(wait_for_session(zoomed(1.2))) << read_file(dir_ / "config" / "session.json");
    // The zoom keys typed nothing into the editor: only the typed x is saved.
    type("x");
    EXPECT_EQ(save_until(a, "x(a)\n"), "x(a)\n");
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
    ASSERT_TRUE(wait_for_active(b, 2));
    key("ctrl+Tab");  // wraps to a
    ASSERT_TRUE(wait_for_active(a, 2));
    type("z");
    EXPECT_EQ(save_until(a, "z(a)\n"), "z(a)\n");
    EXPECT_EQ(read_file(b), "(b)\n");

    key("ctrl+shift+Tab");  // back to b
    ASSERT_TRUE(wait_for_active(b, 2));
    type("y");
    EXPECT_EQ(save_until(b, "y(b)\n"), "y(b)\n");
}

TEST_F(ShortcutsTest, CtrlWClosesAndCtrlShiftTReopens) {
    const fs::path a = run_.write("a.rkt", "(a)\n");
    const fs::path b = run_.write("b.rkt", "(b)\n");
    ASSERT_NO_FATAL_FAILURE(start({a, b}));
    ASSERT_TRUE(wait_for_active(b, 2));
    key("ctrl+w");  // closes b; a is active
    ASSERT_TRUE(wait_for_active(a, 1));
    type("p");
    EXPECT_EQ(save_until(a, "p(a)\n"), "p(a)\n");
    EXPECT_EQ(read_file(b), "(b)\n");

    key("ctrl+shift+t");  // b comes back as the active tab
    ASSERT_TRUE(wait_for_active(b, 2));
    type("q");
    EXPECT_EQ(save_until(b, "q(b)\n"), "q(b)\n");
    EXPECT_EQ(read_file(a), "p(a)\n");
}

// The key press that ran a binding types nothing: Ctrl+Alt+; comments the
// form out once (no ";" from the same press over it), and one undo restores it.
TEST_F(ShortcutsTest, CtrlAltSemicolonCommentsOutOnceAndOneUndoRestores) {
    const fs::path a = run_.write("a.rkt", "(a b)\n");
    ASSERT_NO_FATAL_FAILURE(start({a}));
    key("ctrl+alt+semicolon");
    EXPECT_EQ(save_until(a, "#;(a b)\n"), "#;(a b)\n");
    key("ctrl+z");
    EXPECT_EQ(save_until(a, "(a b)\n"), "(a b)\n");
}

// Redo puts the caret back where the undo found it: after the typed ")"
// that stepped over the paired one, so the next key types after the form.
TEST_F(ShortcutsTest, RedoLeavesTheCaretWhereTheUndoFoundIt) {
    run_.write("config/settings.json",
               R"({"cursor_blink": false, "smooth_caret": false, "auto_close_brackets": true,)"
               R"( "restore_session": false, "autosave": false})");
    const fs::path a = run_.write("a.rkt", "");
    ASSERT_NO_FATAL_FAILURE(start({a}));
    type("(a)");
    EXPECT_EQ(save_until(a, "(a)"), "(a)");
    key("ctrl+z");
    EXPECT_EQ(save_until(a, ""), "");
    key("ctrl+y");
    type("X");
    EXPECT_EQ(save_until(a, "(a)X"), "(a)X");
}

}  // namespace
