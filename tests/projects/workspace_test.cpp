/*
 * Exercises a workspace from end to end on real temporary folders: the cached folder listings and
 * the rows built from them, the file index filled by background scan threads, and the watcher
 * events that make both stale. Events take effect when a test calls poll_events, so most tests
 * open a workspace, change the disk, then poll until the state they expect appears. Index contents
 * and generation are shared with scan threads and are read under the index mutex or through a
 * snapshot. Hooks replace the watcher or pause a scan where a test needs a fixed order of steps.
 */
#include "projects/workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/atomic_write.h"
#include "platform/walker.h"
#include "projects/scan_seam.h"
#include "support/temp_tree.h"
#include "support/wait.h"

using namespace vandrel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vandrel::test::TempTree;
using vandrel::test::wait_until;

namespace {

// The guard of every wait: it only stops a hang.
constexpr std::chrono::milliseconds kGuard = 60s;

std::vector<std::string> names(const std::vector<TreeEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

// Indents by two spaces per depth, so "  y.rkt" is a child of the expanded folder above it. Asking
// for the rows also computes and caches them, which several tests rely on before they check what
// an event drops.
std::vector<std::string> row_names(Workspace& ws) {
    std::vector<std::string> out;
    for (const auto& r : ws.visible_rows()) out.push_back(std::string(r.depth * 2, ' ') + r.entry.name);
    return out;
}

bool contains(const std::vector<fs::path>& v, const fs::path& p) { return std::find(v.begin(), v.end(), p) != v.end(); }

// A scan thread may be publishing at this moment, so the number is read under the same mutex.
std::uint64_t published_generation(const Workspace& ws) {
    std::lock_guard lock(ws.index->mutex);
    return ws.index->generation;
}

// No scan thread of any workspace is left, so a test ends with nothing running.
void wait_for_scans() { ASSERT_TRUE(wait_until([] { return scan_thread_count().alive == 0; }, kGuard, 5ms)); }

// A workspace whose scans have published; the watcher (if any) has all its watches.
std::unique_ptr<Workspace> open_settled(const fs::path& root, std::atomic<int>* wakes = nullptr) {
    // The lambda holds a copy of the pointer, so the counter it points to must live as long as the
    // callback can still be called.
    auto ws = Workspace::open(root, [wakes] {
        if (wakes) ++*wakes;
    });
    // Both conditions are needed: a scan thread is still alive for a moment after it publishes,
    // and a thread count of zero alone does not show that a list was published.
    EXPECT_TRUE(wait_until([&] { return published_generation(*ws) >= 1 && scan_thread_count().alive == 0; },
                           kGuard, 5ms));
    if (ws->watcher) {
        // A file made before its folder is watched might give no event, and a test waiting for
        // that event would run into the guard.
        EXPECT_TRUE(wait_until([&] { return ws->watcher->settled(); }, kGuard, 5ms));
    }
    return ws;
}

class WorkspaceTest : public ::testing::Test {
protected:
    // Keeps the developer's own global git excludes out of the results; one test puts its own at
    // xdg/git/ignore.
    void SetUp() override {
        t_.setenv_for_test("HOME", (t_ / "home").string());
        t_.setenv_for_test("XDG_CONFIG_HOME", (t_ / "xdg").string());
    }
    // The hooks and the observer are global to the process, so one left behind would act in the
    // next test. Waiting for the scans here, before t_ is destroyed, keeps a late thread from
    // walking a tree that is going away.
    void TearDown() override {
        set_workspace_test_hooks({});
        set_walk_observer({});
        wait_for_scans();
    }
    TempTree t_;
};

}  // namespace

// [SECTION] Names and order -------------------------------------------------------

TEST(CompareNames, NaturalCaseInsensitiveOrder) {
    // Digit runs compare by value, so file2 comes before file10; with equal values the one with
    // fewer leading zeros comes first, as x7 before x07. The 24-digit numbers exceed what 64 bits
    // hold (at most 20 digits), so a conversion to an integer would not do. "Z" sorts after "_"
    // because letters compare as lower case: z is 122 and _ is 95, while Z would be 90.
    struct Case {
        const char* a;
        const char* b;
        int want;  // -1 less, 0 equal, 1 greater
    } cases[] = {
        {"file2", "file10", -1},
        {"x7", "x07", -1},
        {"a", "A", 0},
        {"_x", "ax", -1},
        {"Z", "_", 1},
        {"", "", 0},
        {"", "a", -1},
        {"a1b", "a1", 1},
        {"v123456789012345678901234", "v99999999999999999999999", 1},
        {"v123456789012345678901234", "v123456789012345678901235", -1},
        {"n0099999999999999999999999", "n0099999999999999999999999", 0},
        {"é", "z", 1},
    };
    for (const Case& c : cases) {
        const auto r = compare_names(c.a, c.b);
        const int got = r < 0 ? -1 : r > 0 ? 1 : 0;
        EXPECT_EQ(got, c.want) << c.a << " vs " << c.b;
    }
}

TEST(SkippedNames, TheTenNamesWholeAndCaseSensitive) {
    for (const char* n : {".git", ".zed", ".idea", "target", ".vscode", ".claude", "compiled", ".DS_Store", ".vandrel",
                          "node_modules"})
        EXPECT_TRUE(is_skipped_dir_name(n)) << n;
    // Near misses: another case, one letter more or less, an ordinary hidden name and the empty
    // string.
    for (const char* n : {".Git", "Target", "targets", ".env", "", "node_module"}) EXPECT_FALSE(is_skipped_dir_name(n)) << n;
}

// [SECTION] Listing -----------------------------------------------------------------

TEST_F(WorkspaceTest, ListingOrderAndSkippedNames) {
    for (const char* f : {"b.rkt", "a10.rkt", "a9.rkt", ".env", "README", "readme", "sub/.git/x", "sub/y.rkt"}) t_.file(f);
    for (const char* d : {"Z", ".git", "target", "node_modules", "compiled", "sub/target", "sub/node_modules"}) t_.dir(d);
    t_.file("sub/compiled");  // skipped names leave files out too
    // No settling is needed here, since listings are read from disk on request and do not come
    // from the index.
    auto ws = Workspace::open(t_.root(), {});
    const auto listed = names(ws->dir_entries(ws->root));

    // README and readme compare equal: they keep the order the walker read them in.
    std::vector<std::string> walker_order;
    // Reads the same folder once more, one level deep, to learn the order of the two names; it
    // depends on the file system and cannot be written into the test.
    WalkOptions o;
    o.max_depth = 1;
    walk(ws->root, o, [&](const WalkResult& r) {
        const std::string n = r->path.filename().string();
        if (n == "README" || n == "readme") walker_order.push_back(n);
        return true;
    });
    // Folders come first, sub before Z because case is ignored; among the files the dot of .env
    // sorts before the letters, and a9 before a10 by number.
    std::vector<std::string> want = {"sub", "Z", ".env", "a9.rkt", "a10.rkt", "b.rkt"};
    want.insert(want.end(), walker_order.begin(), walker_order.end());
    EXPECT_EQ(listed, want);
    EXPECT_TRUE(ws->dir_entries(ws->root)[0].is_dir);

    ws->toggle_expanded(ws->root / "sub");
    // Of everything under sub only y.rkt appears: the .git, target and node_modules folders and
    // the plain file named compiled are all left out.
    EXPECT_EQ(row_names(*ws), (std::vector<std::string>{"sub", "  y.rkt", "Z", ".env", "a9.rkt", "a10.rkt", "b.rkt",
                                                         walker_order[0], walker_order[1]}));
}

TEST_F(WorkspaceTest, IgnoreFilesInRepositoriesAndPlainFolders) {
    // The .git folder is what makes repo a repository; plain has none, so its .gitignore has no
    // effect and x.log stays listed.
    t_.dir("repo/.git/info");
    t_.file("repo/.gitignore", "*.log\n!keep.log\nout/\n");
    t_.file("repo/x.log");
    t_.file("repo/sub/z.log");
    t_.file("repo/sub/keep.log");
    t_.file("repo/sub/a.rkt");
    // This cannot bring y.log back: the parent excludes the folder out/ itself, and git rules do
    // not re-include a file below an excluded folder.
    t_.file("repo/out/.gitignore", "!*.log\n");
    t_.file("repo/out/y.log");
    t_.file("repo/out/b.rkt");
    t_.file("repo/glob.tmp");
    t_.file("xdg/git/ignore", "*.tmp\n");
    t_.file("plain/.gitignore", "*.log\n");
    t_.file("plain/x.log");
    t_.file("plain/glob.tmp");

    auto plain = open_settled(t_ / "plain");
    EXPECT_EQ(names(plain->dir_entries(plain->root)), (std::vector<std::string>{".gitignore", "glob.tmp", "x.log"}));
    EXPECT_TRUE(contains(plain->index_snapshot(), "glob.tmp"));  // the global file needs a repository

    auto ws = open_settled(t_ / "repo");
    // The listing leaves the global excludes file out, the index uses it.
    EXPECT_EQ(names(ws->dir_entries(ws->root)), (std::vector<std::string>{"sub", ".gitignore", "glob.tmp"}));
    EXPECT_EQ(names(ws->dir_entries(ws->root / "sub")), (std::vector<std::string>{"a.rkt", "keep.log"}));
    // glob.tmp is missing because of the global *.tmp rule and .gitignore because it is hidden,
    // while keep.log is kept by the later !keep.log line.
    EXPECT_EQ(ws->index_snapshot(), (std::vector<fs::path>{"sub/a.rkt", "sub/keep.log"}));
}

TEST_F(WorkspaceTest, LinksBadNamesAndUnreadableFolders) {
    t_.file("real/inside.rkt");
    t_.link("link", t_ / "real");
    // A lone E9 byte is not valid UTF-8. The shown name gets U+FFFD in its place (bytes EF BF BD),
    // but the entry's path keeps the raw byte, which is why the file can still be opened through
    // it below.
    const std::string bad = std::string("caf\xE9") + ".rkt";
    t_.file(bad, "bytes kept");
    auto ws = Workspace::open(t_.root(), {});
    // The link goes into the toggle like a folder would, yet the three rows below show that
    // nothing opens under it. It also sorts among the files, after the folder real.
    ws->toggle_expanded(ws->root / "link");
    const auto& rows = ws->visible_rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].entry.name, "real");
    EXPECT_EQ(rows[1].entry.name, "caf\xEF\xBF\xBD.rkt");
    EXPECT_EQ(rows[2].entry.name, "link");
    EXPECT_FALSE(rows[2].entry.is_dir);
    EXPECT_FALSE(rows[2].expanded);  // a link to a folder never expands
    std::ifstream in(rows[1].entry.path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "bytes kept");

    // Permission bits do not stop root, so the closed folder would list its file and the check
    // would fail for no good reason.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    t_.file("real/closed/x");
    t_.lock("real/closed");
    EXPECT_TRUE(ws->dir_entries(t_ / "real/closed").empty());
}

