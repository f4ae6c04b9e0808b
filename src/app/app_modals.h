// The modal slot: each frame the pending modal is drawn over its scrim
// (bodies in ui/), answered, and the answer handed to what carries it out
// (the save flows in workbench/save_flows.h, the prompts' own actions).
#pragma once

#include <optional>
#include <string>

#include "app/app.h"
#include "ui/dialogs.h"
#include "workbench/confirmations.h"
#include "workbench/save_flows.h"

namespace vandrel {

// The Linux download page the About dialog opens.
std::string download_page_url();

// Draws the pending modal and carries out its answer (called by App::ui
// after the window and before the toasts).
void show_modals(App& app, gui::Context& ctx);

}  // namespace vandrel
