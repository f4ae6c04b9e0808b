// A recent entry on a file system that hangs (a network mount whose server
// is gone): every look at its path waits. This executable's stat and lstat
// stand in front of the C library's and wait, for paths under a prefix the
// test names, until the test lets them go.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>

#include "settings/recents.h"
#include "support/config_dir.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using vandrel::RecentProject;
using vandrel::Recents;

constexpr const char* kHung = "/hung-mount/";

std::mutex g_mutex;
std::condition_variable g_released;
bool g_hanging = false;  // guarded by g_mutex
int g_waiting = 0;       // looks held now; guarded by g_mutex

void hang_if_asked(const char* path) {
    if (std::strncmp(path, kHung, std::strlen(kHung)) != 0) return;
    std::unique_lock lock(g_mutex);
    ++g_waiting;
    g_released.wait(lock, [] { return !g_hanging; });
    --g_waiting;
}

template <class F>
F next_symbol(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Holds the looks under kHung while it lives; lets them go, and waits for
// them to have gone, when it ends.
struct HungMount {
    HungMount() {
        std::lock_guard lock(g_mutex);
        g_hanging = true;
    }
    ~HungMount() {
        std::unique_lock lock(g_mutex);
        g_hanging = false;
        g_released.notify_all();
    }
};

}  // namespace

extern "C" int stat(const char* path, struct stat* buf) noexcept {
    hang_if_asked(path);
    static const auto real = next_symbol<int (*)(const char*, struct stat*)>("stat");
    return real(path, buf);
}

extern "C" int lstat(const char* path, struct stat* buf) noexcept {
    hang_if_asked(path);
    static const auto real = next_symbol<int (*)(const char*, struct stat*)>("lstat");
    return real(path, buf);
}

namespace {

class RecentsHungTest : public vandrel::test::ConfigDirTest {};

int waiting() {
    std::lock_guard lock(g_mutex);
    return g_waiting;
}

// Opening or saving a file records it without looking at the other entries:
// a hung one neither holds the window nor keeps the folder's lock from
// another window.
TEST_F(RecentsHungTest, RememberingNeverLooksAtTheOtherEntries) {
    const fs::path hung = fs::path(kHung) / "a.rkt";
    const fs::path file = root_ / "b.rkt";
    std::ofstream(file) << "#lang racket\n";
    Recents other;
    Recents::touch(other.files, hung, 1);
    Recents::touch(other.projects, fs::path(kHung) / "proj", 1);
    ASSERT_FALSE(other.save());

    Recents r = Recents::load();
    std::future<std::error_code> remembered;
    std::future<bool> looked;
    bool in_time = false;
    {
        const HungMount mount;
        // The stand-ins do hang: a look at the hung path waits.
        looked = std::async(std::launch::async, [&hung] { return fs::exists(hung); });
        ASSERT_TRUE(vandrel::test::wait_until([] { return waiting() > 0; }, std::chrono::seconds(30)));
        remembered = std::async(std::launch::async, [&r, &file] { return r.remember(&Recents::files, file); });
        in_time = remembered.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        EXPECT_EQ(looked.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    }
    ASSERT_TRUE(in_time) << "remember waited on the hung entry";
    EXPECT_FALSE(remembered.get());
    EXPECT_FALSE(looked.get());
    const std::vector<RecentProject> expected_files{{fs::canonical(file), r.files.at(0).opened_at}, {hung, 1}};
    EXPECT_EQ(r.files, expected_files);
    EXPECT_EQ(Recents::load().files, expected_files);
}

// The look for gone entries waits on the hung mount, so it runs on a worker
// (the window's start hands its answer over); the window's start goes on.
TEST_F(RecentsHungTest, FindingGoneEntriesWaitsForTheMount) {
    const fs::path hung = fs::path(kHung) / "a.rkt";
    std::future<std::vector<fs::path>> looked;
    {
        const HungMount mount;
        looked = std::async(std::launch::async, [&hung] { return Recents::find_gone({hung, "/"}); });
        ASSERT_TRUE(vandrel::test::wait_until([] { return waiting() > 0; }, std::chrono::seconds(30)));
    }
    EXPECT_EQ(looked.get(), std::vector<fs::path>{hung});
}

}  // namespace
