// The Settings window on a headless App with a temporary configuration
// folder: its size by screen, the page list, switches and fields writing
// settings.json once per changed frame, Escape while typing, the preview's
// size, the theme cards and the renderer choice.
#include "ui/settings_view/window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/app_modals.h"
#include "platform/files.h"
#include "startup/renderer.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "platform/utf8_text.h"
#include "support/settings_frames.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using test::DrawnScene;
using test::packed;

// The fixture supplies the pointer and button state (mouse_, down_), the rename counter and last_,
// the scene the lookups search. A test changes the input first and then draws a frame, because a
// check sees only what has been drawn.
class SettingsWindow : public test::SettingsFrames {};

TEST_F(SettingsWindow, SizeFollowsTheScreenUpTo860By620) {
    // The window leaves 60 of the screen's width and 80 of its height free, up to its maximum. A
    // 900 × 650 screen gives 840 × 570, 920 × 700 is the smallest that reaches 860 × 620, and 1480
    // × 940 stays at that limit.
    for (auto [screen, size] : {std::pair{ImVec2(900, 650), ImVec2(840, 570)}, std::pair{ImVec2(920, 700), ImVec2(860, 620)},
                                std::pair{ImVec2(1480, 940), ImVec2(860, 620)}}) {
        auto app = start(screen);
        open(*app);
        const ImGuiWindow* w = ImGui::FindWindowByName("settings");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Size.x, size.x) << screen.x;
        EXPECT_EQ(w->Size.y, size.y) << screen.y;
        // Centred: on the 900-wide screen the left edge is at (900 − 840) / 2 = 30.
        EXPECT_EQ(w->Pos.x, (screen.x - size.x) / 2);
    }
}

TEST_F(SettingsWindow, FullSizeColumnsAndCards) {
    auto app = start(ImVec2(1480, 940));
    // Recording starts before the window opens, so that the frames drawn by open() are in it.
    test::ShapeRecording rec;
    open(*app);
    // The page column starts 224 in and is 604 wide, so it ends at 828, 32 short of the window's
    // 860.
    const float left = origin().x + 224;
    // Theme cards: (604 − 24) / 3 truncated.
    int cards = 0;
    // Corner radius 8 together with height 82 picks out the theme cards among all the fills.
    for (const gui::ShapeRecord& s : rec.log.shapes)
        if (s.kind == gui::ShapeKind::Fill && s.radius == 8 && s.max.y - s.min.y == 82) {
            EXPECT_EQ(s.max.x - s.min.x, 193);
            ++cards;
        }
    // A lower bound only: the count covers everything recorded during open(), where a card drawn
    // in two frames counts twice.
    EXPECT_GE(cards, 8);
    // The Editor page: the rows' separators span the page column, and the Vim
    // row's help wraps at the 404-wide label column.
    click_at(*app, nav_row(1));
    const DrawnScene s = next(*app);
    int full = 0;
    for (const auto& l : s.shapes_of(packed(UiColors::from_theme(app->themes.theme).separator)))
        full += std::abs(l.width() - 604) < 0.6f && std::abs(l.min.x - left) < 0.6f && l.height() == 1;
    EXPECT_GE(full, 5);
    // Help texts are recognised by the placeholder colour, and only in the top 300 of the window.
    // With none found, right stays 0 and the lower bound below fails.
    float right = 0;
    for (const test::DrawnText& t : s.texts)
        if (t.colour == packed(app->themes.theme.text_placeholder) && t.min.y < origin().y + 300)
            right = std::max(right, t.max.x);
    EXPECT_LE(right, left + 404.5f);
    // The longest help line must also come within 80 of the limit, or a text wrapped far too
    // narrow would pass.
    EXPECT_GT(right, left + 404 - 80);
}