// [SECTION] Rows --------------------------------------------------------------------

TEST_F(WorkspaceTest, RowsEmptyRootRootToggleAndCollapseReusesListings) {
    auto empty = Workspace::open(t_.dir("empty"), {});
    EXPECT_TRUE(empty->visible_rows().empty());
    // An engaged but empty optional means the rows were computed and there are none; a disengaged
    // one means they must be computed again.
    EXPECT_TRUE(empty->rows.has_value());

    t_.file("p/a/b/c.rkt");
    t_.file("p/top.rkt");
    auto ws = open_settled(t_ / "p");
    ws->toggle_expanded(ws->root);  // the root's children are rows whatever the set says
    EXPECT_EQ(row_names(*ws), (std::vector<std::string>{"a", "top.rkt"}));

    std::atomic<int> listing_walks{0};
    set_walk_observer([&](const fs::path&, const WalkOptions& o) {
        // Listings walk a single level, so the depth limit tells them apart from the deeper walks
        // of an index scan.
        if (o.max_depth == 1u) ++listing_walks;
    });
    ws->toggle_expanded(ws->root / "a");
    ws->toggle_expanded(ws->root / "a/b");
    EXPECT_EQ(row_names(*ws), (std::vector<std::string>{"a", "  b", "    c.rkt", "top.rkt"}));
    // One walk each for a and a/b; the root was listed by the row_names call before the observer
    // was set.
    EXPECT_EQ(listing_walks.load(), 2);
    ws->collapse_all();
    EXPECT_EQ(ws->expanded.size(), 1u);
    EXPECT_TRUE(ws->expanded.contains(ws->root));
    EXPECT_FALSE(ws->rows.has_value());
    ws->toggle_expanded(ws->root / "a");
    // Only a was opened again. b is back as a closed folder because collapse_all removed it from
    // the expanded set too.
    EXPECT_EQ(row_names(*ws), (std::vector<std::string>{"a", "  b", "top.rkt"}));
    EXPECT_EQ(listing_walks.load(), 2);  // shown from the cached listings
    ws->refresh();
    EXPECT_EQ(row_names(*ws), (std::vector<std::string>{"a", "  b", "top.rkt"}));
    // refresh drops the cached listings but not the expanded set, so the root and a are read
    // again: 2 + 2 = 4.
    EXPECT_EQ(listing_walks.load(), 4);
}

