// The rows of the dock panels whose state the application holds: Search
// (its query and results) and Terminal (the terminal sessions).
#pragma once

#include <span>

#include "workbench/panels.h"

namespace vandrel {

std::span<const PanelRow> app_panel_rows();

}  // namespace vandrel
