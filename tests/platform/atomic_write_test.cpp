/*
 * Checks that a file write replaces its target as a whole or leaves it alone, and cleans up after
 * itself. Most tests build a small folder, write into it, and then compare the target's text, its
 * mode and the full list of names, where a forgotten temporary would show. An observer, called at
 * the "fsync" and "rename" steps, lets a test look at the folder in the middle of a write. Forked
 * children act as other writers that are stopped, killed or racing. The umask, the observer and
 * the current folder belong to the whole process, so a test that changes one has to put it back.
 */
#include "platform/atomic_write.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vandrel::atomic_write;

namespace {

// A fresh folder for one test, removed with its contents when the test leaves its scope, also
// through a failed ASSERT.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "vandrel-aw-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs the string's own
        // writable buffer.
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // With an error_code, remove_all reports failure there instead of throwing a filesystem
        // error out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// A file that cannot be opened reads as an empty text, the same as an empty file.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates and writes in place, following links. It prepares the state before a write under test.
void write_plain(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// lstat looks at the name itself, so a link would give its own mode and not its target's. The mask
// drops the file type and keeps the permission bits with setuid, setgid and sticky.
mode_t mode_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Names that begin with a dot are listed too, which is what makes leftover temporaries visible to
// the comparisons.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// umask() returns the previous mask as it sets the new one, and that value is put back at the end
// of the scope.
struct UmaskGuard {
    mode_t old;
    explicit UmaskGuard(mode_t m) : old(::umask(m)) {}
    ~UmaskGuard() { ::umask(old); }
};

// The observers capture a test's locals by reference, so none may stay installed for the next
// test. A guard clears it even when an ASSERT returns early.
struct ObserverGuard {
    ~ObserverGuard() { vandrel::set_atomic_write_observer(nullptr); }
};

TEST(AtomicWrite, NewTargetTakesTheUsualModeUnderEachUmask) {
    TempDir dir;
    for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}, mode_t{0}}) {
        // Lives for one turn of the loop, so the mask is restored before the next one is set.
        UmaskGuard guard(mask);
        fs::path target = dir.path / ("new-" + std::to_string(mask));
        // atomic_write returns an error_code, which is true on failure; ASSERT_FALSE therefore
        // means that the write succeeded.
        ASSERT_FALSE(atomic_write(target, "hello"));
        EXPECT_EQ(read_all(target), "hello");
        // For example, 0666 under umask 027 gives 0640, and under 077 gives 0600.
        EXPECT_EQ(mode_of(target), 0666 & ~mask) << "umask " << std::oct << mask;
    }
}

