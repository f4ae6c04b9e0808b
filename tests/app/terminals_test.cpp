// Terminals in the workbench: New Terminal's folder and failure, ids and
// panels, closing a tab ends its shell, and the command shortcuts a focused
// shell keeps for itself, on a headless App with real shells.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "support/app_frames.h"
#include "support/scoped_env.h"
#include "support/wait.h"
#include "terminal/session.h"
#include "ui/chrome.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gui::Key;
using gui::Modifiers;

// Tests build their App through start(), so HOME already points into the test's own folder when
// the App and its shells come up.
class Terminals : public test::WorkbenchFrames {
protected:
    void SetUp() override {
        WorkbenchFrames::SetUp();
        fs::create_directories(root_ / "home");
        home_.emplace("HOME", (root_ / "home").string());
    }
    void TearDown() override {
        app_.reset();  // ends the shells before their folders go
        home_.reset();
        WorkbenchFrames::TearDown();
    }
    App& start(std::vector<fs::path> paths = {}) {
        app_ = make(std::move(paths));
        // Set before a terminal is opened: the shell is taken from the settings then, which is how
        // a test can still swap it after start().
        app_->settings.shell = "/bin/sh";
        step(*app_);
        return *app_;
    }
    // Frames until `pred` holds; the shells work in their own time.
    bool steps_until(const std::function<bool()>& pred, std::chrono::seconds limit = 20s) {
        return test::wait_until(
            [&] {
                // The frame comes before the question, so pred sees a freshly updated App and even
                // a condition that already holds costs one frame.
                step(*app_);
                return pred();
            },
            limit, 5ms);
    }
    terminal::TerminalSession& session(std::size_t i = 0) { return *app_->terminals.at(i).session; }
    // Looks at the visible rows one by one, so text that wraps onto a second row is not found. The
    // lock spans the whole scan so that the rows belong to one state of the screen.
    bool screen_has(std::size_t i, const std::string& text) {
        terminal::Grid& g = *session(i).term;
        std::lock_guard lock(g.lock());
        for (std::int32_t l = 0; l < g.screen_lines(); ++l)
            if (g.line_text(l).find(text) != std::string::npos) return true;
        return false;
    }
    // Used in failure messages: gtest evaluates what is streamed after an assertion only when the
    // assertion fails, so the grid is not copied otherwise.
    std::string screen(std::size_t i) {
        terminal::Grid& g = *session(i).term;
        std::lock_guard lock(g.lock());
        std::string out;
        for (std::int32_t l = 0; l < g.screen_lines(); ++l) out += g.line_text(l) + "\n";
        return out;
    }
    void keys(std::vector<gui::Event> events) { frame(*app_, t_ += 1.0 / 60, std::move(events)); }
    // A file that does not exist yet reads as an empty string, so callers can poll for its content
    // without checking for it first.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::unique_ptr<App> app_;
    std::optional<test::ScopedEnv> home_;
};

TEST_F(Terminals, NewTerminalStartsInTheActiveFilesFolder) {
    fs::create_directories(root_ / "F");
    const fs::path doc = root_ / "F" / "a.rkt";
    write(doc, "#lang racket\n");
    App& app = start({doc});
    execute_command(app, Command{"NewTerminal"});
    ASSERT_EQ(app.terminals.size(), 1u);
    EXPECT_TRUE(app.layout.bottom.open);
    ASSERT_TRUE(steps_until([&] { return session().started(); }));
    // The relative name makes the shell write into its own working directory, so finding the file
    // under F already shows where the shell runs.
    session().write_input("pwd > where.txt\n");
    const fs::path where = root_ / "F" / "where.txt";
    // The redirection creates the file before pwd has written to it, so the test waits for the
    // closing newline and not for the file.
    ASSERT_TRUE(steps_until([&] { return read(where).ends_with("\n"); })) << screen(0);
    EXPECT_EQ(fs::path(read(where).substr(0, read(where).size() - 1)), fs::canonical(root_ / "F"));
}

TEST_F(Terminals, OpenTerminalHereUsesTheFolderAndTheBottomDock) {
    fs::create_directories(root_ / "G");
    App& app = start();
    app.layout.bottom.open = false;
    app.open_terminal_here(root_ / "G");
    ASSERT_EQ(app.terminals.size(), 1u);
    EXPECT_TRUE(app.layout.bottom.open);
    EXPECT_EQ(app.layout.bottom.items.back(), PanelKind::terminal(app.terminals[0].id));
    // Written without waiting for started(): input given right after opening has to reach the
    // shell too.
    session().write_input("pwd > where.txt\n");
    const fs::path where = root_ / "G" / "where.txt";
    ASSERT_TRUE(steps_until([&] { return read(where).ends_with("\n"); })) << screen(0);
    EXPECT_EQ(fs::path(read(where).substr(0, read(where).size() - 1)), fs::canonical(root_ / "G"));
    // A folder that is gone: the toast, and no tab.
    app.open_terminal_here(root_ / "gone");
    EXPECT_EQ(app.terminals.size(), 1u);
    ASSERT_FALSE(app.toasts.toasts.empty());
    EXPECT_EQ(app.toasts.toasts.back().text, "Could not start terminal: not a directory: " + (root_ / "gone").string());
}

