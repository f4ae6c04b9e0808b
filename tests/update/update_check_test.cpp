/*
 * Runs whole update checks against a local HTTP server and compares the resulting state, the text
 * on stderr and the files left on disk. The fixture points VANDREL_UPDATE_FEED at its server and
 * fills in an UpdateShared; a test then publishes a feed, calls run_check() and reads shared_ once
 * that returns. Feed errors end in Failed, while errors after a good feed end in Available with
 * the reason in the text. Environment variables belong to the whole process, so changes to them
 * are undone before the next test. The last tests leave the server out and call the folder and
 * version helpers directly.
 */
#include "update/update_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <string>

#include "update/update_feed.h"
#include "platform/subprocess.h"
#include "support/config_dir.h"
#include "support/files.h"
#include "support/http_server.h"

namespace {

namespace fs = std::filesystem;
using namespace vandrel;
using vandrel::test::read_file;
using vandrel::test::write_executable;
using Kind = UpdateState::Kind;

// A script that answers --version with `version`.
std::string version_script(const std::string& version) {
    // Only a first argument of --version gets an answer. The version is pasted between single
    // quotes in the shell, so it must not contain one itself.
    return "#!/bin/sh\nif [ \"$1\" = --version ]; then echo '" + version + "'; fi\n";
}

// Gives each test its own server, state and install folder below root_. Tests may freely change
// VANDREL_UPDATE_FEED and PATH, because SetUp() saves both and TearDown() puts them back.
class UpdateCheck : public test::ConfigDirTest {
protected:
    void SetUp() override {
        test::ConfigDirTest::SetUp();
        // The optional stays empty when the variable is not set, which lets TearDown() tell
        // "unset" from "set to an empty string".
        if (const char* v = std::getenv("VANDREL_UPDATE_FEED")) old_feed_ = v;
        setenv("VANDREL_UPDATE_FEED", server_.url("/version.json").c_str(), 1);
        if (const char* v = std::getenv("PATH")) old_path_ = v;
        write_executable(root_ / "install" / "vandrel", "old program");
        // The callback is read at check time, so a test can swap in another path before
        // run_check(), as ReadOnlyInstallIsOnlyAvailable does.
        shared_.executable = [this] { return std::optional<fs::path>(root_ / "install" / "vandrel"); };
        shared_.wake = [this] { ++wakes_; };
        shared_.probe_limit = std::chrono::seconds(5);
    }
    void TearDown() override {
        if (old_feed_) setenv("VANDREL_UPDATE_FEED", old_feed_->c_str(), 1);
        else unsetenv("VANDREL_UPDATE_FEED");
        if (old_path_) setenv("PATH", old_path_->c_str(), 1);
        test::ConfigDirTest::TearDown();
    }

    // A tar archive of `files` (relative path → script text), its bytes.
    std::string archive(const std::vector<std::pair<std::string, std::string>>& files) {
        // The counter goes up between the two names, so the first call packs src0 into a1.tar.gz.
        // A new source folder per call keeps the files of one case out of the next archive.
        const fs::path src = root_ / ("src" + std::to_string(archives_++));
        for (const auto& [name, text] : files) write_executable(src / name, text);
        const fs::path out = root_ / ("a" + std::to_string(archives_) + ".tar.gz");
        // Packing "." from inside src keeps root_ out of the stored names, so the program lands at
        // the same relative path that the caller gave.
        auto r = run_capture({"tar", "-czf", out.string(), "-C", src.string(), "."});
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
        // function that returns a string.
        EXPECT_TRUE(r && r->exit_code == 0);
        return read_file(out);
    }
    // file_sha256() works on a path, so the bytes go through a scratch file that each call
    // overwrites.
    std::string sha256_of(const std::string& bytes) {
        const fs::path tmp = root_ / "sum.bin";
        write_executable(tmp, bytes);
        return file_sha256(tmp).value();
    }
    // Serves a feed for `version` whose Linux asset is `bytes` at /a.tar.gz.
    void publish(const std::string& version, const std::string& bytes, std::optional<std::string> sum = {}) {
        // The strings are pasted into the JSON unescaped, so a caller can pass JSON escapes in
        // sum. Without a sum the feed carries the true digest of bytes, and the checksum step
        // passes even for a broken archive.
        server_.serve("/a.tar.gz", bytes);
        server_.serve("/version.json", R"({"version":")" + version + R"(","downloads":{"linux":{"url":")" +
                                           server_.url("/a.tar.gz") + R"(","sha256":")" +
                                           sum.value_or(sha256_of(bytes)) + R"("}}})");
    }
    // Returns what the check wrote to stderr. The outcome itself stays in shared_, including the
    // notice flag, which depends on manual.
    std::string run_check(bool manual = true) {
        shared_.manual = manual;
        testing::internal::CaptureStderr();
        check_for_update(shared_);
        return testing::internal::GetCapturedStderr();
    }
    fs::path update() const { return config_ / "update"; }

    test::HttpServer server_;
    UpdateShared shared_;
    // Atomic, so the wake callback may count from another thread while the test reads the total.
    std::atomic<int> wakes_{0};
    int archives_ = 0;
    std::optional<std::string> old_feed_, old_path_;
};

