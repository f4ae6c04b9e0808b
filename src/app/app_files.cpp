// The name prompts of the Files panel: where a new file or folder goes when
// nobody pointed at a folder (the command, the dock toolbar).
#include <filesystem>
#include <optional>

#include "app/app.h"
#include "platform/paths.h"
#include "ui/sidebar.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

// The active file's folder when it lies inside the open folder, else the open
// folder itself; none without an open folder.
std::optional<fs::path> default_new_entry_folder(App& app) {
    if (!app.workspace) return std::nullopt;
    const fs::path& root = app.workspace->root;
    if (const Document* doc = app.active_document(); doc && doc->file_path) {
        const fs::path parent = doc->file_path->parent_path();
        if (path_within(parent, root)) return parent;
    }
    return root;
}

}  // namespace

void App::prompt_new_file() {
    if (const auto folder = default_new_entry_folder(*this)) modal = new_file_prompt(*folder);
}

void App::prompt_new_folder() {
    const auto folder = default_new_entry_folder(*this);
    if (!folder) {
        push_toast(toasts, "Open a folder first, then make folders in it", ToastKind::Info);
        return;
    }
    modal = new_folder_prompt(*folder);
}

}  // namespace vandrel
