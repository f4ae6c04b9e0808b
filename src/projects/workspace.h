// The model of one folder opened as a project: its lazily listed tree, the
// rows the Files panel draws, the files changed on disk and the background
// index of the project's files.
//
//   auto ws = Workspace::open(folder, gui::request_repaint);
//   for (const TreeRow& row : ws->visible_rows()) ...;     // UI thread
//   if (ws->poll_events()) ...;                              // once per frame
//   auto files = ws->index_snapshot();                       // any reader of the index
//
// Threads: the watcher's thread only sends into `events` and wakes the
// window; one index scan at a time runs on a thread of its own and owns what
// it touches through shared pointers, never the workspace. The index and the
// scan state have a mutex each, never held together.
//
// [SECTION] Entries, rows and name order
// [SECTION] Shared index and scan state
// [SECTION] Workspace
// [SECTION] Test seams
#pragma once

#include <compare>
#include <expected>
#include <system_error>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <utility>

#include "platform/channel.h"
#include "platform/paths.h"
#include "platform/watcher.h"
#include "projects/fuzzy.h"

namespace vandrel {

// [SECTION] Entries, rows and name order --------------------------------------

struct TreeEntry {
    std::filesystem::path path;  // the listed folder joined with the entry's real name bytes
    std::string name;            // the name as UTF-8, invalid bytes replaced by U+FFFD
    bool is_dir = false;         // the entry's own type is a folder (links are not followed)
    friend bool operator==(const TreeEntry&, const TreeEntry&) = default;
};

struct TreeRow {
    TreeEntry entry;         // a copy, so rows outlive listing changes
    unsigned depth = 0;      // 0 for the root's children
    bool expanded = false;   // a folder in the expanded set
    friend bool operator==(const TreeRow&, const TreeRow&) = default;
};

// Natural, ASCII-case-insensitive order: digit runs compare by length, then
// digit by digit (leading zeros count), other characters folded A-Z to a-z.
std::weak_ordering compare_names(std::string_view a, std::string_view b);
// Folders first, then by `compare_names`.
bool tree_order(const TreeEntry& a, const TreeEntry& b);
// The names the tree, the index and the watcher leave out.
bool is_skipped_dir_name(std::string_view name);

// [SECTION] Shared index and scan state ---------------------------------------

inline constexpr std::size_t kIndexLimit = 100'000;

// The project's files, relative to the root, in path order.
struct IndexCell {
    std::mutex mutex;
    // Replaced whole by each scan, never changed in place: a reader keeps
    // the list it took without a copy.
    std::shared_ptr<const std::vector<std::filesystem::path>> paths =
        std::make_shared<const std::vector<std::filesystem::path>>();
    // The same paths packed for the palette's search, published with them.
    std::shared_ptr<const FuzzyTexts> texts = std::make_shared<const FuzzyTexts>();
    std::uint64_t generation = 0;  // of the scan that published `paths`; an older scan never replaces them
};

// The index's paths packed for searching, in the same order (each path's
// text, repaired where it is not UTF-8).
FuzzyTexts index_texts(const std::vector<std::filesystem::path>& paths);

// The scan counter, with what keeps scans to one at a time.
struct ScanState {
    std::mutex mutex;
    std::uint64_t counter = 0;  // number of the latest started scan
    bool running = false;       // a scan thread is alive
    bool rescan = false;        // a start came while it ran: it scans once more when done
};

using WakeFn = std::function<void()>;
using WatchMessages = Receiver<WatchResult>;

// Walks `root` and publishes its files into `index` when generation `g` is
// still the latest at the end. Runs on a scan thread.
void index_scan(const std::filesystem::path& root, const std::shared_ptr<IndexCell>& index,
                const std::shared_ptr<ScanState>& generation, const WakeFn& ctx, std::uint64_t g);

// The watcher's handler: hands the result to the UI thread and wakes it.
void watch_event_handler(const Sender<WatchResult>& events, const WakeFn& ctx, const WatchResult& result);

// [SECTION] Workspace -----------------------------------------------------------

struct Workspace {
    std::unique_ptr<FileWatcher> watcher;    // recursive watch on the root; present exactly when `events` is
    std::optional<WatchMessages> events;     // watcher results waiting to be applied
    std::filesystem::path root;              // canonical when opened, else as given
    std::string name;                        // display name: the root's last component
    std::vector<std::filesystem::path> changed_files;  // modified on disk, not yet taken by the application
    std::optional<std::vector<TreeRow>> rows;           // cached flattened tree; none: rebuild
    std::unordered_map<std::filesystem::path, std::vector<TreeEntry>, PathHash, PathEqual> listings;
    std::unordered_set<std::filesystem::path, PathHash, PathEqual> expanded;  // holds the root from the start
    std::shared_ptr<IndexCell> index = std::make_shared<IndexCell>();
    std::shared_ptr<ScanState> generation = std::make_shared<ScanState>();
    WakeFn ctx;                              // wakes the window from any thread

    // Opens `folder`: canonical root, watcher, first index scan. Never fails.
    static std::unique_ptr<Workspace> open(const std::filesystem::path& folder, WakeFn ctx);

    const std::vector<TreeEntry>& dir_entries(const std::filesystem::path& folder);
    const std::vector<TreeRow>& visible_rows();
    void toggle_expanded(const std::filesystem::path& folder);
    void collapse_all();
    void refresh();
    void reveal(const std::filesystem::path& path);

    void start_index_scan();
    // Applies the watcher's results; true when the tree changed.
    bool poll_events();
    // A copy of the index, taken under its lock: the one way readers see it.
    std::vector<std::filesystem::path> index_snapshot() const;
    // The index as published, shared rather than copied.
    std::shared_ptr<const std::vector<std::filesystem::path>> index_shared() const;
    // The index and its packed texts, taken together under its lock.
    std::pair<std::shared_ptr<const std::vector<std::filesystem::path>>, std::shared_ptr<const FuzzyTexts>>
    index_with_texts() const;

private:
    void collect_rows(const std::filesystem::path& folder, unsigned depth, std::vector<TreeRow>& out);
};

// [SECTION] Test seams ------------------------------------------------------------

struct WorkspaceTestHooks {
    // Makes the watcher in place of FileWatcher::create (may fail on purpose).
    std::function<std::expected<std::unique_ptr<FileWatcher>, std::error_code>(WatchCallback)> make_watcher;
    // Called by a scan after its generation test, before it publishes.
    std::function<void(std::uint64_t g)> before_publish;
};
// Replaces the hooks (all threads see the new ones from their next use).
void set_workspace_test_hooks(WorkspaceTestHooks hooks);

// Scan threads alive now, and the most alive at once since the last reset.
struct ScanThreadCount {
    int alive = 0;
    int peak = 0;
};
ScanThreadCount scan_thread_count();
void reset_scan_thread_peak();

}  // namespace vandrel
