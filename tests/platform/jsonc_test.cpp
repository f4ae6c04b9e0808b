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

// Setting one member of a hand-written file changes that member's value (or
// adds the member at the end) and no other byte.
TEST(JsoncSetMember, Table) {
    struct Case {
        const char* name;
        const char* in;
        const char* key;
        const char* value;  // laid out from column 0
        const char* out;
    };
    const Case cases[] = {
        {"a value replaced, the comment and blank line around it kept",
         "// mine\n{\n  \"a\": 1,\n\n  \"b\": true, // flag\n  \"x\": \"?\"\n}\n",
         "b", "false",
         "// mine\n{\n  \"a\": 1,\n\n  \"b\": false, // flag\n  \"x\": \"?\"\n}\n"},
        {"a key named in a comment or inside a string is not the member",
         "{\n  // \"b\": 0\n  /* \"b\": 1 */ \"s\": \"\\\"b\\\": 2 // not a comment\",\n  \"b\": 3\n}",
         "b", "4",
         "{\n  // \"b\": 0\n  /* \"b\": 1 */ \"s\": \"\\\"b\\\": 2 // not a comment\",\n  \"b\": 4\n}"},
        {"a nested value replaced whole, its later lines at the member's indent",
         "{\n    \"list\": [1, [2, {\"]\": \"}\"}]], // old\n    \"k\": 0\n}",
         "list", "[\n  \"#f00\",\n  \"#0f0\"\n]",
         "{\n    \"list\": [\n      \"#f00\",\n      \"#0f0\"\n    ], // old\n    \"k\": 0\n}"},
        {"a nested object holding comments replaced",
         "{\"o\": {\n  // inner \"k\": 1\n  \"k\": 1,\n}, \"z\": 0\n}",
         "o", "null",
         "{\"o\": null, \"z\": 0\n}"},
        {"a missing key added after the last member and its comment",
         "{\n  \"a\": 1 // one\n  // the end\n}",
         "b", "\"two\"",
         "{\n  \"a\": 1, // one\n  // the end\n  \"b\": \"two\"\n}"},
        {"a missing key added after a trailing comma",
         "{\n\t\"a\": 1,\n}\n", "b", "[]", "{\n\t\"a\": 1,\n\t\"b\": []\n}\n"},
        {"a key written with an escape is that key",
         "{\"vim\\u005fmode\": false}", "vim_mode", "true", "{\"vim\\u005fmode\": true}"},
        {"a one-line object stays on one line",
         "{\"a\": 1}", "b", "[\n  1,\n  2\n]", "{\"a\": 1, \"b\": [1,2]}"},
        {"an empty object gets the member on a line of its own",
         "{}", "b", "true", "{\n  \"b\": true\n}"},
        {"an empty object with only a comment",
         "{\n  // nothing yet\n}", "b", "true", "{\n  // nothing yet\n  \"b\": true\n}"},
        {"a closing brace on the last member's line",
         "{\n  \"a\": 1}", "b", "2", "{\n  \"a\": 1,\n  \"b\": 2\n}"},
        {"CR LF line ends kept and used for the new lines",
         "{\r\n  \"a\": 1,\r\n  \"l\": []\r\n}\r\n", "l", "[\n  \"x\"\n]",
         "{\r\n  \"a\": 1,\r\n  \"l\": [\r\n    \"x\"\r\n  ]\r\n}\r\n"},
        {"CR LF: a member added",
         "{\r\n  \"a\": 1\r\n}", "b", "2", "{\r\n  \"a\": 1,\r\n  \"b\": 2\r\n}"},
        {"a string value holding slashes, quotes and braces replaced",
         "{\"u\": \"http://x/\\\"}\", \"n\": 1}", "u", "\"y\"", "{\"u\": \"y\", \"n\": 1}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = vandrel::jsonc_set_member(c.in, c.key, c.value);
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, c.out);
        // What the reader makes of it: the member holds the value.
        auto v = vandrel::json::parse(strip_jsonc(*out));
        ASSERT_TRUE(v) << v.error().to_string();
        auto want = vandrel::json::parse(c.value);
        ASSERT_TRUE(want);
        ASSERT_TRUE(v->find(c.key));
        EXPECT_EQ(*v->find(c.key), *want);
    }
}

TEST(JsoncSetMember, TextWithoutATopLevelObjectIsNotEdited) {
    for (const char* text : {"", "[1, 2]", "// only a comment", "{\"a\": 1", "{\"a\" 1}", "{\"a\": 1 /* open",
                             "{\"a\": \"open}", "{\"a\": 1 \"b\": 2}", "{a: 1}"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(vandrel::jsonc_set_member(text, "a", "2"));
    }
}

}  // namespace
