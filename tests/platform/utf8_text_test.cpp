/*
 * Feeds valid, broken and cut-off byte strings to the vandrel::utf8 functions and compares exact
 * results. Two ways of handling bad input run through the tables: lossy and decode_lossy put one
 * U+FFFD for a cut-short sequence, while decode_bytewise puts one for each of its bytes. The
 * trimming functions differ in the same spirit: trim_white_space gives up on invalid text, and
 * trim, trim_start and trim_end stop at it.
 */
#include "platform/utf8_text.h"

#include <gtest/gtest.h>

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8Text, ValidityAndLossyReplacement) {
    // A sequence that begins correctly and breaks off counts as one error, so E2 82 gives one
    // replacement. Bytes that can never begin a valid character are replaced singly, so ED A0 80
    // gives three.
    struct Case {
        std::string in;
        bool valid;
        std::string lossy;
    };
    const Case cases[] = {
        {"", true, ""},
        {"plain.rkt", true, "plain.rkt"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"caf\xE9.rkt", false, "caf" + R + ".rkt"},               // Latin-1 byte
        {"\xC0\xAF", false, R + R},                                // overlong "/"
        {"\xED\xA0\x80", false, R + R + R},                        // surrogate half
        {"\xF4\x90\x80\x80", false, R + R + R + R},                // past U+10FFFF
        {"a\xE2\x82", false, "a" + R},                             // cut short: one replacement
        {"\xE2\x82" "b", false, R + "b"},
        {"\xF0\x9F\x98", false, R},
        {"\x80\x80", false, R + R},                                // stray continuation bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vandrel::utf8::is_valid(c.in), c.valid) << c.in;
        EXPECT_EQ(vandrel::utf8::lossy(c.in), c.lossy) << c.in;
    }
}

TEST(Utf8Text, DecodeAdvancesOnlyOnSuccess) {
    // CE BB is one two-byte character, so the index goes from 0 to 2. FF cannot start a character,
    // so the index stays at 2 and the caller must step over the byte itself.
    std::string s = "\xCE\xBB\xFF";
    size_t i = 0;
    EXPECT_EQ(vandrel::utf8::decode(s, i), U'\u03BB');
    EXPECT_EQ(i, 2u);
    EXPECT_EQ(vandrel::utf8::decode(s, i), std::nullopt);
    EXPECT_EQ(i, 2u);
    i = 3;
    EXPECT_EQ(vandrel::utf8::decode(s, i), std::nullopt);  // at the end
}

TEST(Utf8Text, TrimWhiteSpaceIsStrictAboutUtf8) {
    using vandrel::utf8::trim_white_space;
    EXPECT_EQ(trim_white_space(" \t1.2.3\n"), "1.2.3");
    EXPECT_EQ(trim_white_space("\u00A0\u3000x y\u2029"), "x y");  // no-break and ideographic spaces count
    EXPECT_EQ(trim_white_space(" \n "), "");
    // The result is nullopt although there is no space to trim: the whole text must be valid.
    EXPECT_EQ(trim_white_space("a\xFF"), std::nullopt);
}

TEST(Utf8Text, TheTwoReplacementRules) {
    using vandrel::utf8::decode_bytewise;
    using vandrel::utf8::decode_lossy;
    struct Case {
        std::string in;
        std::u32string per_sequence;  // the buffer and the text layout
        std::u32string per_byte;      // Racket's reader
    };
    const Case cases[] = {
        {"a\xCE\xBB\xF0\x9F\x98\x80", U"a\u03BB\U0001F600", U"a\u03BB\U0001F600"},
        {"a\xE2\x82" "b", U"a\uFFFDb", U"a\uFFFD\uFFFDb"},       // cut short
        {"\xF0\x9F\x98", U"\uFFFD", U"\uFFFD\uFFFD\uFFFD"},
        {"\xC0\xAF", U"\uFFFD\uFFFD", U"\uFFFD\uFFFD"},           // overlong: never a prefix
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", U"\uFFFD\uFFFD\uFFFD"},  // surrogate half
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_lossy(c.in), c.per_sequence) << c.in;
        EXPECT_EQ(decode_bytewise(c.in), c.per_byte) << c.in;
        // Repairing the bytes first and decoding afterwards must give as many characters as
        // decoding directly, or positions counted in one form would not fit the other.
        EXPECT_EQ(decode_lossy(c.in).size(), decode_lossy(vandrel::utf8::lossy(c.in)).size()) << c.in;
    }
    // The length counts characters, with the cut-short E2 82 as one: "a", the broken pair and "b"
    // make three characters in four bytes.
    EXPECT_EQ(vandrel::utf8::prefix("a\xE2\x82" "bc", 3), "a\xE2\x82" "b");
}

TEST(Utf8Text, EncodingReplacesWhatIsNoScalarValue) {
    EXPECT_EQ(vandrel::utf8::encode(U"a\u03BB\U0001F600"), "a\xCE\xBB\xF0\x9F\x98\x80");
    // D800 is a surrogate and 110000 lies just past the last code point, so each becomes one
    // replacement.
    EXPECT_EQ(vandrel::utf8::encode(std::u32string{0xD800, 0x110000}), R + R);
}

TEST(Utf8Text, TrimStopsAtBadBytes) {
    using vandrel::utf8::trim;
    using vandrel::utf8::trim_end;
    using vandrel::utf8::trim_start;
    EXPECT_EQ(trim("\u3000 x y\u00A0\n"), "x y");
    EXPECT_EQ(trim_start(" \xFF "), "\xFF ");
    // The space and U+2029 at the end go, then the incomplete E2 82 stops the trimming, which
    // keeps the space at the front.
    EXPECT_EQ(trim_end(" \xE2\x82 \u2029"), " \xE2\x82");
    EXPECT_EQ(trim("\xC0\xA0x\xC0\xA0"), "\xC0\xA0x\xC0\xA0");  // an overlong space is no space
    EXPECT_EQ(trim(" \t\n"), "");
}

}  // namespace
