// What saving does beyond writing one file: the answers of the quit,
// close-tab, close-project and changed-on-disk questions, Save All, and the
// answer that waits for a document's write by the language server or for the
// question about another program's change. Nothing here draws; the dialogs
// (ui/dialogs.h) hand their answers in.
//
// [SECTION] Records
// [SECTION] Saving
// [SECTION] Answers
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vandrel {

class Shell;
struct Workbench;

// ---------------------------------------------------------------------------
// [SECTION] Records
// ---------------------------------------------------------------------------

// A confirmation's answer: 0 discard, 1 cancel, 2 save.
enum class ConfirmAnswer : std::uint8_t { Discard = 0, Cancel = 1, Save = 2 };

// What a Save answered in a dialog still has to do once the document is
// written: close its tab, quit, or close the project.
// Save All goes on with the documents after the one it asked about.
struct AfterSave {
    enum class Then : std::uint8_t { CloseTab, Quit, CloseProject, SaveAll };
    Then then = Then::CloseTab;
    std::uint64_t doc_id = 0;  // the document being written
    std::uint64_t writes = 0;  // its confirmed WXME writes when the write was asked for
    std::size_t project = 0;   // CloseProject: the project's index
    std::vector<std::uint64_t> rest = {};  // SaveAll: the documents still to save, in order
};

// Save found the file changed by another program since it was read or
// written: overwrite it, or keep it and the editor's text.
struct OverwriteModal {
    std::uint64_t doc_id = 0;
    std::optional<AfterSave> after;  // the dialog answer that asked for the save
};

// ---------------------------------------------------------------------------
// [SECTION] Saving
// ---------------------------------------------------------------------------

// Writes document `index` (asking for a path when it has none or `save_as`);
// true when written. A file another program changed is not written over: the
// overwrite question opens instead (unless a dialog is open), and false.
bool save_document(Workbench& wb, std::size_t index, bool save_as);

// Saves the documents of `ids` that are still modified, in turn, for the
// answer or command `then` (Quit, CloseProject or SaveAll); true when every
// one went through. For Save All a question about another program's change
// holds the rest until it is answered, either way, and a failed save leaves
// its document modified and goes on with the next. For the others the first
// save that fails stops the turn (on quitting its tab becomes current), and
// one that waits for its write or for that question takes `then` along,
// carried out again once it is answered.
bool save_in_turn(Shell& shell, std::vector<std::uint64_t> ids, AfterSave::Then then, std::size_t project = 0);
// Save All: every modified document of the current tab that has a file, in
// turn, asking before writing over another program's change, once for each
// such file.
void save_all(Shell& shell);

// ---------------------------------------------------------------------------
// [SECTION] Answers
// ---------------------------------------------------------------------------

// What the program does with a confirmation's answer.
void answer_close_tab(Shell& shell, std::uint64_t doc_id, ConfirmAnswer answer);
void answer_quit(Shell& shell, ConfirmAnswer answer);
void answer_close_project(Shell& shell, std::size_t index, ConfirmAnswer answer);
// The answer to the question about a file another program changed:
// overwrite it with the editor's text (then go on with the dialog answer
// that asked for the save), or leave both alone.
void answer_overwrite(Shell& shell, const OverwriteModal& asked, bool overwrite);
// Carries out the answer that waited for a document's write by the language
// server once the write is answered; called every frame.
void resume_after_save(Shell& shell);

}  // namespace vandrel
