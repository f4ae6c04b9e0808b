// The per-file memory of chosen language levels: which levels are
// remembered, and when languages.json is written.
#include "settings/teaching.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "racket/lang.h"

namespace fs = std::filesystem;

namespace {

using vandrel::LangMemory;
using vandrel::LanguageLevel;
using L = LanguageLevel;

std::vector<LanguageLevel> all_levels() {
    std::vector<LanguageLevel> out;
    for (int i = 0; i < LanguageLevel::kCount; ++i) out.emplace_back(static_cast<LanguageLevel::Value>(i));
    return out;
}

// ---------------------------------------------------------------------------
// Language memory
// ---------------------------------------------------------------------------

class RememberLanguage : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vandrel-lang-test-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        setenv("VANDREL_CONFIG_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("VANDREL_CONFIG_DIR");
        fs::remove_all(dir_);
    }
    fs::path file() const { return dir_ / "languages.json"; }
    fs::path dir_;
};

TEST_F(RememberLanguage, StoresOnlyR5rsAndPrettyBig) {
    LangMemory m;
    EXPECT_TRUE(vandrel::remember_language(m, "/p/a.scm", L::R5rs));
    EXPECT_EQ(m.files.at("/p/a.scm"), "r5rs");
    EXPECT_EQ(LangMemory::load(), m);

    // Replaced, not added; a different spelling of the same path matches.
    EXPECT_TRUE(vandrel::remember_language(m, "/p//a.scm", L::PrettyBig));
    ASSERT_EQ(m.files.size(), 1u);
    EXPECT_EQ(m.files.begin()->second, "pretty-big");
    EXPECT_EQ(LangMemory::load(), m);

    // Any other level forgets the file and saves that.
    EXPECT_TRUE(vandrel::remember_language(m, "/p/a.scm", L::Beginner));
    EXPECT_TRUE(m.files.empty());
    EXPECT_TRUE(LangMemory::load().files.empty());
    EXPECT_TRUE(fs::exists(file()));
}

TEST_F(RememberLanguage, NothingWrittenWithoutAnEntry) {
    LangMemory m;
    m.files["/p/other.rkt"] = "r5rs";
    for (auto l : all_levels()) {
        if (l == L::R5rs || l == L::PrettyBig) continue;
        EXPECT_FALSE(vandrel::remember_language(m, "/p/a.rkt", l)) << l.id();
    }
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(m.files.size(), 1u);
}

// A rename moves the entries of the renamed file, or of every file below a
// renamed folder; a neighbour whose name only starts the same stays.
TEST_F(RememberLanguage, MoveFollowsARenamedFileOrFolder) {
    LangMemory m;
    m.files = {{"/p/sub/a.scm", "r5rs"}, {"/p/sub/deep/b.rkt", "pretty-big"}, {"/p/subway/c.scm", "r5rs"},
               {"/p/d.scm", "r5rs"}};
    EXPECT_TRUE(vandrel::move_remembered_languages(m, "/p/sub/", "/p/new"));
    const std::map<fs::path, std::string> folder_moved = {{"/p/new/a.scm", "r5rs"},
                                                          {"/p/new/deep/b.rkt", "pretty-big"},
                                                          {"/p/subway/c.scm", "r5rs"},
                                                          {"/p/d.scm", "r5rs"}};
    EXPECT_EQ(m.files, folder_moved);
    EXPECT_EQ(LangMemory::load(), m);

    EXPECT_TRUE(vandrel::move_remembered_languages(m, "/p/d.scm", "/p/e.scm"));
    EXPECT_EQ(m.files.count("/p/d.scm"), 0u);
    EXPECT_EQ(m.files.at("/p/e.scm"), "r5rs");
    EXPECT_EQ(LangMemory::load(), m);

    // Nothing remembered there: nothing written.
    fs::remove(file());
    EXPECT_FALSE(vandrel::move_remembered_languages(m, "/p/none", "/p/other"));
    EXPECT_FALSE(fs::exists(file()));
}

// Two windows sharing the configuration folder, each with the memory it
// loaded: one's choice never erases the other's, whichever writes last,
// and each takes on what the other saved.
TEST_F(RememberLanguage, TwoWindowsKeepEachOthersEntries) {
    LangMemory a = LangMemory::load();
    ASSERT_TRUE(vandrel::remember_language(a, "/p/pb.rkt", L::PrettyBig));
    LangMemory b = LangMemory::load();
    EXPECT_TRUE(vandrel::remember_language(b, "/p/winb.rkt", L::R5rs));
    EXPECT_TRUE(vandrel::remember_language(a, "/p/r5b.rkt", L::R5rs));
    EXPECT_TRUE(vandrel::remember_language(b, "/p/winb.rkt", L::R5rs));
    const std::map<fs::path, std::string> all = {
        {"/p/pb.rkt", "pretty-big"}, {"/p/winb.rkt", "r5rs"}, {"/p/r5b.rkt", "r5rs"}};
    EXPECT_EQ(LangMemory::load().files, all);
    EXPECT_EQ(a.files, (std::map<fs::path, std::string>{{"/p/pb.rkt", "pretty-big"}, {"/p/r5b.rkt", "r5rs"},
                                                         {"/p/winb.rkt", "r5rs"}}));
    EXPECT_EQ(b.files, all);

    // A level another window forgot stays forgotten; a move made in one
    // window keeps the other's entries.
    EXPECT_TRUE(vandrel::remember_language(b, "/p/pb.rkt", L::Module));
    EXPECT_TRUE(vandrel::move_remembered_languages(a, "/p/r5b.rkt", "/p/moved.rkt"));
    EXPECT_EQ(LangMemory::load().files,
              (std::map<fs::path, std::string>{{"/p/moved.rkt", "r5rs"}, {"/p/winb.rkt", "r5rs"}}));

    // refresh_language_memory takes what is on disk.
    LangMemory stale;
    vandrel::refresh_language_memory(stale);
    EXPECT_EQ(stale, LangMemory::load());
}

}  // namespace
