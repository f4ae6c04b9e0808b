// Source locations, images, value segments, and the request lines written to
// the runner and the stepper: byte-exact against the expected lines, and read
// back by Racket's own JSON reader.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "racket/protocol.h"
#include "support/racket_pipe.h"

namespace vandrel {
namespace {

// Gives a success the text `<ok>`, so a decode that should have failed shows up as an ordinary
// string mismatch, and `error()` is not called on a result that holds a value.
template <class T>
std::string error_of(const json::Result<T>& r) {
    return r ? std::string("<ok>") : r.error().message;
}

// EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
// function that returns one. After bad JSON the failure is recorded and the caller goes on with a
// default `Value`.
json::Value parsed(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value{};
}

// ---------------------------------------------------------------------------
// Srcloc, ImageData, Segment
// ---------------------------------------------------------------------------

TEST(Srcloc, FormsAndFieldRules) {
    // The order here is path, line, col, pos, span, which is also the element order of the array
    // form `["/p/a.rkt",3,4,10,5]`.
    const Srcloc full{"/p/a.rkt", 3, 4, 10, 5};
    const Srcloc none{};
    struct Case {
        const char* json;
        Srcloc want;
        const char* error;  // nullptr: decodes to `want`
    };
    const Case cases[] = {
        {R"({})", none, nullptr},
        {R"({"path":null,"line":null,"col":null,"pos":null,"span":null})", none, nullptr},
        {R"({"span":5,"pos":10,"col":4,"line":3,"path":"/p/a.rkt","other":[1,{}]})", full, nullptr},
        {R"(["/p/a.rkt",3,4,10,5])", full, nullptr},
        {R"([null,null,null,null,null])", none, nullptr},
        {R"({"path":null,"pos":0,"span":7})", Srcloc{std::nullopt, std::nullopt, std::nullopt, 0, 7}, nullptr},
        {R"({"line":4294967295,"pos":18446744073709551615})",
         Srcloc{std::nullopt, 4294967295u, std::nullopt, 18446744073709551615ull, std::nullopt}, nullptr},
        {R"(["/p/a.rkt",3,4,10])", none, "invalid length 4, expected struct Srcloc with 5 elements"},
        {R"(["/p/a.rkt",3,4,10,5,6])", none, "invalid length 6, expected struct Srcloc with 5 elements"},
        {R"([])", none, "invalid length 0, expected struct Srcloc with 5 elements"},
        {R"({"line":-1})", none, "invalid value: integer `-1`, expected u32"},
        {R"({"line":4294967296})", none, "invalid value: integer `4294967296`, expected u32"},
        {R"({"pos":1.5})", none, "invalid type: floating point `1.5`, expected u64"},
        {R"({"line":"3"})", none, "invalid type: string \"3\", expected u32"},
        {R"({"path":7})", none, "invalid type: integer `7`, expected a string"},
        {R"({"pos":1,"pos":2})", none, "duplicate field `pos`"},
        {R"("here")", none, "invalid type: string \"here\", expected struct Srcloc"},
        {R"(null)", none, "invalid type: null, expected struct Srcloc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        json::Value v = parsed(c.json);
        auto r = Srcloc::from_value(v);
        // The same `Value` is decoded a second time to show that reading leaves it intact. If
        // `from_value` moved the path string out of `v`, the second result would differ from the
        // first.
        auto r2 = Srcloc::from_value(v);
        if (c.error) {
            EXPECT_EQ(error_of(r), c.error);
            EXPECT_EQ(error_of(r2), c.error);
        } else {
            ASSERT_TRUE(r) << r.error().to_string();
            EXPECT_EQ(*r, c.want);
            EXPECT_EQ(r2, r);
        }
    }
}

// Unlike `Srcloc`, no field is optional here: an object lacking one key fails with that key's
// name, and an array must have exactly three elements in the order png, width, height. Unknown
// keys such as `x` are still ignored.
TEST(ImageData, RequiredFieldsInBothForms) {
    const ImageData img{"iVBORw0KGgo=", 2, 3};
    struct Case {
        const char* json;
        const char* error;
    };
    const Case cases[] = {
        {R"({"height":3,"png":"iVBORw0KGgo=","width":2,"x":null})", nullptr},
        {R"(["iVBORw0KGgo=",2,3])", nullptr},
        {R"({"png":"iVBORw0KGgo=","height":3})", "missing field `width`"},
        {R"({"width":2,"height":3})", "missing field `png`"},
        {R"(["iVBORw0KGgo=",2])", "invalid length 2, expected struct ImageData with 3 elements"},
        {R"(["iVBORw0KGgo=",2,3,4])", "invalid length 4, expected struct ImageData with 3 elements"},
        {R"({"png":"x","width":-2,"height":3})", "invalid value: integer `-2`, expected u32"},
        {R"({"png":"x","png":"y","width":2,"height":3})", "duplicate field `png`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The parsed value is a temporary that is gone after this statement, so the result must
        // hold its own data for the comparison below.
        auto r = ImageData::from_value(parsed(c.json));
        if (c.error) {
            EXPECT_EQ(error_of(r), c.error);
        } else {
            ASSERT_TRUE(r) << r.error().to_string();
            EXPECT_EQ(*r, img);
        }
    }
    // The base64 text is not looked at while reading.
    auto junk = ImageData::from_value(parsed(R"~({"png":"%%%","width":0,"height":0})~"));
    // Zero width and height are accepted too, so code that uses a decoded image cannot count on a
    // positive size or on valid base64.
    ASSERT_TRUE(junk);
    EXPECT_EQ(junk->png, "%%%");
}

// A segment carries no tag, so the form is found by trial. Where an object satisfies both forms,
// as in the second case, the order decides and the text wins.
TEST(Segment, TextIsTriedBeforeImage) {
    const Segment text{Segment::Text{"'(1 2)"}};
    const Segment image{ImageData{"AAAA", 4, 5}};
    struct Case {
        const char* json;
        // Points to one of the two locals above; nullptr means that neither form may match.
        const Segment* want;
    };
    // The failing cases each break both forms. `{"text":"a","text":"b"}`, for example, has a
    // duplicate key, which rules out the text form, and has no `png`, `width` or `height` for the
    // image form.
    const Case cases[] = {
        {R"~({"text":"'(1 2)"})~", &text},
        {R"~({"text":"'(1 2)","png":"AAAA","width":4,"height":5})~", &text},
        {R"~({"png":"AAAA","width":4,"height":5})~", &image},
        {R"~(["AAAA",4,5])~", &image},
        // A text key of the wrong type rules the text form out, not the image form.
        {R"~({"text":5,"png":"AAAA","width":4,"height":5})~", &image},
        {R"~({"png":"AAAA"})~", nullptr},
        {R"~({"text":null})~", nullptr},
        {R"~({"text":"a","text":"b"})~", nullptr},
        {R"~("plain")~", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto r = Segment::from_value(parsed(c.json));
        if (c.want) {
            ASSERT_TRUE(r) << r.error().to_string();
            EXPECT_EQ(*r, *c.want);
        } else {
            // One message serves every failure: the reasons why the single forms were rejected do
            // not reach the caller.
            EXPECT_EQ(error_of(r), "data did not match any variant of untagged enum Segment");
        }
    }
}

// An image key is the placeholder's code point in decimal: U+F0000 is 15 * 65536 = 983040, and
// U+FFFFD is 1048573. These two are the first and last placeholders.
TEST(Images, KeysAndPlaceholders) {
    EXPECT_EQ(image_key(U'\U000F0000'), "983040");
    EXPECT_EQ(image_key(U'\U000FFFFD'), "1048573");
    struct Case {
        const char* key;
        std::optional<char32_t> want;
    };
    // 983039 and 1048574 lie one outside each end of the range. The other rejected keys cover
    // empty text, a trailing letter, a sign, and twenty digits, which exceed 64 bits and must not
    // wrap round into the range.
    const Case cases[] = {
        {"983040", U'\U000F0000'}, {"1048573", U'\U000FFFFD'}, {"983039", std::nullopt},
        {"1048574", std::nullopt}, {"", std::nullopt},          {"98304a", std::nullopt},
        {"-983040", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(image_key_code_point(c.key), c.want);
    }
    // U+EFFFF is just below the range and U+FFFFE just above it, so a bound that is off by one
    // fails here.
    EXPECT_FALSE(is_image_placeholder(U'\U000EFFFF'));
    EXPECT_TRUE(is_image_placeholder(U'\U000F1234'));
    EXPECT_FALSE(is_image_placeholder(U'\U000FFFFE'));
    // The byte FF cannot occur in UTF-8 and is replaced by U+FFFD, whose encoding is EF BF BD. The
    // literals are split before `b` because a hex escape takes every hex digit that follows, and
    // `b` is one.
    EXPECT_EQ(wire_path(std::filesystem::path("/tmp/a\xff" "b.rkt")), "/tmp/a\xEF\xBF\xBD" "b.rkt");
}

// ---------------------------------------------------------------------------
// Request lines
// ---------------------------------------------------------------------------

// An encoded request, the exact line, and the value Racket must read from it
// (written as a Racket datum; JSON null is the symbol null).
struct LineCase {
    // Shown in failure messages, to tell which case went wrong.
    std::string name;
    std::string line;      // as encoded
    std::string expected;  // as it must be
    std::string racket;
};

#define PUA "\U000F0000"

// A failed encode is recorded and the buffer returned anyway, so the case stays in the table and
// its line comparison can fail as well.
std::string encode(const RunnerCommand& c) {
    std::string out;
    auto s = c.serialize(out);
    EXPECT_TRUE(s) << (s ? "" : s.error().message);
    return out;
}

// The same for stepper requests; as an overload it lets the `add` helpers of both tables look
// alike.
std::string encode(const StepperRequest& c) {
    std::string out;
    auto s = c.serialize(out);
    EXPECT_TRUE(s) << (s ? "" : s.error().message);
    return out;
}

// These settings are written out three times: here, in `kSettingsJson` and in `kSettingsRacket`. A
// change to one needs the same change in the others. For the JSON text the order of the members
// counts as well, since that comparison is made byte by byte.
json::Value teaching_settings_object() {
    // The stepper's settings object as the caller builds it, keys by name.
    std::vector<json::Member> m;
    auto add = [&](const char* k, json::Value v) { m.push_back({k, {}, std::move(v)}); };
    add("case_sensitive", json::Value::of_bool(true));
    add("fraction_style", json::Value::of_string("repeating-decimal"));
    add("insert_newlines", json::Value::of_bool(true));
    add("printing_style", json::Value::of_string("constructor"));
    add("show_sharing", json::Value::of_bool(false));
    add("true_false_empty_as_ids", json::Value::of_bool(false));
    add("writing_style", json::Value::of_string("explicit"));
    return json::Value::of_object(std::move(m));
}

const std::string kSettingsJson =
    R"~({"case_sensitive":true,"fraction_style":"repeating-decimal","insert_newlines":true,)~"
    R"~("printing_style":"constructor","show_sharing":false,"true_false_empty_as_ids":false,"writing_style":"explicit"})~";
// The Racket form uses `#hasheq` with symbol keys because that is what `read-json` returns for an
// object, and JSON true and false become `#t` and `#f`.
const std::string kSettingsRacket =
    R"~(#hasheq((case_sensitive . #t) (fraction_style . "repeating-decimal") (insert_newlines . #t) )~"
    R"~((printing_style . "constructor") (show_sharing . #f) (true_false_empty_as_ids . #f) (writing_style . "explicit")))~";

// Encoding happens while the table is built, so an encoding failure is reported by whichever test
// asked for the table. Each case gives the same request twice by hand, as JSON text and as a
// Racket datum, and the two have to be kept in step.
std::vector<LineCase> runner_cases() {
    std::vector<LineCase> out;
    auto add = [&](std::string name, const RunnerCommand& c, std::string line, std::string racket) {
        out.push_back({std::move(name), encode(c), std::move(line), std::move(racket)});
    };
    using RC = RunnerCommand;
    add("break", RC{RC::Break{}}, R"~({"cmd":"break"})~", R"~(#hasheq((cmd . "break")))~");
    add("input-eof", RC{RC::InputEof{}}, R"~({"cmd":"input-eof"})~", R"~(#hasheq((cmd . "input-eof")))~");
    // An absent limit is written as an explicit null. Other optional fields, such as the path of
    // `Breakpoints`, are left out instead, so each one needs its own expectation.
    add("memory-continue without limit", RC{RC::MemoryContinue{}}, R"~({"cmd":"memory-continue","limit_mb":null})~",
        R"~(#hasheq((cmd . "memory-continue") (limit_mb . null)))~");
    add("memory-continue with limit", RC{RC::MemoryContinue{512}}, R"~({"cmd":"memory-continue","limit_mb":512})~",
        R"~(#hasheq((cmd . "memory-continue") (limit_mb . 512)))~");
    // The order must follow the values of `DebugAction`, because the loop casts the index to the
    // enum: index 2 has to be the action written as `step-over`.
    const char* actions[] = {"continue", "step-into", "step-over", "step-out", "pause"};
    for (int i = 0; i < 5; ++i)
        add(std::string("debug ") + actions[i], RC{RC::Debug{static_cast<DebugAction>(i)}},
            std::string(R"~({"cmd":"debug","action":")~") + actions[i] + "\"}",
            std::string(R"~(#hasheq((cmd . "debug") (action . ")~") + actions[i] + "\")))");
    // The source holds quotes and a real newline. Both must come out escaped, because a raw
    // newline would end the request early for a reader that works by lines.
    add("eval", RC{RC::Eval{3, "(f \"x\")\n(g)"}}, R"~({"cmd":"eval","id":3,"source":"(f \"x\")\n(g)"})~",
        R"~(#hasheq((cmd . "eval") (id . 3) (source . "(f \"x\")\n(g)")))~");
    // This is 2^64 - 1, which a double cannot hold exactly; a detour through floating point on
    // either side would change the digits.
    add("eval with the largest id", RC{RC::Eval{18446744073709551615ull, ""}},
        R"~({"cmd":"eval","id":18446744073709551615,"source":""})~",
        R"~(#hasheq((cmd . "eval") (id . 18446744073709551615) (source . "")))~");
    add("input with every escape", RC{RC::Input{"a\tb\n\"q\"\\\x1f\r\b\f" PUA "\x7f\xce\xbb"}},
        R"~({"cmd":"input","text":"a\tb\n\"q\"\\\u001f\r\b\f)~" PUA "\x7f\xce\xbb\"}",
        R"~(#hasheq((cmd . "input") (text . "a\tb\n\"q\"\\\u001F\r\b\f)~" PUA R"~(\u007F\u03BB")))~");
    // The explicit length 3 is needed: built from the bare literal, the string would stop at the
    // NUL and hold only `x`.
    add("input of a NUL", RC{RC::Input{std::string("x\0y", 3)}}, R"~({"cmd":"input","text":"x\u0000y"})~",
        R"~(#hasheq((cmd . "input") (text . "x\u0000y")))~");
    // Without a path the key is omitted altogether, whereas `run` writes `"path":null` for an
    // unsaved program.
    add("breakpoints of the main program", RC{RC::Breakpoints{{3, 17}, std::nullopt}},
        R"~({"cmd":"breakpoints","positions":[3,17]})~", R"~(#hasheq((cmd . "breakpoints") (positions . (3 17))))~");
    // An empty list of positions is still written as `[]`, so it stays distinct from a missing
    // key.
    add("breakpoints of another file", RC{RC::Breakpoints{{}, "/p/lib.rkt"}},
        R"~({"cmd":"breakpoints","positions":[],"path":"/p/lib.rkt"})~",
        R"~(#hasheq((cmd . "breakpoints") (positions . ()) (path . "/p/lib.rkt")))~");
    add("complete", RC{RC::Complete{0, "str"}}, R"~({"cmd":"complete","id":0,"prefix":"str"})~",
        R"~(#hasheq((cmd . "complete") (id . 0) (prefix . "str")))~");

    // Fixes the defaults of `RunOptions` as they appear on the line: errortrace, the submodules
    // main and test, no memory limit, width 80 and no trace. `debug_modules` and `images` are
    // empty and so do not appear, while the empty `breakpoints` does.
    add("run of an unsaved module with default options",
        RC{RC::Run{std::nullopt, "#lang racket\n(+ 1 2)", 0, RunLanguage::module(), RunOptions{}}},
        R"~({"cmd":"run","path":null,"source":"#lang racket\n(+ 1 2)","offset":0,"language":{"kind":"module"},)~"
        R"~("options":{"instrument":"errortrace","submodules":["main","test"],"memory_limit_mb":null,)~"
        R"~("breakpoints":[],"print_width":80,"trace":false}})~",
        R"~(#hasheq((cmd . "run") (path . null) (source . "#lang racket\n(+ 1 2)") (offset . 0))~"
        R"~( (language . #hasheq((kind . "module"))))~"
        R"~( (options . #hasheq((instrument . "errortrace") (submodules . ("main" "test")) (memory_limit_mb . null))~"
        R"~( (breakpoints . ()) (print_width . 80) (trace . #f)))))~");

    // Every option gets a value other than its default, so a field the encoder forgot or mixed up
    // with another shows in the line.
    RunOptions full;
    full.instrument = Instrument::Debug;
    full.submodules = {"main"};
    full.memory_limit_mb = 256;
    full.breakpoints = {0, 42};
    full.print_width = 100;
    full.trace = true;
    // The offset 4 is the length of the prefix `hdr\n`, three letters and the newline. The main
    // source below starts with the same prefix and has the same offset.
    full.debug_modules = {DebugModule{"/p/lib.rkt", "hdr\n(define x 1)", 4, {9}}};
    // Seven digits sort before six: plain text order, not numeric.
    full.images = {{"983040", "AAAA"}, {"1000000", "BBBB"}, {"983041", "CC=="}};
    add("run with every option",
        RC{RC::Run{"/p/main.rkt", "hdr\n(display " PUA ")", 4, RunLanguage::toplevel("r5rs"), full}},
        R"~({"cmd":"run","path":"/p/main.rkt","source":"hdr\n(display )~" PUA R"~()","offset":4,)~"
        R"~("language":{"kind":"toplevel","init":"r5rs"},"options":{"instrument":"debug","submodules":["main"],)~"
        R"~("memory_limit_mb":256,"breakpoints":[0,42],"print_width":100,"trace":true,)~"
        R"~("debug_modules":[{"path":"/p/lib.rkt","source":"hdr\n(define x 1)","offset":4,"breakpoints":[9]}],)~"
        R"~("images":{"1000000":"BBBB","983040":"AAAA","983041":"CC=="}}})~",
        R"~(#hasheq((cmd . "run") (path . "/p/main.rkt") (source . "hdr\n(display )~" PUA R"~()") (offset . 4))~"
        R"~( (language . #hasheq((kind . "toplevel") (init . "r5rs"))))~"
        R"~( (options . #hasheq((instrument . "debug") (submodules . ("main")) (memory_limit_mb . 256))~"
        R"~( (breakpoints . (0 42)) (print_width . 100) (trace . #t))~"
        R"~( (debug_modules . (#hasheq((path . "/p/lib.rkt") (source . "hdr\n(define x 1)") (offset . 4) (breakpoints . (9))))))~"
        R"~( (images . #hasheq((|1000000| . "BBBB") (|983040| . "AAAA") (|983041| . "CC==")))))))~");

    // As with the debug actions, the order must match the values of `Instrument`, since the index
    // is cast.
    const char* instruments[] = {"none", "errortrace", "coverage", "profile", "debug", "visualize"};
    for (int i = 0; i < 6; ++i) {
        RunOptions o;
        o.instrument = static_cast<Instrument>(i);
        // Removes the default main and test entries, so these lines also show that an empty
        // submodule list is written as `[]`.
        o.submodules.clear();
        add(std::string("run instrumented with ") + instruments[i],
            RC{RC::Run{std::nullopt, "", 0, RunLanguage::toplevel("lang/plt-pretty-big"), o}},
            std::string(R"~({"cmd":"run","path":null,"source":"","offset":0,)~") +
                R"~("language":{"kind":"toplevel","init":"lang/plt-pretty-big"},"options":{"instrument":")~" +
                instruments[i] + R"~(","submodules":[],"memory_limit_mb":null,"breakpoints":[],"print_width":80,"trace":false}})~",
            std::string(R"~(#hasheq((cmd . "run") (path . null) (source . "") (offset . 0))~") +
                R"~( (language . #hasheq((kind . "toplevel") (init . "lang/plt-pretty-big"))))~" +
                R"~( (options . #hasheq((instrument . ")~" + instruments[i] +
                R"~(") (submodules . ()) (memory_limit_mb . null) (breakpoints . ()) (print_width . 80) (trace . #f)))))~");
    }
    return out;
}

