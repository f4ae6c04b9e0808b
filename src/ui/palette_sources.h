// The command palette's results from the workbench: the commands, the open
// folder's or the recent files, the active document's outline and the themes.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "ui/palette.h"

namespace vandrel {

struct Workbench;

// The palette's results for this frame, from the query as it is now.
std::vector<PaletteItem> palette_results_for(Workbench& wb, PaletteState& state, const PaletteQuery& query);

// HOME, by which the palette shortens the paths it shows; none when unset or empty.
std::optional<std::filesystem::path> home_for_display();

}  // namespace vandrel
