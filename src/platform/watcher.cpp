#include "platform/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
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

struct Dir {
    fs::path path;
    bool recursive = false;
};

}  // namespace

struct FileWatcher::State {
    int inotify_fd = -1;
    int wake_fd = -1;
    WatchCallback callback;
    std::atomic<bool> stopping{false};
    std::thread thread;

    std::mutex mutex;                      // guards `dirs` and `roots`
    std::map<int, Dir> dirs;               // watch descriptor → folder
    std::map<fs::path, bool> roots;        // folders given to watch() → recursive

    ~State() {
        if (inotify_fd >= 0) ::close(inotify_fd);
        if (wake_fd >= 0) ::close(wake_fd);
    }

    void deliver(WatchResult r) {
        if (callback) callback(r);
    }

    // Adds one folder under the lock; returns the error of inotify_add_watch.
    int add_one(const fs::path& dir, bool recursive) {
        int wd = ::inotify_add_watch(inotify_fd, dir.c_str(), kMask);
        if (wd < 0) return errno;
        dirs[wd] = Dir{dir, recursive};
        return 0;
    }

    // Adds every folder below `dir` (not `dir` itself); lists the entries found
    // into `found` when given. Unreadable folders are skipped.
    void add_below(const fs::path& dir, std::vector<std::pair<fs::path, bool>>* found) {
        std::error_code ec;
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code tec;
            const bool is_dir = it->is_directory(tec) && !it->is_symlink(tec);
            if (found) found->emplace_back(it->path(), is_dir);
            if (is_dir) add_one(it->path(), true);
        }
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
                it = dirs.erase(it);
            } else {
                ++it;
            }
        }
    }

    // A watched folder moved inside the tree: its watches keep working, only
    // the paths they stand for change.
    void move_tree(const fs::path& from, const fs::path& to) {
        std::lock_guard lock(mutex);
        for (auto& [wd, d] : dirs)
            if (is_within(d.path, from)) d.path = rebase(d.path, from, to);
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
    auto appeared = [&](const fs::path& path, bool is_dir, bool recursive) {
        std::vector<std::pair<fs::path, bool>> found;
        if (is_dir && recursive) {
            std::lock_guard lock(mutex);
            add_one(path, true);
            add_below(path, &found);
        }
        deliver(WatchEvent{WatchEventKind::Create, {path}, is_dir, false});
        for (auto& [p, d] : found) deliver(WatchEvent{WatchEventKind::Create, {p}, d, false});
    };

    while (!stopping.load()) {
        pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        int n = ::poll(fds, 2, pending ? kRenamePairMs : -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            deliver(std::unexpected(WatchError{std::string("poll: ") + std::strerror(errno), {}}));
            return;
        }
        if (stopping.load() || (fds[1].revents & POLLIN)) return;
        if (n == 0) {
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
                    for (const auto& [root, rec] : roots) e.paths.push_back(root);
                }
                deliver(std::move(e));
                continue;
            }
            if (ev.mask & IN_IGNORED) {
                std::lock_guard lock(mutex);
                dirs.erase(ev.wd);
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
                appeared(path, is_dir, dir->recursive);
            } else if (ev.mask & IN_MODIFY) {
                deliver(WatchEvent{WatchEventKind::Modify, {path}, is_dir, false});
            } else if (ev.mask & IN_ATTRIB) {
                deliver(WatchEvent{WatchEventKind::Modify, {path}, is_dir, true});
            } else if (ev.mask & IN_DELETE) {
                deliver(WatchEvent{WatchEventKind::Remove, {path}, is_dir, false});
            } else if (ev.mask & IN_MOVED_FROM) {
                pending = PendingMove{ev.cookie, path, is_dir};
            } else if (ev.mask & IN_MOVED_TO) {
                if (pending) {
                    fs::path from = std::move(pending->path);
                    pending.reset();
                    if (is_dir) move_tree(from, path);
                    deliver(WatchEvent{WatchEventKind::Rename, {from, path}, is_dir, false});
                } else {
                    appeared(path, is_dir, dir->recursive);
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
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(state_->wake_fd, &one, sizeof one);
    if (state_->thread.joinable()) {
        if (state_->thread.get_id() == std::this_thread::get_id()) state_->thread.detach();
        else state_->thread.join();
    }
}

std::error_code FileWatcher::watch(const fs::path& folder, bool recursive) {
    std::lock_guard lock(state_->mutex);
    if (int e = state_->add_one(folder, recursive)) return std::error_code(e, std::generic_category());
    state_->roots[folder] = recursive;
    if (recursive) state_->add_below(folder, nullptr);
    return {};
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