TEST_F(Terminals, AHomeThatIsAFileIsReported) {
    const fs::path file = root_ / "home-file";
    write(file, "");
    // Replaces the fixture's HOME for this test. It is destroyed at the end of the body, before
    // TearDown, so the two overrides unwind in reverse order.
    test::ScopedEnv home("HOME", file.string());
    App& app = start();
    // No document is open, so the new terminal falls back on HOME, here a plain file.
    execute_command(app, Command{"NewTerminal"});
    EXPECT_TRUE(app.terminals.empty());
    ASSERT_FALSE(app.toasts.toasts.empty());
    EXPECT_EQ(app.toasts.toasts.back().text, "Could not start terminal: not a directory: " + file.string());
    EXPECT_EQ(app.toasts.toasts.back().kind, ToastKind::Failure);
}

TEST_F(Terminals, TwoTerminalsHaveTheirOwnIdsAndPanels) {
    App& app = start();
    // The status bar's button opens the first, as New Terminal does.
    status_terminal_click(app);
    step(app);
    ASSERT_EQ(app.terminals.size(), 1u);
    execute_command(app, Command{"NewTerminal"});
    step(app);
    ASSERT_EQ(app.terminals.size(), 2u);
    const std::uint64_t a = app.terminals[0].id, b = app.terminals[1].id;
    EXPECT_NE(a, b);
    const std::vector<PanelKind>& tabs = app.layout.bottom.items;
    ASSERT_GE(tabs.size(), 2u);
    EXPECT_EQ(tabs[tabs.size() - 2], PanelKind::terminal(a));
    EXPECT_EQ(tabs.back(), PanelKind::terminal(b));
    // The newest is the shown one, and it has the keyboard.
    EXPECT_EQ(app.layout.bottom.active, tabs.size() - 1);
    EXPECT_TRUE(ctx_.focus().has(session(1).widget_id));
    // Documents take later ids from the same counter.
    new_untitled_document(app);
    EXPECT_GT(app.active_document()->doc_id, b);
}

TEST_F(Terminals, ClosingATabEndsItsShell) {
    App& app = start();
    execute_command(app, Command{"NewTerminal"});
    ASSERT_TRUE(steps_until([&] { return session().child_pid().has_value(); }));
    // The process id and the terminal id are copied because close_terminal removes the terminal
    // they come from.
    const pid_t pid = *session().child_pid();
    // Signal 0 delivers nothing and only checks that the process exists.
    ASSERT_EQ(kill(pid, 0), 0);
    const std::uint64_t id = app.terminals[0].id;
    app.close_terminal(id);
    EXPECT_TRUE(app.terminals.empty());
    EXPECT_FALSE(app.layout.find_panel(PanelKind::terminal(id)));
    // Reaped, not left a zombie: the process id is gone.
    EXPECT_TRUE(test::wait_until([&] { return kill(pid, 0) != 0 && errno == ESRCH; }, 30000ms));
}

TEST_F(Terminals, AFocusedShellKeepsItsControlLetters) {
    const fs::path a = root_ / "a.rkt", b = root_ / "b.rkt";
    write(a, "#lang racket\n");
    write(b, "#lang racket\n");
    App& app = start({a, b});
    // Ctrl+W and Ctrl+R are tested through bash's line editor, which a plain sh may lack.
    app.settings.shell = "/bin/bash";
    // Leaves one document, so the count tells both outcomes apart: it stays 1 if the shell keeps
    // Ctrl+W, and becomes 2 when Ctrl+Shift+T fires.
    close_document(app, app.docs.documents.back()->doc_id, false);
    step(app);
    ASSERT_EQ(app.docs.documents.size(), 1u);
    execute_command(app, Command{"NewTerminal"});
    ASSERT_TRUE(steps_until([&] { return session().started() && app.terminal_has_focus(); }));
    // A prompt ends in $ for a user and # for root; typing before it appears would mix with the
    // shell's start.
    ASSERT_TRUE(steps_until([&] { return screen_has(0, "$") || screen_has(0, "#"); })) << screen(0);

    keys({gui::text_event("echo one two")});
    ASSERT_TRUE(steps_until([&] { return screen_has(0, "echo one two"); })) << screen(0);
    keys({gui::key_event(Key::W, true, Modifiers::ctrl_only())});
    // Ctrl+W erases the word before the cursor, which turns "echo one two" into "echo one "; both
    // halves are checked so that a blank screen does not pass.
    EXPECT_TRUE(steps_until([&] { return screen_has(0, "echo one") && !screen_has(0, "two"); })) << screen(0);
    EXPECT_EQ(app.docs.documents.size(), 1u);

    keys({gui::key_event(Key::R, true, Modifiers::ctrl_only())});
    EXPECT_TRUE(steps_until([&] { return screen_has(0, "reverse-i-search"); })) << screen(0);
    EXPECT_EQ(app.docs.documents.size(), 1u);

    // Chords with Shift, and those of no letter, still fire.
    keys({gui::key_event(Key::T, true, Modifiers{.ctrl = true, .shift = true, .command = true})});
    EXPECT_EQ(app.docs.documents.size(), 2u);
    keys({gui::key_event(Key::Backtick, true, Modifiers::ctrl_only())});
    EXPECT_EQ(app.terminals.size(), 2u);
}

}  // namespace
}  // namespace vandrel
