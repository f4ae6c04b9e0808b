/*
 * Checks that path equality, ordering and hashing agree with one another, all judged by components
 * and not by raw bytes. Paths are compared without touching the disk, and PathComponents shows the
 * split that explains the results. The last test uses the same rules as container keys and as a
 * sort order.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;
using vandrel::compare_paths;
using vandrel::path_hash;
using vandrel::PathComponentKind;
using vandrel::PathComponents;
using vandrel::paths_equal;

namespace {

struct PairCase {
    const char* a;
    const char* b;
    bool equal;
};

TEST(PathsEqual, ComponentsDecideAndNothingElseIsNormalized) {
    const PairCase cases[] = {
        {"/p/a", "/p/a", true},
        {"/p/a", "/p//a/", true},
        {"/p/a", "/p/./a", true},
        {"/p/a", "/p/a/.", true},
        {"//p///a//", "/p/a", true},
        {"a/./b", "a/b", true},
        {"./a", "./a/", true},
        {"/p/a", "/p/b/../a", false},  // ".." is not resolved
        {"/p/a", "/P/a", false},       // case matters
        {"./a", "a", false},           // a leading "." counts
        {"/a", "a", false},            // the root is a component
        {"", ".", false},
        {"", "/", false},
        {"/p/a", "/p/a/b", false},
        {"/p/ab", "/p/a/b", false},
        {"/p/caf\xe9", "/p/caf\xe9/", true},
        {"/p/caf\xe9", "/p/caf\xc3\xa9", false},
    };
    // Equality has to hold in both directions, match a comparison result of 0 and imply equal
    // hashes; otherwise hashed and ordered containers would disagree about the same key.
    for (const PairCase& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(paths_equal(c.a, c.b), c.equal);
        EXPECT_EQ(paths_equal(c.b, c.a), c.equal);
        EXPECT_EQ(compare_paths(c.a, c.b) == 0, c.equal);
        if (c.equal) {
            EXPECT_EQ(path_hash(c.a), path_hash(c.b));
        }
    }
    // Distinct hashes for some plainly different paths, so the hash is not a constant.
    EXPECT_NE(path_hash("/p/ab"), path_hash("/p/a/b"));
    // The root is part of the hash, just as it is part of equality.
    EXPECT_NE(path_hash("/a"), path_hash("a"));
}

TEST(PathsEqual, ComponentsAsTheComparisonSeesThem) {
    auto kinds = [](const char* p) {
        std::vector<std::pair<PathComponentKind, std::string>> out;
        PathComponents it(p);
        while (auto c = it.next()) out.emplace_back(c->kind, std::string(c->text));
        return out;
    };
    using K = PathComponentKind;
    using V = std::vector<std::pair<K, std::string>>;
    EXPECT_EQ(kinds("/p/../a/"), (V{{K::Root, "/"}, {K::Normal, "p"}, {K::ParentDir, ".."}, {K::Normal, "a"}}));
    // Only a leading "." is kept as a component; later ones vanish, as do those behind the root in
    // the next check.
    EXPECT_EQ(kinds("./x/./y"), (V{{K::CurDir, "."}, {K::Normal, "x"}, {K::Normal, "y"}}));
    EXPECT_EQ(kinds("/./x"), (V{{K::Root, "/"}, {K::Normal, "x"}}));
    EXPECT_EQ(kinds(".hidden/x"), (V{{K::Normal, ".hidden"}, {K::Normal, "x"}}));
    EXPECT_EQ(kinds(""), V{});
}

TEST(PathsEqual, KeysOfHashedAndOrderedContainers) {
    std::unordered_set<fs::path, vandrel::PathHash, vandrel::PathEqual> set;
    set.insert("/p/a");
    set.insert("/p//a/");
    set.insert("/p/./a");
    set.insert("/p/b/../a");
    // The first three spellings are one key. The fourth keeps its ".." and stays separate, so four
    // inserts leave two entries.
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(set.contains("/p/a/"));

    // Component order: "/p/a/b" before "/p/a-b" although '-' sorts before '/'
    // byte-wise; rooted before relative; bytes above 0x7F after ASCII.
    std::vector<fs::path> paths{"/p/a-b", "rel", "/p/\xc3\xa9", "/p/a/b", "/p/a", "/p/z"};
    std::sort(paths.begin(), paths.end(), vandrel::PathLess{});
    // A path sorts before its own extensions, and "a" before "a-b" as whole components, which puts
    // /p/a/b ahead of /p/a-b.
    EXPECT_EQ(paths, (std::vector<fs::path>{"/p/a", "/p/a/b", "/p/a-b", "/p/z", "/p/\xc3\xa9", "rel"}));
    EXPECT_TRUE(compare_paths("/p/..", "/p/a") < 0);  // ".." before names
}

}  // namespace
