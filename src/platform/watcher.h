// A file watcher over folders (inotify), delivering events on its own thread.
//
//   auto w = FileWatcher::create([](const WatchResult& r) {
//       if (r && r->kind == WatchEventKind::Modify) ...;   // runs on the watcher thread
//   });
//   if (w) (*w)->watch(folder, /*recursive=*/true);
//   ...                                                    // dropping *w stops the thread
//
// The callback runs on the watcher's thread and must hand anything it learns
// to other threads itself (a channel, an atomic, a wake-up). It must not
// destroy its own watcher.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vandrel {

enum class WatchEventKind : std::uint8_t {
    Create,  // a file or folder appeared (also moved in from outside the watched tree);
             // in a recursive watch a new folder's entries follow as Creates of their own
    Modify,  // contents written or truncated, or metadata changed (see `metadata`)
    Remove,  // a file or folder went away (also moved out of the watched tree)
    Rename,  // moved within the watched tree: paths = {old, new}
    Rescan,  // the kernel dropped events (queue overflow); the watched tree must be re-read
    Written, // a file opened for writing was closed (only with `WatchOptions::closes`)
};

struct WatchEvent {
    WatchEventKind kind = WatchEventKind::Modify;
    std::vector<std::filesystem::path> paths;  // absolute when the watched folder was given absolute
    bool is_dir = false;                       // the path names a folder
    bool metadata = false;                     // Modify of attributes only (mode, times, owner)
    friend bool operator==(const WatchEvent&, const WatchEvent&) = default;
};

struct WatchError {
    std::string message;
    std::filesystem::path path;  // may be empty
};

using WatchResult = std::expected<WatchEvent, WatchError>;
using WatchCallback = std::function<void(const WatchResult&)>;

struct WatchOptions {
    bool recursive = false;     // every folder below too, folders created later included
    bool follow_links = false;  // enter symbolic links to folders below the root; each folder is watched once
    bool background = false;    // add the folders below the root on the watcher's thread, so `watch` returns at once
    bool closes = false;        // also report a file's writer closing it (Written): its write is whole
    // Folders below the root with these names are not watched (nor entered).
    std::function<bool(std::string_view name)> skip_dir;
};

class FileWatcher {
public:
    // Starts the watcher thread (named `thread_name`); fails when inotify or the
    // wake-up descriptor cannot be created.
    static std::expected<std::unique_ptr<FileWatcher>, std::error_code> create(
        WatchCallback callback, std::string thread_name = "file-watcher");

    ~FileWatcher();  // stops the thread and waits for it
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Watches a folder (its direct entries), and every folder below it when
    // `recursive` (folders created later included). Fails when the folder cannot
    // be watched; with `recursive`, subfolders that cannot be watched are skipped.
    std::error_code watch(const std::filesystem::path& folder, bool recursive);
    // The same with every option. When the kernel's limit of watches is
    // reached, no further folders are added, silently.
    std::error_code watch(const std::filesystem::path& folder, WatchOptions options);
    // No folders wait to be added in the background.
    bool settled() const;
    // Stops watching a folder given to `watch` (and its subfolders).
    std::error_code unwatch(const std::filesystem::path& folder);

    struct State;

private:
    explicit FileWatcher(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace vandrel
