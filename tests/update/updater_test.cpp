/*
 * Runs the updater from start to installation against a temporary config folder, a local feed
 * server and a stand-alone target file. Downloaded versions lie in folders under "update", and a
 * start scans them for one that is ready; installing on quit moves that program over the target,
 * and a failure leaves a marker for the next start to read. Checks run on threads that share state
 * with the Updater, so results are awaited by polling. The environment variables must be set
 * before an updater starts and stay set until its threads have let go of that state.
 */
#include "support/scoped_env.h"
#include "update/updater.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "support/config_dir.h"
#include "support/files.h"
#include "support/wait.h"
#include "support/http_server.h"

namespace {

namespace fs = std::filesystem;
using namespace vandrel;
using vandrel::test::read_file;
using vandrel::test::wait_until;
using vandrel::test::write_executable;
using vandrel::test::write_file;
// An upper bound for polling, not a delay: the waits end as soon as their condition holds, so a
// generous value costs time only when something fails.
constexpr std::chrono::milliseconds kLimit(20000);
using Kind = UpdateState::Kind;

// Gives a test its own feed, target program and staging helpers. Updaters should be created
// through start(), because TearDown waits only for those recorded there.
class UpdaterTest : public test::ConfigDirTest {
protected:
    void SetUp() override {
        test::ConfigDirTest::SetUp();
        feed_.emplace("VANDREL_UPDATE_FEED", server_.url("/version.json"));
        // Cleared explicitly, so that a value inherited from the surrounding shell cannot switch
        // the updater off.
        automation_.emplace("VANDREL_AUTOMATION", std::nullopt);
        target_ = root_ / "install" / "vandrel";
        write_executable(target_, "old program");
    }
    void TearDown() override {
        // A check still running on an updater's thread would write into the
        // folder that is removed next.
        for (const auto& shared : started_)
            EXPECT_TRUE(wait_until([&] { return shared.expired(); }, kLimit)) << "an update check is still running";
        // The variables go back only after the wait above, since a running check could still read
        // them.
        automation_.reset();
        feed_.reset();
        test::ConfigDirTest::TearDown();
    }
    Updater start(bool check_for_updates, UpdaterOptions o) {
        Updater u = Updater::start(check_for_updates, std::move(o));
        // A weak pointer watches the shared state without prolonging its life. It expires once the
        // test's Updater and the threads have released it, and TearDown takes that as the end of
        // the work.
        started_.push_back(u.shared);
        return u;
    }
    fs::path update() const { return config_ / "update"; }
    // Builds what a finished download looks like: the program under app, and a "ready" file
    // holding its path relative to the version's folder. Passing another path makes the marker
    // point somewhere it should not.
    void stage(const std::string& version, const std::string& ready = "app/vandrel") {
        write_executable(update() / version / "app" / "vandrel", "#!/bin/sh\necho new " + version + "\n");
        write_file(update() / version / "ready", ready);
    }
    UpdaterOptions options(bool quiet = true) {
        UpdaterOptions o;
        // The path is read when the function is called, not when the options are built, so a test
        // may change target_ before starting an updater.
        o.executable = [this] { return std::optional<fs::path>(target_); };
        o.wake = [] {};
        // An hour outlasts the test, so no automatic check interferes unless the test shortens the
        // wait.
        if (quiet) o.first_wait = std::chrono::hours(1);
        return o;
    }

