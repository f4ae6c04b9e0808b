// The completion model: the prefix before the caret, the fuzzy scorer and
// the ranking of buffer symbols and the shared word list.
#include <gtest/gtest.h>

#include "editor/completion.h"
#include "support/marked_buffer.h"

namespace vandrel::editor {
namespace {

// The expected numbers fit one scheme: a candidate starting with the query scores 1000 minus its
// length, so def against define gives 994. Otherwise points for the matched chars add up before
// the length comes off: wl against with-limit gives 60 - 10 = 50. An empty query scores 0, with no
// length taken off.
TEST(FuzzyScore, Cases) {
    struct Case {
        const char* query;
        const char* candidate;
        FuzzyScore expected;
    };
    const Case cases[] = {
        {"", "anything", {true, 0}},
        {"def", "define", {true, 994}},
        {"Def", "define", {true, 994}},
        {"wl", "with-limit", {true, 50}},
        {"dfn", "define", {true, 34}},
        {"de", "xdex", {true, 5 + 15 - 4}},
        {"zz", "define", {false, -6}},
        {"ÉT", "été", {true, 997}},
        {"բար", "ԲԱՐԵՎ", {true, 995}},  // Armenian capitals lowercase too
        {"i", "İx", {true, 1000 - 3}},   // İ lowercases to two chars
    };
    for (const Case& c : cases) EXPECT_EQ(fuzzy_score(c.query, c.candidate), c.expected) << c.query << " " << c.candidate;
}

// The number is the char where the token starts: 5 for bar in the second row. A token starting
// with a digit, or a caret in a string or comment, gives no prefix.
TEST(CompletionPrefix, Cases) {
    struct Case {
        const char* marked;
        std::optional<CompletionPrefix> expected;
    };
    const Case cases[] = {
        {"(def|", CompletionPrefix{1, "def"}},
        {"(foo bar|", CompletionPrefix{5, "bar"}},
        {"#:key|", CompletionPrefix{1, ":key"}},
        {"(1a|", std::nullopt},
        {"(|", std::nullopt},
        {"\"de|\"", std::nullopt},
        {"; de|", std::nullopt},
        {"abc|", CompletionPrefix{0, "abc"}},
    };
    for (const Case& c : cases) {
        Buffer b = test::marked_buffer(c.marked);
        EXPECT_EQ(completion_prefix(b), c.expected) << c.marked;
    }
}

std::vector<std::string> names(const std::vector<CompletionItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.name);
    return out;
}

TEST(RankCompletions, BufferCopyWinsAndShorterFirst) {
    // The first line and its break take 23 chars and the paren one more, so the typed def starts
    // at 24. By length def-zz would score 994 against 993 for default, yet it is expected last:
    // buffer symbols go ahead of list words here.
    Buffer b = test::marked_buffer("(define (default x) x)\n(def|");
    const std::vector<std::string> words = {"define", "def-zz"};
    const auto items = rank_completions(b, 24, "def", words);
    ASSERT_EQ(names(items), (std::vector<std::string>{"define", "default", "def-zz"}));
    // define is both in the buffer and in the word list; the flag tells which copy was kept.
    EXPECT_TRUE(items[0].from_buffer);
    EXPECT_TRUE(items[1].from_buffer);
    EXPECT_FALSE(items[2].from_buffer);
}

TEST(RankCompletions, PrefixItselfAndTheWordBeingTypedAreNotOffered) {
    Buffer b = test::marked_buffer("(foo fo)\n(fo|");
    const auto items = rank_completions(b, 10, "fo", std::vector<std::string>{"fo", "fold"});
    EXPECT_EQ(names(items), (std::vector<std::string>{"foo", "fold"}));
}

TEST(RankCompletions, EmptyPrefixListsBufferSymbolsThenWordsCappedAtSixty) {
    Buffer b = test::marked_buffer("(bb a ccc)\n|");
    std::vector<std::string> words;
    // Counting from 100 keeps the names equally long, so text order and number order agree. Three
    // buffer symbols leave 57 of the 60 places, w100 to w156.
    for (int i = 0; i < 100; ++i) words.push_back("w" + std::to_string(100 + i));
    const auto items = rank_completions(b, 11, "", words);
    ASSERT_EQ(items.size(), kMaxCompletionItems);
    EXPECT_EQ(items[0].name, "a");
    EXPECT_EQ(items[1].name, "bb");
    EXPECT_EQ(items[2].name, "ccc");
    EXPECT_EQ(items[3].name, "w100");
    EXPECT_EQ(items.back().name, "w156");
}

}  // namespace
}  // namespace vandrel::editor