// Works like the runner table, with the settings text spliced in from the shared constants.
std::vector<LineCase> stepper_cases() {
    std::vector<LineCase> out;
    auto add = [&](std::string name, const StepperRequest& c, std::string line, std::string racket) {
        out.push_back({std::move(name), encode(c), std::move(line), std::move(racket)});
    };
    using SR = StepperRequest;
    add("more", SR{SR::More{}}, R"~({"cmd":"more"})~", R"~(#hasheq((cmd . "more")))~");
    // The optional parts follow different rules: the missing path is written as null and the empty
    // teachpack list as `[]`, but empty images leave no key at all.
    add("step of an unsaved document without images",
        SR{SR::Step{std::nullopt, "(+ 1 2)", "beginner", teaching_settings_object(), {}, 60, {}}},
        R"~({"cmd":"step","path":null,"source":"(+ 1 2)","level":"beginner","settings":)~" + kSettingsJson +
            R"~(,"teachpacks":[],"width":60})~",
        R"~(#hasheq((cmd . "step") (path . null) (source . "(+ 1 2)") (level . "beginner") (settings . )~" +
            kSettingsRacket + R"~() (teachpacks . ()) (width . 60)))~");
    // The teachpack is a string that itself contains quotes, so each of them must be escaped
    // inside the array. The images key comes last, after the width.
    add("step with teachpacks and images",
        SR{SR::Step{"/p/w.rkt", "(circle 1)\n" PUA, "intermediate-lambda", teaching_settings_object(),
                    {"(lib \"image.rkt\" \"teachpack\" \"2htdp\")"}, 60, {{"983040", "iVBO"}}}},
        R"~({"cmd":"step","path":"/p/w.rkt","source":"(circle 1)\n)~" PUA R"~(","level":"intermediate-lambda","settings":)~" +
            kSettingsJson + R"~(,"teachpacks":["(lib \"image.rkt\" \"teachpack\" \"2htdp\")"],"width":60,)~" +
            R"~("images":{"983040":"iVBO"}})~",
        std::string(R"~(#hasheq((cmd . "step") (path . "/p/w.rkt") (source . "(circle 1)\n)~" PUA R"~(") (level . "intermediate-lambda"))~") +
            R"~( (settings . )~" + kSettingsRacket +
            R"~() (teachpacks . ("(lib \"image.rkt\" \"teachpack\" \"2htdp\")")) (width . 60) (images . #hasheq((|983040| . "iVBO")))))~");
    return out;
}