    test::HttpServer server_;
    std::optional<test::ScopedEnv> feed_, automation_;
    fs::path target_;
    std::vector<std::weak_ptr<UpdateShared>> started_;  // the updaters' state, held by their threads
};

TEST_F(UpdaterTest, StartUpScanKeepsTheNewestReadyVersion) {
    fs::create_directories(update());
    stage("1.0.0-beta.12");
    stage("1.0.0-beta.13");
    stage("1.0.0-beta.11");
    fs::create_directories(update() / "1.0.0-beta.14" / "app");
    stage("1.0.0-beta.15", "/bin/sh");
    stage("1.0.0-beta.16", "../1.0.0-beta.13/app/vandrel");
    write_file(update() / "feed-123.json", "{}");
    write_file(update() / "failed", "1.0.0-beta.10\nno\n");

    // Five folders lose for different reasons: beta.12 and beta.11 are older than beta.13, beta.14
    // has no ready file, beta.15 names an absolute path, and beta.16 climbs out into another
    // version's folder. Being newer does not help the last three.
    Updater u = start(true, options());
    EXPECT_EQ(u.ready_version(), "1.0.0-beta.13");
    EXPECT_EQ(u.take_notice(), std::nullopt);  // the scan raises no notice
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(update())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    // The scan also cleans up, removing losing versions and the stray feed file. The failure
    // marker stays, as it is read separately.
    EXPECT_EQ(left, (std::vector<std::string>{"1.0.0-beta.13", "failed"}));
}

TEST_F(UpdaterTest, OffUnderAutomationWithoutAFeedOverride) {
    stage("1.0.0-beta.12");
    {
        test::ScopedEnv automation("VANDREL_AUTOMATION", "script.json");
        test::ScopedEnv feed("VANDREL_UPDATE_FEED", std::nullopt);
        Updater u = start(true, options(false));
        EXPECT_FALSE(u.checks_on());
        EXPECT_FALSE(u.request_check());
        EXPECT_EQ(u.ready_version(), std::nullopt);
        // When switched off, the updater does not touch the folder either: the staged version
        // survives and is found by the second start below.
        EXPECT_TRUE(fs::exists(update() / "1.0.0-beta.12" / "ready"));
    }
    test::ScopedEnv automation("VANDREL_AUTOMATION", "script.json");
    Updater u = start(true, options());
    EXPECT_TRUE(u.checks_on());
    EXPECT_EQ(u.ready_version(), "1.0.0-beta.12");
}

TEST_F(UpdaterTest, AutomaticChecksFollowTheSettingRequestsAlwaysRun) {
    server_.serve("/version.json", R"({"version":"1.0.0-beta.11"})");
    UpdaterOptions o = options();
    o.first_wait = std::chrono::milliseconds(50);
    o.period = std::chrono::milliseconds(50);
    Updater u = start(false, o);
    // A witness started later with checks on makes its one automatic check
    // once the same first wait has passed: by then `u`'s timer has fired too.
    UpdaterOptions witness_options = o;
    witness_options.period = std::chrono::hours(1);
    Updater witness = start(true, witness_options);
    ASSERT_TRUE(wait_until([&] {
        auto n = witness.take_notice();
        return n && n->first.kind == Kind::UpToDate;
    }, kLimit));
    // The updater with checks off must have contributed nothing, although its timer has fired.
    EXPECT_EQ(server_.requests().size(), 1u) << "the witness's check only";
    EXPECT_EQ(u.take_notice(), std::nullopt);

    ASSERT_TRUE(u.request_check());
    std::optional<std::pair<UpdateState, bool>> notice;
    // Checking then UpToDate: taken together or apart, the last one is manual and up to date.
    ASSERT_TRUE(wait_until([&] {
        // A notice may still say Checking, so the latest one is kept and polling goes on until it
        // is final. The second value of the pair tells whether the user asked.
        if (auto n = u.take_notice()) notice = n;
        return notice && notice->first.kind == Kind::UpToDate;
    }, kLimit));
    EXPECT_TRUE(notice->second);
    // The witness's and this one: the manual check runs after any automatic one would have.
    EXPECT_EQ(server_.requests().size(), 2u);

    // Turned on: the periodic checks run by themselves, as automatic ones.
    u.shared->auto_check = true;
    // The witness waits an hour between checks, so a third request can only come from this updater
    // picking up the changed setting while running.
    ASSERT_TRUE(wait_until([&] { return server_.requests().size() >= 3; }, kLimit));
    ASSERT_TRUE(wait_until([&] {
        auto n = u.take_notice();
        return n && !n->second;
    }, kLimit));
}

TEST_F(UpdaterTest, UpdateFailureIsReadOnce) {
    // The first line is the version and the second the reason. The carriage return must not end up
    // in the version.
    write_file(update() / "failed", "1.0.0-beta.12\r\ncouldn't move\n");
    EXPECT_EQ(read_update_failure(), (std::pair<std::string, std::string>{"1.0.0-beta.12", "couldn't move"}));
    EXPECT_EQ(read_update_failure(), std::nullopt);
    write_file(update() / "failed", "1.0.0-beta.12\n");
    // A marker without a reason still names the version, and a fixed text fills the gap.
    EXPECT_EQ(read_update_failure(), (std::pair<std::string, std::string>{"1.0.0-beta.12", "unknown error"}));
    EXPECT_FALSE(fs::exists(update() / "failed"));
    write_file(update() / "failed", "");
    EXPECT_EQ(read_update_failure(), std::nullopt);
    EXPECT_FALSE(fs::exists(update() / "failed"));
}

// The marker is read only from a folder the updater trusts, and only as a
// regular file opened without blocking: a FIFO there never stalls the start.
TEST_F(UpdaterTest, AFailureMarkerIsReadOnlyAsAFileOfATrustedFolder) {
    fs::create_directories(update());
    ASSERT_EQ(::mkfifo((update() / "failed").c_str(), 0600), 0);
    // Reading happens on another thread because a plain open of a FIFO for reading waits until
    // someone opens it for writing.
    auto reading = std::async(std::launch::async, [] { return read_update_failure(); });
    if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Opening the write end releases a blocked reader. Without this, FAIL would return and the
        // future's destructor would wait for the thread for ever. O_NONBLOCK keeps this open from
        // blocking in turn when no reader is there.
        const int fd = ::open((update() / "failed").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        FAIL() << "reading the marker blocked on the FIFO";
    }
    EXPECT_EQ(reading.get(), std::nullopt);
    fs::remove(update() / "failed");

    // A folder others may write to (the temporary fallback another user
    // made first): its marker is neither read nor removed.
    write_file(update() / "failed", "1.0.0-beta.12\nplanted\n");
    // Write permission for others is what costs the folder its trust; the same marker is read
    // again after the mode is narrowed to the owner.
    fs::permissions(update(), fs::perms::all);
    EXPECT_EQ(read_update_failure(), std::nullopt);
    EXPECT_TRUE(fs::exists(update() / "failed"));
    fs::permissions(update(), fs::perms::owner_all);
    EXPECT_EQ(read_update_failure(), (std::pair<std::string, std::string>{"1.0.0-beta.12", "planted"}));
}

TEST_F(UpdaterTest, InstallReplacesTheExecutable) {
    stage("1.0.0-beta.12");
    Updater u = start(true, options());
    ASSERT_EQ(u.ready_version(), "1.0.0-beta.12");
    EXPECT_FALSE(install_update_on_quit(u, false));
    EXPECT_EQ(read_file(target_), "#!/bin/sh\necho new 1.0.0-beta.12\n");
    EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    EXPECT_FALSE(fs::exists(target_.string() + ".old"));
    // After a successful installation the whole update folder is gone, not just the installed
    // version.
    EXPECT_FALSE(fs::exists(update()));

    Updater idle = start(true, options());
    EXPECT_FALSE(install_update_on_quit(idle, true));  // nothing ready: nothing happens
}

// A staged link is never installed, and the file it names keeps its mode.
TEST_F(UpdaterTest, AStagedLinkIsRefused) {
    const fs::path outside = root_ / "outside";
    write_file(outside, "someone else's file");
    ::chmod(outside.c_str(), 0700);
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        stage("1.0.0-beta.12");
        const fs::path staged = update() / "1.0.0-beta.12" / "app" / "vandrel";
        // The regular file has to go first so that the link can take its name; the ready marker
        // stays valid.
        fs::remove(staged);
        if (hard) fs::create_hard_link(outside, staged);
        else fs::create_symlink(outside, staged);
        const auto found = staged_binary("1.0.0-beta.12");
        ASSERT_FALSE(found.has_value());
        EXPECT_EQ(found.error(), "The downloaded update is missing.");
        // Not taken as a ready update, so there is nothing to install.
        Updater u = start(true, options());
        EXPECT_EQ(u.ready_version(), std::nullopt);
        EXPECT_FALSE(install_update_on_quit(u, false));
        EXPECT_EQ(read_file(target_), "old program");
        // Making the staged file executable through a link would change the outside file to 0755,
        // so an unchanged 0700 shows that the mode was not touched.
        EXPECT_EQ(fs::status(outside).permissions() & fs::perms::all, static_cast<fs::perms>(0700));
        EXPECT_EQ(read_file(outside), "someone else's file");
    }
}