TEST(WorkspaceReveal, ExpandsAncestorsInsideTheRootOnly) {
    // Built by hand on paths that need not exist: reveal works on the paths alone, with no scan
    // and no watcher.
    Workspace ws;
    ws.root = "/p";
    ws.expanded.insert("/p/");  // a trailing separator is the same key
    EXPECT_TRUE(ws.expanded.contains("/p"));
    // Stands for rows computed earlier, so that the check after reveal can see them dropped.
    ws.rows.emplace();
    ws.reveal("/p/a/b/c.rkt");
    EXPECT_FALSE(ws.rows.has_value());
    EXPECT_EQ(ws.expanded.size(), 3u);
    for (const char* p : {"/p", "/p/a", "/p/a/b"}) EXPECT_TRUE(ws.expanded.contains(p)) << p;
    EXPECT_FALSE(ws.expanded.contains("/p/a/b/c.rkt"));

    Workspace other;
    other.root = "/p";
    other.rows.emplace();
    other.reveal("/q/a/b.rkt");
    // /pp begins with the characters of /p but is a different folder, so a plain string prefix
    // test would wrongly accept it.
    other.reveal("/pp/x.rkt");
    other.reveal("relative.rkt");
    EXPECT_TRUE(other.expanded.empty());
    // The rows are dropped even when the path lies outside the root and nothing was expanded.
    EXPECT_FALSE(other.rows.has_value());
}

