// The replay model: merging of function definitions, numbering, the object
// history and struct tables, results, depths and the step targets, over
// hand-made steps and the hand-written recordings.
#include "visualizer/recording.h"

#include <gtest/gtest.h>

#include "visualizer/fixture_recording.h"
#include "visualizer/viz_values.h"

namespace vandrel {
namespace {

using namespace test;

// Feeds steps one at a time to push_step, then reads back the tables and numbers the recording
// built from them. define_step and make_step supply single steps, while other tests load a whole
// recording by fixture name. Push order matters: a step's index, whether a definition folds into
// its neighbour and which object version a lookup finds all depend on what was pushed before. The
// stepping tests then ask a filled recording where over, out and back land, which follows from the
// depth kept for each step.
VizStep define_step(std::string names, std::vector<std::pair<std::string, VizRef>> globals, std::uint64_t pos,
                    std::string output, std::size_t depth = 0) {
    VizStep s = make_step("define", depth);
    s.name = std::move(names);
    s.globals = std::move(globals);
    s.pos = pos;
    s.span = 10;
    s.output = std::move(output);
    // The value repeats the position, so after a merge each evaluation can still be traced to the
    // definition it came from.
    s.evals = {VizEval{pos, 1, {}, num(static_cast<long long>(pos))}};
    return s;
}

TEST(VizRecording, ConsecutiveFunctionDefinitionsFoldIntoOneStep) {
    VizRecording r;
    r.push_step(make_step("result"));
    std::vector<std::pair<std::string, VizRef>> globals;
    for (std::string name : {"f", "g", "h"}) {
        // The list grows and is passed whole each time, so g's step also carries f: a step's
        // globals are everything defined so far, not just its own names.
        globals.emplace_back(name, fn(name));
        // Positions come from the letter, 202 for f up to 204 for h. Only h sits at depth 2, which
        // shows whose depth the merged step ends up with.
        r.push_step(define_step(name, globals, 100 + name[0], name + "!", name == "h" ? 2 : 0));
    }
    // A step of another kind ends the run. Five pushes leave three steps, and this one gets index
    // 2 rather than 4.
    r.push_step(make_step("end"));

    ASSERT_EQ(r.steps.size(), 3u);
    const VizStep& merged = r.steps[1];
    EXPECT_EQ(merged.name, "f, g, h");
    EXPECT_EQ(merged.index, 1u);  // f's place
    EXPECT_EQ(merged.pos, 100u + 'h');
    ASSERT_EQ(merged.evals.size(), 3u);
    EXPECT_EQ(merged.evals[0].pos, 100u + 'f');
    EXPECT_EQ(merged.evals[1].pos, 100u + 'g');
    EXPECT_EQ(merged.evals[2].pos, 100u + 'h');
    EXPECT_EQ(merged.output, "f!g!h!");
    EXPECT_EQ(r.steps[2].index, 2u);
    // The merged entry holds 2, the depth of the last definition folded in, while the index stays
    // that of the first.
    EXPECT_EQ(r.depths, (std::vector<std::uint64_t>{0, 2, 0}));
}

TEST(VizRecording, RecordedFunctionDefinitionsFoldIntoOneStep) {
    const VizRecording r = load_viz_fixture("functions").recording;
    ASSERT_EQ(r.steps.size(), 3u);
    const VizStep& merged = r.steps[0];
    EXPECT_EQ(merged.name, "f, g, h");
    EXPECT_EQ(merged.index, 0u);
    EXPECT_EQ(merged.pos, 59u);  // h's definition
    EXPECT_EQ(merged.output, "f\ng\nh\n");
    ASSERT_EQ(merged.evals.size(), 3u);
    EXPECT_EQ(merged.evals[0].value, num(0));
    EXPECT_EQ(merged.evals[2].value, num(2));
    EXPECT_EQ(merged.globals.size(), 3u);
    EXPECT_EQ(r.steps[1].index, 1u);
    EXPECT_EQ(r.steps[1].kind, "call");
    EXPECT_EQ(r.depths, (std::vector<std::uint64_t>{0, 1, 0}));
}

TEST(VizRecording, ADefinitionOfAValueNeverMerges) {
    // Every listed name must be bound to a function in the step's globals; x is bound to a number.
    EXPECT_FALSE(defines_functions_only(define_step("f, x", {{"f", fn("f")}, {"x", num(1)}}, 0, "")));
    // A name with no binding in the globals counts as not a function.
    EXPECT_FALSE(defines_functions_only(define_step("f", {}, 0, "")));
    // The trailing separator leaves an empty second name, which has no binding either.
    EXPECT_FALSE(defines_functions_only(define_step("f, ", {{"f", fn("f")}}, 0, "")));
    // Names are looked up by name, so the order of the globals does not matter.
    EXPECT_TRUE(defines_functions_only(define_step("f, g", {{"g", fn("g")}, {"f", fn("f")}}, 0, "")));

    VizRecording r;
    r.push_step(define_step("f", {{"f", fn("f")}}, 1, ""));
    r.push_step(define_step("f, x", {{"f", fn("f")}, {"x", num(1)}}, 2, ""));
    // g defines only a function, but the step before it also defines x, so there is nothing it may
    // fold into.
    r.push_step(define_step("g", {{"f", fn("f")}, {"x", num(1)}, {"g", fn("g")}}, 3, ""));
    ASSERT_EQ(r.steps.size(), 3u);
    EXPECT_EQ(r.steps[0].name, "f");
    EXPECT_EQ(r.steps[1].name, "f, x");
    EXPECT_EQ(r.steps[2].name, "g");
    EXPECT_EQ(r.steps[2].index, 2u);
}

TEST(VizRecording, ResultsKeepOnlyStepsWithAValue) {
    VizRecording r;
    r.push_step(make_step("result"));
    VizStep valued = make_step("result");
    valued.value = num(6);
    r.push_step(std::move(valued));
    // A return carries a value too, yet only steps of kind "result" are listed; the pair kept is
    // the step's index and its value.
    VizStep ret = make_step("return", 1);
    ret.value = num(1);
    r.push_step(std::move(ret));
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(r.results[0].first, 1u);
    EXPECT_EQ(r.results[0].second, num(6));
}

TEST(VizRecording, ObjectVersionsByStep) {
    VizRecording r;
    for (std::size_t i = 0; i < 10; ++i) {
        VizStep s = make_step("call");
        if (i == 5) s.objects = {cons(9, num(5), empty_list())};
        if (i == 7) s.objects = {cons(9, num(7), empty_list())};
        r.push_step(std::move(s));
    }
    // push_step moves the objects out of the step into the history, so they must be read through
    // object_at.
    for (const VizStep& s : r.steps) EXPECT_TRUE(s.objects.empty());
    const struct {
        std::size_t step;
        std::optional<long long> first;
    } cases[] = {{0, {}}, {4, {}}, {5, 5}, {6, 5}, {7, 7}, {9, 7}, {500, 7}};
    for (const auto& c : cases) {
        const VizObject* o = r.object_at(9, c.step);
        ASSERT_EQ(o != nullptr, c.first.has_value()) << c.step;
        if (o) {
            EXPECT_EQ(o->first, num(*c.first)) << c.step;
        }
    }
    EXPECT_EQ(r.object_at(8, 9), nullptr);
}

TEST(VizRecording, LaterVersionInTheSameStepWins) {
    VizRecording r;
    VizStep s = make_step("call");
    s.objects = {cons(1, num(1), empty_list()), cons(1, num(2), empty_list())};
    r.push_step(std::move(s));
    ASSERT_NE(r.object_at(1, 0), nullptr);
    EXPECT_EQ(r.object_at(1, 0)->first, num(2));
    // The history is keyed by object id and keeps both versions; the lookup picks the later one.
    EXPECT_EQ(r.history[1].size(), 2u);
}

TEST(VizRecording, LinkFieldsOfATreeOfStructs) {
    VizRecording tree = load_viz_fixture("tree").recording;
    const VizObject* root = tree.object_at(1, 1);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(tree.struct_link_fields(*root), (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(tree.struct_fields.at("node"), (std::vector<std::string>{"val", "left", "right"}));

    // A field that once held a number is no link, even when it also held false.
    VizRecording r;
    VizStep s = make_step("define");
    // Field 1 links because object 1 points to another node. Field 2 has held only false and the
    // empty list, which is enough to count once some field of that struct is a link.
    s.objects = {strukt(2, "node", {{"v", num(1)}, {"next", false_value()}, {"other", false_value()}}),
                 strukt(1, "node", {{"v", num(0)}, {"next", ref(2)}, {"other", empty_list()}})};
    r.push_step(std::move(s));
    EXPECT_EQ(r.struct_link_fields(*r.object_at(1, 0)), (std::vector<std::size_t>{1, 2}));
    VizStep later = make_step("set");
    later.objects = {strukt(3, "node", {{"v", num(1)}, {"next", false_value()}, {"other", num(7)}})};
    r.push_step(std::move(later));
    // The tables are per struct name across the whole recording, so the 7 in object 3 takes field
    // 2 away from object 1 as well.
    EXPECT_EQ(r.struct_link_fields(*r.object_at(1, 1)), (std::vector<std::size_t>{1}));

    // No field ever held the same struct: no links, though fields held false.
    VizRecording lone;
    VizStep p = make_step("define");
    p.objects = {strukt(5, "posn", {{"x", false_value()}, {"y", empty_list()}}), cons(6, num(1), empty_list()),
                 strukt(7, "posn", {{"x", ref(6)}, {"y", num(2)}})};
    // x of object 7 does hold a reference, but to a cons, not to another posn.
    lone.push_step(std::move(p));
    EXPECT_FALSE(lone.struct_link_fields(*lone.object_at(7, 0)));
    EXPECT_FALSE(lone.struct_link_fields(*lone.object_at(6, 0)));
    // An unnamed struct has no table entry at all.
    EXPECT_FALSE(lone.struct_link_fields(strukt(8, std::nullopt, {{"x", ref(8)}})));
}

TEST(VizRecording, StepTargetsOfARecursiveCall) {
    const VizRecording r = load_viz_fixture("fact").recording;
    ASSERT_EQ(r.steps.size(), 15u);
    EXPECT_EQ(r.depths, (std::vector<std::uint64_t>{0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 3, 2, 1, 0, 0}));
    // Over a call: to its return; over anything else: one step, stopping at the last.
    EXPECT_EQ(r.step_over_target(1), 12u);
    // The call at step 3 runs at depth 2, and the next return at that depth is step 11; the deeper
    // returns at 9 and 10 are passed over.
    EXPECT_EQ(r.step_over_target(3), 11u);
    EXPECT_EQ(r.step_over_target(7), 9u);
    EXPECT_EQ(r.step_over_target(2), 3u);
    EXPECT_EQ(r.step_over_target(14), 14u);
    EXPECT_EQ(r.step_over_target(99), 14u);
    // Out: to the return of the running call; from the top level, the last step.
    EXPECT_EQ(r.step_out_target(4), 11u);
    EXPECT_EQ(r.step_out_target(2), 12u);
    EXPECT_EQ(r.step_out_target(0), 14u);
    EXPECT_EQ(r.step_out_target(13), 14u);
    // Back: skips deeper work.
    EXPECT_EQ(r.step_back_target(12), 2u);
    EXPECT_EQ(r.step_back_target(5), 4u);
    EXPECT_EQ(r.step_back_target(13), 0u);
    EXPECT_EQ(r.step_back_target(0), 0u);
    EXPECT_EQ(r.step_back_target(15), 14u);   // one past the end
    EXPECT_EQ(r.step_back_target(400), 14u);  // further out still scans from the end
}

TEST(VizRecording, StepOverThroughATailCall) {
    // f calls g in tail position: f's frame is replaced, g returns at f's depth.
    VizRecording r;
    r.push_step(make_step("call", 1));      // 0: f called
    r.push_step(make_step("question", 1));  // 1
    VizStep tail = make_step("call", 1);     // 2: g replaces f
    // The replaced frame adds to the frame list but not to the depth, which stays 1 for this step.
    tail.frames.insert(tail.frames.begin(), VizFrame{"f", {}, true, 0, 0, 0, {}});
    r.push_step(tail);
    r.push_step(make_step("call", 2));  // 3: g calls h
    r.push_step(make_step("return", 2));  // 4: h returns
    VizStep back = make_step("return", 1);  // 5: g returns, f's frame still shown as replaced
    back.frames.insert(back.frames.begin(), VizFrame{"f", {}, true, 0, 0, 0, {}});
    r.push_step(back);
    r.push_step(make_step("result"));  // 6
    EXPECT_EQ(r.depths, (std::vector<std::uint64_t>{1, 1, 1, 2, 2, 1, 0}));
    // f never returns by itself, so stepping over its call ends at g's return, the first one back
    // at depth 1.
    EXPECT_EQ(r.step_over_target(0), 5u);
    EXPECT_EQ(r.step_over_target(3), 4u);
}

// With no steps there is no last index to clamp to; size minus one would wrap around in an
// unsigned type.
TEST(VizRecording, EmptyRecordingTargetsAreZero) {
    const VizRecording r;
    for (std::size_t s : {0u, 1u, 5u}) {
        EXPECT_EQ(r.step_over_target(s), 0u);
        EXPECT_EQ(r.step_out_target(s), 0u);
        EXPECT_EQ(r.step_back_target(s), 0u);
    }
}

TEST(VizRecording, FixturesReplayCompletely) {
    const VisualizerState fact = load_viz_fixture("fact");
    EXPECT_TRUE(fact.finished);
    EXPECT_FALSE(fact.truncated);
    EXPECT_EQ(fact.max_steps, 1500u);
    ASSERT_EQ(fact.recording.results.size(), 1u);
    EXPECT_EQ(fact.recording.results[0].first, 13u);
    EXPECT_EQ(fact.recording.results[0].second, num(6));
    ASSERT_EQ(fact.recording.forms.size(), 4u);  // #lang, racket, the define and the call
    for (std::size_t i = 0; i < fact.recording.steps.size(); ++i) EXPECT_EQ(fact.recording.steps[i].index, i);

    const VizRecording posn = load_viz_fixture("posn").recording;
    ASSERT_EQ(posn.steps.size(), 4u);
    EXPECT_EQ(posn.steps[0].name, "make-posn, posn?, posn-x, posn-y");
    EXPECT_EQ(posn.struct_fields.at("posn"), (std::vector<std::string>{"x", "y"}));
    // Both fields have held plain values, which rules them out as links, hence the empty answer
    // below.
    EXPECT_EQ(posn.value_fields.at("posn"), (std::set<std::size_t>{0, 1}));
    EXPECT_FALSE(posn.struct_link_fields(*posn.object_at(1, 1)));

    const VizRecording cyclic = load_viz_fixture("cyclic").recording;
    ASSERT_NE(cyclic.object_at(2, 2), nullptr);
    EXPECT_EQ(cyclic.object_at(2, 2)->rest, ref(1));
}

TEST(VizRecording, TextOfClampsBothEnds) {
    VizRecording r;
    r.set_source("(λ (x) x)");
    const TextOf text_of = recording_text_of(r);
    // Offsets count characters from zero, not UTF-8 bytes, so the two-byte λ is one unit.
    EXPECT_EQ(text_of(1, 1), "λ");
    EXPECT_EQ(text_of(0, 3), "(λ ");
    EXPECT_EQ(text_of(7, 100), "x)");
    EXPECT_EQ(text_of(50, 3), "");
    // Adding start and length here would wrap around to 2, so the length has to be limited to what
    // remains after the start.
    EXPECT_EQ(text_of(3, UINT64_MAX), "(x) x)");
    EXPECT_EQ(text_of(UINT64_MAX, UINT64_MAX), "");
    ASSERT_EQ(r.forms.size(), 1u);
    // set_source also parses the forms, whose ends count characters: 9 here, though the text has
    // 10 bytes.
    EXPECT_EQ(r.forms[0].end, 9u);
}

}  // namespace
}  // namespace vandrel
