#include "ui/palette_sources.h"

#include <cstdlib>
#include <memory>

#include "workbench/workbench.h"

namespace vandrel {

namespace fs = std::filesystem;

std::optional<fs::path> home_for_display() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return fs::path(home);
}

std::vector<PaletteItem> palette_results_for(Workbench& wb, PaletteState& state, const PaletteQuery& query) {
    PaletteSources src;
    src.commands = command_table();
    // Files mode searches the open folder's index, copied under its lock, and
    // the recent files without a folder.
    std::vector<fs::path> files;
    if (wb.workspace && query.mode == PaletteMode::Files) {
        src.root = wb.workspace->root;
        files = wb.workspace->index_snapshot();
        src.file_index = files;
    }
    std::vector<fs::path> recent;
    recent.reserve(wb.recents.files.size());
    for (const RecentProject& r : wb.recents.files) recent.push_back(r.path);
    src.recent_files = recent;
    src.home = home_for_display();
    std::shared_ptr<const std::vector<editor::OutlineItem>> outline;
    if (query.mode == PaletteMode::Symbol)
        if (Document* doc = wb.active_document()) {
            outline = doc->definitions.buffer.outline();
            if (outline) src.outline = *outline;
        }
    src.themes = wb.themes.theme_catalog;
    return palette_results(state, query, src);
}

}  // namespace vandrel
