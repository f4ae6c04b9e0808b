// The visualizer's snapshot records, read through the runner's "viz-step"
// events as the reader thread sees them.
#include <gtest/gtest.h>

#include <string>

#include "racket/protocol.h"

namespace vandrel {
namespace {

// Decodes "viz-step" lines of JSON into VizStep records and checks the frames, objects,
// evaluations and value references nested in them. Whole lines go through step_of, which runs the
// event deserializer and takes the step out of the event; VizRef::from_value and
// VizStep::from_value are also called directly on parsed values, for shapes that are not an event
// object. Expected records are built by hand with obj and prim and compared whole, so a field lost
// or put in the wrong place shows up as a difference. Error messages are compared word for word,
// so rewording one in the decoder breaks these tests.
VizRef obj(std::uint64_t id) { return VizRef{VizRef::Object{id}}; }
VizRef prim(std::string v, std::string k) { return VizRef{VizRef::Prim{std::move(v), std::move(k)}}; }

// A decoding error passes through unchanged, which lets the tests compare its exact message. An
// event of another kind becomes an error too, carrying its debug text. The step is copied out
// because the event is gone once this returns.
json::Result<VizStep> step_of(std::string_view line) {
    auto e = RunEvent::deserialize(line);
    if (!e) return std::unexpected(e.error());
    if (const auto* s = std::get_if<VizStep>(&e->event)) return *s;
    return std::unexpected(json::Error{"not a viz-step: " + e->fmt_debug(), {}});
}

TEST(VizStep, MinimalStepTakesEveryDefault) {
    // An absent key and an explicit null must give the same step for the optional fields. Span and
    // output are not optional in this sense: null there is an error, as MalformedStepsFailWhole
    // shows.
    for (const char* line : {R"~({"ev":"viz-step","index":0,"kind":"end"})~",
                             R"~({"ev":"viz-step","index":0,"kind":"end","pos":null,"name":null,"value":null,"failed":null})~"}) {
        auto s = step_of(line);
        ASSERT_TRUE(s) << s.error().to_string();
        // Only kind is set, so every other field has to equal its member default, including index,
        // which the line gives as 0.
        VizStep want;
        want.kind = "end";
        EXPECT_EQ(*s, want) << line;
    }
}

TEST(VizStep, FullStepInAnyKeyOrder) {
    // The keys run in exactly the reverse of the field order, with the "ev" tag last, so the
    // decoder learns which event this is only after it has passed all the fields.
    auto s = step_of(
        R"~({"top_done":[{"pos":0,"span":9,"value":{"ref":2}}],"output":"hi\n","evals":[{"pos":3,"span":7,"args":[{"v":"1","k":"num"},{"v":"2","k":"num"}],"value":{"v":"3","k":"num"}}],)~"
        R"~("objects":[{"id":1,"k":"cons","first":{"v":"1","k":"num"},"rest":{"v":"'()","k":"empty"}},)~"
        R"~({"id":2,"k":"struct","name":"posn","fields":[["x",{"v":"1","k":"num"}],["y",{"ref":1}]]},)~"
        R"~({"id":3,"k":"vector","items":[{"v":"0","k":"num"}],"len":100},)~"
        R"~({"id":4,"k":"hash","pairs":[[{"v":"'a","k":"sym"},{"ref":3}]]},)~"
        R"~({"id":5,"k":"image","png":"iVBO","width":10,"height":20},{"id":6,"k":"other","text":"#<procedure>"}],)~"
        R"~("frames":[{"name":"f","vars":[["n",{"v":"3","k":"num"}]],"replaced":true,"nargs":1,"pos":12,"span":5,)~"
        R"~("done":[{"pos":14,"span":1,"value":{"v":"…","k":"more"}}]}],"globals":[["lst",{"ref":1}]],)~"
        R"~("failed":false,"value":{"ref":2},"name":"f","span":5,"pos":12,"kind":"call","index":7,"ev":"viz-step"})~");
    ASSERT_TRUE(s) << s.error().to_string();
    VizStep want;
    want.index = 7;
    want.kind = "call";
    want.pos = 12;
    want.span = 5;
    want.name = "f";
    want.value = obj(2);
    want.failed = false;
    want.globals = {{"lst", obj(1)}};
    // The initializers follow field order: name, vars, replaced, nargs, pos, span, done. So 1 is
    // nargs, 12 is pos and 5 is span. The inner evaluation is pos 14, span 1, no args because the
    // key is absent, then its value.
    want.frames = {VizFrame{"f", {{"n", prim("3", "num")}}, true, 1, 12, 5, {VizEval{14, 1, {}, prim("…", "more")}}}};
    VizObject cons;
    cons.id = 1;
    cons.k = "cons";
    cons.first = prim("1", "num");
    cons.rest = prim("'()", "empty");
    VizObject posn;
    posn.id = 2;
    posn.k = "struct";
    posn.name = "posn";
    posn.fields = {{"x", prim("1", "num")}, {"y", obj(1)}};
    VizObject vec;
    vec.id = 3;
    vec.k = "vector";
    vec.items = {prim("0", "num")};
    // The length is read as sent and not checked against the items: 100 stands beside a single
    // item.
    vec.len = 100;
    VizObject hash;
    hash.id = 4;
    hash.k = "hash";
    hash.pairs = {{prim("'a", "sym"), obj(3)}};
    VizObject image;
    image.id = 5;
    image.k = "image";
    image.png = "iVBO";
    image.width = 10;
    image.height = 20;
    VizObject other;
    other.id = 6;
    other.k = "other";
    other.text = "#<procedure>";
    want.objects = {cons, posn, vec, hash, image, other};
    want.evals = {VizEval{3, 7, {prim("1", "num"), prim("2", "num")}, prim("3", "num")}};
    want.output = "hi\n";
    want.top_done = {VizEval{0, 9, {}, obj(2)}};
    EXPECT_EQ(*s, want);
}

TEST(VizRef, ReferenceFormIsTriedFirst) {
    struct Case {
        const char* json;
        // Empty means that neither form fits and decoding must fail.
        std::optional<VizRef> want;
    };
    // Unknown keys are ignored. A usable ref wins even when v and k are present, but a negative,
    // quoted or repeated one only rules out the reference form, and v and k then decide.
    const Case cases[] = {
        {R"~({"ref":7})~", obj(7)},
        {R"~({"v":"3","k":"num","other":1})~", prim("3", "num")},
        {R"~({"ref":7,"v":"1","k":"num"})~", obj(7)},
        // A ref that is no id leaves the primitive form.
        {R"~({"ref":-1,"v":"1","k":"num"})~", prim("1", "num")},
        {R"~({"ref":"7","v":"1","k":"num"})~", prim("1", "num")},
        {R"~({"ref":7,"ref":8,"v":"1","k":"num"})~", prim("1", "num")},
        {R"~({"v":"3"})~", std::nullopt},
        {R"~({"ref":1.5})~", std::nullopt},
        {R"~({"v":3,"k":"num"})~", std::nullopt},
        {R"~([7])~", std::nullopt},
        {R"~(["3","num"])~", std::nullopt},
        {R"~(7)~", std::nullopt},
        {R"~(null)~", std::nullopt},
    };
    for (const Case& c : cases) {
        auto v = json::parse(c.json);
        // Parsing has to succeed even for the repeated "ref" key, since that case is settled
        // later, by from_value.
        ASSERT_TRUE(v);
        auto r = VizRef::from_value(*v);
        if (c.want) {
            ASSERT_TRUE(r) << c.json << ": " << r.error().message;
            EXPECT_EQ(*r, *c.want) << c.json;
        } else {
            ASSERT_FALSE(r) << c.json;
            // The reason each form was rejected is not reported; one message covers every
            // mismatch.
            EXPECT_EQ(r.error().message, "data did not match any variant of untagged enum VizRef") << c.json;
        }
    }
}

TEST(VizStep, ArrayFormsFillFieldsInOrder) {
    // Records may also come as arrays, matched by position, and elements missing at the end take
    // their defaults. The frame gives three of its seven fields and the evaluation two of its
    // four.
    auto s = step_of(
        R"~({"ev":"viz-step","index":1,"kind":"call","frames":[["g",[["a",{"ref":1}]],true]],)~"
        R"~("evals":[[null,2]],"objects":[[9,"box",null,null,null,[],[{"v":"1","k":"num"}]]]})~");
    ASSERT_TRUE(s) << s.error().to_string();
    ASSERT_EQ(s->frames.size(), 1u);
    // Reference 1 is kept although the only object here has id 9: decoding does not look
    // references up.
    EXPECT_EQ(s->frames[0], (VizFrame{"g", {{"a", obj(1)}}, true, 0, std::nullopt, 0, {}}));
    EXPECT_EQ(s->evals, (std::vector<VizEval>{VizEval{std::nullopt, 2, {}, std::nullopt}}));
    ASSERT_EQ(s->objects.size(), 1u);
    EXPECT_EQ(s->objects[0].id, 9u);
    EXPECT_EQ(s->objects[0].k, "box");
    // Items is the seventh field, after id, k, name, first, rest and fields, so the list in
    // seventh place lands here.
    EXPECT_EQ(s->objects[0].items, (std::vector<VizRef>{prim("1", "num")}));
    EXPECT_FALSE(s->objects[0].first);
}

TEST(VizStep, MalformedStepsFailWhole) {
    struct Case {
        std::string body;  // keys after "ev"
        std::string error;
    };
    // Every body leaves out kind, yet the error reported is that of the bad field. Tuples need
    // exactly two elements, so one and three both fail, while record arrays fail only when too
    // long. The width 4294967296 is one more than the largest u32, 4294967295.
    const Case cases[] = {
        {R"~("index":0,"span":null)~", "invalid type: null, expected u64"},
        {R"~("index":0,"index":1)~", "duplicate field `index`"},
        {R"~("index":-1)~", "invalid value: integer `-1`, expected u64"},
        {R"~("pos":1.5)~", "invalid type: floating point `1.5`, expected u64"},
        {R"~("failed":0)~", "invalid type: integer `0`, expected a boolean"},
        {R"~("output":null)~", "invalid type: null, expected a string"},
        {R"~("value":{"v":"3"})~", "data did not match any variant of untagged enum VizRef"},
        {R"~("globals":[["x",{"ref":1},3]])~", "invalid length 3, expected a tuple of size 2"},
        {R"~("globals":[[1,{"ref":1}]])~", "invalid type: integer `1`, expected a string"},
        {R"~("frames":["f"])~", "invalid type: string \"f\", expected struct VizFrame"},
        {R"~("frames":[{"name":"f","name":"g"}])~", "duplicate field `name`"},
        {R"~("frames":[["f",[],false,0,null,0,[],"extra"]])~", "invalid length 8, expected struct VizFrame with 7 elements"},
        {R"~("evals":[[1,2,[],null,5]])~", "invalid length 5, expected struct VizEval with 4 elements"},
        {R"~("evals":[true])~", "invalid type: boolean `true`, expected struct VizEval"},
        {R"~("objects":[{"id":1,"width":4294967296}])~", "invalid value: integer `4294967296`, expected u32"},
        {R"~("objects":[{"id":1,"pairs":[[{"ref":1}]]}])~", "invalid length 1, expected a tuple of size 2"},
        {R"~("objects":[5])~", "invalid type: integer `5`, expected struct VizObject"},
    };
    for (const Case& c : cases) {
        std::string line = R"~({"ev":"viz-step",)~" + c.body + "}";
        auto s = step_of(line);
        ASSERT_FALSE(s) << line;
        EXPECT_EQ(s.error().message, c.error) << line;
    }
    // The record itself, outside an event.
    auto v = json::parse(R"~("step")~");
    ASSERT_TRUE(v);
    EXPECT_EQ(VizStep::from_value(*v).error().message, "invalid type: string \"step\", expected struct VizStep");
    // The first thirteen elements are a valid step in field order, so the extra fourteenth is the
    // only thing wrong.
    v = json::parse(R"~([0,"end",null,0,null,null,null,[],[],[],[],"",[],"extra"])~");
    ASSERT_TRUE(v);
    EXPECT_EQ(VizStep::from_value(*v).error().message, "invalid length 14, expected struct VizStep with 13 elements");
}

TEST(VizStep, FieldIndexes) {
    struct Case {
        std::optional<std::size_t> (*fn)(std::string_view);
        const char* key;
        std::optional<std::size_t> want;
    };
    // An index is the field's place in the array form, counted from 0: top_done is 12, the last of
    // 13, and a frame's done is 6, the last of 7. Names are case-sensitive and belong to one
    // record, so "args" is unknown to a frame, and "ev" is the event's tag, not a step field.
    const Case cases[] = {
        {&VizStep::field_index, "index", 0},   {&VizStep::field_index, "top_done", 12},
        {&VizStep::field_index, "ev", {}},     {&VizStep::field_index, "Index", {}},
        {&VizFrame::field_index, "name", 0},   {&VizFrame::field_index, "done", 6},
        {&VizFrame::field_index, "args", {}},  {&VizObject::field_index, "id", 0},
        {&VizObject::field_index, "text", 12}, {&VizObject::field_index, "ref", {}},
        {&VizEval::field_index, "value", 3},   {&VizEval::field_index, "done", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.fn(c.key), c.want) << c.key;
}

TEST(VizStep, DebugTextShowsNestedRecords) {
    auto e = RunEvent::deserialize(
        R"~({"ev":"viz-step","index":2,"kind":"return","value":{"ref":4},"globals":[["x",{"v":"\"s\"","k":"str"}]],)~"
        R"~("frames":[{"name":"λ","done":[{"span":1}]}],"objects":[{"id":4,"k":"box","items":[{"v":"#true","k":"bool"}]}]})~");
    ASSERT_TRUE(e) << e.error().to_string();
    // Fields print in declaration order, defaults included. Quotes inside a string are escaped, so
    // the three characters "s" gain backslashes, while λ prints as it is.
    EXPECT_EQ(e->fmt_debug(),
              "VizStep(VizStep { index: 2, kind: \"return\", pos: None, span: 0, name: None, value: Some(Object { id: 4 }), "
              "failed: None, globals: [(\"x\", Prim { v: \"\\\"s\\\"\", k: \"str\" })], frames: [VizFrame { name: \"λ\", "
              "vars: [], replaced: false, nargs: 0, pos: None, span: 0, done: [VizEval { pos: None, span: 1, args: [], "
              "value: None }] }], objects: [VizObject { id: 4, k: \"box\", name: None, first: None, rest: None, fields: [], "
              "items: [Prim { v: \"#true\", k: \"bool\" }], len: None, pairs: [], png: None, width: 0, height: 0, text: None "
              "}], evals: [], output: \"\", top_done: [] })");
}

}  // namespace
}  // namespace vandrel
