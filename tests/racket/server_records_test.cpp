// Language-server request lines, reply lines and result records: the lines
// are compared byte for byte, read back by Racket's own JSON reader, and the
// replies are decoded from hand-written JSON texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "racket/server_records.h"
#include "support/racket_pipe.h"
#include "racket/teaching_settings.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;
using R = ServerRequest;

// U+F0000, the first image placeholder, as UTF-8.
const std::string kPlaceholder = "\xF3\xB0\x80\x80";

// Pairs an envelope with the exact bytes its line must have. The name is used only in failure
// messages. The expected text is a std::string and not a plain pointer because several rows are
// joined at run time from literals and kPlaceholder.
struct LineCase {
    const char* name;
    ServerEnvelope envelope;
    std::string expected;
};

// Both the byte comparison and the Racket round trip loop over this table, so a row added here is
// checked in both ways. The function-local static is built once, on the first call, and later
// callers get a reference to the same vector.
const std::vector<LineCase>& line_cases() {
    // Rows whose JSON contains a closing parenthesis followed by a quote need the R"j( delimiter,
    // since a plain raw literal would end there. Image keys come out in text order: "1048573"
    // precedes "983040" because '1' sorts before '9', although the number is larger. Empty images
    // drop the key for check-syntax and macro-steps but stay as {} for wxme-write. Only control
    // bytes below 0x20, quotes and backslashes are escaped in the escapes row; 0x7F and multi-byte
    // characters pass through raw.
    static const std::vector<LineCase> cases = {
        {"check-syntax, unsaved, no header, no images",
         {0, {R::CheckSyntax{std::nullopt, "(+ 1 2)", 0, {}}}},
         R"j({"id":0,"cmd":"check-syntax","path":null,"source":"(+ 1 2)","offset":0})j"},
        {"check-syntax with header and images in text order",
         {12, {R::CheckSyntax{"/tmp/a b.rkt", "hdr\n" + kPlaceholder, 4, {{"983040", "iVBO"}, {"1048573", "AAAA"}}}}},
         R"({"id":12,"cmd":"check-syntax","path":"/tmp/a b.rkt","source":"hdr\n)" + kPlaceholder +
             R"(","offset":4,"images":{"1048573":"AAAA","983040":"iVBO"}})"},
        {"escapes, raw placeholder and the largest id",
         {18446744073709551615ull,
          {R::CheckSyntax{std::nullopt, "a\tb\nc\"d\\e\x1f" + kPlaceholder + "\b\f\r\x7f\xC3\xA9", 0, {}}}},
         "{\"id\":18446744073709551615,\"cmd\":\"check-syntax\",\"path\":null,"
         "\"source\":\"a\\tb\\nc\\\"d\\\\e\\u001f" + kPlaceholder + "\\b\\f\\r\x7f\xC3\xA9\",\"offset\":0}"},
        {"bluebox by position: name is null",
         {3, {R::Bluebox{"/p.rkt", "(car x)", 0, 1, std::nullopt}}},
         R"j({"id":3,"cmd":"bluebox","path":"/p.rkt","source":"(car x)","offset":0,"pos":1,"name":null})j"},
        {"bluebox by name: pos is null",
         {4, {R::Bluebox{std::nullopt, "", 7, std::nullopt, "map"}}},
         R"({"id":4,"cmd":"bluebox","path":null,"source":"","offset":7,"pos":null,"name":"map"})"},
        {"docs-search",
         {5, {R::DocsSearch{"string-app", 50}}},
         R"({"id":5,"cmd":"docs-search","query":"string-app","limit":50})"},
        {"completions",
         {6, {R::Completions{"(lib \"htdp/bsl\")"}}},
         R"j({"id":6,"cmd":"completions","language":"(lib \"htdp/bsl\")"})j"},
        {"macro-steps without images",
         {7, {R::MacroSteps{std::nullopt, "(or a b)", 0, 80, "standard", {}}}},
         R"j({"id":7,"cmd":"macro-steps","path":null,"source":"(or a b)","offset":0,"width":80,"policy":"standard"})j"},
        {"macro-steps with images",
         {8, {R::MacroSteps{"/m.rkt", kPlaceholder, 0, 60, "all", {{"983040", "QQ=="}}}}},
         R"({"id":8,"cmd":"macro-steps","path":"/m.rkt","source":")" + kPlaceholder +
             R"(","offset":0,"width":60,"policy":"all","images":{"983040":"QQ=="}})"},
        {"module-graph",
         {9, {R::ModuleGraph{"/g.rkt", "", true}}},
         R"({"id":9,"cmd":"module-graph","path":"/g.rkt","source":"","include_libs":true})"},
        {"jump-target",
         {10, {R::JumpTarget{"/lib.rkt", "helper"}}},
         R"({"id":10,"cmd":"jump-target","path":"/lib.rkt","name":"helper"})"},
        {"wxme-read",
         {11, {R::WxmeRead{"/box.rkt"}}},
         R"({"id":11,"cmd":"wxme-read","path":"/box.rkt"})"},
        {"wxme-write without images still writes the object",
         {13, {R::WxmeWrite{"/w.rkt", "#lang racket\n", {}}}},
         R"({"id":13,"cmd":"wxme-write","path":"/w.rkt","text":"#lang racket\n","images":{}})"},
        {"wxme-write with images",
         {14, {R::WxmeWrite{"/w.rkt", kPlaceholder, {{"983040", "Zm9v"}}}}},
         R"({"id":14,"cmd":"wxme-write","path":"/w.rkt","text":")" + kPlaceholder +
             R"(","images":{"983040":"Zm9v"}})"},
    };
    return cases;
}

// Holds only the id and the expected bytes, because a cancel line has no other varying part; the
// users of the table fill in the command themselves.
struct CancelCase {
    std::uint64_t id;
    std::string expected;
};

// Besides an ordinary id it covers both ends of the unsigned 64-bit range. The largest one,
// 18446744073709551615, would be rounded up by one if it ever passed through a double, so the
// digits in the line show that it stays an integer.
const std::vector<CancelCase>& cancel_cases() {
    static const std::vector<CancelCase> cases = {
        {7, R"({"cmd":"cancel","id":7})"},
        {0, R"({"cmd":"cancel","id":0})"},
        {18446744073709551615ull, R"({"cmd":"cancel","id":18446744073709551615})"},
    };
    return cases;
}

