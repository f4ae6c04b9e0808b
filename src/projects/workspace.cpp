/*
 * Keeps a folder's tree, its disk changes and a background file index in step. Opening starts the
 * watcher and the first scan; watcher results wait in a channel until poll_events turns them into
 * dropped listings, reset rows and a new scan. Rows are rebuilt from the cached listings at the
 * next visible_rows call. Scans carry rising numbers, so a late one cannot replace a newer list.
 * The listings, rows and expanded set have no lock, so the calls that touch them belong on one
 * thread.
 */
#include "projects/workspace.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>

#include "platform/thread.h"
#include "platform/utf8_text.h"
#include "platform/walker.h"
#include "projects/scan_seam.h"

namespace vandrel {

namespace fs = std::filesystem;

// [SECTION] Entries, rows and name order --------------------------------------

namespace {

// `i` must be below the size on entry. The one-byte step after a failed decode lets compare_names
// get past malformed text.
char32_t next_char(std::string_view s, std::size_t& i) {
    if (auto c = utf8::decode(s, i)) return *c;
    ++i;  // a stray byte counts as one replacement character
    return 0xFFFD;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char32_t fold(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

std::string name_of(const fs::path& p) { return utf8::lossy(p.filename().native()); }

// `p` lies in `root` or is it, by whole components.
bool has_skipped_component(const fs::path& p) {
    for (const fs::path& c : p)
        if (is_skipped_dir_name(utf8::lossy(c.native()))) return true;
    return false;
}

// `p` without the leading `root`, when it lies below it.
std::optional<fs::path> strip_root(const fs::path& p, const fs::path& root) {
    const std::string& r = root.native();
    const std::string& s = p.native();
    std::size_t n = r.size();
    while (n > 1 && r[n - 1] == '/') --n;
    if (n == 0 || s.compare(0, n, r, 0, n) != 0) return std::nullopt;
    // For root "/" the prefix already ends in the separator, so "/etc" gives "etc"; the test below
    // would want a second slash at index 1.
    if (n == 1 && r[0] == '/') return s.size() > 1 ? std::optional<fs::path>(s.substr(1)) : std::nullopt;
    // The byte after the prefix must be a slash: with root "/a/b", "/a/b/c" gives "c", while
    // "/a/bc" and "/a/b" itself give none.
    if (s.size() <= n + 1 || s[n] != '/') return std::nullopt;
    return fs::path(s.substr(n + 1));
}

}  // namespace

// Walks both names with separate indices, since equal characters may differ in byte length. "a2"
// comes before "a10" because its digit run is shorter, and "a02" comes after "a2" for the same
// reason. "A" and "a" are equivalent, hence the weak ordering.
std::weak_ordering compare_names(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    for (;;) {
        if (i >= a.size()) return j >= b.size() ? std::weak_ordering::equivalent : std::weak_ordering::less;
        if (j >= b.size()) return std::weak_ordering::greater;
        if (is_digit(a[i]) && is_digit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && is_digit(a[ie])) ++ie;
            while (je < b.size() && is_digit(b[je])) ++je;
            // Runs of any length compare without conversion: length first, then digits.
            if (ie - i != je - j) return ie - i < je - j ? std::weak_ordering::less : std::weak_ordering::greater;
            if (int c = a.substr(i, ie - i).compare(b.substr(j, je - j)); c != 0)
                return c < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
            i = ie, j = je;
            continue;
        }
        const char32_t ca = fold(next_char(a, i)), cb = fold(next_char(b, j));
        if (ca != cb) return ca < cb ? std::weak_ordering::less : std::weak_ordering::greater;
    }
}

bool tree_order(const TreeEntry& a, const TreeEntry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return compare_names(a.name, b.name) < 0;
}

// The match is exact, so "Target" is kept. Only the name counts: dir_entries also leaves out a
// plain file called "target".
bool is_skipped_dir_name(std::string_view name) {
    static constexpr std::array<std::string_view, 10> kSkipped = {
        ".git", ".zed", ".idea", "target", ".vscode", ".claude", "compiled", ".DS_Store", ".vandrel", "node_modules"};
    return std::find(kSkipped.begin(), kSkipped.end(), name) != kSkipped.end();
}

// [SECTION] Test seams ------------------------------------------------------------

namespace {

std::mutex g_hooks_mutex;
WorkspaceTestHooks g_hooks;
std::atomic<int> g_scans_alive{0};
std::atomic<int> g_scans_peak{0};

// Returns a copy, so a hook runs without the lock and may itself replace the hooks.
WorkspaceTestHooks hooks() {
    std::lock_guard lock(g_hooks_mutex);
    return g_hooks;
}

}  // namespace

void set_workspace_test_hooks(WorkspaceTestHooks h) {
    std::lock_guard lock(g_hooks_mutex);
    g_hooks = std::move(h);
}

ScanThreadCount scan_thread_count() { return {g_scans_alive.load(), g_scans_peak.load()}; }
// Restarts from the scans still alive, not from zero, so the peak is not set below a running scan.
void reset_scan_thread_peak() { g_scans_peak.store(g_scans_alive.load()); }

// [SECTION] Scans and the watcher's handler ---------------------------------------

void index_scan(const fs::path& root, const std::shared_ptr<IndexCell>& index,
                const std::shared_ptr<ScanState>& generation, const WakeFn& ctx, std::uint64_t g) {
    WalkOptions o;
    o.hidden = false;
    o.global_git_ignore = true;
    o.filter = [](const WalkItem& item) { return !is_skipped_dir_name(name_of(item.path)); };
    std::vector<fs::path> list;
    walk(root, o, [&](const WalkResult& r) {
        if (!r || r->type != fs::file_type::regular) return true;
        if (auto rel = strip_root(r->path, root)) list.push_back(std::move(*rel));
        // The file that fills the list is kept and ends the walk. Sorting comes later, so walk
        // order decides which files make the cut.
        return list.size() < kIndexLimit;
    });
    std::stable_sort(list.begin(), list.end(), PathLess{});
    // Packed here, off the UI thread, once per scan rather than per key.
    auto texts = std::make_shared<const FuzzyTexts>(index_texts(list));
    {
        std::lock_guard lock(generation->mutex);
        // If a refresh during scan 1 raised the counter to 2, scan 1 drops its list here without
        // waking anyone, and run_scans goes round again with 2.
        if (generation->counter != g) return;  // a newer scan has started
    }
    if (auto before = hooks().before_publish) before(g);
    {
        // The stored generation guards against an older scan that passed its
        // test before a newer one published.
        std::lock_guard lock(index->mutex);
        if (g < index->generation) return;
        // All three fields change in one hold of the lock, so index_with_texts cannot pair paths
        // with the texts of another scan.
        index->paths = std::make_shared<const std::vector<fs::path>>(std::move(list));
        index->texts = std::move(texts);
        index->generation = g;
    }
    // Called after the lock is released, so the callback may read the index without deadlock.
    if (ctx) ctx();
}

void watch_event_handler(const Sender<WatchResult>& events, const WakeFn& ctx, const WatchResult& result) {
    events.send(result);  // fails only once the workspace is gone
    if (ctx) ctx();
}

namespace {

// The body of a scan thread: scans until no start came in meanwhile.
// Counted as alive by its starter, before the thread exists: a thread that
// has not run yet is still a scan to wait for.
void run_scans(const fs::path& root, const std::shared_ptr<IndexCell>& index,
               const std::shared_ptr<ScanState>& generation, const WakeFn& ctx, std::uint64_t g) {
    // Whatever ends this thread, a later start must be able to run again.
    struct Done {
        const std::shared_ptr<ScanState>& state;
        bool ended = false;  // `running` was cleared with the last look at `rescan`
        ~Done() {
            // Runs before the alive count drops, so waiting for zero also waits for the hook. No
            // state lock is held here: the loop's guard is destroyed before `done`.
            if (auto ending = scan_ending_hook()) ending();
            // After a normal end `running` may already belong to a newer thread; clearing it again
            // would let two scans run at once.
            if (!ended) {
                std::lock_guard lock(state->mutex);
                state->running = false;
                state->rescan = false;
            }
            --g_scans_alive;
        }
    } done{generation};
    for (;;) {
        index_scan(root, index, generation, ctx, g);
        std::lock_guard lock(generation->mutex);
        if (!generation->rescan) {
            // In the same hold of the lock: a start that comes after this
            // look finds nothing running and starts a scan of its own.
            generation->running = false;
            done.ended = true;
            return;
        }
        // Starts made during a scan collapse into one more round: three refreshes during scan 1
        // leave the counter at 4, so only 4 runs next.
        generation->rescan = false;
        g = generation->counter;
    }
}

}  // namespace

// [SECTION] Workspace -----------------------------------------------------------

std::unique_ptr<Workspace> Workspace::open(const fs::path& folder, WakeFn ctx) {
    auto ws = std::make_unique<Workspace>();
    std::error_code ec;
    fs::path canonical = fs::canonical(folder, ec);
    ws->root = ec ? folder : canonical;
    const fs::path last = ws->root.filename();
    // "/" has an empty last component, so the whole path becomes the name.
    const bool normal = !last.empty() && last != "." && last != "..";
    ws->name = utf8::lossy(normal ? last.native() : ws->root.native());
    ws->ctx = std::move(ctx);

    auto [tx, rx] = make_channel<WatchResult>();
    // The handler owns the sender and a copy of the wake function, with no pointer to the
    // workspace, since it runs on the watcher's thread.
    WatchCallback handler = [tx = std::move(tx), wake = ws->ctx](const WatchResult& r) {
        watch_event_handler(tx, wake, r);
    };
    auto make = hooks().make_watcher;
    auto watcher = make ? make(std::move(handler)) : FileWatcher::create(std::move(handler), "folder-watcher");
    if (watcher) {
        WatchOptions wo;
        wo.recursive = true;
        wo.follow_links = true;
        wo.background = true;  // open returns at once; the watches follow on the watcher's thread
        wo.skip_dir = [](std::string_view name) { return is_skipped_dir_name(utf8::lossy(name)); };
        // On failure both `watcher` and `events` stay empty: poll_events then returns false at
        // once, and the tree is listed anew only through refresh.
        if (!(*watcher)->watch(ws->root, wo)) {
            ws->watcher = std::move(*watcher);
            ws->events.emplace(std::move(rx));
        }
    }
    ws->expanded.insert(ws->root);
    ws->start_index_scan();
    return ws;
}

// The reference holds until this folder's listing is erased or the cache is cleared. Walk errors
// are skipped, so an unreadable folder is cached as an empty list.
const std::vector<TreeEntry>& Workspace::dir_entries(const fs::path& folder) {
    if (auto it = listings.find(folder); it != listings.end()) return it->second;
    WalkOptions o;
    o.max_depth = 1;
    std::vector<TreeEntry> list;
    walk(folder, o, [&](const WalkResult& r) {
        if (!r || r->depth == 0) return true;
        std::string n = name_of(r->path);
        if (!is_skipped_dir_name(n)) list.push_back(TreeEntry{r->path, std::move(n), r->is_dir()});
        return true;
    });
    std::stable_sort(list.begin(), list.end(), tree_order);
    return listings.emplace(folder, std::move(list)).first->second;
}

void Workspace::collect_rows(const fs::path& folder, unsigned depth, std::vector<TreeRow>& out) {
    const std::vector<TreeEntry> entries = dir_entries(folder);
    for (const TreeEntry& e : entries) {
        // A link is not a folder here, so it is never open and a link to a parent cannot cause
        // endless recursion.
        const bool open = e.is_dir && expanded.contains(e.path);
        out.push_back(TreeRow{e, depth, open});
        if (open) collect_rows(e.path, depth + 1, out);
    }
}

const std::vector<TreeRow>& Workspace::visible_rows() {
    if (!rows) {
        std::vector<TreeRow> out;
        collect_rows(root, 0, out);
        rows = std::move(out);
    }
    return *rows;
}

void Workspace::toggle_expanded(const fs::path& folder) {
    // Folders below a closed one stay in the set, so reopening it shows them expanded as before.
    if (!expanded.erase(folder)) expanded.insert(folder);
    rows.reset();
}

void Workspace::collapse_all() {
    expanded.clear();
    expanded.insert(root);
    rows.reset();
}

void Workspace::refresh() {
    listings.clear();
    rows.reset();
    start_index_scan();
}

void Workspace::reveal(const fs::path& path) {
    // Expands the parents, not `path` itself: with root "/p", "/p/a/b.txt" adds "/p/a" and "/p",
    // then stops at "/". A path outside the root adds nothing.
    for (fs::path p = path; p.has_parent_path() && p.parent_path() != p;) {
        p = p.parent_path();
        if (!path_within(p, root)) break;
        expanded.insert(p);
    }
    rows.reset();
}

void Workspace::start_index_scan() {
    std::uint64_t g = 0;
    {
        std::lock_guard lock(generation->mutex);
        g = ++generation->counter;
        if (generation->running) {
            // The running scan scans again, with the latest number, when it ends.
            generation->rescan = true;
            return;
        }
        // Set in the same hold as the test above, so two starts cannot both create a thread.
        generation->running = true;
    }
    const int alive = ++g_scans_alive;
    // A failed exchange reloads `peak`, so the loop ends once the stored peak is at least `alive`.
    for (int peak = g_scans_peak.load(); alive > peak && !g_scans_peak.compare_exchange_weak(peak, alive);) {
    }
    try {
        // The closure holds copies and shared pointers because the detached thread may outlive the
        // workspace.
        spawn_thread("index-scan", [root = root, index = index, gen = generation, wake = ctx, g] {
            run_scans(root, index, gen, wake, g);
        }).detach();
    } catch (const std::system_error& e) {
        --g_scans_alive;
        {
            // No thread exists to clear the flag. Left set, it would turn later starts into rescan
            // requests that nobody serves.
            std::lock_guard lock(generation->mutex);
            generation->running = false;
        }
        std::fprintf(stderr, "vandrel: cannot start the index scan: %s\n", e.what());
    }
}

bool Workspace::poll_events() {
    if (!events) return false;
    std::unordered_set<fs::path, PathHash, PathEqual> drop;
    bool changed = false;
    bool lost = false;
    while (auto message = events->try_receive()) {
        if (!*message) continue;  // watcher errors are dropped
        const WatchEvent& e = **message;
        if (e.kind == WatchEventKind::Rescan) {
            // Draining goes on after a loss, because later messages can still name modified files.
            lost = true;
            continue;
        }
        // A rename counts as both kinds: a file saved by renaming a temporary one over it has new
        // contents as well as a changed folder entry.
        const bool structural =
            e.kind == WatchEventKind::Create || e.kind == WatchEventKind::Remove || e.kind == WatchEventKind::Rename;
        const bool modify = e.kind == WatchEventKind::Modify || e.kind == WatchEventKind::Rename;
        for (const fs::path& p : e.paths) {
            if (has_skipped_component(p)) continue;
            if (modify) changed_files.push_back(p);
            if (structural && p.has_parent_path()) {
                // The parent's listing holds the entry: creating "/p/a/x" drops "/p/a", which is
                // read again when next shown.
                drop.insert(p.parent_path());
                changed = true;
            }
        }
    }
    for (const fs::path& d : drop) listings.erase(d);
    if (lost) {
        // Events were lost: nothing cached can be trusted.
        listings.clear();
        changed = true;
    }
    if (changed) {
        rows.reset();
        start_index_scan();
    }
    // Stays false when files were only modified, so callers must look at `changed_files` whatever
    // this returns.
    return changed;
}

// The lock covers only taking the pointer. The list is copied after that, kept alive by the
// temporary, so a long copy does not hold up a scan.
std::vector<fs::path> Workspace::index_snapshot() const { return *index_shared(); }

std::shared_ptr<const std::vector<fs::path>> Workspace::index_shared() const {
    std::lock_guard lock(index->mutex);
    return index->paths;
}

std::pair<std::shared_ptr<const std::vector<fs::path>>, std::shared_ptr<const FuzzyTexts>>
Workspace::index_with_texts() const {
    std::lock_guard lock(index->mutex);
    return {index->paths, index->texts};
}

FuzzyTexts index_texts(const std::vector<fs::path>& paths) {
    FuzzyTexts texts;
    std::size_t bytes = 0;
    for (const fs::path& p : paths) bytes += p.native().size();
    // A size hint only: repairing invalid UTF-8 can change a path's length.
    texts.bytes.reserve(bytes);
    texts.ends.reserve(paths.size());
    texts.masks.reserve(paths.size());
    for (const fs::path& p : paths) texts.push_back(p.native());
    return texts;
}

}  // namespace vandrel
