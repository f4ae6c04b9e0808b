// Watches the folders of open documents for changes made by other programs,
// so a file opened on its own (no open folder) is re-read like the files of
// a folder. A document with unsaved edits is not re-read: the Shell's Save
// asks before writing over such a change and autosave leaves the document
// alone, but `save_document` and `save_all` of documents.h write over it.
// Only folders are watched (inotify follows names there, so a file replaced
// by a rename is still seen); a folder that went away is watched again once
// it is back. A file that is a symbolic link is followed through it: the
// folders of the files it leads to are watched too, and the chain is looked
// at again whenever one of its names changes.
//
// A change is handed on once it has settled, so a file is never read half
// written: a write when its writer closes the file (or after a quiet time,
// for one that keeps it open, and at least every 10 s while it writes
// without pause), a removal after a short quiet time (an
// editor's delete and create is a replacement, not a deletion).
//
// Threads: the watcher's thread only notes the open files' changes (and
// their folders' loss) in a locked inbox and wakes the window (for those
// alone: a log written beside a document would keep an idle window
// drawing); everything else runs on the interface thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/paths.h"
#include "platform/watcher.h"

namespace vandrel {

class DocumentWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Watches exactly the folders of `files` (adding and dropping watches as
    // the set changes, making again those that went away). Cheap when
    // nothing changed.
    void follow(const std::vector<std::filesystem::path>& files);
    // Paths whose change has settled since the last call; every followed
    // file after the kernel dropped events.
    std::vector<std::filesystem::path> take_changed();
    // When to call again though nothing wakes the window: a change settles
    // by its quiet time, or a folder that could not be watched is tried again.
    std::optional<double> look_again_in() const;
    // Whether changes of the open files are seen at all (inotify could be had).
    bool live() const { return !failed_; }

    // A writer that keeps the file open is taken to be done after this long
    // without a write (a test on a loaded machine makes it longer).
    void set_write_quiet(Clock::duration quiet) {
        std::lock_guard lock(inbox_->mutex);
        inbox_->write_quiet = quiet;
    }

    struct Inbox {
        std::mutex mutex;
        Clock::duration write_quiet = std::chrono::seconds(2);
        std::vector<std::filesystem::path> paths;  // settled changes
        // Changes still settling: when each is handed on unless it settles before.
        std::map<std::filesystem::path, Clock::time_point, PathLess> settling;
        // Files written by a writer that keeps them open: since when, so a
        // writer that never pauses is followed all the same.
        std::map<std::filesystem::path, Clock::time_point, PathLess> writing_since;
        bool rescan = false;
        bool broken = false;  // the watcher's thread ended on an error: start again
        std::set<std::filesystem::path, PathLess> followed;  // the open documents' files
        // The names the followed files' links lead to, each with the followed
        // file it stands for.
        std::map<std::filesystem::path, std::filesystem::path, PathLess> aliases;
        bool relink = false;  // a name of a link's chain changed: look at the links again
        std::set<std::filesystem::path, PathLess> folders;   // watched folders
        std::set<std::filesystem::path, PathLess> lost;      // watched folders that went away or moved
    };

private:
    std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
    std::unique_ptr<FileWatcher> watcher_;
    bool failed_ = false;  // inotify could not be had: nothing is watched
    std::set<std::filesystem::path, PathLess> folders_;  // watched
    std::set<std::filesystem::path, PathLess> wanted_;   // as of the last attempt
    std::set<std::filesystem::path, PathLess> unseen_;   // wanted folders that were gone for a while
    Clock::time_point retry_at_{};                        // when to try the folders not watched again
    bool missing_ = false;                                // one of them is gone (not merely refused)
    std::vector<std::filesystem::path> files_;
    std::map<std::filesystem::path, std::filesystem::path, PathLess> aliases_;  // as in the inbox
};

}  // namespace vandrel