TEST_F(UpdateCheck, StagesAVerifiedDownload) {
    const std::string bytes = archive({{"vandrel", version_script("1.0.0-beta.12")}, {"README", "hi"}});
    std::string sum = sha256_of(bytes);
    // toupper() is undefined for negative values, hence the step through unsigned char.
    for (char& c : sum) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The doubled backslash reaches the feed as the JSON escape \n. The decoded sum therefore has
    // two leading spaces, capital letters and a final newline, and must still match the digest.
    publish("1.0.0-beta.12", bytes, "  " + sum + "\\n");
    EXPECT_EQ(run_check(), "");
    EXPECT_EQ(shared_.state(), UpdateState::ready("1.0.0-beta.12"));
    const fs::path staging = update() / "1.0.0-beta.12";
    // The marker holds the program's path relative to the staging folder, not an absolute one.
    EXPECT_EQ(read_file(staging / "ready"), "app/vandrel");
    EXPECT_TRUE(fs::exists(staging / "app" / "README"));
    // Once unpacked, the archive must not stay beside the staged files.
    EXPECT_FALSE(fs::exists(staging / "update.tar.gz"));
    for (const auto& e : fs::directory_iterator(update()))
        EXPECT_FALSE(e.path().filename().string().starts_with("feed-")) << e.path();
    // The mask drops bits outside the rwx set, such as setgid, so the comparison is with exactly
    // 0700.
    EXPECT_EQ(fs::status(update()).permissions() & fs::perms::all, fs::perms::owner_all);
    // A lower bound, so extra wake calls do not break the test.
    EXPECT_GE(wakes_.load(), 3);
    // Taking the flag also clears it: the first call gives true for a manual check and the second
    // gives nothing.
    EXPECT_EQ(shared_.take_notice_flag(), std::optional<bool>(true));
    EXPECT_EQ(shared_.take_notice_flag(), std::nullopt);

    // Ready admits no new check: a manual request republishes, an automatic one is silent.
    server_.serve("/version.json", "not used");
    // An unchanged request count proves that neither call went to the server, which a comparison
    // of states alone could not show.
    const auto before = server_.requests().size();
    run_check(true);
    EXPECT_EQ(shared_.take_notice_flag(), std::optional<bool>(true));
    run_check(false);
    EXPECT_EQ(shared_.take_notice_flag(), std::nullopt);
    EXPECT_EQ(server_.requests().size(), before);
    EXPECT_EQ(shared_.state(), UpdateState::ready("1.0.0-beta.12"));
}

// Each feed here is good and names a newer version, so the failure comes after the feed phase. The
// version stays on offer as Available, the reason appears both on stderr and in the state text,
// and the update folder is removed.
TEST_F(UpdateCheck, DownloadPhaseFailures) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string detail;
    };
    // The script's own answer to --version must equal the feed's version. In the last case the
    // version is right, but the program lies four folders down, which is deeper than the search
    // goes.
    const std::vector<Case> cases = {
        {"other version", {{"vandrel", version_script("1.0.0-beta.13")}},
         "the download is version 1.0.0-beta.13, not 1.0.0-beta.12"},
        {"no executable", {{"app/other", "x"}}, "no vandrel in the download"},
        {"deep executable", {{"a/b/c/d/vandrel", version_script("1.0.0-beta.12")}}, "no vandrel in the download"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left Available behind, so the state is reset to give each round the same
        // start.
        shared_.set_state_quietly(UpdateState::idle());
        publish("1.0.0-beta.12", archive(c.files));
        const std::string err = run_check();
        EXPECT_EQ(err, "update: download failed: " + c.detail + "\n");
        EXPECT_EQ(shared_.state(),
                  UpdateState::available("1.0.0-beta.12", "The download didn't finish (" + c.detail + ")."));
        EXPECT_FALSE(fs::exists(update()));
    }

    SCOPED_TRACE("checksum");
    shared_.set_state_quietly(UpdateState::idle());
    // The archive would pass the other steps, which leaves the given sum as the only reason to
    // fail.
    publish("1.0.0-beta.12", archive({{"vandrel", version_script("1.0.0-beta.12")}}), std::string(64, '0'));
    EXPECT_EQ(run_check(), "update: download failed: the file didn't match its checksum\n");
    EXPECT_EQ(shared_.state(), UpdateState::available("1.0.0-beta.12",
                                                      "The download didn't finish (the file didn't match its checksum)."));
    EXPECT_FALSE(fs::exists(update()));

    SCOPED_TRACE("corrupt archive");
    shared_.set_state_quietly(UpdateState::idle());
    // publish() computes the real digest of this text, so the checksum passes and tar is the one
    // to reject it.
    publish("1.0.0-beta.12", "this is not a tar archive at all, just text that goes on");
    const std::string err = run_check();
    // rfind(text, 0) == 0 is a prefix test. What follows "tar: " is tar's own wording, which
    // differs between systems.
    EXPECT_EQ(err.rfind("update: download failed: tar: ", 0), 0u) << err;
    EXPECT_EQ(shared_.state().kind, Kind::Available);
    EXPECT_EQ(shared_.state().text.rfind("The download didn't finish (tar: ", 0), 0u) << shared_.state().text;
}

