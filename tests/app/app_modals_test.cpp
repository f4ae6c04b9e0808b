// The modal dialogs on a headless App: the confirmations' buttons and keys,
// the Settings and Choose Language frames, the text prompt's field and what
// its OK does to files and documents, and the About dialog.
#include <gtest/gtest.h>

#include <imgui_internal.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/app_modals.h"
#include "app/commands.h"
#include "gui/imgui_feed.h"
#include "racket_ui/editor_requests.h"
#include "ui/file_ops.h"
#include "workbench/tool_hooks.h"
#include "support/app_frames.h"
#include "support/settings_frames.h"
#include "support/xvfb_server.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::type_at_end;

gui::Event escape() { return gui::key_event(gui::Key::Escape, true); }
gui::Event enter() { return gui::key_event(gui::Key::Enter, true); }

// Each test drives an App frame by frame with its own clock and pointer, then reads back what was
// drawn. make_app replaces the calls that reach beyond the dialogs (closing a project, refreshing,
// revealing, opening a page, applying a language) with recorders, so tests check the vectors at
// the end of the class. A test that needs the real closing of a project uses make instead.
class AppModals : public test::AppFrames {
protected:
    void SetUp() override {
        AppFrames::SetUp();
        gui::ImGuiFeed::setup(ImGui::GetIO());
        install_program_tables();
        // Taken after the program's tables are installed and before make_app swaps an entry, so
        // this copy is the one to put back.
        real_hooks_ = tool_hooks();
    }
    void TearDown() override {
        // The hooks go back before recorder_ is cleared: record_language_choice uses recorder_
        // without a null check, so the other order would leave an installed hook with nothing to
        // write to.
        install_tool_hooks(real_hooks_);
        recorder_ = nullptr;
        AppFrames::TearDown();
    }

    // A static function has no fixture to write to, so it goes through recorder_, which make_app
    // sets before it installs this hook. The level and the options are pushed together, which
    // keeps the two vectors in step.
    static void record_language_choice(Shell&, LanguageLevel level, const TeachingSettings& options) {
        recorder_->language_choices.push_back(level);
        recorder_->language_options.push_back(options);
    }

    // The App with every neighbour seam recorded.
    std::unique_ptr<App> make_app(std::vector<fs::path> paths = {}) {
        auto app = make(std::move(paths));
        app->seams.close_project = [this](std::size_t i, bool force) { closed_projects.emplace_back(i, force); };
        // The language choice reaches the Racket tools through their hook
        // table: recorded here in place of the tools' own until TearDown.
        recorder_ = this;
        // Starts from a copy of the real table so that the other hooks stay as they were; only the
        // language choice is replaced.
        ToolHooks hooks = real_hooks_;
        hooks.apply_language_choice = &AppModals::record_language_choice;
        install_tool_hooks(hooks);
        app->seams.refresh_workspace = [this] { ++refreshes; };
        app->seams.reveal = [this](const fs::path& p) { revealed.push_back(p); };
        app->seams.open_url = [this](const std::string& url) { opened_urls.push_back(url); };
        return app;
    }

    // Two frames: a dialog that sizes itself to its body is drawn from its
    // second frame on.
    test::DrawnScene settle(App& app) {
        frame(app, t_ += 0.1);
        return frame(app, t_ += 0.1);
    }

    // Where `label` was drawn: a run of its own, else the start or the end of
    // a run it was merged into (runs of one colour drawn in a row merge, gaps
    // between buttons included).
    static std::optional<ImVec2> locate(const test::DrawnScene& scene, std::u32string_view label) {
        std::optional<ImVec2> part;
        for (const test::DrawnText& t : scene.texts) {
            // A run that is exactly the label ends the search at once, even when a merged run
            // matched earlier. Labels are given without spaces because the drawn runs hold none,
            // as in "Don'tSave".
            if (t.text == label) return t.centre();
            const std::size_t at = t.text.rfind(label);
            if (at == std::u32string::npos) continue;  // the last run drawn with it wins: buttons come last
            const float y = (t.min.y + t.max.y) / 2;
            // The centre of a merged run could belong to another button, so the point is taken 6
            // inside the matching end. For "Save" in "CancelSave" the match is at 6 and 6 + 4 is
            // the run's length, which gives the right end. A label in the middle of a run is
            // passed over, as its place cannot be told.
            if (at == 0) part = ImVec2(t.min.x + 6, y);
            else if (at + label.size() == t.text.size()) part = ImVec2(t.max.x - 6, y);
        }
        return part;
    }
    std::optional<ImVec2> find(App& app, std::u32string_view label) { return locate(settle(app), label); }

    // A primary click at `at`: press in one frame, release in the next with
    // `release_events`.
    test::DrawnScene click_at(App& app, ImVec2 at, std::vector<gui::Event> release_events = {}) {
        // The pointer rests on the spot for one frame before the press. The release events arrive
        // in the very frame that completes the click, which lets a test set Escape against a
        // button in one frame. Afterwards the pointer is moved far outside so that later frames
        // have nothing under it.
        mouse_ = at;
        frame(app, t_ += 0.1);
        down_[0] = true;
        frame(app, t_ += 0.1);
        down_[0] = false;
        auto scene = frame(app, t_ += 0.1, std::move(release_events));
        mouse_ = ImVec2(-1000, -1000);
        return scene;
    }
    // Looks the label up in freshly settled frames, so the dialog must already be open.
    // ASSERT_TRUE leaves only this helper when the label is missing; the calling test goes on.
    void click(App& app, std::u32string_view label, std::vector<gui::Event> release_events = {}) {
        auto at = find(app, label);
        ASSERT_TRUE(at) << "no button";
        click_at(app, *at, std::move(release_events));
    }

