#include "projects/fuzzy.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A hang is caught by the test's own time-out, not by a clock here.
TEST(FuzzyTest, EmptyAndHugeCandidatesNeitherCrashNorHang) {
    EXPECT_FALSE(matches("a", ""));
    std::string huge(10000, 'a');
    huge[5000] = '/';
    huge += "main";
    const Result r = run("amain", huge);
    ASSERT_TRUE(r.score);
    EXPECT_EQ(r.positions.size(), 5u);
    for (std::size_t i = 1; i < r.positions.size(); ++i) EXPECT_LT(r.positions[i - 1], r.positions[i]);
    EXPECT_LT(r.positions.back(), huge.size());
    EXPECT_FALSE(matches("zz", huge));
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

// Varied candidates for the properties below: upper case, diacritics
// composed and not, separators, digits, a carriage return, invalid UTF-8,
// and one long enough to be matched greedily.
std::vector<std::string> varied_candidates() {
    std::vector<std::string> out = {"src/main.rkt", "Main/x.rkt", "lib/domain/x.rkt", "m/a/i/n.rkt", "mainMain2",
                                    "a-b_c.d/mAin", "caf\u00e9/Caf\u00c9.rkt", "cafe\u0301/x", "x/y\r\nmain",
                                    "main\r\n", "scribblings/pict-3.scrbl", "SCRBL/Pict", "/lead/ing", "trail/",
                                    std::string("bad\xff/main\xfe.rkt"), "a b/c d", "\u00fc/u/\u00dc.rkt", "12/ab3C",
                                    "", "m", std::string(1500, 'm') + "/main" + std::string(300, 'a')};
    return out;
}

const char* const kVariedQueries[] = {"m", "main", "Main", "mA", "MAIN", "scrbl", "pict", "s p", "cafe", "caf\u00e9",
                                      "u", "\u00fc", "/l", "-b", "d/m", "3c", "C", "b c", "aaa", "rkt main", "zz"};

// Where the palette skips the matcher on a bound, no score may pass it:
// each candidate's bound, on the converted text and on the bytes, is at
// least its score, and fails exactly when the atom does not match.
TEST(FuzzyTest, NoScorePassesACandidatesBound) {
    FuzzyChars chars;
    FuzzyMatcher matcher;
    std::vector<std::uint32_t> positions;
    std::size_t bytewise = 0;
    for (const char* query : kVariedQueries)
        for (const FuzzyAtom& atom : FuzzyPattern::parse(query).atoms) {
            const FuzzyAsciiAtom ascii = FuzzyAsciiAtom::of(atom);
            for (const std::string& cand : varied_candidates()) {
                to_fuzzy_chars(cand, chars);
                positions.clear();
                const auto score = FuzzyMatcher().match(atom, chars, positions);
                const auto bound = matcher.score_bound(atom, chars);
                const std::string where = std::string(query) + " on " + cand.substr(0, 40);
                ASSERT_EQ(bound.has_value(), score.has_value()) << where;
                if (score) {
                    EXPECT_GE(*bound, *score) << where;
                }
                const bool plain = std::all_of(cand.begin(), cand.end(),
                                               [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
                if (!ascii.usable || !plain) continue;
                ++bytewise;
                EXPECT_EQ(fuzzy_ascii_may_match(ascii, cand), fuzzy_may_match(atom, cand)) << where;
                const auto on_bytes = fuzzy_ascii_score_bound(ascii, cand);
                ASSERT_EQ(on_bytes.has_value(), score.has_value()) << where;
                if (score) {
                    EXPECT_GE(*on_bytes, *score) << where;
                }
            }
        }
    EXPECT_GT(bytewise, 100u);
    // Where a character has one place, the bound is the score itself.
    FuzzyChars one;
    to_fuzzy_chars("src/main.rkt", one);
    const FuzzyAtom main_atom = FuzzyPattern::parse("main").atoms[0];
    EXPECT_EQ(matcher.score_bound(main_atom, one), FuzzyMatcher().match(main_atom, one, positions));
    EXPECT_EQ(fuzzy_ascii_score_bound(FuzzyAsciiAtom::of(main_atom), "src/main.rkt"),
              FuzzyMatcher().match(main_atom, one, positions));
    // Atoms the bytes cannot serve.
    EXPECT_FALSE(FuzzyAsciiAtom::of(FuzzyPattern::parse("caf\u00e9").atoms[0]).usable);
    EXPECT_FALSE(FuzzyAsciiAtom::of(FuzzyPattern::parse(std::string(65, 'a')).atoms[0]).usable);
    EXPECT_TRUE(FuzzyAsciiAtom::of(FuzzyPattern::parse(std::string(64, 'a')).atoms[0]).usable);
}

// The masks let the palette pass over a text unread, so they must never
// turn away a text the matcher matches.
TEST(FuzzyTest, MasksNeverRejectAMatch) {
    std::size_t rejected = 0;
    for (const char* query : kVariedQueries) {
        const FuzzyPattern pattern = FuzzyPattern::parse(query);
        for (const std::string& cand : varied_candidates()) {
            const std::uint64_t text_mask = fuzzy_text_mask(cand);
            bool may = true;
            for (const FuzzyAtom& a : pattern.atoms) may = may && fuzzy_mask_may_match(fuzzy_atom_mask(a), text_mask);
            if (matches(query, cand)) {
                EXPECT_TRUE(may) << query << " on " << cand.substr(0, 40);
            }
            rejected += may ? 0 : 1;
        }
    }
    EXPECT_GT(rejected, 20u);  // and they do turn texts away
}

TEST(FuzzyTest, PackedTextsKeepEachTextRepaired) {
    FuzzyTexts texts;
    texts.push_back("src/main.rkt");
    texts.push_back("");
    texts.push_back(std::string("bad\xff.rkt"));
    texts.push_back("caf\u00e9");
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts.text(0), "src/main.rkt");
    EXPECT_EQ(texts.text(1), "");
    EXPECT_EQ(texts.text(2), "bad\uFFFD.rkt");
    EXPECT_EQ(texts.text(3), "caf\u00e9");
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts.masks[i], fuzzy_text_mask(texts.text(i))) << i;
}

}  // namespace
}  // namespace vandrel
