// The application object without a window: construction (What's New,
// session restore), the logic pass (autosave, the session
// file) and the interface pass (shortcuts, modals, toasts), on a headless
// ImGui context with a fake clock.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/app_modals.h"
#include "app/app_start.h"
#include "app/shortcut_pass.h"
#include "racket/transport.h"
#include "racket_ui/state.h"
#include "platform/files.h"
#include "platform/jsonc.h"
#include "settings/config.h"
#include "gui/fonts.h"
#include "../racket/fake_backends.h"
#include "support/app_frames.h"
#include "support/editor_frames.h"
#include "support/wait.h"
#include "support/xvfb_server.h"
#include "ui/chrome.h"
#include "ui/dialogs.h"
#include "visualizer/state.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::type_at_end;

using test::ctrl;
using test::ctrl_shift;

class AppPasses : public test::AppFrames {};

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

TEST_F(AppPasses, WhatsNewDecision) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool settings;
        bool shown;
        std::string file_after;
    };
    const Case cases[] = {
        {"first run", std::nullopt, false, false, "1.0.0-beta.11"},
        {"upgrade from a release without the file", std::nullopt, true, true, "1.0.0-beta.11"},
        {"same version with a line feed", "1.0.0-beta.11\n", true, false, "1.0.0-beta.11\n"},
        {"older beta", "1.0.0-beta.9", false, true, "1.0.0-beta.11"},
        {"newer release ran before", "1.0.0", true, false, "1.0.0-beta.11"},
        {"garbage", "not a version", true, false, "1.0.0-beta.11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = root_ / "wn" / c.name;
        fs::create_directories(dir);
        if (c.stored) write(dir / "last-version", *c.stored);
        if (c.settings) write(dir / "settings.json", "{}");
        EXPECT_EQ(decide_whats_new(dir, "1.0.0-beta.11"), c.shown);
        EXPECT_EQ(read_file(dir / "last-version"), c.file_after);
    }
    // The configuration directory is made when missing.
    EXPECT_FALSE(decide_whats_new(root_ / "not" / "there", "1.0.0-beta.11"));
    EXPECT_EQ(read_file(root_ / "not" / "there" / "last-version"), "1.0.0-beta.11");
}

