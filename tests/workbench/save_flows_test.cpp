// The save flows on the fake Shell, without the application: Save All and
// the saves that a quit or a project's close asks for, with files that
// another program changed under the editor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "gui/application.h"
#include "support/app_frames.h"
#include "support/config_dir.h"
#include "support/fake_dialogs.h"
#include "support/fake_shell.h"
#include "support/files.h"
#include "workbench/commands.h"
#include "workbench/save_flows.h"
#include "workbench/workbench.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::type_at_end;

class SaveFlows : public test::ConfigDirTest {
protected:
    void SetUp() override {
        ConfigDirTest::SetUp();
        fs::create_directories(config_);
        install_program_tables();
        wb_.ctx = &ctx_;
        wb_.dialogs = &dialogs_;
        wb_.toasts.repaint = [] {};
        wb_.projects.push_back(Project{next_project_id(), std::nullopt, {}, 0, nullptr});
    }

    // Opens files a and b, each typed into after reading ("(mine)").
    void open_two(const fs::path& a, const fs::path& b) {
        std::ofstream(a) << "#lang racket\n";
        std::ofstream(b) << "#lang racket\n";
        open_file(wb_, a);
        open_file(wb_, b);
        ASSERT_EQ(wb_.docs.documents.size(), 2u);
        for (auto& d : wb_.docs.documents) type_at_end(*d, "(mine)");
    }

    // As the modal pass does: the question leaves the slot while it is answered.
    std::uint64_t answer(bool overwrite) {
        const OverwriteModal asked = *wb_.modal.get<OverwriteModal>();
        wb_.modal = Modal{};
        answer_overwrite(shell_, asked, overwrite);
        return asked.doc_id;
    }

    gui::Context ctx_;
    test::FakeDialogs dialogs_;
    Workbench wb_;
    test::FakeShell shell_{wb_};
};

// Save All asks about each file another program changed, in turn: the
// answer about one (either way) brings the question about the next.
TEST_F(SaveFlows, SaveAllAsksAboutEachFileChangedOnDisk) {
    const fs::path a = root_ / "a.rkt", b = root_ / "b.rkt";
    open_two(a, b);
    for (auto& d : wb_.docs.documents) d->file_stamp->mtime = FileTime{1, 0};
    std::ofstream(a) << "(theirs a)\n";
    std::ofstream(b) << "(theirs b)\n";
    execute_command(shell_, Command{"SaveAll"});
    ASSERT_TRUE(wb_.modal.is<OverwriteModal>());
    EXPECT_EQ(answer(false), wb_.docs.documents[0]->doc_id);
    ASSERT_TRUE(wb_.modal.is<OverwriteModal>()) << "no question about the second file";
    EXPECT_EQ(answer(true), wb_.docs.documents[1]->doc_id);
    EXPECT_FALSE(wb_.modal.is_open());
    EXPECT_EQ(read_file(a), "(theirs a)\n");
    EXPECT_EQ(read_file(b), "#lang racket\n(mine)");
    EXPECT_TRUE(wb_.docs.documents[0]->modified());
    EXPECT_FALSE(wb_.docs.documents[1]->modified());

    // Overwrite on the first goes on to the second as well.
    std::ofstream(b) << "(theirs b again)\n";
    wb_.docs.documents[1]->file_stamp->mtime = FileTime{1, 0};
    type_at_end(*wb_.docs.documents[1], "(more)");
    execute_command(shell_, Command{"SaveAll"});
    EXPECT_EQ(answer(true), wb_.docs.documents[0]->doc_id);
    ASSERT_TRUE(wb_.modal.is<OverwriteModal>());
    EXPECT_EQ(answer(true), wb_.docs.documents[1]->doc_id);
    EXPECT_EQ(read_file(a), "#lang racket\n(mine)");
    EXPECT_EQ(read_file(b), "#lang racket\n(mine)(more)");
}