// [SECTION] Opening and the index ---------------------------------------------------

TEST_F(WorkspaceTest, OpenNamesTheRootAndIndexesVisibleFilesInPathOrder) {
    t_.file("proj/a.txt");
    t_.file("proj/a/b");
    t_.file("proj/.env");
    t_.file("proj/.hid/x");
    t_.file("proj/node_modules/m.js");
    t_.file("proj/src/target/t.rkt");
    t_.link("proj/ln", t_ / "proj/a.txt");
    std::atomic<int> wakes{0};
    auto ws = open_settled(t_ / "proj/./", &wakes);
    EXPECT_EQ(ws->root, fs::canonical(t_ / "proj"));
    EXPECT_EQ(ws->name, "proj");
    EXPECT_TRUE(ws->watcher && ws->events);
    // Paths compare component by component: a is less than a.txt, so a/b comes first. As plain
    // strings the order would be the reverse, since '.' is 46 and '/' is 47. Hidden files, skipped
    // folders and the link are absent.
    EXPECT_EQ(ws->index_snapshot(), (std::vector<fs::path>{"a/b", "a.txt"}));
    EXPECT_GE(wakes.load(), 1);
    EXPECT_EQ(names(ws->dir_entries(ws->root)), (std::vector<std::string>{".hid", "a", "src", ".env", "a.txt", "ln"}));

    // A missing root still opens and its scan still publishes, with an empty list; otherwise
    // open_settled would wait for a generation that never comes.
    auto gone = open_settled(t_ / "missing/folder");
    EXPECT_EQ(gone->root, t_ / "missing/folder");
    EXPECT_EQ(gone->name, "folder");
    EXPECT_FALSE(gone->watcher || gone->events);
    EXPECT_TRUE(gone->visible_rows().empty());
    EXPECT_TRUE(gone->index_snapshot().empty());
}