TEST_F(SettingsWindow, PageListShowsTheClickedPageAtOnceAndMovesTheHighlightNext) {
    auto app = start(ImVec2(1480, 940));
    open(*app);
    const ImU32 selected = packed(UiColors::from_theme(app->themes.theme).open_fill);
    // Finds the selected row by its fill, 180 × 32. Rows are 36 apart and the first starts 60
    // under the window's top, so a fill 96 down gives (96 − 60) / 36 = row 1. Without such a fill
    // the result is −1, which matches no row.
    auto highlight_row = [&](const DrawnScene& s) {
        for (const auto& sh : s.shapes_of(selected))
            if (std::abs(sh.width() - 180) < 1.5f && std::abs(sh.height() - 32) < 1.5f)
                return static_cast<int>(std::lround((sh.min.y - origin().y - 60) / 36));
        return -1;
    };
    EXPECT_EQ(highlight_row(last_), 0);
    EXPECT_FALSE(last_.has_text(U"Vim mode"));
    const DrawnScene clicked = click_at(*app, nav_row(1));
    EXPECT_TRUE(clicked.has_text(U"Vim mode"));  // the Editor page in the frame of the click
    EXPECT_EQ(highlight_row(clicked), 0);        // the highlight as it was before it
    EXPECT_EQ(highlight_row(next(*app)), 1);
    // Fatal on failure, because the next line dereferences the modal's state.
    ASSERT_TRUE(app->modal.is<SettingsModal>());
    EXPECT_EQ(app->modal.get<SettingsModal>()->tab, SettingsTab::Editor);

    // Reopened, it starts on Appearance.
    next(*app, {gui::key_event(gui::Key::Escape, true)});
    EXPECT_FALSE(app->modal.is_open());
    open(*app);
    EXPECT_EQ(app->modal.get<SettingsModal>()->tab, SettingsTab::Appearance);
}

TEST_F(SettingsWindow, TheCloseButtonAboveThePageAreaCloses) {
    auto app = start(ImVec2(1480, 940));
    open(*app);
    click_at(*app, nav_row(1));  // a click in the page list first
    scroll_page(*app, -1);       // the page's scroll bar shows under the button
    // The button's middle, 26 from the top and right edges, lies over the
    // page area. The pointer arrives with the press, as a script's click does.
    mouse_ = ImVec2(origin().x + dialog_size().x - 26, origin().y + 26);
    down_[0] = true;
    next(*app);
    down_[0] = false;
    // The check follows the release, so it covers the whole click, press and release.
    next(*app);
    EXPECT_FALSE(app->modal.is_open());
}

// The page scrolled beneath the close button does not show through its
// glyph: the button's square is filled with the window's own fill.
TEST_F(SettingsWindow, TheCloseButtonCoversThePageScrolledBeneathIt) {
    auto app = start(ImVec2(1480, 940));
    open(*app);
    click_at(*app, nav_row(1));
    scroll_page(*app, -1);
    // Started after the scrolling, so the recording holds just the one frame drawn next.
    test::ShapeRecording rec;
    next(*app);
    // The square is 28 wide and starts 40 from the right edge and 12 from the top. Its middle is
    // therefore 26 from both edges, the point the test above clicks.
    const ImVec2 min(origin().x + dialog_size().x - 40, origin().y + 12);
    const Color fill = UiColors::from_theme(app->themes.theme).popup_fill;
    bool covered = false;
    for (const gui::ShapeRecord& sh : rec.log.shapes)
        covered |= sh.kind == gui::ShapeKind::Fill && sh.min.x == min.x && sh.min.y == min.y &&
                   sh.max.x == min.x + 28 && sh.max.y == min.y + 28 && sh.color == fill;
    EXPECT_TRUE(covered);
}

TEST_F(SettingsWindow, VimSwitchWritesOnceAndShowsRelativeNumbersInThatFrame) {
    auto app = start(ImVec2(1480, 940));
    open(*app);
    click_at(*app, nav_row(1));
    next(*app);
    // The row exists only while Vim mode is on; its absence here gives the check after the click
    // its meaning.
    EXPECT_FALSE(last_.has_text(U"Relative line numbers"));
    const auto vim = switch_of(last_, app->themes.theme, U"Vim mode");
    ASSERT_TRUE(vim);
    // Reset right before the click, so that writes made while opening the window do not count.
    renames_ = 0;
    const DrawnScene s = click_at(*app, *vim);
    EXPECT_TRUE(app->settings.vim_mode);
    EXPECT_TRUE(s.has_text(U"Relative line numbers"));
    EXPECT_EQ(renames_, 1);
    // Read back from the folder: the check on app->settings alone would pass without any write.
    EXPECT_TRUE(Settings::load().vim_mode);
    for (int i = 0; i < 3; ++i) next(*app);
    EXPECT_EQ(renames_, 1) << "frames without a change write nothing";
}

