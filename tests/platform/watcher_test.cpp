/*
 * Makes real changes in a temporary folder and checks the events that FileWatcher reports for
 * them. The watcher calls Inbox's callback on its own thread, which stores results under a mutex
 * and wakes the test waiting in wait_for. To show that something was not reported, a test first
 * waits for a later event and then looks back with saw, which works because events arrive in
 * order. The WatcherTest fixture holds the folders, the inbox and, in most tests, the watcher.
 */
#include "platform/watcher.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/wait.h"

using namespace vandrel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Collects what the watcher thread delivers.
struct Inbox {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<WatchEvent> events;
    std::vector<WatchError> errors;
    std::thread::id thread;

    WatchCallback callback() {
        // The callback keeps a bare pointer to this Inbox, so the Inbox must outlive the watcher
        // that holds it.
        return [this](const WatchResult& r) {
            std::lock_guard lock(mutex);
            thread = std::this_thread::get_id();
            if (r) events.push_back(*r);
            else errors.push_back(r.error());
            cv.notify_all();
        };
    }

    // Waits up to two seconds for an event matching `pred`.
    template <class Pred>
    std::optional<WatchEvent> wait_for(Pred pred) {
        std::unique_lock lock(mutex);
        std::optional<WatchEvent> found;
        // The wait releases the mutex while it sleeps, so the callback can add events. The scan
        // covers everything kept since the start: an event that came earlier matches at once, and
        // so does an old one with the same kind and path.
        cv.wait_for(lock, 2s, [&] {
            for (const WatchEvent& e : events)
                if (pred(e)) {
                    found = e;
                    return true;
                }
            return false;
        });
        return found;
    }

    std::optional<WatchEvent> wait_for(WatchEventKind kind, const fs::path& path) {
        return wait_for([&](const WatchEvent& e) {
            // A rename carries two paths, and either of them is enough to match.
            return e.kind == kind && std::find(e.paths.begin(), e.paths.end(), path) != e.paths.end();
        });
    }

    // Looks once without waiting. A false answer means something only after an event known to come
    // later has already arrived.
    bool saw(WatchEventKind kind, const fs::path& path) {
        std::lock_guard lock(mutex);
        for (const WatchEvent& e : events)
            if (e.kind == kind && std::find(e.paths.begin(), e.paths.end(), path) != e.paths.end()) return true;
        return false;
    }
};

class WatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vandrel-watcher-test-XXXXXX";
        const char* made = mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        root_ = made;
        outside_ = root_ / "outside";
        dir_ = root_ / "watched";
        fs::create_directories(outside_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The watcher goes first, so that deleting the tree produces no more deliveries.
        watcher_.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void start(bool recursive) {
        auto w = FileWatcher::create(inbox_.callback(), "watcher-test");
        ASSERT_TRUE(w.has_value());
        watcher_ = std::move(*w);
        // watch returns an error code, which is true on failure; hence ASSERT_FALSE for success
        // here and in the tests below.
        ASSERT_FALSE(watcher_->watch(dir_, recursive));
    }

    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before write returns.
    static void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

    fs::path root_, outside_, dir_;
    Inbox inbox_;
    // Declared after inbox_ and therefore destroyed before it, which keeps the callback's pointer
    // valid to the end.
    std::unique_ptr<FileWatcher> watcher_;
};

}  // namespace

TEST_F(WatcherTest, ReportsCreateModifyAndRemoveWithPaths) {
    start(false);
    const fs::path f = dir_ / "a.txt";
    write(f, "one");
    auto created = inbox_.wait_for(WatchEventKind::Create, f);
    ASSERT_TRUE(created);
    EXPECT_FALSE(created->is_dir);
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Modify, f));

    fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
    // A change of permissions is a Modify too; the metadata flag tells it from the change of
    // contents before it.
    auto meta = inbox_.wait_for([&](const WatchEvent& e) { return e.kind == WatchEventKind::Modify && e.metadata; });
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->paths, std::vector<fs::path>{f});

    fs::remove(f);
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Remove, f));

    fs::create_directory(dir_ / "sub");
    auto sub = inbox_.wait_for(WatchEventKind::Create, dir_ / "sub");
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->is_dir);
    EXPECT_NE(inbox_.thread, std::this_thread::get_id());
}

TEST_F(WatcherTest, RenamesInsideAreOneEventMovesAcrossTheEdgeAreCreateOrRemove) {
    start(false);
    write(dir_ / "old.txt", "x");
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Create, dir_ / "old.txt"));

    fs::rename(dir_ / "old.txt", dir_ / "new.txt");
    auto renamed = inbox_.wait_for(WatchEventKind::Rename, dir_ / "new.txt");
    ASSERT_TRUE(renamed);
    // The order is fixed: the old path first, then the new one.
    EXPECT_EQ(renamed->paths, (std::vector<fs::path>{dir_ / "old.txt", dir_ / "new.txt"}));

    fs::rename(dir_ / "new.txt", outside_ / "gone.txt");
    // The new place is not watched, so only the departure is seen, and it is reported as a removal
    // under the last known path.
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Remove, dir_ / "new.txt"));

    write(outside_ / "in.txt", "y");
    fs::rename(outside_ / "in.txt", dir_ / "in.txt");
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Create, dir_ / "in.txt"));
    EXPECT_FALSE(inbox_.saw(WatchEventKind::Create, outside_ / "in.txt"));
}

