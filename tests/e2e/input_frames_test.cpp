// Input and frames as a user meets them, in the real program under Xvfb
// with xdotool: what a click opens is on screen without the pointer moving
// again, keys sent in one burst act in order, a due timer fires while
// nothing else happens, and undoing back to the saved text leaves nothing to
// ask about.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "settings/color.h"
#include "settings/theme.h"
#include "settings/theme_catalog.h"
#include "support/program_run.h"
#include "support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vandrel::test::read_file;
using vandrel::test::Screenshot;

// No caret blink, no autosave, no update check: after the input a test
// sends, nothing else would draw a frame.
constexpr const char* kQuietSettings =
    R"({"cursor_blink": false, "smooth_caret": false, "auto_close_brackets": false, "restore_session": false,)"
    R"( "check_for_updates": false)";

class InputFramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    }
    void TearDown() override {
        run_.stop();
        run_.cleanup();
    }
    void create(const std::string& more_settings = R"(, "autosave": false)") {
        ASSERT_NO_FATAL_FAILURE(run_.create("vandrel-input-frames", std::string(kQuietSettings) + more_settings + "}"));
    }
    void xdotool(const std::vector<std::string>& args) { ASSERT_TRUE(run_.xdotool(args, 20s)) << args.front(); }

    // Pixels of the popup fill inside the window's box (window coordinates).
    int popup_pixels(const Screenshot& s, int x0, int y0, int x1, int y1) const {
        const vandrel::Theme theme = vandrel::theme_by_name(vandrel::load_theme_catalog(), vandrel::kDefaultThemeName);
        const vandrel::StraightRgba fill = vandrel::to_straight_rgba(vandrel::UiColors::from_theme(theme).popup_fill);
        const vandrel::test::Window& w = *run_.window();
        int n = 0;
        for (int y = w.y + y0; y < std::min(w.y + y1, s.h); ++y)
            for (int x = w.x + x0; x < std::min(w.x + x1, s.w); ++x) {
                const unsigned char* p = s.at(x, y);
                n += std::abs(p[0] - fill.r) <= 2 && std::abs(p[1] - fill.g) <= 2 && std::abs(p[2] - fill.b) <= 2;
            }
        return n;
    }

    // Sixty lines "(line N)", with `on_42` typed at the start of line 42.
    static std::string sixty_lines(const std::string& on_42 = "") {
        std::string text;
        for (int i = 1; i <= 60; ++i) text += (i == 42 ? on_42 : "") + "(line " + std::to_string(i) + ")\n";
        return text;
    }
    // Starts the program on a.rkt of sixty lines; its path in `a`.
    void start_on_sixty_lines(fs::path& a) {
        ASSERT_NO_FATAL_FAILURE(create());
        a = run_.write("a.rkt", sixty_lines());
        ASSERT_NO_FATAL_FAILURE(run_.start({a.string()}));
    }

    // Sends `count` bursts of `keys` (one xdotool call each, its keys without a
    // pause) to a 60-line file, each ending with a marker typed at the caret:
    // every burst must land on line 42.
    void bursts_land_on_line_42(const std::vector<std::string>& keys, int count) {
        fs::path a;
        ASSERT_NO_FATAL_FAILURE(start_on_sixty_lines(a));
        std::vector<std::string> args{"key", "--delay", "0"};
        args.insert(args.end(), keys.begin(), keys.end());
        args.push_back("q");
        for (int i = 0; i < count; ++i) xdotool(args);
        const std::string want = sixty_lines(std::string(count, 'q'));
        std::string got;
        EXPECT_TRUE(vandrel::test::wait_until([&] {
            if ((got = read_file(a)) == want) return true;
            run_.xdotool({"key", "ctrl+s"});
            return (got = read_file(a)) == want;
        }, 60s, 500ms)) << got;
    }


    // Saves with Ctrl+S until `file` holds `want` (a save sent before the
    // keys were taken saves too early); false, with the last text in `got`,
    // when it never does.
    bool saved_as(const fs::path& file, const std::string& want, std::string& got) {
        return vandrel::test::wait_until([&] {
            if ((got = read_file(file)) == want) return true;
            run_.xdotool({"key", "ctrl+s"});
            return (got = read_file(file)) == want;
        }, 60s, 500ms);
    }

    vandrel::test::ProgramRun run_;
};

