// The command rows the application itself owns: files, tabs, docks, zoom,
// editing and the application's own commands.
#pragma once

#include <span>

#include "workbench/commands.h"

namespace vandrel {

// The application's commands that code names.
inline constexpr Command kGoToLine{"GoToLine"};
inline constexpr Command kToggleLeftPanel{"ToggleLeftPanel"};
inline constexpr Command kToggleRightPanel{"ToggleRightPanel"};
inline constexpr Command kToggleBottomPanel{"ToggleBottomPanel"};
inline constexpr Command kSettings{"Settings"};
inline constexpr Command kCheckForUpdates{"CheckForUpdates"};
inline constexpr Command kRestartToUpdate{"RestartToUpdate"};

// In menu order; `command_table` merges them with the other folders' rows.
std::span<const CommandSpec> app_command_rows();

// Gathers the command and panel rows of every folder into the workbench's
// tables (once; the application does it as it starts).
void install_program_tables();

}  // namespace vandrel
