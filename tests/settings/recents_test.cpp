/*
 * Checks the list of recently opened projects and files: how an entry is added, how the lists are
 * read from and written to JSON, how windows share the file, and how an entry's age is worded. The
 * plain tests work on values in memory, while the RecentsFileTest ones go through recent.json in
 * the test's own configuration folder. A fixed series of openings is compared with a golden text,
 * so the written layout is pinned byte for byte as well as the values. Calls that save return an
 * error that is false on success, hence the ASSERT_FALSE around them.
 */
#include "settings/recents.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/config_dir.h"
#include "support/persist_fixture.h"

namespace fs = std::filesystem;
using vandrel::RecentProject;
using vandrel::Recents;
using vandrel::relative_time_text;

namespace {

using vandrel::test::persist_fixture;
using vandrel::test::read_file;

// A fixed start, in seconds, instead of the clock: the openings must give the same text as the
// stored fixture at each run.
constexpr std::uint64_t kT0 = 1'700'000'000;

// Pads to two digits, so 3 gives p03 and 25 gives p25. The folder does not exist, so touch has no
// real path to resolve and keeps the spelling the fixture holds.
fs::path missing_project(int i) {
    std::string name = std::to_string(i);
    if (name.size() < 2) name.insert(0, "0");
    return fs::path("/nonexistent/vandrel-recents") / ("p" + name);
}

// The openings behind tests/fixtures/persist/recents_25.json.
Recents twenty_five_openings() {
    // Touches run from oldest to newest because each puts its entry at the front. The 25th goes
    // past the limit of 24 and pushes out p01, the entry at the back.
    Recents r;
    for (int i = 1; i <= 25; ++i) Recents::touch(r.projects, missing_project(i), kT0 + 60 * i);
    Recents::touch(r.files, missing_project(3) / "a b.rkt", kT0 + 8000);
    Recents::touch(r.files, missing_project(25) / "main.rkt", kT0 + 9000);
    return r;
}

TEST(Recents, TwentyFiveOpeningsKeepTheNewest24AndRoundTrip) {
    const Recents r = twenty_five_openings();
    ASSERT_EQ(r.projects.size(), 24u);
    // Front is the last opening, 60 * 25 = 1500 seconds after kT0. Back is p02 at 60 * 2 = 120,
    // since p01 was dropped.
    EXPECT_EQ(r.projects.front(), (RecentProject{missing_project(25), kT0 + 1500}));
    EXPECT_EQ(r.projects.back(), (RecentProject{missing_project(2), kT0 + 120}));

    const std::string golden = persist_fixture("recents_25.json");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(r.to_json(), golden);
    // Reading is checked against the same text as writing, then written once more: a reader and
    // writer that shared a mistake would still differ from the golden text.
    auto back = Recents::from_json(golden);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, r);
    EXPECT_EQ(back->to_json(), golden);
}