    // Types into ImGui's focused field and, with `press_enter`, presses Enter.
    void type_in_field(App& app, std::string_view text, bool press_enter) {
        // The characters get a frame of their own, so the field holds the text before Enter
        // confirms it. With an empty `text` this is just an Enter press. The key is marked up
        // again without a frame, so the next frame drawn sees the release.
        ImGuiIO& io = ImGui::GetIO();
        io.AddInputCharactersUTF8(std::string(text).c_str());
        frame(app, t_ += 0.1);
        if (!press_enter) return;
        io.KeysDown[static_cast<int>(gui::Key::Enter)] = true;
        frame(app, t_ += 0.1);
        io.KeysDown[static_cast<int>(gui::Key::Enter)] = false;
    }

    // A prompt whose OK records the text it was given.
    TextPrompt prompt(std::string text = {}) {
        // The empty optional returned by the callback accepts the answer; a string would be the
        // reason of a refusal.
        return TextPrompt{"Question", "hint", std::move(text),
                          [this](Shell&, std::string_view answer) {
                              answers.emplace_back(answer);
                              return std::optional<std::string>();
                          },
                          true};
    }

    // Answers `asked` with `text`, as its OK button does; the reason of a refusal.
    std::optional<std::string> ok(App& app, TextPrompt asked, std::string text) {
        // Calls confirm_prompt directly, with no dialog opened and no frame drawn, so these tests
        // cover what an answer does, while PromptFieldKeysAndButtons covers the field and its
        // buttons.
        asked.text = std::move(text);
        return confirm_prompt(app, asked);
    }

    std::vector<std::string> toast_texts(const App& app) {
        std::vector<std::string> out;
        for (const Toast& t : app.toasts.toasts) out.push_back(t.text);
        return out;
    }

    // The time given to each frame. Tests that draw frames themselves move it on by 0.1 as the
    // helpers do, so that it never runs backwards.
    double t_ = 0;
    // The project index and the force flag of each recorded close.
    std::vector<std::pair<std::size_t, bool>> closed_projects;
    std::vector<LanguageLevel> language_choices;
    std::vector<TeachingSettings> language_options;
    std::vector<std::string> answers;
    ToolHooks real_hooks_;
    // The fixture that the static hook writes to; null outside a test that called make_app.
    static inline AppModals* recorder_ = nullptr;
    int refreshes = 0;
    std::vector<fs::path> revealed;
    std::vector<std::string> opened_urls;
};

// ---------------------------------------------------------------------------
// Confirmations
// ---------------------------------------------------------------------------

TEST_F(AppModals, CloseTabButtonsAndKeys) {
    const fs::path a = file("a.rkt", "#lang racket\n");
    auto app = make_app({a});
    const std::uint64_t id = app->docs.documents[0]->doc_id;
    // The edit makes the document modified, without which close_document would close it at once
    // and ask nothing.
    type_at_end(*app->docs.documents[0], "(x)");

    // Escape in the frame of the click on "Save": nothing is saved.
    close_document(*app, id, false);
    click(*app, U"Save", {escape()});
    EXPECT_FALSE(app->modal.is_open());
    EXPECT_EQ(read_file(a), "#lang racket\n");
    ASSERT_EQ(app->docs.documents.size(), 1u);

    // Don't Save closes without writing.
    close_document(*app, id, false);
    click(*app, U"Don'tSave");
    EXPECT_FALSE(app->modal.is_open());
    EXPECT_TRUE(app->docs.documents.empty());
    EXPECT_EQ(read_file(a), "#lang racket\n");
}

TEST_F(AppModals, CloseTabSaveOfAnUntitledDocumentWhoseDialogIsCancelledKeepsTheTab) {
    auto app = make_app();
    new_untitled_document(*app);
    const std::uint64_t id = app->docs.documents[0]->doc_id;
    type_at_end(*app->docs.documents[0], "(x)");
    close_document(*app, id, false);
    click(*app, U"Save");  // the fake dialog answers with cancel
    // One request shows that the click reached Save and went on to ask for a file name; without
    // this check, a click that missed the button could look like a cancelled save.
    EXPECT_EQ(dialogs_.save_requests.size(), 1u);
    EXPECT_FALSE(app->modal.is_open());
    ASSERT_EQ(app->docs.documents.size(), 1u);
    EXPECT_TRUE(app->docs.documents[0]->modified());

    // A document that went away meanwhile: the question vanishes silently.
    app->modal = CloseTabModal{id + 1000};
    // No document has this id, so the question must close in the first frame that would draw it,
    // before its text appears.
    const test::DrawnScene scene = frame(*app, t_ += 0.1);
    EXPECT_FALSE(app->modal.is_open());
    EXPECT_FALSE(scene.has_text(U"Savechanges"));
}

TEST_F(AppModals, QuitIgnoresEscapeAndAFailedSaveAllKeepsRunningOnThatTab) {
    const fs::path a = file("a.rkt", "#lang racket\n");
    auto app = make_app({a});
    type_at_end(*app->docs.documents[0], "(x)");
    // A second project tab with id 7, no folder and no documents, filled below after switching to
    // it.
    app->projects.push_back(Project{7, std::nullopt, {}, 0, nullptr});
    app->switch_project(1);
    new_untitled_document(*app);
    new_untitled_document(*app);
    // Only the second untitled document is edited, so the question has to name "Untitled 2" and
    // leave the first one out.
    type_at_end(*app->docs.documents[1], "(y)");
    // The unedited document is made active and the first project current again, so that the last
    // two checks can pass only if the failed save moved both to the document it stopped at.
    app->docs.active_document = 0;
    app->switch_project(0);

    app->request_quit();
    frame(*app, t_ += 0.1, {escape()});
    EXPECT_TRUE(app->modal.is<QuitModal>());
    // The list covers the current project and the parked one.
    EXPECT_TRUE(settle(*app).has_text(U"Unsaved:a.rkt,Untitled2"));

    click(*app, U"SaveAll&Quit");
    EXPECT_FALSE(app->modal.is_open());
    EXPECT_FALSE(app->quit_confirmed);
    // a.rkt was written before the untitled document's save was cancelled: a save that stops
    // halfway keeps what it has already written.
    EXPECT_EQ(read_file(a), "#lang racket\n(x)");
    EXPECT_EQ(app->current_project, 1u);
    EXPECT_EQ(app->docs.active_document, 1u);  // the untitled one whose save was cancelled
}