TEST_F(WatcherTest, RecursiveWatchFollowsNewAndRenamedFolders) {
    // These folders exist before the watch starts, so the recursive watch must find them itself
    // rather than learn of them from events.
    fs::create_directories(dir_ / "a/b");
    start(true);
    write(dir_ / "a/b/deep.txt", "1");
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Create, dir_ / "a/b/deep.txt"));

    fs::create_directory(dir_ / "new");
    // Waiting for the folder's own event before writing into it matters: by then the folder is
    // watched, so the file's creation cannot be missed.
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Create, dir_ / "new"));
    write(dir_ / "new/file.txt", "2");
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Create, dir_ / "new/file.txt"));

    fs::rename(dir_ / "a", dir_ / "z");
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Rename, dir_ / "z"));
    write(dir_ / "z/b/after.txt", "3");
    // The path must begin with z, so the rename also has to correct the paths kept for folders
    // further down, here a/b.
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Create, dir_ / "z/b/after.txt"));

    // A folder moved in from outside: what it holds is reported, and it is
    // watched before its own event arrives.
    fs::create_directories(outside_ / "pack");
    // Written while the folder was still outside the watch. No change to this file happens under
    // dir_, so its Create can only come from looking through the folder after the move.
    write(outside_ / "pack/inside.txt", "4");
    fs::rename(outside_ / "pack", dir_ / "pack");
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Create, dir_ / "pack"));
    EXPECT_TRUE(inbox_.wait_for(WatchEventKind::Create, dir_ / "pack/inside.txt"));
    write(dir_ / "pack/later.txt", "5");
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Create, dir_ / "pack/later.txt"));
}

TEST_F(WatcherTest, NonRecursiveWatchIgnoresNestedFiles) {
    fs::create_directories(dir_ / "sub");
    start(false);
    write(dir_ / "sub/nested.txt", "x");
    write(dir_ / "top.txt", "y");
    // One queue carries the events in order: a report of the nested file
    // would have come before the later top-level one.
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Create, dir_ / "top.txt"));
    EXPECT_FALSE(inbox_.saw(WatchEventKind::Create, dir_ / "sub/nested.txt"));
}

TEST_F(WatcherTest, UnwatchAndBadFoldersAndStopping) {
    auto w = FileWatcher::create(inbox_.callback());
    ASSERT_TRUE(w);
    // True means an error code was returned: watching a missing folder fails at once, not later
    // through the callback.
    EXPECT_TRUE((*w)->watch(root_ / "missing", false));
    write(root_ / "file", "x");
    EXPECT_EQ((*w)->watch(root_ / "file", false), std::make_error_code(std::errc::not_a_directory));
    EXPECT_TRUE((*w)->unwatch(dir_));  // never watched

    ASSERT_FALSE((*w)->watch(dir_, true));
    ASSERT_FALSE((*w)->unwatch(dir_));
    write(dir_ / "after-unwatch.txt", "x");
    // A later event in a folder still watched: anything from the unwatched
    // one would have been queued before it.
    fs::create_directories(root_ / "probe");
    ASSERT_FALSE((*w)->watch(root_ / "probe", false));
    write(root_ / "probe/marker.txt", "m");
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Create, root_ / "probe/marker.txt"));
    EXPECT_FALSE(inbox_.saw(WatchEventKind::Create, dir_ / "after-unwatch.txt"));

    // Stopping while events keep coming returns promptly and delivers nothing after.
    ASSERT_FALSE((*w)->watch(dir_, false));
    // Declared before the writer thread that uses it. If an assertion returns early, the jthread
    // is destroyed first, which stops and joins it while the counter still exists.
    std::atomic<int> writes{0};
    std::jthread writer([&](std::stop_token stop) {
        for (int i = 0; !stop.stop_requested(); ++i) {
            write(dir_ / "busy.txt", std::to_string(i));
            writes.store(i + 1);
        }
    });
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Modify, dir_ / "busy.txt"));
    const auto t0 = std::chrono::steady_clock::now();
    // Destroying the watcher must end its thread although the writer keeps producing events; one
    // second is the bound for that.
    w->reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    std::size_t count;
    {
        std::lock_guard lock(inbox_.mutex);
        // Counted after the watcher is gone, so any later growth would be a delivery made after
        // the stop.
        count = inbox_.events.size();
    }
    // Many more writes after the stop, none of them delivered.
    const int written = writes.load();
    // Waits for at least 50 writes beyond those already made, so that the unchanged count below
    // proves something.
    ASSERT_TRUE(test::wait_until([&] { return writes.load() >= written + 50; }, 10s));
    writer.request_stop();
    writer.join();
    std::lock_guard lock(inbox_.mutex);
    EXPECT_EQ(inbox_.events.size(), count);
}

