/*
 * Checks that installing the embedded backend programs gives them a folder named by their content
 * and the racket path, writes them there, refuses unsuitable folders and compiles in the
 * background with raco make. InstallFixture points the cache variable at a temporary folder and
 * supplies a fake racket whose log shows whether a compile ran. An install returns while the build
 * state may still be Running, so tests wait through `finished` before they read logs, stamps or
 * compiled files. Later installs in one test meet the folder the earlier ones left, so their order
 * matters. The last test repeats the path with a real racket, if there is one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <set>

#include "fake_backends.h"
#include "platform/resources.h"
#include "racket/server.h"
#include "racket/transport.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;
using test::read_all;
using test::ScopedEnv;
using test::TempDir;
using test::wait_until;
namespace fs = std::filesystem;

// The order counts as well as the names: the folder name test compares this list with
// backend_programs() index by index, so a new program belongs here at the same position.
const char* const kNames[] = {"common.rkt",          "runner.rkt",          "stepper.rkt",
                              "visualize.rkt",       "server.rkt",          "runner-base.rkt",
                              "runner-output.rkt",   "runner-values.rkt",   "runner-errors.rkt",
                              "runner-errortrace.rkt", "runner-profiler.rkt", "runner-debugger.rkt",
                              "runner-tests.rkt",    "runner-tracing.rkt",  "runner-memory.rkt",
                              "server-wxme.rkt"};

// A file that cannot be examined gives 0, so two missing files would compare as equal; callers
// check the content as well.
ino_t inode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits, so a result
// compares directly with a value such as 0700. Failure gives 0.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// "racket-" and 16 lowercase hexadecimal digits.
bool is_programs_folder_name(const std::string& s) {
    // 23 is the 7 characters of "racket-" plus 16 digits. Checking it first also means the loop
    // below sees exactly 16 characters.
    if (s.size() != 23 || !s.starts_with("racket-")) return false;
    for (char c : s.substr(7))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Pads with zeros on the left, so 0xab becomes fourteen zeros and "ab". The buffer holds 16 digits
// and the terminating zero.
std::string hex16(std::uint64_t h) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, h);
    return buf;
}

// A cache folder of its own and a fake racket whose raco make succeeds.
struct InstallFixture : testing::Test {
    // Declared first and so destroyed last: the environment overrides below end before the folder
    // they point into is removed.
    TempDir tmp;
    fs::path racket;
    fs::path raco_log;
    // Optional because the values depend on paths that exist only once SetUp runs; emplace starts
    // each override there.
    std::optional<ScopedEnv> cache, log, fail;

    void SetUp() override {
        racket = tmp.path / "bin" / "racket";
        fs::create_directories(racket.parent_path());
        fs::copy_file(test::fake_fixture("racket"), racket);
        ::chmod(racket.c_str(), 0755);
        // The fake racket writes its raco calls here, so the file's existence tells that a compile
        // was started and its text tells how.
        raco_log = tmp.path / "raco.log";
        cache.emplace("XDG_CACHE_HOME", (tmp.path / "cache").string());
        log.emplace("FAKE_RACO_LOG", raco_log.string());
        // No value here, so a setting inherited from the shell cannot make the fake compile fail.
        fail.emplace("FAKE_RACO_FAIL", std::nullopt);
    }

    // Polls until the build leaves Running. After 30 seconds it returns Running as it stands,
    // which then fails the caller's comparison with ready or failed. It is static so that free
    // helpers can use it without a fixture object.
    static BuildState finished(const BackendEnv& env) {
        wait_until([&] { return env.build_state().kind != BuildState::Kind::Running; }, 30s);
        return env.build_state();
    }
};

TEST(FolderName, IsFnv1aOfNamesTextsAndRacketPath) {
    // Published FNV-1a test values, the first being the offset basis that an empty text leaves
    // unchanged. They pin the hash itself before the expected folder names below are built with
    // it.
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);

    auto programs = backend_programs();
    // Must stop the test on a mismatch, since the loop indexes kNames by the position in programs.
    ASSERT_EQ(programs.size(), std::size(kNames));
    std::string all;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        EXPECT_EQ(programs[i].name, kNames[i]);
        EXPECT_FALSE(programs[i].text.empty()) << kNames[i];
        // Name and text are joined without a separator, program after program, and the racket path
        // comes last. Changing this layout changes the folder name for the same programs.
        all += std::string(programs[i].name) + std::string(programs[i].text);
    }
    EXPECT_EQ(programs_folder_name(programs, "/usr/bin/racket"), "racket-" + hex16(fnv1a64(all + "/usr/bin/racket")));
    EXPECT_NE(programs_folder_name(programs, "/usr/bin/racket"), programs_folder_name(programs, "/opt/bin/racket"));
    // A path that is not UTF-8 is hashed with replacement characters.
    EXPECT_EQ(programs_folder_name(programs, "/x\xff"), "racket-" + hex16(fnv1a64(all + "/x\uFFFD")));
}

// The runner and the server require modules of their own beside them; one
// that is embedded but not installed leaves that backend unable to start.
TEST(BackendPrograms, EveryEmbeddedRacketModuleIsInstalled) {
    // The transparent comparison lets `contains` take the string_view below without building a
    // string.
    std::set<std::string, std::less<>> installed;
    for (const auto& p : backend_programs()) installed.emplace(p.name);
    constexpr std::string_view kFolder = "resources/racket/";
    std::size_t modules = 0;
    for (const auto& r : resources::with_prefix(kFolder)) {
        std::string_view name = r.name.substr(kFolder.size());
        // Resources of other kinds may share the prefix; only Racket modules are counted.
        if (!name.ends_with(".rkt")) continue;
        ++modules;
        EXPECT_TRUE(installed.contains(name)) << name;
    }
    // The loop finds embedded modules that are not installed; equal counts also rule out an
    // installed name with no embedded module behind it.
    EXPECT_EQ(modules, installed.size());
}

TEST(FolderName, SmallHashesKeepTheirLeadingZeros) {
    // The program stays fixed and only the racket path varies, which is enough to give a new hash
    // on each round.
    std::vector<BackendProgram> programs{{"a.rkt", "x"}};
    bool saw_leading_zero = false;
    for (int i = 0; i < 2000 && !saw_leading_zero; ++i) {
        std::string name = programs_folder_name(programs, "/r" + std::to_string(i));
        EXPECT_TRUE(is_programs_folder_name(name)) << name;
        // Index 7 is the first digit after "racket-". About one hash in 16 starts with zero, so
        // 2000 paths are ample, and as the hash is deterministic the loop ends at the same path on
        // each run.
        saw_leading_zero = name[7] == '0';
    }
    EXPECT_TRUE(saw_leading_zero);
}

TEST_F(InstallFixture, WritesTheProgramsAndCompilesThemOnItsOwnThread) {
    // The callback holds its own share of the counter, because the compile thread may call it
    // after this scope has moved on.
    auto redraws = std::make_shared<std::atomic<int>>(0);
    auto env = write_backend_scripts(racket, [redraws] { ++*redraws; });
    ASSERT_TRUE(env) << env.error().text();
    const fs::path folder = (*env)->folder;
    EXPECT_EQ(folder.parent_path(), tmp.path / "cache" / "vandrel");
    EXPECT_TRUE(is_programs_folder_name(folder.filename().string())) << folder;
    EXPECT_EQ((*env)->racket, racket);
    for (const char* name : kNames)
        EXPECT_EQ(read_all(folder / name), resources::text(std::string("resources/racket/") + name)) << name;

    EXPECT_EQ(finished(**env), BuildState::ready());
    // The callback may come slightly after the state has changed, so the count is awaited rather
    // than read at once.
    EXPECT_TRUE(wait_until([&] { return redraws->load() == 1; }, 2s));
    // The log starts with the folder and then has one argument per line. Only three programs are
    // named; raco make compiles the modules they require along with them.
    std::string expected = folder.string() + "\n-l-\nraco\nmake\n" + (folder / "runner.rkt").string() + "\n" +
                           (folder / "stepper.rkt").string() + "\n" + (folder / "server.rkt").string() + "\n";
    EXPECT_EQ(read_all(raco_log), expected);
}

TEST_F(InstallFixture, SecondInstallRewritesOnlyChangedFiles) {
    auto first = write_backend_scripts(racket, {});
    ASSERT_TRUE(first);
    // The first compile must be over before files are compared and edited, or it would be working
    // in the folder at the same time.
    finished(**first);
    const fs::path folder = (*first)->folder;
    std::map<std::string, ino_t> inodes;
    // Inodes show what equal content cannot: whether a file was replaced or left alone.
    for (const char* name : kNames) inodes[name] = inode_of(folder / name);
    test::write_all(folder / "stepper.rkt", "#lang racket/base\n; edited by hand\n");

    auto second = write_backend_scripts(racket, {});
    ASSERT_TRUE(second);
    finished(**second);
    EXPECT_EQ((*second)->folder, folder);
    for (const char* name : kNames) {
        EXPECT_EQ(read_all(folder / name), resources::text(std::string("resources/racket/") + name)) << name;
        // Expects a new file put in the old one's place; writing into the existing file would keep
        // its inode and fail here.
        if (std::string(name) == "stepper.rkt")
            EXPECT_NE(inode_of(folder / name), inodes[name]) << "rewritten";
        else
            EXPECT_EQ(inode_of(folder / name), inodes[name]) << name << " left untouched";
    }
}

TEST_F(InstallFixture, AnotherRacketGetsAnotherFolder) {
    fs::path other = tmp.path / "other" / "racket";
    fs::create_directories(other.parent_path());
    // The same executable at another path, so the path alone must account for the different
    // folder.
    fs::copy_file(racket, other);
    auto a = write_backend_scripts(racket, {});
    auto b = write_backend_scripts(other, {});
    ASSERT_TRUE(a && b);
    finished(**a);
    finished(**b);
    EXPECT_NE((*a)->folder, (*b)->folder);
    EXPECT_EQ((*a)->folder.parent_path(), (*b)->folder.parent_path());
    EXPECT_TRUE(fs::exists((*b)->folder / "server.rkt"));
}

TEST_F(InstallFixture, RelativeCacheVariableIsIgnored) {
    // The XDG rules accept only absolute paths. This overrides the fixture's good value, and HOME
    // is moved too so that the result is known.
    ScopedEnv relative("XDG_CACHE_HOME", "relative/cache");
    ScopedEnv home("HOME", (tmp.path / "home").string());
    auto [base, fallback] = backend_base_folder();
    EXPECT_EQ(base, tmp.path / "home" / ".cache" / "vandrel");
    EXPECT_FALSE(fallback);
}

TEST_F(InstallFixture, FailedCompileKeepsItsTrimmedStandardError) {
    // The second case gives nothing but a space: the message trims to empty, yet the state must
    // still be failed rather than ready.
    struct Case {
        std::string stderr_text;
        std::string expected;
    } cases[] = {{"boom: bad syntax", "boom: bad syntax"}, {" ", ""}};
    for (const auto& c : cases) {
        ScopedEnv failing("FAKE_RACO_FAIL", c.stderr_text);
        auto env = write_backend_scripts(racket, {});
        ASSERT_TRUE(env);
        EXPECT_EQ(finished(**env), BuildState::failed(c.expected));
    }
}

// A copy of `p` renamed over it: the same bytes under a new identity, as
// when racket is installed again.
void replace_file(const fs::path& p) {
    // The copy exists beside the original before the rename, so it is bound to have another inode.
    // Staying in one folder keeps the rename within one file system.
    fs::path fresh = p.string() + ".new";
    fs::copy_file(p, fresh);
    fs::rename(fresh, p);
}

// Starts the install once and tells whether it ran raco make.
bool compiled_on_install(const fs::path& racket, const fs::path& raco_log) {
    std::error_code ec;
    // A log left by an earlier install would look like a compile by this one. The error code keeps
    // a failed removal from throwing.
    fs::remove(raco_log, ec);
    auto env = write_backend_scripts(racket, {});
    EXPECT_TRUE(env);
    // ASSERT macros need a function returning void, so the check above lets the code go on and
    // this line guards the dereference.
    if (!env) return false;
    EXPECT_EQ(InstallFixture::finished(**env), BuildState::ready());
    // Read only after the build has finished; earlier, a compile that was still about to start
    // would be missed.
    return fs::exists(raco_log);
}

TEST_F(InstallFixture, CompilesOnlyWhatChanged) {
    ScopedEnv version("FAKE_RACKET_VERSION", std::nullopt);
    ASSERT_TRUE(compiled_on_install(racket, raco_log)) << "a new folder compiles";
    // Worked out from the naming function because compiled_on_install returns only whether it
    // compiled.
    const fs::path folder = tmp.path / "cache" / "vandrel" / programs_folder_name(backend_programs(), racket);
    const fs::path stamp = folder / "compiled" / "vandrel-build-stamp";
    ASSERT_TRUE(fs::exists(stamp));
    EXPECT_FALSE(compiled_on_install(racket, raco_log)) << "nothing changed: no raco make";

    struct Case {
        std::string what;
        std::function<void()> change;
    } cases[] = {
        {"a removed compiled program", [&] { fs::remove(folder / "compiled" / "server_rkt.zo"); }},
        {"an empty compiled program", [&] { test::write_all(folder / "compiled" / "common_rkt.zo", ""); }},
        {"a missing stamp", [&] { fs::remove(stamp); }},
        {"a damaged stamp", [&] { test::write_all(stamp, "vandrel backend build 1\nprograms 0"); }},
        {"a program changed in the folder", [&] { test::write_all(folder / "visualize.rkt", "#lang racket/base\n"); }},
        {"the racket executable replaced", [&] { replace_file(racket); }},
        {"another racket version in its place",
         [&] {
             ::setenv("FAKE_RACKET_VERSION", "8.18", 1);
             // The new version is noticed only because the executable changes too: while it
             // matches the stamp, racket is not asked for its version.
             replace_file(racket);
         }},
    };
    // The cases build on each other. The second install of a round proves that the damage was
    // repaired and leaves a compiled folder for the next change.
    for (const auto& c : cases) {
        c.change();
        EXPECT_TRUE(compiled_on_install(racket, raco_log)) << c.what;
        EXPECT_FALSE(compiled_on_install(racket, raco_log)) << c.what << ", compiled once more";
    }
}

TEST_F(InstallFixture, FailedCompileLeavesNoStamp) {
    ASSERT_TRUE(compiled_on_install(racket, raco_log));
    const fs::path folder = tmp.path / "cache" / "vandrel" / programs_folder_name(backend_programs(), racket);
    // Gives the next install something to compile; with an intact folder raco make would not run
    // and the failure below could not happen.
    fs::remove(folder / "compiled" / "runner_rkt.zo");
    {
        // The block ends the override before the final install, which has to succeed.
        ScopedEnv failing("FAKE_RACO_FAIL", "broken");
        auto env = write_backend_scripts(racket, {});
        ASSERT_TRUE(env);
        EXPECT_EQ(finished(**env), BuildState::failed("broken"));
    }
    // The stamp of the first, successful compile must be gone as well, or it would vouch for a
    // folder that failed to build.
    EXPECT_FALSE(fs::exists(folder / "compiled" / "vandrel-build-stamp"));
    EXPECT_TRUE(compiled_on_install(racket, raco_log)) << "the next start compiles again";
}

// A backend that dies while the start's compile check still runs: the check
// may find the damaged files whole, so the rebuild follows it and the state
// stays Running until the programs are compiled again.
TEST_F(InstallFixture, ARebuildAskedForDuringTheCompileCheckFollowsIt) {
    const fs::path release = tmp.path / "release";
    // The fake raco make waits for this file, which keeps the first compile running for as long as
    // the test needs.
    ScopedEnv hold("FAKE_RACO_HOLD", release.string());
    auto env = write_backend_scripts(racket, {});
    ASSERT_TRUE(env) << env.error().text();
    // The log appears before the hold, so its presence shows the compile is truly under way when
    // the rebuild is requested.
    ASSERT_TRUE(wait_until([&] { return fs::exists(raco_log); }, 30s)) << "raco make started";
    ASSERT_EQ((*env)->build_state().kind, BuildState::Kind::Running);

    EXPECT_TRUE(rebuild_backends(*env));
    EXPECT_FALSE(rebuild_backends(*env)) << "once per process";
    // The file stays in place, so the second compile finds it at once and is not held up.
    test::write_all(release, "");
    // Relies on the state staying Running between the two compiles; a brief ready in between could
    // end this wait too early and give a count of one.
    EXPECT_EQ(finished(**env), BuildState::ready());
    const std::string log = read_all(raco_log);
    std::size_t compiles = 0;
    // Each compile logs "make" as a line of its own, so counting that line counts compiles,
    // whatever the paths contain.
    for (std::size_t at = log.find("\nmake\n"); at != std::string::npos; at = log.find("\nmake\n", at + 1)) ++compiles;
    EXPECT_EQ(compiles, 2u) << "compiled twice:\n" << log;
    EXPECT_TRUE(fs::exists((*env)->folder / "compiled" / "server_rkt.zo"));
    EXPECT_TRUE(fs::exists((*env)->folder / "compiled" / "vandrel-build-stamp"));
}

// The start's version probe takes the compile check's answer: at most one
// `racket -v` per start, not a racket of its own beside the backends, and
// none once a compile of this very executable has recorded its version.
TEST_F(InstallFixture, TheCompileCheckTellsTheVersionFromItsOneBannerRun) {
    const fs::path banner_log = tmp.path / "banner.log";
    const fs::path counting = tmp.path / "bin" / "counting-racket";
    // A wrapper that notes each -v call and then hands the same arguments to the fake racket.
    // Installs are given the wrapper's path, so folder name and executable identity are the
    // wrapper's.
    test::write_all(counting, "#!/bin/sh\nif [ \"$1\" = -v ]; then echo v >> '" + banner_log.string() + "'; fi\nexec '" +
                                  racket.string() + "' \"$@\"\n");
    ::chmod(counting.c_str(), 0755);
    ScopedEnv version("FAKE_RACKET_VERSION", "8.7");
    // The version one start tells and whether it asked racket for it.
    auto start = [&] {
        std::error_code ec;
        fs::remove(banner_log, ec);
        auto env = write_backend_scripts(counting, {});
        EXPECT_TRUE(env);
        // The type is spelled out because both returns of the lambda must deduce the same pair.
        if (!env) return std::pair{std::optional<std::string>(), false};
        auto told = (*env)->wait_racket_version(30s);
        // The version may be told while the compile still runs; waiting here makes sure the next
        // start meets a finished stamp.
        EXPECT_EQ(finished(**env), BuildState::ready());
        const std::string asked = read_all(banner_log);
        // A missing log reads as empty, meaning racket was not asked; a second "v" line would mean
        // it was asked twice.
        EXPECT_TRUE(asked.empty() || asked == "v\n") << asked;
        return std::pair{told, !asked.empty()};
    };
    using Told = std::pair<std::optional<std::string>, bool>;
    EXPECT_EQ(start(), (Told{"8.7", true})) << "a new folder asks";
    EXPECT_EQ(start(), (Told{"8.7", false})) << "the stamp's executable is unchanged: no racket -v";

    const fs::path stamp =
        tmp.path / "cache" / "vandrel" / programs_folder_name(backend_programs(), counting) / "compiled" /
        "vandrel-build-stamp";
    struct Case {
        std::string what;
        std::function<void()> change;
        std::string version;  // what racket -v says from now on
    } cases[] = {
        {"a missing stamp", [&] { fs::remove(stamp); }, "8.7"},
        {"a damaged stamp", [&] { test::write_all(stamp, read_all(stamp).substr(0, 60)); }, "8.7"},
        {"a stamp without a version",
         [&] {
             std::string text = read_all(stamp);
             // Cuts at the last "version " and writes the key back without a value, so "version
             // 8.7" becomes "version " and the lines before it stay intact.
             test::write_all(stamp, text.substr(0, text.rfind("version ")) + "version \n");
         },
         "8.7"},
        {"another executable's stamp",
         [&] {
             std::string text = read_all(stamp);
             const std::size_t at = text.find("identity ");
             // Replaces the text from "identity " up to the line's end and keeps the rest, so the
             // stamp stays readable but describes a different executable.
             test::write_all(stamp, text.substr(0, at) + "identity 1 2 3 4.5" + text.substr(text.find('\n', at)));
         },
         "8.7"},
        {"racket replaced by another version", [&] { replace_file(counting); }, "8.18"},
    };
    for (const auto& c : cases) {
        ::setenv("FAKE_RACKET_VERSION", c.version.c_str(), 1);
        // The damage is done between starts, when no compile is running, and each round begins
        // with the good stamp the previous one left.
        c.change();
        EXPECT_EQ(start(), (Told{c.version, true})) << c.what;
        EXPECT_EQ(start(), (Told{c.version, false})) << c.what << ", asked once more";
    }

    // A racket that cannot run tells an empty version rather than none.
    auto missing = write_backend_scripts(tmp.path / "missing-racket", {});
    ASSERT_TRUE(missing);
    // An empty text is an answer, so a waiting caller is released; nullopt is left for a wait that
    // ran out, as below.
    EXPECT_EQ((*missing)->wait_racket_version(30s), std::optional<std::string>(""));
    // Nobody told: the wait ends with none.
    BackendEnv untold;
    EXPECT_EQ(untold.wait_racket_version(10ms), std::nullopt);
}

TEST_F(InstallFixture, RacoThatCannotRunFails) {
    auto env = write_backend_scripts(tmp.path / "missing-racket", {});
    ASSERT_TRUE(env) << "the programs are written all the same";
    // Failing to start the process is reported through the build state with the system's text for
    // ENOENT, not as an error of the install call.
    EXPECT_EQ(finished(**env), BuildState::failed("No such file or directory"));
}

TEST_F(InstallFixture, PrivateBaseIsMadeOwnerOnly) {
    fs::path base = tmp.path / ("vandrel-" + std::to_string(::geteuid()));
    auto env = write_backend_scripts_in(base, true, racket, {});
    ASSERT_TRUE(env) << env.error().text();
    // Modes are read once the compile has ended, so it cannot still be changing the folder.
    finished(**env);
    EXPECT_EQ(mode_of(base), 0700u);
    EXPECT_EQ(mode_of((*env)->folder), 0700u);
    EXPECT_EQ(mode_of((*env)->folder / "compiled"), 0700u);
}

TEST_F(InstallFixture, FoldersOthersCanWriteAreRefused) {
    auto programs = backend_programs();
    // The name depends on programs and racket but not on the base, so each case can plant a folder
    // exactly where the install will look.
    const std::string name = programs_folder_name(programs, racket);
    struct Case {
        std::string what;
        std::function<void(const fs::path& base)> plant;
        std::string message_end;
    } cases[] = {
        {"programs folder 0777",
         [&](const fs::path& base) {
             // The mode is set in a separate step because the umask would strip write bits from a
             // newly created folder.
             fs::create_directories(base / name);
             ::chmod((base / name).c_str(), 0777);
         },
         " can be written by other users"},
        {"compiled folder 0775",
         [&](const fs::path& base) {
             // Write permission for the group alone is enough to be refused, and the check reaches
             // the subfolder as well as its parent.
             fs::create_directories(base / name / "compiled");
             ::chmod((base / name / "compiled").c_str(), 0775);
         },
         " can be written by other users"},
        {"programs folder is a symbolic link",
         [&](const fs::path& base) {
             // The link leads to a real folder and is refused all the same, so the check must look
             // at the link itself and not at its target.
             fs::create_directories(base / "elsewhere");
             fs::create_directory_symlink(base / "elsewhere", base / name);
         },
         " is not a folder"},
    };
    for (const auto& c : cases) {
        // A new base for each case, so that one planted folder cannot cause the refusal expected
        // from another.
        TempDir dir;
        fs::path base = dir.path / "base";
        fs::create_directories(base);
        c.plant(base);
        auto env = write_backend_scripts_in(base, false, racket, {});
        ASSERT_FALSE(env) << c.what;
        EXPECT_TRUE(env.error().text().ends_with(c.message_end)) << c.what << ": " << env.error().text();
        // Refusal has to come before the first write. For the symbolic link this looks through to
        // the target folder too.
        EXPECT_FALSE(fs::exists(base / name / "runner.rkt")) << c.what;
    }
}

TEST_F(InstallFixture, TemporaryFallbackOwnedByAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to nobody";
    fs::path base = tmp.path / "vandrel-0";
    fs::create_directories(base);
    ::chmod(base.c_str(), 0777);
    // 65534 is the usual id of nobody on Linux.
    ASSERT_EQ(::chown(base.c_str(), 65534, 65534), 0);
    auto env = write_backend_scripts_in(base, true, racket, {});
    ASSERT_FALSE(env);
    // The folder is also writable by everyone, yet the message names the owner, so ownership is
    // judged first.
    EXPECT_EQ(env.error().text(), base.string() + " belongs to another user");
    // Nothing was written into it.
    EXPECT_TRUE(fs::is_empty(base) || !fs::exists(base / programs_folder_name(backend_programs(), racket) / "runner.rkt"));
}

TEST_F(InstallFixture, UnwritableCacheIsAnError) {
    fs::path blocked = tmp.path / "file-in-the-way";
    // A plain file where a folder is needed stops root as well, which removed write permission
    // would not.
    test::write_all(blocked, "x");
    auto env = write_backend_scripts_in(blocked / "vandrel", false, racket, {});
    ASSERT_FALSE(env);
    EXPECT_EQ(env.error().code, std::make_error_code(std::errc::not_a_directory));
}

// ---------------------------------------------------------------------------
// With the real racket
// ---------------------------------------------------------------------------

TEST(RealRacket, ProgramsCompileAndTheBackendsAnswer) {
    auto racket = find_racket(std::nullopt);
    if (!racket) GTEST_SKIP() << "racket is not installed";
    TempDir tmp;
    ScopedEnv cache("XDG_CACHE_HOME", (tmp.path / "cache").string());
    auto env = write_backend_scripts(*racket, {});
    ASSERT_TRUE(env) << env.error().text();
    // Compiling with a real racket can take far longer than the 30 seconds `finished` allows.
    ASSERT_TRUE(wait_until([&] { return (*env)->build_state().kind != BuildState::Kind::Running; }, 600s));
    ASSERT_EQ((*env)->build_state(), BuildState::ready()) << (*env)->build_state().error;
    for (std::string name : kNames) {
        // Drops ".rkt" and adds Racket's suffix for compiled files: "common.rkt" becomes
        // "common_rkt.zo".
        const std::string zo = name.substr(0, name.size() - 4) + "_rkt.zo";
        EXPECT_TRUE(fs::exists((*env)->folder / "compiled" / zo)) << zo;
    }

    // The runner answers a run request.
    auto runner = spawn_runner(**env);
    ASSERT_TRUE(runner) << runner.error().text();
    RunnerCommand run{RunnerCommand::Run{std::nullopt, "#lang racket/base\n(+ 1 2)\n", 0, RunLanguage::module(), {}}};
    ASSERT_TRUE(write_runner_request(runner->backend, run));
    auto first = runner->receiver.receive_for(60s);
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::holds_alternative<RunEvent::Started>(first->event)) << first->fmt_debug();

    // The language server answers by id.
    auto server = LanguageServer::create(*env);
    ASSERT_TRUE(server) << server.error().text();
    auto id = server->send(ServerRequest{ServerRequest::Completions{"racket/base"}});
    auto reply = server->wait_response(id, 60s);
    // Two separate failures: an empty outer value means no reply came in time, while the inner one
    // carries an error the server sent.
    ASSERT_TRUE(reply);
    ASSERT_TRUE(*reply) << reply->error();
    const auto& names = std::get<ServerReply::Completions>((*reply)->value).names;
    EXPECT_TRUE(std::ranges::find(names, "define") != names.end());

    // The stepper answers its step request and ends it.
    StepperStart start;
    start.step.level = "module";
    start.step.source = "#lang racket\n1";
    auto stepper = start_stepper(**env, start);
    ASSERT_TRUE(stepper) << stepper.error().text();
    auto event = stepper->receiver.receive_for(60s);
    ASSERT_TRUE(event);
    // A stepper that dies on starting would report Terminated first, so any other event shows that
    // it took up the request.
    EXPECT_FALSE(std::holds_alternative<StepperEvent::Terminated>(event->event));
}

}  // namespace
}  // namespace vandrel