// A question opened outside the interface pass (the window's close request
// and a signal open the quit question in the logic pass; the overwrite
// question comes from a save the logic pass resumes) takes the keys as one a
// command opens: the repeats of Enter and Space held from before answer it
// neither way, and a fresh press does.
TEST_F(AppModals, AQuestionOpenedBetweenFramesTakesNoRepeatOfAKeyHeldBeforeIt) {
    // Each case builds its question from the App, because two of them need the id of a document
    // that exists only once the App has been made.
    struct Case {
        const char* name;
        std::function<Modal(const App&)> open;
    } cases[] = {
        {"quit", [](const App&) { return Modal(QuitModal{}); }},
        {"close tab", [](const App& app) { return Modal(CloseTabModal{app.docs.documents[0]->doc_id}); }},
        {"overwrite", [](const App& app) { return Modal(OverwriteModal{app.docs.documents[0]->doc_id, std::nullopt}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written anew and a new App made for each case, since the fresh Enter at the
        // end of the previous case saved over it.
        const fs::path a = file("a.rkt", "#lang racket\n");
        auto app = make_app({a});
        type_at_end(*app->docs.documents[0], "(x)");
        frame(*app, t_ += 0.1);
        // Both keys go down while no question is open, so these presses belong to whatever had the
        // keys before it.
        frame(*app, t_ += 0.1, {gui::key_event(gui::Key::Space, true), gui::text_event(" "), enter()});
        app->modal = c.open(*app);
        // Several frames of repeats, so that a question which ignores the keys only in its first
        // frame would still be caught.
        for (int i = 0; i < 3; ++i)
            frame(*app, t_ += 0.1,
                  {gui::key_event(gui::Key::Space, true, {}, true), gui::text_event(" "),
                   gui::key_event(gui::Key::Enter, true, {}, true)});
        EXPECT_TRUE(app->modal.is_open());
        EXPECT_EQ(read_file(a), "#lang racket\n");
        EXPECT_FALSE(app->quit_confirmed);
        // The release has to be seen first; the Enter of the following frame then counts as a new
        // press.
        frame(*app, t_ += 0.1, {gui::key_event(gui::Key::Enter, false), gui::key_event(gui::Key::Space, false)});
        frame(*app, t_ += 0.1, {enter()});
        EXPECT_FALSE(app->modal.is_open());
        // In all three cases the button that Enter stands for writes the document, so a changed
        // file proves that the question was answered with it and not merely closed.
        EXPECT_NE(read_file(a), "#lang racket\n");
    }
}

TEST_F(AppModals, CloseProject) {
    const fs::path a = file("a.rkt", "#lang racket\n");
    auto app = make_app({a});
    type_at_end(*app->docs.documents[0], "(x)");
    app->modal = CloseProjectModal{};
    // Settling first proves that the question stays open while the document is unsaved, in
    // contrast to the second half of the test.
    EXPECT_TRUE(settle(*app).has_text(U"Discard&Close"));
    frame(*app, t_ += 0.1, {escape()});
    EXPECT_FALSE(app->modal.is_open());
    EXPECT_TRUE(closed_projects.empty());

    // Saved meanwhile: the project closes at once, with force.
    app->modal = CloseProjectModal{};
    ASSERT_TRUE(save_document(*app, 0, false));
    // One frame is enough: with nothing left unsaved, the question calls the close seam instead of
    // waiting for a button. Force is true in the recorded pair, so the close does not ask again.
    frame(*app, t_ += 0.1);
    EXPECT_EQ(closed_projects, (std::vector<std::pair<std::size_t, bool>>{{0, true}}));
    EXPECT_FALSE(app->modal.is_open());
}

TEST_F(AppModals, CloseProjectWithoutHooksAsksThenClosesTheTab) {
    const fs::path a = file("a.rkt", "#lang racket\n");
    // Made with make, so no recorder stands in for the close and the tab really goes away. The
    // second project, with id 7, is there to be what remains.
    auto app = make({a});
    app->projects.push_back(Project{7, root_, {}, 0, nullptr});
    type_at_end(*app->docs.documents[0], "(x)");
    // Without force, a project with unsaved changes puts up the question instead of closing.
    app->close_project(0, false);
    ASSERT_TRUE(app->modal.is<CloseProjectModal>());
    click(*app, U"Discard&Close");
    ASSERT_EQ(app->projects.size(), 1u);
    // The remaining project moves down to index 0, and current_project has to follow it there.
    EXPECT_EQ(app->projects[0].id, 7u);
    EXPECT_EQ(app->current_project, 0u);
    EXPECT_EQ(read_file(a), "#lang racket\n");
}

// ---------------------------------------------------------------------------
// Settings and Choose Language
// ---------------------------------------------------------------------------

TEST_F(AppModals, SettingsWritesOnlyInFramesThatChangeThemAndTheScrimCloses) {
    auto app = make_app();
    execute_command(*app, Command{"Settings"});
    ASSERT_TRUE(app->modal.is<SettingsModal>());
    // With the file gone, a write in the next frame would show by bringing it back, even one that
    // stored the same values.
    fs::remove(config_ / "settings.json");
    frame(*app, t_ += 0.1);
    EXPECT_FALSE(fs::exists(config_ / "settings.json"));  // no change, no write
    EXPECT_TRUE(app->modal.is<SettingsModal>());

    click_at(*app, ImVec2(3, 3));  // the scrim, outside the window
    EXPECT_FALSE(app->modal.is_open());

    execute_command(*app, Command{"Settings"});
    frame(*app, t_ += 0.1, {escape()});
    EXPECT_FALSE(app->modal.is_open());
}

// The real Settings window: what its switches write and when the theme is
// applied again.
class SettingsModalWrites : public test::SettingsFrames {
protected:
    // Opens the Settings window on the editor page's last section: where its
    // "Line numbers" switch stands.
    std::optional<ImVec2> line_numbers_switch(App& app) {
        open(app);
        click_at(app, nav_row(1));
        // The place is read from the last scene after the scroll has been drawn, so the returned
        // point holds only as long as the page is not scrolled again.
        scroll_page(app, -20);  // the last section
        return switch_of(last_, app.themes.theme, U"Line numbers");
    }
};

TEST_F(SettingsModalWrites, ASwitchOnAndOffWritesTwiceAndAQuietFrameNothing) {
    auto app = start(ImVec2(1480, 940));
    const auto line_numbers = line_numbers_switch(*app);
    ASSERT_TRUE(line_numbers);
    // A write of the settings shows as one rename, so the count starts from zero once opening and
    // scrolling are over.
    renames_ = 0;
    click_at(*app, *line_numbers);
    EXPECT_FALSE(app->settings.show_line_numbers);
    EXPECT_EQ(renames_, 1);
    // A frame with the window open and no input must add no write.
    next(*app);
    EXPECT_EQ(renames_, 1);
    click_at(*app, *line_numbers);
    EXPECT_TRUE(app->settings.show_line_numbers);
    EXPECT_EQ(renames_, 2);
    // Read back from disk, so the file and the settings in memory are shown to agree after the
    // second click.
    EXPECT_TRUE(Settings::load().show_line_numbers);
}

// A switch of the Settings window changes its value in the user's file and
// no other byte: the comment, the unknown key and the blank line stay.
TEST_F(SettingsModalWrites, ASwitchEditsTheUsersFileInPlace) {
    const std::string mine =
        "{\n  // kept\n  \"font_family\": \"Iosevka\",\n\n  \"show_line_numbers\": true, /* gutter */\n  \"x\": [1]\n}";
    // Written before the App starts, so that the switch edits this text and not a file the program
    // made itself.
    write(config_ / "settings.json", mine);
    auto app = start(ImVec2(1480, 940));
    const auto line_numbers = line_numbers_switch(*app);
    ASSERT_TRUE(line_numbers);
    click_at(*app, *line_numbers);
    ASSERT_FALSE(app->settings.show_line_numbers);
    // The wanted text is built from the user's own by replacing its one "true", the switch's
    // value. Comparing whole files also covers the spacing, both kinds of comment and the missing
    // newline at the end.
    std::string want = mine;
    want.replace(want.find("true"), 4, "false");
    EXPECT_EQ(read_file(config_ / "settings.json"), want);
}

TEST_F(SettingsModalWrites, ACaretColourChangeWritesAndAppliesTheThemeInThatFrame) {
    auto app = start(ImVec2(1480, 940));
    // Set directly and applied by hand, so the test starts from a caret colour known to come from
    // the settings and not from the theme.
    app->settings.cursor_color = "#00FF00";
    apply_theme(app->themes, app->settings);
    ASSERT_EQ(app->themes.theme.cursor, rgb(0, 255, 0));
    open(*app);
    click_at(*app, nav_row(1));
    next(*app);

    // Another setting: saved, the theme left as it is (a marker shows it).
    const Color marker = rgb(1, 2, 3);
    // The marker is written into the live theme only, so applying the theme again would wipe it
    // out. As long as it is there, the theme has not been rebuilt.
    app->themes.theme.cursor = marker;
    const auto vim = switch_of(last_, app->themes.theme, U"Vim mode");
    ASSERT_TRUE(vim);
    renames_ = 0;
    click_at(*app, *vim);
    EXPECT_EQ(renames_, 1);
    EXPECT_EQ(app->themes.theme.cursor, marker);

    // The custom caret colour switched off: written and applied in that frame.
    scroll_page(*app, -3);
    const auto custom = switch_of(last_, app->themes.theme, U"Custom caret color");
    ASSERT_TRUE(custom);
    renames_ = 0;
    // Pointer, press and release are drawn one at a time, so the checks below see the state right
    // after the frame of the release, with no later frame that could have done the work.
    mouse_ = *custom;
    next(*app);
    down_[0] = true;
    next(*app);
    down_[0] = false;
    next(*app);
    EXPECT_EQ(app->settings.cursor_color, std::nullopt);
    EXPECT_EQ(renames_, 1);
    // Both colours have to be ruled out: losing the marker shows that the theme was applied again,
    // and losing the green shows that it was applied after the custom colour had been taken out of
    // the settings.
    EXPECT_NE(app->themes.theme.cursor, marker);
    EXPECT_NE(app->themes.theme.cursor, rgb(0, 255, 0));
    EXPECT_EQ(Settings::load().cursor_color, std::nullopt);
}

TEST_F(AppModals, ChooseLanguageEnterWinsOverEscapeAndStoresTheChoice) {
    auto app = make_app();
    TeachingSettings options = teaching_settings_for_level(LanguageLevel::SdpVanilla);
    app->modal = LanguageDialog::make(LanguageLevel::SdpVanilla, options);
    // Escape comes first in the list and still loses, so the outcome does not hang on the order of
    // the events. Together with a click on OK it is the other way round, as the next test shows.
    frame(*app, t_ += 0.1, {escape(), enter()});
    EXPECT_FALSE(app->modal.is_open());
    EXPECT_EQ(language_choices, std::vector<LanguageLevel>{LanguageLevel::SdpVanilla});
    const Settings saved = Settings::load();
    EXPECT_EQ(saved.default_language, "sdp");
    ASSERT_TRUE(saved.default_language_settings);
    EXPECT_EQ(*saved.default_language_settings, options);

    // A click on the scrim cancels.
    app->modal = LanguageDialog::make(LanguageLevel::Beginner, options);
    click_at(*app, ImVec2(3, 3));
    EXPECT_FALSE(app->modal.is_open());
    // Still the one choice from the first half: the scrim added none.
    EXPECT_EQ(language_choices.size(), 1u);
}

TEST_F(AppModals, ChooseLanguageKeysButtonsAndSize) {
    auto app = make_app();
    const TeachingSettings options = teaching_settings_for_level(LanguageLevel::Beginner);

    // Escape in the frame of a click on OK: cancelled, nothing stored.
    const std::string before = read_file(config_ / "settings.json");
    app->modal = LanguageDialog::make(LanguageLevel::Beginner, options);
    auto ok = find(*app, U"OK");
    ASSERT_TRUE(ok);
    // Escape arrives with the release that would complete the click on OK, and here it wins.
    click_at(*app, *ok, {escape()});
    EXPECT_FALSE(app->modal.is_open());
    EXPECT_TRUE(language_choices.empty());
    EXPECT_EQ(read_file(config_ / "settings.json"), before);

    // The dialog's size: 880 × 640 at most, else the window less 60 × 70.
    struct Case {
        ImVec2 screen, dialog;
    };
    // The second case sits exactly on the limit, 940 − 60 = 880 and 710 − 70 = 640. One less each
    // way gives 879 × 639, which shows the dialog beginning to shrink there, and 800 × 600 gives
    // 740 × 530.
    for (const Case& c : {Case{ImVec2(1400, 900), ImVec2(880, 640)}, Case{ImVec2(940, 710), ImVec2(880, 640)},
                          Case{ImVec2(939, 709), ImVec2(879, 639)}, Case{ImVec2(800, 600), ImVec2(740, 530)}}) {
        ImGui::GetIO().DisplaySize = c.screen;
        app->modal = LanguageDialog::make(LanguageLevel::Beginner, options);
        settle(*app);
        ImGuiWindow* window = ImGui::FindWindowByName("lang-dialog");
        ASSERT_TRUE(window);
        EXPECT_EQ(window->Size.x, c.dialog.x) << c.screen.x;
        EXPECT_EQ(window->Size.y, c.dialog.y) << c.screen.y;
        // The dialog is centred: a screen 939 wide leaves 60 over, so it starts at 30.
        EXPECT_EQ(window->Pos.x, (c.screen.x - c.dialog.x) / 2);
        // Cleared so that the next size is measured on a newly opened dialog.
        app->modal = {};
    }
}

TEST_F(AppModals, AcceptingStoresTheOptionsForEveryLevelAndASaveFailureStillApplies) {
    auto app = make_app();
    TeachingSettings options = teaching_settings_for_level(LanguageLevel::Module);
    // Makes the options differ from what the level starts with, so the comparison below fails if
    // the level's defaults were stored in place of the dialog's own.
    options.tracing = true;
    app->modal = LanguageDialog::make(LanguageLevel::Module, options);
    settle(*app);
    auto ok = find(*app, U"OK");
    ASSERT_TRUE(ok);
    click_at(*app, *ok);
    EXPECT_FALSE(app->modal.is_open());
    EXPECT_EQ(language_choices, std::vector<LanguageLevel>{LanguageLevel::Module});
    const Settings saved = Settings::load();
    EXPECT_EQ(saved.default_language, "module");
    ASSERT_TRUE(saved.default_language_settings);
    EXPECT_EQ(*saved.default_language_settings, options);

    // settings.json cannot be replaced: the level is applied all the same.
    fs::remove(config_ / "settings.json");
    // A directory with something in it takes the file's place. A file cannot be renamed over it,
    // so the save fails without any change to permissions.
    fs::create_directories(config_ / "settings.json" / "held");
    app->modal = LanguageDialog::make(LanguageLevel::R5rs, options);
    frame(*app, t_ += 0.1, {enter()});
    EXPECT_FALSE(app->modal.is_open());
    EXPECT_EQ(language_choices, (std::vector<LanguageLevel>{LanguageLevel::Module, LanguageLevel::R5rs}));
    // The settings in memory take the new level even though the file could not be written, and the
    // hook has received it as well.
    EXPECT_EQ(app->settings.default_language, "r5rs");
    EXPECT_EQ(language_options.back(), options);
    EXPECT_TRUE(fs::is_directory(config_ / "settings.json"));
}

// ---------------------------------------------------------------------------
// The text prompt
// ---------------------------------------------------------------------------

TEST_F(AppModals, PromptFieldKeysAndButtons) {
    auto app = make_app();
    // Focus on the first frame: typed text lands in the field without a click.
    app->modal = prompt();
    settle(*app);
    type_in_field(*app, "threading", false);
    ASSERT_TRUE(app->modal.is<TextPrompt>());
    // The typed text is kept in the modal itself, so it can be checked before anything is
    // confirmed.
    EXPECT_EQ(app->modal.get<TextPrompt>()->text, "threading");
    // No characters this time: only the Enter that confirms what the field already holds.
    type_in_field(*app, "", true);
    EXPECT_FALSE(app->modal.is_open());
    EXPECT_EQ(answers, std::vector<std::string>{"threading"});

    // Escape and OK in one frame: cancelled.
    answers.clear();
    app->modal = prompt("rackunit");
    click(*app, U"OK", {escape()});
    EXPECT_FALSE(app->modal.is_open());
    EXPECT_TRUE(answers.empty());

    // A click elsewhere in the dialog takes the focus away and confirms nothing.
    app->modal = prompt("rackunit");
    auto title = find(*app, U"Question");
    ASSERT_TRUE(title);
    // The title takes no input, so this click does nothing except move the focus off the field.
    click_at(*app, *title);
    EXPECT_TRUE(app->modal.is<TextPrompt>());
    EXPECT_TRUE(answers.empty());

    // OK with an empty text still answers (Update Package then updates all).
    app->modal = prompt();
    click(*app, U"OK");
    EXPECT_FALSE(app->modal.is_open());
    // One empty answer, not an empty list: the callback did run.
    EXPECT_EQ(answers, std::vector<std::string>{""});
}

TEST_F(AppModals, NewFile) {
    const fs::path dir = root_ / "proj";
    fs::create_directories(dir);
    auto app = make_app();

    // A name without an extension gets ".rkt", and the new file opens with the default language's
    // first line already in it.
    ok(*app, new_file_prompt(dir), "notes");
    EXPECT_EQ(read_file(dir / "notes.rkt"), "#lang racket\n\n");
    ASSERT_NE(app->active_document(), nullptr);
    EXPECT_TRUE(paths_equal(*app->active_document()->file_path, dir / "notes.rkt"));
    EXPECT_EQ(refreshes, 1);
    // The language is written in the file's text here, so there is no level to apply through the
    // hook.
    EXPECT_TRUE(language_choices.empty());
    struct stat st{};
    ASSERT_EQ(::stat((dir / "notes.rkt").c_str(), &st), 0);
    // The process's mask can be read only by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The new file has the mode that any program creating a file would give it: with a mask of 022
    // that is 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

    // The refusal names the file with its added extension, because that is the entry that would be
    // replaced.
    EXPECT_EQ(ok(*app, new_file_prompt(dir), "notes"), "\u201cnotes.rkt\u201d already exists here");

    // Another extension is kept as typed, and such a file starts empty, with no language line.
    ok(*app, new_file_prompt(dir), "data.txt");
    EXPECT_TRUE(fs::exists(dir / "data.txt"));
    EXPECT_EQ(fs::file_size(dir / "data.txt"), 0u);

    // A leading dot does not start an extension, so ".hidden" still gets ".rkt". A trailing dot
    // counts as one, so "notes." keeps its name.
    ok(*app, new_file_prompt(dir), ".hidden");
    EXPECT_TRUE(fs::exists(dir / ".hidden.rkt"));
    ok(*app, new_file_prompt(dir), "notes.");
    EXPECT_TRUE(fs::exists(dir / "notes."));
    EXPECT_TRUE(language_choices.empty());

    const auto before = fs::directory_iterator(dir);
    // The number of entries and of toasts is noted first, so that both refused names can be shown
    // to leave no file and no message behind.
    const std::size_t count = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
    const std::size_t toasts = app->toasts.toasts.size();
    // A name with "/" is refused with the reason; a blank one makes nothing, silently.
    const std::optional<std::string> slash = ok(*app, new_file_prompt(dir), "a/b.rkt");
    // No reason comes back for a blank name, unlike the one with a slash: it counts as answered,
    // with nothing to make.
    EXPECT_EQ(ok(*app, new_file_prompt(dir), "  "), std::nullopt);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), static_cast<long>(count));
    EXPECT_EQ(app->toasts.toasts.size(), toasts);
    ASSERT_TRUE(slash);
    EXPECT_TRUE(slash->starts_with("\u201ca/b.rkt\u201d is not made")) << *slash;
    (void)before;
}

TEST_F(AppModals, NewFileWithATeachingDefault) {
    const fs::path dir = root_ / "proj";
    fs::create_directories(dir);
    auto app = make_app();
    app->settings.default_language = "beginner";
    ok(*app, new_file_prompt(dir), "notes");
    // A teaching language is not named in the file's text. The file stays empty and the level
    // reaches the document through the hook instead.
    EXPECT_EQ(read_file(dir / "notes.rkt"), "");
    ASSERT_NE(app->active_document(), nullptr);
    EXPECT_TRUE(paths_equal(*app->active_document()->file_path, dir / "notes.rkt"));
    EXPECT_EQ(language_choices, std::vector<LanguageLevel>{LanguageLevel::Beginner});

    // An open that is refused (the file vanished before it) applies the
    // header to no other document.
    language_choices.clear();
    // The recorder would hide the very mistake looked for here, so the real hook is put back: a
    // header applied to the wrong document would now change that document.
    install_tool_hooks(real_hooks_);
    // The refresh comes after the file is made and before it is opened, which makes it the place
    // to take the file away again.
    app->seams.refresh_workspace = [&] { fs::remove(dir / "other.rkt"); };
    Document& active = *app->active_document();
    // An edit of its own gives the active document a text that differs from a new file's, so that
    // any change to it shows below.
    type_at_end(active, "(keep)");
    const std::string text = active.definitions.buffer.text();
    ok(*app, new_file_prompt(dir), "other");
    EXPECT_NE(toast_texts(*app).back().find("Could not open"), std::string::npos);
    EXPECT_EQ(app->active_document()->definitions.buffer.text(), text);
    // The level is still Module because the recorder swallowed the Beginner choice of the first
    // half. Beginner here would mean that the failed open had touched this document.
    EXPECT_EQ(app->active_document()->language_level, LanguageLevel::Module);
}

TEST_F(AppModals, NewFolderMakesMissingParentsAndRevealsIt) {
    auto app = make_app();
    // A slash is allowed in a folder's name and makes the levels between, while the prompt for a
    // new file refuses it.
    ok(*app, new_folder_prompt(root_), "a/b");
    EXPECT_TRUE(fs::is_directory(root_ / "a" / "b"));
    EXPECT_EQ(revealed, std::vector<fs::path>{root_ / "a" / "b"});
    // "a" came into being as the parent of "b" just above, and it counts as existing all the same.
    EXPECT_EQ(ok(*app, new_folder_prompt(root_), "a"), "\u201ca\u201d already exists here");
}

TEST_F(AppModals, RenameMovesOpenDocumentsOfEveryProjectTab) {
    fs::create_directories(root_ / "src");
    const fs::path a = file("src/a.rkt", "#lang racket\n");
    const fs::path b = file("src/b.rkt", "#lang racket\n");
    auto app = make_app({a});
    app->projects.push_back(Project{7, std::nullopt, {}, 0, nullptr});
    app->switch_project(1);
    open_file(*app, b);
    // Back to the first project, so that b.rkt is parked while its folder is renamed.
    app->switch_project(0);

    ok(*app, rename_file_prompt(root_ / "src"), "lib");
    EXPECT_FALSE(fs::exists(root_ / "src"));
    EXPECT_TRUE(paths_equal(*app->docs.documents[0]->file_path, root_ / "lib" / "a.rkt"));

    app->switch_project(1);
    type_at_end(*app->docs.documents[0], "(moved)");
    // Saving shows where the parked document now points: a path left as it was would bring "src"
    // back or fail, instead of writing under "lib".
    ASSERT_TRUE(save_document(*app, 0, false));
    EXPECT_EQ(read_file(root_ / "lib" / "b.rkt"), "#lang racket\n(moved)");
    EXPECT_FALSE(fs::exists(root_ / "src"));
}

TEST_F(AppModals, RenameNeverReplacesAnExistingEntry) {
    const fs::path a = file("a.rkt", "A");
    const fs::path b = file("b.rkt", "B");
    auto app = make_app({a});
    EXPECT_EQ(ok(*app, rename_file_prompt(a), "b.rkt"), "\u201cb.rkt\u201d already exists here");
    EXPECT_EQ(read_file(a), "A");
    EXPECT_EQ(read_file(b), "B");
    EXPECT_TRUE(paths_equal(*app->docs.documents[0]->file_path, a));
    // A rename stays within its folder: a name with a slash is refused with a reason, and the file
    // is not moved.
    EXPECT_TRUE(ok(*app, rename_file_prompt(a), "sub/c.rkt").has_value());
    EXPECT_TRUE(fs::exists(a));
}

// Enter on the name the entry has: nothing is renamed and nothing is said.
TEST_F(AppModals, RenameToTheSameNameDoesNothing) {
    const fs::path a = file("a.rkt", "A");
    fs::create_directories(root_ / "sub");
    auto app = make_app({a});
    const std::size_t toasts = toast_texts(*app).size();
    ok(*app, rename_file_prompt(a), "a.rkt");
    // Asked for a folder too, since its name would also be found as an existing entry and could be
    // refused for that.
    ok(*app, rename_file_prompt(root_ / "sub"), "sub");
    EXPECT_EQ(toast_texts(*app).size(), toasts);
    EXPECT_EQ(read_file(a), "A");
    EXPECT_TRUE(fs::is_directory(root_ / "sub"));
    EXPECT_TRUE(paths_equal(*app->docs.documents[0]->file_path, a));
}

TEST_F(AppModals, RenameSymbol) {
    auto app = make_app();
    new_untitled_document(*app);
    Document& doc = *app->docs.documents[0];
    editor::Buffer& buf = doc.definitions.buffer;
    buf.set_text("(define x 1)\n(+ x x)");
    // Offsets into the text with the end left out: the x after "define" is at 8, and the two in
    // the second line, which starts at 13, are at 16 and 18.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges = {{8, 9}, {16, 17}, {18, 19}};
    // Builds a new prompt on each call with the buffer's version at that moment, so a prompt is
    // good only until the next edit.
    auto kind = [&] { return rename_symbol_prompt(doc.doc_id, ranges, "x", buf.version); };

    // A space, a parenthesis and an empty name are each refused before the buffer is touched.
    for (const char* bad : {"a b", "a(b", ""}) EXPECT_EQ(ok(*app, kind(), bad), "Not a valid identifier");
    EXPECT_EQ(buf.text(), "(define x 1)\n(+ x x)");

    // Blanks around the name are dropped; only those inside it are refused.
    ok(*app, kind(), " x2 ");
    EXPECT_EQ(buf.text(), "(define x2 1)\n(+ x2 x2)");
    // All three replacements are one step: a single undo brings the whole text back.
    ASSERT_TRUE(buf.undo());
    EXPECT_EQ(buf.text(), "(define x 1)\n(+ x x)");

    // Edited since the ranges were taken: nothing changes.
    TextPrompt stale = kind();
    buf.set_selections(editor::SelectionSet::single(CharPos{0}, CharPos{0}));
    // The added character moves every x one place on. The range 8 to 9 now covers the space before
    // the first x, so a rename with the old ranges would damage the text.
    buf.insert_at_selections(";", editor::EditKind::Typing);
    ok(*app, stale, "y");
    EXPECT_EQ(buf.text(), ";(define x 1)\n(+ x x)");
    EXPECT_NE(toast_texts(*app).back().find("Rename needs Check Syntax information"), std::string::npos);
}

// ---------------------------------------------------------------------------
// About
// ---------------------------------------------------------------------------

TEST_F(AppModals, AboutStatusLines) {
    const auto app = make_app();
    const Theme& theme = app->themes.theme;
    struct Case {
        UpdateState state;
        std::optional<std::string> text;
        Color colour;
    };
    const Case cases[] = {
        {UpdateState::idle(), std::nullopt, {}},
        {UpdateState::checking(), "Checking for updates\u2026", theme.text_placeholder},
        {UpdateState::up_to_date(), "Vandrel is up to date.", theme.text_placeholder},
        {UpdateState::available("1.1", "Faster."), "1.1 is available. Faster.", theme.text_muted},
        {UpdateState::downloading("1.1"), "Downloading 1.1\u2026", theme.text_placeholder},
        {UpdateState::ready("1.1"), "1.1 is ready. It installs when you quit.", theme.success},
        {UpdateState::failed("No network."), "No network.", theme.error},
    };
    for (const Case& c : cases) {
        auto line = update_status_line(theme, c.state);
        // Ends the test when only one side has a line, so that neither optional is read while
        // empty below. Idle has no line on either side and is skipped.
        ASSERT_EQ(line.has_value(), c.text.has_value());
        if (!line) continue;
        EXPECT_EQ(line->first, *c.text);
        EXPECT_EQ(line->second, c.colour);
    }
}

TEST_F(AppModals, AboutButtonsSwitchAndDownload) {
    auto app = make_app();
    app->updater.shared = std::make_shared<UpdateShared>();
    // The state is set by hand, so the dialog shows an available version without an update check
    // having to run.
    app->updater.shared->set_state_quietly(UpdateState::available("1.1", "Faster."));
    execute_command(*app, Command{"About"});
    const test::DrawnScene scene = settle(*app);
    EXPECT_TRUE(scene.has_text(U"Version1.0.0-beta.11"));
    // Gives −1 for a label that was not drawn. The chain below runs from the right end of the row
    // to the left, and its last check, above 0, shows that the leftmost button is really there.
    auto x_of = [&](std::u32string_view s) {
        auto found = locate(scene, s);
        return found ? found->x : -1.0f;
    };
    ASSERT_GT(x_of(U"Close"), 0);
    EXPECT_GT(x_of(U"Close"), x_of(U"Download"));
    EXPECT_GT(x_of(U"Download"), x_of(U"CheckforUpdates"));
    EXPECT_GT(x_of(U"CheckforUpdates"), 0);

    click(*app, U"Download");
    // The page goes to the recorder instead of a browser, and the dialog stays open after the
    // click.
    EXPECT_EQ(opened_urls, std::vector<std::string>{"https://vandrel.dev/download/linux"});
    EXPECT_TRUE(app->modal.is<AboutModal>());

    // The switch writes the setting at once.
    auto label = find(*app, U"Automaticupdates");
    ASSERT_TRUE(label);
    // The switch has no text to look for, so its place is worked out from the middle of the
    // window: 172 to the right of it, which is 672 at a width of 1000. The height comes from its
    // label.
    const float switch_x = ImGui::GetMainViewport()->Size.x / 2 + 190 - 18;
    click_at(*app, ImVec2(switch_x, label->y + 6));
    EXPECT_FALSE(app->settings.check_for_updates);
    // Read from disk while the dialog is still open, so the write did not wait for it to close.
    EXPECT_FALSE(Settings::load().check_for_updates);

    frame(*app, t_ += 0.1, {escape()});
    EXPECT_FALSE(app->modal.is_open());
}

TEST_F(AppModals, AboutRestartToUpdateClosesAndRuns) {
    auto app = make_app();
    app->updater.shared = std::make_shared<UpdateShared>();
    app->updater.shared->set_state_quietly(UpdateState::ready("1.1"));
    app->modal = AboutModal{};
    click(*app, U"RestarttoUpdate");
    // The click only leaves a request on the state, which is what the test can look at without a
    // restart taking place.
    EXPECT_TRUE(app->restart_requested);
    EXPECT_FALSE(app->modal.is<AboutModal>());
}

// ---------------------------------------------------------------------------
// Drop overlay and toast row
// ---------------------------------------------------------------------------

TEST_F(AppModals, DropOverlayOnlyWhileFilesHover) {
    auto app = make_app();
    EXPECT_FALSE(settle(*app).has_text(U"Droptoopen"));
    ctx_.input().files_hovering = true;  // frames keep it; only the events are replaced
    const test::DrawnScene scene = settle(*app);
    EXPECT_TRUE(scene.has_text(U"Droptoopen"));
    // ImGui keeps a window's record after the window is no longer drawn, so this shows only that
    // the overlay was made under this name. That it goes away is left to the text check below.
    EXPECT_NE(ImGui::FindWindowByName("drop-overlay"), nullptr);
    ctx_.input().files_hovering = false;
    EXPECT_FALSE(settle(*app).has_text(U"Droptoopen"));
}

TEST_F(AppModals, AnEmptyToastIsAsWideAsAOneWordToastAndShowsItsGlyph) {
    auto app = make_app();
    push_toast(app->toasts, "", ToastKind::Failure);
    const test::DrawnScene empty = settle(*app);
    // Cleared so that the second scene holds only its own toast and the two widths can be
    // compared.
    app->toasts.toasts.clear();
    push_toast(app->toasts, "Saved", ToastKind::Failure);
    const test::DrawnScene word = settle(*app);
    const UiColors ui = UiColors::from_theme(app->themes.theme);
    // Boxes are picked out by their fill colour, and the last of them is taken as the toast's.
    const auto empty_boxes = empty.shapes_of(to_straight_u32(ui.popup_fill));
    const auto word_boxes = word.shapes_of(to_straight_u32(ui.popup_fill));
    ASSERT_FALSE(empty_boxes.empty());
    ASSERT_FALSE(word_boxes.empty());
    EXPECT_NEAR(empty_boxes.back().width(), word_boxes.back().width(), 1.0f);
    // The equal widths alone could both be too small, so the least width of 420 is checked as
    // well.
    EXPECT_GE(empty_boxes.back().width(), 420.0f);
    const ImU32 glyph = to_straight_u32(app->themes.theme.error);
    bool has_glyph = false;
    // An empty toast has no words to search for, so its glyph is recognised by the error colour
    // that a failure is drawn in.
    for (const test::DrawnText& t : empty.texts) has_glyph |= t.colour == glyph;
    EXPECT_TRUE(has_glyph);
}

}  // namespace
}  // namespace vandrel
