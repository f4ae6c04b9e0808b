#include "platform/jsonc.h"

#include <gtest/gtest.h>

#include "platform/json.h"

namespace {

using vandrel::strip_jsonc;

TEST(StripJsonc, Table) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        // line comments keep the line structure; at the end they leave nothing
        {"{\"a\": 1 // one\n}", "{\"a\": 1 \n}"},
        {"// head\r\n{}", "\n{}"},
        {"{} // tail", "{} "},
        // slashes inside strings are text, escaped quotes do not end the string
        {R"({"u": "https://example.org/x"})", R"({"u": "https://example.org/x"})"},
        {R"({"q": "a\"//b"})", R"({"q": "a\"//b"})"},
        // block comments join their neighbours; /*/ does not close
        {"1/*x*/2", "12"},
        {"1/**/2", "12"},
        {"1/*/ still */2", "12"},
        {"[1] /* never closed", "[1] "},
        // a lone slash is copied and the next character handled normally
        {"/\"//\"", "/\"//\""},
        {"a/", "a/"},
        // trailing commas, also across line feeds and Unicode white space
        {"[1, 2,\n]", "[1, 2\n]"},
        {"{\"a\": 1, }", "{\"a\": 1 }"},
        {"[1,\xC2\xA0]", "[1\xC2\xA0]"},
        {"[1,\xE3\x80\x80]", "[1\xE3\x80\x80]"},
        {"[1, // c\n]", "[1 \n]"},
        {"[,,]", "[,]"},
        // commas inside strings stay, including before a closer in the text
        {R"({"theme": "a,]", })", R"({"theme": "a,]" })"},
        {R"(["x,}", "y\",]"])", R"(["x,}", "y\",]"])"},
        // plain JSON is unchanged
        {R"({"a": [1, 2], "b": {"c": null}})", R"({"a": [1, 2], "b": {"c": null}})"},
        {"\"ends in backslash\\", "\"ends in backslash\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(strip_jsonc(c.in), c.out) << "input: " << c.in;
}

TEST(StripJsonc, CommaInStringSurvivesParsing) {
    auto v = vandrel::json::parse(strip_jsonc("{\"theme\": \"a,]\", }"));
    ASSERT_TRUE(v) << v.error().to_string();
    EXPECT_EQ(v->find("theme")->string_value, "a,]");
}

}  // namespace