TEST(Recents, TouchMovesAnExistingEntryToTheFront) {
    Recents r = twenty_five_openings();
    // The list is full and already holds p10, so the old entry has to go before the limit is
    // applied; otherwise p10 would be there twice and p02 would be lost for nothing.
    Recents::touch(r.projects, missing_project(10), kT0 + 99'999);
    ASSERT_EQ(r.projects.size(), 24u);
    EXPECT_EQ(r.projects.front(), (RecentProject{missing_project(10), kT0 + 99'999}));
    EXPECT_EQ(std::count_if(r.projects.begin(), r.projects.end(),
                            [](const RecentProject& e) { return e.path == missing_project(10); }),
              1);
    // A path that does not exist is kept as written and compared by components.
    std::vector<RecentProject> list;
    // The trailing slash, the doubled slash and the "." make two spellings of one path. The second
    // touch replaces the first entry, and the newer spelling is the one kept.
    Recents::touch(list, "/nonexistent/vandrel-recents/x/", 1);
    Recents::touch(list, "/nonexistent//vandrel-recents/./x", 2);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (RecentProject{"/nonexistent//vandrel-recents/./x", 2}));
}

class RecentsFileTest : public vandrel::test::ConfigDirTest {
protected:
    // Binary mode, so the bytes land as given, including those that are not UTF-8. The folder is
    // made here because a test may write the file before anything has been saved.
    void write_recent(std::string_view text) {
        fs::create_directories(config_);
        std::ofstream(config_ / "recent.json", std::ios::binary | std::ios::trunc) << text;
    }
};

// For paths that exist, touch records the canonical path, so four ways to name one folder meet in
// a single entry that carries the latest time, 40.
TEST_F(RecentsFileTest, SymlinkAndTrailingSlashGiveOneEntry) {
    const fs::path proj = root_ / "proj";
    fs::create_directories(proj);
    fs::create_directory_symlink(proj, root_ / "link");
    const fs::path canonical = fs::canonical(proj);

    std::vector<RecentProject> list;
    Recents::touch(list, proj, 10);
    Recents::touch(list, root_ / "link", 20);
    Recents::touch(list, proj.string() + "/", 30);
    Recents::touch(list, proj / ".." / "link", 40);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (RecentProject{canonical, 40}));
    // A folder symlinked in: the recorded path is the real one.
    fs::create_directories(root_ / "real" / "inner");
    fs::create_directory_symlink(root_ / "real", proj / "sub");
    // The symlink is in the middle of the path here, not at its end. Both spellings resolve to
    // real/inner, which joins the entry for proj and makes two.
    Recents::touch(list, proj / "sub" / "inner", 50);
    Recents::touch(list, root_ / "real" / "inner/", 60);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (RecentProject{fs::canonical(root_ / "real" / "inner"), 60}));
}

TEST_F(RecentsFileTest, SaveCreatesTheFolderAndLoadReadsItBack) {
    // With no file, load gives empty lists.
    EXPECT_EQ(Recents::load(), Recents{});
    const Recents r = twenty_five_openings();
    ASSERT_FALSE(r.save());
    EXPECT_EQ(read_file(config_ / "recent.json"), persist_fixture("recents_25.json"));
    EXPECT_EQ(Recents::load(), r);
}

// Two windows sharing the configuration folder, each with the lists it
// loaded: what one remembers is kept by the other's later write, and an
// entry gone from disk is not brought back.
TEST_F(RecentsFileTest, TwoWindowsKeepEachOthersEntries) {
    std::vector<fs::path> made;
    for (const char* name : {"a.rkt", "b.rkt", "c.rkt", "proj"}) {
        made.push_back(root_ / name);
        if (std::string_view(name) == "proj") fs::create_directories(made.back());
        else std::ofstream(made.back()) << "";
    }
    // Both windows load before either writes, so each starts with empty lists. Loading b after a's
    // first write would hide a remember that overwrites the file with its own lists.
    Recents a = Recents::load();
    Recents b = Recents::load();
    ASSERT_FALSE(a.remember(&Recents::files, made[0]));
    // b has not seen a.rkt, so remember has to take in what is on disk before it writes. The same
    // holds for a below, which has not seen b.rkt or the project.
    ASSERT_FALSE(b.remember(&Recents::files, made[1]));
    ASSERT_FALSE(b.remember(&Recents::projects, made[3]));
    ASSERT_FALSE(a.remember(&Recents::files, made[2]));
    const auto paths = [](const std::vector<RecentProject>& list) {
        std::vector<fs::path> out;
        for (const RecentProject& e : list) out.push_back(e.path);
        return out;
    };
    const Recents on_disk = Recents::load();
    EXPECT_EQ(paths(on_disk.files), (std::vector<fs::path>{fs::canonical(made[2]), fs::canonical(made[1]),
                                                          fs::canonical(made[0])}));
    EXPECT_EQ(paths(on_disk.projects), std::vector<fs::path>{fs::canonical(made[3])});
    // The merge goes both ways: a's own lists now hold what b wrote too.
    EXPECT_EQ(a, on_disk);

    // An entry gone from disk stays until a window's look finds it gone;
    // then that window leaves it out of every later write.
    const fs::path gone = fs::canonical(made[1]);
    fs::remove(made[1]);
    ASSERT_FALSE(a.remember(&Recents::files, made[2]));
    EXPECT_EQ(paths(Recents::load().files), (std::vector<fs::path>{fs::canonical(made[2]), gone,
                                                                   fs::canonical(made[0])}));
    // b has not loaded c.rkt, but its lists do hold b.rkt, which is what find_gone reports.
    // drop_gone also keeps the path in b.gone, because the file on disk still lists it and the
    // next merge would bring it back.
    b.drop_gone(Recents::find_gone(b.all_paths()));
    EXPECT_EQ(b.gone, std::vector<fs::path>{gone});
    // The disk holds c, b, a. This write moves a to the front and leaves b.rkt out, giving a, c.
    ASSERT_FALSE(b.remember(&Recents::files, made[0]));
    EXPECT_EQ(paths(Recents::load().files), (std::vector<fs::path>{fs::canonical(made[0]), fs::canonical(made[2])}));
    // Recorded again, it is remembered again.
    std::ofstream(made[1]) << "";
    // Remembering b.rkt must also take it off b.gone. The second remember, of another file, shows
    // that a later write no longer filters it out.
    ASSERT_FALSE(b.remember(&Recents::files, made[1]));
    ASSERT_FALSE(b.remember(&Recents::files, made[0]));
    EXPECT_EQ(paths(Recents::load().files), (std::vector<fs::path>{fs::canonical(made[0]), gone,
                                                                   fs::canonical(made[2])}));
}

TEST_F(RecentsFileTest, AFileNameThatIsNotUtf8IsLeftOutOfTheSavedFile) {
    const fs::path dir = root_ / "p";
    fs::create_directories(dir);
    // The byte e9 opens a multi-byte sequence in UTF-8 and "." cannot continue it, so this name,
    // legal on Linux, has no place in JSON text.
    const fs::path bad = dir / "caf\xe9.rkt";
    const fs::path good = dir / "b.rkt";
    std::ofstream(bad) << "#lang racket\n";
    std::ofstream(good) << "#lang racket\n";

    Recents r;
    Recents::touch(r.files, good, 1);
    Recents::touch(r.files, bad, 2);
    Recents::touch(r.projects, dir, 3);
    ASSERT_EQ(r.files.size(), 2u);  // still remembered while the program runs
    // Leaving an entry out is not a failure: save reports success, and the rest keep their order
    // and times.
    ASSERT_FALSE(r.save());
    const Recents loaded = Recents::load();
    EXPECT_EQ(loaded.files, (std::vector<RecentProject>{{fs::canonical(good), 1}}));
    EXPECT_EQ(loaded.projects, (std::vector<RecentProject>{{fs::canonical(dir), 3}}));
}

// A damaged list gives empty lists, is reported with the reason and moved
// aside, so the user can get it back after the next save; keys that are
// merely unknown are no damage.
TEST_F(RecentsFileTest, ADamagedFileIsReportedAndSetAside) {
    const fs::path file = config_ / "recent.json";
    // Each case is a file and the reason expected for it. In the first, column 26 is the brace
    // that closes the entry without a time; the sound "files" list after it is given up too.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"projects":[{"path":"/a"}],"files":[{"path":"/b","opened_at":1}]})",
         "missing field `opened_at` at line 1 column 26"},
        {"{\"files\":[{\"path\":\"/caf\xe9\",\"opened_at\":1}]}", "stream did not contain valid UTF-8"},
        {R"({"files":[{"path":"/b","opened_at":1}]} x)", "trailing characters at line 1 column 41"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        write_recent(text);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Recents::load(), Recents{});
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "vandrel: ignoring invalid " + file.string() + ": " + reason + "; kept as recent.json.damaged\n");
        // The set-aside copy has a fixed name, so each round's text replaces the one before.
        EXPECT_EQ(read_file(config_ / "recent.json.damaged"), text);
        EXPECT_FALSE(fs::exists(file));
    }
    write_recent(R"({"files":[{"path":"/b","opened_at":1}],"pinned":[1,{"x":2}]})");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Recents::load().files, (std::vector<RecentProject>{{"/b", 1}}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::exists(file));
}

