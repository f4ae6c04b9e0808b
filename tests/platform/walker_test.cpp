/*
 * Builds small folder trees and checks which entries walk reports under hidden-file, depth, filter
 * and ignore-file rules. The first tests take the parts alone: glob_match for one pattern, then
 * IgnoreFile for parsing a file and judging a path. The Walker tests then use both through walk,
 * mostly by way of walked, which turns the callback's results into a sorted list. Those involving
 * git rules call isolate_git_config before walking, because the result would otherwise depend on
 * the machine's git settings.
 */
#include "platform/walker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "support/temp_tree.h"

using namespace vandrel;
namespace fs = std::filesystem;
using vandrel::test::TempTree;

namespace {

// The walk's items below the start as sorted relative paths ("dir/" for folders).
std::vector<std::string> walked(const fs::path& root, const WalkOptions& o, std::vector<WalkError>* errors = nullptr) {
    std::vector<std::string> out;
    walk(root, o, [&](const WalkResult& r) {
        // A result is either an item or an error. Returning true in both cases keeps the walk
        // going, so one unreadable folder does not hide the rest.
        if (!r) {
            if (errors) errors->push_back(r.error());
            return true;
        }
        // The start folder is reported too, at depth 0; its relative path would be just ".".
        if (r->depth == 0) return true;
        std::string rel = r->path.lexically_relative(root).string();
        if (r->is_dir()) rel += "/";
        out.push_back(rel);
        return true;
    });
    // The order of entries in a folder is unspecified, so the list is sorted before it is
    // compared.
    std::sort(out.begin(), out.end());
    return out;
}

bool has(const std::vector<std::string>& v, std::string_view s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// Keeps the test away from the user's own git configuration.
void isolate_git_config(TempTree& t) {
    // Neither folder exists until a test puts a file there, so by default no git configuration is
    // found.
    t.setenv_for_test("HOME", (t / "home").string());
    t.setenv_for_test("XDG_CONFIG_HOME", (t / "xdg").string());
}

}  // namespace

TEST(GlobMatch, GitPatternRules) {
    struct Case {
        const char* glob;
        const char* text;
        bool match;
    } cases[] = {
        {"*.log", "x.log", true},       {"*.log", "a/x.log", false},   {"a?c", "abc", true},
        {"a?c", "a/c", false},          {"[a-c]x", "bx", true},        {"[!a-c]x", "bx", false},
        {"[!a-c]x", "dx", true},        {"[]]", "]", true},            {"[abc", "[abc", true},
        {"\\*", "*", true},             {"\\*", "x", false},           {"**/foo", "foo", true},
        {"**/foo", "a/b/foo", true},    {"a/**/b", "a/b", true},       {"a/**/b", "a/x/y/b", true},
        {"a/**", "a/x/y", true},        {"a/**", "a", false},          {"a**b", "axxb", true},
        {"a**b", "ax/b", false},        {"*", "", true},               {"a*", "a/b", false},
        {"\\#x", "#x", true},           {"x\\ ", "x ", true},
    };
    for (const Case& c : cases) EXPECT_EQ(glob_match(c.glob, c.text), c.match) << c.glob << " vs " << c.text;
}

TEST(IgnoreFileParse, CommentsEscapesBlanksNegationAnchoringFolders) {
    const IgnoreFile f = IgnoreFile::parse("/r",
                                           "# comment\n"
                                           "\n"
                                           "\\#hash\n"
                                           "trail   \n"
                                           "esc\\ \n"
                                           "!keep.log\n"
                                           "\\!bang\n"
                                           "/top\n"
                                           "mid/name\n"
                                           "build/\n");
    // Ten lines, less the comment and the blank one, leave eight rules in file order.
    ASSERT_EQ(f.rules.size(), 8u);
    // The backslash stays in the glob, and glob_match takes it off when matching. Removing it at
    // parse time would lose the difference between an escaped and a special character.
    EXPECT_EQ(f.rules[0].glob, "\\#hash");
    EXPECT_EQ(f.rules[1].glob, "trail");
    // Unescaped blanks at the end were cut from "trail", but the escaped one belongs to the name.
    EXPECT_EQ(f.rules[2].glob, "esc\\ ");
    EXPECT_TRUE(f.rules[3].negate);
    EXPECT_EQ(f.rules[3].glob, "keep.log");
    EXPECT_FALSE(f.rules[4].negate);
    EXPECT_TRUE(f.rules[5].anchored);
    EXPECT_EQ(f.rules[5].glob, "top");
    // A slash in the middle anchors a rule just as a leading one does; the trailing slash of
    // "build/" does not, and only limits the rule to folders.
    EXPECT_TRUE(f.rules[6].anchored);
    EXPECT_TRUE(f.rules[7].dir_only);
    EXPECT_FALSE(f.rules[7].anchored);

    EXPECT_EQ(f.match("/r/#hash", false), IgnoreVerdict::Ignore);
    EXPECT_EQ(f.match("/r/x/esc ", false), IgnoreVerdict::Ignore);
    EXPECT_EQ(f.match("/r/!bang", false), IgnoreVerdict::Ignore);
    EXPECT_EQ(f.match("/r/top", false), IgnoreVerdict::Ignore);
    EXPECT_EQ(f.match("/r/sub/top", false), IgnoreVerdict::None);
    EXPECT_EQ(f.match("/r/mid/name", false), IgnoreVerdict::Ignore);
    EXPECT_EQ(f.match("/r/x/mid/name", false), IgnoreVerdict::None);
    EXPECT_EQ(f.match("/r/a/build", true), IgnoreVerdict::Ignore);
    EXPECT_EQ(f.match("/r/a/build", false), IgnoreVerdict::None);
    // Keep differs from None: it is a decision that overrides a weaker ignore rule, while None
    // leaves the question to the next file.
    EXPECT_EQ(f.match("/r/keep.log", false), IgnoreVerdict::Keep);
    // A path outside the folder the file belongs to gets no verdict, even where the name would
    // fit.
    EXPECT_EQ(f.match("/elsewhere/top", false), IgnoreVerdict::None);
}

TEST(Walker, DepthHiddenFilterAndLinks) {
    TempTree t;
    t.file("a.txt");
    t.file(".hidden");
    t.file("sub/deep/x.txt");
    t.file("skip/inner.txt");
    t.link("to-sub", "sub");
    WalkOptions o;
    o.max_depth = 1;
    // With a depth of 1 the folders are listed but not entered. The link to a folder has no slash,
    // as it is reported as a link and not followed.
    EXPECT_EQ(walked(t.root(), o), (std::vector<std::string>{".hidden", "a.txt", "skip/", "sub/", "to-sub"}));

    o.max_depth.reset();
    o.hidden = false;
    // Refusing a folder cuts off everything below it: neither "skip/" nor "skip/inner.txt" appears
    // in the next list.
    o.filter = [](const WalkItem& i) { return i.path.filename() != "skip"; };
    EXPECT_EQ(walked(t.root(), o), (std::vector<std::string>{"a.txt", "sub/", "sub/deep/", "sub/deep/x.txt", "to-sub"}));

    // The first item is the start folder itself; a walk can be stopped.
    std::vector<WalkItem> items;
    walk(t.root(), o, [&](const WalkResult& r) {
        items.push_back(*r);
        // Returning false after the second item ends the walk, although the tree holds more
        // entries.
        return items.size() < 2;
    });
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].path, t.root());
    EXPECT_EQ(items[0].depth, 0u);
}

