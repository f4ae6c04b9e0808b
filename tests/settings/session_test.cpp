/*
 * Checks the record of open projects, files, panel layout and zooms that is kept between runs. The
 * first tests turn a Session into JSON and back in memory, against a golden text and a table of
 * accepted and refused inputs. The SessionFileTest ones go through session.json in a configuration
 * folder of their own, where a caller makes the text with to_json, hands it to write_session_file
 * and gets it back from load_session. Reading is strict about syntax and types but lenient about
 * absent top-level keys, and a file that cannot be used gives a default Session instead of an
 * error.
 */
#include "settings/session.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/json.h"
#include "settings/recents.h"
#include "settings/teaching.h"
#include "support/config_dir.h"
#include "support/persist_fixture.h"

namespace fs = std::filesystem;
using vandrel::DockState;
using vandrel::Layout;
using vandrel::PanelKind;
using vandrel::ProjectSession;
using vandrel::Session;

namespace {

using vandrel::test::persist_fixture;
using vandrel::test::read_file;

// The record behind tests/fixtures/persist/session_two_projects.json.
Session two_projects() {
    Session s;
    ProjectSession proj{"/home/ada/proj", {"/home/ada/proj/main.rkt", "/home/ada/proj/lib/util.rkt"}, 2};
    // A window without a folder, written as null. Its file names hold a two-byte UTF-8 letter,
    // quotes and a backslash, so the golden text also pins how strings are escaped.
    ProjectSession notes{std::nullopt,
                         {"/home/ada/notes/caf\xc3\xa9 \"draft\".rkt", "/home/ada/notes/back\\slash.rkt"},
                         0};
    // The top-level project, files and active repeat the entry that current points at, here
    // projects[0].
    s.project = proj.project;
    s.files = proj.files;
    s.active = proj.active;
    s.layout = Layout::defaults();
    // The docks differ from the defaults, so a reader that ignored the layout would fail the round
    // trip.
    s.layout.left = {false, 312.5f, {PanelKind::Files, PanelKind::Search}, 1};
    s.layout.bottom = {true, 180.0f, {PanelKind::Problems, PanelKind::Log}, 1};
    s.layout.interactions_below = true;
    s.projects = {proj, notes};
    s.current = 0;
    // The two keys sort differently as text, where "-" comes before "/", and as paths, where the
    // folder "a" comes before "a-b.rkt"; the golden text pins the order. 1.1 has no exact float,
    // so it also tests that the number read back is the same float.
    s.zooms = {{"/home/ada/proj/a-b.rkt", 2.0f}, {"/home/ada/proj/a/b.rkt", 1.1f}};
    return s;
}

TEST(Session, TwoProjectsRoundTripThroughTheGoldenFile) {
    const std::string golden = persist_fixture("session_two_projects.json");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(two_projects().to_json(), golden);
    auto back = Session::from_json(golden);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, two_projects());
    EXPECT_EQ(back->to_json(), golden);
}

// Pins the key order, the indent, the one-line form of empty lists and maps, and the lack of a
// final newline. The middle is left to the read back below.
TEST(Session, DefaultTextAndFirstStartSnapshot) {
    Session s;
    s.projects = {ProjectSession{}};
    const std::string text = s.to_json();
    EXPECT_TRUE(text.starts_with("{\n  \"project\": null,\n  \"files\": [],\n  \"active\": 0,\n  \"layout\": {\n"));
    EXPECT_TRUE(text.ends_with(
        "  \"projects\": [\n    {\n      \"project\": null,\n      \"files\": [],\n      \"active\": 0\n    }\n"
        "  ],\n  \"current\": 0,\n  \"zooms\": {}\n}"));
    auto back = Session::from_json(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->layout, Layout::defaults());
    EXPECT_EQ(*back, s);
}