// Save All & Quit and Save & Close Project save in turn as Save All does,
// but a file another program changed stops the turn at its question:
// Overwrite writes it, then the rest, then closes; Cancel leaves all open.
TEST_F(SaveFlows, SavingToCloseWaitsForTheQuestionAboutAnOutsideChange) {
    int run = 0;
    for (const bool quit : {true, false})
        for (const bool overwrite : {true, false}) {
            SCOPED_TRACE(std::string(quit ? "quit" : "close project") + (overwrite ? ", overwrite" : ", cancel"));
            while (!wb_.docs.documents.empty()) close_document(wb_, wb_.docs.documents.back()->doc_id, true);
            wb_.modal = Modal{};
            wb_.quit_confirmed = false;
            shell_.closed_projects.clear();
            const fs::path dir = root_ / std::to_string(run++);
            fs::create_directories(dir);
            const fs::path a = dir / "a.rkt", b = dir / "b.rkt";
            open_two(a, b);
            wb_.docs.documents[0]->file_stamp->mtime = FileTime{1, 0};
            std::ofstream(a) << "(theirs)\n";
            wb_.docs.active_document = 1;

            if (quit) answer_quit(shell_, ConfirmAnswer::Save);
            else answer_close_project(shell_, wb_.current_project, ConfirmAnswer::Save);
            ASSERT_TRUE(wb_.modal.is<OverwriteModal>());
            EXPECT_EQ(read_file(b), "#lang racket\n");  // the turn waits at the question
            EXPECT_FALSE(wb_.quit_confirmed);
            EXPECT_TRUE(shell_.closed_projects.empty());
            // Quitting shows the file it asks about.
            EXPECT_EQ(wb_.docs.active_document, quit ? 0u : 1u);

            answer(overwrite);
            EXPECT_EQ(read_file(a), overwrite ? "#lang racket\n(mine)" : "(theirs)\n");
            EXPECT_EQ(read_file(b), overwrite ? "#lang racket\n(mine)" : "#lang racket\n");
            EXPECT_FALSE(wb_.modal.is_open());
            if (quit) {
                EXPECT_EQ(wb_.quit_confirmed, overwrite);
            } else {
                const std::vector<std::pair<std::size_t, bool>> closed =
                    overwrite ? std::vector<std::pair<std::size_t, bool>>{{wb_.current_project, true}}
                              : std::vector<std::pair<std::size_t, bool>>{};
                EXPECT_EQ(shell_.closed_projects, closed);
            }
        }
}

// Close Tab's Save writes and closes; Discard closes without writing; a
// save that fails (the untitled document's dialog is cancelled) keeps the tab.
TEST_F(SaveFlows, CloseTabAnswers) {
    const fs::path a = root_ / "a.rkt", b = root_ / "b.rkt";
    open_two(a, b);
    const std::uint64_t first = wb_.docs.documents[0]->doc_id, second = wb_.docs.documents[1]->doc_id;
    answer_close_tab(shell_, first, ConfirmAnswer::Cancel);
    EXPECT_EQ(wb_.docs.documents.size(), 2u);
    answer_close_tab(shell_, first, ConfirmAnswer::Save);
    EXPECT_EQ(read_file(a), "#lang racket\n(mine)");
    answer_close_tab(shell_, second, ConfirmAnswer::Discard);
    EXPECT_TRUE(wb_.docs.documents.empty());
    EXPECT_EQ(read_file(b), "#lang racket\n");

    new_untitled_document(wb_);
    type_at_end(*wb_.docs.documents[0], "(x)");
    answer_close_tab(shell_, wb_.docs.documents[0]->doc_id, ConfirmAnswer::Save);
    EXPECT_EQ(dialogs_.save_requests.size(), 1u);
    ASSERT_EQ(wb_.docs.documents.size(), 1u);
    EXPECT_TRUE(wb_.docs.documents[0]->modified());
    EXPECT_FALSE(wb_.after_save);
}

}  // namespace
}  // namespace vandrel
