#include "workbench/document_watch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "gui/repaint.h"

namespace vandrel {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A file removed may be back at once (an editor's delete and create).
constexpr auto kGoneQuiet = 150ms;
// A file written without pause is handed on at least this often (or after
// the quiet time, when a test made that longer).
constexpr auto kLongestWrite = std::chrono::seconds(10);
// How often a folder that cannot be watched (gone, say) is tried again.
constexpr auto kRetry = 500ms;

// Notes what the change `e` means for the followed files: settled (handed
// on) or settling until a time. False when it concerns none of them.
bool note_event(DocumentWatch::Inbox& inbox, const WatchEvent& e, DocumentWatch::Clock::time_point now,
                std::vector<fs::path>& being_written) {
    bool ours = false;
    const bool gone = e.kind == WatchEventKind::Remove || e.kind == WatchEventKind::Rename;
    if (gone && e.is_dir && !e.paths.empty() && inbox.folders.contains(e.paths[0])) {
        // Its watch is dead; the followed files in it are gone as well.
        inbox.lost.insert(e.paths[0]);
        for (const fs::path& f : inbox.followed)
            if (paths_equal(f.parent_path(), e.paths[0])) inbox.settling[f] = now + kGoneQuiet;
        for (const auto& [name, f] : inbox.aliases)
            if (paths_equal(name.parent_path(), e.paths[0])) inbox.settling[f] = now + kGoneQuiet;
        inbox.relink = true;
        ours = true;
    }
    for (std::size_t i = 0; i < e.paths.size(); ++i) {
        // A name a followed file's link leads to stands for that file.
        const auto alias = inbox.aliases.find(e.paths[i]);
        const fs::path& p = alias != inbox.aliases.end() ? alias->second : e.paths[i];
        if (!inbox.followed.contains(p)) continue;
        ours = true;
        // The file may be a link made or changed, or one's target replaced.
        if (e.kind != WatchEventKind::Modify && e.kind != WatchEventKind::Written) inbox.relink = true;
        const bool writing = inbox.settling.contains(p);
        if (e.kind == WatchEventKind::Written || (e.kind == WatchEventKind::Rename && i == 1) ||
            (e.kind == WatchEventKind::Modify && e.metadata && !writing)) {
            // Whole: closed by its writer, renamed over, or its times or mode alone.
            inbox.settling.erase(p);
            inbox.writing_since.erase(p);
            inbox.paths.push_back(p);
        } else if (gone) {
            inbox.settling[p] = now + kGoneQuiet;
            inbox.writing_since.erase(p);
        } else if (!e.metadata) {
            if (!writing) being_written.push_back(p);
            // Each write moves the quiet time on, but not past the longest wait.
            const DocumentWatch::Clock::time_point since = inbox.writing_since.try_emplace(p, now).first->second;
            inbox.settling[p] = std::min(now + inbox.write_quiet, since + std::max<DocumentWatch::Clock::duration>(kLongestWrite, inbox.write_quiet));
        }
    }
    return ours;
}

}  // namespace

namespace {

// The names the links among `files` lead to, link after link, each with the
// file it stands for.
std::map<fs::path, fs::path, PathLess> link_names(const std::vector<fs::path>& files) {
    std::map<fs::path, fs::path, PathLess> out;
    for (const fs::path& f : files) {
        fs::path at = f;
        for (int hop = 0; hop < 40; ++hop) {  // as many as the system follows
            std::error_code ec;
            if (!fs::is_symlink(fs::symlink_status(at, ec)) || ec) break;
            const fs::path to = fs::read_symlink(at, ec);
            if (ec) break;
            at = (to.is_absolute() ? to : at.parent_path() / to).lexically_normal();
            if (!out.try_emplace(at, f).second) break;  // a loop
        }
    }
    return out;
}

}  // namespace

void DocumentWatch::follow(const std::vector<fs::path>& files) {
    bool relink = files != files_;
    {
        std::lock_guard lock(inbox_->mutex);
        relink = std::exchange(inbox_->relink, false) || relink;
    }
    if (relink) {
        aliases_ = link_names(files);
        // Other files written in these folders (a log beside the document)
        // are no concern of ours: the thread drops them without waking the window.
        std::lock_guard lock(inbox_->mutex);
        inbox_->followed = std::set<fs::path, PathLess>(files.begin(), files.end());
        inbox_->aliases = aliases_;
    }
    std::set<fs::path, PathLess> wanted;
    for (const fs::path& f : files)
        if (f.has_parent_path()) wanted.insert(f.parent_path());
    for (const auto& [name, f] : aliases_)
        if (name.has_parent_path()) wanted.insert(name.parent_path());
    files_ = files;
    if (failed_) return;
    std::set<fs::path, PathLess> lost;
    bool broken = false;
    {
        std::lock_guard lock(inbox_->mutex);
        lost = std::exchange(inbox_->lost, {});
        broken = std::exchange(inbox_->broken, false);
        // Its thread has ended: a new watcher watches everything again, and
        // every file is looked at for what changed meanwhile.
        if (broken) inbox_->rescan = true;
    }
    if (broken) {
        watcher_.reset();
        folders_.clear();
    }
    for (const fs::path& folder : lost) {
        if (!folders_.erase(folder)) continue;
        if (watcher_) (void)watcher_->unwatch(folder);
        unseen_.insert(folder);
    }
    const Clock::time_point now = Clock::now();
    if (broken || !lost.empty()) retry_at_ = now;
    // Called every frame: only a change of the set of folders does any work,
    // and a folder that could not be watched is tried again now and then.
    if (wanted == folders_ || (wanted == wanted_ && now < retry_at_)) {
        wanted_ = std::move(wanted);
        return;
    }
    wanted_ = wanted;
    retry_at_ = now + kRetry;
    if (!watcher_) {
        std::shared_ptr<Inbox> inbox = inbox_;
        auto made = FileWatcher::create(
            [inbox](const WatchResult& r) {
                std::vector<fs::path> being_written;
                {
                    std::lock_guard lock(inbox->mutex);
                    if (!r) {
                        inbox->broken = true;
                    } else if (r->kind == WatchEventKind::Rescan) {
                        inbox->rescan = true;
                    } else if (!note_event(*inbox, *r, Clock::now(), being_written)) {
                        return;
                    }
                }
                if (std::getenv("VANDREL_TRACE"))
                    for (const fs::path& p : being_written)
                        std::fprintf(stderr, "document watch: %s is being written\n", p.c_str());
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
    std::erase_if(unseen_, [&](const fs::path& f) { return !wanted.contains(f); });
    WatchOptions options;
    options.closes = true;  // a write is taken when whole
    std::vector<fs::path> back;
    missing_ = false;
    for (const fs::path& folder : wanted) {
        if (folders_.contains(folder)) continue;
        // A folder that can't be watched now is tried again after a while
        // (one gone, on a timer of its own: nothing else says it is back).
        if (watcher_->watch(folder, options)) {
            unseen_.insert(folder);
            std::error_code ec;
            if (!fs::exists(folder, ec)) missing_ = true;
            continue;
        }
        folders_.insert(folder);
        if (unseen_.erase(folder)) back.push_back(folder);
    }
    std::lock_guard lock(inbox_->mutex);
    inbox_->folders = folders_;
    // A folder back after a while: its files may have come back before its watch.
    const auto is_back = [&](const fs::path& p) {
        return std::ranges::any_of(back, [&](const fs::path& b) { return paths_equal(p.parent_path(), b); });
    };
    for (const fs::path& f : files_)
        if (is_back(f)) inbox_->paths.push_back(f);
    for (const auto& [name, f] : aliases_)
        if (is_back(name)) inbox_->paths.push_back(f);
    if (!back.empty()) inbox_->relink = true;
}

std::vector<fs::path> DocumentWatch::take_changed() {
    std::lock_guard lock(inbox_->mutex);
    std::vector<fs::path> out = std::move(inbox_->paths);
    inbox_->paths.clear();
    const Clock::time_point now = Clock::now();
    for (auto it = inbox_->settling.begin(); it != inbox_->settling.end();) {
        if (it->second > now) {
            ++it;
            continue;
        }
        out.push_back(it->first);
        inbox_->writing_since.erase(it->first);
        it = inbox_->settling.erase(it);
    }
    if (inbox_->rescan) {
        inbox_->rescan = false;
        out.insert(out.end(), files_.begin(), files_.end());
    }
    return out;
}

std::optional<double> DocumentWatch::look_again_in() const {
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> at;
    if (!failed_ && missing_ && folders_ != wanted_) at = retry_at_;
    {
        std::lock_guard lock(inbox_->mutex);
        for (const auto& [path, when] : inbox_->settling) at = at ? std::min(*at, when) : when;
    }
    if (!at) return std::nullopt;
    return std::max(0.0, std::chrono::duration<double>(*at - now).count());
}

}  // namespace vandrel
