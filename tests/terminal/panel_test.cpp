// The terminal panel drawn headlessly with a real program behind it; keys
// and pastes come through our SDL event translator.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "gui/application.h"
#include "gui/sdl_input.h"
#include "settings/theme.h"
#include "settings/theme_catalog.h"
#include "support/headless_imgui.h"
#include "terminal/session.h"
#include "support/wait.h"

namespace vandrel::terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs shell scripts behind a real terminal session, draws the panel frame by frame without a
// window, and checks what was painted, what the grid holds and which bytes reached the child. A
// test starts its script with run(), then uses frames_until() to draw until the expected output
// has arrived. Input is built by press() and handed to a single frame(). Results are read in two
// places: the grid, under the terminal's lock, and the session's row cache, which holds what the
// frames have painted. Keys need focus() first.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both sizes are baked up front, since one test switches the panel from 15 to 20.
        imgui_.bake({{gui::kMonospace, 15}, {gui::kMonospace, 20}});
        theme_ = theme_by_name(load_theme_catalog(), kDefaultThemeName);
        palette_ = terminal_palette(theme_);
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vandrel-panel-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        session_.reset();  // ends the child before its folder goes
        // With an error code, a failed removal is passed over instead of throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The returned reference is good only until session_ is reset or replaced by another run().
    // The callback does nothing, so tests have to draw frames themselves to see new output.
    TerminalSession& run(const std::string& script) {
        auto s = TerminalSession::create(dir_, PtyProgram{"/bin/sh", {"-c", script}}, "test", [] {});
        EXPECT_TRUE(s);
        session_ = std::move(*s);
        return *session_;
    }

    // One frame of the panel filling a `w` × `h` window.
    void frame(std::vector<gui::Event> events = {}, float w = 640, float h = 400) {
        if (gui::FontSystem* fonts = gui::current_fonts()) fonts->rebuild_if_needed();
        // Replaces the old list, so an event reaches exactly one frame; a later frame() without
        // arguments gets none.
        ctx_.input().events = std::move(events);
        // Input time moves by a fixed step for each frame, however long the test really waits.
        ctx_.input().time += 1.0 / 60.0;
        ctx_.focus().begin_frame();
        ImGui::GetIO().DisplaySize = ImVec2(w, h);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(w, h));
        // Without the padding the panel starts at the window's corner and takes its full size,
        // which the background check on 640 relies on.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        list_ = ImGui::GetWindowDrawList();
        // Marks where the panel's own vertices begin, so that anything already in the window's
        // list is left out of the recorded rectangles.
        first_vertex_ = static_cast<unsigned>(list_->VtxBuffer.Size);
        session_->show(ctx_, theme_, font_size_);
        ImGui::End();
        ImGui::PopStyleVar();
        ImGui::Render();
    }

    // Key press through the translator: the key, and a clipboard request or
    // typed text when the platform would send them.
    std::vector<gui::Event> press(SDL_Keycode sym, SDL_Scancode sc, Uint16 mod, const char* text = nullptr) {
        SDL_Event ev{};
        ev.type = SDL_KEYDOWN;
        ev.key.state = SDL_PRESSED;
        ev.key.keysym.sym = sym;
        ev.key.keysym.scancode = sc;
        ev.key.keysym.mod = mod;
        std::vector<gui::Event> out;
        translator_.translate(ev, out);
        if (text) {
            SDL_Event t{};
            t.type = SDL_TEXTINPUT;
            // The text field has a fixed size; snprintf cuts a longer string and still terminates
            // it.
            std::snprintf(t.text.text, sizeof t.text.text, "%s", text);
            translator_.translate(t, out);
        }
        return out;
    }

    void focus() {
        // The request is followed by a frame so that the panel is drawn with focus before a test
        // sends its first key.
        session_->request_focus(ctx_.focus());
        frame();
    }

    // Frames until `pred` holds (the program works in its own time).
    bool frames_until(const std::function<bool()>& pred, std::chrono::seconds timeout = 20s) {
        // The frame comes before the check, so pred may look at freshly painted rows as well as at
        // the grid.
        return test::wait_until([&] {
            frame();
            return pred();
        }, timeout, 5ms);
    }
    std::string line(std::int32_t l) {
        std::lock_guard lock(session_->term->lock());
        return session_->term->line_text(l);
    }
    bool screen_has(const std::string& text) {
        std::lock_guard lock(session_->term->lock());
        // Covers the screen only; lines in the history have negative numbers.
        for (std::int32_t l = 0; l < session_->term->screen_lines(); ++l)
            if (session_->term->line_text(l).find(text) != std::string::npos) return true;
        return false;
    }
    // Matches a whole run, not a part of one, so it also tells where runs were split. The pointer
    // leads into the row cache: use it before the next frame, which may rebuild or drop rows.
    const TextRun* find_run(std::u32string_view text) {
        for (const auto& [key, row] : session_->row_cache)
            for (const TextRun& t : row.texts)
                if (t.text == text) return &t;
        return nullptr;
    }

    // Declared first and therefore destroyed last, after the context and session that were used
    // with it.
    test::HeadlessImGui imgui_;
    gui::Context ctx_;
    Theme theme_;
    TerminalPalette palette_{};
    float font_size_ = 15;
    fs::path dir_;
    std::unique_ptr<TerminalSession> session_;
    // The lambda reads clipboard_ when it is called, so a test can set the text just before the
    // paste key.
    gui::SdlTranslator translator_{[this] { return clipboard_; }};
    std::string clipboard_;
    ImDrawList* list_ = nullptr;
    unsigned first_vertex_ = 0;
};