// The menu button's click and Ctrl+W on an edited tab: the menu and the
// dialog are drawn by the frames that follow the input, with the pointer
// held still (the test waits for the picture, which never came before).
TEST_F(InputFramesTest, WhatAClickOrAKeyOpensShowsWithoutThePointerMoving) {
    ASSERT_NO_FATAL_FAILURE(create());
    const fs::path a = run_.write("a.rkt", "(a)\n");
    ASSERT_NO_FATAL_FAILURE(run_.start({a.string()}));
    const vandrel::test::Window& w = *run_.window();
    const std::string display = run_.display();
    xdotool({"type", "x"});  // an edit, so that closing the tab asks

    // The pointer rests on the menu button before the click, so the click
    // itself brings no motion.
    xdotool({"mousemove", std::to_string(w.x + 24), std::to_string(w.y + 23)});
    auto before = vandrel::test::take_screenshot(display, run_.dir());
    ASSERT_TRUE(before);
    const int plain = popup_pixels(*before, 10, 45, 200, 160);
    xdotool({"click", "1"});
    auto menu = vandrel::test::screenshot_when(
        display, run_.dir(), [&](const Screenshot& s) { return popup_pixels(s, 10, 45, 200, 160) > plain + 8000; }, 15s);
    ASSERT_TRUE(menu);
    EXPECT_GT(popup_pixels(*menu, 10, 45, 200, 160), plain + 8000) << "no menu below the button";

    xdotool({"key", "Escape"});
    xdotool({"key", "ctrl+w"});
    const int cx = w.w / 2, cy = w.h / 2;
    auto dialog = vandrel::test::screenshot_when(
        display, run_.dir(), [&](const Screenshot& s) { return popup_pixels(s, cx - 200, cy - 40, cx + 200, cy + 40) > 4000; },
        15s);
    ASSERT_TRUE(dialog);
    EXPECT_GT(popup_pixels(*dialog, cx - 200, cy - 40, cx + 200, cy + 40), 4000) << "no close-tab dialog";
    EXPECT_EQ(read_file(a), "(a)\n");  // nothing was saved
}

// Ctrl+G, the line number and Enter in one burst, twenty times.
TEST_F(InputFramesTest, KeysSentInOneBurstActInOrder) {
    bursts_land_on_line_42({"ctrl+g", "4", "2", "Return"}, 20);
}

// Ctrl+A over the query before the number, in one burst with the keys
// around it: xdotool lets Ctrl go before A, which ImGui once saw as a plain
// A in the same frame, so the number was appended to the 7.
TEST_F(InputFramesTest, CtrlAInABurstReplacesTheQuery) {
    bursts_land_on_line_42({"ctrl+g", "7", "ctrl+a", "4", "2", "Return"}, 4);
}

// Keys typed again right after the Enter that closes a prompt, all in one
// frame: a program types them so close together that the window system
// loses each key's release before its next press, and the keys held while
// the prompt closed must not look held now (their repeats are dropped).
TEST_F(InputFramesTest, KeysOfAPromptTypedAgainAfterItClosesAreTyped) {
    fs::path a;
    ASSERT_NO_FATAL_FAILURE(start_on_sixty_lines(a));
    ASSERT_NO_FATAL_FAILURE(
        run_.while_stopped([&] { xdotool({"key", "--delay", "0", "ctrl+g", "4", "2", "Return", "4", "2"}); }));
    std::string got;
    EXPECT_TRUE(saved_as(a, sixty_lines("42"), got)) << got;
}

// The keys xdotool presses to type `text` (ASCII letters, digits, space and
// the punctuation used here): `type` takes the rest of a command line as its
// text, so keys that must follow it in one xdotool command go by name.
std::vector<std::string> keys_typing(std::string_view text) {
    static const std::map<char, std::string> names = {{' ', "space"},     {'(', "parenleft"}, {')', "parenright"},
                                                      {'.', "period"},    {'-', "minus"},     {'#', "numbersign"}};
    std::vector<std::string> keys;
    for (const char c : text) {
        const auto it = names.find(c);
        keys.push_back(it != names.end() ? it->second : std::string(1, c));
    }
    return keys;
}