TEST(AtomicWrite, ExistingTargetKeepsItsMode) {
    TempDir dir;
    // 0444 shows that a read-only file can be replaced: a rename needs write permission on the
    // folder, not on the file.
    for (mode_t mode : {mode_t{0600}, mode_t{0444}, mode_t{0640}, mode_t{0755}}) {
        fs::path target = dir.path / ("m" + std::to_string(mode));
        write_plain(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        ASSERT_FALSE(atomic_write(target, "new"));
        EXPECT_EQ(read_all(target), "new");
        EXPECT_EQ(mode_of(target), mode) << std::oct << mode;
    }
}

TEST(AtomicWrite, ProgramOwnedFilesAreAlwaysPrivate) {
    TempDir dir;
    UmaskGuard guard(022);
    // Whatever the old mode, even 0 or 0777, the result must be 0600. This is where the private
    // write differs from atomic_write, which keeps the mode.
    for (mode_t mode : {mode_t{0}, mode_t{0444}, mode_t{0644}, mode_t{0777}}) {
        fs::path target = dir.path / ("session-" + std::to_string(mode) + ".json");
        write_plain(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        ASSERT_FALSE(vandrel::atomic_write_private(target, std::string("new")));
        EXPECT_EQ(read_all(target), "new");
        EXPECT_EQ(mode_of(target), 0600u) << std::oct << mode;
    }
    fs::path fresh = dir.path / "recent.json";
    ASSERT_FALSE(vandrel::atomic_write_private(fresh, std::string_view("{}")));
    // Under the umask 022 set above, an ordinary new file would get 0644.
    EXPECT_EQ(mode_of(fresh), 0600u);
}

TEST(AtomicWrite, LeftoversOfAKilledWriteAreRemovedOnceStale) {
    TempDir dir;
    // Sets both times of a file back by some minutes. With AT_SYMLINK_NOFOLLOW the link itself is
    // aged and not the file it points to.
    auto age = [](const fs::path& p, int minutes) {
        const struct timespec t[2] = {{::time(nullptr) - minutes * 60, 0}, {::time(nullptr) - minutes * 60, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
    };
    const fs::path stale = dir.path / ".doc.rkt.vandrel-tmp-aB3xY9";
    const fs::path recent = dir.path / ".doc.rkt.vandrel-tmp-Qw12Er";     // a write in progress, maybe
    const fs::path other = dir.path / ".other.rkt.vandrel-tmp-aB3xY9";    // another target's
    const fs::path longer = dir.path / ".doc.rkt.vandrel-tmp-aB3xY9-mine";  // not a name mkostemp gives
    // "Folder" and "Link00" below have six characters like a real suffix, and both are aged as
    // well, so it is their file type that must save them.
    const fs::path folder = dir.path / ".doc.rkt.vandrel-tmp-Folder";
    for (const fs::path& p : {stale, recent, other, longer}) write_plain(p, "partial");
    fs::create_directory(folder);
    const fs::path link = dir.path / ".doc.rkt.vandrel-tmp-Link00";
    fs::create_symlink(other, link);
    // Done after the files are written, since writing would set their times to now. The age limit
    // has to lie between the 2 minutes of `recent` and the 11 of the others.
    for (const fs::path& p : {stale, other, longer, folder, link}) age(p, 11);
    age(recent, 2);

    ASSERT_FALSE(atomic_write(dir.path / "doc.rkt", "text"));
    // Of the names made above, just `stale` is missing.
    EXPECT_EQ(names_in(dir.path),
              (std::set<std::string>{"doc.rkt", recent.filename().string(), other.filename().string(),
                                     longer.filename().string(), folder.filename().string(),
                                     link.filename().string()}));
}

// A writer in another process, stopped just before its fsync until told to
// go on (or killed there).
struct StoppedWriter {
    pid_t pid = -1;
    int go = -1;
    StoppedWriter(const fs::path& target, const std::string& text) {
        // Two pipes, one for each direction: over `ready` the child says it has reached the fsync,
        // and over `resume` it waits for the order to go on.
        int ready[2], resume[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(resume), 0);
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(resume[1]);
            // Runs in the child, where the observer blocks inside atomic_write: the temporary
            // exists and the rename has not happened. The child leaves through _exit, so it does
            // not go on to run the remaining tests. Its status is 0 for a good write, 3 for a
            // failed one and 4 for a broken pipe.
            vandrel::set_atomic_write_observer([&](std::string_view step) {
                if (step != "fsync") return;
                char c = 'r';
                if (::write(ready[1], &c, 1) != 1 || ::read(resume[0], &c, 1) != 1) ::_exit(4);
            });
            ::_exit(atomic_write(target, text) ? 3 : 0);
        }
        ::close(ready[1]);
        ::close(resume[0]);
        // The parent keeps this end; finish() and kill() both close it, so one of them is to be
        // called, once.
        go = resume[1];
        char c = 0;
        // Blocks until the child is at its fsync. If the child ended early, the read returns 0
        // instead of hanging, because the parent has closed its own copy of the writing end.
        EXPECT_EQ(::read(ready[0], &c, 1), 1) << "the writer never reached its fsync";
        ::close(ready[0]);
    }
    // The writer's exit status once it has renamed.
    int finish() {
        // One byte ends the read the child is blocked in. A child that did not exit normally gives
        // -1.
        char c = 'g';
        EXPECT_EQ(::write(go, &c, 1), 1);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(go);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // SIGKILL gives the child no chance to clean up, so its temporary stays. The wait matters too:
    // until it is collected, an ended child still holds its pid and would look alive.
    void kill() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(go);
    }
};

std::set<std::string> temporaries_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const std::string& n : names_in(dir))
        if (n.find(".vandrel-tmp-") != std::string::npos) out.insert(n);
    return out;
}

// A pid no process has now: a child that has ended and been collected.
pid_t ended_pid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A write killed part-way leaves its temporary, named with its pid; the
// next open or write of that file removes it at once. A temporary whose
// writer lives (stopped, locked by another process, or named with a live
// pid) is never removed, and that writer still completes.
TEST(AtomicWrite, LeftoversOfAGoneWriterGoAtOnceAndALiveWritersStay) {
    TempDir dir;
    const fs::path target = dir.path / "doc.rkt";
    write_plain(target, "old");

    // The text is 1 MiB, and the constructor returns with the child stopped, so its temporary can
    // be listed at once.
    StoppedWriter killed(target, std::string(1 << 20, 'k'));
    const std::set<std::string> killed_temp = temporaries_in(dir.path);
    ASSERT_EQ(killed_temp.size(), 1u);
    EXPECT_TRUE(killed_temp.begin()->starts_with(".doc.rkt.vandrel-tmp-" + std::to_string(killed.pid) + "-"))
        << *killed_temp.begin();
    killed.kill();

    StoppedWriter live(target, "live");
    std::set<std::string> keep = temporaries_in(dir.path);
    // Taken out whether or not the second writer has already removed the dead one's leftover, so
    // `keep` holds the live writer's temporary alone.
    for (const std::string& n : killed_temp) keep.erase(n);
    ASSERT_EQ(keep.size(), 1u);

    // `gone_named` and `locked` both carry this pid, so the lock is the one thing that tells them
    // apart.
    const pid_t gone = ended_pid();
    const fs::path gone_named = dir.path / (".doc.rkt.vandrel-tmp-" + std::to_string(gone) + "-aB3xY9");
    // Another program's writer, its pid from elsewhere: it holds the lock.
    const fs::path locked = dir.path / (".doc.rkt.vandrel-tmp-" + std::to_string(gone) + "-Lk0000");
    // A live pid (a writer just before its lock, or a pid used again).
    const fs::path live_pid = dir.path / (".doc.rkt.vandrel-tmp-" + std::to_string(::getpid()) + "-Pd0000");
    const fs::path older_name = dir.path / ".doc.rkt.vandrel-tmp-Qw12Er";  // no pid: only age tells
    for (const fs::path& p : {gone_named, locked, live_pid, older_name}) write_plain(p, "partial");
    // An flock belongs to the open file description. The lock held here therefore conflicts with
    // one tried through another open of the file, even within this process.
    const int held = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Together with the live writer's own temporary, these are the four names expected to survive;
    // `gone_named` and the killed writer's file must go.
    for (const fs::path& p : {locked, live_pid, older_name}) keep.insert(p.filename().string());

    vandrel::remove_stale_temporaries(target);  // as opening the file does
    EXPECT_EQ(temporaries_in(dir.path), keep);
    EXPECT_EQ(read_all(target), "old");

    // This process writes while the stopped writer waits: its temporary stays
    // and its rename then succeeds.
    ASSERT_FALSE(atomic_write(target, "mine"));
    EXPECT_EQ(temporaries_in(dir.path), keep);
    // The stopped writer renames after "mine" was written, so its text replaces that one: the last
    // rename wins.
    EXPECT_EQ(live.finish(), 0);
    EXPECT_EQ(read_all(target), "live");

    ::close(held);  // its writer gone too
    // Closing `held` dropped the lock, so `locked` now has a dead pid and no holder, and this
    // write removes it. The other two stay, one for its live pid and one because it is too young.
    ASSERT_FALSE(atomic_write(target, "again"));
    EXPECT_EQ(temporaries_in(dir.path), (std::set<std::string>{live_pid.filename().string(),
                                                               older_name.filename().string()}));
}

TEST(AtomicWrite, TemporaryIsPrivateAndFsyncedBeforeTheRename) {
    TempDir dir;
    ObserverGuard restore;
    fs::path target = dir.path / "secret.json";
    write_plain(target, "old");
    ::chmod(target.c_str(), 0600);

    std::vector<std::string> steps;
    std::vector<std::string> temps;
    std::vector<mode_t> temp_modes;
    // Called from within atomic_write. At the "fsync" step the new text must already be complete
    // under the temporary's name, because the rename that follows makes it the target.
    vandrel::set_atomic_write_observer([&](std::string_view step) {
        steps.emplace_back(step);
        if (step != "fsync") return;
        for (const std::string& name : names_in(dir.path))
            if (name != "secret.json") {
                temps.push_back(name);
                temp_modes.push_back(mode_of(dir.path / name));
                EXPECT_EQ(read_all(dir.path / name), "new contents");  // complete before the sync
            }
    });
    ASSERT_FALSE(atomic_write(target, std::string("new contents")));

    // With the order reversed, a crash after the rename could leave the target's name on contents
    // that had not reached the disk.
    EXPECT_EQ(steps, (std::vector<std::string>{"fsync", "rename"}));
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_TRUE(temps[0].starts_with(".secret.json.vandrel-tmp-")) << temps[0];
    EXPECT_EQ(temp_modes[0], 0600u);
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"secret.json"});
}

