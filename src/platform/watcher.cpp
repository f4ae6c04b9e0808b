#include "platform/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/thread.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// How long the half of a rename that left a folder waits for its other half
// before it counts as a removal (the kernel queues both halves together, but a
// read may split them).
constexpr int kRenamePairMs = 10;

// `p` is `root` or lies below it (component-wise, no file-system access).
bool is_within(const fs::path& p, const fs::path& root) {
    auto pi = p.begin();
    for (auto ri = root.begin(); ri != root.end(); ++ri, ++pi) {
        if (ri->empty()) continue;  // trailing separator of the root
        if (pi == p.end() || *pi != *ri) return false;
    }
    return true;
}

// `p` with its leading `from` replaced by `to`.
fs::path rebase(const fs::path& p, const fs::path& from, const fs::path& to) {
    fs::path out = to;
    auto pi = p.begin();
    for (auto fi = from.begin(); fi != from.end() && pi != p.end(); ++fi, ++pi) {
    }
    for (; pi != p.end(); ++pi) out /= *pi;
    return out;
}

using Options = std::shared_ptr<const WatchOptions>;

struct Dir {
    fs::path path;
    Options options;
    std::pair<dev_t, ino_t> inode{};
};

// How many folders the watcher thread lists between two looks at its events
// while it adds a tree in the background.
constexpr int kAddSlice = 64;

bool stat_dir(const fs::path& p, bool follow, struct stat& st) {
    const int r = follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st);
    return r == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

struct FileWatcher::State {
    int inotify_fd = -1;
    int wake_fd = -1;
    WatchCallback callback;
    std::atomic<bool> stopping{false};
    std::thread thread;

    mutable std::mutex mutex;                       // guards everything below
    std::map<int, Dir> dirs;                        // watch descriptor → folder
    std::map<fs::path, Options> roots;              // folders given to watch()
    std::map<std::pair<dev_t, ino_t>, int> inodes;  // watched folders by identity, for followed links
    std::vector<std::pair<fs::path, Options>> work; // folders whose subfolders the thread still has to add
    bool busy = false;                              // the thread is adding a slice of `work`
    bool exhausted = false;                         // the kernel refused a watch for want of room: add no more

    ~State() {
        if (inotify_fd >= 0) ::close(inotify_fd);
        if (wake_fd >= 0) ::close(wake_fd);
    }

    void deliver(WatchResult r) {
        if (callback) callback(r);
    }

    void wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t w = ::write(wake_fd, &one, sizeof one);
    }

    // Adds one folder under the lock. Returns 0, the error of inotify_add_watch,
    // or EEXIST when links are followed and the folder is already watched
    // under another path.
    int add_one(const fs::path& dir, const Options& options) {
        if (exhausted) return ENOSPC;
        struct stat st {};
        const bool known = ::stat(dir.c_str(), &st) == 0;
        const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        if (known && options->follow_links && inodes.contains(id)) return EEXIST;
        int wd = ::inotify_add_watch(inotify_fd, dir.c_str(), options->closes ? kMask | IN_CLOSE_WRITE : kMask);
        if (wd < 0) {
            const int e = errno;
            if (e == ENOSPC) {
                exhausted = true;
                work.clear();
            }
            return e;
        }

        dirs[wd] = Dir{dir, options, id};
        if (known) inodes[id] = wd;
        return 0;
    }

    // Lists `dir` and adds its subfolders (under the lock), pushing each new
    // one onto `stack`; entries go to `found` when given.
    void add_children(const fs::path& dir, const Options& options, std::vector<std::pair<fs::path, Options>>& stack,
                      std::vector<std::pair<fs::path, bool>>* found) {
        DIR* d = ::opendir(dir.c_str());
        if (!d) return;  // unreadable folders are skipped
        std::vector<std::pair<std::string, unsigned char>> names;
        while (dirent* e = ::readdir(d)) {
            std::string_view n = e->d_name;
            if (n != "." && n != "..") names.emplace_back(std::string(n), e->d_type);
        }
        ::closedir(d);
        for (auto& [name, type] : names) {
            const fs::path p = dir / name;
            struct stat st {};
            bool own_dir = type == DT_DIR;
            if (type == DT_UNKNOWN) own_dir = stat_dir(p, false, st);
            if (found) found->emplace_back(p, own_dir);
            const bool link = type == DT_LNK || (type == DT_UNKNOWN && !own_dir && ::lstat(p.c_str(), &st) == 0 &&
                                                   S_ISLNK(st.st_mode));
            const bool enter = own_dir || (link && options->follow_links && stat_dir(p, true, st));
            if (!enter || (options->skip_dir && options->skip_dir(name))) continue;
            if (add_one(p, options) == 0) stack.emplace_back(p, options);
            if (exhausted) return;
        }
    }

    // Adds every folder below `dir` (not `dir` itself) at once.
    void add_below(const fs::path& dir, const Options& options, std::vector<std::pair<fs::path, bool>>* found) {
        std::vector<std::pair<fs::path, Options>> stack{{dir, options}};
        while (!stack.empty() && !exhausted) {
            auto [d, o] = std::move(stack.back());
            stack.pop_back();
            add_children(d, o, stack, found);
        }
    }

    // One slice of the background adding; true when work remains.
    bool add_slice() {
        std::lock_guard lock(mutex);
        for (int i = 0; i < kAddSlice && !work.empty(); ++i) {
            auto [d, o] = std::move(work.back());
            work.pop_back();
            add_children(d, o, work, nullptr);
        }
        return !work.empty();
    }

    std::optional<Dir> dir_of(int wd) {
        std::lock_guard lock(mutex);
        auto it = dirs.find(wd);
        if (it == dirs.end()) return std::nullopt;
        return it->second;
    }

    bool is_root(const fs::path& p) {
        std::lock_guard lock(mutex);
        return roots.contains(p);
    }

    // Forgets (and stops) the watches of `dir` and everything below it.
    void drop_tree(const fs::path& dir) {
        std::lock_guard lock(mutex);
        for (auto it = dirs.begin(); it != dirs.end();) {
            if (is_within(it->second.path, dir)) {
                ::inotify_rm_watch(inotify_fd, it->first);
                inodes.erase(it->second.inode);
                it = dirs.erase(it);
            } else {
                ++it;
            }
        }
        std::erase_if(work, [&](const auto& w) { return is_within(w.first, dir); });
    }

    // A watched folder moved inside the tree: its watches keep working, only
    // the paths they stand for change.
    void move_tree(const fs::path& from, const fs::path& to) {
        std::lock_guard lock(mutex);
        for (auto& [wd, d] : dirs)
            if (is_within(d.path, from)) d.path = rebase(d.path, from, to);
        for (auto& w : work)
            if (is_within(w.first, from)) w.first = rebase(w.first, from, to);
    }

    void run();
};

