// Project tabs as records: one folder (or none) with the documents and
// workspace it keeps parked while another tab is current.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "projects/workspace.h"
#include "workbench/document.h"

namespace vandrel {

// A project tab. The current tab's documents live in the Workbench's DocumentSet;
// the others keep theirs parked here until `switch_project` swaps them in.
struct Project {
    std::uint64_t id = 0;
    std::optional<std::filesystem::path> folder;        // canonical (open_folder makes it so); none: no folder
    std::vector<std::unique_ptr<Document>> documents;  // parked (not the current tab)
    std::size_t active_document = 0;                    // parked
    std::unique_ptr<Workspace> parked_workspace;        // parked; its watcher keeps queueing events

    // "Untitled" without a folder, else the folder's last name (the whole
    // path for the file system root).
    std::string display_name() const;
    // What the status bar's breadcrumb shows before `file`'s name: the
    // display name, then each folder from the project's down to the file's
    // (the name alone for a file outside it); nothing without a folder.
    std::vector<std::string> breadcrumb_folders(const std::filesystem::path& file) const;
};

// One project tab as the tab strip and the recent-projects menu see it.
struct ProjectTabInfo {
    std::string title;                           // Project::display_name
    std::optional<std::filesystem::path> folder;
    std::uint64_t id = 0;
    bool modified = false;  // one of its documents (live or parked) has unsaved changes
};

// Project tab ids: one counter for the process, starting at 1, never reused.
std::uint64_t next_project_id();

// Opens the folder of `path` (itself when it is a folder, else its parent)
// in the desktop's file manager; failures are dropped.
void reveal_in_file_manager(const std::filesystem::path& path);

// The folder `reveal_in_file_manager` hands to the opener.
std::filesystem::path folder_to_reveal(const std::filesystem::path& path);

}  // namespace vandrel
