// Watches the folders of open documents for changes made by other programs,
// so a file opened on its own (no open folder) is re-read like the files of
// a folder. A document with unsaved edits is not re-read: the Shell's Save
// asks before writing over such a change and autosave leaves the document
// alone, but `save_document` and `save_all` of documents.h write over it.
// Only folders are watched (inotify follows names there, so a file replaced
// by a rename is still seen).
//
// Threads: the watcher's thread only adds the open files' paths to a locked
// list and wakes the window (for those alone: a log written beside a
// document would keep an idle window drawing); everything else runs on the
// interface thread.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/paths.h"
#include "platform/watcher.h"

namespace vandrel {

class DocumentWatch {
public:
    // Watches exactly the folders of `files` (adding and dropping watches as
    // the set changes). Cheap when nothing changed.
    void follow(const std::vector<std::filesystem::path>& files);
    // Paths changed since the last call; every followed file after the kernel
    // dropped events.
    std::vector<std::filesystem::path> take_changed();

    struct Inbox {
        std::mutex mutex;
        std::vector<std::filesystem::path> paths;
        bool rescan = false;
        std::set<std::filesystem::path, PathLess> followed;  // the open documents' files
    };

private:
    std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
    std::unique_ptr<FileWatcher> watcher_;
    bool failed_ = false;  // inotify could not be had: nothing is watched
    std::set<std::filesystem::path, PathLess> folders_;  // watched
    std::set<std::filesystem::path, PathLess> wanted_;   // as of the last change of the set
    std::vector<std::filesystem::path> files_;
};

}  // namespace vandrel