// Turns the settings into compact JSON text, so that a test can compare key order and spelling as
// well as values, which a comparison of json::Value objects need not show.
std::string settings_line(const TeachingSettings& s) { return json::to_string(s.to_json()); }

// Serializes each row and compares the whole output, so a change in key order, spacing or escaping
// fails here even when the JSON would still mean the same.
TEST(ServerRequestLines, EnvelopeBytesForEveryVariant) {
    for (const auto& c : line_cases()) {
        // The buffer starts non-empty to prove that serialize appends: the caller's earlier bytes
        // must still be there in front of the new line.
        std::string out = "prefix:";
        auto r = c.envelope.serialize(out);
        ASSERT_TRUE(r) << c.name << ": " << r.error();
        EXPECT_EQ(out, "prefix:" + c.expected) << c.name;
        // The protocol puts one message on each line, so a raw line feed would cut a request in
        // two. The header row has a real line feed in its source, which must appear in the output
        // as a backslash and an n.
        EXPECT_EQ(out.find('\n'), std::string::npos) << c.name << ": a line end inside the line";
    }
}

// Ties three things to one order: the enumerator values, the alternatives of the request variant
// and the two name lookups. Reordering one of them without the others fails here.
TEST(ServerRequestLines, KindIsTheVariantIndexWithItsNames) {
    // The first name of a pair is the one that shows up in decoding errors, such as "malformed
    // CheckSyntax response"; the second is the cmd string sent on the line. The rows must stand in
    // the same order as one_of_each below.
    const std::pair<const char*, const char*> names[] = {
        {"CheckSyntax", "check-syntax"}, {"Bluebox", "bluebox"},          {"DocsSearch", "docs-search"},
        {"Completions", "completions"},  {"MacroSteps", "macro-steps"},   {"ModuleGraph", "module-graph"},
        {"JumpTarget", "jump-target"},   {"WxmeRead", "wxme-read"},       {"WxmeWrite", "wxme-write"},
    };
    // Default-constructed requests are enough, since only the alternative held matters. The
    // position in this array is the expected numeric value of the kind, so Bluebox must be 1 and
    // WxmeWrite must be 8.
    const ServerRequest one_of_each[] = {
        {R::CheckSyntax{}}, {R::Bluebox{}},  {R::DocsSearch{}}, {R::Completions{}}, {R::MacroSteps{}},
        {R::ModuleGraph{}}, {R::JumpTarget{}}, {R::WxmeRead{}}, {R::WxmeWrite{}},
    };
    // The bound comes from one_of_each while names is indexed with the same i, so a new request
    // needs a row in both arrays; otherwise names[i] would read past its end.
    for (std::size_t i = 0; i < std::size(one_of_each); ++i) {
        ServerRequestKind kind = one_of_each[i].kind();
        EXPECT_EQ(static_cast<std::size_t>(kind), i);
        EXPECT_EQ(server_request_kind_name(kind), names[i].first);
        EXPECT_EQ(server_request_cmd(kind), names[i].second);
        std::string line;
        // The extra parentheses are required: the preprocessor does not treat braces as grouping,
        // so the comma inside the initializer would otherwise split the macro argument.
        ASSERT_TRUE((ServerEnvelope{1, one_of_each[i]}.serialize(line)));
        // Only the start of the line is checked, because the fields that follow differ by request.
        // It fixes that id comes first and cmd second for each kind.
        EXPECT_TRUE(line.starts_with(std::string(R"({"id":1,"cmd":")") + names[i].second + "\"")) << line;
    }
    // 200 lies far outside the nine kinds, so the lookup has to have a fallback and may not index
    // a table with an unchecked value.
    EXPECT_EQ(server_request_kind_name(static_cast<ServerRequestKind>(200)), "unknown");
}

// Cancel lines have the opposite key order to ordinary requests, which begin with id. The
// comparison is on bytes, so swapping the two keys fails even though a JSON reader would accept
// either.
TEST(ServerRequestLines, CancelPutsCmdBeforeId) {
    for (const auto& c : cancel_cases()) {
        std::string out;
        CancelRequest{"cancel", c.id}.serialize(out);
        EXPECT_EQ(out, c.expected);
    }
}

// The invalid bytes sit in three different fields: the saved text, the path and the language. In
// the first, \xC3 announces a continuation byte but a space follows; in the second, \xFF can never
// occur in UTF-8; the third has the right bit pattern but encodes U+D800, which UTF-8 forbids.
TEST(ServerRequestLines, TextThatIsNotUtf8FailsAndAppendsNothing) {
    // A broken sequence in the text of a save must not be replaced and sent.
    const ServerEnvelope cases[] = {
        {1, {R::WxmeWrite{"/w.rkt", "ok \xC3 then", {}}}},
        {2, {R::CheckSyntax{"/bad\xFF.rkt", "", 0, {}}}},
        {3, {R::Completions{"\xED\xA0\x80"}}},  // an encoded surrogate
    };
    for (const auto& e : cases) {
        // In these cases the bad string comes after id and cmd, so a serializer that writes as it
        // goes has already produced output when it meets the fault. Finding "kept" unchanged means
        // that no such partial line is left for the caller to send.
        std::string out = "kept";
        auto r = e.serialize(out);
        EXPECT_FALSE(r) << e.id;
        EXPECT_EQ(out, "kept");
    }
}

// ---------------------------------------------------------------------------
// Racket's JSON reader on every line written above
// ---------------------------------------------------------------------------

json::Value canonical(json::Value v) {
    // Works from the inside out: nested values are put in order before the members of this object
    // are sorted. Array items are normalized in place but never reordered, because their order is
    // part of the value.
    for (auto& item : v.items) item = canonical(std::move(item));
    for (auto& m : v.members) m.value = canonical(std::move(m.value));
    // Racket's reader returns objects as hash tables, which do not keep the order of the keys, so
    // both sides must be sorted before their texts can be compared. A stable sort leaves members
    // with equal keys in their input order, which keeps the result deterministic.
    std::stable_sort(v.members.begin(), v.members.end(),
                     [](const json::Member& a, const json::Member& b) { return a.key < b.key; });
    return v;
}

