// Stepper event lines: each variant, defaults of the optional fields, and
// the lines that must be skipped as undecodable.
#include <gtest/gtest.h>

#include <string>

#include "racket/protocol.h"

namespace vandrel {
namespace {

using SE = StepperEvent;

// The decoded event is compared as a whole value, so a field decoded wrongly or left out fails its
// case. The table also fixes what the decoder tolerates: `ev` may come last among the keys, an
// unknown key such as `extra` is ignored, and a span given as null equals one that is absent.
TEST(StepperEventDecode, EveryVariant) {
    // The pair `{0, 7}` covers all seven characters of `(+ 1 2)`. As it starts at 0, these cases
    // cannot tell an end position from a length.
    const StepExpr before{"(+ 1 2)", {{0, 7}}};
    const StepExpr after{"3", {{0, 1}}};
    struct Case {
        const char* line;
        StepperEvent want;
    };
    // In the wanted values the order is by field: `"before_src":{"pos":4,"span":7}` becomes
    // `SrcSpan{4, 7}`. A span of `{0, 0}` must stay a present value and not turn into nullopt.
    const Case cases[] = {
        {R"~({"ev":"step","index":0,"kind":"rewrite","before":[{"text":"(+ 1 2)","highlights":[[0,7]]}],)~"
         R"~("after":[{"text":"3","highlights":[[0,1]]}],"before_src":{"pos":4,"span":7},"after_src":null,)~"
         R"~("images":{"983040":"iVBO"},"extra":[1,2]})~",
         SE{SE::Step{0, "rewrite", {before}, {after}, SrcSpan{4, 7}, std::nullopt, {{"983040", "iVBO"}}}}},
        // Spans and images may be left out.
        {R"~({"kind":"k","index":5,"before":[],"after":[],"ev":"step"})~",
         SE{SE::Step{5, "k", {}, {}, std::nullopt, std::nullopt, {}}}},
        {R"~({"ev":"step-error","index":2,"before":[{"text":"(/ 1 0)","highlights":[]}],"message":"/: division by zero"})~",
         SE{SE::StepError{2, {StepExpr{"(/ 1 0)", {}}}, "/: division by zero", std::nullopt, {}}}},
        {R"~({"ev":"step-error","index":2,"before":[],"message":"m","before_src":{"pos":0,"span":0},"images":{}})~",
         SE{SE::StepError{2, {}, "m", SrcSpan{0, 0}, {}}}},
        {R"~({"ev":"error","message":"unsupported language"})~", SE{SE::Error{"unsupported language"}}},
        {R"~({"ev":"paused","count":500})~", SE{SE::Paused{500}}},
        {R"~({"ev":"finished","count":0})~", SE{SE::Finished{0}}},
    };
    for (const Case& c : cases) {
        auto e = StepperEvent::deserialize(c.line);
        // ASSERT and not EXPECT, because the next line dereferences `e`. The first line that fails
        // to decode therefore ends the test and leaves the later cases unrun.
        ASSERT_TRUE(e) << c.line << "\n" << e.error().to_string();
        EXPECT_EQ(*e, c.want) << c.line;
    }
}

TEST(StepperEventDecode, UndecodableLines) {
    struct Case {
        const char* line;
        const char* error;
    };
    // Both the tag and the body have strict forms. Tags are case-sensitive, a nested `SrcSpan` or
    // `StepExpr` must be an object and not an array, and `1.0` is no integer even though its value
    // is whole. `images` may be absent, as the test above shows, but may not be null.
    const Case cases[] = {
        {R"~({"ev":"more"})~", "unknown variant `more`, expected one of `step`, `step-error`, `error`, `paused`, `finished`"},
        {R"~({"ev":"Step","index":0})~",
         "unknown variant `Step`, expected one of `step`, `step-error`, `error`, `paused`, `finished`"},
        {R"~({"count":1})~", "missing field `ev`"},
        {R"~({"ev":1,"count":1})~", "invalid type: integer `1`, expected variant identifier"},
        {R"~({"ev":"paused","ev":"paused","count":1})~", "duplicate field `ev`"},
        {R"~(["paused",1])~", "invalid type: sequence, expected internally tagged enum StepperEvent"},
        {R"~({"ev":"step","index":0,"index":1,"kind":"k","before":[],"after":[]})~", "duplicate field `index`"},
        {R"~({"ev":"step","index":0,"kind":"k","before":[]})~", "missing field `after`"},
        {R"~({"ev":"step","index":-1,"kind":"k","before":[],"after":[]})~", "invalid value: integer `-1`, expected u64"},
        {R"~({"ev":"step","index":0,"kind":"k","before":[],"after":[],"before_src":{"pos":3}})~", "missing field `span`"},
        {R"~({"ev":"step","index":0,"kind":"k","before":[],"after":[],"after_src":[3,4]})~",
         "invalid type: sequence, expected struct SrcSpan"},
        {R"~({"ev":"step","index":0,"kind":"k","before":[["x",[]]],"after":[]})~",
         "invalid type: sequence, expected struct StepExpr"},
        {R"~({"ev":"step","index":0,"kind":"k","before":[{"text":"x","highlights":[[1]]}],"after":[]})~",
         "invalid length 1, expected a tuple of size 2"},
        {R"~({"ev":"step","index":0,"kind":"k","before":[],"after":[],"images":{"983040":5}})~",
         "invalid type: integer `5`, expected a string"},
        {R"~({"ev":"step","index":0,"kind":"k","before":[],"after":[],"images":null})~",
         "invalid type: null, expected a map"},
        {R"~({"ev":"step-error","index":0,"before":[]})~", "missing field `message`"},
        {R"~({"ev":"error"})~", "missing field `message`"},
        {R"~({"ev":"finished","count":1.0})~", "invalid type: floating point `1.0`, expected u64"},
    };
    for (const Case& c : cases) {
        auto e = StepperEvent::deserialize(c.line);
        ASSERT_FALSE(e) << c.line;
        // The text is matched exactly, so rewording a decoder message means changing this table
        // too.
        EXPECT_EQ(e.error().message, c.error) << c.line;
    }
    // The closing brace is missing, so this is not complete JSON. Only the failure is required
    // here; no message is fixed.
    EXPECT_FALSE(StepperEvent::deserialize("{\"ev\":\"paused\",\"count\":1"));
}

}  // namespace
}  // namespace vandrel
