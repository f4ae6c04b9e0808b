// The rows of the dock panels whose state the application holds or whose
// requests it carries out: Files (the open folder's tree), Search (its query
// and results) and Terminal (the terminal sessions).
#pragma once

#include <span>

#include "workbench/panels.h"

namespace vandrel::gui {
class Context;
}

namespace vandrel {

class App;

std::span<const PanelRow> app_panel_rows();

// The Files panel's body, then what the user asked of it carried out.
void files_dock_body(App& app, gui::Context& ctx);

}  // namespace vandrel
