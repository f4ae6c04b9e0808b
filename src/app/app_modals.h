// The modal dialogs that exist so far (quit and close-tab confirmations):
// drawn over a click-swallowing scrim, answered and acted on in one frame.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

namespace vandrel {

// A confirmation's answer this frame: none, or 0 discard, 1 cancel, 2 save.
enum class ConfirmAnswer : std::uint8_t { Discard = 0, Cancel = 1, Save = 2 };

// What the shell does with an answer; split out so the decisions are
// testable without drawing.
void answer_close_tab(App& app, std::uint64_t doc_id, ConfirmAnswer answer);
void answer_quit(App& app, ConfirmAnswer answer);

// The display names of the modified documents: the current tab's first, then
// every other tab's parked ones, in tab order.
std::vector<std::string> unsaved_document_names(const App& app);

// Draws the pending modal and carries out its answer (called by App::ui
// after the window and before the toasts).
void show_modals(App& app, gui::Context& ctx);

}  // namespace vandrel
