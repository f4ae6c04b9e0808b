#include "ui/palette_sources.h"

#include <cstdlib>
#include <memory>
#include <tuple>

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
    // Files mode searches the open folder's index, as the scan published it
    // (shared, never copied), and the recent files without a folder. The
    // rows are ranked once per query and index, not every frame; a query
    // that narrows the last one searches only the last one's hits.
    std::shared_ptr<const std::vector<fs::path>> files;
    std::shared_ptr<const FuzzyTexts> texts;
    std::shared_ptr<const PaletteFileHits> previous_hits;
    PaletteFileHits hits;
    const bool folder_files = wb.workspace && query.mode == PaletteMode::Files && !query.text.empty();
    if (folder_files) {
        src.root = wb.workspace->root;
        std::tie(files, texts) = wb.workspace->index_with_texts();
        src.file_index = *files;
        src.file_texts = texts.get();
        const auto& cache = state.files_cache;
        if (cache && cache->index == files && cache->root == *src.root) {
            if (cache->query == query.text)
                return *std::static_pointer_cast<const std::vector<PaletteItem>>(cache->results);
            previous_hits = std::static_pointer_cast<const PaletteFileHits>(cache->hits);
        }
        src.previous_hits = previous_hits.get();
        src.hits = &hits;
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
    std::vector<PaletteItem> results = palette_results(state, query, src);
    if (folder_files)
        state.files_cache = PaletteState::FilesCache{query.text, *src.root, files,
                                                     std::make_shared<const std::vector<PaletteItem>>(results),
                                                     std::make_shared<const PaletteFileHits>(std::move(hits))};
    return results;
}

}  // namespace vandrel