TEST_F(WorkspaceTest, IndexKeepsTheFirstHundredThousandFilesSorted) {
    const fs::path big = t_.dir("big");
    for (int d = 0; d < 101; ++d) {
        const fs::path dir = big / ("d" + std::to_string(d));
        fs::create_directory(dir);
        // 100 folders of 1000 files and one of 50 make 100050, so 50 files have to be left out.
        for (int f = 0; f < (d == 100 ? 50 : 1000); ++f) std::ofstream(dir / std::to_string(f));
    }
    auto ws = open_settled(big);
    const auto index = ws->index_snapshot();
    EXPECT_EQ(index.size(), kIndexLimit);
    EXPECT_TRUE(std::is_sorted(index.begin(), index.end(), PathLess{}));
    // A set drops repeats, so an equal size shows that no path is listed twice.
    EXPECT_EQ(std::set<fs::path>(index.begin(), index.end()).size(), kIndexLimit);
}

// [SECTION] Watching ------------------------------------------------------------------

namespace {

// Polls the workspace until `done`; returns whether any poll reported a tree change.
template <class F>
bool poll_until(Workspace& ws, F done, bool* tree_changed = nullptr) {
    bool changed = false;
    const bool ok = wait_until([&] {
        // The |= calls poll_events on every round. A short-circuiting || would stop polling after
        // the first change, and later events would never be taken in. Polling before done() lets
        // the condition see what this round brought.
        changed |= ws.poll_events();
        return done();
    }, kGuard, 5ms);
    if (tree_changed) *tree_changed = changed;
    return ok;
}

// What the real watcher delivered, seen before the workspace sees it.
struct Tap {
    // Guards paths, which the watcher's callback fills while the test thread searches them through
    // saw().
    std::mutex mutex;
    std::vector<fs::path> paths;
    WatchCallback handler;  // the workspace's own handler

    bool saw(const fs::path& p) {
        std::lock_guard lock(mutex);
        return contains(paths, p);
    }
    WorkspaceTestHooks hooks(bool deliver_real_events = true) {
        WorkspaceTestHooks h;
        // The closures keep this pointer, so a Tap must outlive the workspace that uses it; the
        // tests declare it first. handler is set only once the workspace asks for its watcher.
        h.make_watcher = [this, deliver_real_events](WatchCallback cb) {
            handler = cb;
            return FileWatcher::create([this, cb, deliver_real_events](const WatchResult& r) {
                // The workspace gets the event before it is recorded here. Once saw() returns
                // true, a single poll_events is therefore enough to judge what the workspace made
                // of it.
                if (deliver_real_events) cb(r);
                std::lock_guard lock(mutex);
                if (r)
                    for (const auto& p : r->paths) paths.push_back(p);
            });
        };
        return h;
    }
};

// The temporary stream is closed at the end of the statement, so the bytes are written when this
// returns. Append mode changes the file in place and leaves the folder's entries as they were.
void append(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::app) << text; }

}  // namespace

TEST_F(WorkspaceTest, CreatedFileDropsItsFolderAndReachesRowsAndIndex) {
    t_.file("w/old.rkt");
    auto ws = open_settled(t_ / "w");
    // Also caches the root's listing. Without that, the wait below for the listing to vanish would
    // succeed at once and prove nothing.
    ASSERT_EQ(row_names(*ws), std::vector<std::string>{"old.rkt"});
    t_.file("w/new.rkt");
    bool changed = false;
    ASSERT_TRUE(poll_until(*ws, [&] { return !ws->listings.contains(ws->root); }, &changed));
    EXPECT_TRUE(changed);
    EXPECT_FALSE(ws->rows.has_value());
    EXPECT_EQ(row_names(*ws), (std::vector<std::string>{"new.rkt", "old.rkt"}));
    EXPECT_TRUE(poll_until(*ws, [&] { return contains(ws->index_snapshot(), "new.rkt"); }));
    EXPECT_TRUE(ws->changed_files.empty());  // a creation is no modification
}

