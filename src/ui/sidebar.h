// The Files panel: the open folder's tree with its rows, the two context
// menus, and the file operations they ask for.
//
// [SECTION] File actions and prompts
// [SECTION] Tree rows
// [SECTION] Menus
// [SECTION] The panel
//
// Rows and menus only write requests; `show_files_panel` reports them and
// the shell carries them out after the panel (toggle, then open, then the
// action), so the tree never changes under the rows being drawn. "Copy Path"
// and "Show in File Manager" are the two entries that act at once.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/paths.h"
#include "projects/workspace.h"
#include "settings/color.h"

namespace vandrel::gui {
class Context;
}

namespace vandrel {

class Shell;
struct Workbench;

// ---------------------------------------------------------------------------
// [SECTION] File actions and prompts
// ---------------------------------------------------------------------------

enum class FileActionKind : unsigned char {
    NewFileIn,         // path: the folder to create in
    NewFolderIn,       // path: the folder to create in
    Rename,            // path: the entry
    MoveToTrash,       // path: the entry
    CopyRelativePath,  // path: the entry
    OpenTerminalIn,    // path: the folder the shell starts in
};

// The request of a context-menu entry.
struct FileAction {
    FileActionKind kind = FileActionKind::NewFileIn;
    std::filesystem::path path;
    friend bool operator==(const FileAction&, const FileAction&) = default;
};

// The last name of `path` as UTF-8, invalid bytes as U+FFFD; empty when the
// path ends without a name.
std::string entry_file_name(const std::filesystem::path& path);

// What "Copy Relative Path" copies: the path relative to `root` when it lies
// inside it, else the whole path (display form, lossy UTF-8).
std::string relative_path_text(const std::filesystem::path& path, const std::optional<std::filesystem::path>& root);

// Carries out one action: prompts go to the modal slot, the trash and the
// terminal report failures as toasts, the copy goes through `ctx`.
void apply_file_action(Shell& shell, gui::Context& ctx, const FileAction& action);

// ---------------------------------------------------------------------------
// [SECTION] Tree rows
// ---------------------------------------------------------------------------

inline constexpr float kFileRowHeight = 26;

// What the rows of one frame are drawn from, built before the tree.
struct FileTreeSnapshot {
    // Workspace::visible_rows, untouched until the requests are applied after
    // the tree, so it is read in place rather than copied every frame.
    std::span<const TreeRow> rows;
    std::optional<std::filesystem::path> selected;  // the active document's file
    std::unordered_set<std::filesystem::path, PathHash, PathEqual> modified;  // open files with unsaved changes
    std::filesystem::path root;
};

// The requests of one frame; a later write replaces an earlier one.
struct FileTreeRequests {
    std::optional<std::filesystem::path> toggle;  // a folder row was clicked
    std::optional<std::filesystem::path> open;    // a file row was clicked
    std::optional<FileAction> action;             // a menu entry was chosen
    bool open_folder = false;                     // "Open Folder…" of the panel without a folder
};

struct FileTreeColors {
    Color hover;     // fill of an unselected row under the pointer
    Color selected;  // fill of the active document's row
    Color text;
    Color muted;     // mixed into unselected names
    Color chevron;
    Color guide;     // indent guides, drawn with alpha 160
    Color modified;  // name and dot of files with unsaved changes
};

// First and one-past-last row to lay out for the visible part top..bottom
// of content `pitch` × `count` high (both relative to the content's top).
struct RowWindow {
    std::size_t first = 0, last = 0;
    friend bool operator==(const RowWindow&, const RowWindow&) = default;
};
RowWindow row_window(float top, float bottom, float pitch, std::size_t count);

// Draws rows `range` of the snapshot at the cursor of the current scroll
// area (which the caller has moved to the first row's place), `width` wide.
void show_file_tree(gui::Context& ctx, RowWindow range, float width, const FileTreeSnapshot& snapshot,
                    const FileTreeColors& colors, FileTreeRequests& requests);

// ---------------------------------------------------------------------------
// [SECTION] Menus
// ---------------------------------------------------------------------------

inline constexpr float kFileMenuMinWidth = 220;

// The body of a row's context menu (inside an open popup).
void file_tree_menu(gui::Context& ctx, const std::filesystem::path& path, bool is_dir,
                    std::optional<FileAction>& action);
// The body of the project folder's menu (header and free area).
void folder_menu(const std::filesystem::path& folder, std::optional<FileAction>& action);

// ---------------------------------------------------------------------------
// [SECTION] The panel
// ---------------------------------------------------------------------------

// The header text: the folder name under Unicode's full upper-case mapping.
std::string files_header_text(std::string_view name);

// The Files dock body in the current window; the shell applies its requests.
FileTreeRequests show_files_panel(const Workbench& wb, gui::Context& ctx);

// The Files dock panel's body: the panel, then what the user asked of it
// carried out (toggle, then open, then the action).
void files_dock_body(Shell& shell, gui::Context& ctx);

}  // namespace vandrel
