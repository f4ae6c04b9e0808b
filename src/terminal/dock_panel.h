// The Terminal dock panel's row: a terminal tab's title and body, drawn from
// the shell's terminal list by the id its panel kind carries.
#pragma once

#include <span>

#include "workbench/panels.h"

namespace vandrel::terminal {

std::span<const PanelRow> terminal_panel_rows();

}  // namespace vandrel::terminal