TEST_F(WorkspaceTest, AppendReachesChangedFilesOnlyAndSavesAlsoChangeTheTree) {
    const fs::path f = t_.file("w/doc.rkt", "one");
    auto ws = open_settled(t_ / "w");
    // Fills the rows and the root's listing, so that the checks after the append can tell "kept"
    // from "never computed".
    ws->visible_rows();
    const auto generation_before = published_generation(*ws);
    append(f, "two");
    bool changed = true;
    ASSERT_TRUE(poll_until(*ws, [&] { return contains(ws->changed_files, f); }, &changed));
    EXPECT_FALSE(changed);
    EXPECT_TRUE(ws->rows.has_value());
    EXPECT_TRUE(ws->listings.contains(ws->root));

    ws->changed_files.clear();
    // Passes when no error is returned. Unlike the append, this save must also drop the folder's
    // listing and lead to a newer index; each is awaited separately because the events may be
    // spread over several polls.
    ASSERT_FALSE(atomic_write(f, "three"));
    ASSERT_TRUE(poll_until(*ws, [&] { return contains(ws->changed_files, f); }, &changed));
    EXPECT_TRUE(poll_until(*ws, [&] { return !ws->listings.contains(ws->root); }));
    EXPECT_TRUE(poll_until(*ws, [&] { return published_generation(*ws) > generation_before; }));
    EXPECT_EQ(row_names(*ws), std::vector<std::string>{"doc.rkt"});
}

TEST_F(WorkspaceTest, ChangesUnderSkippedFoldersChangeNothing) {
    // Ignored events leave nothing to wait for, so this file is changed after all the others; when
    // it turns up in changed_files, the earlier events have had their turn.
    const fs::path sentinel = t_.file("w/s.txt");
    t_.file("w/sub/a.rkt");
    auto ws = open_settled(t_ / "w");
    ws->toggle_expanded(ws->root / "sub");
    ws->visible_rows();
    t_.file("w/node_modules/x.js");
    t_.file("w/sub/.git/HEAD");
    t_.file("w/sub/target/debug/out");
    append(sentinel, "x");
    bool changed = true;
    ASSERT_TRUE(poll_until(*ws, [&] { return contains(ws->changed_files, sentinel); }, &changed));
    EXPECT_FALSE(changed);
    for (const auto& p : ws->changed_files) EXPECT_EQ(p, sentinel);
    EXPECT_TRUE(ws->rows.has_value());
}

TEST_F(WorkspaceTest, RootInsideASkippedFolderIgnoresEveryEventButListsAndIndexes) {
    // The skipped name lies above the root here. Listing and scanning judge names below the root
    // and so still work, while events are turned away.
    t_.file("target/app/main.rkt");
    Tap tap;
    set_workspace_test_hooks(tap.hooks());
    auto ws = open_settled(t_ / "target/app");
    EXPECT_EQ(row_names(*ws), std::vector<std::string>{"main.rkt"});
    EXPECT_EQ(ws->index_snapshot(), std::vector<fs::path>{"main.rkt"});
    const fs::path added = t_.file("target/app/added.rkt");
    append(t_ / "target/app/main.rkt", "x");
    // Proves that both events were delivered, so the false from poll_events means they were
    // ignored and not merely late.
    ASSERT_TRUE(wait_until([&] { return tap.saw(added) && tap.saw(ws->root / "main.rkt"); }, kGuard, 5ms));
    EXPECT_FALSE(ws->poll_events());
    EXPECT_TRUE(ws->changed_files.empty());
    EXPECT_TRUE(ws->rows.has_value());
}

