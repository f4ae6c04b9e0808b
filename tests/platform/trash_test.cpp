/*
 * Moves files, folders and links into a trash folder and checks both halves of the result: the
 * moved item under files and its .trashinfo record under info. The Trash fixture points
 * XDG_DATA_HOME into a temporary tree, so move_to_trash works there and not in the user's own
 * trash. The later tests call the helpers below it directly: the path encoding, the choice of a
 * trash folder at the top of a mount, and the move into a given trash.
 */
#include "platform/trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_tree.h"

namespace {

namespace fs = std::filesystem;
using vandrel::test::read_file;
using vandrel::test::TempTree;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    // With the error code a folder that does not exist gives an empty list instead of an
    // exception, so a check for emptiness also holds where the folder was never made.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets callers compare with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

// The record's Path and DeletionDate values, checked for the layout a trash
// viewer reads.
struct Record {
    std::string path, date;
};
Record read_record(const fs::path& info) {
    const std::string text = read_file(info);
    std::smatch m;
    static const std::regex layout("^\\[Trash Info\\]\nPath=([^\n]*)\nDeletionDate=([^\n]*)\n$");
    // regex_match must consume the whole text, so an extra line, a missing final newline or
    // swapped keys fail here.
    EXPECT_TRUE(std::regex_match(text, m, layout)) << text;
    // After a mismatch m holds no groups. The caller then gets empty strings, and its own
    // comparisons fail as well.
    if (m.size() != 3) return {};
    return {m[1].str(), m[2].str()};
}

std::time_t parse_local(const std::string& date) {
    struct tm t{};
    const char* end = ::strptime(date.c_str(), "%Y-%m-%dT%H:%M:%S", &t);
    // strptime returns the first character it did not read; anything but the terminator means
    // trailing text after the seconds.
    EXPECT_TRUE(end && *end == '\0') << date;
    // -1 lets mktime work out whether daylight saving time applies on that date. Leaving 0 would
    // read a summer time as standard time and put it an hour off.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class Trash : public ::testing::Test {
protected:
    // Must be set before the first move_to_trash of a test, since files() and info() expect the
    // trash under this data folder.
    Trash() { tree.setenv_for_test("XDG_DATA_HOME", (tree / "data").string()); }
    fs::path files() const { return tree / "data/Trash/files"; }
    fs::path info() const { return tree / "data/Trash/info"; }
    TempTree tree;
};

TEST_F(Trash, FileMovesBesideItsRecord) {
    const fs::path x = tree.file("proj/x.rkt", "#lang racket\n");
    // Both bounds are whole seconds, like the date in the record, so a move within the same second
    // still satisfies before <= when <= after.
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(vandrel::move_to_trash(x));
    const std::time_t after = std::time(nullptr);

    EXPECT_FALSE(fs::exists(x));
    EXPECT_EQ(read_file(files() / "x.rkt"), "#lang racket\n");
    const Record r = read_record(info() / "x.rkt.trashinfo");
    // The record holds the resolved absolute path. The temporary root may itself lie behind a
    // link, hence canonical on the expected side.
    EXPECT_EQ(r.path, fs::canonical(tree.root()).string() + "/proj/x.rkt");
    EXPECT_TRUE(std::regex_match(r.date, std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d"))) << r.date;
    const std::time_t when = parse_local(r.date);
    EXPECT_GE(when, before);
    EXPECT_LE(when, after);
    // The trash is private to its user.
    struct stat st{};
    ASSERT_EQ(::stat((tree / "data/Trash").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Trash, SameNameTwiceGetsTwoNamesAndTwoRecords) {
    const fs::path a = tree.file("a/x.rkt", "first");
    const fs::path b = tree.file("b/x.rkt", "second");
    // A left-over file without a record takes a name too.
    tree.file("data/Trash/files/x.3.rkt", "stray");
    ASSERT_TRUE(vandrel::move_to_trash(a));
    ASSERT_TRUE(vandrel::move_to_trash(b));

    // The first file keeps its name and the second gets a counter before the extension, starting
    // at 2. The stray x.3.rkt is neither overwritten nor given a record.
    EXPECT_EQ(names_in(files()), (std::vector<std::string>{"x.2.rkt", "x.3.rkt", "x.rkt"}));
    EXPECT_EQ(names_in(info()), (std::vector<std::string>{"x.2.rkt.trashinfo", "x.rkt.trashinfo"}));
    EXPECT_EQ(read_file(files() / "x.rkt"), "first");
    EXPECT_EQ(read_file(files() / "x.2.rkt"), "second");
    EXPECT_EQ(read_file(files() / "x.3.rkt"), "stray");
    const std::string root = fs::canonical(tree.root()).string();
    EXPECT_EQ(read_record(info() / "x.rkt.trashinfo").path, root + "/a/x.rkt");
    // The record is named after the item in the trash, x.2.rkt, but its Path is the original name,
    // which is what a restore needs.
    EXPECT_EQ(read_record(info() / "x.2.rkt.trashinfo").path, root + "/b/x.rkt");
}

TEST_F(Trash, FolderMovesWholeAndLinkMovesNotItsTarget) {
    tree.file("proj/lib/deep/y.rkt", "y");
    const fs::path target = tree.file("elsewhere/t.rkt", "t");
    const fs::path link = tree.link("proj/link.rkt", target);
    ASSERT_TRUE(vandrel::move_to_trash(link));
    ASSERT_TRUE(vandrel::move_to_trash(tree / "proj/lib/"));  // a trailing slash names the folder

    // is_symlink looks at the entry itself, so it tells a moved link from a copy of what the link
    // points to.
    EXPECT_TRUE(fs::is_symlink(files() / "link.rkt"));
    EXPECT_EQ(read_file(target), "t");
    EXPECT_EQ(read_file(files() / "lib/deep/y.rkt"), "y");
    EXPECT_FALSE(fs::exists(tree / "proj/lib"));
    // The trailing slash is gone from both the record's name and its Path; taken literally, the
    // last component of "proj/lib/" would be empty.
    EXPECT_EQ(read_record(info() / "lib.trashinfo").path, fs::canonical(tree.root()).string() + "/proj/lib");
}

TEST_F(Trash, FailuresLeaveThePathAndNoRecord) {
    // Missing: an error naming the path.
    const auto missing = vandrel::move_to_trash(tree / "proj/nothing.rkt");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("nothing.rkt"), std::string::npos) << missing.error();
    // The info folder may be missing or empty here; names_in gives an empty list for both.
    EXPECT_TRUE(names_in(info()).empty());

    // A folder holding the trash itself cannot go into it: the rename fails
    // after the record was made, and the record goes again.
    tree.setenv_for_test("XDG_DATA_HOME", (tree / "outer/data").string());
    tree.file("outer/keep.rkt", "k");
    ASSERT_TRUE(vandrel::move_to_trash(tree.file("outer/first.rkt")));  // makes the trash inside outer
    // The target would be outer/data/Trash/files/outer, a place below the folder being moved, and
    // rename refuses to put a folder inside itself.
    const auto inside = vandrel::move_to_trash(tree / "outer");
    ASSERT_FALSE(inside);
    EXPECT_FALSE(inside.error().empty());
    EXPECT_EQ(read_file(tree / "outer/keep.rkt"), "k");
    // The record of the earlier, successful move stays; only an outer.trashinfo would be a
    // leftover of the failed one.
    EXPECT_EQ(names_in(tree / "outer/data/Trash/info"), (std::vector<std::string>{"first.rkt.trashinfo"}));
}

TEST_F(Trash, LongNameStillFitsWithItsRecord) {
    const std::string name = std::string(240, 'n') + ".rkt";  // 244 bytes: the record's name would be 254
    ASSERT_TRUE(vandrel::move_to_trash(tree.file("a/" + name, "1")));
    // The second copy needs a counter: 244 bytes plus ".2" is 246, and ".trashinfo" would bring
    // the record to 256, one over the limit. So the name has to be shortened before it is
    // numbered.
    ASSERT_TRUE(vandrel::move_to_trash(tree.file("b/" + name, "2")));
    const auto records = names_in(info());
    ASSERT_EQ(records.size(), 2u);
    // 255 bytes is the usual longest file name on Linux file systems.
    for (const auto& r : records) EXPECT_LE(r.size(), 255u);
    EXPECT_EQ(read_file(files() / name), "1");
}

// Works on bytes: the slash and the unreserved marks stay, and other bytes become a percent sign
// with two upper-case hex digits. A two-byte letter such as C3 A9 therefore gives "%C3%A9". One
// input literal is split before its "e", because a hex escape would otherwise take that letter as
// a further digit.
TEST(TrashPath, PercentEncoding) {
    struct Case {
        std::string in, out;
    } const cases[] = {
        {"/home/u/x.rkt", "/home/u/x.rkt"},
        {"/a b/c", "/a%20b/c"},
        {"/100%/x", "/100%25/x"},
        {"/stra\xC3\x9F" "e/\xC3\xA9.rkt", "/stra%C3%9Fe/%C3%A9.rkt"},
        {"/bad\xE9", "/bad%E9"},  // not UTF-8: the byte as it is
        {"/k-_.!~*'()", "/k-_.!~*'()"},
        {"/q?#[]@&=+$,;:\"<>", "/q%3F%23%5B%5D%40%26%3D%2B%24%2C%3B%3A%22%3C%3E"},
        {"/line\nbreak", "/line%0Abreak"},
    };
    for (const auto& c : cases) EXPECT_EQ(vandrel::trash::encode_path(c.in), c.out) << c.in;
}

// The shared .Trash is used only when it is a real folder with the sticky bit and its entry for
// the user is not a link. In the other setups the choice falls to .Trash-<uid>, which is created
// on the spot.
TEST(TrashTopdir, StickySharedFolderElseOwnFolder) {
    const uid_t uid = ::getuid();
    const std::string id = std::to_string(uid);
    struct Case {
        const char* setup;  // what .Trash is
        std::string expect;  // the trash folder chosen, relative to the top
    } const cases[] = {
        {"sticky", ".Trash/" + id},
        {"plain", ".Trash-" + id},
        {"link-to-sticky", ".Trash-" + id},
        {"none", ".Trash-" + id},
        {"sticky-with-planted-link", ".Trash-" + id},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setup);
        TempTree tree;
        const std::string setup = c.setup;
        if (setup == "sticky" || setup == "sticky-with-planted-link") {
            fs::create_directory(tree / ".Trash");
            // An explicit chmod is needed because the mode given at creation is cut by the umask
            // and would lack the sticky bit.
            ASSERT_EQ(::chmod((tree / ".Trash").c_str(), 01777), 0);
        } else if (setup == "plain") {
            fs::create_directory(tree / ".Trash");
            ASSERT_EQ(::chmod((tree / ".Trash").c_str(), 0777), 0);
        } else if (setup == "link-to-sticky") {
            fs::create_directory(tree / "real");
            ASSERT_EQ(::chmod((tree / "real").c_str(), 01777), 0);
            tree.link(".Trash", tree / "real");
        }
        if (setup == "sticky-with-planted-link") {
            tree.dir("planted");
            // The link sits exactly where the user's own folder would go; following it would put
            // trashed files into "planted".
            tree.link(".Trash/" + id, tree / "planted");
        }

        const auto dir = vandrel::trash::topdir_trash(tree.root(), uid);
        ASSERT_TRUE(dir) << dir.error();
        EXPECT_EQ(*dir, tree / c.expect);
        for (const char* sub : {"", "/files", "/info"}) {
            struct stat st{};
            // lstat does not follow links, so a link to a folder fails the S_ISDIR check below,
            // where stat would let it pass.
            ASSERT_EQ(::lstat((dir->string() + sub).c_str(), &st), 0) << sub;
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << sub;
            // The wider mask 07777 also covers setuid, setgid and sticky, so none of these may be
            // set on the new folders.
            EXPECT_EQ(st.st_mode & 07777, 0700u) << sub;
        }
        // In the setups without a planted link the folder does not exist, and names_in gives an
        // empty list there too.
        EXPECT_TRUE(names_in(tree / "planted").empty());
    }
}

TEST(TrashTopdir, OwnFolderThatIsALinkIsRefused) {
    TempTree tree;
    const std::string id = std::to_string(::getuid());
    tree.dir("elsewhere");
    tree.link(".Trash-" + id, tree / "elsewhere");
    // .Trash-<uid> is the last choice, so a link in its place is an error and not a reason to try
    // another name.
    EXPECT_FALSE(vandrel::trash::topdir_trash(tree.root(), ::getuid()));
    EXPECT_TRUE(names_in(tree / "elsewhere").empty());
}

TEST(TrashTopdir, MountTopIsTheHighestFolderOnTheSameDevice) {
    TempTree tree;
    const fs::path deep = fs::canonical(tree.dir("a/b/c"));
    const fs::path top = vandrel::trash::mount_top(deep);
    struct stat d{}, t{}, up{};
    ASSERT_EQ(::stat(deep.c_str(), &d), 0);
    ASSERT_EQ(::stat(top.c_str(), &t), 0);
    EXPECT_EQ(t.st_dev, d.st_dev);
    // rfind with position 0 only tests the start of the string: the top must be a prefix of the
    // deep path.
    EXPECT_EQ(deep.string().rfind(top.string(), 0), 0u) << top;
    // The root folder is its own parent, so there is no higher folder to compare. Anywhere else
    // the next folder up must lie on another device, or the climb stopped too early.
    if (top != top.root_path()) {
        ASSERT_EQ(::stat(top.parent_path().c_str(), &up), 0);
        EXPECT_NE(up.st_dev, d.st_dev);
    }
}

TEST(TrashTopdir, AnotherFileSystemIsNeverCopiedAcross) {
    // Needs a second file system: /dev/shm is one on most machines.
    TempTree tree;
    struct stat a{}, b{};
    // Equal device numbers mean one file system, where the rename would simply succeed and the
    // test would show nothing.
    if (::stat("/dev/shm", &b) != 0 || ::stat(tree.root().c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    char tmpl[] = "/dev/shm/vandrel-trash-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path other = tmpl;
    vandrel::test::write_file(other / "far.rkt", "far");
    const auto moved = vandrel::trash::move_into(other / "far.rkt", tree / "Trash");
    EXPECT_FALSE(moved);
    EXPECT_EQ(read_file(other / "far.rkt"), "far");
    EXPECT_TRUE(names_in(tree / "Trash/files").empty());
    EXPECT_TRUE(names_in(tree / "Trash/info").empty());
    // This folder lies outside the TempTree, so it is removed by hand.
    fs::remove_all(other);
}

}  // namespace
