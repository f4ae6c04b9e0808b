// Recently opened folders and files with the time of each, kept in
// recent.json in the configuration directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/json.h"

namespace vandrel {

// One remembered folder or file.
struct RecentProject {
    std::filesystem::path path;  // canonical when it could be canonicalized
    std::uint64_t opened_at = 0;  // seconds since the Unix epoch

    static json::Result<RecentProject> from_value(const json::Value& v);
    void write_json(json::Writer& w) const;

    friend bool operator==(const RecentProject&, const RecentProject&) = default;
};

struct Recents {
    static constexpr std::size_t kMaxEntries = 24;

    std::vector<RecentProject> projects;  // most recent first
    std::vector<RecentProject> files;     // most recent first
    // Entries this window found gone (not kept in recent.json): left out of
    // what it takes from the file at each remember.
    std::vector<std::filesystem::path> gone = {};

    // recent.json, or two empty lists when it is missing or breaks any reading
    // rule; one that reads but breaks a rule is reported and moved to recent.json.damaged.
    static Recents load();
    // Strict JSON: the object form, or [projects, files]; entries as objects or [path, time].
    static json::Result<Recents> from_json(std::string_view text);
    static json::Result<Recents> from_value(const json::Value& v);

    // Records `path` at the front of `list` with the time `now`, dropping any
    // entry for the same path and keeping the newest kMaxEntries (`path`
    // canonicalized first, unless `canonical` says it is already).
    static void touch(std::vector<RecentProject>& list, const std::filesystem::path& path, std::uint64_t now,
                      bool canonical = false);
    // The same at the system clock's time.
    static void touch(std::vector<RecentProject>& list, const std::filesystem::path& path);

    // Records `path` at the front of `list` (&Recents::projects or
    // &Recents::files) and saves, keeping what other windows sharing the
    // configuration folder saved: under the folder's lock the lists are
    // read from recent.json as it is now (those found gone left out), the
    // entry recorded there and written, and this window takes them. Nothing
    // looks at the other entries' paths: one on a hung network mount would
    // hold the window and the lock.
    std::error_code remember(std::vector<RecentProject> Recents::*list, const std::filesystem::path& path);

    // The entries' paths that no longer exist. It waits on every file system
    // the paths are on: for a worker thread.
    static std::vector<std::filesystem::path> find_gone(std::vector<std::filesystem::path> paths);
    // Every entry's path, for find_gone.
    std::vector<std::filesystem::path> all_paths() const;
    // Leaves the entries of `paths` out of the lists, now and at every remember.
    void drop_gone(const std::vector<std::filesystem::path>& paths);

    // Two-space pretty text without a final newline. Entries whose path is not
    // valid UTF-8 are left out, so one such path never blocks the others.
    std::string to_json() const;
    // Creates the configuration directory and writes recent.json atomically
    // (through a link to its target); a failure is also told once (write_record_file).
    std::error_code save() const;

    friend bool operator==(const Recents&, const Recents&) = default;
};

std::filesystem::path recents_path();

// Whole seconds since the Unix epoch; 0 before it.
std::uint64_t unix_now();

// "just now", "1 minute ago", "3 hours ago", ... "13 months ago" for the age
// of `time` at `now` (a time in the future counts as just now).
std::string relative_time_text(std::uint64_t time, std::uint64_t now);
std::string relative_time_text(std::uint64_t time);

}  // namespace vandrel