TEST_F(WorkspaceTest, WithoutAWatcherItStillListsAndIndexes) {
    t_.file("w/a.rkt");
    WorkspaceTestHooks h;
    h.make_watcher = [](WatchCallback) -> std::expected<std::unique_ptr<FileWatcher>, std::error_code> {
        // The failure is not fatal: the workspace opens with neither watcher nor event source, and
        // b.rkt is found only through the refresh below, which also starts a new scan.
        return std::unexpected(std::make_error_code(std::errc::too_many_files_open));
    };
    set_workspace_test_hooks(h);
    auto ws = open_settled(t_ / "w");
    EXPECT_FALSE(ws->watcher || ws->events);
    EXPECT_FALSE(ws->poll_events());
    EXPECT_EQ(row_names(*ws), std::vector<std::string>{"a.rkt"});
    EXPECT_EQ(ws->index_snapshot(), std::vector<fs::path>{"a.rkt"});
    t_.file("w/b.rkt");
    ws->refresh();
    EXPECT_EQ(row_names(*ws), (std::vector<std::string>{"a.rkt", "b.rkt"}));
    EXPECT_TRUE(wait_until([&] { return ws->index_snapshot().size() == 2; }, kGuard, 5ms));
}

TEST_F(WorkspaceTest, LostEventsRebuildListingsAndIndex) {
    t_.file("w/sub/a.rkt");
    Tap tap;
    // Real events are recorded but held back, which imitates a loss; the test then hands over the
    // rescan notice itself.
    set_workspace_test_hooks(tap.hooks(/*deliver_real_events=*/false));
    auto ws = open_settled(t_ / "w");
    ws->toggle_expanded(ws->root / "sub");
    EXPECT_EQ(row_names(*ws), (std::vector<std::string>{"sub", "  a.rkt"}));
    t_.file("w/sub/b.rkt");
    ASSERT_TRUE(wait_until([&] { return tap.saw(ws->root / "sub/b.rkt"); }, kGuard, 5ms));
    EXPECT_FALSE(ws->poll_events());  // the real event never reached the workspace
    tap.handler(WatchEvent{WatchEventKind::Rescan, {ws->root}, true, false});
    EXPECT_TRUE(ws->poll_events());
    EXPECT_TRUE(ws->listings.empty());
    EXPECT_TRUE(ws->changed_files.empty());
    // sub is still expanded: a rescan throws away what was read from disk, not what the user
    // opened.
    EXPECT_EQ(row_names(*ws), (std::vector<std::string>{"sub", "  a.rkt", "  b.rkt"}));
    EXPECT_TRUE(wait_until([&] { return ws->index_snapshot().size() == 2; }, kGuard, 5ms));
}

// [SECTION] Scans under pressure ---------------------------------------------------

TEST_F(WorkspaceTest, AnOlderScanNeverReplacesANewerList) {
    t_.file("w/first.rkt");
    // The shared cells are built by hand and index_scan is called directly, so the test decides
    // which scan runs when.
    auto index = std::make_shared<IndexCell>();
    auto gen = std::make_shared<ScanState>();
    gen->counter = 1;
    // Scan 1 passes its generation test, then waits while scan 2 starts and publishes.
    std::atomic<bool> older_waiting{false}, newer_done{false};
    WorkspaceTestHooks h;
    h.before_publish = [&](std::uint64_t g) {
        // Only scan 1 is held back; scan 2 passes through the same hook and must not wait for
        // itself.
        if (g != 1) return;
        older_waiting = true;
        wait_until([&] { return newer_done.load(); }, kGuard, 5ms);
    };
    set_workspace_test_hooks(h);
    std::thread older([&] { index_scan(t_ / "w", index, gen, {}, 1); });
    ASSERT_TRUE(wait_until([&] { return older_waiting.load(); }, kGuard, 5ms));
    t_.file("w/second.rkt");
    {
        std::lock_guard lock(gen->mutex);
        gen->counter = 2;
    }
    index_scan(t_ / "w", index, gen, {}, 2);
    newer_done = true;
    older.join();
    std::lock_guard lock(index->mutex);
    // Scan 1 wakes after scan 2 has published. Its earlier generation test is out of date by then,
    // so publishing has to compare with the generation already in the index, or the older list
    // would win.
    EXPECT_EQ(index->generation, 2u);
    EXPECT_EQ(*index->paths, (std::vector<fs::path>{"first.rkt", "second.rkt"}));
    // The packed texts are the newer scan's too, in the same order.
    ASSERT_EQ(index->texts->size(), 2u);
    EXPECT_EQ(index->texts->text(0), "first.rkt");
    EXPECT_EQ(index->texts->text(1), "second.rkt");
}