TEST(AtomicWrite, TemporaryNameReplacesInvalidUtf8ButTargetKeepsItsBytes) {
    TempDir dir;
    ObserverGuard restore;
    // E9 followed by "." is not valid UTF-8, so the temporary's name carries U+FFFD (EF BF BD) in
    // its place.
    const std::string raw = std::string("caf") + "\xE9" + ".rkt";  // Latin-1 é
    std::vector<std::string> seen;
    vandrel::set_atomic_write_observer([&](std::string_view step) {
        if (step == "fsync")
            for (const std::string& n : names_in(dir.path)) seen.push_back(n);
    });
    ASSERT_FALSE(atomic_write(dir.path / raw, "x"));
    // The target does not exist yet at the fsync, so the temporary is the one name in the folder.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].starts_with(".caf\xEF\xBF\xBD.rkt.vandrel-tmp-")) << seen[0];
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{raw});
}

TEST(AtomicWrite, FailedRenameLeavesNoTemporaryAndTheTargetAlone) {
    TempDir dir;
    fs::path target = dir.path / "settings.json";
    fs::create_directory(target);  // a folder where the file should go: the rename fails
    write_plain(target / "inside", "keep");

    std::error_code ec = atomic_write(target, "new");
    EXPECT_TRUE(ec);
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"settings.json"});
    EXPECT_EQ(read_all(target / "inside"), "keep");
}