TEST(Session, ReadingRules) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    // One fault in a refused case is enough to refuse the whole text, even deep inside a project
    // or dock. Keys it does not know are skipped whatever they hold, while known keys may not
    // repeat. The "past 64 bits" number is 2^64, one more than the largest value that fits.
    const Case cases[] = {
        {"empty object", "{}", true},
        {"white space around", " \t\r\n{}\n ", true},
        {"unknown keys skipped", R"({"theme":[1,2,{"a":null}],"projects":[{"project":null,"extra":true}]})", true},
        {"only zooms", R"({"zooms":{"/a.rkt":1.5,"/b.rkt":2}})", true},
        {"trailing comma", R"({"current":0,})", false},
        {"comment", "{// note\n}", false},
        {"text after the object", "{} x", false},
        {"two objects", "{}{}", false},
        {"bare Terminal item", R"({"layout":{"bottom":{"open":true,"size":1,"items":["Terminal"],"active":0}}})", false},
        {"lower-case panel", R"({"layout":{"left":{"open":true,"size":1,"items":["files"],"active":0}}})", false},
        {"dock lacks active", R"({"layout":{"bottom":{"open":false,"size":260,"items":[]}}})", false},
        {"null zoom", R"({"zooms":{"/a.rkt":null}})", false},
        {"zoom as text", R"({"zooms":{"/a.rkt":"1.5"}})", false},
        {"zooms as list", R"({"zooms":[]})", false},
        {"key twice", R"({"current":0,"current":1})", false},
        {"key twice in a project", R"({"projects":[{"files":[],"files":[]}]})", false},
        {"project as number", R"({"project":5})", false},
        {"file as number", R"({"files":["/a.rkt",3]})", false},
        {"files as text", R"({"files":"/a.rkt"})", false},
        {"active negative", R"({"active":-1})", false},
        {"active fraction", R"({"active":0.5})", false},
        {"current past 64 bits", R"({"current":18446744073709551616})", false},
        {"project entry not an object", R"({"projects":[5]})", false},
        {"projects as object", R"({"projects":{}})", false},
        {"top level not an object", R"("session")", false},
        {"not UTF-8", "{\"project\":\"/p/caf\xe9\"}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Session::from_json(c.text);
        EXPECT_EQ(r.has_value(), c.ok) << (r ? std::string("read") : r.error().to_string());
    }

    // The text names /b.rkt first and gives its zoom as a whole number; neither shows in the map.
    // Keys that are absent leave their defaults, including the layout.
    auto zooms_only = Session::from_json(R"({"zooms":{"/b.rkt":2,"/a.rkt":1.5}})");
    ASSERT_TRUE(zooms_only);
    EXPECT_EQ(zooms_only->zooms, (vandrel::ZoomMap{{"/a.rkt", 1.5f}, {"/b.rkt", 2.0f}}));
    EXPECT_TRUE(zooms_only->projects.empty());
    EXPECT_EQ(zooms_only->layout, Layout::defaults());

    // Indices out of range on purpose: active 7 with one file, current 3 with two projects. The
    // project entries each leave out keys, which a dock may not do. The top-level /p is in neither
    // entry, and the reader does not reconcile them.
    auto full = Session::from_json(
        R"({"project":"/p","files":["/p/a.rkt"],"active":7,"current":3,)"
        R"("projects":[{"project":"/q","active":1},{"files":["/r.rkt"]}]})");
    ASSERT_TRUE(full) << full.error().to_string();
    EXPECT_EQ(full->project, std::optional<fs::path>("/p"));
    EXPECT_EQ(full->active, 7u);  // indices are kept as read; the restore clamps them
    EXPECT_EQ(full->current, 3u);
    EXPECT_EQ(full->projects,
              (std::vector<ProjectSession>{{fs::path("/q"), {}, 1}, {std::nullopt, {"/r.rkt"}, 0}}));
}

TEST(Session, PathsThatAreNotUtf8AreLeftOutAndTheRestIsWritten) {
    Session s;
    const fs::path bad_folder = "/home/ada/caf\xe9";
    const fs::path bad_file = "/home/ada/p/caf\xe9.rkt";
    const fs::path good_file = "/home/ada/p/b.rkt";
    // The bad path is used as folder, file and zoom key, at the top level and in a project, since
    // each is written separately. active is 1, the good file, which moves to place 0 once the bad
    // one is left out.
    s.project = bad_folder;
    s.files = {bad_file, good_file};
    s.active = 1;
    s.projects = {{bad_folder, {bad_file, good_file}, 1}, {fs::path("/home/ada/p"), {good_file}, 0}};
    s.zooms = {{bad_file, 1.5f}, {good_file, 1.2f}};

    const std::string text = s.to_json();
    ASSERT_TRUE(vandrel::json::is_valid_utf8(text));
    auto back = Session::from_json(text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back->project, std::nullopt);
    EXPECT_EQ(back->files, std::vector<fs::path>{good_file});
    EXPECT_EQ(back->active, 1u);  // the dropped document still counts, like an untitled one
    // The project entry stays, without its folder, instead of being removed; removal would shift
    // the later entries and make current point at another project.
    EXPECT_EQ(back->projects[0], (ProjectSession{std::nullopt, {good_file}, 1}));
    // An entry whose paths are all UTF-8 comes through unchanged beside a damaged neighbour.
    EXPECT_EQ(back->projects[1], s.projects[1]);
    EXPECT_EQ(back->zooms, (vandrel::ZoomMap{{good_file, 1.2f}}));
}

