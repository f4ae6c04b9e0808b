// The token list with a gap against a plain vector doing the same splices:
// positions after a splice move by its delta, partners keep their distance,
// and the gap moving back and forth, widening over a range or growing past
// its spare room never shows in what readers get.
#include <gtest/gtest.h>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "editor/tokens.h"

namespace vandrel::editor {
namespace {

// A token's ends are char positions: written from and read as a bare
// integer, a count or a line index, they don't compile.
template <class V>
concept StartTakes = requires(Token t, V v) { t.start = v; };
template <class V>
concept EndTakes = requires(Token t, V v) { t.end = v; };
template <class V>
concept StartReadsAs = requires(Token t) { V{t.start}; };
static_assert(StartTakes<CharPos> && !StartTakes<std::uint64_t> && !StartTakes<int> && !StartTakes<CharCount> &&
              !StartTakes<LineIndex>);
static_assert(EndTakes<CharPos> && !EndTakes<std::uint64_t> && !EndTakes<CharCount>);
static_assert(StartReadsAs<CharPos> && !StartReadsAs<std::uint64_t> && !StartReadsAs<std::size_t> &&
              !StartReadsAs<LineIndex>);
static_assert(std::same_as<decltype(Token{}.end - Token{}.start), CharCount>);
static_assert(std::same_as<decltype(std::declval<const TokenList&>()[0].start), CharPos>);
static_assert(std::same_as<decltype(std::declval<const TokenView&>()[0].end), CharPos>);

// `count` tokens of one char each, two chars apart, some of them paired.
std::vector<Token> numbered(std::size_t count, std::uint64_t first_start, std::uint32_t partner_span) {
    std::vector<Token> out;
    for (std::size_t i = 0; i < count; ++i) {
        Token t;
        t.start = CharPos{first_start + 2 * i};
        t.end = t.start + CharCount{1 + i % 3};
        t.kind = static_cast<TokenKind>(i % kTokenKindCount);
        t.depth = static_cast<std::uint16_t>(i % 7);
        t.mismatch = i % 5 == 0;
        t.cls = static_cast<HighlightClass>(i % kHighlightClassCount);
        if (partner_span > 0 && i % 4 == 0 && i + partner_span < count) t.partner = static_cast<std::uint32_t>(i + partner_span);
        if (partner_span > 0 && i % 4 == 0 && i >= partner_span) t.partner = static_cast<std::uint32_t>(i - partner_span);
        out.push_back(t);
    }
    return out;
}

// What a splice means, done on a plain vector.
void model_splice(std::vector<Token>& v, std::size_t from, std::size_t to, const std::vector<Token>& with,
                  std::int64_t delta) {
    to = std::min(to, v.size());
    from = std::min(from, to);
    const std::int64_t shift = static_cast<std::int64_t>(with.size()) - static_cast<std::int64_t>(to - from);
    std::vector<Token> out(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(from));
    out.insert(out.end(), with.begin(), with.end());
    for (std::size_t i = to; i < v.size(); ++i) {
        Token t = v[i];
        t.start = CharPos{static_cast<std::uint64_t>(static_cast<std::int64_t>(t.start.value) + delta)};
        t.end = CharPos{static_cast<std::uint64_t>(static_cast<std::int64_t>(t.end.value) + delta)};
        if (t.partner) t.partner = static_cast<std::uint32_t>(static_cast<std::int64_t>(*t.partner) + shift);
        out.push_back(t);
    }
    v = std::move(out);
}

std::string first_difference(const TokenList& got, const std::vector<Token>& want) {
    if (got.size() != want.size()) return "count " + std::to_string(got.size()) + " vs " + std::to_string(want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const Token g = got[i];
        if (g == want[i]) continue;
        std::ostringstream o;
        o << "token " << i << ": got " << g.start.value << ".." << g.end.value << " partner "
          << (g.partner ? std::to_string(*g.partner) : "-") << ", want " << want[i].start.value << ".." << want[i].end.value
          << " partner " << (want[i].partner ? std::to_string(*want[i].partner) : "-");
        return o.str();
    }
    return {};
}

TEST(TokenList, ReadsBackWhatItWasBuiltFrom) {
    const std::vector<Token> tokens = numbered(50, 3, 5);
    const TokenList list(tokens);
    EXPECT_EQ(first_difference(list, tokens), "");
    EXPECT_EQ(list.to_vector(), tokens);
    std::vector<Token> iterated(list.begin(), list.end());
    EXPECT_EQ(iterated, tokens);
    EXPECT_TRUE(TokenList().empty());
    EXPECT_TRUE(TokenList(std::vector<Token>{}).empty());
}

TEST(TokenList, SplicesMatchAPlainVector) {
    struct Step {
        const char* name;
        std::size_t from, to, inserted;
        std::int64_t delta;
    };
    // In order, on one list: each step starts where the gap was left by the one before.
    const Step steps[] = {
        {"replace in the middle", 100, 102, 3, 4},
        {"again right after it (the gap's end)", 103, 104, 1, -1},
        {"right before it (the gap's start)", 102, 103, 0, -2},
        {"far before", 5, 6, 2, 7},
        {"far after", 180, 190, 0, -20},
        {"at the very start", 0, 0, 4, 8},
        {"at the very end", 1000, 1000, 3, 0},
        {"a range around the gap", 150, 170, 5, -9},
        {"more than the spare room", 60, 61, 3000, 6000},
        {"delete nearly all", 1, 3000, 0, -6000},
    };
    std::vector<Token> model = numbered(200, 0, 9);
    TokenList list(model);
    std::uint64_t stamp = 10'000;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        std::vector<Token> with = numbered(s.inserted, stamp, 0);
        for (std::size_t j = 0; j + 1 < with.size(); j += 2) {  // new pairs, as indices after the splice
            with[j].partner = static_cast<std::uint32_t>(std::min(s.from, model.size()) + j + 1);
            with[j + 1].partner = static_cast<std::uint32_t>(std::min(s.from, model.size()) + j);
        }
        stamp += 10'000;
        model_splice(model, s.from, s.to, with, s.delta);
        list.splice(s.from, s.to, with, s.delta);
        ASSERT_EQ(first_difference(list, model), "");
    }
}

// A whole-text lex reserves room on an estimate and appends: the room it
// did not use is given back, and the list still grows and reads back right.
TEST(TokenList, ShrinkingGivesBackTheEstimatesRoomAndKeepsTheTokens) {
    std::vector<Token> model = numbered(5000, 0, 7);
    TokenList list;
    list.reserve(40'000);
    for (std::size_t at = 0; at < model.size(); at += 1000)
        list.splice(list.size(), list.size(), std::span(model).subspan(at, 1000), 0);
    ASSERT_EQ(first_difference(list, model), "");
    const std::size_t reserved = list.storage_bytes();
    list.shrink_to_fit();
    EXPECT_EQ(list.storage_bytes(), TokenList(model).storage_bytes());
    EXPECT_LT(list.storage_bytes(), reserved / 4);
    EXPECT_EQ(first_difference(list, model), "");

    // Past the kept spare room, in the middle: the store grows again.
    const std::vector<Token> with = numbered(3000, 50'000, 0);
    model_splice(model, 2500, 2510, with, 9000);
    list.splice(2500, 2510, with, 9000);
    EXPECT_EQ(first_difference(list, model), "");
    const TokenList copy = list;
    EXPECT_EQ(first_difference(copy, model), "");
}

TEST(TokenList, RandomSplicesAndWritesMatchAPlainVector) {
    std::mt19937 rng(7);
    auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(rng); };
    std::vector<Token> model = numbered(300, 0, 6);
    TokenList list(model);
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        if (pick(4) == 0 && !model.empty()) {
            // A write, as the bracket pass makes, anywhere (before or after the gap).
            const std::size_t i = pick(model.size() - 1);
            Token t = model[i];
            t.depth = static_cast<std::uint16_t>(step);
            t.cls = HighlightClass::Error;
            t.partner = pick(1) ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(pick(model.size() - 1)))
                                : std::nullopt;
            model[i] = t;
            list.set(i, t);
        } else {
            const std::size_t from = pick(model.size());
            const std::size_t to = std::min(model.size(), from + pick(6));
            const std::int64_t delta = static_cast<std::int64_t>(pick(40)) - 20;
            const std::vector<Token> with = numbered(pick(5), 50'000 + 10 * static_cast<std::uint64_t>(step), 0);
            model_splice(model, from, to, with, delta);
            list.splice(from, to, with, delta);
        }
        ASSERT_EQ(first_difference(list, model), "");
    }
    // A copy reads the same and is independent of the original.
    TokenList copy = list;
    EXPECT_TRUE(copy == list);
    copy.splice(0, 1, {}, -1);
    EXPECT_EQ(first_difference(list, model), "");
}

// Tokens whose fields do not fit the compact record (a long string, a far
// partner, a partner that is the token itself, positions near and past the
// 32-bit range) read back, survive splices around them, and a list whose text
// grows past 2 Gi chars keeps every position.
TEST(TokenList, TokensOutsideTheCompactRecordReadBackThroughSplices) {
    std::vector<Token> model = numbered(40, 0, 3);
    model[5].end = model[5].start + CharCount{70'000};  // a long block comment
    for (std::size_t i = 6; i < model.size(); ++i) {
        model[i].start += CharCount{70'000};
        model[i].end += CharCount{70'000};
    }
    model[8].partner = 8;  // itself: must not read as "none"
    model[9].partner = 1'000'000;  // far beyond the list
    model[10].depth = 65'535;
    TokenList list(model);
    ASSERT_EQ(first_difference(list, model), "");
    struct Step {
        const char* name;
        std::size_t from, to;
        std::int64_t delta;
    };
    const Step steps[] = {
        {"replace the long token", 5, 6, -69'000},
        {"delete around the self partner", 7, 9, 5},
        {"grow the text past 2 Gi chars", 2, 2, std::int64_t{3} << 30},
        {"an edit after that", 20, 21, 17},
        {"shrink back below", 1, 1, -(std::int64_t{3} << 30)},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        std::vector<Token> with = numbered(2, 200, 0);
        with[1].end = with[1].start + CharCount{100'000};
        model_splice(model, s.from, s.to, with, s.delta);
        list.splice(s.from, s.to, with, s.delta);
        ASSERT_EQ(first_difference(list, model), "");
        TokenList copy = list;
        ASSERT_EQ(first_difference(copy, model), "");
    }
    Token far = model.back();
    far.end = far.start + CharCount{std::uint64_t{1} << 33};
    model.back() = far;
    list.set(model.size() - 1, far);
    EXPECT_EQ(first_difference(list, model), "");
}

}  // namespace
}  // namespace vandrel::editor