TEST_F(PanelTest, PaintsColouredRunsBoxesAndBackground) {
    // The shell's printf turns the octal bytes into UTF-8: 342 224 214 is E2 94 8C, the character
    // ┌. The sleep keeps the child alive, so no exit notice gets into the rows.
    TerminalSession& s = run("printf '\\033[31mred\\033[0m ok\\n\\342\\224\\214\\342\\224\\200\\342\\224\\220\\n'; sleep 30");
    ASSERT_TRUE(frames_until([&] { return screen_has("┌─┐"); }));
    // The wait looked at the grid, and the output may have come in after that frame was painted.
    // One more frame brings it into the row cache.
    frame();
    const TextRun* red = find_run(U"red");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->x, 0);
    EXPECT_EQ(red->galley->styles[0].color, std::optional<Color>(palette_[1]));
    const TextRun* ok = find_run(U"ok");
    ASSERT_NE(ok, nullptr);
    // "red" and a space fill columns 0 to 3, so "ok" starts in column 4.
    EXPECT_EQ(ok->x, 4 * s.cell_width);
    std::size_t boxes = 0;
    for (const auto& [key, row] : s.row_cache) boxes += row.boxes.size();
    EXPECT_EQ(boxes, 3u);
    // The panel's background first, in the terminal background.
    const auto rects = test::recorded_rects(*list_, first_vertex_);
    ASSERT_FALSE(rects.empty());
    EXPECT_EQ(rects[0].colour, to_straight_u32(palette_[kSlotBackground]));
    EXPECT_FLOAT_EQ(rects[0].max.x, 640);
    EXPECT_EQ(s.origin_x, 10);
    EXPECT_EQ(s.origin_y, 6);

    // Nothing changed: no row is built again.
    const std::uint64_t built = s.rows_built;
    frame();
    EXPECT_EQ(s.rows_built, built);

    // A new font size measures again and rebuilds every row.
    const float old_width = s.cell_width;
    font_size_ = 20;
    frame();
    EXPECT_NE(s.cell_width, old_width);
    EXPECT_GT(s.rows_built, built);
    EXPECT_EQ(s.rows_built - built, s.row_cache.size());  // equal rows share one entry
    // An entry left from the old font size would carry an earlier frame number, so this shows that
    // such rows were dropped.
    for (const auto& [key, row] : s.row_cache) EXPECT_EQ(row.last_used, s.frame_counter);
}

