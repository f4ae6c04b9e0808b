// The modal dialogs' flows: each frame the pending modal is drawn over its
// scrim (bodies in ui/chrome), answered, and the answer carried out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "ui/dialogs.h"
#include "workbench/confirmations.h"

namespace vandrel {

// What the shell does with a confirmation's answer; split out so the
// decisions are testable without drawing.
void answer_close_tab(Shell& shell, std::uint64_t doc_id, ConfirmAnswer answer);
void answer_quit(Shell& shell, ConfirmAnswer answer);
void answer_close_project(Shell& shell, std::size_t index, ConfirmAnswer answer);
// Carries out the answer that waited for a document's write by the language
// server once the write is answered (App::after_save); called every frame.
void resume_after_save(Shell& shell);
// The answer to the question about a file another program changed:
// overwrite it with the editor's text (then go on with the dialog answer
// that asked for the save), or leave both alone.
void answer_overwrite(Shell& shell, const OverwriteModal& asked, bool overwrite);

// Saves the documents of `ids` that are still modified, in turn, for the
// answer or command `then` (Quit, CloseProject or SaveAll); true when every
// one went through. For Save All a question about another program's change
// holds the rest until it is answered, either way, and a failed save leaves
// its document modified and goes on with the next. For the others the first
// save that fails stops the turn (on quitting its tab becomes current), and
// one that waits for its write or for that question takes `then` along,
// carried out again once it is answered.
bool save_in_turn(Shell& shell, std::vector<std::uint64_t> ids, AfterSave::Then then, std::size_t project = 0);

// The Linux download page the About dialog opens.
std::string download_page_url();

// Draws the pending modal and carries out its answer (called by App::ui
// after the window and before the toasts).
void show_modals(App& app, gui::Context& ctx);

}  // namespace vandrel
