// The gap buffer behind the editor's character copy, checked against a plain
// string through random edits that move the gap both ways and outgrow it.
#include "editor/char_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using vandrel::editor::CharBuffer;
using vandrel::editor::CharView;

std::u32string contents(CharView v) { return std::u32string(v.begin(), v.end()); }

std::u32string by_index(const CharBuffer& b) {
    std::u32string out;
    for (std::uint64_t i = 0; i < b.size(); ++i) out.push_back(b[i]);
    return out;
}

std::span<const char32_t> span_of(const std::u32string& s) { return {s.data(), s.size()}; }

TEST(CharBuffer, RandomEditsMatchAString) {
    std::mt19937 rng(7);
    CharBuffer b;
    b.reset(8);  // small, so the gap runs out again and again
    std::u32string model;
    for (int round = 0; round < 3000; ++round) {
        const std::uint64_t n = model.size();
        std::uint64_t start = n ? rng() % (n + 1) : 0;
        std::uint64_t end = start + (n > start ? rng() % std::min<std::uint64_t>(n - start + 1, 6) : 0);
        std::u32string with(rng() % 5, U'a');
        for (auto& c : with) c = static_cast<char32_t>(U'a' + rng() % 26 + (rng() % 7 == 0 ? 0x3b0 : 0));
        b.replace(start, end, span_of(with));
        model.replace(start, end - start, with);
        ASSERT_EQ(b.size(), model.size()) << round;
        if (round % 50 == 0) {
            ASSERT_EQ(contents(b.view()), model) << round;
            ASSERT_EQ(by_index(b), model) << round;
            ASSERT_EQ(b.view().substr(model.size() / 3, model.size()), model.substr(model.size() / 3)) << round;
        }
    }
    EXPECT_EQ(contents(b), model);
}

TEST(CharBuffer, ReplaceSpanningTheGapRemovesBothSides) {
    CharBuffer b;
    const std::u32string text = U"abcdefgh";
    b.append(span_of(text));
    const std::u32string x = U"X";
    b.replace(3, 3, span_of(x));  // gap after "abcX"
    b.replace(1, 6, {});          // "a" + "fgh"... across the gap: b c X d e
    EXPECT_EQ(contents(b.view()), U"afgh");
    b.replace(4, 99, span_of(x));  // past the end: clamped to an append
    EXPECT_EQ(contents(b.view()), U"afghX");
}

TEST(CharBuffer, SubstrReadsAcrossTheGap) {
    CharBuffer b;
    const std::u32string text = U"hello world";
    b.append(span_of(text));
    b.replace(5, 5, {});  // the gap now sits between "hello" and " world"
    const std::u32string comma = U",";
    b.replace(5, 5, span_of(comma));
    const CharView v = b.view();
    EXPECT_EQ(v.substr(3, 8), U"lo, w");
    EXPECT_EQ(v.substr(0, 99), U"hello, world");
    EXPECT_EQ(v.substr(9, 3), U"");
    EXPECT_EQ(v[5], U',');
    EXPECT_EQ(v[6], U' ');
}

TEST(CharBuffer, CopiesAreIndependentAndEqual) {
    CharBuffer a;
    const std::u32string text = U"(define x 1)";
    a.append(span_of(text));
    a.replace(8, 9, {});
    CharBuffer b = a;
    EXPECT_EQ(a, b);
    const std::u32string y = U"y";
    b.replace(0, 0, span_of(y));
    EXPECT_FALSE(a == b);
    EXPECT_EQ(contents(a), U"(define  1)");
    EXPECT_EQ(contents(b), U"y(define  1)");
    CharBuffer moved = std::move(b);
    EXPECT_EQ(contents(moved), U"y(define  1)");
}

TEST(CharBuffer, EditsWithinTheRoomKeepTheStorage) {
    CharBuffer b;
    b.reset(100);
    const std::u32string text(50, U'x');
    b.append(span_of(text));
    const void* storage = b.storage();
    const std::u32string two = U"ab";
    for (std::uint64_t at : {10u, 40u, 0u, 52u}) b.replace(at, at, span_of(two));
    EXPECT_EQ(b.storage(), storage);
    EXPECT_EQ(b.size(), 58u);
}

// One byte a character while the text has at most 128 distinct non-ASCII
// characters; the 129th, arriving in the middle of an insertion, moves the
// buffer to four bytes a character without losing what was there or where the
// gap was; a reset goes back to bytes.
TEST(CharBuffer, WidensOnceTheTableOfNonAsciiCharactersIsFull) {
    CharBuffer b;
    b.reset(1000);
    std::u32string model;
    for (char32_t c = 0; c < 128; ++c) model += {U'x', static_cast<char32_t>(0x3b0 + c), U'\n'};
    b.append(span_of(model));
    EXPECT_LT(b.storage_bytes(), 2000u);
    b.replace(10, 12, {});  // the gap stops in the middle
    model.erase(10, 2);
    EXPECT_EQ(contents(b), model);
    const std::u32string more = U"ab\U0001F600cd";
    b.replace(30, 31, span_of(more));
    model.replace(30, 1, more);
    EXPECT_EQ(contents(b), model);
    EXPECT_EQ(by_index(b), model);
    EXPECT_GE(b.storage_bytes(), 4 * b.size());
    b.replace(0, 0, span_of(more));
    model.insert(0, more);
    EXPECT_EQ(contents(CharBuffer(b)), model);
    b.reset(10);
    const std::u32string lambda = U"(λ (x) x)";
    b.append(span_of(lambda));
    EXPECT_EQ(contents(b), lambda);
    EXPECT_LT(b.storage_bytes(), 1000u);
}

}  // namespace