TEST_F(PanelTest, SizeFollowsThePanel) {
    TerminalSession& s = run("sleep 30");
    // The text starts 10 points in, so at a width of 8 no cell fits. The grid still keeps 2
    // columns and 1 line.
    frame({}, 8, 8);
    EXPECT_EQ(s.grid_cols, 2u);
    EXPECT_EQ(s.grid_lines, 1u);
    frame({}, 640, 400);
    const unsigned cols = s.grid_cols, lines = s.grid_lines;
    const TextAreaSize before = s.listener_state->text_area_size.get();
    EXPECT_EQ(before.columns, cols);
    // A pixel more changes no cell count: the grid and the PTY are left alone.
    frame({}, 641, 401);
    EXPECT_EQ(s.grid_cols, cols);
    EXPECT_EQ(s.grid_lines, lines);
    EXPECT_EQ(s.listener_state->text_area_size.get(), before);
}

TEST_F(PanelTest, ChordsReachARawChildAndTheirTextIsDropped) {
    // The 60 lines provide history to scroll into. Raw mode makes Ctrl+C arrive as a byte instead
    // of a signal, and "ready" is printed after stty, so seeing it means the mode is set. head
    // ends after exactly four bytes, which od then prints in hex.
    TerminalSession& s = run("i=0; while [ $i -lt 60 ]; do echo line$i; i=$((i+1)); done; "
                             "stty raw -echo; printf 'ready\\n'; head -c 4 | od -An -tx1; sleep 30");
    ASSERT_TRUE(frames_until([&] { return screen_has("ready"); }));
    focus();
    {
        std::lock_guard lock(s.term->lock());
        // A selection and a scrolled view are set up on purpose: the key has to clear the first
        // and return the second to the bottom.
        s.term->start_selection(SelectionType::Character, {0, 0}, Side::Left);
        s.term->update_selection({0, 3}, Side::Right);
        s.term->scroll_display(5);
        ASSERT_EQ(s.term->display_offset(), 5u);
    }
    frame(press(SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL, "c"));
    EXPECT_FALSE(ctx_.copied_text());  // the copy request went with the key
    {
        std::lock_guard lock(s.term->lock());
        EXPECT_FALSE(s.term->selection_range());
        EXPECT_EQ(s.term->display_offset(), 0u);
    }
    // Ctrl+C brought no text of its own, so the next typing is not lost;
    // Alt+B does bring its "b", which is dropped.
    frame(press(SDLK_x, SDL_SCANCODE_X, 0, "x"));
    frame(press(SDLK_b, SDL_SCANCODE_B, KMOD_LALT, "b"));
    // 03 is Ctrl+C, 78 the x, and 1b 62 Alt+B as Escape and b. A stray "c" from the first chord
    // would take the second place and push the rest along.
    EXPECT_TRUE(frames_until([&] { return screen_has("03 78 1b 62"); }, 10s)) << line(1);
}

TEST_F(PanelTest, BracketedPasteArrivesWithCarriageReturns) {
    // Sixteen bytes are the whole paste: 6 for the opening bracket ESC[200~, 4 for a, CR, b, CR,
    // and 6 for the closing ESC[201~.
    run("printf '\\033[?2004h'; stty raw -echo; printf 'ready\\n'; head -c 16 | od -An -c; sleep 30");
    ASSERT_TRUE(frames_until([&] { return screen_has("ready"); }));
    focus();
    // Each CR LF pair must arrive as one CR; a line feed passed on would make the paste longer
    // than the count above.
    clipboard_ = "a\r\nb\r\n";
    frame(press(SDLK_INSERT, SDL_SCANCODE_INSERT, KMOD_LSHIFT));
    EXPECT_TRUE(frames_until([&] { return screen_has("033   [   2   0   0   ~   a  \\r   b  \\r 033   [   2   0   1   ~"); }))
        << line(1) << "\n" << line(2);
}