// Lists and entries may be objects or arrays. A top array may stop early, leaving the remaining
// list empty, but an entry needs both its path and its time in either form.
TEST(Recents, ReadingRules) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<Recents> expect;  // none: refused
    };
    const Recents one_each{{{"/p", 5}}, {{"/f.rkt", 6}}};
    const Case cases[] = {
        {"object form", R"({"projects":[{"path":"/p","opened_at":5}],"files":[{"path":"/f.rkt","opened_at":6}]})",
         one_each},
        {"array forms", R"([[["/p",5]],[["/f.rkt",6]]])", one_each},
        {"one-element top array", R"([[["/p",5]]])", Recents{{{"/p", 5}}, {}}},
        {"empty object", "{}", Recents{}},
        {"empty array", "[]", Recents{}},
        {"unknown keys skipped", R"({"x":1,"files":[{"path":"/f.rkt","opened_at":6,"pinned":true}]})",
         Recents{{}, {{"/f.rkt", 6}}}},
        {"repeated paths kept as read", R"({"files":[["/a",2],["/a/",1]]})", Recents{{}, {{"/a", 2}, {"/a/", 1}}}},
        {"three-element top array", "[[],[],[]]", std::nullopt},
        {"entry lacks opened_at", R"({"files":[{"path":"/b"}]})", std::nullopt},
        {"entry lacks path", R"({"files":[{"opened_at":1}]})", std::nullopt},
        {"one-element entry array", R"({"files":[["/b"]]})", std::nullopt},
        {"three-element entry array", R"({"files":[["/b",1,2]]})", std::nullopt},
        {"negative time", R"({"files":[["/b",-1]]})", std::nullopt},
        {"fractional time", R"({"files":[["/b",1.5]]})", std::nullopt},
        {"path not a string", R"({"files":[[7,1]]})", std::nullopt},
        {"key twice", R"({"files":[],"files":[]})", std::nullopt},
        {"entry key twice", R"({"files":[{"path":"/a","path":"/b","opened_at":1}]})", std::nullopt},
        {"trailing comma", R"({"files":[],})", std::nullopt},
        {"comment", "/* x */{}", std::nullopt},
        {"list not an array", R"({"files":{}})", std::nullopt},
        {"top level a string", R"("recent")", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Recents::from_json(c.text);
        // Must be an ASSERT: the dereferences below need both sides to hold a value.
        ASSERT_EQ(r.has_value(), c.expect.has_value()) << (r ? std::string("read") : r.error().to_string());
        if (r) {
            EXPECT_EQ(*r, *c.expect);
        }
    }
    // A file may hold more than 24 entries; they stay until the next touch.
    std::string many = "[[";
    // Builds a top array whose single element is the projects list: [[["/p0",1],["/p1",1],...]].
    for (int i = 0; i < 30; ++i) many += (i ? ",[\"/p" : "[\"/p") + std::to_string(i) + "\",1]";
    many += "]]";
    auto r = Recents::from_json(many);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->projects.size(), 30u);
    // 30 entries and the new one make 31, and one touch cuts them to 24 at once, not by one.
    Recents::touch(r->projects, "/nonexistent/vandrel-recents/new", 2);
    EXPECT_EQ(r->projects.size(), 24u);
}

