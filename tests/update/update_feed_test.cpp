/*
 * Feeds JSON text straight to parse_feed() and checks either the parsed version and downloads or
 * the start of the error message. No server or file is involved. Objects and positional arrays are
 * both accepted, unknown fields are skipped, and text values come back as written.
 */
#include "update/update_feed.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vandrel::parse_feed;

// The blanks and capitals in " AB12 " must survive, because parsing does not normalise the sum;
// that is left to the code that compares it.
TEST(UpdateFeed, ReadsObjectAndArrayForms) {
    auto f = parse_feed(R"({"version":"1.0.0-beta.12","extra":[1,{"x":2}],
        "downloads":{"linux":{"url":"https://h/a.tar.gz","sha256":" AB12 ","more":true},
                     "macos":["https://h/m.tar.gz","ff"]}})");
    ASSERT_TRUE(f) << f.error().to_string();
    EXPECT_EQ(f->version, "1.0.0-beta.12");
    ASSERT_EQ(f->downloads.size(), 2u);
    EXPECT_EQ(f->downloads.at("linux").url, "https://h/a.tar.gz");
    EXPECT_EQ(f->downloads.at("linux").sha256, " AB12 ");
    EXPECT_EQ(f->downloads.at("macos").sha256, "ff");

    // In array form the position decides: version then downloads, and within an asset url then
    // sha256.
    auto arr = parse_feed(R"(["1.2.3", {"linux": ["u", "s"]}])");
    ASSERT_TRUE(arr) << arr.error().to_string();
    EXPECT_EQ(arr->version, "1.2.3");
    EXPECT_EQ(arr->downloads.at("linux").url, "u");

    // The second element may be left out, which gives an empty map and not a length error.
    auto bare = parse_feed(R"(["1.2.3"])");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->downloads.empty());
}

TEST(UpdateFeed, OptionalDownloadsAndRepeatedPlatforms) {
    auto none = parse_feed(R"({"version":"1.2.3"})");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->downloads.empty());

    auto other = parse_feed(R"({"version":"1.2.3","downloads":{"windows":{"url":"u","sha256":"s"}}})");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->downloads.contains("linux"));

    // Platforms are map keys, so the last entry wins. A repeated struct field such as url is an
    // error instead, as the cases in Errors show.
    auto twice = parse_feed(
        R"({"version":"1.2.3","downloads":{"linux":{"url":"first","sha256":"s"},"linux":{"url":"second","sha256":"t"}}})");
    ASSERT_TRUE(twice) << twice.error().to_string();
    EXPECT_EQ(twice->downloads.at("linux").url, "second");
}

TEST(UpdateFeed, Errors) {
    struct Case {
        const char* text;
        const char* message_start;
    };
    // An empty array fails because the version is required. An array can stand for a feed or an
    // asset, but not for the downloads map.
    const Case cases[] = {
        {R"({"downloads":{}})", "missing field `version`"},
        {R"({"version":"1.2.3","downloads":{"linux":{"url":"u"}}})", "missing field `sha256`"},
        {R"({"version":"1.2.3","version":"1.2.4"})", "duplicate field `version`"},
        {R"({"version":"1.2.3","downloads":{"linux":{"url":"u","url":"v","sha256":"s"}}})", "duplicate field `url`"},
        {R"([])", "invalid length 0, expected struct Feed"},
        {R"({"version":"1.2.3","downloads":{"linux":["u"]}})", "invalid length 1, expected struct Asset"},
        {R"({"version":3})", "invalid type: integer `3`, expected a string"},
        {R"("1.2.3")", "invalid type: string \"1.2.3\", expected struct Feed"},
        {R"({"version":"1.2.3","downloads":{"linux":5}})", "invalid type: integer `5`, expected struct Asset"},
        {R"({"version":"1.2.3","downloads":[]})", "invalid type: sequence, expected a map"},
        {R"({"version":"1.2.3"} x)", "trailing characters"},
        {"<html>404</html>", "expected value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto f = parse_feed(c.text);
        // Stops here if parsing worked, since there would be no error() to read below.
        ASSERT_FALSE(f);
        // Compares the start only, so the message may go on after the listed words.
        EXPECT_EQ(f.error().message.rfind(c.message_start, 0), 0u) << f.error().message;
    }
}

// Ties the default address to update_host, the name that the check's "Couldn't reach" messages
// show.
TEST(UpdateFeed, DefaultAddressNamesTheHost) {
    EXPECT_EQ(vandrel::default_feed_url(), "https://" + std::string(vandrel::update_host) + "/version.json");
}

}  // namespace
