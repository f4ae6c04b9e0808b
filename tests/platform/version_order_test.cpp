/*
 * Checks how version texts are parsed and which of two counts as newer. parse_version splits a
 * text into major, minor, patch and pre-release identifiers, or gives nothing; version_newer(a, b)
 * says whether a ranks strictly above b. Equal versions and texts that do not parse both give
 * false, so a false answer does not mean that b is newer.
 */
#include "platform/version_order.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vandrel::parse_version;
using vandrel::version_newer;

struct OrderCase {
    const char* a;
    const char* b;
    // The expected answer to "is a newer than b", in that order.
    bool newer;
};

TEST(VersionNewer, PrecedenceTable) {
    // Pre-release identifiers are compared one by one: numbers by value, so 11 beats 9; text by
    // bytes, so "rc-2" beats "rc-10"; and text above numbers. If one list is the start of the
    // other, the longer ranks higher, but having no list at all ranks highest.
    const OrderCase cases[] = {
        {"1.0.0-beta.11", "1.0.0-beta.9", true},
        {"1.0.0", "1.0.0-beta.11", true},
        {"1.0.0-rc.1", "1.0.0-beta.11", true},
        {"1.0.0-beta", "1.0.0-beta.1", false},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", false},
        {"v1.2.3", "1.2.3+build.5", false},
        {"1.2.3+build.5", "v1.2.3", false},
        {"1.2.10", "1.2.9", true},
        {"1.2", "0.0.1", false},
        {"2.0.0", "1.99.99", true},
        {"1.3.0", "1.2.99", true},
        {"1.2.3", "1.2.3", false},
        {"1.2.3-", "1.2.3-0", true},   // the empty identifier is text, above numeric 0
        {"1.2.3", "1.2.3-", true},
        {"1.0.0-01", "1.0.0-1", false},
        {"1.0.0-1", "1.0.0-01", false},
        {"1.0.0-a..b", "1.0.0-a.b", false},  // empty text sorts before "b"
        {"1.0.0-a.b", "1.0.0-a..b", true},
        {"1.0.0-rc-2", "1.0.0-rc-10", true},  // one text identifier each, compared by bytes
        {"1.0.0+a-b", "1.0.0-zzz", true},     // the "-" lies in the build metadata
        {"1.0.0-99999999999999999999", "1.0.0-5", true},  // too big for 64 bits: text
        {"1.0.0-5", "1.0.0-99999999999999999999", false},
        {"vv1.0.1", "1.0.0", true},
        {"V1.2.3", "0.0.0", false},
        {"1.2.3.", "0.0.0", false},
        {"1.2.3.4", "0.0.0", false},
        {"0.0.0", "V1.2.3", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(version_newer(c.a, c.b), c.newer);
    }
}

// A strict order: never both directions at once.
TEST(VersionNewer, NeverHoldsBothWays) {
    const char* texts[] = {"1.0.0", "1.0.0-beta.11", "1.0.0-beta.9", "1.0.0-", "1.0.0-0", "1.0.0-a..b",
                           "1.0.0-rc.1", "v1.0.0", "1.0.0-01", "1.0.0-1", "1.0.1", "0.9.9"};
    // The 12 texts give 144 ordered pairs, each text with itself included. Both answers may be
    // false, as for "1.0.0" and "v1.0.0".
    for (const char* a : texts)
        for (const char* b : texts) {
            SCOPED_TRACE(std::string(a) + " vs " + b);
            EXPECT_FALSE(version_newer(a, b) && version_newer(b, a));
        }
}

TEST(ParseVersion, TrimsPrefixesAndSplitsIdentifiers) {
    auto v = parse_version(" \t1.0.0-beta.11\n");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 0u);
    EXPECT_EQ(v->patch, 0u);
    // The elements are string views and own no characters; the literals parsed here outlive them.
    EXPECT_EQ(v->pre, (std::vector<std::string_view>{"beta", "11"}));

    // Leading zeros and repeated "v" are accepted, and the build metadata does not turn up among
    // the pre-release identifiers.
    auto leading_zeros = parse_version("vv01.002.3+meta.data");
    ASSERT_TRUE(leading_zeros);
    EXPECT_EQ(leading_zeros->major, 1u);
    EXPECT_EQ(leading_zeros->minor, 2u);
    EXPECT_TRUE(leading_zeros->pre.empty());

    auto empties = parse_version("1.0.0-a..b");
    ASSERT_TRUE(empties);
    EXPECT_EQ(empties->pre, (std::vector<std::string_view>{"a", "", "b"}));
    auto dash_only = parse_version("1.2.3-");
    ASSERT_TRUE(dash_only);
    // A bare dash gives one empty identifier, not an empty list. The difference matters, since an
    // empty list marks a release, which ranks above any pre-release.
    EXPECT_EQ(dash_only->pre, (std::vector<std::string_view>{""}));
    auto one = parse_version("1.0.0-rc-1");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->pre, (std::vector<std::string_view>{"rc-1"}));

    // This is 2^64 - 1, the largest value the field can hold; one more is refused in the next test
    // instead of wrapping to 0.
    auto max = parse_version("18446744073709551615.0.0");
    ASSERT_TRUE(max);
    EXPECT_EQ(max->major, 18446744073709551615u);
}

TEST(ParseVersion, RejectsWhatIsNoVersion) {
    for (const char* text : {"", "1", "1.2", "1.2.3.", "1.2.3.4", "V1.2.3", "1..3", "1.2.x", "-1.2.3", "1.2.3 4",
                             "18446744073709551616.0.0", "1.2.+3", " ", "\xff" "1.2.3"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_version(text));
    }
}

}  // namespace