TEST(AtomicWrite, PlantedLinkAtTheOldTemporaryNameCannotRedirectTheWrite) {
    TempDir dir;
    fs::path victim = dir.path / "victim";
    write_plain(victim, "precious");
    // The name lacks the final "-" and suffix of the temporaries made now. The write must neither
    // open it, which would overwrite `victim`, nor sweep it away.
    fs::create_symlink(victim, dir.path / ".x.vandrel-tmp");

    ASSERT_FALSE(atomic_write(dir.path / "x", "payload"));
    EXPECT_EQ(read_all(victim), "precious");
    EXPECT_EQ(read_all(dir.path / "x"), "payload");
    EXPECT_TRUE(fs::is_symlink(dir.path / ".x.vandrel-tmp"));
}

// A settings file kept in a dotfiles folder through a link (relative, or a
// chain of two) stays a link; the file it leads to takes the text, in its
// own folder, with its mode.
TEST(AtomicWrite, SymlinkedTargetStaysALinkAndItsFileIsReplaced) {
    TempDir dir;
    fs::create_directories(dir.path / "dotfiles");
    fs::create_directories(dir.path / "config");
    const fs::path real = dir.path / "dotfiles" / "settings.json";
    write_plain(real, "original");
    ::chmod(real.c_str(), 0640);
    const fs::path link = dir.path / "config" / "settings.json";
    // A relative link is resolved from the folder that holds it: config/../dotfiles/settings.json.
    fs::create_symlink("../dotfiles/settings.json", link);
    const fs::path chain = dir.path / "config" / "chain.json";
    // Leads to the file in two steps: chain.json, then config/settings.json, then the file in
    // dotfiles.
    fs::create_symlink("settings.json", chain);

    for (const fs::path& through : {link, chain}) {
        SCOPED_TRACE(through.string());
        // The text names the link used, so the second turn cannot pass on what the first one
        // wrote.
        ASSERT_FALSE(atomic_write(through, "replacement " + through.filename().string()));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(fs::is_symlink(chain));
        EXPECT_EQ(read_all(real), "replacement " + through.filename().string());
        EXPECT_EQ(mode_of(real), 0640u);
    }
    // No temporary was left in either folder.
    EXPECT_EQ(names_in(dir.path / "dotfiles"), std::set<std::string>{"settings.json"});
    EXPECT_EQ(names_in(dir.path / "config"), (std::set<std::string>{"chain.json", "settings.json"}));
}

TEST(AtomicWrite, MissingFolderIsAnErrorAndCreatesNothing) {
    TempDir dir;
    std::error_code ec = atomic_write(dir.path / "no-such" / "deeper" / "file", "x");
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    EXPECT_TRUE(names_in(dir.path).empty());
}