TEST(Walker, UnreadableFoldersAreErrors) {
    TempTree t;
    std::vector<WalkError> errors;
    EXPECT_TRUE(walked(t / "missing", {}, &errors).empty());
    EXPECT_EQ(errors.size(), 1u);
    // Permissions do not stop root, so the closed folder would be read and yield no error.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    t.file("closed/x");
    t.lock("closed");
    errors.clear();
    // The closed folder itself is still an item, since its parent could be read; the error
    // concerns only its contents.
    EXPECT_EQ(walked(t.root(), {}, &errors), std::vector<std::string>{"closed/"});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].path, t / "closed");
}

TEST(Walker, GitRulesApplyOnlyInsideARepository) {
    TempTree t;
    isolate_git_config(t);
    // The two trees get the same files; only the .git folder added to one of them afterwards makes
    // the difference.
    for (const char* top : {"repo", "plain"}) {
        t.file(std::string(top) + "/.gitignore", "*.log\n");
        t.file(std::string(top) + "/x.log");
        t.file(std::string(top) + "/x.rkt");
    }
    t.dir("repo/.git/info");
    EXPECT_FALSE(has(walked(t / "repo", {}), "x.log"));
    EXPECT_TRUE(has(walked(t / "plain", {}), "x.log"));
    // A ".git" file (a worktree) marks a repository as well.
    t.file("wt/.git", "gitdir: ../repo/.git\n");
    t.file("wt/.gitignore", "*.log\n");
    t.file("wt/y.log");
    EXPECT_FALSE(has(walked(t / "wt", {}), "y.log"));
    // ".ignore" applies everywhere.
    t.file("plain/.ignore", "x.rkt\n");
    EXPECT_FALSE(has(walked(t / "plain", {}), "x.rkt"));
}