TEST_F(SettingsWindow, DraggingAFontSizeWritesOncePerChangedFrame) {
    auto app = start(ImVec2(1480, 940));
    open(*app);
    scroll_page(*app, -3);  // the Typography rows lie below the theme cards
    const auto at = locate(last_, U"16.00px");
    ASSERT_TRUE(at) << "no font size field";
    mouse_ = *at;
    // One frame with the pointer resting on the field before the button goes down, so that the
    // press lands on a hovered field.
    next(*app);
    down_[0] = true;
    next(*app);
    // Reset after the press, so only the moves are counted.
    renames_ = 0;
    // Each step of 4 px is worth 4 × 0.25 = 1, so the value changes in every one of the five
    // frames, from 16 to 21, and each change is one write.
    for (int i = 0; i < 5; ++i) {
        mouse_.x += 4;
        next(*app);
    }
    EXPECT_EQ(renames_, 5);
    EXPECT_EQ(app->settings.buffer_font_size, 21);  // 20 px at 0.25 per px
    down_[0] = false;
    next(*app);
    next(*app);
    // Neither the release nor the idle frame after it writes again.
    EXPECT_EQ(renames_, 5);
    EXPECT_EQ(Settings::load().buffer_font_size, 21);
}

TEST_F(SettingsWindow, EscapeWhileTypingInTheShellFieldKeepsTheText) {
    auto app = start(ImVec2(1480, 940));
    open(*app);
    click_at(*app, nav_row(3));
    next(*app);
    // With no shell set, the field is found by the $SHELL it shows.
    const auto field = locate(last_, U"$SHELL");
    ASSERT_TRUE(field);
    click_at(*app, *field);
    ImGui::GetIO().AddInputCharactersUTF8("/bin/zsh");
    next(*app);
    // The setting follows the typing, before Enter or a loss of focus; that is why Escape has
    // nothing left to commit.
    EXPECT_EQ(app->settings.shell, "/bin/zsh");
    std::vector<gui::Event> events = {gui::key_event(gui::Key::Escape, true)};
    next(*app, std::move(events));
    EXPECT_FALSE(app->modal.is_open());
    // Taken from the frame's input: ImGui never gets it to revert the field.
    ASSERT_FALSE(ctx_.input().events.empty());
    EXPECT_TRUE(ctx_.input().events[0].consumed);
    EXPECT_EQ(Settings::load().shell, "/bin/zsh");

    // A field of blanks stores nothing.
    open(*app);
    click_at(*app, nav_row(3));
    click_at(*app, *locate(last_, U"/bin/zsh"));
    ImGuiIO& io = ImGui::GetIO();
    // Ctrl+A selects the old text so that the blanks replace it. Both keys are released before the
    // characters are queued, since ImGui's text field ignores typed characters while Ctrl is held.
    io.KeyCtrl = true;
    io.KeysDown[static_cast<int>(gui::Key::A)] = true;
    next(*app);
    io.KeyCtrl = false;
    io.KeysDown[static_cast<int>(gui::Key::A)] = false;
    io.AddInputCharactersUTF8("   ");
    next(*app);
    EXPECT_EQ(app->settings.shell, std::nullopt);
}

TEST_F(SettingsWindow, MemoryLimitComboPopupTakesClicks) {
    auto app = start(ImVec2(1480, 940));
    open(*app);
    click_at(*app, nav_row(2));
    next(*app);
    const auto combo = locate(last_, U"256MB");
    ASSERT_TRUE(combo);
    click_at(*app, *combo);
    next(*app);
    // The popup lists the options above the dialog; row i of its list.
    auto option = [&](int i) {
        // Not an ASSERT, which cannot be used in a function that returns a value. The point far
        // outside the screen lets the test go on and fail without reading an empty stack.
        EXPECT_FALSE(GImGui->OpenPopupStack.empty());
        if (GImGui->OpenPopupStack.empty()) return ImVec2(-1000, -1000);
        const ImGuiWindow* popup = GImGui->OpenPopupStack.back().Window;
        const float line = ImGui::GetTextLineHeight();
        // The middle of row i: with a line height of 16 and a spacing of 4, row 2 would start 40
        // under the list's start and its middle lie at 48.
        return ImVec2(popup->Pos.x + popup->Size.x / 2,
                      popup->DC.CursorStartPos.y + static_cast<float>(i) * (line + ImGui::GetStyle().ItemSpacing.y) +
                          line / 2);
    };
    EXPECT_TRUE(last_.has_text(U"2GB"));
    click_at(*app, option(2));
    EXPECT_EQ(app->settings.memory_limit_mb, 512u);
    // A click in the popup must not count as one outside the dialog and close it.
    EXPECT_TRUE(app->modal.is<SettingsModal>());
    next(*app);
    click_at(*app, *locate(last_, U"512MB"));
    next(*app);
    // The sixth entry removes the limit: the setting becomes empty rather than a number.
    click_at(*app, option(5));
    EXPECT_EQ(app->settings.memory_limit_mb, std::nullopt);
}