// Reads each stdin line with read-json and answers {"value": v} or
// {"error": message}, one line each. No text of ours is part of the program.
constexpr const char* kRacketReader = R"(
(let loop ()
  (define line (read-line (current-input-port) 'linefeed))
  (unless (eof-object? line)
    (write-json
     (with-handlers ([exn:fail? (lambda (e) (hasheq 'error (exn-message e)))])
       (let* ([in (open-input-string line)]
              [v (read-json in)])
         (if (eof-object? (read-json in))
             (hasheq 'value v)
             (hasheq 'error "more than one value on the line")))))
    (newline)
    (flush-output)
    (loop)))
)";

// Sends all lines to one Racket process and then matches the answers by position. This catches a
// mistake made both in the serializer and in the expected text, since an independent JSON reader
// has to accept the line and find the same value in it.
TEST(ServerRequestLines, RacketReadsEveryLineAsTheExpectedValue) {
    // Parallel lists: the answer read at index i belongs to produced[i] and is compared with
    // expected[i]. Each push to one must be matched by a push to the other, or every later
    // comparison shifts.
    std::vector<std::string> produced, expected;
    for (const auto& c : line_cases()) {
        std::string out;
        ASSERT_TRUE(c.envelope.serialize(out)) << c.name;
        produced.push_back(out);
        expected.push_back(c.expected);
    }
    for (const auto& c : cancel_cases()) {
        std::string out;
        CancelRequest{"cancel", c.id}.serialize(out);
        produced.push_back(out);
        expected.push_back(c.expected);
    }
    TeachingSettings ts;
    // Datum is not the default writing style, so the settings line read by Racket carries a value
    // that was really taken from the object.
    ts.writing_style = WritingStyle::Datum;
    produced.push_back(settings_line(ts));
    expected.push_back(
        R"({"case_sensitive":true,"fraction_style":"repeating-decimal","insert_newlines":true,)"
        R"("printing_style":"constructor","show_sharing":false,"true_false_empty_as_ids":false,"writing_style":"datum"})");

    // The program text follows -e as a single argument; the two -l options load racket/base for
    // the loop and json for read-json and write-json. The test needs a racket executable that can
    // be started by that name.
    auto racket = test::RacketPipe::start({"racket", "-l", "racket/base", "-l", "json", "-e", kRacketReader});
    ASSERT_TRUE(racket) << "could not start racket";
    for (const auto& line : produced) ASSERT_TRUE(racket->send(line));
    // End of input is what ends the loop in the Racket program. Without this close the process
    // would keep waiting for another line, and the exit check at the end could not succeed.
    racket->close_stdin();

    for (std::size_t i = 0; i < produced.size(); ++i) {
        // The first wait also covers the start of Racket and the loading of its libraries, hence
        // the long limit. If nothing arrives, the process's stderr text is added to the failure
        // message.
        auto answer = racket->read_line(60s);
        ASSERT_TRUE(answer) << "no answer for line " << i << "; stderr: " << racket->stderr_text();
        auto parsed = json::parse(*answer);
        ASSERT_TRUE(parsed) << *answer;
        const json::Value* value = parsed->find("value");
        // When Racket cannot read a line, or finds a second value on it, the answer has an "error"
        // key instead of "value". The lookup then gives null, and the message shows the line
        // together with Racket's own complaint.
        ASSERT_NE(value, nullptr) << produced[i] << "\n  racket: " << *answer;
        auto want = json::parse(expected[i]);
        ASSERT_TRUE(want) << expected[i];
        // Both sides pass through canonical and the same writer, so key order drops out while
        // numbers are still compared digit by digit. The id 18446744073709551615 therefore has to
        // survive the trip through Racket exactly.
        EXPECT_EQ(json::to_string(canonical(*value)), json::to_string(canonical(*want))) << produced[i];
    }
    // Exit code 0 shows that the loop ended by reaching end of input and not through an uncaught
    // error after the last answer.
    EXPECT_EQ(racket->wait_exit(20s), 0);
}

// ---------------------------------------------------------------------------
// Reply lines
// ---------------------------------------------------------------------------

TEST(RawResponseLine, ObjectAndArrayForms) {
    // The id is an optional JSON value and not an integer, because a reply may carry an id of
    // another type, such as the string "3". A default json::Value in result stands for null, which
    // is also what a missing result gives.
    struct Case {
        const char* line;
        std::optional<json::Value> id;
        bool ok;
        json::Value result;
        std::optional<std::string> error;
    };
    // Builds ids and numbers as unsigned JSON integers, so that they compare equal to what the
    // parser produces for the same digits.
    const auto n = [](std::uint64_t u) { return json::Value::of_uint(u); };
    // The array form has the fixed order id, ok, result, error, and the last two may be left out:
    // [6,true] gives id 6, ok true, a null result and no error. In the object form keys may come
    // in a different order and unknown ones are skipped, so the "ok" inside "extra" does not
    // affect the outer one. A null id or error reads the same as an absent one.
    const Case cases[] = {
        {R"({"ok":true,"id":3,"result":null})", n(3), true, {}, std::nullopt},
        {R"({"result":[1,{"a":"b"}],"ok":true,"id":4})", n(4),
         true, json::Value::of_array({n(1), json::Value::of_object({{"a", {}, json::Value::of_string("b")}})}),
         std::nullopt},
        {R"({"id":5,"ok":false,"error":"cancelled","extra":{"ok":1},"ok2":[]})", n(5), false, {}, "cancelled"},
        {R"([5,false,null,"cancelled"])", n(5), false, {}, "cancelled"},
        {R"([6,true])", n(6), true, {}, std::nullopt},
        {R"([null,true,"x"])", std::nullopt, true, json::Value::of_string("x"), std::nullopt},
        {"  \t{\"ok\":false}  ", std::nullopt, false, {}, std::nullopt},
        {R"({"ok":false,"id":null,"error":null})", std::nullopt, false, {}, std::nullopt},
        {R"({"ok":true,"id":"3"})", json::Value::of_string("3"), true, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = RawResponse::deserialize(c.line);
        ASSERT_TRUE(r) << c.line << ": " << r.error().to_string();
        EXPECT_EQ(r->id, c.id) << c.line;
        EXPECT_EQ(r->ok, c.ok) << c.line;
        EXPECT_EQ(r->result, c.result) << c.line;
        EXPECT_EQ(r->error, c.error) << c.line;
    }
    // The array form means the same as the object with those keys.
    EXPECT_EQ(RawResponse::deserialize(R"([5,false,null,"cancelled"])"),
              RawResponse::deserialize(R"({"error":"cancelled","result":null,"ok":false,"id":5})"));
}

// Here the texts are fixed word for word. Faults in the JSON itself, such as an unclosed object or
// a second value on the line, are reported through the same error type as faults in the shape of
// the reply.
TEST(RawResponseLine, ErrorsNameTheFault) {
    struct Case {
        const char* line;
        const char* message;
    };
    // Of the four fields only ok is required, so an object without it fails, and [5] is too short
    // while two elements suffice. The length message still names all 4 elements, not the minimum.
    // A repeated key is rejected even if both values agree, and [1,1] passes the length check but
    // fails because its second element is not a boolean.
    const Case cases[] = {
        {R"([5])", "invalid length 1, expected struct RawResponse with 4 elements"},
        {R"([])", "invalid length 0, expected struct RawResponse with 4 elements"},
        {R"([5,true,null,null,1])", "invalid length 5, expected struct RawResponse with 4 elements"},
        {R"({"id":1,"result":2})", "missing field `ok`"},
        {R"({"id":1,"ok":true,"ok":true})", "duplicate field `ok`"},
        {R"({"id":1,"id":2,"ok":true})", "duplicate field `id`"},
        {R"({"id":1,"ok":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"id":1,"ok":false,"error":5})", "invalid type: integer `5`, expected a string"},
        {R"([1,1])", "invalid type: integer `1`, expected a boolean"},
        {"5", "invalid type: integer `5`, expected struct RawResponse"},
        {"\"ok\"", "invalid type: string \"ok\", expected struct RawResponse"},
        {"null", "invalid type: null, expected struct RawResponse"},
        {R"({"ok":true} {"ok":true})", "trailing characters"},
        {R"({"ok":true)", "EOF while parsing an object"},
        {"", "EOF while parsing a value"},
    };
    for (const auto& c : cases) {
        auto r = RawResponse::deserialize(c.line);
        ASSERT_FALSE(r) << c.line;
        // Only the message member is compared, so this table does not pin down any position that
        // the error may carry.
        EXPECT_EQ(r.error().message, c.message) << c.line;
    }
}

// An odd id does not make the reply malformed: each line here deserializes, and only request_id
// decides whether the id can belong to a request. A caller must therefore handle a valid reply
// that has no matching request.
TEST(RawResponseLine, OnlyNonNegativeIntegerIdsMatchRequests) {
    // The number must be written as a non-negative integer. 3.0 is refused although it is whole,
    // and "3" is not converted, while 0 is a real id and must not be mistaken for an absent one.
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {R"({"ok":true,"id":0})", 0},
        {R"({"ok":true,"id":18446744073709551615})", 18446744073709551615ull},
        {R"({"ok":true,"id":"3"})", std::nullopt},
        {R"({"ok":true,"id":-1})", std::nullopt},
        {R"({"ok":true,"id":3.0})", std::nullopt},
        {R"({"ok":true,"id":[3]})", std::nullopt},
        {R"({"ok":true})", std::nullopt},
    };
    for (const auto& [line, id] : cases) {
        auto r = RawResponse::deserialize(line);
        ASSERT_TRUE(r) << line;
        EXPECT_EQ(r->request_id(), id) << line;
    }
}

// ---------------------------------------------------------------------------
// Result decoding by kind
// ---------------------------------------------------------------------------

std::expected<ServerReply, std::string> decode(ServerRequestKind kind, std::string_view text) {
    // A typing mistake in a test's own JSON gets a distinct prefix. The failure table compares
    // complete error texts, so such a mistake cannot pass for the decoding error that a row
    // expects.
    auto v = json::parse(text);
    if (!v) return std::unexpected("test JSON does not parse: " + v.error().to_string());
    return decode_server_result(kind, std::move(*v));
}

// All nine lists are present because the object form requires each of them. They are written
// without spaces, since check_with searches for the exact text of a key followed by an empty list.
constexpr const char* kEmptyCheck =
    R"({"arrows":[],"tooltips":[],"colors":[],"unused_requires":[],"docs":[],"jumps":[],)"
    R"("definitions":[],"require_opens":[],"errors":[]})";

// A check-syntax result whose lists are empty except `key`, set to `list`.
std::string check_with(const std::string& key, const std::string& list) {
    std::string s = kEmptyCheck;
    // The key has to be one of the nine names above. For another name find returns npos, and the
    // replace that follows throws std::out_of_range.
    auto at = s.find("\"" + key + "\":[]");
    // The 5 counts the characters around the key: two quotes, the colon and the two brackets. For
    // "docs" that makes 4 + 5 = 9 characters, exactly the length of "docs":[] with its quotes.
    return s.replace(at, key.size() + 5, "\"" + key + "\":" + list);
}

// Each error is the kind name followed by the first fault found. The comparison covers the full
// text, so these rows also fix which fault wins when a result has several.
TEST(DecodeServerResult, FailuresNameKindAndFault) {
    using K = ServerRequestKind;
    struct Case {
        K kind;
        std::string result;
        const char* error;
    };
    // Rows built with check_with keep the other eight lists valid, so the reported fault can only
    // come from the inserted one. Limits are tested just beyond the edge: 4294967296 is 2^32, one
    // more than a u32 can hold. A wrong type and a number out of range get different words,
    // "invalid type" for 7.0 but "invalid value" for -1.
    const Case cases[] = {
        // Shapes per kind.
        {K::CheckSyntax, "null", "malformed CheckSyntax response: invalid type: null, expected struct CheckSyntaxResult"},
        {K::CheckSyntax, "\"x\"", "malformed CheckSyntax response: invalid type: string \"x\", expected struct CheckSyntaxResult"},
        {K::CheckSyntax, "[[],[]]", "malformed CheckSyntax response: invalid length 2, expected struct CheckSyntaxResult with 9 elements"},
        {K::CheckSyntax, "[[],[],[],[],[],[],[],[],[],[]]",
         "malformed CheckSyntax response: invalid length 10, expected struct CheckSyntaxResult with 9 elements"},
        {K::ModuleGraph, "null", "malformed ModuleGraph response: invalid type: null, expected struct ModuleGraph"},
        {K::WxmeRead, "null", "malformed WxmeRead response: invalid type: null, expected struct WxmeFile"},
        {K::DocsSearch, "{}", "malformed DocsSearch response: invalid type: map, expected a sequence"},
        {K::DocsSearch, "null", "malformed DocsSearch response: invalid type: null, expected a sequence"},
        {K::Completions, "{}", "malformed Completions response: invalid type: map, expected a sequence"},
        {K::Completions, R"(["a",1])", "malformed Completions response: invalid type: integer `1`, expected a string"},
        {K::MacroSteps, "true", "malformed MacroSteps response: invalid type: boolean `true`, expected a sequence"},
        {K::Bluebox, "3", "malformed Bluebox response: invalid type: integer `3`, expected struct Bluebox"},
        {K::JumpTarget, "\"here\"", "malformed JumpTarget response: invalid type: string \"here\", expected struct JumpTarget"},
        // Missing fields: the first missing in declaration order.
        {K::CheckSyntax,
         R"({"arrows":[],"tooltips":[],"colors":[],"unused_requires":[],"docs":[],"jumps":[],"definitions":[],"require_opens":[]})",
         "malformed CheckSyntax response: missing field `errors`"},
        {K::CheckSyntax, R"({"tooltips":[],"colors":[],"unused_requires":[],"docs":[],"jumps":[],"definitions":[],"require_opens":[]})",
         "malformed CheckSyntax response: missing field `arrows`"},
        // A conversion failure comes before a missing field.
        {K::CheckSyntax, R"({"errors":[],"tooltips":5})",
         "malformed CheckSyntax response: invalid type: integer `5`, expected a sequence"},
        {K::CheckSyntax, R"({"arrows":[],"arrows":[]})", "malformed CheckSyntax response: duplicate field `arrows`"},
        // Tooltips and positions.
        {K::CheckSyntax, check_with("tooltips", "[[3,7]]"),
         "malformed CheckSyntax response: invalid length 2, expected struct Tooltip with 3 elements"},
        {K::CheckSyntax, check_with("tooltips", R"([[3,7,"x",1]])"),
         "malformed CheckSyntax response: invalid length 4, expected struct Tooltip with 3 elements"},
        {K::CheckSyntax, check_with("tooltips", R"(["x"])"),
         "malformed CheckSyntax response: invalid type: string \"x\", expected struct Tooltip"},
        {K::CheckSyntax, check_with("tooltips", R"([{"start":7.0,"end":8,"text":"t"}])"),
         "malformed CheckSyntax response: invalid type: floating point `7.0`, expected u64"},
        {K::CheckSyntax, check_with("tooltips", R"([{"start":-1,"end":8,"text":"t"}])"),
         "malformed CheckSyntax response: invalid value: integer `-1`, expected u64"},
        {K::CheckSyntax, check_with("tooltips", R"([{"start":1,"end":2,"text":"t","start":1}])"),
         "malformed CheckSyntax response: duplicate field `start`"},
        // The first failing element of a list stops the decoding.
        {K::CheckSyntax, check_with("tooltips", R"([[1,2,"ok"],[1,"a","b"],[1]])"),
         "malformed CheckSyntax response: invalid type: string \"a\", expected u64"},
        // Arrows: kinds and pairs.
        {K::CheckSyntax, check_with("arrows", R"([{"from":[0,1],"to":[2,3],"kind":{"tail":1},"actual":true}])"),
         "malformed CheckSyntax response: invalid type: integer `1`, expected unit variant"},
        {K::CheckSyntax, check_with("arrows", R"([{"from":[0,1],"to":[2,3],"kind":{},"actual":true}])"),
         "malformed CheckSyntax response: invalid type: map, expected variant identifier"},
        {K::CheckSyntax, check_with("arrows", R"([{"from":[0,1],"to":[2,3],"kind":"binding","actual":true}])"),
         "malformed CheckSyntax response: unknown variant `binding`, expected one of `lexical`, `imported`, `tail`"},
        {K::CheckSyntax, check_with("arrows", R"([{"from":[0,1],"to":[2,3],"kind":"TAIL","actual":true}])"),
         "malformed CheckSyntax response: unknown variant `TAIL`, expected one of `lexical`, `imported`, `tail`"},
        {K::CheckSyntax, check_with("arrows", R"([[[4],[2,3],"lexical",true]])"),
         "malformed CheckSyntax response: invalid length 1, expected a tuple of size 2"},
        {K::CheckSyntax, check_with("arrows", R"([[[4,9,1],[2,3],"lexical",true]])"),
         "malformed CheckSyntax response: invalid length 3, expected a tuple of size 2"},
        {K::CheckSyntax, check_with("arrows", R"([[[4,9],[2,3],"lexical",1]])"),
         "malformed CheckSyntax response: invalid type: integer `1`, expected a boolean"},
        // Other check-syntax records.
        {K::CheckSyntax, check_with("docs", R"([{"start":1,"end":2}])"), "malformed CheckSyntax response: missing field `label`"},
        {K::CheckSyntax, check_with("docs", R"([[1,2,"label"]])"),
         "malformed CheckSyntax response: invalid length 3, expected struct DocEntry with 5 elements"},
        {K::CheckSyntax, check_with("jumps", R"([{"start":1,"end":2,"path":null}])"), "malformed CheckSyntax response: missing field `id`"},
        {K::CheckSyntax, check_with("unused_requires", "[[1]]"), "malformed CheckSyntax response: invalid length 1, expected a tuple of size 2"},
        {K::CheckSyntax, check_with("errors", R"([{"message":"m","srclocs":[[null,1,0,0]]}])"),
         "malformed CheckSyntax response: invalid length 4, expected struct Srcloc with 5 elements"},
        {K::CheckSyntax, check_with("errors", R"([{"message":"m","srclocs":[{"line":4294967296}]}])"),
         "malformed CheckSyntax response: invalid value: integer `4294967296`, expected u32"},
        {K::CheckSyntax, check_with("errors", R"([{"message":"m"}])"), "malformed CheckSyntax response: missing field `srclocs`"},
        // Bluebox and its link.
        {K::Bluebox, R"j({"lines":["(car p)"],"kind":"procedure","doc":{"anchor":"x"}})j",
         "malformed Bluebox response: missing field `path`"},
        {K::Bluebox, R"j([["(car p)"],"procedure"])j", "malformed Bluebox response: invalid length 2, expected struct Bluebox with 3 elements"},
        {K::Bluebox, R"({"kind":"procedure"})", "malformed Bluebox response: missing field `lines`"},
        // Docs hits, macro steps, graphs, jump targets.
        {K::DocsSearch, R"([{"name":"map","kind":"procedure"}])", "malformed DocsSearch response: missing field `libs`"},
        {K::MacroSteps, R"([["t","n","b","a",[[0,1]]]])",
         "malformed MacroSteps response: invalid length 5, expected struct MacroStep with 6 elements"},
        {K::ModuleGraph, R"({"nodes":[],"edges":[[0]]})", "malformed ModuleGraph response: invalid length 1, expected a tuple of size 2"},
        {K::ModuleGraph, R"({"nodes":[{"path":null,"label":"x"}],"edges":[]})", "malformed ModuleGraph response: missing field `lib`"},
        {K::JumpTarget, R"({"pos":3,"line":1})", "malformed JumpTarget response: missing field `header_length`"},
        {K::JumpTarget, R"([3,0,1.5])", "malformed JumpTarget response: invalid type: floating point `1.5`, expected u64"},
        // WXME files: every field defaulted, but the shapes are strict.
        {K::WxmeRead, R"(["a",{},0,[],"extra"])", "malformed WxmeRead response: invalid length 5, expected struct WxmeFile with 4 elements"},
        {K::WxmeRead, R"({"images":[]})", "malformed WxmeRead response: invalid type: sequence, expected a map"},
        {K::WxmeRead, R"({"images":{"983040":5}})", "malformed WxmeRead response: invalid type: integer `5`, expected a string"},
        {K::WxmeRead, R"({"comments":-2})", "malformed WxmeRead response: invalid value: integer `-2`, expected u64"},
    };
    for (const auto& c : cases) {
        auto r = decode(c.kind, c.result);
        ASSERT_FALSE(r) << c.result;
        EXPECT_EQ(r.error(), c.error) << c.result;
    }
    // The nine kinds have the values 0 to 8, so 9 is the first one past the end. Decoding has to
    // return an error for it instead of picking some alternative.
    EXPECT_FALSE(decode_server_result(static_cast<K>(9), json::Value{}));
}

TEST(DecodeServerResult, CheckSyntaxInObjectAndArrayForms) {
    // Each list mixes the object and the array form of its records; unknown
    // keys anywhere are skipped.
    const char* object_form = R"j({
      "version": 2, "tag": "x",
      "arrows": [{"from":[0,4],"to":[10,14],"kind":"lexical","actual":true,"extra":1},
                 [[20,21],[30,31],{"tail":null},true],
                 {"kind":{"imported":null},"actual":false,"to":[5,6],"from":[1,2]}],
      "tooltips": [{"start":3,"end":7,"text":"1 bound occurrence"}, [3,7,"1 bound occurrence"]],
      "colors": [[0,4,"unused-identifier"], {"style":"lexically-bound","end":9,"start":8}],
      "unused_requires": [[9,19]],
      "docs": [{"start":1,"end":3,"label":"Read the docs"},
               {"start":1,"end":3,"label":"L","path":null,"anchor":null},
               [4,6,"L2","/doc/index.html","(def._car)"]],
      "jumps": [{"start":1,"end":2,"path":null,"id":"f"}, [3,4,"/lib.rkt","g"]],
      "definitions": [[5,8,"helper"]],
      "require_opens": [{"start":9,"end":19}, [20,30,"/other.rkt"]],
      "errors": [{"message":"x: unbound identifier",
                  "srclocs":[{"path":"/a.rkt","line":3,"col":2,"pos":17,"span":1,"extra":true},
                             [null,null,null,null,null]]}]
    })j";
    // The expected value is built field by field from an empty result. Records are compared in
    // list order, so the entries below must follow the order of the JSON text above.
    CheckSyntaxResult want;
    // Fields are given in declaration order: from, to, kind, actual. The third JSON arrow has its
    // keys shuffled and must still yield from {1,2} and to {5,6}. The second and third also use
    // the one-key object spelling of the kind.
    want.arrows = {{{0, 4}, {10, 14}, ArrowKind::Lexical, true},
                   {{20, 21}, {30, 31}, ArrowKind::Tail, true},
                   {{1, 2}, {5, 6}, ArrowKind::Imported, false}};
    want.tooltips = {{3, 7, "1 bound occurrence"}, {3, 7, "1 bound occurrence"}};
    // The second JSON color names style, then end, then start, so {8,9} shows that values are
    // assigned by key and not by position in the object form.
    want.colors = {{0, 4, "unused-identifier"}, {8, 9, "lexically-bound"}};
    want.unused_requires = {{9, 19}};
    // The first entry leaves out path and anchor, and the second sets them to null; both must
    // decode to nullopt. The third uses the array form, where all five elements are given.
    want.docs = {{1, 3, "Read the docs", std::nullopt, std::nullopt},
                 {1, 3, "L", std::nullopt, std::nullopt},
                 {4, 6, "L2", "/doc/index.html", "(def._car)"}};
    want.jumps = {{1, 2, std::nullopt, "f"}, {3, 4, "/lib.rkt", "g"}};
    want.definitions = {{5, 8, "helper"}};
    want.require_opens = {{9, 19, std::nullopt}, {20, 30, "/other.rkt"}};
    // A source location made of five nulls equals a default Srcloc, so an unknown location is
    // represented by empty members and not by zeros or by dropping the entry.
    want.errors = {{"x: unbound identifier", {Srcloc{"/a.rkt", 3, 2, 17, 1}, Srcloc{}}}};

    auto r = decode(ServerRequestKind::CheckSyntax, object_form);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->kind(), ServerRequestKind::CheckSyntax);
    // std::get throws if the reply holds another alternative, so a wrong kind cannot slip through
    // as an empty result.
    EXPECT_EQ(std::get<ServerReply::CheckSyntax>(r->value).result, want);

    // The empty program: eight empty lists and one error, in the array form.
    auto empty = decode(ServerRequestKind::CheckSyntax,
                        R"([[],[],[],[],[],[],[],[],[["check-syntax: the program is empty",[]]]])");
    ASSERT_TRUE(empty) << empty.error();
    CheckSyntaxResult want_empty;
    // In the array form the errors list is the ninth element, matching the last field of the
    // record. The eight empty lists before it leave the rest of the result at its defaults.
    want_empty.errors = {{"check-syntax: the program is empty", {}}};
    EXPECT_EQ(std::get<ServerReply::CheckSyntax>(empty->value).result, want_empty);
}

TEST(DecodeServerResult, OtherKinds) {
    using K = ServerRequestKind;
    using Rp = ServerReply;
    // The expected reply is the full variant, so one equality check covers both the alternative
    // chosen and the content.
    struct Case {
        K kind;
        const char* result;
        ServerReply want;
    };
    // How much is accepted depends on the kind. Null is a valid answer for Bluebox and JumpTarget
    // and gives an empty optional. WxmeRead fills missing fields with defaults, so {}, [] and
    // ["abc"] all decode. WxmeWrite accepts null, an object or even a string and keeps nothing of
    // it. A JumpTarget array runs pos, header_length, line, which is why
    // {"line":2,"pos":14,"header_length":0} becomes {14, 0, 2}.
    const Case cases[] = {
        {K::Bluebox, "null", {Rp::Bluebox{std::nullopt}}},
        {K::Bluebox, R"({"lines":["(car p) → any/c","  p : pair?"],"kind":"procedure","doc":null})",
         {Rp::Bluebox{Bluebox{{"(car p) → any/c", "  p : pair?"}, "procedure", std::nullopt}}}},
        {K::Bluebox, R"({"kind":"syntax","lines":[]})", {Rp::Bluebox{Bluebox{{}, "syntax", std::nullopt}}}},
        {K::Bluebox, R"([["l"],"procedure",["/doc/p.html",null]])",
         {Rp::Bluebox{Bluebox{{"l"}, "procedure", DocLink{"/doc/p.html", std::nullopt}}}}},
        {K::Bluebox, R"j([["l"],"procedure",{"path":"/doc/p.html","anchor":"(def._car)"}])j",
         {Rp::Bluebox{Bluebox{{"l"}, "procedure", DocLink{"/doc/p.html", "(def._car)"}}}}},
        {K::DocsSearch, "[]", {Rp::DocsSearch{}}},
        {K::DocsSearch,
         R"([{"name":"map","libs":["racket/base","racket"],"kind":"procedure"},["for loops",[],"other","/d.html","x"]])",
         {Rp::DocsSearch{{DocsHit{"map", {"racket/base", "racket"}, "procedure", std::nullopt, std::nullopt},
                          DocsHit{"for loops", {}, "other", "/d.html", "x"}}}}},
        {K::Completions, "[]", {Rp::Completions{}}},
        {K::Completions, R"(["*","add1","λ"])", {Rp::Completions{{"*", "add1", "λ"}}}},
        {K::MacroSteps, R"j([{"type":"macro","name":"Macro transformation","before":"(or a b)","after":"(let ...)",)j"
                        R"j("foci_before":[[0,8]],"foci_after":[[0,9],[11,12]]},["error","bad syntax","(x)","",[],[]]])j",
         {Rp::MacroSteps{{MacroStep{"macro", "Macro transformation", "(or a b)", "(let ...)", {{0, 8}}, {{0, 9}, {11, 12}}},
                          MacroStep{"error", "bad syntax", "(x)", "", {}, {}}}}}},
        {K::ModuleGraph, R"({"nodes":[{"path":"/a.rkt","label":"a.rkt","lib":false},[null,"racket/base",true]],"edges":[[0,1]]})",
         {Rp::ModuleGraph{ModuleGraph{{GraphNode{"/a.rkt", "a.rkt", false}, GraphNode{std::nullopt, "racket/base", true}},
                                      {{0, 1}}}}}},
        {K::ModuleGraph, R"([[],[]])", {Rp::ModuleGraph{}}},
        {K::JumpTarget, "null", {Rp::JumpTarget{std::nullopt}}},
        {K::JumpTarget, R"({"line":2,"pos":14,"header_length":0})", {Rp::JumpTarget{JumpTarget{14, 0, 2}}}},
        {K::JumpTarget, R"([18446744073709551615,300,1])", {Rp::JumpTarget{JumpTarget{18446744073709551615ull, 300, 1}}}},
        {K::WxmeRead, "{}", {Rp::WxmeRead{}}},
        {K::WxmeRead, "[]", {Rp::WxmeRead{}}},
        {K::WxmeRead, R"(["abc"])", {Rp::WxmeRead{WxmeFile{"abc", {}, 0, {}}}}},
        {K::WxmeRead, R"({"text":"#| c |#","comments":1,"unsupported":["image","xml-snip"],"images":{"983041":"B","1000000":"C","983040":"A"}})",
         {Rp::WxmeRead{WxmeFile{"#| c |#", {{"983040", "A"}, {"983041", "B"}, {"1000000", "C"}}, 1, {"image", "xml-snip"}}}}},
        {K::WxmeWrite, "null", {Rp::WxmeWrite{}}},
        {K::WxmeWrite, R"({"anything":[1,2]})", {Rp::WxmeWrite{}}},
        {K::WxmeWrite, R"("not even a record")", {Rp::WxmeWrite{}}},
    };
    for (const auto& c : cases) {
        auto r = decode(c.kind, c.result);
        ASSERT_TRUE(r) << c.result << ": " << r.error();
        EXPECT_EQ(r->kind(), c.kind) << c.result;
        EXPECT_TRUE(*r == c.want) << c.result;
    }
    // The images of a decoded file come out in text order of their keys.
    auto file = decode(K::WxmeRead, R"({"images":{"983041":"B","1000000":"C","not-a-number":"D"}})");
    // Image keys are kept as text and are not checked to be numbers, so "not-a-number" is accepted
    // here.
    ASSERT_TRUE(file);
    std::vector<std::string> keys;
    for (const auto& [k, v] : std::get<ServerReply::WxmeRead>(file->value).file.images) keys.push_back(k);
    // The input gives 983041 first, but text order puts "1000000" ahead of it because '1' sorts
    // before '9'; the letter 'n' comes after the digits. This is the same order that the request
    // lines use for their images.
    EXPECT_EQ(keys, (std::vector<std::string>{"1000000", "983041", "not-a-number"}));
}

TEST(ArrowKindReading, NamesAndOneKeyObjects) {
    // An object counts only if it has exactly one key and that key's value is null: two keys are
    // ambiguous, and {} as the value is refused. Names are case-sensitive, so "Tail" fails, and
    // numbers, booleans and arrays are never converted to a kind.
    const std::pair<const char*, std::optional<ArrowKind>> cases[] = {
        {R"("lexical")", ArrowKind::Lexical},   {R"("imported")", ArrowKind::Imported},
        {R"("tail")", ArrowKind::Tail},         {R"({"tail":null})", ArrowKind::Tail},
        {R"({"lexical":null})", ArrowKind::Lexical},
        {R"("Tail")", std::nullopt},            {R"({"tail":null,"lexical":null})", std::nullopt},
        {R"({"tail":{}})", std::nullopt},       {"null", std::nullopt},
        {"0", std::nullopt},                    {"true", std::nullopt},
        {R"(["tail"])", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        auto v = json::parse(text);
        ASSERT_TRUE(v);
        auto k = arrow_kind_from_value(*v);
        // Reduces the result to an optional so that success and failure can share one table. The
        // error text is dropped here; the exact wording for arrows is checked with the decoding
        // failures.
        EXPECT_EQ(k ? std::optional(*k) : std::nullopt, want) << text;
    }
}

TEST(DecodeServerResult, FailureTextCarriesNoPosition) {
    // The result was parsed from a longer line; a line/column would point into nothing.
    auto r = decode(ServerRequestKind::ModuleGraph, "\n\n   {\"nodes\": 5, \"edges\": []}");
    ASSERT_FALSE(r);
    // Equality with the complete message is the point: a suffix with a line or column would make
    // it fail, while a search for part of the text would not notice it.
    EXPECT_EQ(r.error(), "malformed ModuleGraph response: invalid type: integer `5`, expected a sequence");
}

// ---------------------------------------------------------------------------
// Stepper settings object
// ---------------------------------------------------------------------------

TEST(StepperSettingsObject, SevenKeysSortedByName) {
    // Pins the defaults as well as the key order. A changed default alters what is sent for users
    // who set nothing, so it has to be a deliberate change here too.
    EXPECT_EQ(settings_line(TeachingSettings{}),
              R"({"case_sensitive":true,"fraction_style":"repeating-decimal","insert_newlines":true,)"
              R"("printing_style":"constructor","show_sharing":false,"true_false_empty_as_ids":false,)"
              R"("writing_style":"explicit"})");

    // Each of the seven fields is set to something other than its default, so a key that ignored
    // its field and always wrote the default would be noticed. The assignments are not in key
    // order, which shows that the output order does not depend on them.
    TeachingSettings s;
    s.case_sensitive = false;
    s.writing_style = WritingStyle::Datum;
    s.printing_style = PrintingStyle::TradWrite;
    s.fraction_style = FractionStyle::MixedFractionE;
    s.show_sharing = true;
    s.insert_newlines = false;
    s.true_false_empty_as_ids = true;
    EXPECT_EQ(settings_line(s),
              R"({"case_sensitive":false,"fraction_style":"mixed-fraction-e","insert_newlines":false,)"
              R"("printing_style":"trad-write","show_sharing":true,"true_false_empty_as_ids":true,)"
              R"("writing_style":"datum"})");

    // Options that travel elsewhere or not at all leave the object as it was.
    TeachingSettings other = s;
    // These three members are changed on a copy of settings that already differ from the defaults,
    // so the check shows both that they add no key and that they do not disturb the seven others.
    other.annotations = "types";
    other.tracing = true;
    other.teachpacks = {"2htdp/image"};
    EXPECT_EQ(other.to_json(), s.to_json());
}

TEST(StepperSettingsObject, EveryEnumerationValueHasItsName) {
    // The strings are part of the protocol and not display names. A new enumerator needs a row
    // here, because the loop only visits the values that are listed.
    const std::pair<PrintingStyle, const char*> printing[] = {
        {PrintingStyle::Constructor, "constructor"}, {PrintingStyle::Quasiquote, "quasiquote"},
        {PrintingStyle::Write, "write"},             {PrintingStyle::TradWrite, "trad-write"},
        {PrintingStyle::Print, "print"},
    };
    for (const auto& [style, name] : printing) {
        TeachingSettings s;
        s.printing_style = style;
        // The object must be a named variable: find returns a pointer into it, which would dangle
        // if it were called on the temporary that to_json returns.
        const json::Value obj = s.to_json();
        const json::Value* v = obj.find("printing_style");
        // This has to be an ASSERT, because the next check dereferences the pointer and must not
        // run when the key is missing.
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->string_value, name);
    }
    // The variants ending in E differ from their partners only by the suffix "-e", so a mix-up
    // within a pair would still give a valid-looking name. Comparing the whole string tells them
    // apart.
    const std::pair<FractionStyle, const char*> fraction[] = {
        {FractionStyle::MixedFraction, "mixed-fraction"},
        {FractionStyle::MixedFractionE, "mixed-fraction-e"},
        {FractionStyle::RepeatingDecimal, "repeating-decimal"},
        {FractionStyle::RepeatingDecimalE, "repeating-decimal-e"},
    };
    for (const auto& [style, name] : fraction) {
        TeachingSettings s;
        s.fraction_style = style;
        // Kept in a local for the same lifetime reason as in the printing-style loop above.
        const json::Value obj = s.to_json();
        const json::Value* v = obj.find("fraction_style");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->string_value, name);
    }
}

}  // namespace
}  // namespace vandrel