// Builds and encodes both tables afresh on each call, runner cases first, so the tests share no
// state.
std::vector<LineCase> all_request_cases() {
    auto a = runner_cases();
    auto b = stepper_cases();
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(RequestLines, ByteExact) {
    auto cases = all_request_cases();
    // The tables hold 27 cases: 24 for the runner and 3 for the stepper. The bound keeps the loop
    // from passing on a table that has lost most of its entries.
    EXPECT_GT(cases.size(), 20u);
    for (const LineCase& c : cases) {
        EXPECT_EQ(c.line, c.expected) << c.name;
        // `serialize` adds no line end; this also makes sure that no newline from a source text
        // gets through unescaped.
        EXPECT_EQ(c.line.find('\n'), std::string::npos) << c.name;
    }
}

// The buffer's earlier content must survive, and nothing is put between two requests: in the
// expected text `break` and `more` stand side by side. The newline that ends a request is
// therefore the caller's to add.
TEST(RequestLines, SerializeAppendsToTheBuffer) {
    std::string buf = "{\"cmd\":\"cancel\"}\n";
    ASSERT_TRUE(RunnerCommand{RunnerCommand::Break{}}.serialize(buf));
    ASSERT_TRUE(StepperRequest{StepperRequest::More{}}.serialize(buf));
    EXPECT_EQ(buf, "{\"cmd\":\"cancel\"}\n{\"cmd\":\"break\"}{\"cmd\":\"more\"}");
}

// Failure must leave the buffer as it was. Since requests are appended, half a line left behind
// would run into whatever the caller writes next.
TEST(RequestLines, TextThatIsNotUtf8FailsAndWritesNothing) {
    std::string buf = "kept";
    auto r = RunnerCommand{RunnerCommand::Run{"/tmp/\xff.rkt", "", 0, {}, {}}}.serialize(buf);
    EXPECT_FALSE(r);
    EXPECT_EQ(buf, "kept");
    // C3 opens a two-byte UTF-8 sequence, but the text ends there. The check thus covers truncated
    // sequences as well as bytes that are invalid anywhere, like the FF above.
    auto s = StepperRequest{StepperRequest::Step{std::nullopt, "bad \xc3", "beginner", {}, {}, 60, {}}}.serialize(buf);
    EXPECT_FALSE(s);
    EXPECT_EQ(buf, "kept");
    // The sender's lossy path text always encodes.
    const RunnerCommand lossy{RunnerCommand::Run{wire_path("/tmp/\xff.rkt"), "", 0, {}, {}}};
    EXPECT_TRUE(lossy.serialize(buf));
}

// Every request line above, read by the real Racket JSON reader in one
// process and compared (as a hash, so key order does not matter there) with
// the value written by hand.
TEST(RequestLines, RacketReadsEveryLine) {
    // The program reads lines in pairs, first the JSON and then the expected datum, and answers
    // each pair with one line. A second `read-json` must meet the end of the text, so trailing
    // data after the value counts as an error. Exceptions from the reader are turned into a list,
    // which then shows as a mismatch without ending the loop.
    static constexpr const char* kProgram = R"(
(let loop ()
  (define j (read-line))
  (unless (eof-object? j)
    (define e (read-line))
    (define got
      (with-handlers ([exn:fail? (lambda (x) (list 'error (exn-message x)))])
        (define p (open-input-string j))
        (define v (read-json p))
        (if (eof-object? (read-json p)) v (list 'error "more than one value"))))
    (define want (read (open-input-string e)))
    (write (if (equal? got want) 'ok (list 'mismatch got)))
    (newline)
    (flush-output)
    (loop)))
)";
    auto cases = all_request_cases();
    // The `-l` options load `racket/base` and `json` before `-e` evaluates the program, which
    // needs `read-json` from the latter.
    auto racket = test::RacketPipe::start({"racket", "-l", "racket/base", "-l", "json", "-e", kProgram});
    ASSERT_TRUE(racket) << "racket could not be started";
    // The order matters twice: the line goes before its datum, and the answers are matched to the
    // cases only by position. All pairs are sent before the first answer is read.
    for (const LineCase& c : cases) {
        ASSERT_TRUE(racket->send(c.line));
        ASSERT_TRUE(racket->send(c.racket));
    }
    // End of input is what makes the Racket loop stop; without it the program would wait for
    // another line and not exit.
    racket->close_stdin();
    for (const LineCase& c : cases) {
        // The first of these waits also covers Racket's start and the loading of its libraries,
        // hence the generous limit.
        auto answer = racket->read_line(std::chrono::seconds(60));
        ASSERT_TRUE(answer) << "no answer for " << c.name << "\n  racket datum: " << c.racket << "\n" << racket->stderr_text();
        EXPECT_EQ(*answer, "ok") << c.name << "\n  line: " << c.line;
    }
    // A zero exit status shows that the program ended normally after the last answer, which the
    // answers alone cannot prove.
    EXPECT_EQ(racket->wait_exit(std::chrono::seconds(30)), 0) << racket->stderr_text();
}

}  // namespace
}  // namespace vandrel