TEST_F(SettingsWindow, EditorPreviewIsCappedAt17) {
    auto app = start(ImVec2(1480, 940));
    // Set above the cap before the window opens. Uncapped, the preview would be 4 × round(20 ×
    // 1.6) + 24 = 152 high.
    app->settings.buffer_font_size = 20;
    open(*app);
    click_at(*app, nav_row(1));
    test::ShapeRecording rec;
    next(*app);
    bool found = false;
    for (const gui::ShapeRecord& s : rec.log.shapes)
        if (s.kind == gui::ShapeKind::Fill && s.radius == 10 && s.color == app->themes.theme.editor_background) {
            // 17 × 1.6 = 27.2 rounds to 27, and 4 × 27 + 24 = 132.
            EXPECT_EQ(s.max.y - s.min.y, 132);  // 4 × round(17 × 1.6) + 24
            found = true;
            break;
        }
    EXPECT_TRUE(found);
}

TEST_F(SettingsWindow, SevenThemesMakeRowsOfThreeThreeAndOne) {
    auto app = start(ImVec2(1480, 940));
    // The catalogue must have seven entries already, as resize would fill a shorter one up with
    // blank themes.
    ASSERT_GE(app->themes.theme_catalog.size(), 7u);
    app->themes.theme_catalog.resize(7);
    test::ShapeRecording rec;
    open(*app);
    // Drops the opening frames; the exact counts below need each card recorded once.
    rec.clear();
    next(*app);
    // Keyed by the cards' top edge, so the map yields the rows from top to bottom. Cards of one
    // row must share exactly the same top.
    std::map<float, int> rows;
    for (const gui::ShapeRecord& s : rec.log.shapes)
        if (s.kind == gui::ShapeKind::Fill && s.radius == 8 && s.max.y - s.min.y == 82) ++rows[s.min.y];
    ASSERT_EQ(rows.size(), 3u);
    std::vector<int> counts;
    std::vector<float> tops;
    for (auto [y, n] : rows) {
        counts.push_back(n);
        tops.push_back(y);
    }
    EXPECT_EQ(counts, (std::vector<int>{3, 3, 1}));
    // A row takes at least 122, which is 40 more than the 82-high fill counted here.
    EXPECT_GE(tops[1] - tops[0], 112 + 10);
    EXPECT_EQ(tops[1] - tops[0], tops[2] - tops[1]);
}

TEST_F(SettingsWindow, ThemeCardClickSwitchesAndSavesTheTheme) {
    auto app = start(ImVec2(1480, 940));
    open(*app);
    const std::string other = app->themes.theme_catalog[2].theme.name;
    const std::u32string ink = test::ink_of(utf8::decode_lossy(other));
    const auto at = locate(last_, ink);
    ASSERT_TRUE(at);
    click_at(*app, *at);
    // The choice has to arrive in three places: the settings in memory, the theme in use and the
    // saved file.
    EXPECT_EQ(app->settings.theme, other);
    EXPECT_EQ(app->themes.theme.name, other);
    EXPECT_EQ(Settings::load().theme, other);
}

class SettingsRenderer : public test::SettingsFrames {
protected:
    // A member, so the variable is set before any test body starts its App.
    test::ScopedEnv env_{"VANDREL_RENDERER", "opengl"};