TEST_F(UpdaterTest, CopyFallbackReplacesThroughATemporary) {
    stage("1.0.0-beta.12");
    Updater u = start(true, options());
    // The switch makes the move's rename fail, as it does between file systems, and forces the
    // copy. It is process-wide and has to be turned off again before other tests install anything.
    set_move_rename_fails(true);
    EXPECT_FALSE(install_update_on_quit(u, false));
    set_move_rename_fails(false);
    EXPECT_EQ(read_file(target_), "#!/bin/sh\necho new 1.0.0-beta.12\n");
    EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    std::vector<std::string> beside;
    // Listing the folder shows leftovers under whatever name: neither the temporary copy nor an
    // old version may remain.
    for (const auto& e : fs::directory_iterator(target_.parent_path())) beside.push_back(e.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"vandrel"});
}

TEST_F(UpdaterTest, FailedInstallLeavesTheOldProgramAndAMarker) {
    // "{target}.old" is one name component too long for the file system.
    target_ = root_ / "install" / std::string(253, 'v');
    write_executable(target_, "old program");
    stage("1.0.0-beta.12");
    Updater u = start(true, options());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(install_update_on_quit(u, true));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("update: install failed: couldn't move the old version aside (", 0), 0u) << err;
    EXPECT_EQ(read_file(target_), "old program");
    // Takes the reason out of the log line by dropping the prefix and the final line break,
    // because the system's part of the text is not fixed. The marker must carry the same reason.
    const std::string message = err.substr(std::string("update: install failed: ").size(),
                                           err.size() - std::string("update: install failed: ").size() - 1);
    EXPECT_EQ(read_file(update() / "failed"), "1.0.0-beta.12\n" + message + "\n");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(update())) left.push_back(e.path().filename().string());
    // The staged version is dropped after the failure, so the next start does not find it ready
    // and try again.
    EXPECT_EQ(left, std::vector<std::string>{"failed"});
}

TEST_F(UpdaterTest, LeftoverOldExecutableIsRemoved) {
    const fs::path old = target_.string() + ".old";
    write_file(old, "previous");
    Updater u = start(true, options());
    // Polled, since the removal need not be finished when start returns.
    EXPECT_TRUE(wait_until([&] { return !fs::exists(old); }, kLimit));
}

TEST_F(UpdaterTest, ForeignUpdateFolderMeansNoChecksAndNoInstall) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
    stage("1.0.0-beta.12");
    ASSERT_EQ(::chown(update().c_str(), 65534, 65534), 0);
    fs::permissions(update(), fs::perms::all);
    Updater u = start(true, options(false));
    EXPECT_FALSE(u.checks_on());
    EXPECT_FALSE(u.request_check());
    EXPECT_EQ(u.ready_version(), std::nullopt);
    // The scan refused the folder, so the ready state is forced by hand. This reaches the
    // installer's own check, which has to refuse independently of the start.
    u.shared->set_state_quietly(UpdateState::ready("1.0.0-beta.12"));
    EXPECT_FALSE(install_update_on_quit(u, false));
    EXPECT_EQ(read_file(target_), "old program");
    EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