TEST(Walker, ParentFilesNegationAndExcludedFolders) {
    TempTree t;
    isolate_git_config(t);
    t.dir("repo/.git/info");
    t.file("repo/.gitignore", "*.log\n!keep.log\nout/\n");
    t.file("repo/sub/x.log");
    t.file("repo/sub/keep.log");
    // This rule must have no effect: "out/" excludes the folder as a whole, so nothing below it
    // can be brought back from inside.
    t.file("repo/sub/out/.gitignore", "!*.log\n");
    t.file("repo/sub/out/y.log");
    t.file("repo/sub/a.rkt");
    // The walk starts below the repository's top, so the rules in repo/.gitignore count only
    // because the folders above are searched for ignore files.
    const auto items = walked(t / "repo/sub", {});
    EXPECT_EQ(items, (std::vector<std::string>{"a.rkt", "keep.log"}));
    WalkOptions no_parents;
    no_parents.parent_ignores = false;
    EXPECT_TRUE(has(walked(t / "repo/sub", no_parents), "x.log"));
}

TEST(Walker, PrecedenceDeeperThenIgnoreThenGitignoreThenExcludeThenGlobal) {
    TempTree t;
    isolate_git_config(t);
    t.dir("repo/.git/info");
    t.file("repo/.git/info/exclude", "*.ex\n!*.gl\n");
    t.file("xdg/git/ignore", "*.gl\n*.ex2\n");
    t.file("repo/.gitignore", "*.a\n!*.b\n");
    t.file("repo/.ignore", "!*.a\n");
    t.file("repo/d/.gitignore", "*.b\n!*.c\n");
    // An empty file has no opinion and must not block the .ignore above it, which d/f.a depends
    // on.
    t.file("repo/d/.ignore", "");
    t.file("repo/.ignore2");
    for (const char* f : {"d/f.a", "d/f.b", "d/f.c", "d/f.ex", "d/f.gl", "d/f.ex2"}) t.file(std::string("repo/") + f);
    WalkOptions o;
    o.global_git_ignore = true;
    const auto items = walked(t / "repo", o);
    // .ignore's !*.a beats .gitignore's *.a; the deeper *.b beats !*.b;
    // exclude's !*.gl beats the global *.gl; the global file hides *.ex2.
    EXPECT_TRUE(has(items, "d/f.a"));
    EXPECT_FALSE(has(items, "d/f.b"));
    // Only a keep rule speaks about *.c, so the file is shown as it would be with no rule.
    EXPECT_TRUE(has(items, "d/f.c"));
    EXPECT_FALSE(has(items, "d/f.ex"));
    EXPECT_TRUE(has(items, "d/f.gl"));
    EXPECT_FALSE(has(items, "d/f.ex2"));
    o.global_git_ignore = false;
    // The global file was the only one to hide *.ex2, so the entry returns once that file is left
    // out.
    EXPECT_TRUE(has(walked(t / "repo", o), "d/f.ex2"));
}

TEST(Walker, GlobalExcludesFileFromGitConfig) {
    TempTree t;
    isolate_git_config(t);
    // With no setting in any config file the default below XDG_CONFIG_HOME is returned, although
    // no such file exists yet.
    EXPECT_EQ(global_git_excludes_file(), t / "xdg/git/ignore");
    // The key is written in mixed case, the value starts with "~" and a comment follows: the
    // result must ignore case, put in HOME and drop the comment.
    t.file("home/.gitconfig", "[user]\n  name = x\n[core]\n\texcludesFile = ~/my-ignore  # mine\n");
    EXPECT_EQ(global_git_excludes_file(), t / "home/my-ignore");
    t.file("xdg/git/config", "[core]\n excludesfile = \"/elsewhere\"\n");
    EXPECT_EQ(global_git_excludes_file(), t / "home/my-ignore");  // ~/.gitconfig is read last
}
