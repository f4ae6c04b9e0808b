// The session file: the project tabs with their folders and open files, the
// active tab and document, the dock layout and the per-file zoom factors, kept
// in session.json in the configuration directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/layout.h"
#include "platform/json.h"
#include "platform/paths.h"

namespace vandrel {

// Editor zoom factor per file; ordered by path components, the order of the file.
using ZoomMap = std::map<std::filesystem::path, float, PathLess>;

// One project tab.
struct ProjectSession {
    std::optional<std::filesystem::path> project;  // the tab's folder; none for a tab without one
    std::vector<std::filesystem::path> files;      // paths of the tab's documents that have one, in tab order
    std::uint64_t active = 0;                      // active document index over all documents, untitled ones included

    static json::Result<ProjectSession> from_value(const json::Value& v);
    void write_json(json::Writer& w) const;

    friend bool operator==(const ProjectSession&, const ProjectSession&) = default;
};

// The member order is the key order of the file. The top-level project, files
// and active repeat the current tab's entry of `projects`.
struct Session {
    std::optional<std::filesystem::path> project;
    std::vector<std::filesystem::path> files;
    std::uint64_t active = 0;
    Layout layout = Layout::defaults();
    std::vector<ProjectSession> projects;
    std::uint64_t current = 0;  // index of the current project tab
    ZoomMap zooms;

    // Two-space pretty text without a final newline. A path that is not
    // valid UTF-8 is left out (a folder becomes null, a document counts as
    // untitled, a zoom entry is dropped) so the rest is still saved.
    std::string to_json() const;
    // Strict JSON; every key optional, a repeated key or a bad value fails whole.
    static json::Result<Session> from_json(std::string_view text);
    static json::Result<Session> from_value(const json::Value& v);

    friend bool operator==(const Session&, const Session&) = default;
};

std::filesystem::path session_path();

// Creates the configuration directory and writes `text` to session.json
// atomically (through a link to its target). A failure is told once
// (write_record_file); the next change writes again.
void write_session_file(std::string_view text);

// session.json as read, or the default Session when it is missing, not UTF-8
// or breaks any reading rule. A file that reads but breaks a rule is reported
// and moved to session.json.damaged.
Session load_session();

}  // namespace vandrel
