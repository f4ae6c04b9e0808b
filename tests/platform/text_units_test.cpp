/*
 * Checks, mostly while compiling, that character positions, character counts, line indexes and
 * byte offsets cannot be mixed up. Concepts turn the question of whether an expression compiles
 * into a true or false value, and the static_asserts demand true for meaningful operations and
 * false for the rest. The same technique is applied to the rope's methods and to
 * utf8_byte_of_char, so loosening a parameter type there stops this test from building. Two
 * runtime tests then confirm that arithmetic and ordering give the same numbers as plain integers.
 */
#include "platform/text_units.h"

#include <gtest/gtest.h>

#include <concepts>
#include <cstdint>
#include <string_view>
#include <utility>
#include <type_traits>

#include "platform/rope.h"

namespace {

using vandrel::ByteOffset;
using vandrel::CharCount;
using vandrel::CharPos;
using vandrel::LineIndex;
using vandrel::Rope;

// An expression that does not compile makes the concept false instead of stopping the build, which
// is what lets a forbidden sum be asserted.
template <class A, class B>
concept Addable = requires(A a, B b) { a + b; };
template <class A, class B>
concept Subtractable = requires(A a, B b) { a - b; };
template <class A, class B>
concept Comparable = requires(A a, B b) {
    // Both operators have to compile for the concept to hold.
    a == b;
    a < b;
};

// Integers become units only when asked; units never become integers or each other.
template <class T>
constexpr bool kSealed = !std::is_convertible_v<int, T> && !std::is_convertible_v<std::uint64_t, T> &&
                         !std::is_convertible_v<T, std::uint64_t> && !std::is_convertible_v<T, bool> &&
                         std::is_constructible_v<T, std::uint64_t>;
static_assert(kSealed<CharPos> && kSealed<CharCount> && kSealed<LineIndex> && kSealed<ByteOffset>);

// Convertibility is one-way, so both directions are asserted for every pair listed.
static_assert(!std::is_convertible_v<CharPos, LineIndex> && !std::is_convertible_v<LineIndex, CharPos>);
static_assert(!std::is_convertible_v<CharPos, CharCount> && !std::is_convertible_v<CharCount, CharPos>);
static_assert(!std::is_convertible_v<CharPos, ByteOffset> && !std::is_convertible_v<ByteOffset, CharPos>);

// The sums that mean something, with their result types.
static_assert(std::same_as<decltype(CharPos{} + CharCount{}), CharPos>);
static_assert(std::same_as<decltype(CharCount{} + CharPos{}), CharPos>);
static_assert(std::same_as<decltype(CharPos{} - CharCount{}), CharPos>);
// Two positions differ by a count, while moving a position by a count gives a position again.
static_assert(std::same_as<decltype(CharPos{} - CharPos{}), CharCount>);
static_assert(std::same_as<decltype(CharCount{} + CharCount{}), CharCount>);
static_assert(std::same_as<decltype(LineIndex{} + 1), LineIndex>);
// Line differences come out as bare integers, unlike character differences, which keep the type
// CharCount.
static_assert(std::same_as<decltype(LineIndex{} - LineIndex{}), std::uint64_t>);
static_assert(std::same_as<decltype(ByteOffset{} - ByteOffset{}), std::size_t>);

// ... and the ones that don't.
static_assert(!Addable<CharPos, CharPos>);
// CharPos can be built from an integer on request, but an int operand must not be turned into one
// silently.
static_assert(!Addable<CharPos, int>);
static_assert(!Addable<CharPos, LineIndex>);
static_assert(!Addable<LineIndex, CharCount>);
static_assert(!Addable<LineIndex, LineIndex>);
static_assert(!Addable<ByteOffset, CharCount>);
// Subtraction is one-sided: a position minus a count is allowed, a count minus a position is not.
static_assert(!Subtractable<CharCount, CharPos>);
static_assert(!Subtractable<CharPos, int>);
static_assert(!Subtractable<CharPos, ByteOffset>);
static_assert(!Comparable<CharPos, CharCount>);
static_assert(!Comparable<CharPos, LineIndex>);
static_assert(!Comparable<CharPos, std::uint64_t>);
static_assert(!Comparable<ByteOffset, CharPos>);

// The rope's boundary takes and gives the units, not bare integers.
template <class R, class P>
concept CharAtTakes = requires(const R& r, P p) { r.char_at(p); };
template <class R, class P>
concept CharToLineTakes = requires(const R& r, P p) { r.char_to_line(p); };
template <class R, class L>
concept LineToCharTakes = requires(const R& r, L l) { r.line_to_char(l); };
// Takes a non-const rope because replace edits it; the query concepts around it use const
// references, so they also require those methods to be const.
template <class R, class P>
concept ReplaceTakes = requires(R& r, P p) { r.replace(p, p, U""); };
template <class R, class P>
concept SliceTakes = requires(const R& r, P p) { r.slice_utf8(p, p); };
// Brace initialization would accept an explicit conversion operator too, so a false result rules
// out more than an implicit conversion.
template <class R>
concept LengthIsBare = requires(const R& r) { std::uint64_t{r.len_chars()}; };
template <class P>
concept ByteOfCharTakes = requires(std::string_view s, P p) { vandrel::utf8_byte_of_char(s, p); };

// CharCount is refused along with the bare integer: a length does not pass for a position.
static_assert(CharAtTakes<Rope, CharPos> && !CharAtTakes<Rope, std::size_t> && !CharAtTakes<Rope, CharCount>);
static_assert(CharToLineTakes<Rope, CharPos> && !CharToLineTakes<Rope, std::size_t> &&
              !CharToLineTakes<Rope, LineIndex>);
static_assert(LineToCharTakes<Rope, LineIndex> && !LineToCharTakes<Rope, std::size_t> &&
              !LineToCharTakes<Rope, CharPos>);
static_assert(ReplaceTakes<Rope, CharPos> && !ReplaceTakes<Rope, std::size_t> && !ReplaceTakes<Rope, ByteOffset>);
static_assert(SliceTakes<Rope, CharPos> && !SliceTakes<Rope, int>);
static_assert(!LengthIsBare<Rope>);
static_assert(ByteOfCharTakes<CharPos> && !ByteOfCharTakes<ByteOffset> && !ByteOfCharTakes<std::size_t>);
// declval names a const Rope inside decltype without building one, so just the return types are
// examined.
static_assert(std::same_as<decltype(std::declval<const Rope&>().char_to_line(CharPos{})), LineIndex>);
static_assert(std::same_as<decltype(std::declval<const Rope&>().line_to_char(LineIndex{})), CharPos>);

TEST(TextUnits, ArithmeticKeepsTheValues) {
    const CharPos p{10};
    const CharCount n{3};
    EXPECT_EQ((p + n).value, 13u);
    EXPECT_EQ((n + p).value, 13u);
    EXPECT_EQ((p - n).value, 7u);
    EXPECT_EQ((CharPos{25} - p).value, 15u);
    // 3 + 4 - 2 leaves 5, read here through get() instead of value.
    EXPECT_EQ((n + CharCount{4} - CharCount{2}).get(), 5u);

    CharPos q = p;
    q += n;
    EXPECT_EQ(q.value, 13u);
    // Goes 10 + 3 = 13, then down to exactly 0, the lowest value; two increments and a decrement
    // leave 1.
    q -= CharCount{13};
    EXPECT_EQ(q.value, 0u);
    ++q;
    ++q;
    --q;
    EXPECT_EQ(q, CharPos{1});
    EXPECT_EQ(vandrel::pos_after(CharCount{8}), CharPos{8});

    LineIndex l{4};
    EXPECT_EQ((l + 2).value, 6u);
    EXPECT_EQ((l - 4).value, 0u);
    EXPECT_EQ(LineIndex{9} - l, 5u);
    ++l;
    EXPECT_EQ(l.get(), 5u);

    const ByteOffset b{7};
    EXPECT_EQ((b + 5).value, 12u);
    EXPECT_EQ((b - 2).value, 5u);
    EXPECT_EQ(ByteOffset{20} - b, 13u);
}

TEST(TextUnits, OrderFollowsTheValues) {
    struct Case {
        std::uint64_t a, b;
    };
    // The last pair sets the largest 64-bit value against 0. A signed comparison would see -1 and
    // reverse the order.
    for (const Case c : {Case{0, 0}, Case{1, 2}, Case{2, 1}, Case{~0ull, 0}}) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        // The expected result comes from comparing the raw integers, so equal, smaller and larger
        // pairs need no table of answers.
        EXPECT_EQ(CharPos{c.a} < CharPos{c.b}, c.a < c.b);
        EXPECT_EQ(CharPos{c.a} == CharPos{c.b}, c.a == c.b);
        EXPECT_EQ(CharCount{c.a} >= CharCount{c.b}, c.a >= c.b);
        EXPECT_EQ(LineIndex{c.a} > LineIndex{c.b}, c.a > c.b);
        EXPECT_EQ(ByteOffset{c.a} <= ByteOffset{c.b}, c.a <= c.b);
    }
}

}  // namespace