namespace {

struct PendingMove {
    std::uint32_t cookie = 0;
    fs::path path;
    bool is_dir = false;
};

}  // namespace

void FileWatcher::State::run() {
    alignas(inotify_event) char buf[64 * 1024];
    std::optional<PendingMove> pending;
    using Clock = std::chrono::steady_clock;
    Clock::time_point pending_since;

    auto flush_pending = [&] {
        if (!pending) return;
        // Moved out of the watched tree: gone as far as we can tell.
        if (pending->is_dir) drop_tree(pending->path);
        deliver(WatchEvent{WatchEventKind::Remove, {pending->path}, pending->is_dir, false});
        pending.reset();
    };

    // A new entry; a new folder in a recursive watch is watched before anyone
    // hears of it, and what it already holds is reported too, since changes
    // made before its watch existed were never seen.
    auto appeared = [&](const fs::path& path, bool is_dir, const Options& options) {
        std::vector<std::pair<fs::path, bool>> found;
        struct stat st {};
        const bool enter = is_dir || (options->follow_links && stat_dir(path, true, st));
        const std::string name = path.filename().native();
        if (enter && options->recursive && !(options->skip_dir && options->skip_dir(name))) {
            std::lock_guard lock(mutex);
            if (add_one(path, options) == 0) add_below(path, options, &found);
        }
        deliver(WatchEvent{WatchEventKind::Create, {path}, is_dir, false});
        for (auto& [p, d] : found) deliver(WatchEvent{WatchEventKind::Create, {p}, d, false});
    };

    while (!stopping.load()) {
        bool adding = false;
        {
            std::lock_guard lock(mutex);
            adding = !work.empty();
            busy = adding;
        }
        pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        int n = ::poll(fds, 2, adding ? 0 : pending ? kRenamePairMs : -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            deliver(std::unexpected(WatchError{std::string("poll: ") + std::strerror(errno), {}}));
            return;
        }
        if (stopping.load()) return;
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] ssize_t r = ::read(wake_fd, &count, sizeof count);
        }
        // One slice of background adding per turn, so neither a flood of
        // events nor a big tree holds the other up for long.
        if (adding) add_slice();
        if (!(fds[0].revents & POLLIN)) {
            // The first half of a rename waited long enough for its second.
            if (pending && ((n == 0 && !adding) || Clock::now() - pending_since >= std::chrono::milliseconds(kRenamePairMs)))
                flush_pending();
            continue;
        }
        ssize_t len = ::read(inotify_fd, buf, sizeof buf);
        if (len < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            deliver(std::unexpected(WatchError{std::string("read: ") + std::strerror(errno), {}}));
            return;
        }
        for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= len;) {
            inotify_event ev;
            std::memcpy(&ev, buf + off, sizeof ev);
            const char* name_ptr = buf + off + sizeof(inotify_event);
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev.len);
            if (off > len) break;
            std::string name(name_ptr, ::strnlen(name_ptr, ev.len));
            const bool is_dir = (ev.mask & IN_ISDIR) != 0;

            if (ev.mask & IN_Q_OVERFLOW) {
                flush_pending();
                WatchEvent e{WatchEventKind::Rescan, {}, true, false};
                {
                    std::lock_guard lock(mutex);
                    for (const auto& [root, options] : roots) e.paths.push_back(root);
                }
                deliver(std::move(e));
                continue;
            }
            if (ev.mask & IN_IGNORED) {
                std::lock_guard lock(mutex);
                if (auto it = dirs.find(ev.wd); it != dirs.end()) {
                    if (auto in = inodes.find(it->second.inode); in != inodes.end() && in->second == ev.wd)
                        inodes.erase(in);
                    dirs.erase(it);
                }
                continue;
            }
            std::optional<Dir> dir = dir_of(ev.wd);
            if (!dir) continue;

            // A MOVED_TO right after its MOVED_FROM completes a rename; anything
            // else means the moved entry left the tree.
            if (pending && !((ev.mask & IN_MOVED_TO) && ev.cookie == pending->cookie)) flush_pending();

            if (name.empty()) {
                // Events about a watched folder itself; the parent's watch reports
                // the same change for every folder but a root.
                if ((ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) && is_root(dir->path)) {
                    if (ev.mask & IN_MOVE_SELF) drop_tree(dir->path);
                    deliver(WatchEvent{WatchEventKind::Remove, {dir->path}, true, false});
                }
                continue;
            }
            const fs::path path = dir->path / name;

            if (ev.mask & IN_CREATE) {
                appeared(path, is_dir, dir->options);
            } else if (ev.mask & IN_MODIFY) {
                deliver(WatchEvent{WatchEventKind::Modify, {path}, is_dir, false});
            } else if (ev.mask & IN_CLOSE_WRITE) {
                deliver(WatchEvent{WatchEventKind::Written, {path}, is_dir, false});
            } else if (ev.mask & IN_ATTRIB) {
                deliver(WatchEvent{WatchEventKind::Modify, {path}, is_dir, true});
            } else if (ev.mask & IN_DELETE) {
                deliver(WatchEvent{WatchEventKind::Remove, {path}, is_dir, false});
            } else if (ev.mask & IN_MOVED_FROM) {
                pending = PendingMove{ev.cookie, path, is_dir};
                pending_since = Clock::now();
            } else if (ev.mask & IN_MOVED_TO) {
                if (pending) {
                    fs::path from = std::move(pending->path);
                    pending.reset();
                    if (is_dir) move_tree(from, path);
                    deliver(WatchEvent{WatchEventKind::Rename, {from, path}, is_dir, false});
                } else {
                    appeared(path, is_dir, dir->options);
                }
            }
        }
    }
}

