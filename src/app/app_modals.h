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
void answer_close_tab(App& app, std::uint64_t doc_id, ConfirmAnswer answer);
void answer_quit(App& app, ConfirmAnswer answer);
void answer_close_project(App& app, std::size_t index, ConfirmAnswer answer);
// Carries out the answer that waited for a document's write by the language
// server once the write is answered (App::after_save); called every frame.
void resume_after_save(App& app);
// The answer to the question about a file another program changed:
// overwrite it with the editor's text (then go on with the dialog answer
// that asked for the save), or leave both alone.
void answer_overwrite(App& app, const OverwriteModal& asked, bool overwrite);

// Save All: saves the modified documents of `ids` in turn. A question about
// another program's change holds the rest until it is answered, either way;
// a failed save leaves its document modified and goes on with the next.
void save_all_in_turn(App& app, std::vector<std::uint64_t> ids);

// A prompt's OK with its text (trimmed here).
void confirm_prompt(App& app, const TextPrompt& prompt);

// The Linux download page the About dialog opens.
std::string download_page_url();

// Draws the pending modal and carries out its answer (called by App::ui
// after the window and before the toasts).
void show_modals(App& app, gui::Context& ctx);

}  // namespace vandrel