TEST_F(WatcherTest, RemovingTheWatchedFolderIsReported) {
    start(false);
    fs::remove_all(dir_);
    auto gone = inbox_.wait_for(WatchEventKind::Remove, dir_);
    ASSERT_TRUE(gone);
    // The folder is gone by now and cannot be examined, yet the event must still say that it was
    // one.
    EXPECT_TRUE(gone->is_dir);
}

// A writer that keeps the file open between its writes: the close is what
// says the write is whole, and only a watch that asked hears of it.
TEST_F(WatcherTest, AWritersCloseIsReportedOnlyWhenAsked) {
    auto w = FileWatcher::create(inbox_.callback(), "watcher-test");
    ASSERT_TRUE(w.has_value());
    watcher_ = std::move(*w);
    fs::create_directories(dir_ / "plain");
    // The two folders share one watcher but not their options: dir_ asks for closes, and plain
    // inside it is watched separately without them.
    WatchOptions closes;
    closes.closes = true;
    ASSERT_FALSE(watcher_->watch(dir_, closes));
    ASSERT_FALSE(watcher_->watch(dir_ / "plain", false));

    const fs::path f = dir_ / "a.txt";
    write(f, "old");
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Written, f));
    // Truncating and writing through an open descriptor changes the file without closing it, which
    // the write helper cannot do.
    const int fd = ::open(f.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    // The write is seen; its close is not there yet.
    ASSERT_TRUE(inbox_.wait_for([&](const WatchEvent& e) {
        return e.kind == WatchEventKind::Modify && e.paths == std::vector<fs::path>{f} && !e.metadata;
    }));
    const auto closes_seen = [&] {
        // Takes the inbox mutex on each call, so it must not be called with that mutex held.
        std::lock_guard lock(inbox_.mutex);
        return std::count_if(inbox_.events.begin(), inbox_.events.end(),
                             [](const WatchEvent& e) { return e.kind == WatchEventKind::Written; });
    };
    // The one close so far belongs to the first write of "old"; the descriptor is still open.
    EXPECT_EQ(closes_seen(), 1);
    ::close(fd);
    // The event arrives on the other thread some time after the close, so the count is polled
    // until it reaches two.
    EXPECT_TRUE(vandrel::test::wait_until([&] { return closes_seen() == 2; }, 2000ms));

    // The same in a folder watched without `closes`: its Modify and Remove come, no Written.
    const fs::path g = dir_ / "plain" / "b.txt";
    write(g, "x");
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Modify, g));
    fs::remove(g);
    // The removal comes after the close of b.txt, so a Written for it would already be in the
    // inbox by now.
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Remove, g));
    EXPECT_FALSE(inbox_.saw(WatchEventKind::Written, g));
}

TEST_F(WatcherTest, FollowsLinksOncePerFolderSkipsNamesAndAddsInTheBackground) {
    fs::create_directories(dir_ / "a/b");
    fs::create_directories(dir_ / "skipme");
    // "loop" leads back to dir_ itself and "a/up" does the same from one level down. Following
    // links without remembering the folders already visited would go round for ever.
    fs::create_symlink(".", dir_ / "loop");
    fs::create_symlink("..", dir_ / "a/up");
    fs::create_symlink(outside_, dir_ / "lnk");
    auto w = FileWatcher::create(inbox_.callback(), "watcher-test");
    ASSERT_TRUE(w);
    watcher_ = std::move(*w);
    WatchOptions o;
    o.recursive = true;
    o.follow_links = true;
    o.background = true;
    o.skip_dir = [](std::string_view name) { return name == "skipme"; };
    ASSERT_FALSE(watcher_->watch(dir_, o));
    // In background mode watch returns before the folders below are added. Changes made before
    // settled() is true could be missed, so the writes wait for it.
    ASSERT_TRUE(test::wait_until([&] { return watcher_->settled(); }, 30s)) << "adding never ends";
    write(outside_ / "via-link.txt", "1");
    // The file is reported under the link's path inside the watched tree, not under the real path
    // in outside_.
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Create, dir_ / "lnk/via-link.txt"));
    // Written before deep.txt, so once that one has arrived, an event from the skipped folder
    // would be there too.
    write(dir_ / "skipme/quiet.txt", "2");
    write(dir_ / "a/b/deep.txt", "3");
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Create, dir_ / "a/b/deep.txt"));
    EXPECT_FALSE(inbox_.saw(WatchEventKind::Create, dir_ / "skipme/quiet.txt"));
    // Each folder is reported under one path only.
    EXPECT_FALSE(inbox_.saw(WatchEventKind::Create, dir_ / "loop/a/b/deep.txt"));
    EXPECT_FALSE(inbox_.saw(WatchEventKind::Create, dir_ / "a/up/a/b/deep.txt"));

    // A link to a folder made later is followed too.
    fs::create_directories(root_ / "later");
    fs::create_symlink(root_ / "later", dir_ / "a/later");
    // As with new folders, the link's own event is awaited first, so that its target is watched
    // before the file is written.
    ASSERT_TRUE(inbox_.wait_for(WatchEventKind::Create, dir_ / "a/later"));
    write(root_ / "later/x.txt", "4");
    EXPECT_TRUE(inbox_.wait_for(WatchEventKind::Create, dir_ / "a/later/x.txt"));
}