TEST(Recents, RelativeTimeTextAtItsBoundaries) {
    const std::uint64_t now = 2'000'000'000;
    struct Case {
        std::uint64_t age;
        const char* text;
    };
    // Ages sit on both sides of a change of unit and are rounded down. A month is 30 days,
    // 2,592,000 seconds, so 400 days give 13 months; there is no larger unit.
    const Case cases[] = {
        {0, "just now"},           {59, "just now"},          {60, "1 minute ago"},
        {119, "1 minute ago"},     {120, "2 minutes ago"},    {3'599, "59 minutes ago"},
        {3'600, "1 hour ago"},     {7'200, "2 hours ago"},    {86'399, "23 hours ago"},
        {86'400, "1 day ago"},     {2'591'999, "29 days ago"}, {2'592'000, "1 month ago"},
        {400 * 86'400, "13 months ago"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        EXPECT_EQ(relative_time_text(now - c.age, now), c.text);
    }
    // Times are unsigned, so subtracting a later time from now would wrap to a huge age; this case
    // guards against that.
    EXPECT_EQ(relative_time_text(now + 1000, now), "just now");  // in the future
    // 2,000,000,000 / 2,592,000 is 771.6, rounded down.
    EXPECT_EQ(relative_time_text(0, now), "771 months ago");
    EXPECT_EQ(relative_time_text(vandrel::unix_now()), "just now");
}

}  // namespace
