// The palette in the App: the commands that open it, the live theme
// preview, what cancelling and choosing do, and the shortcuts it shares
// with the editor. Headless frames through both per-frame passes.
#include "app/app_palette.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/app_frames.h"
#include "support/editor_frames.h"

namespace vandrel {
namespace {

using gui::Key;

using test::ctrl;
using test::ctrl_shift;

class AppPalette : public test::AppFrames {
protected:
    std::string settings_text() {
        std::ifstream in(config_ / "settings.json");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void press(App& app, Key k, gui::Modifiers mods = {}) { frame(app, t_ += 0.1, {gui::key_event(k, true, mods)}); }
    void step(App& app) { frame(app, t_ += 0.1); }
    double t_ = 1;
};

TEST_F(AppPalette, ShortcutsOpenTheirModes) {
    auto app = make();
    struct Case {
        Key key;
        gui::Modifiers mods;
        PaletteMode mode;
    } cases[] = {
        {Key::P, ctrl_shift(), PaletteMode::Commands}, {Key::P, ctrl(), PaletteMode::Files},
        {Key::G, ctrl(), PaletteMode::Line},
        {Key::Period, ctrl_shift(), PaletteMode::Symbol},
    };
    for (const Case& c : cases) {
        press(*app, c.key, c.mods);
        ASSERT_TRUE(app->modal.get<PaletteState>()) << key_name(c.key);
        EXPECT_EQ(app->modal.get<PaletteState>()->mode, c.mode) << key_name(c.key);
        EXPECT_TRUE(app->modal.get<PaletteState>()->query.empty());
        // No shortcut fires while it is open.
        press(*app, Key::P, ctrl());
        EXPECT_EQ(app->modal.get<PaletteState>()->mode, c.mode);
        press(*app, Key::Escape);
        EXPECT_FALSE(app->modal.get<PaletteState>());
    }
    execute_command(*app, Command{"KeyboardShortcuts"});
    EXPECT_EQ(app->modal.get<PaletteState>()->mode, PaletteMode::Commands);
}

TEST_F(AppPalette, ThemePreviewEscapeRestoresAndEnterStores) {
    auto app = make({file("a.rkt", "#lang racket\n")});
    step(*app);
    const std::string opening = app->themes.theme.name;
    const std::string stored = app->settings.theme;
    execute_command(*app, Command{"SelectTheme"});
    step(*app);
    EXPECT_EQ(app->themes.theme.name, app->themes.theme_catalog[0].theme.name);
    press(*app, Key::ArrowDown);
    // Changed in the frame of the key; the settings keep theirs.
    EXPECT_EQ(app->themes.theme.name, app->themes.theme_catalog[1].theme.name);
    press(*app, Key::ArrowDown);
    EXPECT_EQ(app->themes.theme.name, app->themes.theme_catalog[2].theme.name);
    EXPECT_EQ(app->settings.theme, stored);
    app->active_document()->definitions.focus_request = false;
    press(*app, Key::Escape);
    EXPECT_FALSE(app->modal.get<PaletteState>());
    EXPECT_EQ(app->themes.theme.name, opening);
    // The keys go back to whoever had them, not to the definitions by asking.
    EXPECT_FALSE(app->active_document()->definitions.focus_request);

    // An opening theme that left the catalogue: the default comes back.
    set_theme(app->themes, app->settings, "One Light", false);
    open_palette(*app, PaletteState::for_themes("Gone Theme"));
    step(*app);
    press(*app, Key::Escape);
    EXPECT_EQ(app->themes.theme.name, kDefaultThemeName);

    // Enter stores the chosen theme.
    PaletteState choose = PaletteState::for_themes(app->themes.theme.name);
    choose.query = "One Light";
    open_palette(*app, std::move(choose));
    step(*app);
    press(*app, Key::Enter);
    EXPECT_FALSE(app->modal.get<PaletteState>());
    EXPECT_EQ(app->themes.theme.name, "One Light");
    EXPECT_EQ(app->settings.theme, "One Light");
    EXPECT_NE(settings_text().find("\"One Light\""), std::string::npos);
}

// A preview ends with its palette however it closes: another modal taking
// its place (the quit question the window's close request opens) brings back
// the theme the settings name, and the question's Cancel keeps it.
TEST_F(AppPalette, ThemePreviewEndsWhenAnotherModalTakesThePalettesPlace) {
    auto app = make({file("a.rkt", "#lang racket\n")});
    test::type_at_end(*app->active_document(), "(x)");
    step(*app);
    const std::string opening = app->themes.theme.name;
    const std::string stored = app->settings.theme;
    execute_command(*app, Command{"SelectTheme"});
    step(*app);
    press(*app, Key::ArrowDown);
    press(*app, Key::ArrowDown);
    ASSERT_NE(app->themes.theme.name, opening);
    // The logic pass opens the question in place of the palette.
    app->modal = QuitModal{};
    step(*app);
    EXPECT_TRUE(app->modal.is<QuitModal>());
    EXPECT_EQ(app->themes.theme.name, opening);
    app->modal = Modal{};
    step(*app);
    EXPECT_EQ(app->themes.theme.name, opening);
    EXPECT_EQ(app->settings.theme, stored);

    // A theme palette opened afterwards previews from the theme in force.
    execute_command(*app, Command{"SelectTheme"});
    step(*app);
    press(*app, Key::ArrowDown);
    press(*app, Key::Escape);
    EXPECT_EQ(app->themes.theme.name, opening);
}

TEST_F(AppPalette, SymbolAndLineResultsMoveTheCaret) {
    auto app = make({file("a.rkt", "(define (f x) x)\n(define (g y) y)\nlast")});
    step(*app);
    editor_view::Editor& e = app->active_document()->definitions;
    PaletteState symbol = PaletteState::open(PaletteMode::Symbol, "g");
    open_palette(*app, std::move(symbol));
    step(*app);
    e.focus_request = false;
    press(*app, Key::Enter);
    EXPECT_FALSE(app->modal.get<PaletteState>());
    ASSERT_EQ(e.buffer.selections.size(), 1u);
    EXPECT_EQ(e.buffer.selections[0].anchor.value, 17u);
    EXPECT_EQ(e.buffer.selections[0].head.value, 17u);
    EXPECT_TRUE(e.focus_request);

    // Beyond the end: the last line.
    open_palette(*app, PaletteState::open(PaletteMode::Line, "99"));
    step(*app);
    press(*app, Key::Enter);
    EXPECT_EQ(e.buffer.selections[0].head.value, 34u);
    EXPECT_TRUE(e.buffer.selections[0].empty());
}

TEST_F(AppPalette, CommandsRunAfterThePaletteClosed) {
    auto app = make();
    // Choosing Select Theme from the palette leaves the theme palette open.
    open_palette(*app, PaletteState::open(PaletteMode::Commands, "select theme"));
    step(*app);
    press(*app, Key::Enter);
    ASSERT_TRUE(app->modal.get<PaletteState>());
    EXPECT_EQ(app->modal.get<PaletteState>()->mode, PaletteMode::Theme);
    EXPECT_TRUE(app->modal.get<PaletteState>()->previous_theme);
}

TEST_F(AppPalette, GoToLineWinsCtrlGAndF3StillFindsTheNextMatch) {
    auto app = make({file("a.rkt", "foo bar foo\n")});
    step(*app);
    editor_view::Editor& e = app->active_document()->definitions;
    press(*app, Key::F, ctrl());
    ASSERT_TRUE(e.find.open);
    e.find.query = "foo";
    step(*app);
    step(*app);
    ASSERT_EQ(e.find.matches.size(), 2u);
    press(*app, Key::G, ctrl());
    ASSERT_TRUE(app->modal.get<PaletteState>());
    EXPECT_EQ(app->modal.get<PaletteState>()->mode, PaletteMode::Line);
    EXPECT_TRUE(e.find.open);
    press(*app, Key::Escape);
    ASSERT_FALSE(app->modal.get<PaletteState>());
    // Shortcuts match exactly: Ctrl+Shift+G is not Go to Line.
    press(*app, Key::G, ctrl_shift());
    EXPECT_FALSE(app->modal.get<PaletteState>());
    step(*app);
    const std::size_t before = e.find.current;
    press(*app, Key::F3);
    EXPECT_NE(e.find.current, before);
}

}  // namespace
}  // namespace vandrel