TEST(AtomicWrite, NulByteInPathFailsBeforeCreatingAnything) {
    TempDir dir;
    // Built with std::string(1, '\0') because a literal would end at the NUL. A system call would
    // see this path as ending after "a", so a write that went ahead would create the wrong file.
    std::string p = (dir.path / "a").string() + std::string(1, '\0') + "b";
    EXPECT_TRUE(atomic_write(fs::path(p), "x"));
    EXPECT_TRUE(names_in(dir.path).empty());
}

TEST(AtomicWrite, BareNameUsesTheCurrentFolderAndRootFailsCleanly) {
    TempDir dir;
    fs::path old = fs::current_path();
    fs::current_path(dir.path);
    EXPECT_FALSE(atomic_write("plain.txt", "in cwd"));
    EXPECT_TRUE(atomic_write("/", "x"));  // no parent: the temporary goes to "." and is removed
    // Restored before `dir` is removed, as later tests should not run in a deleted folder.
    fs::current_path(old);
    EXPECT_EQ(read_all(dir.path / "plain.txt"), "in cwd");
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"plain.txt"});
}

TEST(AtomicWrite, LongestFileNameCanStillBeWritten) {
    TempDir dir;
    // 255 bytes is the usual limit for one name on Linux. The temporary adds a dot and a suffix,
    // so it has to shorten the name to fit.
    std::string name(255, 'n');
    ASSERT_FALSE(atomic_write(dir.path / name, "long"));
    EXPECT_EQ(read_all(dir.path / name), "long");
    EXPECT_EQ(names_in(dir.path).size(), 1u);
}

TEST(AtomicWrite, EmptyContentsAndLargeContents) {
    TempDir dir;
    ASSERT_FALSE(atomic_write(dir.path / "empty", ""));
    EXPECT_EQ(fs::file_size(dir.path / "empty"), 0u);
    std::string big(10 * 1024 * 1024, 'z');
    // One odd byte inside 10 MiB of the same letter shows whether a chunk landed in the wrong
    // place, which the size alone would not.
    big[12345] = 'q';
    ASSERT_FALSE(atomic_write(dir.path / "big", big));
    EXPECT_EQ(read_all(dir.path / "big"), big);
}

// Each version is "{writer} {size}\n" then `size` copies of the writer's byte,
// so a reader can tell a whole version from a torn one.
std::string version_text(char writer, size_t size) {
    // For example, ('0', 3) gives "0 3" and a newline, then "000".
    return std::string(1, writer) + " " + std::to_string(size) + "\n" + std::string(size, writer);
}

bool is_whole_version(const std::string& text) {
    size_t nl = text.find('\n');
    // The shortest header, such as "a 5", puts the newline at index 3; an earlier one, or none,
    // means a torn or empty text.
    if (nl == std::string::npos || nl < 3) return false;
    char writer = text[0];
    // Reads from the character after the space and stops at the newline. Building the version
    // again from the two header values and comparing catches a cut text as well as a mixture of
    // two.
    size_t size = std::strtoul(text.c_str() + 2, nullptr, 10);
    return text == version_text(writer, size);
}

TEST(AtomicWrite, TwoWritersAndAReaderOnlyEverSeeWholeVersions) {
    TempDir dir;
    fs::path target = dir.path / "shared.json";
    // The target exists before the writers start, so the reader does not take a missing file for a
    // torn one.
    ASSERT_FALSE(atomic_write(target, version_text('0', 10)));

    std::vector<pid_t> writers;
    for (char w : {'a', 'b'}) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The size changes with each write, from 1000 up to 1000 + 37 * 499 = 19463, so a mix
            // of two versions does not match its header.
            for (int i = 0; i < 500; ++i)
                if (atomic_write(target, version_text(w, 1000 + 37 * static_cast<size_t>(i)))) ::_exit(3);
            ::_exit(0);
        }
        writers.push_back(pid);
    }

    int reads = 0, torn = 0, running = 2;
    std::set<char> seen_writers;
    while (running > 0) {
        // An open file stays the same file after its name is given to another, so a read that
        // began before a rename still gets the old version whole.
        std::string text = read_all(target);
        ++reads;
        if (!is_whole_version(text)) ++torn;
        else seen_writers.insert(text[0]);
        // Counted afresh in each round: waitpid with WNOHANG returns 0 for a child that is still
        // running, and the loop ends once both have been collected.
        running = 0;
        for (pid_t p : writers) {
            int status = 0;
            if (p > 0 && ::waitpid(p, &status, WNOHANG) == 0) ++running;
            else if (p > 0) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                // `p` is a copy, so the entry is found again by reference and set to -1. The p > 0
                // tests then skip it; passed to waitpid, -1 would mean any child.
                for (pid_t& q : writers)
                    if (q == p) q = -1;
            }
        }
    }
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_TRUE(is_whole_version(read_all(target)));
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"shared.json"});  // no temporaries left
}

}  // namespace