TEST_F(PanelTest, FocusReportsFollowMode1004) {
    for (const bool reporting : {true, false}) {
        SCOPED_TRACE(reporting);
        run(std::string(reporting ? "printf '\\033[?1004h'; " : "") +
            "stty raw -echo; printf 'ready\\n'; head -c " + (reporting ? "4" : "1") + " | od -An -tx1; sleep 30");
        ASSERT_TRUE(frames_until([&] { return screen_has("ready"); }));
        focus();
        // A second focused frame must send nothing. A repeated report would put its 1b in the
        // fourth byte, where the z belongs.
        frame();
        frame(press(SDLK_z, SDL_SCANCODE_Z, 0, "z"));
        // 1b 5b 49 is ESC [ I, the report for gained focus. Without the mode, the z is the first
        // and only byte.
        EXPECT_TRUE(frames_until([&] { return screen_has(reporting ? "1b 5b 49 7a" : "7a"); })) << line(1);
        EXPECT_FALSE(screen_has("1b 5b 49 1b"));
        // Focus is given up and a frame drawn before the session goes, so the next pass gains
        // focus anew.
        ctx_.focus().clear();
        frame();
        session_.reset();
    }
}

TEST_F(PanelTest, MissingShellShowsOneRedLine) {
    auto s = TerminalSession::create(dir_, PtyProgram{"/nonexistent/vandrel-shell", {}}, "vandrel-shell", [] {});
    // A program that cannot be started does not make create() fail; the session exists and shows
    // the error as text in its grid.
    ASSERT_TRUE(s);
    session_ = std::move(*s);
    frame();
    EXPECT_EQ(line(0).rfind("Failed to start vandrel-shell: ", 0), 0u) << line(0);
    EXPECT_EQ(line(1), "");
    const TextRun* failed = nullptr;
    // find_run needs the complete text, but the end of this message gives the reason for the
    // failure, so only its beginning is compared.
    for (const auto& [key, row] : session_->row_cache)
        for (const TextRun& t : row.texts)
            if (t.text.starts_with(U"Failed to start")) failed = &t;
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->galley->styles[0].color, std::optional<Color>(palette_[1]));
    focus();
    frame(press(SDLK_a, SDL_SCANCODE_A, 0, "a"));
    // Keys typed with no program running are dropped, not kept for later.
    EXPECT_TRUE(session_->pending_input.empty());
    EXPECT_FALSE(session_->started());
}

TEST_F(PanelTest, ExitNoticeInRedOrDim) {
    struct Case {
        const char* script;
        std::u32string notice;
        int slot;
    };
    // The first script ends without a newline, leaving the cursor behind "abc"; the notice must
    // nevertheless start in column 0. A non-zero code is shown in red, zero in the dim foreground.
    for (const Case& c : {Case{"printf abc; exit 2", U"[Process exited with code 2]", 1},
                          Case{"exit 0", U"[Process completed]", kSlotDimForeground}}) {
        SCOPED_TRACE(c.script);
        TerminalSession& s = run(c.script);
        ASSERT_TRUE(frames_until([&] { return s.exit_notice_shown; }));
        frame();
        const TextRun* notice = find_run(c.notice);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->x, 0);
        EXPECT_EQ(notice->galley->styles[0].color, std::optional<Color>(palette_[c.slot]));
        // Locked only after the last frame, and released at the end of the pass, before run()
        // replaces the session that owns the lock.
        std::lock_guard lock(s.term->lock());
        EXPECT_FALSE(s.term->cursor().visible);
    }
}

TEST_F(PanelTest, HiddenTextPaintsInTheBackgroundAndCopyNeedsASelection) {
    run("printf 'x\\033[8msecret\\033[28m'; sleep 30");
    // Also accepts the joined run, so that a missing split ends the wait at once and fails on the
    // next check rather than by timeout.
    ASSERT_TRUE(frames_until([&] { return find_run(U"xsecret") || find_run(U"secret"); }));
    const TextRun* secret = find_run(U"secret");
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(secret->galley->styles[0].color, std::optional<Color>(palette_[kSlotBackground]));
    focus();
    // Ctrl+Insert is the copy key here; with nothing selected it must leave the copied text unset.
    frame(press(SDLK_INSERT, SDL_SCANCODE_INSERT, KMOD_LCTRL));
    EXPECT_FALSE(ctx_.copied_text());
}

}  // namespace
}  // namespace vandrel::terminal