// curl would read an address that starts with -K as an option naming a config file, so it has to
// be turned down before it becomes an argument.
TEST_F(UpdateCheck, RefusesAnAddressThatIsNoWebAddress) {
    // A curl that logs each start, then does the real work.
    const fs::path bin = root_ / "bin";
    const fs::path log = root_ / "curl-log";
    // echo joins the arguments into one line, so the number of lines in the log is the number of
    // starts. exec then hands over to the real curl with the same arguments.
    write_executable(bin / "curl", "#!/bin/sh\necho \"$@\" >> '" + log.string() + "'\nexec /usr/bin/curl \"$@\"\n");
    // The wrapper's folder comes first so that it is found ahead of the real curl; the system
    // folders stay for the other tools.
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    server_.serve("/version.json",
                  R"({"version":"1.0.0-beta.12","downloads":{"linux":{"url":"-K/etc/passwd","sha256":"00"}}})");
    EXPECT_EQ(run_check(), "update: download failed: bad download address\n");
    EXPECT_EQ(shared_.state(),
              UpdateState::available("1.0.0-beta.12", "The download didn't finish (bad download address)."));
    const std::string started = read_file(log);
    EXPECT_EQ(std::count(started.begin(), started.end(), '\n'), 1) << started;  // the feed only
    EXPECT_EQ(started.find("passwd"), std::string::npos);
    EXPECT_FALSE(fs::exists(update()));
}

