// Project tabs on the App without a window: opening folders, switching,
// closing, the tab descriptions, the Files panel, the reload of files that
// changed on disk through the live workspace, folders from the command line
// and drops, and showing a folder in the file manager.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_modals.h"
#include "app/app_projects.h"
#include "support/app_frames.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/wait.h"
#include "racket_ui/state.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;

// Fixture for driving an App by hand: its time and its handling of events move on through the
// frames a test runs. Waiting for a change on disk therefore means running frames, not sleeping.
class ProjectTabs : public test::AppFrames {
protected:
    // The folder is made first because canonical() fails on a missing path. The canonical form is
    // returned since tests compare it with a workspace root by ==, which compares the path text
    // and does not resolve links.
    fs::path folder(const std::string& name) {
        const fs::path p = root_ / name;
        fs::create_directories(p);
        return fs::canonical(p);
    }
    static std::vector<std::uint64_t> ids(const App& app) {
        std::vector<std::uint64_t> out;
        for (const Project& p : app.projects) out.push_back(p.id);
        return out;
    }
    // Goes through project_tab_infos, so the tests compare the titles handed to the tab strip and
    // not only the stored folders.
    static std::vector<std::string> titles(const App& app) {
        std::vector<std::string> out;
        for (const ProjectTabInfo& t : project_tab_infos(app)) out.push_back(t.title);
        return out;
    }
    // Three tabs with folders a, b and c, the last current.
    std::unique_ptr<App> three_tabs() {
        // A new App starts with one empty tab and the first folder fills it, so three opens give
        // exactly the indices 0, 1 and 2.
        auto app = make();
        for (const char* n : {"a", "b", "c"}) app->open_folder(folder(n));
        return app;
    }
    // Frames until `cond` holds (the watcher's events come on their own thread).
    bool frames_until(App& app, const std::function<bool()>& cond) {
        // Two clocks run here: each poll moves the App's time on by 0.02 s, while the 10 s limit
        // is real time. A frame runs before each look at `cond`, so a condition may depend on work
        // that only a frame does.
        return test::wait_until([&] {
            frame(app, t_ += 0.02);
            return cond();
        }, 10s);
    }
    // Appends `text` to `file` from another process.
    static void append_elsewhere(const fs::path& file, const std::string& text) {
        // Between fork and exec the child calls nothing but execl and _exit, as the parent may
        // have other threads whose locks the child would inherit. The text and the path travel as
        // $1 and $2 ("sh" is $0), so the shell does not parse quotes or spaces in them.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", "printf '%s' \"$1\" >> \"$2\"", "sh", text.c_str(), file.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only when execl failed. _exit skips the exit handlers and stream buffers
            // copied from the parent, and status 127 fails the check below.
            _exit(127);
        }
        // Waiting for the child means the bytes are in the file when this returns, so appends made
        // one after another reach the disk in that order.
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The time given to the latest frame, in seconds. Tests advance it with `t_ +=` so it never
    // runs backwards within a test, which timed work such as the autosave delay relies on.
    double t_ = 0;
};

