#include "workbench/document_watch.h"

#include "gui/repaint.h"

namespace vandrel {

namespace fs = std::filesystem;

void DocumentWatch::follow(const std::vector<fs::path>& files) {
    std::set<fs::path, PathLess> wanted;
    for (const fs::path& f : files)
        if (f.has_parent_path()) wanted.insert(f.parent_path());
    if (files != files_) {
        // Other files written in these folders (a log beside the document)
        // are no concern of ours: the thread drops them without waking the window.
        std::lock_guard lock(inbox_->mutex);
        inbox_->followed = std::set<fs::path, PathLess>(files.begin(), files.end());
    }
    files_ = files;
    // Called every frame: only a change of the set of folders does any work.
    if (failed_ || wanted == wanted_) return;
    wanted_ = wanted;
    if (!watcher_) {
        std::shared_ptr<Inbox> inbox = inbox_;
        auto made = FileWatcher::create(
            [inbox](const WatchResult& r) {
                {
                    std::lock_guard lock(inbox->mutex);
                    if (!r) return;  // a folder that went away: its files show as removed anyway
                    bool ours = r->kind == WatchEventKind::Rescan;
                    if (ours) inbox->rescan = true;
                    for (const fs::path& p : r->paths) {
                        if (!inbox->followed.contains(p)) continue;
                        inbox->paths.push_back(p);
                        ours = true;
                    }
                    if (!ours) return;
                }
                gui::request_repaint();
            },
            "document-watcher");
        if (!made) {
            failed_ = true;
            return;
        }
        watcher_ = std::move(*made);
    }
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (wanted.contains(*it)) {
            ++it;
            continue;
        }
        (void)watcher_->unwatch(*it);
        it = folders_.erase(it);
    }
    for (const fs::path& folder : wanted) {
        if (folders_.contains(folder)) continue;
        // A folder that can't be watched now is tried again when the set changes.
        if (!watcher_->watch(folder, false)) folders_.insert(folder);
    }
}

std::vector<fs::path> DocumentWatch::take_changed() {
    std::lock_guard lock(inbox_->mutex);
    std::vector<fs::path> out = std::move(inbox_->paths);
    inbox_->paths.clear();
    if (inbox_->rescan) {
        inbox_->rescan = false;
        out.insert(out.end(), files_.begin(), files_.end());
    }
    return out;
}

}  // namespace vandrel