// Goes through three refusals in turn: the feed address, the download address and the feed's size.
// The first and last give Failed, the middle one Available, since by then the feed has been read.
TEST_F(UpdateCheck, PlainHttpElsewhereAndOversizedFeedsAreRefused) {
    const std::string host(update_host);
    // Refused before any program is started.
    const fs::path bin = root_ / "bin";
    const fs::path log = root_ / "curl-log";
    write_executable(bin / "curl", "#!/bin/sh\necho \"$@\" >> '" + log.string() + "'\nexec /usr/bin/curl \"$@\"\n");
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    setenv("VANDREL_UPDATE_FEED", "http://example.org/version.json", 1);
    EXPECT_EQ(run_check(), "update: check failed: plain http is refused; the address must begin with https://\n");
    EXPECT_EQ(shared_.state(), UpdateState::failed("Couldn't reach " + host +
                                                   " (plain http is refused; the address must begin with https://)."));
    // The wrapper creates the log on its first start, so a missing log means curl never ran.
    EXPECT_FALSE(fs::exists(log));

    // A download address over plain http elsewhere: refused, not fetched.
    setenv("VANDREL_UPDATE_FEED", server_.url("/version.json").c_str(), 1);
    shared_.set_state_quietly(UpdateState::idle());
    server_.serve("/version.json",
                  R"({"version":"1.0.0-beta.12","downloads":{"linux":{"url":"http://example.org/a.tar.gz","sha256":"00"}}})");
    run_check();
    EXPECT_EQ(shared_.state(),
              UpdateState::available("1.0.0-beta.12", "The download didn't finish (plain http is refused; the address "
                                                      "must begin with https://)."));
    // The log exists by now because the feed itself was fetched; only the download address must be
    // absent from it.
    EXPECT_EQ(read_file(log).find("example.org"), std::string::npos);

    // A feed over 1 MiB.
    shared_.set_state_quietly(UpdateState::idle());
    // The padding alone is 1,048,576 bytes and the JSON around it adds 36, so the body is just
    // over the limit. It is otherwise a valid feed, which leaves the size as the only cause.
    server_.serve("/version.json", R"({"version":"1.0.0-beta.12","pad":")" + std::string(1 << 20, 'x') + R"("})");
    EXPECT_EQ(run_check(), "update: check failed: the file is larger than 1 MiB\n");
    EXPECT_EQ(shared_.state(), UpdateState::failed("Couldn't reach " + host + " (the file is larger than 1 MiB)."));
}

// A link in the archive where the program should be is not run or staged,
// and the file it names keeps its mode.
TEST_F(UpdateCheck, AStagedLinkIsRefused) {
    const fs::path outside = root_ / "outside";
    // The target answers with the expected version, so following the link would pass the version
    // test; only the refusal of links explains the failure.
    write_executable(outside, version_script("1.0.0-beta.12"));
    ::chmod(outside.c_str(), 0700);
    const fs::path src = root_ / "linksrc";
    fs::create_directories(src);
    fs::create_symlink(outside, src / "vandrel");
    const fs::path out = root_ / "links.tar.gz";
    // tar stores a symbolic link as a link unless told to follow it. archive() cannot be used
    // here, as it writes regular files only.
    auto made = run_capture({"tar", "-czf", out.string(), "-C", src.string(), "."});
    ASSERT_TRUE(made && made->exit_code == 0);
    publish("1.0.0-beta.12", read_file(out));
    EXPECT_EQ(run_check(), "update: download failed: no vandrel in the download\n");
    EXPECT_EQ(shared_.state(),
              UpdateState::available("1.0.0-beta.12", "The download didn't finish (no vandrel in the download)."));
    EXPECT_EQ(fs::status(outside).permissions() & fs::perms::all, static_cast<fs::perms>(0700));
}

// Covers what can come out of the feed alone: unreachable, malformed, bad version, up to date, and
// an update without an asset for this system. None of these may start a download.
TEST_F(UpdateCheck, FeedPhaseFailuresAndOutcomes) {
    const std::string host(update_host);
    // state.text and err_start are compared as prefixes, because curl and the JSON parser supply
    // the rest of some messages.
    struct Case {
        std::optional<std::string> feed;  // none: 404
        UpdateState state;
        std::string err_start;
    };
    // The case without a feed stands first, while the server still has nothing at that path. As a
    // folder name, 1.0.1-a/../../x would lead from the update folder up into config_. beta.11
    // counts as current and beta.12 as newer, so these cases depend on the version the check
    // compares with.
    const std::vector<Case> cases = {
        {std::nullopt, UpdateState::failed("Couldn't reach " + host + " (curl: (22) "), "update: check failed: curl: (22) "},
        {"<html>", UpdateState::failed("Couldn't reach " + host + " (bad feed: expected value"),
         "update: check failed: bad feed: "},
        {R"({"version":"1.2"})", UpdateState::failed("Couldn't reach " + host + " (bad feed: invalid version \u201c1.2\u201d)."),
         "update: check failed: bad feed: invalid version"},
        {R"({"version":"1.0.1-a/../../x"})",
         UpdateState::failed("Couldn't reach " + host + " (bad feed: invalid version \u201c1.0.1-a/../../x\u201d)."), ""},
        {R"({"version":"1.0.1\n"})",
         UpdateState::failed("Couldn't reach " + host + " (bad feed: invalid version \u201c1.0.1\n\u201d)."), ""},
        {R"({"version":"1.0.0-beta.11"})", UpdateState::up_to_date(), ""},
        {R"({"version":"1.0.0-beta.12","downloads":{"macos":{"url":"https://x","sha256":"0"}}})",
         UpdateState::available("1.0.0-beta.12", "The update for this system isn't ready to install automatically yet."),
         ""},
    };
    write_executable(config_ / "canary", "still here");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feed.value_or("404"));
        shared_.set_state_quietly(UpdateState::idle());
        if (c.feed) server_.serve("/version.json", *c.feed);
        const std::string err = run_check();
        const UpdateState got = shared_.state();
        EXPECT_EQ(got.kind, c.state.kind);
        EXPECT_EQ(got.version, c.state.version);
        EXPECT_EQ(got.text.rfind(c.state.text, 0), 0u) << got.text;
        if (got.kind == Kind::Failed) {
            // The prefix test says nothing about the end of the text, so the closing bracket and
            // full stop are checked here.
            EXPECT_TRUE(got.text.ends_with(")."));
            EXPECT_EQ(err.rfind("update: check failed: ", 0), 0u);
            EXPECT_EQ(err.rfind(c.err_start, 0), 0u) << err;
        } else {
            EXPECT_EQ(err, "");
        }
        // The iterator throws if the folder is missing, so this also requires that the update
        // folder outlives the feed phase, unlike after a failed download.
        for (const auto& e : fs::directory_iterator(update()))
            EXPECT_FALSE(e.path().filename().string().starts_with("feed-")) << e.path();
    }
    EXPECT_EQ(read_file(config_ / "canary"), "still here");
    // No download was asked for.
    for (const std::string& r : server_.requests()) EXPECT_EQ(r.find("a.tar.gz"), std::string::npos);
}