std::expected<std::unique_ptr<FileWatcher>, std::error_code> FileWatcher::create(WatchCallback callback,
                                                                                  std::string thread_name) {
    auto state = std::make_shared<State>();
    state->inotify_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (state->inotify_fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    state->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wake_fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    state->callback = std::move(callback);
    // The thread keeps the state alive, so a watcher dropped from any thread
    // never pulls the descriptors away under it.
    state->thread = spawn_thread(std::move(thread_name), [s = state] { s->run(); });
    return std::unique_ptr<FileWatcher>(new FileWatcher(std::move(state)));
}

FileWatcher::FileWatcher(std::shared_ptr<State> state) : state_(std::move(state)) {}

FileWatcher::~FileWatcher() {
    state_->stopping.store(true);
    state_->wake();
    if (state_->thread.joinable()) {
        if (state_->thread.get_id() == std::this_thread::get_id()) state_->thread.detach();
        else state_->thread.join();
    }
}

std::error_code FileWatcher::watch(const fs::path& folder, bool recursive) {
    WatchOptions options;
    options.recursive = recursive;
    return watch(folder, std::move(options));
}

std::error_code FileWatcher::watch(const fs::path& folder, WatchOptions options) {
    auto shared = std::make_shared<const WatchOptions>(std::move(options));
    {
        std::lock_guard lock(state_->mutex);
        // The root itself never counts as seen before: watching it again is allowed.
        if (int e = state_->add_one(folder, shared); e && e != EEXIST)
            return std::error_code(e, std::generic_category());
        state_->roots[folder] = shared;
        if (!shared->recursive) return {};
        if (!shared->background) {
            state_->add_below(folder, shared, nullptr);
            return {};
        }
        state_->work.emplace_back(folder, shared);
        state_->busy = true;
    }
    state_->wake();
    return {};
}

bool FileWatcher::settled() const {
    std::lock_guard lock(state_->mutex);
    return state_->work.empty() && !state_->busy;
}

std::error_code FileWatcher::unwatch(const fs::path& folder) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->roots.erase(folder) == 0) return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    state_->drop_tree(folder);
    return {};
}

}  // namespace vandrel