// Ctrl+N, a name, Enter and the code typed on at once: the new file opens
// with the caret after its "#lang racket" line, and every key after Enter
// reaches it, whether the keys come in one burst, one every 80 ms, or all
// in one frame (the window held meanwhile), after Ctrl+N or a click on the
// Files dock's New File button. The code once went in front of
// the #lang line, and keys typed while the prompt closed were lost.
TEST_F(InputFramesTest, ANewFileTakesEveryKeyTypedAfterItsName) {
    ASSERT_NO_FATAL_FAILURE(create());
    const fs::path proj = run_.dir() / "proj";
    fs::create_directories(proj);
    ASSERT_NO_FATAL_FAILURE(run_.start({proj.string()}));
    const std::string code = "(define (f x) x)";
    const vandrel::test::Window& w = *run_.window();
    // The Files dock's New File button, in its header.
    const std::vector<std::string> ctrl_n{"key", "--delay", "0", "ctrl+n"};
    const std::vector<std::string> button{"mousemove", std::to_string(w.x + 160), std::to_string(w.y + 66),
                                          "click",     "1",                         "key",
                                          "--delay",   "0"};
    struct Way {
        std::string file;
        std::string delay;
        bool stopped;
        std::vector<std::string> opener;
    };
    for (const Way& way : {Way{"burst.rkt", "0", false, ctrl_n}, Way{"paced.rkt", "80", false, ctrl_n},
                           Way{"held.rkt", "0", true, ctrl_n}, Way{"button.rkt", "0", true, button}}) {
        SCOPED_TRACE(way.file);
        std::vector<std::string> keys = way.opener;
        for (const std::string& k : keys_typing(way.file)) keys.push_back(k);
        keys.insert(keys.end(), {"Return", "key", "--delay", way.delay});
        for (const std::string& k : keys_typing(code)) keys.push_back(k);
        if (way.stopped) ASSERT_NO_FATAL_FAILURE(run_.while_stopped([&] { xdotool(keys); }));
        else xdotool(keys);
        std::string got;
        EXPECT_TRUE(saved_as(proj / way.file, "#lang racket\n\n" + code, got)) << got;
    }
}

// Keys typed while a frame is slow, then a click on another line and a
// capital, all in one frame: the keys go in at the caret where they were
// typed, and only the capital goes at the clicked place (its Shift, pressed
// after the click, makes no Shift+click selecting up to there).
TEST_F(InputFramesTest, KeysBeforeAClickInOneFrameGoInAtTheCaret) {
    fs::path a;
    ASSERT_NO_FATAL_FAILURE(start_on_sixty_lines(a));
    const vandrel::test::Window& w = *run_.window();
    // The middle of the window lies in the editor, past the end of a line below the first.
    const std::string x = std::to_string(w.x + w.w / 2), y = std::to_string(w.y + w.h / 2);
    ASSERT_NO_FATAL_FAILURE(run_.while_stopped(
        [&] { xdotool({"key", "--delay", "0", "A", "B", "C", "mousemove", x, y, "click", "1", "key", "Z"}); }));
    std::string got;
    EXPECT_TRUE(vandrel::test::wait_until([&] {
        got = read_file(a);
        if (got.find('Z') != std::string::npos) return true;
        run_.xdotool({"key", "ctrl+s"});
        return false;
    }, 60s, 500ms)) << got;
    EXPECT_TRUE(got.starts_with("ABC(line 1)\n")) << got;
    const auto z = got.find(")Z\n");
    EXPECT_NE(z, std::string::npos) << got;
    EXPECT_GT(z, got.find("(line 2)")) << got;
    EXPECT_EQ(std::count(got.begin(), got.end(), 'A'), 1) << got;
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 60) << got;  // no line replaced
}

// Ctrl+V and Ctrl+S in one burst, while another program holds a text it
// sends in pieces (xclip, 1.1 MB): the save waits for the paste before it,
// so the file on disk holds the pasted text.
TEST_F(InputFramesTest, ASaveRightAfterAPasteSavesThePastedText) {
    ASSERT_NO_FATAL_FAILURE(create());
    std::string clip;
    for (int i = 0; clip.size() < 1100000; ++i) clip += "(line " + std::to_string(i) + ")\n";
    const fs::path clip_file = run_.write("clip.txt", clip);
    const std::vector<std::string> env{"DISPLAY=" + vandrel::test::XvfbServer::shared().display(), "PATH=/usr/bin:/bin"};
    struct Owner {
        pid_t pid;
        ~Owner() {
            if (pid <= 0) return;
            kill(pid, SIGTERM);
            vandrel::test::wait_child(pid, 10s);
        }
    } owner{vandrel::test::spawn_logged({"xclip", "-quiet", "-selection", "clipboard", "-i", clip_file.string()}, env,
                                        run_.dir() / "xclip.log")};
    ASSERT_GT(owner.pid, 0);
    ASSERT_TRUE(vandrel::test::wait_until([&] {
        vandrel::test::run_ok({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}, env,
                              run_.dir() / "targets.txt", 5s);
        return read_file(run_.dir() / "targets.txt").find("UTF8_STRING") != std::string::npos;
    }, 10s)) << "xclip does not offer the text";
    const fs::path a = run_.write("a.rkt", "");
    ASSERT_NO_FATAL_FAILURE(run_.start({a.string()}));
    ASSERT_NO_FATAL_FAILURE(run_.while_stopped([&] { xdotool({"key", "--delay", "0", "ctrl+v", "ctrl+s"}); }));
    // One save only: a save sent again would hide a first one made too early.
    EXPECT_TRUE(vandrel::test::wait_until([&] { return read_file(a).size() == clip.size(); }, 60s))
        << read_file(a).size() << " bytes saved\n" << run_.log();
    EXPECT_TRUE(read_file(a) == clip) << "the saved text is not the clipboard's";
}