    // Scrolled to the bottom of the Appearance page.
    std::unique_ptr<App> at_graphics() {
        auto app = start(ImVec2(1480, 940));
        open(*app);
        scroll_page(*app, -20);
        return app;
    }
    // The row of `label` shows its ring's dot (the accent, 8 wide at left + 9).
    bool selected(const App& app, std::u32string_view label) {
        const auto at = locate(last_, label);
        if (!at) return false;
        const test::DrawnText text = last_.texts_with(label)[0];
        // The dot's centre is 9 + 4 = 13 from the row's left, and the label starts 17 further on,
        // at 30. Searching from the label ties the dot to this row and not to another accent
        // shape.
        for (const auto& s : last_.shapes_of(packed(app.themes.theme.text_accent)))
            if (std::abs(s.centre().x - (text.min.x - 17)) < 3 && std::abs(s.centre().y - at->y) < 3) return true;
        return false;
    }
    std::optional<std::string> renderer_file() {
        // No file means no stored choice, which is how Automatic is kept.
        if (!fs::exists(config_ / "renderer")) return std::nullopt;
        const std::string text = test::read_file(config_ / "renderer");
        // The first line only; without a line break find returns npos and substr keeps the whole
        // text.
        return text.substr(0, text.find('\n'));
    }
};

TEST_F(SettingsRenderer, TheEnvironmentWinsAClickOnlyWritesTheFile) {
    auto app = at_graphics();
    ASSERT_TRUE(last_.has_text(U"OpenGL"));
    EXPECT_TRUE(selected(*app, U"OpenGL"));
    EXPECT_TRUE(last_.has_text(U"RestartVandreltoswitchrenderers."));
    click_at(*app, *locate(last_, U"Software(CPU)"));
    next(*app);
    EXPECT_EQ(renderer_file(), "software");
    // The file now says software, yet the ring stays on OpenGL, because the environment variable
    // still decides.
    EXPECT_TRUE(selected(*app, U"OpenGL"));
    EXPECT_FALSE(selected(*app, U"Software(CPU)"));
    click_at(*app, *locate(last_, U"Automatic"));
    EXPECT_EQ(renderer_file(), std::nullopt);
    // Choosing alone never asks for a restart; that is left to the button.
    EXPECT_FALSE(app->restart_requested);
}

// A choice that cannot be kept is told, not lost in silence: the next start
// would take the renderer the user moved away from.
TEST_F(SettingsRenderer, AChoiceThatCannotBeSavedIsTold) {
    (void)take_record_write_notices();
    // A folder at the file's path makes the write fail whatever the user's permissions, with the
    // system's text for that error in the toast.
    fs::create_directories(config_ / "renderer");  // a folder has its name
    auto app = at_graphics();
    click_at(*app, *locate(last_, U"Software(CPU)"));
    next(*app);
    ASSERT_FALSE(app->toasts.toasts.empty());
    EXPECT_EQ(app->toasts.toasts.back().text, "Could not save renderer: Is a directory");
    EXPECT_TRUE(fs::is_directory(config_ / "renderer"));
}

TEST_F(SettingsRenderer, NoNoticeWhileTheConfiguredRendererIsThisRuns) {
    // Hides the fixture's opengl for this test: a null value stands for the variable not being
    // set.
    test::ScopedEnv unset("VANDREL_RENDERER", static_cast<const char*>(nullptr));
    // Precondition: the notice stays away only if this run's renderer, unset counting as Default,
    // equals the configured one.
    ASSERT_EQ(renderer_of_this_run().value_or(Renderer::Default), Renderer::Default);
    auto app = at_graphics();
    EXPECT_TRUE(last_.has_text(U"Automatic"));
    EXPECT_FALSE(last_.has_text(U"RestartVandreltoswitchrenderers."));
}

TEST_F(SettingsRenderer, RestartNowQuitsOrAsksAboutUnsavedWork) {
    {
        auto app = at_graphics();
        const auto button = locate(last_, U"Restartnow");
        ASSERT_TRUE(button);
        click_at(*app, *button);
        EXPECT_TRUE(app->restart_requested);
        // With nothing unsaved, the one click both requests the restart and confirms the quit.
        EXPECT_TRUE(app->quit_confirmed);
    }
    {
        // A new App, since the first one has already confirmed its quit.
        auto app = at_graphics();
        new_untitled_document(*app);
        // One typed character makes the untitled document unsaved work.
        test::type_at_end(*app->active_document(), "x");
        next(*app);
        click_at(*app, *locate(last_, U"Restartnow"));
        // The request is recorded while the question is still open; only quit_confirmed waits for
        // the answer.
        EXPECT_TRUE(app->restart_requested);
        EXPECT_FALSE(app->quit_confirmed);
        EXPECT_TRUE(app->modal.is<QuitModal>());
    }
}

}  // namespace
}  // namespace vandrel
