#include "projects/fuzzy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vandrel {
namespace {

struct Result {
    std::optional<std::uint32_t> score;  // sum over the atoms; none when one fails
    std::vector<std::uint32_t> positions;
};

Result run(std::string_view pattern_text, std::string_view candidate) {
    const FuzzyPattern pattern = FuzzyPattern::parse(pattern_text);
    FuzzyChars chars;
    FuzzyMatcher matcher;
    to_fuzzy_chars(candidate, chars);
    Result r;
    std::uint32_t total = 0;
    for (const FuzzyAtom& a : pattern.atoms) {
        auto s = matcher.match(a, chars, r.positions);
        if (!s) return {};
        total += *s;
    }
    r.score = total;
    return r;
}

bool matches(std::string_view p, std::string_view c) { return run(p, c).score.has_value(); }

TEST(FuzzyTest, WhichCandidatesMatch) {
    struct Case {
        const char* pattern;
        const char* candidate;
        bool match;
    } cases[] = {
        {"main", "src/main.rkt", true},
        {"smr", "src/main.rkt", true},
        {"mian", "src/main.rkt", false},
        {"Main", "main.rkt", false},       // an upper-case letter makes the word exact
        {"main", "MAIN.rkt", true},        // a lower-case word ignores case
        {"Main", "src/Main.rkt", true},
        {"cafe", "caf\u00e9.rkt", true},   // diacritics are dropped for a plain word
        {"cafe", "cafe\u0301.rkt", true},  // also when the accent is a combining mark
        {"caf\u00e9", "cafe.rkt", false},  // a word with diacritics keeps them
        {"caf\u00e9", "caf\u00e9.rkt", true},
        {"cafe\u0301", "caf\u00e9.rkt", true},  // the word is composed first
        {"src main", "src/main.rkt", true},
        {"main src", "src/main.rkt", true},  // words in any order
        {"src zzz", "src/main.rkt", false},  // every word must match
        {"x", "", false},
        {"", "abc", true},
    };
    for (const Case& c : cases) EXPECT_EQ(matches(c.pattern, c.candidate), c.match) << c.pattern << " in " << c.candidate;
}

TEST(FuzzyTest, TwoWordScoreIsTheSumOfTheWords) {
    const Result both = run("racket run", "Racket: Run");
    const Result first = run("racket", "Racket: Run");
    const Result second = run("run", "Racket: Run");
    ASSERT_TRUE(both.score && first.score && second.score);
    EXPECT_EQ(*both.score, *first.score + *second.score);
}

TEST(FuzzyTest, PositionsAreAscendingUniqueAndInsideTheCandidate) {
    for (const char* cand : {"src/main.rkt", "a/b/c/main-main.rkt", "mmmmaaaaiiiinnnn"}) {
        const Result r = run("main", cand);
        ASSERT_TRUE(r.score) << cand;
        ASSERT_EQ(r.positions.size(), 4u);
        for (std::size_t i = 0; i < r.positions.size(); ++i) {
            EXPECT_LT(r.positions[i], std::string_view(cand).size());
            if (i > 0) {
                EXPECT_LT(r.positions[i - 1], r.positions[i]);
            }
        }
    }
    // "é" as e plus a combining accent is one character, at the index of its e.
    const Result r = run("cafe", "xcafe\u0301.rkt");
    ASSERT_TRUE(r.score);
    EXPECT_EQ(r.positions, (std::vector<std::uint32_t>{1, 2, 3, 4}));
    // Code points, not bytes: "é" before the match takes one index.
    const Result after = run("rkt", "\u00e9/x.rkt");
    EXPECT_EQ(after.positions, (std::vector<std::uint32_t>{4, 5, 6}));
}

TEST(FuzzyTest, FindsTheBestAlignmentNotTheFirst) {
    // Greedy would take the m, a, i, n of "mxaxixn"; the run at the end is better.
    const Result r = run("main", "mxaxixn/main");
    ASSERT_TRUE(r.score);
    EXPECT_EQ(r.positions, (std::vector<std::uint32_t>{8, 9, 10, 11}));
}

TEST(FuzzyTest, ContiguousAndSegmentStartsScoreHigher) {
    EXPECT_GT(*run("main", "xmainx").score, *run("main", "xmxaxixnx").score);
    EXPECT_GT(*run("main", "src/main.rkt").score, *run("main", "domain/x.rkt").score);
    EXPECT_GT(*run("util", "lib/util.rkt").score, *run("util", "util/lib.rkt").score);  // the file name wins
}

TEST(FuzzyTest, EmptyAndHugeCandidatesNeitherCrashNorHang) {
    EXPECT_FALSE(matches("a", ""));
    std::string huge(10000, 'a');
    huge[5000] = '/';
    huge += "main";
    const auto start = std::chrono::steady_clock::now();
    const Result r = run("amain", huge);
    ASSERT_TRUE(r.score);
    EXPECT_EQ(r.positions.size(), 5u);
    for (std::size_t i = 1; i < r.positions.size(); ++i) EXPECT_LT(r.positions[i - 1], r.positions[i]);
    EXPECT_LT(r.positions.back(), huge.size());
    EXPECT_FALSE(matches("zz", huge));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(FuzzyTest, InvalidUtf8IsReadLossily) {
    const Result r = run("ab", std::string("\xff" "ab", 3));
    ASSERT_TRUE(r.score);
    EXPECT_EQ(r.positions, (std::vector<std::uint32_t>{1, 2}));
}

// A query narrows another when every candidate it matches, the other
// matches too; the palette then searches only the other's hits. Each pair
// marked as narrowing is checked against candidates chosen to break it.
TEST(FuzzyTest, NarrowingQueriesMatchNoCandidateTheWiderOneMisses) {
    struct Case {
        const char* wider;
        const char* narrower;
        bool narrows;
    } cases[] = {
        {"mai", "main", true},    {"main", "mai", false},       {"ma", "ma x", true},      {"ma x", "ma", false},
        {"ma", "mA", true},       {"mA", "ma", false},          {"Ma", "Mai", true},       {"caf", "caf\u00e9", true},
        {"caf\u00e9", "cafe", false}, {"cafe", "caf\u00e9", false}, {"a b", "b a", false},   {"a b", "a bc", true},
        {"", "x", true},          {"x", "", false},             {"x", "y", false},         {"src  m", "src ma", true},
    };
    const char* candidates[] = {"src/main.rkt", "mail.rkt", "MAIN.rkt", "Main/x.rkt", "mAin.rkt", "caf\u00e9.rkt",
                                "cafe.rkt", "CAF\u00c9.rkt", "b/a.rkt", "a/bc.rkt", "x", "y", "ma x", "mx"};
    for (const Case& c : cases) {
        const FuzzyPattern wider = FuzzyPattern::parse(c.wider);
        const FuzzyPattern narrower = FuzzyPattern::parse(c.narrower);
        EXPECT_EQ(fuzzy_narrows(wider, narrower), c.narrows) << c.wider << " / " << c.narrower;
        if (!c.narrows) continue;
        for (const char* cand : candidates)
            if (matches(c.narrower, cand)) {
                EXPECT_TRUE(matches(c.wider, cand)) << c.wider << " / " << c.narrower << " on " << cand;
            }
    }
}

// The palette stops matching once no candidate can beat the rows it holds,
// so no score may pass the bound.
TEST(FuzzyTest, NoScorePassesTheBound) {
    const std::string candidates[] = {"main", "m/a/i/n", "src/Main.rkt", "a-b_c.d/mainMain2", "M", "x/MAIN",
                                      std::string(3000, 'm'), "a/" + std::string(2000, 'x') + "/main"};
    for (const char* query : {"m", "main", "MAIN", "mA", "/m", "-b", "a b c"}) {
        const FuzzyPattern pattern = FuzzyPattern::parse(query);
        std::uint32_t bound = 0;
        for (const FuzzyAtom& a : pattern.atoms) bound += fuzzy_score_bound(a);
        for (const std::string& cand : candidates) {
            const Result r = run(query, cand);
            if (r.score) {
                EXPECT_LE(*r.score, bound) << query << " on " << cand.substr(0, 40);
            }
        }
    }
    // One letter at the start of a file name reaches it.
    EXPECT_EQ(run("m", "src/main.rkt").score, fuzzy_score_bound(FuzzyPattern::parse("m").atoms[0]));
}

}  // namespace
}  // namespace vandrel
