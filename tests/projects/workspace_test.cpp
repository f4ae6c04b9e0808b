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
#include "support/temp_tree.h"

using namespace vandrel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vandrel::test::TempTree;

namespace {

// Polls `done` until it holds; the guard only stops a hang.
template <class F>
bool eventually(F done, std::chrono::seconds guard = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::vector<std::string> names(const std::vector<TreeEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

std::vector<std::string> row_names(Workspace& ws) {
    std::vector<std::string> out;
    for (const auto& r : ws.visible_rows()) out.push_back(std::string(r.depth * 2, ' ') + r.entry.name);
    return out;
}

bool contains(const std::vector<fs::path>& v, const fs::path& p) { return std::find(v.begin(), v.end(), p) != v.end(); }

std::uint64_t published_generation(const Workspace& ws) {
    std::lock_guard lock(ws.index->mutex);
    return ws.index->generation;
}

// No scan thread of any workspace is left, so a test ends with nothing running.
void wait_for_scans() { ASSERT_TRUE(eventually([] { return scan_thread_count().alive == 0; })); }

// A workspace whose scans have published; the watcher (if any) has all its watches.
std::unique_ptr<Workspace> open_settled(const fs::path& root, std::atomic<int>* wakes = nullptr) {
    auto ws = Workspace::open(root, [wakes] {
        if (wakes) ++*wakes;
    });
    EXPECT_TRUE(eventually([&] { return published_generation(*ws) >= 1 && scan_thread_count().alive == 0; }));
    if (ws->watcher) {
        EXPECT_TRUE(eventually([&] { return ws->watcher->settled(); }));
    }
    return ws;
}

class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        t_.setenv_for_test("HOME", (t_ / "home").string());
        t_.setenv_for_test("XDG_CONFIG_HOME", (t_ / "xdg").string());
    }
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
    for (const char* n : {".Git", "Target", "targets", ".env", "", "node_module"}) EXPECT_FALSE(is_skipped_dir_name(n)) << n;
}

// [SECTION] Listing -----------------------------------------------------------------

TEST_F(WorkspaceTest, ListingOrderAndSkippedNames) {
    for (const char* f : {"b.rkt", "a10.rkt", "a9.rkt", ".env", "README", "readme", "sub/.git/x", "sub/y.rkt"}) t_.file(f);
    for (const char* d : {"Z", ".git", "target", "node_modules", "compiled", "sub/target", "sub/node_modules"}) t_.dir(d);
    t_.file("sub/compiled");  // skipped names leave files out too
    auto ws = Workspace::open(t_.root(), {});
    const auto listed = names(ws->dir_entries(ws->root));

    // README and readme compare equal: they keep the order the walker read them in.
    std::vector<std::string> walker_order;
    WalkOptions o;
    o.max_depth = 1;
    walk(ws->root, o, [&](const WalkResult& r) {
        const std::string n = r->path.filename().string();
        if (n == "README" || n == "readme") walker_order.push_back(n);
        return true;
    });
    std::vector<std::string> want = {"sub", "Z", ".env", "a9.rkt", "a10.rkt", "b.rkt"};
    want.insert(want.end(), walker_order.begin(), walker_order.end());
    EXPECT_EQ(listed, want);
    EXPECT_TRUE(ws->dir_entries(ws->root)[0].is_dir);

    ws->toggle_expanded(ws->root / "sub");
    EXPECT_EQ(row_names(*ws), (std::vector<std::string>{"sub", "  y.rkt", "Z", ".env", "a9.rkt", "a10.rkt", "b.rkt",
                                                         walker_order[0], walker_order[1]}));
}

TEST_F(WorkspaceTest, IgnoreFilesInRepositoriesAndPlainFolders) {
    t_.dir("repo/.git/info");
    t_.file("repo/.gitignore", "*.log\n!keep.log\nout/\n");
    t_.file("repo/x.log");
    t_.file("repo/sub/z.log");
    t_.file("repo/sub/keep.log");
    t_.file("repo/sub/a.rkt");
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
    EXPECT_EQ(ws->index_snapshot(), (std::vector<fs::path>{"sub/a.rkt", "sub/keep.log"}));
}

TEST_F(WorkspaceTest, LinksBadNamesAndUnreadableFolders) {
    t_.file("real/inside.rkt");
    t_.link("link", t_ / "real");
    const std::string bad = std::string("caf\xE9") + ".rkt";
    t_.file(bad, "bytes kept");
    auto ws = Workspace::open(t_.root(), {});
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

    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    t_.file("real/closed/x");
    t_.lock("real/closed");
    EXPECT_TRUE(ws->dir_entries(t_ / "real/closed").empty());
}

// [SECTION] Rows --------------------------------------------------------------------

TEST_F(WorkspaceTest, RowsEmptyRootRootToggleAndCollapseReusesListings) {
    auto empty = Workspace::open(t_.dir("empty"), {});
    EXPECT_TRUE(empty->visible_rows().empty());
    EXPECT_TRUE(empty->rows.has_value());

    t_.file("p/a/b/c.rkt");
    t_.file("p/top.rkt");
    auto ws = open_settled(t_ / "p");
    ws->toggle_expanded(ws->root);  // the root's children are rows whatever the set says
    EXPECT_EQ(row_names(*ws), (std::vector<std::string>{"a", "top.rkt"}));

    std::atomic<int> listing_walks{0};
    set_walk_observer([&](const fs::path&, const WalkOptions& o) {
        if (o.max_depth == 1u) ++listing_walks;
    });
    ws->toggle_expanded(ws->root / "a");
    ws->toggle_expanded(ws->root / "a/b");
    EXPECT_EQ(row_names(*ws), (std::vector<std::string>{"a", "  b", "    c.rkt", "top.rkt"}));
    EXPECT_EQ(listing_walks.load(), 2);
    ws->collapse_all();
    EXPECT_EQ(ws->expanded.size(), 1u);
    EXPECT_TRUE(ws->expanded.contains(ws->root));
    EXPECT_FALSE(ws->rows.has_value());
    ws->toggle_expanded(ws->root / "a");
    EXPECT_EQ(row_names(*ws), (std::vector<std::string>{"a", "  b", "top.rkt"}));
    EXPECT_EQ(listing_walks.load(), 2);  // shown from the cached listings
    ws->refresh();
    EXPECT_EQ(row_names(*ws), (std::vector<std::string>{"a", "  b", "top.rkt"}));
    EXPECT_EQ(listing_walks.load(), 4);
}

TEST(WorkspaceReveal, ExpandsAncestorsInsideTheRootOnly) {
    Workspace ws;
    ws.root = "/p";
    ws.expanded.insert("/p/");  // a trailing separator is the same key
    EXPECT_TRUE(ws.expanded.contains("/p"));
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
    other.reveal("/pp/x.rkt");
    other.reveal("relative.rkt");
    EXPECT_TRUE(other.expanded.empty());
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
    EXPECT_EQ(ws->index_snapshot(), (std::vector<fs::path>{"a/b", "a.txt"}));
    EXPECT_GE(wakes.load(), 1);
    EXPECT_EQ(names(ws->dir_entries(ws->root)), (std::vector<std::string>{".hid", "a", "src", ".env", "a.txt", "ln"}));

    auto top = Workspace::open("/", {});
    EXPECT_EQ(top->name, "/");
    top.reset();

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
        for (int f = 0; f < (d == 100 ? 50 : 1000); ++f) std::ofstream(dir / std::to_string(f));
    }
    auto ws = open_settled(big);
    const auto index = ws->index_snapshot();
    EXPECT_EQ(index.size(), kIndexLimit);
    EXPECT_TRUE(std::is_sorted(index.begin(), index.end(), PathLess{}));
    EXPECT_EQ(std::set<fs::path>(index.begin(), index.end()).size(), kIndexLimit);
}