TEST_F(ProjectTabs, TheFirstTabOfAProcessHasIdOne) {
    // A fresh process, so no tab was made before. That process ran its own
    // SetUp and never reaches TearDown: it removes its folder itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto app = make();
            const bool first = app->projects.at(0).id == 1;
            app.reset();
            std::error_code ec;
            fs::remove_all(root_, ec);
            std::_Exit(first ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(ProjectTabs, OpeningFolders) {
    auto app = make();
    const fs::path a = folder("alpha"), b = folder("beta");
    // Kept to show that the empty tab is filled in place: a replaced tab would have another id.
    const std::uint64_t first = app->projects[0].id;

    // One empty tab: the folder fills it.
    app->open_folder(a);
    ASSERT_EQ(app->projects.size(), 1u);
    EXPECT_EQ(app->projects[0].id, first);
    ASSERT_TRUE(app->workspace);
    EXPECT_EQ(app->workspace->root, a);
    EXPECT_EQ(titles(*app), std::vector<std::string>{"alpha"});
    ASSERT_FALSE(app->recents.projects.empty());
    EXPECT_EQ(app->recents.projects[0].path, a);

    // A second folder adds a tab and parks the first with its workspace and documents.
    open_file(*app, file("alpha/x.rkt", "#lang racket\n"));
    // Only compared, to show that the same Workspace object is parked and comes back on the
    // switch, not a second one opened on the same folder.
    Workspace* alpha_ws = app->workspace.get();
    app->open_folder(b);
    ASSERT_EQ(app->projects.size(), 2u);
    EXPECT_EQ(app->current_project, 1u);
    EXPECT_EQ(app->projects[0].parked_workspace.get(), alpha_ws);
    ASSERT_EQ(app->projects[0].documents.size(), 1u);
    // `docs` holds the documents of the current tab alone. Alpha's document moved to its parked
    // tab, so beta starts with none.
    EXPECT_TRUE(app->docs.documents.empty());
    EXPECT_EQ(app->workspace->root, b);
    EXPECT_EQ(titles(*app), (std::vector<std::string>{"alpha", "beta"}));

    // Another tab's folder: a switch, and it is the most recent project again.
    app->open_folder(a);
    EXPECT_EQ(app->projects.size(), 2u);
    EXPECT_EQ(app->current_project, 0u);
    EXPECT_EQ(app->workspace.get(), alpha_ws);
    ASSERT_EQ(app->docs.documents.size(), 1u);
    EXPECT_EQ(app->recents.projects[0].path, a);
    const std::string recent = read_file(config_ / "recent.json");
    EXPECT_LT(recent.find("alpha"), recent.find("beta")) << recent;

    // The current tab's folder again: only the Files panel shows.
    app->layout.left.open = false;
    app->layout.left.active = 0;
    // Files sits at index 1 while index 0 is active and the dock is closed, so showing the panel
    // takes both steps: opening the dock and selecting index 1.
    app->layout.left.items = {PanelKind::Outline, PanelKind::Files};
    app->open_folder(a);
    EXPECT_EQ(app->projects.size(), 2u);
    EXPECT_EQ(app->workspace.get(), alpha_ws);
    EXPECT_TRUE(app->layout.left.open);
    EXPECT_EQ(app->layout.left.active, 1u);
    // No dock has it: it joins the left dock.
    app->layout.left.items = {PanelKind::Outline};
    app->layout.left.open = false;
    // Files must leave the right dock as well, or it would still have a place there and the case
    // of a panel without a dock would not arise.
    app->layout.right.items.erase(std::remove(app->layout.right.items.begin(), app->layout.right.items.end(),
                                              PanelKind(PanelKind::Files)),
                                  app->layout.right.items.end());
    app->open_folder(a);
    EXPECT_EQ(app->layout.left.items, (std::vector<PanelKind>{PanelKind::Outline, PanelKind::Files}));
    EXPECT_EQ(app->layout.left.active, 1u);
    EXPECT_TRUE(app->layout.left.open);
}

TEST_F(ProjectTabs, AnUntitledDocumentMakesTheTabNonEmpty) {
    auto app = make();
    new_untitled_document(*app);
    app->open_folder(folder("p"));
    // The folder did not reuse the tab: the untitled document is parked in tab 0, which still has
    // no folder, and the folder got tab 1.
    ASSERT_EQ(app->projects.size(), 2u);
    EXPECT_EQ(app->projects[0].documents.size(), 1u);
    EXPECT_FALSE(app->projects[0].folder);
}

TEST_F(ProjectTabs, TheRestoredActiveIndexIsClamped) {
    struct Case {
        std::size_t documents, parked_active, active;
    };
    // With two documents a parked index of 5 becomes 1, the last one; with none it becomes 0; with
    // three an index of 1 is in range and stays.
    for (const Case c : {Case{2, 5, 1}, Case{0, 5, 0}, Case{3, 1, 1}}) {
        SCOPED_TRACE(c.documents);
        auto app = make();
        for (std::size_t i = 0; i < c.documents; ++i) new_untitled_document(*app);
        // An empty second tab, there only so that tab 0 can be parked and come back.
        app->projects.push_back(Project{next_project_id(), std::nullopt, {}, 0, nullptr});
        app->switch_project(1);
        // Set only once tab 0 is parked: the index of a current tab lives in
        // `docs.active_document`, and the switch back takes it from here.
        app->projects[0].active_document = c.parked_active;
        app->switch_project(0);
        EXPECT_EQ(app->docs.active_document, c.active);
        if (c.documents > 0) {
            EXPECT_TRUE(app->docs.documents[c.active]->definitions.focus_request);
        }
    }
}

TEST_F(ProjectTabs, SwitchingChecksChangedDocumentsAtOnce) {
    auto app = make();
    new_untitled_document(*app);
    Document& doc = *app->docs.documents[0];
    test::type_at_end(doc, "(x)");
    // Stands for a check still running when the tab is parked. After the return it must no longer
    // count as running, or the document would wait for an answer meant for its time before the
    // switch.
    doc_state(*app, doc).check_in_flight = 7;
    // The document moves out of `docs` and back during the two switches, so it is looked up again
    // by id.
    const std::uint64_t doc_id = doc.doc_id;
    app->open_folder(folder("p"));
    app->switch_project(0);
    Document* back = app->docs.find(doc_id);
    ASSERT_TRUE(back);
    EXPECT_FALSE(doc_state(*app, *back).check_in_flight);
    EXPECT_TRUE(doc_state(*app, *back).check_pending);
    // A due time of 0 is not later than any frame's time, so the pending check does not wait out a
    // typing delay.
    EXPECT_EQ(doc_state(*app, *back).check_due, 0);
}

TEST_F(ProjectTabs, ClosingTabs) {
    struct Case {
        const char* name;
        std::size_t current, close;
        std::vector<std::string> left;
        std::string current_after;
    };
    // The tabs are a, b and c at 0, 1 and 2. Closing b while it is current lets c slide into index
    // 1 and become current; closing c falls back to b. Closing a while c is current moves the
    // current index from 2 to 1, still c. Index 3 names no tab and changes nothing.
    const Case cases[] = {
        {"current middle", 1, 1, {"a", "c"}, "c"},
        {"current last", 2, 2, {"a", "b"}, "b"},
        {"before the current", 2, 0, {"b", "c"}, "c"},
        {"after the current", 0, 2, {"a", "b"}, "a"},
        {"out of range", 1, 3, {"a", "b", "c"}, "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = three_tabs();
        app->switch_project(c.current);
        app->close_project(c.close, false);
        EXPECT_EQ(titles(*app), c.left);
        EXPECT_EQ(project_display_name(*app, app->current_project), c.current_after);
        ASSERT_TRUE(app->workspace);
        EXPECT_EQ(app->workspace->root.filename(), c.current_after) << "the live workspace is the current tab's";
    }
}

TEST_F(ProjectTabs, ClosingTheOnlyTabEmptiesIt) {
    auto app = make();
    app->open_folder(folder("only"));
    open_file(*app, file("only/x.rkt", "#lang racket\n"));
    const std::uint64_t old = app->projects[0].id;
    app->close_project(0, false);
    ASSERT_EQ(app->projects.size(), 1u);
    // A new id means the tab was replaced by a fresh one, so nothing that remembers the old id can
    // take the empty tab for it.
    EXPECT_NE(app->projects[0].id, old);
    EXPECT_FALSE(app->projects[0].folder);
    EXPECT_FALSE(app->workspace);
    EXPECT_TRUE(app->docs.documents.empty());
    EXPECT_EQ(titles(*app), std::vector<std::string>{"Untitled"});
}

TEST_F(ProjectTabs, ClosingATabWithUnsavedWorkAsksFirst) {
    auto app = make();
    app->open_folder(folder("a"));
    open_file(*app, file("a/x.rkt", "#lang racket\n"));
    test::type_at_end(*app->docs.documents[0], "(edit)");
    app->open_folder(folder("b"));
    ASSERT_EQ(app->current_project, 1u);
    EXPECT_TRUE(project_tab_infos(*app)[0].modified);
    EXPECT_FALSE(project_tab_infos(*app)[1].modified);

    // The unsaved tab is parked when it is asked to close. It becomes current first, so the
    // question appears over the documents it concerns, and both tabs stay until the answer.
    app->close_project(0, false);
    EXPECT_EQ(app->projects.size(), 2u);
    EXPECT_EQ(app->current_project, 0u);
    EXPECT_TRUE(app->modal.is<CloseProjectModal>());
    ASSERT_EQ(app->docs.documents.size(), 1u);

    // Discarding closes it, and the other tab's folder is live.
    answer_close_project(*app, app->current_project, ConfirmAnswer::Discard);
    EXPECT_EQ(titles(*app), std::vector<std::string>{"b"});
    EXPECT_EQ(app->workspace->root.filename(), "b");
}

TEST_F(ProjectTabs, Names) {
    EXPECT_EQ(Project{}.display_name(), "Untitled");
    Project root;
    root.folder = fs::path("/");
    EXPECT_EQ(root.display_name(), "/");
    // A trailing slash or "/." does not hide the last name. Paths that end in ".." or consist of
    // slashes have no name of their own and show whole. The lone byte E9 is not valid UTF-8, so it
    // is shown as the replacement character U+FFFD.
    const std::pair<const char*, const char*> names[] = {
        {"/home/me/proj", "proj"}, {"/home/me/proj/", "proj"}, {"/home/me/proj/.", "proj"}, {"proj", "proj"},
        {"/home/me/..", "/home/me/.."}, {"//", "//"}, {"/tmp/caf\xE9", "caf\uFFFD"},
    };
    for (const auto& [folder, title] : names) {
        Project p;
        p.folder = fs::path(folder);
        EXPECT_EQ(p.display_name(), title) << folder;
    }
}

TEST_F(ProjectTabs, FoldersFromTheCommandLineAndFromDropsOpenAsProjects) {
    const fs::path a = folder("cli"), b = folder("dropped");
    auto app = make({a});
    ASSERT_EQ(app->projects.size(), 1u);
    ASSERT_TRUE(app->workspace);
    EXPECT_EQ(app->workspace->root, a);

    gui::Event drop = gui::make_event(gui::EventKind::DropFile);
    drop.text = b.string();
    frame(*app, 0.1, {drop});
    ASSERT_EQ(app->projects.size(), 2u);
    EXPECT_EQ(app->workspace->root, b);
    // A folder must go the way of a project and not that of a dropped file, so no toast may
    // complain about it.
    for (const Toast& t : app->toasts.toasts) EXPECT_EQ(t.text.find("is a folder"), std::string::npos) << t.text;
}

TEST_F(ProjectTabs, SessionKeepsTheTabsAndTheirFolders) {
    const fs::path a = folder("a"), b = folder("b");
    const fs::path x = file("a/x.rkt", "#lang racket\n");
    {
        // The block ends the first App before the second starts, so the two never hold the same
        // folders and documents at once.
        auto app = make();
        app->open_folder(a);
        open_file(*app, x);
        app->open_folder(b);
        const Session s = app->session_snapshot();
        ASSERT_EQ(s.projects.size(), 2u);
        EXPECT_EQ(s.projects[0].project, a);
        // This tab is parked when the snapshot is taken, so its files come from the parked
        // documents and not from `docs`.
        EXPECT_EQ(s.projects[0].files, std::vector<fs::path>{x});
        EXPECT_EQ(s.projects[1].project, b);
        // The session also records the current tab's folder by itself, next to the list of tabs.
        EXPECT_EQ(s.project, b);
        EXPECT_EQ(s.current, 1u);
        write_session_file(s.to_json());
    }
    auto app = make();
    ASSERT_EQ(app->projects.size(), 2u);
    EXPECT_EQ(app->current_project, 1u);
    ASSERT_TRUE(app->workspace);
    EXPECT_EQ(app->workspace->root, b);
    ASSERT_TRUE(app->projects[0].parked_workspace) << "the folder opened as a workspace";
    EXPECT_EQ(app->projects[0].parked_workspace->root, a);
    ASSERT_EQ(app->projects[0].documents.size(), 1u);
}

TEST_F(ProjectTabs, OpenCloseAndRevealCommands) {
    const fs::path a = folder("picked");
    // One queued answer serves the first OpenFolder; the second finds the queue empty, which
    // counts as a cancelled dialog.
    dialogs_.folder_answers.push_back(a);
    auto app = make();
    execute_command(*app, Command{"OpenFolder"});
    ASSERT_EQ(dialogs_.folder_requests.size(), 1u);
    EXPECT_FALSE(dialogs_.folder_requests[0].folder);
    ASSERT_TRUE(app->workspace);
    EXPECT_EQ(app->workspace->root, a);
    execute_command(*app, Command{"OpenFolder"});  // cancelled: nothing
    EXPECT_EQ(app->projects.size(), 1u);
    // Closing the folder of the only tab leaves one tab without a folder, so the App is never
    // without a tab.
    execute_command(*app, Command{"CloseFolder"});
    EXPECT_FALSE(app->workspace);
    EXPECT_EQ(app->projects.size(), 1u);
}

// ---------------------------------------------------------------------------
// Files changed on disk, through the live workspace
// ---------------------------------------------------------------------------

TEST_F(ProjectTabs, AnAppendByAnotherProcessReloadsAsOneUndoStep) {
    const std::string old_text = "#lang racket\n(define a 1)\n";
    const fs::path dir = folder("w");
    const fs::path a = file("w/a.rkt", old_text);
    const fs::path b = file("w/b.rkt", "#lang racket\n(b)\n");
    auto app = make();
    app->open_folder(dir);
    open_file(*app, a);
    open_file(*app, b);
    // b has unsaved edits: they stay even though its file changes.
    test::type_at_end(*app->docs.documents[1], ";; mine\n");
    const std::string mine = app->docs.documents[1]->definitions.buffer.text();
    // A frame runs with both files open and before either changes, so the appends come as changes
    // to files the App already follows.
    frame(*app, t_ += 0.02);

    append_elsewhere(a, "(define z 2)\n");
    append_elsewhere(b, "(theirs)\n");
    // The reference outlives the reload because new text is put into the same buffer. That also
    // keeps its undo history, which the end of the test uses.
    editor::Buffer& buf = app->docs.documents[0]->definitions.buffer;
    ASSERT_TRUE(frames_until(*app, [&] { return buf.text() == old_text + "(define z 2)\n"; })) << buf.text();
    EXPECT_FALSE(app->docs.documents[0]->modified());
    EXPECT_EQ(app->docs.documents[1]->definitions.buffer.text(), mine);

    // The same file reported again without a change on disk is no change.
    const std::uint64_t version = buf.version;
    app->recheck_on_disk = {a};
    frame(*app, t_ += 0.02);
    // An equal version shows that not even a replacement by the same text took place. Such an edit
    // could add an undo step, and the single undo below would then not reach the old text.
    EXPECT_EQ(buf.version, version);

    // One undo takes away the whole appended line and lands on the text as first opened, so the
    // reload was a single step.
    ASSERT_TRUE(buf.undo());
    EXPECT_EQ(buf.text(), old_text);
}

TEST_F(ProjectTabs, AParkedTabsDocumentReloadsWhenItsTabIsCurrentAgain) {
    const fs::path one = folder("one"), two = folder("two");
    const fs::path a = file("one/a.rkt", "(a)\n");
    const fs::path b = file("two/b.rkt", "(b)\n");
    auto app = make();
    app->open_folder(one);
    open_file(*app, a);
    const std::uint64_t a_id = app->docs.documents[0]->doc_id;
    app->open_folder(two);
    open_file(*app, b);
    frame(*app, t_ += 0.02);

    append_elsewhere(a, "(parked)\n");
    append_elsewhere(b, "(live)\n");
    // Once the live tab's change arrived, the parked one's had its chance too.
    ASSERT_TRUE(frames_until(*app, [&] { return app->docs.documents[0]->definitions.buffer.text() == "(b)\n(live)\n"; }));
    ASSERT_EQ(app->projects[0].documents.size(), 1u);
    // A change to a parked tab's file is left alone: its documents are not in `docs`, and the old
    // text stays until the tab is current.
    EXPECT_EQ(app->projects[0].documents[0]->definitions.buffer.text(), "(a)\n");

    app->switch_project(0);
    Document* doc = app->docs.find(a_id);
    ASSERT_TRUE(doc);
    // The new text need not be there at the switch itself; it may take some frames. The document
    // is looked up by id at each poll.
    EXPECT_TRUE(frames_until(*app, [&] { return app->docs.find(a_id)->definitions.buffer.text() == "(a)\n(parked)\n"; }));
}

// Another program deletes an open file: the tab keeps the text as unsaved
// (closing and quitting ask, autosave does not write the file back), said
// once; the file back, the tab follows it again.
TEST_F(ProjectTabs, AFileDeletedByAnotherProgramIsUnsavedUntilItIsBack) {
    folder("d");
    const fs::path a = file("d/a.rkt", "#lang racket\n(a)\n");
    const fs::path b = file("d/b.rkt", "#lang racket\n(b)\n");
    auto app = make();
    app->settings.autosave = true;
    app->settings.autosave_delay_ms = 1000;
    // No project is opened on the folder, so following these files does not depend on a workspace.
    open_file(*app, a);
    open_file(*app, b);
    Document& doc_a = *app->docs.documents[0];
    Document& doc_b = *app->docs.documents[1];
    test::type_at_end(doc_b, "(mine)");
    frame(*app, t_ += 0.02);
    EXPECT_FALSE(doc_a.modified());

    fs::remove(a);
    fs::remove(b);
    // doc_a was never edited, so its modified state can come only from the deletion. doc_b was
    // modified before, so for it the flag itself is awaited.
    ASSERT_TRUE(frames_until(*app, [&] { return doc_a.modified() && doc_b.file_deleted; }));
    // Thirty frames of 0.1 s are 3 s of the App's time, three times the autosave delay of 1000 ms,
    // without waiting in real time.
    for (int i = 0; i < 30; ++i) frame(*app, t_ += 0.1);  // past the autosave delay
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    const auto told = [&](const std::string& name) {
        return std::count_if(app->toasts.toasts.begin(), app->toasts.toasts.end(), [&](const Toast& t) {
            return t.text == name + " was deleted on disk. Its text is kept here: Save to write the file again.";
        });
    };
    // The count is taken after all those frames, so exactly 1 also shows that the toast is not
    // repeated in each frame.
    EXPECT_EQ(told("a.rkt"), 1);
    EXPECT_EQ(told("b.rkt"), 1);
    EXPECT_EQ(std::count_if(app->toasts.toasts.begin(), app->toasts.toasts.end(),
                            [](const Toast& t) { return t.text.starts_with("Autosave skipped"); }),
              0);
    // True means the document needs an answer and stays open. doc_a is used again below, so it
    // must not have been closed here.
    EXPECT_TRUE(close_document(app->docs, doc_a.doc_id, false)) << "closed without a question";
    EXPECT_TRUE(any_unsaved(*app));

    // Back: the unedited tab takes the new text, the edited one keeps its own.
    test::write_file(a, "#lang racket\n(theirs)\n");
    test::write_file(b, "#lang racket\n(theirs)\n");
    ASSERT_TRUE(frames_until(*app, [&] { return doc_a.definitions.buffer.text() == "#lang racket\n(theirs)\n"; }));
    EXPECT_FALSE(doc_a.modified());
    // A separate wait, since the two files are reported independently and b's return may be seen
    // after a's.
    ASSERT_TRUE(frames_until(*app, [&] { return !doc_b.file_deleted; }));
    EXPECT_EQ(doc_b.definitions.buffer.text(), "#lang racket\n(b)\n(mine)");
    EXPECT_TRUE(doc_b.modified());
    // False means closed without a question, now that text and file agree. It comes last because
    // doc_a refers to a document that is gone after this.
    EXPECT_FALSE(close_document(app->docs, doc_a.doc_id, false));
}

// Another program empties an open file and writes it anew, keeping it open
// meanwhile: the tab takes the finished text once, its caret in place.
TEST_F(ProjectTabs, AFileRewrittenInPlaceReloadsOnceWhole) {
    folder("d");
    const fs::path a = file("d/a.rkt", "#lang racket\n(a)\n(b)\n(c)");
    auto app = make();
    // Held far longer than the test needs, so a loaded machine's slow frames
    // never let the writer's quiet time run out before it writes.
    app->document_watch.set_write_quiet(60s);
    open_file(*app, a);
    Document& doc = *app->docs.documents[0];
    editor::Buffer& buf = doc.definitions.buffer;
    // The first line with its newline takes 13 characters and "(a)" three, so the caret is at 16.
    // The rewrite changes only the last line, behind that position, so the caret must still be at
    // 16 afterwards.
    const CharPos end{std::string_view("#lang racket\n(a)").size()};  // of the second line
    buf.set_selections(editor::SelectionSet::single(end, end));
    frame(*app, t_ += 0.02);
    const std::uint64_t version = buf.version;

    // O_TRUNC empties the file at once while the descriptor stays open, which is the half-written
    // state the tab must not take over.
    const int fd = ::open(a.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Seen, and held for its writer.
    ASSERT_TRUE(frames_until(*app, [&] {
        const auto wait = app->document_watch.look_again_in();
        // More than 30 left of the 60 s set above shows that the App is holding back for the
        // writer and not merely between two short looks.
        return wait && *wait > 30;
    }));
    for (int i = 0; i < 5; ++i) frame(*app, t_ += 0.02);
    // Had the empty file been loaded in the meantime, the version would have moved.
    EXPECT_EQ(buf.version, version);
    const std::string text = "#lang racket\n(a)\n(b)\n(cc)";
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    // frames_until gives up after 10 s, well before the 60 s of quiet are over, so it is the
    // writer's close that must release the reload.
    ASSERT_TRUE(frames_until(*app, [&] { return buf.text() == text; })) << buf.text();
    EXPECT_EQ(buf.selection_set(), editor::SelectionSet::single(end, end));
    EXPECT_FALSE(doc.modified());
}

// Editors save by replacing the file (a rename over it, or a delete and a
// create): no deletion, the tab takes the new text.
TEST_F(ProjectTabs, AFileReplacedByAnotherProgramIsNoDeletion) {
    folder("d");
    const fs::path a = file("d/a.rkt", "#lang racket\n(a)\n");
    auto app = make();
    open_file(*app, a);
    Document& doc = *app->docs.documents[0];
    frame(*app, t_ += 0.02);
    // The new file is written beside the old one, so the rename stays within one file system and
    // the name always leads to a whole file, old or new.
    test::write_file(a.parent_path() / "a.rkt.tmp", "#lang racket\n(renamed)\n");
    fs::rename(a.parent_path() / "a.rkt.tmp", a);
    ASSERT_TRUE(frames_until(*app, [&] { return doc.definitions.buffer.text() == "#lang racket\n(renamed)\n"; }));
    // Here the name is missing for a moment, and a frame's look at the disk must not report that
    // gap as a deletion.
    fs::remove(a);
    test::write_file(a, "#lang racket\n(made)\n");
    ASSERT_TRUE(frames_until(*app, [&] { return doc.definitions.buffer.text() == "#lang racket\n(made)\n"; }));
    EXPECT_FALSE(doc.modified());
    for (const Toast& t : app->toasts.toasts) EXPECT_EQ(t.text.find("deleted"), std::string::npos) << t.text;
}

// ---------------------------------------------------------------------------
// The file manager
// ---------------------------------------------------------------------------

// Recent entries gone from disk leave the lists once the start's worker has
// looked (off the interface thread), and stay out of the next save.
TEST_F(ProjectTabs, RecentEntriesGoneFromDiskLeaveTheLists) {
    const fs::path kept = file("kept.rkt", "#lang racket\n");
    Recents saved;
    Recents::touch(saved.files, root_ / "gone.rkt", 1);
    Recents::touch(saved.files, kept, 2);
    Recents::touch(saved.projects, root_ / "gone-folder", 3);
    // save() returns an error, so false means the list was written. It must be on disk before
    // make(), as the App starts from it.
    ASSERT_FALSE(saved.save());
    auto app = make();
    ASSERT_TRUE(frames_until(*app, [&] { return app->recents.files.size() == 1; }));
    EXPECT_EQ(app->recents.files[0].path, kept);
    EXPECT_TRUE(app->recents.projects.empty());
    const fs::path opened = file("opened.rkt", "#lang racket\n");
    // Opening a file saves the recent files again. The list read back has the newest first and no
    // trace of the removed entry, so the removal was not confined to memory.
    open_file(*app, opened);
    std::vector<fs::path> on_disk;
    for (const RecentProject& e : Recents::load().files) on_disk.push_back(e.path);
    EXPECT_EQ(on_disk, (std::vector<fs::path>{opened, kept}));
}

TEST_F(ProjectTabs, RevealHandsTheFolderToTheOpenerAsOneArgument) {
    const fs::path bin = root_ / "bin";
    const fs::path log = root_ / "opener.log";
    // Stands in for the real opener and logs each argument in brackets on a line of its own, so a
    // path split at a space would show as several lines.
    test::write_executable(bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" +
                                                 log.string() + "'; done\n");
    test::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    const fs::path plain = folder("plain");
    const fs::path inside = file("plain/f.rkt", "");
    // Put into a shell command as it is, this name would end the quotes and run `touch x`. The two
    // checks for a file named x at the end show that no such command ran.
    const fs::path odd = folder("a'; touch x");
    const fs::path work = folder("cwd");
    const fs::path old_cwd = fs::current_path();
    // A relative `touch x` would land in the current folder, so that is made a known, empty one.
    // It belongs to the whole process and is put back below for the tests that follow.
    fs::current_path(work);

    struct Case {
        fs::path given, shown;
    };
    std::string want;
    for (const Case& c : {Case{plain, plain}, Case{inside, plain}, Case{odd, odd}}) {
        reveal_in_file_manager(c.given);
        // The log is only appended to, so the expected text grows too: after the second case it is
        // the plain folder's line twice, since a file is shown by its parent folder.
        want += "[" + c.shown.string() + "]\n";
        EXPECT_TRUE(test::wait_until([&] { return read_file(log) == want; }, 5s)) << read_file(log);
    }
    fs::current_path(old_cwd);
    EXPECT_FALSE(fs::exists(work / "x"));
    EXPECT_FALSE(fs::exists(root_ / "x"));
    // The parent is returned although it does not exist either: a missing path is treated as a
    // file, not as a folder.
    EXPECT_EQ(folder_to_reveal(root_ / "missing" / "f.rkt"), root_ / "missing");
}

TEST_F(ProjectTabs, ClosingAndQuittingWhileALargeFolderIsScanned) {
    const fs::path big = "/usr/share/racket";
    if (!fs::is_directory(big)) GTEST_SKIP() << "no " << big;
    auto app = make();
    app->open_folder(big);
    bool scanning = false;
    {
        // The scan thread changes `running` under this mutex. The lock ends with the block, before
        // the close, so the close cannot meet a lock held by its own thread.
        std::lock_guard lock(app->workspace->generation->mutex);
        scanning = app->workspace->generation->running;
    }
    // True closes the tab without asking about unsaved work.
    app->close_project(0, true);
    EXPECT_FALSE(app->workspace);
    app.reset();  // the scan thread holds only what it shares
    EXPECT_TRUE(scanning) << "the scan ended before the close";
    // The App is gone by now, so the wait uses only the count of scan threads. A thread may
    // outlive the App for a while but must notice the close and end.
    EXPECT_TRUE(test::wait_until([] { return scan_thread_count().alive == 0; }, 60s));
}

}  // namespace
}  // namespace vandrel