// Many autosaves, each after one keystroke with the pointer still: every
// one reaches the disk, none waits for the next input.
TEST_F(InputFramesTest, EveryAutosaveFiresWithoutFurtherInput) {
    ASSERT_NO_FATAL_FAILURE(create(R"(, "autosave": true, "autosave_delay_ms": 200)"));
    const fs::path a = run_.write("a.rkt", "");
    ASSERT_NO_FATAL_FAILURE(run_.start({a.string()}));
    std::string typed;
    for (int i = 0; i < 20; ++i) {
        xdotool({"type", "x"});
        typed += "x";
        // The delay plus a margin generous enough for a loaded machine.
        ASSERT_TRUE(vandrel::test::wait_until([&] { return read_file(a) == typed; }, 15s))
            << "keystroke " << i + 1 << " was not saved: " << read_file(a);
    }
}

// Typing a character and undoing it leaves the document as it was loaded:
// closing the tab and then the window asks nothing.
TEST_F(InputFramesTest, UndoBackToTheSavedTextClosesWithoutAQuestion) {
    ASSERT_NO_FATAL_FAILURE(create());
    const fs::path a = run_.write("a.rkt", "(a)\n");
    const fs::path b = run_.write("b.rkt", "(b)\n");
    ASSERT_NO_FATAL_FAILURE(run_.start({a.string(), b.string()}));
    xdotool({"type", "x"});
    xdotool({"key", "ctrl+z"});
    xdotool({"key", "ctrl+w"});
    xdotool({"type", "y"});
    xdotool({"key", "ctrl+z"});
    // An unsaved document would make the window ask and stay.
    const std::optional<int> status = run_.stop(SIGTERM, 20s);
    ASSERT_TRUE(status) << "the window asked instead of closing\n" << run_.log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(read_file(a), "(a)\n");
    EXPECT_EQ(read_file(b), "(b)\n");
}

// A character the keyboard map lacks, typed into a terminal running
// `cat > e.txt`, reaches the file. xdotool maps it to a spare key only for
// the moment of the press, so the window gets its text and no key it knows;
// its delay keeps that mapping long enough for a loaded machine's window to
// read the key while the mapping stands (a key read after xdotool took the
// mapping back has no character at all).
TEST_F(InputFramesTest, ACharacterWithoutAKeyReachesTheTerminalsProgram) {
    ASSERT_NO_FATAL_FAILURE(create());
    ASSERT_NO_FATAL_FAILURE(run_.start({}));
    xdotool({"key", "ctrl+grave"});
    const fs::path pid_file = run_.dir() / "home" / "pid.txt";
    const fs::path out = run_.dir() / "home" / "e.txt";
    xdotool({"type", "sh -c 'echo $$ > pid.txt; exec cat > e.txt'"});
    xdotool({"key", "Return"});
    // cat reads the terminal once the shell has become it.
    ASSERT_TRUE(vandrel::test::wait_until([&] {
        const std::string pid = read_file(pid_file);
        return !pid.empty() && read_file("/proc/" + pid.substr(0, pid.find('\n')) + "/comm") == "cat\n";
    }, 60s)) << "no cat in the terminal\n" << run_.log();
    xdotool({"type", "--delay", "600", "é"});
    xdotool({"key", "Return"});
    xdotool({"key", "ctrl+d"});
    EXPECT_TRUE(vandrel::test::wait_until([&] { return read_file(out) == "é\n"; }, 30s)) << read_file(out);
}

