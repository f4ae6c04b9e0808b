/*
 * Checks the JSON parser, the table-driven record decoder, the writer and the UTF-8 test by
 * feeding short literals through them. Text becomes a Value tree that keeps source positions;
 * read_record fills a struct from such a tree with the help of a constexpr field table, and
 * write_record prints the struct from the same table. Reply with its Shape is the sample for
 * decoding and layout, and Rules covers the field options. Errors are compared as whole strings,
 * so a change in wording or in column counting fails here.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace json = vandrel::json;
using json::Kind;
using json::Value;

namespace {

enum class Shape : std::uint8_t { Bar, Block, Underline };

}  // namespace

// The anonymous namespace is closed before this and reopened after it because a specialization has
// to be declared in a namespace that encloses the template, and an unnamed one does not enclose
// vandrel::json.
template <>
struct vandrel::json::EnumNames<Shape> {
    // Must keep the order of the enumerators: Shape::Underline has the value 2 and is written as
    // names[2]. Error texts list the names in this order too.
    static constexpr std::array<std::string_view, 3> names{"bar", "block", "underline"};
};

namespace {

// A reply-like record: one required field, the rest defaulted.
struct Reply {
    // Stays empty when the key is absent, and an empty optional is written back as null.
    std::optional<std::uint64_t> id;
    bool ok = false;
    // Takes whatever JSON stands there, as a tree, without a check of its kind.
    Value result;
    std::optional<std::string> error;
    Shape shape = Shape::Bar;

    // Both members are defined further down because they need kReplyFields, and that table can
    // only take member pointers once Reply is complete.
    static json::Result<Reply> from_value(const Value& v);
    void write_json(json::Writer& w) const;
};

// The order of the entries is also the position in the array form and the order of output. [5,
// false, null, "cancelled"] therefore fills id, ok, result and error, and moving an entry changes
// all three. Only ok has to be present.
constexpr auto kReplyFields =
    json::fields(json::field("id", &Reply::id), json::field("ok", &Reply::ok, json::Rule::Required),
                 json::field("result", &Reply::result), json::field("error", &Reply::error),
                 json::field("shape", &Reply::shape));

// The text "struct Reply" is what error messages show after "expected", so the tables below depend
// on it.
json::Result<Reply> Reply::from_value(const Value& v) { return json::read_record<Reply>(v, "struct Reply", kReplyFields); }
void Reply::write_json(json::Writer& w) const { json::write_record(w, *this, kReplyFields); }

// Success becomes the marker "<ok>", which lets one table column hold accepted and refused inputs
// alike.
std::string decode_error(std::string_view text) {
    auto r = json::decode_text<Reply>(text);
    return r ? std::string("<ok>") : r.error().to_string();
}

std::string parse_error(std::string_view text) {
    auto r = json::parse(text);
    return r ? std::string("<ok>") : r.error().to_string();
}

// The spelling picks the kind, not the value: a fraction or an exponent gives Float, so 1e2 is a
// Float although it equals 100. Integers are Unsigned, or Signed with a minus sign, as long as
// they fit 64 bits. One past the unsigned maximum becomes a Float instead of an error, and -0 is a
// Float because an integer cannot hold its sign.
TEST(JsonParse, NumberKindsFollowTheText) {
    auto v = json::parse(R"([0, 18446744073709551615, -1, -9223372036854775808, 500.0, 1e2, -0, 18446744073709551616])");
    ASSERT_TRUE(v) << v.error().to_string();
    const auto& it = v->items;
    EXPECT_EQ(it[0].kind, Kind::Unsigned);
    EXPECT_EQ(it[1].uint_value, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(it[2].kind, Kind::Signed);
    EXPECT_EQ(it[3].int_value, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(it[4].kind, Kind::Float);  // 500.0 is not an integer
    EXPECT_EQ(it[5].kind, Kind::Float);
    EXPECT_EQ(it[6].kind, Kind::Float);
    // Tests the sign bit, since -0.0 compares equal to 0.0 and a lost sign would go unnoticed.
    EXPECT_TRUE(std::signbit(it[6].float_value));
    EXPECT_EQ(it[7].kind, Kind::Float);  // beyond 64 bits
}

// Lines and columns count from 1. An unexpected character is reported at its own column, while
// input that ends early is reported at the last byte read: "[1" stops at column 2. A trailing
// comma is reported at the closer behind it, so {"a":1,} gives column 8, not 7. The stray \xE9
// sits in column 2 but is reported at column 3, the closing quote.
TEST(JsonParse, SyntaxErrorsAreWordedWithPositions) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}\n\n  12", "trailing characters at line 3 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"x", "expected value at line 1 column 1"},
        {"[tru]", "expected ident at line 1 column 5"},
        {"[1.]", "invalid number at line 1 column 4"},
        {"\"a\\qb\"", "invalid escape at line 1 column 4"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8"},
        {"\"\xE9\"", "invalid unicode code point at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"{\n  \"a\": [1,\n    ]\n}", "trailing comma at line 3 column 5"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << "input: " << c.text;
}

// The limit is inclusive: 128 open brackets pass by default, and the 129th is refused at its own
// column. With max_depth 4, five levels are too many.
TEST(JsonParse, DepthLimit) {
    auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
    EXPECT_TRUE(json::parse(nested(128)));
    auto r = json::parse(nested(129));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "recursion limit exceeded at line 1 column 129");
    // A deep text far over the limit stops early instead of building a deep tree.
    EXPECT_FALSE(json::parse(std::string(200000, '[')));
    EXPECT_FALSE(json::parse(nested(5), {.max_depth = 4}));
}

TEST(JsonParse, PositionsAndLookups) {
    auto v = json::parse("{\n  \"a\": {\"b\": [10, \"x/y\"]},\n  \"a\": 2, \"c~d\": true\n}");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->pos, (json::Pos{1, 1}));
    EXPECT_EQ(v->end, (json::Pos{4, 1}));
    EXPECT_EQ(v->members.size(), 3u);  // duplicates are kept in the tree
    EXPECT_EQ(v->members[0].key_pos, (json::Pos{2, 5}));
    EXPECT_EQ(v->find("a")->uint_value, 2u);  // lookups take the last
    // Starts from the first member directly, because a lookup of "a" from the root would land on
    // the later duplicate, the number 2.
    const Value* ten = v->members[0].value.pointer("/b/0");
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->uint_value, 10u);
    EXPECT_EQ(ten->pos, (json::Pos{2, 16}));
    // In a JSON Pointer "~0" stands for "~", so this finds the key "c~d".
    EXPECT_EQ(v->pointer("/c~0d")->kind, Kind::Bool);
    EXPECT_EQ(v->pointer("/a"), v->find("a"));
    EXPECT_EQ(v->pointer(""), &*v);
    // The last "a" is a number and has no children, so the walk ends in nullptr. The two checks
    // after this one cover an index with a leading zero and an index just past the two elements.
    EXPECT_EQ(v->pointer("/a/b"), nullptr);
    EXPECT_EQ(v->members[0].value.pointer("/b/01"), nullptr);
    EXPECT_EQ(v->members[0].value.pointer("/b/2"), nullptr);
}

// A record can come as an object in any key order, with unknown keys skipped whatever they hold,
// or as an array in table order.
TEST(JsonRecord, ObjectAndArrayForms) {
    auto a = json::decode_text<Reply>(R"({"unknown": [1, {"x": 2}], "result": {"k": 1}, "ok": true, "id": 3})");
    ASSERT_TRUE(a) << a.error().to_string();
    EXPECT_EQ(a->id, 3u);
    EXPECT_TRUE(a->ok);
    EXPECT_EQ(a->result.find("k")->uint_value, 1u);
    EXPECT_EQ(a->error, std::nullopt);

    auto b = json::decode_text<Reply>(R"([5, false, null, "cancelled"])");
    ASSERT_TRUE(b) << b.error().to_string();
    EXPECT_EQ(b->id, 5u);
    EXPECT_FALSE(b->ok);
    EXPECT_EQ(b->error, "cancelled");
    EXPECT_EQ(b->shape, Shape::Bar);  // missing trailing element keeps its default
}

// Where an error points depends on its cause. A missing field or a wrong length is reported at the
// closer, a duplicate or unknown name at the closing quote of the key, a wrong scalar at its last
// character, and a wrong array or object at its opening bracket. A number of the wrong kind is an
// invalid type (500.0 for u64), but an integer outside the range is an invalid value (-1 for u64).
TEST(JsonRecord, ErrorTable) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        // duplicates of known keys; unknown keys may repeat
        {R"({"ok": true, "ok": false})", "duplicate field `ok` at line 1 column 17"},
        {R"({"x": 1, "x": 2, "ok": true})", "<ok>"},
        // missing required field, reported at the end of the object
        {R"({"window": null})", "missing field `ok` at line 1 column 16"},
        {R"([7])", "invalid length 1, expected struct Reply with 5 elements at line 1 column 3"},
        {R"([1, true, null, null, "bar", 9])", "invalid length 6, expected struct Reply with 5 elements at line 1 column 31"},
        // wrong types
        {R"("x")", "invalid type: string \"x\", expected struct Reply at line 1 column 3"},
        {R"(null)", "invalid type: null, expected struct Reply at line 1 column 4"},
        {R"({"ok": "x"})", "invalid type: string \"x\", expected a boolean at line 1 column 10"},
        {R"({"ok": true, "id": "x"})", "invalid type: string \"x\", expected u64 at line 1 column 22"},
        {R"({"ok": true, "id": 500.0})", "invalid type: floating point `500.0`, expected u64 at line 1 column 24"},
        {R"({"ok": true, "id": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 21"},
        {R"({"ok": true, "error": 1})", "invalid type: integer `1`, expected a string at line 1 column 23"},
        {R"({"ok": true, "error": [1]})", "invalid type: sequence, expected a string at line 1 column 23"},
        {R"({"ok": null})", "invalid type: null, expected a boolean at line 1 column 11"},
        // enumerations: text, {"text": null}, and the rest
        {R"({"ok": true, "shape": "block"})", "<ok>"},
        {R"({"ok": true, "shape": {"underline": null}})", "<ok>"},
        {R"({"ok": true, "shape": "Block"})",
         "unknown variant `Block`, expected one of `bar`, `block`, `underline` at line 1 column 29"},
        {R"({"ok": true, "shape": {"hollow": null}})",
         "unknown variant `hollow`, expected one of `bar`, `block`, `underline` at line 1 column 31"},
        {R"({"ok": true, "shape": {"bar": 1}})", "invalid type: integer `1`, expected unit variant at line 1 column 31"},
        {R"({"ok": true, "shape": 1})", "invalid type: integer `1`, expected variant identifier at line 1 column 23"},
        {R"({"ok": true, "shape": {}})", "invalid type: map, expected variant identifier at line 1 column 23"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_error(c.text), c.error) << "input: " << c.text;
}

// Every rule of a field table, in both missing-field orders.
struct Rules {
    std::uint64_t need = 0;
    std::optional<std::string> maybe;
    std::vector<std::uint64_t> list;
};
// Required must be present. Optional may be absent as a key but not as an array element, so [1]
// fails and [1, null] passes. OmitEmpty may be absent in both forms and is left out of the output
// when empty.
constexpr auto kRulesFields =
    json::fields(json::field("need", &Rules::need, json::Rule::Required),
                 json::field("maybe", &Rules::maybe, json::Rule::Optional),
                 json::field("list", &Rules::list, json::Rule::OmitEmpty));

// The order argument decides which error wins when a field is missing and another one has the
// wrong type. Syntax errors come back as text as well, so a typo in a table row shows up as a
// mismatch.
std::string rules_error(std::string_view text, json::Missing order) {
    auto v = json::parse(text);
    if (!v) return v.error().to_string();
    auto r = json::read_record<Rules>(*v, "struct Rules", kRulesFields, {}, {.missing = order});
    return r ? std::string("<ok>") : r.error().to_string();
}

TEST(JsonFieldTable, RulesAndTheTwoMissingFieldOrders) {
    using json::Missing;
    struct Case {
        const char* text;
        const char* in_order;
        const char* after_conversions;
    };
    // For {"list": "x"} the fields are tried in table order. InOrder stops at the absent need and
    // reports the closing brace, column 13; AfterConversions first converts list and so reports
    // the string, column 12. When nothing is missing, as in the last row, the two orders agree.
    const Case cases[] = {
        {R"({"need": 1})", "<ok>", "<ok>"},  // optional and defaulted may be missing by key
        {R"([1])", "invalid length 1, expected struct Rules with 3 elements at line 1 column 3",
         "invalid length 1, expected struct Rules with 3 elements at line 1 column 3"},  // optional holds its place
        {R"([1, null])", "<ok>", "<ok>"},
        // a missing field before a bad one: reported first in order, last after conversions
        {R"({"list": "x"})", "missing field `need` at line 1 column 13",
         "invalid type: string \"x\", expected a sequence at line 1 column 12"},
        {R"({"maybe": 2, "need": 1})", "invalid type: integer `2`, expected a string at line 1 column 11",
         "invalid type: integer `2`, expected a string at line 1 column 11"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rules_error(c.text, Missing::InOrder), c.in_order) << c.text;
        EXPECT_EQ(rules_error(c.text, Missing::AfterConversions), c.after_conversions) << c.text;
    }
    // Without objects_only the same text gives an invalid length error, as in the table above;
    // with it the array is refused by type before its length matters.
    auto objects_only = json::read_record<Rules>(*json::parse("[1]"), "struct Rules", kRulesFields, {},
                                                 {.objects_only = true});
    ASSERT_FALSE(objects_only);
    EXPECT_EQ(objects_only.error().message, "invalid type: sequence, expected struct Rules");

    json::Writer w;
    json::write_record(w, Rules{7, std::nullopt, {}}, kRulesFields);
    EXPECT_EQ(w.str(), R"({"need":7,"maybe":null})");  // an empty list is left out
    // The index is the position in the table, counted from 0, and a name not in the table gives
    // nullopt.
    EXPECT_EQ(kRulesFields.index_of("list"), 2u);
    EXPECT_EQ(kRulesFields.index_of("other"), std::nullopt);
}

// Limits are tried on both sides of the edge: 4294967295 fits a u32 and one more is an invalid
// value that names the target type. Map keys may repeat, unlike record fields, while a pair
// insists on exactly two elements.
TEST(JsonDecode, IntegerWidthsAndContainers) {
    EXPECT_EQ(json::decode_text<std::uint32_t>("4294967295").value(), 4294967295u);
    EXPECT_EQ(json::decode_text<std::uint32_t>("4294967296").error().message,
              "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(json::decode_text<std::int32_t>("-2147483648").value(), -2147483648);
    EXPECT_EQ(json::decode_text<std::int32_t>("3000000000").error().message,
              "invalid value: integer `3000000000`, expected i32");
    // An integer literal is accepted for a float target, although the reverse, 500.0 for u64, is
    // refused.
    EXPECT_EQ(json::decode_text<float>("3").value(), 3.0f);
    // A number past the 32-bit range saturates, so it can be written back.
    EXPECT_EQ(json::decode_text<float>("1e39").value(), std::numeric_limits<float>::max());
    EXPECT_EQ(json::decode_text<float>("true").error().message, "invalid type: boolean `true`, expected f32");

    auto m = json::decode_text<std::map<std::string, std::string>>(R"({"a": "1", "a": "2", "b": "3"})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->at("a"), "2");  // a repeated map key: the later wins
    using TextMap = std::map<std::string, std::string>;
    EXPECT_EQ(json::decode_text<TextMap>(R"({"a": 1})").error().message,
              "invalid type: integer `1`, expected a string");
    EXPECT_EQ(json::decode_text<std::vector<int>>("{}").error().message, "invalid type: map, expected a sequence");
    using PosPair = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(json::decode_text<PosPair>("[1, 2]").value(), PosPair(1, 2));
    EXPECT_EQ(json::decode_text<PosPair>("[1]").error().message, "invalid length 1, expected a tuple of size 2");
}

// A variant is either a bare name or an object with a single key whose value is the payload. The
// index is the position of the name in kNames, and two keys are refused even when both names are
// known.
TEST(JsonVariant, PayloadForm) {
    static constexpr std::string_view kNames[] = {"Files", "Terminal"};
    auto plain = json::read_variant(*json::parse(R"("Files")"), kNames);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->index, 0u);
    // The bare form carries no payload, so callers have to test the pointer before they follow it.
    EXPECT_EQ(plain->payload, nullptr);
    // The tree is held in a variable because the payload pointer is followed later; the calls that
    // parse into a temporary never follow one.
    auto v = json::parse(R"({"Terminal": 3})");
    auto term = json::read_variant(*v, kNames);
    ASSERT_TRUE(term);
    EXPECT_EQ(term->index, 1u);
    EXPECT_EQ(term->payload->uint_value, 3u);
    EXPECT_EQ(json::read_variant(*json::parse(R"({"Files": 1, "Terminal": 2})"), kNames).error().message,
              "invalid type: map, expected variant identifier");
    EXPECT_EQ(json::read_variant(*json::parse("[]"), kNames).error().message,
              "invalid type: sequence, expected variant identifier");
}

// The output has a ".0" or an exponent, so it parses back as a Float and not as an integer.
// Shortest means the fewest digits that give the same float again: 0.1f prints as 0.1, not with
// the extra digits it has as a double. Doubles switch to an exponent between 1e15 and 1e16.
TEST(JsonWrite, FloatsInShortestRoundTripForm) {
    struct Case {
        float f;
        const char* text;
    };
    const Case cases[] = {
        {16.0f, "16.0"},  {1.6f, "1.6"},         {0.0f, "0.0"},         {-0.0f, "-0.0"},
        {-2.5f, "-2.5"},  {1000.0f, "1000.0"},   {0.001f, "0.001"},     {1e-7f, "1e-7"},
        {1e20f, "1e20"},  {1.5e-7f, "1.5e-7"},   {3.4028235e38f, "3.4028235e38"},
        {0.1f, "0.1"},    {123456.79f, "123456.79"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json::format_f32(c.f), c.text);
        auto back = json::decode_text<float>(json::format_f32(c.f));
        ASSERT_TRUE(back);
        // Zero and minus zero compare equal here, so the sign of -0.0 is guarded by the text
        // comparison above.
        EXPECT_EQ(*back, c.f);
    }
    EXPECT_EQ(json::format_f64(0.1), "0.1");
    EXPECT_EQ(json::format_f64(1e16), "1e16");
    EXPECT_EQ(json::format_f64(1e15), "1000000000000000.0");
    // Non-finite values never abort a write.
    EXPECT_EQ(json::format_f32(std::numeric_limits<float>::infinity()), "null");
    // JSON has no literal for NaN or infinity, so null takes their place and the value does not
    // survive a round trip.
    EXPECT_EQ(json::format_f64(std::nan("")), "null");
}

// Both layouts follow the field table and the member order of the parsed tree. Pretty output
// indents by two spaces per level but keeps an empty array or object on one line.
TEST(JsonWrite, PrettyAndCompactLayouts) {
    Reply r;
    r.id = 3;
    r.ok = true;
    r.result = *json::parse(R"({"list": [1, "two", [], {}], "empty": {}})");
    r.shape = Shape::Underline;
    EXPECT_EQ(json::to_string(r),
              R"({"id":3,"ok":true,"result":{"list":[1,"two",[],{}],"empty":{}},"error":null,"shape":"underline"})");
    EXPECT_EQ(json::to_string_pretty(r),
              "{\n"
              "  \"id\": 3,\n"
              "  \"ok\": true,\n"
              "  \"result\": {\n"
              "    \"list\": [\n"
              "      1,\n"
              "      \"two\",\n"
              "      [],\n"
              "      {}\n"
              "    ],\n"
              "    \"empty\": {}\n"
              "  },\n"
              "  \"error\": null,\n"
              "  \"shape\": \"underline\"\n"
              "}");
    auto back = json::decode_text<Reply>(json::to_string_pretty(r));
    ASSERT_TRUE(back);
    // The two trees were parsed from differently laid out texts, so their positions differ;
    // equality has to ignore positions for this to hold.
    EXPECT_EQ(back->result, r.result);
    EXPECT_EQ(back->shape, Shape::Underline);
}

TEST(JsonWrite, StringEscapesAndBadUtf8) {
    json::Writer w;
    // The length of 12 counts bytes, with the last character taking two. Quote, backslash and
    // control characters below 0x20 are escaped; the slash, 0x7F and valid UTF-8 pass through
    // unchanged.
    w.string(std::string("q\"b\\s/\n\t\x01\x7f\xC3\xA9", 12));
    EXPECT_EQ(w.str(), "\"q\\\"b\\\\s/\\n\\t\\u0001\x7f\xC3\xA9\"");
    EXPECT_FALSE(w.error());
    auto round = json::decode_text<std::string>(w.str());
    ASSERT_TRUE(round);
    EXPECT_EQ(*round, std::string("q\"b\\s/\n\t\x01\x7f\xC3\xA9", 12));

    json::Writer bad;
    // The literal is split because a hex escape takes every hex digit that follows, and "b" is
    // one. The lone 0xFF becomes U+FFFD, the bytes EF BF BD, and the writer's error stays set
    // although the output can still be parsed.
    bad.string("a\xFF" "b\xC3\xA9");
    EXPECT_EQ(bad.str(), "\"a\xEF\xBF\xBD" "b\xC3\xA9\"");  // still valid JSON
    EXPECT_TRUE(bad.error());
    EXPECT_TRUE(json::parse(bad.str()));
}

// The accepted text has sequences of one to four bytes. Among the refused ones, C0 AF would decode
// to 0x2F, which fits one byte, F4 90 80 80 would be U+110000, and E2 82 lacks the third byte its
// lead byte announces.
TEST(JsonUtf8, Validation) {
    EXPECT_TRUE(json::is_valid_utf8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    EXPECT_FALSE(json::is_valid_utf8("\xE9"));
    EXPECT_FALSE(json::is_valid_utf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(json::is_valid_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(json::is_valid_utf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
    EXPECT_FALSE(json::is_valid_utf8("\xE2\x82"));          // cut short
}

}  // namespace