// Only a regular file is ever replaced. A FIFO, or a link that leads to one,
// is left as it is, by the private writes too; so is a folder.
TEST(AtomicWrite, NothingButARegularFileIsReplaced) {
    TempDir dir;
    const fs::path fifo = dir.path / "fifo";
    // An ordinary open of a FIFO waits for the other end, so a write that opened it that way would
    // hang instead of returning the expected error.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path link = dir.path / "session.json";
    fs::create_symlink(fifo, link);
    const fs::path loop = dir.path / "recent.json";
    // The link names itself, so following it has no end and must give the error for too many
    // links.
    fs::create_symlink("recent.json", loop);
    struct Case {
        const char* what;
        fs::path target;
        bool follow;  // atomic_write, else atomic_write_private
        std::errc error;
    };
    const Case cases[] = {
        {"private write to a link to a FIFO", link, false, std::errc::operation_not_supported},
        {"private write to a FIFO", fifo, false, std::errc::operation_not_supported},
        {"private write to a link to itself", loop, false, std::errc::too_many_symbolic_link_levels},
        {"write through a link to a FIFO", link, true, std::errc::operation_not_supported},
        {"write to a folder", dir.path, true, std::errc::is_a_directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string_view text = "new";
        const std::error_code ec = c.follow ? atomic_write(c.target, text) : vandrel::atomic_write_private(c.target, text);
        EXPECT_EQ(ec, std::make_error_code(c.error)) << ec.message();
        // symlink_status looks at the name without following it, so a FIFO replaced by a regular
        // file would be noticed.
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(fs::is_symlink(loop));
    }
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"fifo", "recent.json", "session.json"}));
}

// The program's own records kept in a dotfiles folder through links: each
// write replaces the file the link leads to, in that file's folder, and the
// link stays. That file is the user's and keeps its mode; one the write
// creates at a dangling link is private (0600), as a record without a link is.
TEST(AtomicWrite, PrivateWritesGoThroughALinkToItsTarget) {
    TempDir dir;
    // Under this mask an ordinary new file gets 0644, so the 0600 expected for recent.json has to
    // come from the private write.
    UmaskGuard guard(022);
    const fs::path config = dir.path / "config", dotfiles = dir.path / "dotfiles";
    fs::create_directories(config);
    fs::create_directories(dotfiles / "vandrel");
    write_plain(dotfiles / "vandrel" / "session.json", "old");
    ASSERT_EQ(::chmod((dotfiles / "vandrel" / "session.json").c_str(), 0644), 0);
    fs::create_symlink("../dotfiles/vandrel/session.json", config / "session.json");  // relative
    fs::create_symlink(dotfiles / "vandrel" / "recent.json", config / "recent.json");  // dangling, absolute
    const struct {
        const char* name;
        mode_t mode;
    } cases[] = {{"session.json", 0644}, {"recent.json", 0600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For recent.json the first round creates the file through the dangling link and the
        // second replaces it; the mode must be 0600 after both.
        for (int round = 0; round < 2; ++round) {
            ASSERT_FALSE(vandrel::atomic_write_private(config / c.name, std::string("new ") + c.name));
            EXPECT_TRUE(fs::is_symlink(config / c.name));
            EXPECT_EQ(read_all(dotfiles / "vandrel" / c.name), std::string("new ") + c.name);
            EXPECT_EQ(mode_of(dotfiles / "vandrel" / c.name), c.mode) << std::oct << c.mode;
        }
    }
    // Both folders are listed because a temporary could be left beside the link or beside the file
    // it leads to.
    EXPECT_EQ(names_in(config), (std::set<std::string>{"recent.json", "session.json"}));
    EXPECT_EQ(names_in(dotfiles / "vandrel"), (std::set<std::string>{"recent.json", "session.json"}));
}