// Each test gets its own configuration folder.
using SessionFileTest = vandrel::test::ConfigDirTest;

TEST_F(SessionFileTest, WriteCreatesTheFolderAndLoadReadsItBack) {
    EXPECT_EQ(vandrel::load_session(), Session{});  // no file yet
    const std::string text = two_projects().to_json();
    // Takes finished text, not a Session, and makes the missing folder itself. The file must hold
    // exactly that text.
    vandrel::write_session_file(text);
    EXPECT_EQ(read_file(config_ / "session.json"), text);
    EXPECT_EQ(vandrel::load_session(), two_projects());
}

// A file that reads but breaks the rules gives the default session, is
// reported with the reader's reason, and is moved aside once, so the
// program's next write (and the second read at start) finds it gone.
TEST_F(SessionFileTest, ADamagedFileIsReportedAndSetAside) {
    // The test writes the file with a plain stream, which does not create folders.
    fs::create_directories(config_);
    const fs::path file = config_ / "session.json", aside = config_ / "session.json.damaged";
    // The length is given because the bytes include a zero, where a plain C string would end: 4
    // raw bytes and the 8 characters of {"files" make 12.
    const std::string random_bytes("\x8b\x1f\x00\xe9{\"files\"", 12);
    // Columns count from 1 and name the character where reading stopped: 37 is the brace after the
    // trailing comma, 43 the backtick, 16 the closing quote of "one". An empty file stops before
    // its first character, at column 0.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"zooms":{"/a.rkt":1.5},"current":0,})", "trailing comma at line 1 column 37"},
        {"{\"files\":[\"\xff\"]}", "stream did not contain valid UTF-8"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"projects": [{"project": "/p", "files": [`)", "expected value at line 1 column 43"},
        {R"({"active": "one"})", "invalid type: string \"one\", expected u64 at line 1 column 16"},
        {random_bytes, "stream did not contain valid UTF-8"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(vandrel::load_session(), Session{});
        EXPECT_EQ(vandrel::load_session(), Session{});  // the second read at start: nothing more
        // The captured text covers both loads, so an exact match also proves that the second one
        // printed nothing.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "vandrel: ignoring invalid " + file.string() + ": " + reason + "; kept as session.json.damaged\n");
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(read_file(aside), text);
    }
    // A folder in its place is no record to set aside: said, and left.
    fs::create_directory(file);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(vandrel::load_session(), Session{});
    // The message has the system's reason and no "kept as" part, as nothing was moved.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "vandrel: ignoring invalid " + file.string() + ": Is a directory (os error 21)\n");
    EXPECT_TRUE(fs::is_directory(file));
    // Still the bytes of the last case above: the folder did not replace the earlier copy.
    EXPECT_EQ(read_file(aside), random_bytes);
}

// A session, recent-files list or language memory copied from a mode-000
// file becomes readable again at its next write: these files are ours, 0600.
TEST_F(SessionFileTest, ProgramOwnedFilesAreWrittenPrivateWhateverTheOldMode) {
    fs::create_directories(config_);
    // One writer for each file, called through the same signature. The result of the recents save
    // is dropped on purpose; the mode check below shows whether the write took effect.
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"session.json", [] { vandrel::write_session_file("{}"); }},
        {"recent.json", [] { (void)vandrel::Recents{}.save(); }},
        {"languages.json", [] { vandrel::LangMemory{}.save(); }},
    };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        const fs::path file = config_ / name;
        std::ofstream(file) << "{}";
        // Done after the file is filled, because an ordinary user cannot open a mode-000 file even
        // as its owner. For the same reason a writer that just opened the old file would fail
        // here.
        ASSERT_EQ(::chmod(file.c_str(), 0), 0);
        write();
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // The mask removes the file type and keeps the permission and special bits, so a stray
        // group, other or setuid bit fails too.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

TEST_F(SessionFileTest, WriteFailureIsSilent) {
    // A file where the configuration folder should be: nothing can be written.
    fs::create_directories(config_.parent_path());
    // A regular file at the folder's path makes creating the folder fail, even for root, which a
    // read-only folder would not.
    std::ofstream(config_) << "not a folder";
    // Returns nothing and must not throw. The check after it shows that the obstacle was neither
    // replaced nor written to.
    vandrel::write_session_file("{}");
    EXPECT_EQ(read_file(config_), "not a folder");
}

}  // namespace
