#include "platform/utf8_text.h"

#include <gtest/gtest.h>

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8Text, ValidityAndLossyReplacement) {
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
    EXPECT_EQ(trim_white_space("a\xFF"), std::nullopt);
}

}  // namespace