// A last-version that cannot be written brings What's New at every start
// (no stored version, settings.json there); the failure is told, once, on
// standard error and as the window's toast, as for the other records.
TEST_F(AppPasses, WhatsNewFileThatCannotBeWrittenIsToldOnce) {
    (void)take_record_write_notices();
    const fs::path dir = root_ / "wn-unwritable";
    fs::create_directories(dir / "last-version");  // a folder has its name
    write(dir / "settings.json", "{}");
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(decide_whats_new(dir, "1.0.0-beta.11"));
    EXPECT_TRUE(decide_whats_new(dir, "1.0.0-beta.11"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "vandrel: could not save " + (dir / "last-version").string() + ": Is a directory\n");
    EXPECT_EQ(take_record_write_notices(),
              std::vector<std::string>{"Could not save last-version: Is a directory"});
    EXPECT_TRUE(fs::is_directory(dir / "last-version"));
}

// The window bakes the sizes asked for before its first frame, between
// frames: the editor's and the interface's sizes of the settings are asked
// for while the App is made, so the first frame draws the first file in
// them and not in a stand-in.
TEST_F(AppPasses, TheFirstFrameHasTheFontSizesOfTheSettings) {
    write(config_ / "settings.json", R"({"buffer_font_size": 19, "ui_font_size": 17})");
    gui::FontSystem* fonts = gui::current_fonts();
    ASSERT_NE(fonts, nullptr);
    const float editor = editor_font_size(1.0f, 19);
    ASSERT_FALSE(fonts->is_baked(gui::kMonospace, editor));
    auto app = make({file("a.rkt", "#lang racket\n")});
    ASSERT_EQ(app->settings.buffer_font_size, 19);
    fonts->rebuild_if_needed();
    EXPECT_TRUE(fonts->is_baked(gui::kMonospace, editor));
    EXPECT_TRUE(fonts->is_baked(gui::kProportional, 17));
}

TEST_F(AppPasses, WhatsNewOpensCentredOnlyWithoutPaths) {
    write(config_ / "last-version", "1.0.0-beta.10");
    auto app = make();
    EXPECT_EQ(app->whats_new_requests, 1u);
    EXPECT_TRUE(app->whats_new_open);
    EXPECT_TRUE(app->docs.whats_new_centred);

    write(config_ / "last-version", "1.0.0-beta.10");
    auto with_file = make({file("a.rkt", "#lang racket\n")});
    EXPECT_TRUE(with_file->whats_new_open);
    EXPECT_FALSE(with_file->docs.whats_new_centred);
    ASSERT_EQ(with_file->docs.documents.size(), 1u);

    auto again = make();
    EXPECT_FALSE(again->whats_new_open);
    EXPECT_EQ(again->whats_new_requests, 0u);
}

TEST_F(AppPasses, SessionRestoreSkipsWhatIsGoneAndFixesTheLayout) {
    const fs::path a = file("a.rkt", "#lang racket\n(define a 1)\n");
    const fs::path b = file("b.rkt", "#lang racket\n(define b 2)\n");
    const fs::path folder = root_ / "proj";
    fs::create_directories(folder);
    Session s;
    s.layout = Layout::defaults();
    s.layout.left.items.push_back(PanelKind::Docs);
    s.layout.right.items.erase(std::remove(s.layout.right.items.begin(), s.layout.right.items.end(),
                                           PanelKind(PanelKind::Visualizer)),
                               s.layout.right.items.end());
    s.projects = {
        ProjectSession{std::nullopt, {a, root_ / "missing.rkt"}, 5},
        ProjectSession{root_ / "deleted-folder", {root_ / "gone.rkt"}, 0},
        ProjectSession{folder, {b}, 0},
    };
    s.current = 7;
    s.zooms[a] = 1.5f;
    write_session_file(s.to_json());

    auto app = make();
    ASSERT_EQ(app->projects.size(), 2u);
    EXPECT_EQ(app->current_project, 1u);  // clamped to the last tab
    ASSERT_EQ(app->docs.documents.size(), 1u);
    EXPECT_EQ(*app->docs.documents[0]->file_path, b);
    EXPECT_EQ(app->projects[1].folder, folder);
    EXPECT_NE(app->projects[0].id, app->projects[1].id);
    ASSERT_EQ(app->projects[0].documents.size(), 1u);  // parked: missing.rkt left out
    EXPECT_EQ(*app->projects[0].documents[0]->file_path, a);
    EXPECT_EQ(app->projects[0].active_document, 0u);  // 5 is out of range: none, the last opened stays
    EXPECT_FLOAT_EQ(app->projects[0].documents[0]->zoom, 1.5f);

    for (const DockState* dock : {&app->layout.left, &app->layout.right, &app->layout.bottom})
        EXPECT_EQ(std::count(dock->items.begin(), dock->items.end(), PanelKind(PanelKind::Docs)), 0);
    const auto& right = app->layout.right.items;
    const auto stepper = std::find(right.begin(), right.end(), PanelKind(PanelKind::Stepper));
    ASSERT_NE(stepper, right.end());
    ASSERT_NE(stepper + 1, right.end());
    EXPECT_EQ(*(stepper + 1), PanelKind(PanelKind::Visualizer));

    // The snapshot gives the same tabs back.
    const Session snap = app->session_snapshot();
    ASSERT_EQ(snap.projects.size(), 2u);
    EXPECT_EQ(snap.projects[0].files, std::vector<fs::path>{a});
    EXPECT_EQ(snap.files, std::vector<fs::path>{b});
    EXPECT_EQ(snap.current, 1u);

    // Paths on the command line: no restore.
    auto given = make({a});
    EXPECT_EQ(given->projects.size(), 1u);
    ASSERT_EQ(given->docs.documents.size(), 1u);
    EXPECT_EQ(given->layout, Layout::defaults());
}

TEST_F(AppPasses, OlderSessionWithoutProjectsAndAFolderOnTheCommandLine) {
    const fs::path a = file("a.rkt", "#lang racket\n");
    Session s;
    s.files = {a};
    write_session_file(s.to_json());
    auto app = make();
    ASSERT_EQ(app->docs.documents.size(), 1u);
    EXPECT_EQ(*app->docs.documents[0]->file_path, a);

    // A folder on the command line opens as a project (and nothing is restored).
    auto folder = make({root_});
    EXPECT_TRUE(folder->docs.documents.empty());
    EXPECT_TRUE(folder->toasts.toasts.empty());
    ASSERT_TRUE(folder->workspace);
    EXPECT_EQ(folder->projects[0].folder, root_);

    // A path that must be a file still refuses a folder.
    open_path(*folder, root_);
    ASSERT_EQ(folder->toasts.toasts.size(), 1u);
    EXPECT_EQ(folder->toasts.toasts[0].text, "Could not open " + root_.string() + ": is a folder");
    EXPECT_EQ(folder->toasts.toasts[0].kind, ToastKind::Failure);
}

TEST_F(AppPasses, RequestQuitAsksWhenABackgroundTabHasUnsavedWork) {
    auto app = make({file("a.rkt", "#lang racket\n")});
    app->request_quit();
    EXPECT_TRUE(app->quit_confirmed);

    app->quit_confirmed = false;
    app->docs.documents[0]->definitions.buffer.insert_at_selections("x", editor::EditKind::Typing);
    app->projects.push_back(Project{99, std::nullopt, {}, 0, nullptr});
    app->switch_project(1);
    EXPECT_TRUE(app->docs.documents.empty());
    app->request_quit();
    EXPECT_TRUE(app->modal.is<QuitModal>());
    EXPECT_FALSE(app->quit_confirmed);
    EXPECT_EQ(unsaved_document_names(*app), std::vector<std::string>{"a.rkt"});
}

// ---------------------------------------------------------------------------
// Logic pass
// ---------------------------------------------------------------------------

TEST_F(AppPasses, AutosaveWaitsForTheIdleDelay) {
    const fs::path a = file("a.rkt", "#lang racket\n");
    auto app = make({a});
    app->settings.autosave = true;
    app->settings.autosave_delay_ms = 1000;
    double t = 0;
    for (int i = 0; i < 4; ++i, t += 0.5) {
        type_at_end(*app->docs.documents[0], "x");
        frame(*app, t);
        frame(*app, t + 0.25);
    }
    EXPECT_EQ(read_file(a), "#lang racket\n");  // typing every half second: nothing yet
    const double last_edit = t - 0.5;
    frame(*app, last_edit + 0.9);
    EXPECT_EQ(read_file(a), "#lang racket\n");
    frame(*app, last_edit + 1.0);
    EXPECT_EQ(read_file(a), "#lang racket\nxxxx");
    EXPECT_FALSE(app->docs.documents[0]->modified());
}

TEST_F(AppPasses, FailedAutosaveIsTriedOnceUntilTheTextChanges) {
    const fs::path a = file("a.rkt", "#lang racket\n");
    auto app = make({a});
    app->settings.autosave = true;
    app->settings.autosave_delay_ms = 1000;
    Document& doc = *app->docs.documents[0];
    doc.file_path = root_ / "no-such-folder" / "a.rkt";  // every write fails
    doc.definitions.buffer.insert_at_selections("x", editor::EditKind::Typing);
    frame(*app, 0.0);
    for (int i = 0; i < 200; ++i) frame(*app, 1.0 + i * 0.01);
    auto failures = [&] {
        return std::count_if(app->toasts.toasts.begin(), app->toasts.toasts.end(),
                             [](const Toast& t) { return t.text.starts_with("Save failed"); });
    };
    EXPECT_EQ(failures(), 1);

    // An edit makes it worth another try, after the delay.
    doc.definitions.buffer.insert_at_selections("y", editor::EditKind::Typing);
    frame(*app, 3.0);
    EXPECT_EQ(failures(), 1);
    frame(*app, 4.0);
    EXPECT_EQ(failures(), 2);
}

// Another program's change to a file with unsaved edits: autosave leaves it
// and says so once, Save asks, Cancel keeps both texts, Overwrite writes.
TEST_F(AppPasses, AnOutsideChangeIsWrittenOverOnlyWhenTheUserSaysSo) {
    const fs::path a = file("a.rkt", "#lang racket\n");
    auto app = make({a});
    app->settings.autosave = true;
    app->settings.autosave_delay_ms = 1000;
    Document& doc = *app->docs.documents[0];
    type_at_end(doc, "(mine)");
    // A time another than the one read: the file changed under the editor.
    doc.file_stamp->mtime = FileTime{1, 0};
    std::ofstream(a) << "#lang racket\n(theirs)\n";
    frame(*app, 0.0);
    for (int i = 0; i < 50; ++i) frame(*app, 1.0 + i * 0.05);
    EXPECT_EQ(read_file(a), "#lang racket\n(theirs)\n");
    EXPECT_EQ(std::count_if(app->toasts.toasts.begin(), app->toasts.toasts.end(),
                            [](const Toast& t) { return t.text.starts_with("Autosave skipped"); }),
              1);
    EXPECT_FALSE(app->modal.is_open());  // autosave asks nothing

    execute_command(*app, Command{"Save"});
    ASSERT_TRUE(app->modal.is<OverwriteModal>());
    answer_overwrite(*app, *app->modal.get<OverwriteModal>(), false);
    EXPECT_EQ(read_file(a), "#lang racket\n(theirs)\n");
    EXPECT_TRUE(doc.modified());

    // Save All asks the same; Overwrite writes the editor's text.
    app->modal = Modal{};
    execute_command(*app, Command{"SaveAll"});
    ASSERT_TRUE(app->modal.is<OverwriteModal>());
    const OverwriteModal asked = *app->modal.get<OverwriteModal>();
    app->modal = Modal{};
    answer_overwrite(*app, asked, true);
    EXPECT_EQ(read_file(a), "#lang racket\n(mine)");
    EXPECT_FALSE(doc.modified());
}

// Another program's change that leaves the file's time as the program's
// save set it (a file system with whole-second times, a file moved or linked
// in with an equal time): an unedited tab takes it, and Save after an edit
// asks before writing over it.
TEST_F(AppPasses, AChangeUnderAnEqualTimeIsSeen) {
    // Gives `p` the modification time `like` has.
    const auto same_time = [](const fs::path& p, const fs::path& like) {
        struct stat st {};
        ASSERT_EQ(::stat(like.c_str(), &st), 0);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    };
    struct Case {
        const char* name;
        // Changes `file` (saved as "#lang racket\n(ours)") under the editor; the
        // text it then holds.
        std::function<std::string(const fs::path& file, const fs::path& dir)> change;
    };
    const Case cases[] = {
        {"a write of the same size just after the save",
         [&](const fs::path& f, const fs::path&) {
             const fs::path saved = f.string() + ".time";
             std::ofstream(saved) << "";
             same_time(saved, f);
             write(f, "#lang racket\n(them)");
             same_time(f, saved);
             return std::string("#lang racket\n(them)");
         }},
        {"a longer write just after the save",
         [&](const fs::path& f, const fs::path&) {
             const fs::path saved = f.string() + ".time";
             std::ofstream(saved) << "";
             same_time(saved, f);
             write(f, "#lang racket\n(define formatted 1)\n");
             same_time(f, saved);
             return std::string("#lang racket\n(define formatted 1)\n");
         }},
        {"a file moved in with an equal time",
         [&](const fs::path& f, const fs::path& dir) {
             const fs::path other = dir / "v2";
             write(other, "#lang racket\n(v2!)");
             same_time(other, f);
             fs::rename(other, f);
             return std::string("#lang racket\n(v2!)");
         }},
        {"a link to another file with an equal time",
         [&](const fs::path& f, const fs::path& dir) {
             const fs::path other = dir / "other.rkt";
             write(other, "#lang racket\n(other)");
             same_time(other, f);
             fs::remove(f);
             fs::create_symlink(other, f);
             return std::string("#lang racket\n(other)");
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = root_ / ("equal-time-" + std::to_string(n++));
        fs::create_directories(dir);
        const fs::path a = file((dir.filename() / "a.rkt").string(), "#lang racket\n");
        for (const bool edited : {false, true}) {
            SCOPED_TRACE(edited ? "edited after the change" : "unedited");
            if (fs::is_symlink(a)) fs::remove(a);
            write(a, "#lang racket\n");
            auto app = make({a});
            ASSERT_EQ(app->docs.documents.size(), 1u);
            Document& doc = *app->docs.documents[0];
            type_at_end(doc, "(ours)");
            execute_command(*app, Command{"Save"});
            ASSERT_EQ(read_file(a), "#lang racket\n(ours)");
            ASSERT_FALSE(doc.modified());
            frame(*app, 0.0);
            const std::string theirs = c.change(a, dir);
            if (!edited) {
                // The folder's watch reports it; the tab takes the file's text.
                EXPECT_TRUE(test::wait_until(
                    [&] {
                        frame(*app, 0.1);
                        return doc.definitions.buffer.text() == theirs;
                    },
                    std::chrono::seconds(10)))
                    << doc.definitions.buffer.text();
                EXPECT_FALSE(doc.modified());
                continue;
            }
            type_at_end(doc, "(more)");
            EXPECT_TRUE(changed_by_another_program(doc));
            execute_command(*app, Command{"Save"});
            EXPECT_TRUE(app->modal.is<OverwriteModal>());
            EXPECT_EQ(read_file(a), theirs);
            EXPECT_TRUE(doc.modified());
        }
    }
}

// The program's own save, looked at again within the same second, is no
// change: no question, no reload.
TEST_F(AppPasses, TheProgramsOwnSaveIsNoOutsideChange) {
    const fs::path a = file("own.rkt", "#lang racket\n");
    auto app = make({a});
    Document& doc = *app->docs.documents[0];
    for (int i = 0; i < 3; ++i) {
        type_at_end(doc, "(x)");
        execute_command(*app, Command{"Save"});
        EXPECT_FALSE(app->modal.is_open());
        EXPECT_FALSE(doc.modified());
        EXPECT_FALSE(changed_by_another_program(doc));
    }
    EXPECT_EQ(read_file(a), "#lang racket\n(x)(x)(x)");
}

TEST_F(AppPasses, SessionFileAtMostOnceASecondAndOnlyOnChange) {
    auto app = make();
    const fs::path session = config_ / "session.json";
    frame(*app, 0.5);
    EXPECT_FALSE(fs::exists(session));
    frame(*app, 1.0);
    ASSERT_TRUE(fs::exists(session));
    EXPECT_EQ(read_file(session), app->session_snapshot().to_json());

    fs::remove(session);
    frame(*app, 2.5);  // a second later, but the text did not change
    EXPECT_FALSE(fs::exists(session));

    open_file(*app, file("a.rkt", "#lang racket\n"));
    frame(*app, 3.0);  // changed, but within a second of the last attempt
    EXPECT_FALSE(fs::exists(session));
    frame(*app, 3.5);
    ASSERT_TRUE(fs::exists(session));
    EXPECT_NE(read_file(session).find("a.rkt"), std::string::npos);

    // App::save writes even an unchanged text.
    fs::remove(session);
    app->save();
    EXPECT_TRUE(fs::exists(session));
}

// A change refused while settings.json did not read is written by the
// program's own periodic save once the user mends the file (or deletes it),
// without another change, so quitting does not lose it.
TEST_F(AppPasses, HeldSettingsAreWrittenOnceTheFileIsMended) {
    const fs::path file = config_ / "settings.json";
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "mended");
        write(file, "// mine\n{\"theme\": \"One Dark\"}\n");
        auto app = make();
        app->settings = Settings::load();
        write(file, "// mine\n{\"theme\": \"One Dark\" broken}\n");
        app->settings.vim_mode = !app->settings.vim_mode;
        const bool wanted = app->settings.vim_mode;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(app->settings.save(), std::errc::operation_canceled);
        EXPECT_TRUE(settings_changes_held());
        app->save();  // still broken: nothing written
        (void)::testing::internal::GetCapturedStderr();
        EXPECT_NE(read_file(file).find("broken"), std::string::npos);

        if (deleted) fs::remove(file);
        else write(file, "// mine\n{\"theme\": \"One Dark\"}\n");
        app->save();
        EXPECT_FALSE(settings_changes_held());
        const std::string text = read_file(file);
        if (!deleted) {
            EXPECT_TRUE(text.starts_with("// mine\n")) << text;
        }
        auto back = Settings::deserialize(strip_jsonc(text));
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(back->vim_mode, wanted);
    }
}

// ---------------------------------------------------------------------------
// Interface pass
// ---------------------------------------------------------------------------

TEST(ShortcutPass, ModifiersMatchExactly) {
    const std::vector<CommandSpec> table = {
        {"Go to File", "Go", "", "QuickOpen", Shortcut{ctrl(), gui::Key::P}},
        {"No shortcut", "Go", "", "GoToLine", std::nullopt},
        {"Palette", "Go", "", "Palette", Shortcut{ctrl_shift(), gui::Key::P}},
        {"Next Problem", "Go", "", "NextProblem", Shortcut{{}, gui::Key::F8}},
    };
    const std::vector<ShortcutRow> rows = sorted_shortcut_rows(table);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].command, Command{"Palette"});
    EXPECT_EQ(rows[1].command, Command{"QuickOpen"});
    EXPECT_EQ(rows[2].command, Command{"NextProblem"});

    struct Case {
        gui::Modifiers mods;
        gui::Key key;
        std::vector<Command> fired;
    };
    gui::Modifiers ctrl_alt = ctrl();
    ctrl_alt.alt = true;
    gui::Modifiers shift;
    shift.shift = true;
    const Case cases[] = {
        {ctrl_shift(), gui::Key::P, {Command{"Palette"}}},
        {ctrl(), gui::Key::P, {Command{"QuickOpen"}}},
        {ctrl_alt, gui::Key::P, {}},     // an extra Alt is another chord
        {{}, gui::Key::P, {}},           // Control must be there
        {ctrl(), gui::Key::F8, {}},      // and must not be extra
        {shift, gui::Key::F8, {}},       // nor an extra Shift
        {{}, gui::Key::F8, {Command{"NextProblem"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        gui::Input input;
        input.events = {gui::key_event(c.key, true, c.mods)};
        EXPECT_EQ(take_shortcuts(rows, input), c.fired);
    }

    // Two chords in one frame each fire their own row, and a chord pressed
    // twice in a busy frame fires twice; the real rows are sorted by count.
    gui::Input twice;
    twice.events = {gui::key_event(gui::Key::P, true, ctrl()), gui::key_event(gui::Key::P, true, ctrl_shift())};
    EXPECT_EQ(take_shortcuts(rows, twice), (std::vector<Command>{Command{"Palette"}, Command{"QuickOpen"}}));
    gui::Input repeated;
    repeated.events = {gui::key_event(gui::Key::P, true, ctrl()), gui::key_event(gui::Key::P, false, ctrl()),
                       gui::key_event(gui::Key::P, true, ctrl())};
    EXPECT_EQ(take_shortcuts(rows, repeated), (std::vector<Command>{Command{"QuickOpen"}, Command{"QuickOpen"}}));
    const std::vector<ShortcutRow> real = sorted_shortcut_rows(command_table());
    for (std::size_t i = 1; i < real.size(); ++i)
        EXPECT_GE(modifier_count(real[i - 1].shortcut.mods), modifier_count(real[i].shortcut.mods));
}

// A press a shortcut took types nothing: the text the window reported for it
// goes with it, while text of the next press stays.
TEST(ShortcutPass, TheTakenPressTypesNothing) {
    gui::Modifiers ctrl_alt = ctrl();
    ctrl_alt.alt = true;
    gui::Input input;
    input.events = {gui::key_event(gui::Key::Semicolon, true, ctrl_alt), gui::text_event(";"),
                    gui::key_event(gui::Key::Semicolon, false, ctrl_alt), gui::key_event(gui::Key::A, true),
                    gui::text_event("a")};
    EXPECT_EQ(take_shortcut_commands(input), std::vector<Command>{Command{"CommentOutWithDatum"}});
    EXPECT_TRUE(input.events[1].consumed);
    EXPECT_FALSE(input.events[4].consumed);
    // A press with no text of its own leaves the next press's text alone.
    gui::Input bare;
    bare.events = {gui::key_event(gui::Key::S, true, ctrl()), gui::key_event(gui::Key::B, true), gui::text_event("b")};
    EXPECT_EQ(take_shortcut_commands(bare), std::vector<Command>{Command{"Save"}});
    EXPECT_FALSE(bare.events[2].consumed);
}

// With the definitions editor or the Interactions input focused, the chords
// that editor binds exactly are its own; Ctrl+G stays Go to Line, and chords
// it binds loosely stay the application's. No command has Ctrl+Shift+K or
// Ctrl+Alt+T, which edit code in both editors.
TEST(ShortcutPass, TheFocusedEditorKeepsTheChordsItBindsExactly) {
    gui::Modifiers ctrl_alt = ctrl();
    ctrl_alt.alt = true;
    struct Case {
        gui::Modifiers mods;
        gui::Key key;
        std::vector<Command> elsewhere, in_editor;
    } cases[] = {
        {ctrl_shift(), gui::Key::K, {}, {}},
        {ctrl_alt, gui::Key::T, {}, {}},
        {ctrl_alt, gui::Key::Semicolon, {Command{"CommentOutWithDatum"}}, {}},
        {ctrl_alt, gui::Key::Slash, {Command{"CommentOutWithBox"}}, {}},
        {ctrl(), gui::Key::G, {Command{"GoToLine"}}, {Command{"GoToLine"}}},
        {ctrl_shift(), gui::Key::F, {Command{"ShowSearch"}}, {Command{"ShowSearch"}}},  // the editor's Ctrl+F takes any Shift
        {ctrl(), gui::Key::K, {Command{"Kill"}}, {Command{"Kill"}}},
        {ctrl(), gui::Key::Tab, {Command{"NextTab"}}, {Command{"NextTab"}}},
        {ctrl_alt, gui::Key::K, {}, {}},    // no longer Kill Program with an extra Alt
        {ctrl_shift(), gui::Key::L, {}, {}},  // nor Choose Language with an extra Shift
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(gui::key_name(c.key)));
        for (ShortcutFocus focus : {ShortcutFocus::Other, ShortcutFocus::Editor, ShortcutFocus::Interactions}) {
            SCOPED_TRACE(static_cast<int>(focus));
            const std::vector<Command>& want = focus == ShortcutFocus::Other ? c.elsewhere : c.in_editor;
            gui::Input input;
            input.events = {gui::key_event(c.key, true, c.mods)};
            EXPECT_EQ(take_shortcut_commands(input, focus), want);
            EXPECT_EQ(input.events[0].consumed, !want.empty());
        }
    }
}

// While a terminal has the keyboard, Ctrl+Shift+C and Ctrl+Shift+V are its
// copy and paste and Ctrl with a letter its own; the other chords stay the
// program's (Ctrl+Shift+P the palette, Ctrl+Tab the next tab).
TEST(ShortcutPass, ATerminalKeepsItsClipboardAndControlChords) {
    struct Case {
        gui::Modifiers mods;
        gui::Key key;
        std::vector<Command> elsewhere, in_terminal;
    } cases[] = {
        {ctrl_shift(), gui::Key::C, {Command{"CheckSyntax"}}, {}},
        {ctrl_shift(), gui::Key::V, {Command{"Visualize"}}, {}},
        {ctrl(), gui::Key::K, {Command{"Kill"}}, {}},
        {ctrl_shift(), gui::Key::P, {Command{"Palette"}}, {Command{"Palette"}}},
        {ctrl(), gui::Key::Tab, {Command{"NextTab"}}, {Command{"NextTab"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(gui::key_name(c.key)));
        for (ShortcutFocus focus : {ShortcutFocus::Other, ShortcutFocus::Terminal}) {
            const std::vector<Command>& want = focus == ShortcutFocus::Terminal ? c.in_terminal : c.elsewhere;
            gui::Input input;
            input.events = {gui::key_event(c.key, true, c.mods)};
            EXPECT_EQ(take_shortcut_commands(input, focus), want);
        }
    }
}

// A chord a menu, the palette or a tooltip shows for a command never does
// something else in a focused editor: the only rows whose chords an editor
// keeps are the two comment commands, which the editor's own chords match.
TEST(ShortcutPass, NoShownChordEditsCodeInAFocusedEditor) {
    for (const ShortcutRow& row : sorted_shortcut_rows(command_table()))
        for (auto mode : {editor_view::BindingMode::Definitions, editor_view::BindingMode::Interactions}) {
            if (!editor_keeps_chord(row, mode)) continue;
            EXPECT_TRUE(row.command == Command{"CommentOutWithBox"} || row.command == Command{"CommentOutWithDatum"})
                << command_spec(row.command).label << " shows a chord the editor takes";
        }
}

TEST_F(AppPasses, SaveAsChordFiresOnlyItsRowAndNothingFiresUnderAModal) {
    const fs::path a = file("a.rkt", "#lang racket\n");
    auto app = make({a});
    type_at_end(*app->docs.documents[0], "(x)");

    frame(*app, 0.1, {gui::key_event(gui::Key::S, true, ctrl_shift())});
    EXPECT_EQ(dialogs_.save_requests.size(), 1u);  // Save As asked for a path (and was cancelled)
    EXPECT_EQ(read_file(a), "#lang racket\n");    // plain Save did not run

    app->modal = QuitModal{};
    frame(*app, 0.2, {gui::key_event(gui::Key::S, true, ctrl())});
    EXPECT_EQ(read_file(a), "#lang racket\n");
    EXPECT_TRUE(app->modal.is<QuitModal>());  // unanswered: kept

    app->modal = Modal{};
    frame(*app, 0.3, {gui::key_event(gui::Key::S, true, ctrl())});
    EXPECT_EQ(read_file(a), "#lang racket\n(x)");
}

TEST_F(AppPasses, CloseTabConfirmation) {
    const fs::path a = file("a.rkt", "#lang racket\n");
    auto app = make({a});
    Document& doc = *app->docs.documents[0];
    const std::uint64_t id = doc.doc_id;
    type_at_end(doc, "(x)");
    close_document(*app, id, false);
    ASSERT_TRUE(app->modal.is<CloseTabModal>());
    EXPECT_EQ(app->modal.get<CloseTabModal>()->doc_id, id);
    EXPECT_EQ(app->docs.documents.size(), 1u);

    // Escape drops the question; the tab stays, modified.
    frame(*app, 0.1, {gui::key_event(gui::Key::Escape, true)});
    EXPECT_FALSE(app->modal.is_open());
    ASSERT_EQ(app->docs.documents.size(), 1u);
    EXPECT_TRUE(app->docs.documents[0]->modified());

    // Save, then close.
    answer_close_tab(*app, id, ConfirmAnswer::Save);
    EXPECT_TRUE(app->docs.documents.empty());
    EXPECT_EQ(read_file(a), "#lang racket\n(x)");
}

// The tools keep their state of a document beside it, by id: closing the tab
// drops that state at the next pass (a runner with it), parking the tab's
// project keeps it.
TEST_F(AppPasses, ClosingATabDropsItsToolState) {
    auto app = make({file("a.rkt", "#lang racket\n"), file("b.rkt", "#lang racket\n")});
    ASSERT_EQ(app->docs.documents.size(), 2u);
    const std::uint64_t a = app->docs.documents[0]->doc_id, b = app->docs.documents[1]->doc_id;
    app->visualizers.of(a).emplace();
    app->visualizers.of(b).emplace();
    test::FakeBackendFolder fake;
    test::write_all(fake.dir.path / "runner.rkt", "exec sleep 30\n");
    auto runner = spawn_runner(*fake.env);
    ASSERT_TRUE(runner);
    const pid_t pid = runner->backend.pid();
    app->racket_tools().state_of(a).run_session.emplace(std::move(*runner));
    app->racket_tools().state_of(b).history = {"(+ 1 2)"};
    frame(*app, 0.1);
    ASSERT_NE(app->visualizers.find(a), nullptr);
    ASSERT_TRUE(app->racket_tools().docs.contains(a));
    ASSERT_EQ(::kill(pid, 0), 0);

    close_document(*app, a, true);
    frame(*app, 0.2);
    EXPECT_EQ(app->visualizers.find(a), nullptr);
    EXPECT_EQ(app->visualizers.by_doc.count(a), 0u);
    ASSERT_NE(app->visualizers.find(b), nullptr);
    EXPECT_FALSE(app->racket_tools().docs.contains(a));
    EXPECT_TRUE(test::wait_until([&] { return ::kill(pid, 0) != 0 || test::process_state(pid) == 'Z'; },
                                 std::chrono::seconds(5)))
        << "the closed tab's runner still runs";
    EXPECT_EQ(app->racket_tools().state_of(b).history, std::vector<std::string>{"(+ 1 2)"});

    // A folder opened in a new tab parks `b`; its state stays.
    const fs::path folder = root_ / "other";
    fs::create_directories(folder);
    app->open_folder(folder);
    frame(*app, 0.3);
    ASSERT_FALSE(app->docs.find(b));
    EXPECT_TRUE(app->holds_document(b));
    EXPECT_NE(app->visualizers.find(b), nullptr);
    ASSERT_TRUE(app->racket_tools().docs.contains(b));
    EXPECT_EQ(app->racket_tools().docs.at(b).history, std::vector<std::string>{"(+ 1 2)"});
}

TEST_F(AppPasses, QuitAnswers) {
    const fs::path a = file("a.rkt", "#lang racket\n");
    auto app = make({a});
    type_at_end(*app->docs.documents[0], "(x)");
    app->restart_requested = true;
    answer_quit(*app, ConfirmAnswer::Cancel);
    EXPECT_FALSE(app->restart_requested);
    EXPECT_FALSE(app->quit_confirmed);

    // Save All & Quit saves every tab's documents and returns to the noted tab.
    app->projects.push_back(Project{42, std::nullopt, {}, 0, nullptr});
    app->switch_project(1);
    const fs::path b = file("b.rkt", "#lang racket\n");
    open_file(*app, b);
    type_at_end(*app->docs.documents[0], "(y)");
    answer_quit(*app, ConfirmAnswer::Save);
    EXPECT_TRUE(app->quit_confirmed);
    EXPECT_EQ(app->current_project, 1u);
    EXPECT_EQ(read_file(a), "#lang racket\n(x)");
    EXPECT_EQ(read_file(b), "#lang racket\n(y)");

    // Nothing left unsaved when the dialog would show: it closes at once.
    app->quit_confirmed = false;
    app->modal = QuitModal{};
    frame(*app, 0.1);
    EXPECT_TRUE(app->quit_confirmed);
    EXPECT_FALSE(app->modal.is_open());
}

TEST_F(AppPasses, ToastsStackAndExpireTogether) {
    auto app = make();
    frame(*app, 1.0);
    for (const char* text : {"one", "two", "three"}) push_toast(app->toasts, text, ToastKind::Info);
    app->toasts.toasts.push_back(Toast{"for good", kToastNever, ToastKind::Failure});
    frame(*app, 1.5);  // raised at 1.0, first drawn now: their 3.5 s count from here
    frame(*app, 4.9);
    EXPECT_EQ(app->toasts.toasts.size(), 4u);
    frame(*app, 5.0);
    ASSERT_EQ(app->toasts.toasts.size(), 1u);
    EXPECT_EQ(app->toasts.toasts[0].text, "for good");
    frame(*app, 1e6);
    EXPECT_EQ(app->toasts.toasts.size(), 1u);
}

}  // namespace
}  // namespace vandrel