TEST_F(UpdateCheck, ReadOnlyInstallIsOnlyAvailable) {
    // Nobody, not even root, can create files in /proc, so the install folder counts as read-only
    // whichever user runs the test.
    shared_.executable = [] { return std::optional<fs::path>("/proc/self/status"); };
    publish("1.0.0-beta.12", archive({{"vandrel", version_script("1.0.0-beta.12")}}));
    run_check();
    EXPECT_EQ(shared_.state().kind, Kind::Available);
    // Only the start of the path is compared, since /proc/self is a link to a folder named after
    // the process.
    EXPECT_TRUE(shared_.state().text.starts_with("Vandrel can't write to /proc/")) << shared_.state().text;
    EXPECT_FALSE(fs::exists(update() / "1.0.0-beta.12"));
}

// Does without the fixture, so it saves and restores the environment itself. It first checks the
// order of lookup, XDG_CACHE_HOME before HOME/.cache, and then when a folder is trusted.
TEST(UpdateDir, FallsBackToAPrivateTemporaryFolder) {
    const fs::path tmp = fs::temp_directory_path() / ("vandrel-dir-test-" + std::to_string(getpid()));
    fs::create_directories(tmp);
    std::optional<std::string> saved[4];
    const char* names[] = {"VANDREL_CONFIG_DIR", "XDG_CACHE_HOME", "HOME", "TMPDIR"};
    for (int i = 0; i < 4; ++i)
        if (const char* v = std::getenv(names[i])) saved[i] = v;
    unsetenv("VANDREL_CONFIG_DIR");
    setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    EXPECT_EQ(update_dir(), tmp / "cache" / "vandrel" / "update");
    unsetenv("XDG_CACHE_HOME");
    setenv("HOME", tmp.c_str(), 1);
    EXPECT_EQ(update_dir(), tmp / ".cache" / "vandrel" / "update");
    // Restored before the ASSERT lines below, which leave the test at once when they fail. The
    // remaining checks take their path as an argument.
    for (int i = 0; i < 4; ++i) {
        if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
        else unsetenv(names[i]);
    }

    // A foreign, world-writable fallback folder is not trusted; our own private one is.
    const fs::path foreign = tmp / ("vandrel-" + std::to_string(getuid())) / "update";
    // A false result means success here. The call creates the missing parent as well as the folder
    // itself.
    ASSERT_FALSE(make_private_dirs(foreign));
    EXPECT_TRUE(update_dir_trusted(foreign));
    EXPECT_EQ(fs::status(foreign).permissions() & fs::perms::all, fs::perms::owner_all);
    // The folder is still 0700, but a parent that others can write to is enough to lose trust.
    fs::permissions(foreign.parent_path(), fs::perms::all);
    EXPECT_FALSE(update_dir_trusted(foreign));
    // Puts the parent right again, so that in the next check the owner is the only thing wrong.
    fs::permissions(foreign.parent_path(), fs::perms::owner_all);
    // Giving a folder to another user needs root, so this part is skipped for ordinary users.
    if (getuid() == 0) {
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(update_dir_trusted(foreign));
    }
    fs::remove_all(tmp);
}

TEST(UpdateCheckText, SafeVersionsOnly) {
    for (const char* ok : {"1.0.0-beta.12", "1.0.0+build.5", "V1"}) EXPECT_TRUE(safe_version_text(ok)) << ok;
    // The last entry ends in the two UTF-8 bytes of an accented letter, so text outside ASCII is
    // refused along with blanks, slashes, line breaks and the empty string.
    for (const char* bad : {"", "1.0.1-a/../../x", "1.0.1\n", "1.0 .1", "1.0.0-\xc3\xa9"})
        EXPECT_FALSE(safe_version_text(bad)) << bad;
}

}  // namespace