TEST_F(WorkspaceTest, ABurstOfCreationsKeepsScansToOneAtATime) {
    auto ws = open_settled(t_.dir("w"));
    // The peak should count only the burst, not the scan that ran while opening.
    reset_scan_thread_peak();
    constexpr int kFiles = 2000;
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; i < kFiles; ++i) {
            std::ofstream(t_ / ("w/f" + std::to_string(i)));
            // Each batch of 20 lands while a scan runs, or once the index has caught up.
            const std::size_t written = static_cast<std::size_t>(i) + 1;
            // After the 20th file, for example, the writer pauses until a scan is alive or the
            // index holds 20 paths. Otherwise it could finish all 2000 before the first scan and
            // cause no overlap at all.
            if (written % 20 == 0)
                wait_until([&] { return scan_thread_count().alive > 0 || ws->index_snapshot().size() == written; }, kGuard,
                           2ms);
        }
        writing = false;
    });
    const bool done = poll_until(*ws, [&] { return !writing && ws->index_snapshot().size() == kFiles; });
    // Joined only after polling: the writer may itself be waiting for the index to catch up, which
    // needs this thread to keep taking in events.
    writer.join();
    EXPECT_TRUE(done);
    // Two and not one, because a start that comes as a scan thread ends gets a thread of its own,
    // and both are alive for a moment.
    EXPECT_LE(scan_thread_count().peak, 2);
}

TEST_F(WorkspaceTest, LinksToTheParentAndTheFileSystemRootNeitherHangNorStopEvents) {
    t_.file("w/a.rkt");
    t_.link("w/loop", "..");
    t_.link("w/root", "/");
    std::atomic<int> wakes{0};
    // Opened without waiting for the watcher to settle. Following loop would lead back into w
    // without end, and following root would take in the whole file system.
    auto ws = Workspace::open(t_ / "w", [&] { ++wakes; });
    ASSERT_TRUE(ws->watcher);
    EXPECT_EQ(row_names(*ws), (std::vector<std::string>{"a.rkt", "loop", "root"}));
    t_.file("w/b.rkt");
    // Two links and two files make four rows; the rows are asked for again on each round because
    // an event drops them.
    EXPECT_TRUE(poll_until(*ws, [&] { return row_names(*ws).size() == 4; }));
    EXPECT_TRUE(poll_until(*ws, [&] { return contains(ws->index_snapshot(), "b.rkt"); }));
}

TEST_F(WorkspaceTest, DroppingAWorkspaceDuringItsScanIsSafe) {
    // Needs an installed Racket: the tree must be large enough for the scan to be still running at
    // the check below.
    auto ws = Workspace::open("/usr/share/racket", {});
    // These copies share ownership, so the index and the scan state can be inspected after the
    // workspace itself is gone.
    const auto index = ws->index;
    const auto scan = ws->generation;
    {
        std::lock_guard lock(scan->mutex);
        ASSERT_TRUE(scan->running);
    }
    ws.reset();
    wait_for_scans();
    // The scan outlived its workspace and published into the cell it shares.
    std::lock_guard lock(index->mutex);
    EXPECT_GT(index->paths->size(), 1000u);
}

// A start that comes as the scan thread ends, after its last look for a
// rescan, runs a scan of its own: the file made just before it is indexed.
TEST_F(WorkspaceTest, AStartAsTheScanThreadEndsIsNotLost) {
    t_.file("w/a.rkt");
    auto ws = open_settled(t_.dir("w"));
    std::atomic<bool> started{false};
    set_scan_ending_hook([&] {
        // Acts for the first ending only. The scan started below ends through the same hook, and
        // without this test each one would start the next forever.
        if (started.exchange(true)) return;
        t_.file("w/b.rkt");
        ws->start_index_scan();
    });
    ws->start_index_scan();
    ASSERT_TRUE(wait_until([&] { return started.load(); }, kGuard, 5ms));
    wait_for_scans();
    // The hook refers to locals of this test and TearDown does not clear it, so it has to go
    // before they do.
    set_scan_ending_hook({});
    EXPECT_TRUE(wait_until([&] { return contains(ws->index_snapshot(), "b.rkt"); }, 10s, 5ms));
}
