// A depth-first folder walker that honours ignore files the way git and
// the common search tools do.
//
//   WalkOptions o;  o.max_depth = 1;
//   walk(folder, o, [](const WalkResult& r) {
//       if (r) use(r->path, r->type);    // the first item is the folder itself
//       return true;                     // false stops the walk
//   });
//
// Symbolic links are never followed: an item's `type` is its own type.
// Items come in the order the folder is read (no sorting).
//
// [SECTION] Ignore patterns (one file's rules and their matching)
// [SECTION] The walk
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vandrel {

// [SECTION] Ignore patterns ---------------------------------------------------

enum class IgnoreVerdict : std::uint8_t { None, Ignore, Keep };

struct IgnoreRule {
    std::string glob;      // pattern without "!" and trailing "/", escapes kept
    bool negate = false;   // "!pattern": re-include
    bool dir_only = false; // "pattern/": folders only
    bool anchored = false; // holds a "/" before its end: matched against the whole relative path
};

// The rules of one ignore file; `base` is the folder the patterns are relative to.
struct IgnoreFile {
    std::filesystem::path base;
    std::vector<IgnoreRule> rules;

    // Parses git's ignore syntax; blank lines and comments give no rule.
    static IgnoreFile parse(std::filesystem::path base, std::string_view text);
    // Reads and parses `file`; none when it cannot be read.
    static std::optional<IgnoreFile> read(const std::filesystem::path& file, std::filesystem::path base);
    // The last rule matching `path` (which lies below `base`) decides.
    IgnoreVerdict match(const std::filesystem::path& path, bool is_dir) const;
};

// Git's glob over a slash-separated path: "*", "?", "[...]", "\x" and "**"
// as a whole path component.
bool glob_match(std::string_view glob, std::string_view text);

// The user's global git excludes file: core.excludesFile from the git
// configuration, else $XDG_CONFIG_HOME/git/ignore, else ~/.config/git/ignore.
std::optional<std::filesystem::path> global_git_excludes_file();

// [SECTION] The walk ----------------------------------------------------------

struct WalkItem {
    std::filesystem::path path;         // the start folder joined with the names below it
    std::size_t depth = 0;              // 0 for the start folder
    std::filesystem::file_type type{};  // the entry's own type; links are not followed
    bool is_dir() const { return type == std::filesystem::file_type::directory; }
};

struct WalkError {
    std::filesystem::path path;
    std::error_code error;
};

using WalkResult = std::expected<WalkItem, WalkError>;

struct WalkOptions {
    std::optional<std::size_t> max_depth;  // 1: the folder's direct entries only; none: no limit
    bool hidden = true;                    // entries whose names begin with "." (left out and not entered when false)
    bool dot_ignore = true;                // ".ignore" files
    bool git_ignore = true;                // ".gitignore" and the repository's "info/exclude", inside a repository
    bool parent_ignores = true;            // ignore files of the folders above the start folder
    bool global_git_ignore = false;        // the user's global excludes file, inside a repository
    // Entries below the start folder for which this is false are left out and not entered.
    std::function<bool(const WalkItem&)> filter;
};

// Walks `root` depth-first, pre-order, calling `visit` for every item and
// every error (an unreadable folder or entry) until it returns false.
void walk(const std::filesystem::path& root, const WalkOptions& options,
          const std::function<bool(const WalkResult&)>& visit);

// Test seam: called at the start of every walk (any thread).
using WalkObserver = std::function<void(const std::filesystem::path& root, const WalkOptions& options)>;
void set_walk_observer(WalkObserver observer);

}  // namespace vandrel
