// Start-up decisions of the application object that need no window: whether
// What's New opens, and which project tabs a session file brings back.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "settings/session.h"

namespace vandrel {

// Reads `dir`/last-version (trimmed) and notes whether `dir`/settings.json
// exists; rewrites last-version with `running` when it differs (making
// `dir`; a failure is told once, as for the other records, by
// write_record_file). True when a stored version is older than `running`,
// or, with no readable stored version, when settings.json existed (an
// upgrade from a release that did not write the file; a first run shows
// nothing).
bool decide_whats_new(const std::filesystem::path& dir, std::string_view running);

// One project tab to bring back: the folder when it is still a folder, the
// files that are still regular files, in order, and the stored active index.
struct RestoredProject {
    std::optional<std::filesystem::path> folder;
    std::vector<std::filesystem::path> files;
    std::uint64_t active = 0;  // among `files`; past them: none
    friend bool operator==(const RestoredProject&, const RestoredProject&) = default;
};

// The session's project entries (an older file without "projects" counts as
// one entry of its top-level project, files and active), each filtered
// against the disk; entries left with neither folder nor files are skipped.
std::vector<RestoredProject> projects_to_restore(const Session& session);

}  // namespace vandrel