// After a run, with the Interactions input focused and nothing running,
// the window draws the caret's blink and nothing more: the memory figure
// moves with the runner's own garbage, and reports that read as the one
// before wake nobody. The program's log, which the statistics write every
// frame, lies beside the document: a watcher woken by it drew without end.
TEST_F(InputFramesTest, AnIdleProgramAfterARunDrawsOnlyTheCaretBlink) {
    ASSERT_NO_FATAL_FAILURE(run_.create("vandrel-input-frames",
                                        R"({"restore_session": false, "check_for_updates": false, "autosave": false})"));
    ASSERT_EQ(run_.log_path().parent_path(), run_.dir());
    const fs::path ran = run_.dir() / "ran.txt";
    const fs::path f = run_.write(
        "f.rkt", "#lang racket\n(with-output-to-file " + ("\"" + ran.string() + "\"") +
                     " (lambda () (display \"ran\")) #:exists 'replace)\n(define (f x) x)\n");
    ASSERT_NO_FATAL_FAILURE(run_.start({f.string()}, {"VANDREL_FRAME_STATS=causes"}));
    xdotool({"key", "ctrl+r"});
    ASSERT_TRUE(vandrel::test::wait_until([&] { return fs::exists(ran); }, 120s)) << run_.log();

    // Frames are counted by their causes (a frame has at least one); the
    // caret's blink is a timer ("request_repaint_after"), a phase 0.53 s.
    auto causes = [&] {
        std::map<std::string, int> n;
        std::istringstream in(run_.log());
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("repaint cause: ")) ++n[line.substr(15)];
        return n;
    };
    auto since = [](const std::map<std::string, int>& now, std::map<std::string, int> then) {
        std::map<std::string, int> d;
        for (const auto& [cause, count] : now)
            if (count > then[cause]) d[cause] = count - then[cause];
        return d;
    };
    auto total = [](const std::map<std::string, int>& m) {
        int n = 0;
        for (const auto& [cause, count] : m) n += count;
        return n;
    };
    auto text = [](const std::map<std::string, int>& m) {
        std::string out;
        for (const auto& [cause, count] : m) out += " " + cause + " ×" + std::to_string(count);
        return out;
    };
    constexpr double kBlink = 0.53;
    // The run's own frames settle first: the test waits for a stretch of a
    // few seconds with the blink alone (on a loaded machine the run's late
    // work, a check or a report, comes seconds later).
    std::map<std::string, int> before = causes();
    auto from = std::chrono::steady_clock::now();
    std::string last;
    const bool settled = vandrel::test::wait_until([&] {
        const std::map<std::string, int> now = causes();
        const auto at = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(at - from).count();
        std::map<std::string, int> d = since(now, before);
        last = std::to_string(seconds) + " s:" + text(d);
        before = now;
        from = at;
        d.erase("request_repaint_after");
        return seconds >= 3.0 && total(d) == 0;
    }, 120s, 4s);
    ASSERT_TRUE(settled) << last;

    // Then about ten seconds, counted in the blink's own frames so that a
    // slow machine only makes the stretch longer: the blink's frames, a frame
    // of margin, and nothing else (a memory report a second drew 10 more).
    // The runner lets errortrace go ten seconds after the run, and the
    // program's memory figure it then reports may fall in the stretch: one
    // frame more. The test sends no input meanwhile; a stretch into which
    // the window system brought some anyway (seen on a machine loaded
    // twenty times over) is measured again, three times at most.
    std::map<std::string, int> d;
    double seconds = 0;
    for (int stretch = 0; stretch < 3; ++stretch) {
        before = causes();
        from = std::chrono::steady_clock::now();
        ASSERT_TRUE(vandrel::test::wait_until([&] {
            d = since(causes(), before);
            return d["request_repaint_after"] >= 18;
        }, 120s, 250ms)) << "the caret stopped blinking:" << text(d);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        if (!d.contains("input") && !d.contains("queued input")) break;
        std::fprintf(stderr, "input came in a stretch of %g s:%s\n", seconds, text(d).c_str());
    }
    const int blinks = d["request_repaint_after"];
    d.erase("request_repaint_after");
    EXPECT_LE(blinks, static_cast<int>(seconds / kBlink) + 2) << seconds << " s";
    EXPECT_LE(total(d), 2) << "frames for other causes in " << seconds << " s:" << text(d);
}

}  // namespace
