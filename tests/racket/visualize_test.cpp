// The execution recorder driven through the real runner in mode "visualize":
// programs are run as the app runs them, and the "viz-start", "viz-step" and
// "viz-end" events are read back as the visualizer's records.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "racket/lang.h"
#include "runner_support.h"

namespace vandrel {
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads sit in the namespace of
// the types they print rather than in the test namespace. A failed comparison then shows the debug
// text of a step or reference.
inline void PrintTo(const VizStep& s, std::ostream* os) {
    std::string out;
    s.debug(out);
    *os << out;
}
inline void PrintTo(const VizRef& r, std::ostream* os) {
    std::string out;
    r.debug(out);
    *os << out;
}
}  // namespace vandrel

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;
using Ev = RunEvent;

// Builds the reference expected for a value written in place: its printed text and a kind tag such
// as "num", "str" or "sym". Pairs, vectors, structs and images are references to an object id
// instead.
VizRef prim(std::string v, std::string k) { return VizRef{VizRef::Prim{std::move(v), std::move(k)}}; }
VizRef num(std::string v) { return prim(std::move(v), "num"); }

// Empty for a value written in place, so tests assert on the result before using it to look up an
// object.
std::optional<std::uint64_t> ref_id(const VizRef& r) {
    if (const auto* o = std::get_if<VizRef::Object>(&r.form)) return o->id;
    return std::nullopt;
}

// What one run sent, up to its first "ready" (or the end of the runner).
struct Recording {
    std::vector<Ev> events;  // log events left out
    // The full steps. `events` holds only a stripped marker for each, so contents are checked here
    // and ordering against output or framing events is checked there.
    std::vector<VizStep> steps;
    std::vector<Ev::VizStart> starts;
    std::vector<Ev::VizEnd> ends;

    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const auto& s : steps) out.push_back(s.kind);
        return out;
    }
    // The pointer refers into `steps`, so it is good only while this recording lives and its steps
    // are left alone; null when no step has that kind.
    const VizStep* first_of(const std::string& kind) const {
        for (const auto& s : steps)
            if (s.kind == kind) return &s;
        return nullptr;
    }
    // The latest version of an object sent at or before step `upto`.
    const VizObject* object(std::uint64_t id, std::size_t upto) const {
        // An object is sent again only after it changes, so its contents at a given step may have
        // arrived many steps earlier. Walking forward and letting later matches overwrite earlier
        // ones leaves the newest version; null means the id had not been sent by then.
        const VizObject* found = nullptr;
        for (std::size_t i = 0; i <= upto && i < steps.size(); ++i)
            for (const auto& o : steps[i].objects)
                if (o.id == id) found = &o;
        return found;
    }
    // Steps appear here as index and kind only, which keeps failure messages readable for long
    // recordings.
    std::string dump() const { return debug_text_of(events); }
};

// Looks a name up among the globals listed with this one step; null if it is not defined there.
// The pointer refers into the step.
const VizRef* global(const VizStep& s, const std::string& name) {
    for (const auto& [n, v] : s.globals)
        if (n == name) return &v;
    return nullptr;
}

// `offset` is the length of any text placed in front of what the user sees. Recorded positions
// count from the end of that prefix, so 0 makes them count from the start of `source`.
RunnerCommand run_cmd(std::string source, std::uint64_t offset, RunLanguage language, Instrument instrument) {
    RunnerCommand::Run run;
    run.source = std::move(source);
    run.offset = offset;
    run.language = std::move(language);
    run.options.instrument = instrument;
    return RunnerCommand{std::move(run)};
}

// The offset is 0, so positions include the "#lang" line: after "#lang racket/base\n", which has
// 18 characters, the program's first character is at 18.
RunnerCommand module_run(const std::string& text, Instrument instrument = Instrument::Visualize) {
    return run_cmd(text, 0, RunLanguage::module(), instrument);
}

RunnerCommand r5rs_run(const std::string& text, Instrument instrument = Instrument::Visualize) {
    return run_cmd(text, 0, RunLanguage::toplevel("r5rs"), instrument);
}

// The header of a teaching level in front of the visible text, as the app sends it.
RunnerCommand teaching_run(LanguageLevel level, const std::string& visible) {
    // The header changes what the backend reads but not the expected positions: the returned
    // offset lets tests search for a position in `visible` alone.
    BackendSource src = backend_source_text(level, teaching_settings_for_level(level), std::nullopt, visible);
    return run_cmd(src.text, src.offset.value, RunLanguage::module(), Instrument::Visualize);
}

class Visualize : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& installed = installed_backend();
        // A fatal failure in SetUp keeps the test body from running, which is why record() can
        // dereference the environment without checking it again.
        ASSERT_TRUE(installed.env) << installed.problem;
    }

    // One runner per program; dropping the previous one kills its process
    // group, and the fixture's end drops the last.
    Recording record(const RunnerCommand& cmd, std::chrono::seconds timeout = 60s) {
        Recording rec;
        // The old runner goes before the new one is spawned, so two never run side by side when a
        // test records several programs.
        runner.reset();
        auto spawned = spawn_runner(*installed_backend().env);
        // This function returns a value, so the ASSERT macros, which return nothing, cannot be
        // used. A failed expectation is reported and an empty recording is handed back instead.
        EXPECT_TRUE(spawned) << spawned.error().text();
        if (!spawned) return rec;
        runner.emplace(std::move(*spawned));
        auto written = write_runner_request(runner->backend, cmd);
        EXPECT_TRUE(written) << written.error().text();
        // One deadline covers the whole run. Each wait gets only the time still left, so a steady
        // stream of events cannot stretch the timeout.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            auto left = deadline - std::chrono::steady_clock::now();
            if (left <= 0s) {
                ADD_FAILURE() << "no ready in time; got:\n" << rec.dump();
                break;
            }
            auto e = runner->receiver.receive_for(left);
            if (!e) {
                ADD_FAILURE() << "no ready in time; got:\n" << rec.dump();
                break;
            }
            // Log events are dropped before anything is stored, so they cannot disturb the
            // ordering checks or become the last event.
            if (holds<Ev::Log>(*e)) continue;
            if (const auto* s = std::get_if<VizStep>(&e->event)) rec.steps.push_back(*s);
            if (const auto* s = std::get_if<Ev::VizStart>(&e->event)) rec.starts.push_back(*s);
            if (const auto* s = std::get_if<Ev::VizEnd>(&e->event)) rec.ends.push_back(*s);
            // Worked out before the event is moved into the list below, since `e` must not be
            // inspected after that. An ended runner also stops the loop, but counts as a failure
            // because "ready" should have come first.
            bool done = holds<Ev::Ready>(*e) || holds<Ev::Terminated>(*e);
            if (holds<Ev::Terminated>(*e)) ADD_FAILURE() << "runner ended: " << e->fmt_debug();
            // Steps are kept apart; the event list keeps only their place.
            if (holds<VizStep>(*e)) {
                // The step was pushed onto `rec.steps` just above, so back() is the one being
                // marked. Index and kind are enough for tests that compare the place of a step
                // with that of other events.
                VizStep marker;
                marker.index = rec.steps.back().index;
                marker.kind = rec.steps.back().kind;
                rec.events.push_back(Ev{marker});
            } else {
                rec.events.push_back(std::move(*e));
            }
            // The closing event has been stored by now, so a completed recording has "ready" as
            // its last event; visible_of() relies on that.
            if (done) break;
        }
        return rec;
    }

    // Kept in the fixture rather than in record() so that the process outlives the call; empty
    // until the first program is recorded.
    std::optional<SpawnedBackend<RunEvent>> runner;
};

// Indices run 0, 1, 2, … and the recording is framed by one start and one end.
void expect_well_framed(const Recording& rec, std::uint64_t steps, bool truncated) {
    // A fatal assertion leaves only this helper, not the test that called it. The counts come
    // first because the searches below need a start and an end event to exist.
    ASSERT_EQ(rec.starts.size(), 1u) << rec.dump();
    EXPECT_EQ(rec.starts[0].max_steps, 1500u);
    ASSERT_EQ(rec.ends.size(), 1u) << rec.dump();
    // The end event reports the number of steps sent, which must agree with the steps received;
    // `truncated` tells whether the limit cut the recording short.
    EXPECT_EQ(rec.ends[0], (Ev::VizEnd{steps, truncated}));
    ASSERT_EQ(rec.steps.size(), steps);
    for (std::size_t i = 0; i < rec.steps.size(); ++i) EXPECT_EQ(rec.steps[i].index, i);
    auto start_at = std::find_if(rec.events.begin(), rec.events.end(), [](const Ev& e) { return holds<Ev::VizStart>(e); });
    auto end_at = std::find_if(rec.events.begin(), rec.events.end(), [](const Ev& e) { return holds<Ev::VizEnd>(e); });
    for (auto it = rec.events.begin(); it != rec.events.end(); ++it)
        if (holds<VizStep>(*it)) {
            // Iterators into a vector compare by position, so this says that the step arrived
            // strictly between the start and the end.
            EXPECT_TRUE(it > start_at && it < end_at) << rec.dump();
        }
}

// The smallest full recording, pinned down field by field. Positions are zero-based offsets into
// the visible text: "(define (" takes 9 characters, so `double` is at 9, and the first line with
// its newline takes 28, so the call starts at 28.
TEST_F(Visualize, BeginningStudentDefinitionAndOneCall) {
    auto rec = record(teaching_run(LanguageLevel::Beginner, "(define (double x) (* 2 x))\n(double 21)\n"));
    expect_well_framed(rec, 5, false);
    ASSERT_EQ(rec.kinds(), (std::vector<std::string>{"define", "call", "return", "result", "end"})) << rec.dump();

    const auto& def = rec.steps[0];
    EXPECT_EQ(def.name, "double");
    EXPECT_EQ(def.pos, 9u);
    EXPECT_EQ(def.span, 6u);

    const auto& call = rec.steps[1];
    EXPECT_EQ(call.name, "double");
    EXPECT_EQ(call.pos, 28u);
    EXPECT_EQ(call.span, 11u);
    ASSERT_EQ(call.frames.size(), 1u);
    EXPECT_EQ(call.frames[0].name, "double");
    EXPECT_EQ(call.frames[0].nargs, 1u);
    // The frame already binds the argument when the call step is sent: x is 21 before the body has
    // run.
    EXPECT_EQ(call.frames[0].vars, (std::vector<std::pair<std::string, VizRef>>{{"x", num("21")}}));
    EXPECT_FALSE(call.frames[0].replaced);

    const auto& ret = rec.steps[2];
    EXPECT_EQ(ret.value, num("42"));
    // Finished evaluations are identified by source position. Offset 19 is where "(* 2 x)" begins,
    // and its 7 characters give the span checked below.
    auto times = std::find_if(ret.evals.begin(), ret.evals.end(), [](const VizEval& e) { return e.pos == 19u; });
    ASSERT_NE(times, ret.evals.end()) << rec.dump();
    EXPECT_EQ(times->span, 7u);
    EXPECT_EQ(times->args, (std::vector<VizRef>{num("2"), num("21")}));
    EXPECT_EQ(times->value, num("42"));

    // A top-level result carries the value but no position, and the end step likewise points at no
    // source text.
    EXPECT_EQ(rec.steps[3].value, num("42"));
    EXPECT_FALSE(rec.steps[3].pos);
    EXPECT_EQ(rec.steps[4].failed, false);
    EXPECT_FALSE(rec.steps[4].pos);
    EXPECT_EQ(rec.steps[4].span, 0u);
}

// `f` ends by calling `g`, so there is one return for two calls. Traced: (f 1) calls (g 2), which
// returns 4, and that return is named `g`.
TEST_F(Visualize, TailCallReplacesCallerFrame) {
    auto rec = record(module_run("#lang racket/base\n(define (g x) (* x 2))\n(define (f x) (g (+ x 1)))\n(f 1)"));
    expect_well_framed(rec, 7, false);
    ASSERT_EQ(rec.kinds(), (std::vector<std::string>{"define", "define", "call", "call", "return", "result", "end"}))
        << rec.dump();
    EXPECT_EQ(rec.steps[2].name, "f");
    const auto& call_g = rec.steps[3];
    EXPECT_EQ(call_g.name, "g");
    ASSERT_EQ(call_g.frames.size(), 2u);
    EXPECT_EQ(call_g.frames[0].name, "f");
    // The caller stays in the list, marked as replaced, so its frame can still be shown although
    // control will not come back to it.
    EXPECT_TRUE(call_g.frames[0].replaced);
    EXPECT_EQ(call_g.frames[1].name, "g");
    EXPECT_FALSE(call_g.frames[1].replaced);
    EXPECT_EQ(rec.steps[4].name, "g");
    EXPECT_EQ(rec.steps[4].value, num("4"));
}

// `map` is not the user's function, but the calls it makes to `sq` are. They must be recorded
// without an `sq` return being mistaken for the result of the whole `map` expression.
TEST_F(Visualize, FunctionPassedToMapIsRecordedButDoesNotAnswerMap) {
    const std::string text = "(define (sq x) (* x x))\n(map sq (list 1 2 3))";
    const std::uint64_t map_pos = text.find("(map");
    auto rec = record(teaching_run(LanguageLevel::Intermediate, text));
    ASSERT_EQ(rec.ends.size(), 1u) << rec.dump();

    std::vector<std::string> sq_steps;
    std::size_t last_return = 0;
    for (std::size_t i = 0; i < rec.steps.size(); ++i) {
        const auto& s = rec.steps[i];
        if ((s.kind == "call" || s.kind == "return") && s.name == "sq") sq_steps.push_back(s.kind);
        if (s.kind == "return") last_return = i;
        if (s.kind == "return" && s.name == "sq") {
            // While any `sq` call is returning, `map` is not yet reported as done at top level,
            // not even at the third and last return.
            for (const auto& d : s.top_done) EXPECT_NE(d.pos, map_pos) << "step " << i;
        }
    }
    EXPECT_EQ(sq_steps, (std::vector<std::string>{"call", "return", "call", "return", "call", "return"}));

    // The finished `map` evaluation is expected in the step right after the last return; this
    // guards the index used next.
    ASSERT_LT(last_return + 1, rec.steps.size());
    const auto& after = rec.steps[last_return + 1];
    auto map_eval = std::find_if(after.evals.begin(), after.evals.end(), [&](const VizEval& e) { return e.pos == map_pos; });
    ASSERT_NE(map_eval, after.evals.end()) << rec.dump();
    ASSERT_EQ(map_eval->args.size(), 2u);
    // A function passed as an argument is shown by its name with kind "fn", not as an object with
    // an id.
    EXPECT_EQ(map_eval->args[0], prim("sq", "fn"));
    ASSERT_TRUE(map_eval->value);
    auto id = ref_id(*map_eval->value);
    ASSERT_TRUE(id);
    // The evaluation holds only a reference, so the pair is looked up by id among everything sent
    // so far. Its first element is 1, the square of 1.
    const auto* cons = rec.object(*id, last_return + 1);
    ASSERT_TRUE(cons);
    EXPECT_EQ(cons->k, "cons");
    EXPECT_EQ(cons->first, num("1"));
}

TEST_F(Visualize, QuestionsAreTheUsersTests) {
    {
        const std::string text = "(define (sign x) (cond [(> x 0) 'pos] [else 'neg]))\n(sign 5)";
        auto rec = record(teaching_run(LanguageLevel::Beginner, text));
        const auto* q = rec.first_of("question");
        ASSERT_TRUE(q) << rec.dump();
        // The header's length is not added because the teaching run passes it as the offset; here
        // the test is found at 24 in the visible text.
        EXPECT_EQ(q->pos, text.find("(> x 0)"));
        EXPECT_EQ(q->span, 7u);
        EXPECT_EQ(q->value, prim("#true", "bool"));
    }
    {
        const std::string text = "(define (in? x) (if (and (> x 0) (< x 10)) 1 2))\n(in? 5)";
        const std::string module = "#lang racket/base\n";
        auto rec = record(module_run(module + text));
        std::vector<std::pair<std::uint64_t, std::uint64_t>> questions;
        for (const auto& s : rec.steps)
            if (s.kind == "question") questions.emplace_back(s.pos.value_or(~0ull), s.span);
        // This run has offset 0, so the length of the "#lang" line is added: the comparison is at
        // 18 + 25 = 43 and the `and` form at 18 + 20 = 38.
        const std::uint64_t gt = module.size() + text.find("(> x 0)");
        const std::uint64_t and_pos = module.size() + text.find("(and");
        EXPECT_NE(std::find(questions.begin(), questions.end(), std::pair<std::uint64_t, std::uint64_t>{gt, 7}),
                  questions.end())
            << rec.dump();
        // The `and` as a whole is not reported as a question, while the comparison inside it is.
        for (const auto& [pos, span] : questions) EXPECT_NE(pos, and_pos);
    }
}

// The struct objects of a recording by type name, in the order first sent.
std::vector<VizObject> structs_of(const Recording& rec) {
    // Each sending is collected, so a struct that changed and was sent again would appear twice.
    std::vector<VizObject> out;
    for (const auto& s : rec.steps)
        for (const auto& o : s.objects)
            if (o.k == "struct") out.push_back(o);
    return out;
}

TEST_F(Visualize, StructuresShowTheirFieldNames) {
    using Fields = std::vector<std::pair<std::string, VizRef>>;
    {
        // Covers a struct the program defines and `posn`, which the teaching language supplies;
        // both show their real field names.
        auto rec = record(teaching_run(LanguageLevel::Beginner,
                                       "(define-struct node (left right))\n(make-node 1 2)\n(make-posn 3 4)"));
        auto structs = structs_of(rec);
        ASSERT_EQ(structs.size(), 2u) << rec.dump();
        EXPECT_EQ(structs[0].name, "node");
        EXPECT_EQ(structs[0].fields, (Fields{{"left", num("1")}, {"right", num("2")}}));
        EXPECT_EQ(structs[1].name, "posn");
        EXPECT_EQ(structs[1].fields, (Fields{{"x", num("3")}, {"y", num("4")}}));
    }
    {
        // For this library struct the fields are labelled by index, field0 to field4, with the
        // values in constructor order.
        auto rec = record(module_run("#lang racket/base\n(srcloc 'a 1 2 3 4)"));
        auto structs = structs_of(rec);
        ASSERT_EQ(structs.size(), 1u) << rec.dump();
        EXPECT_EQ(structs[0].name, "srcloc");
        EXPECT_EQ(structs[0].fields, (Fields{{"field0", prim("'a", "sym")},
                                             {"field1", num("1")},
                                             {"field2", num("2")},
                                             {"field3", num("3")},
                                             {"field4", num("4")}}));
    }
}

TEST_F(Visualize, PrimitiveValuesVectorsAndImages) {
    auto rec = record(module_run(
        "#lang racket/base\n(require 2htdp/image)\n"
        "(define a 1/4) (define b 1/3) (define c 0.5) (define d \"ab\") (define e 'a)\n"
        "(define v (make-vector 100 0))\n(define img (circle 5 \"solid\" \"red\"))\n"));
    ASSERT_FALSE(rec.steps.empty()) << rec.dump();
    const auto& last = rec.steps.back();
    // Exact and inexact numbers stay distinguishable: 1/4 has a finite decimal form and prints as
    // 0.25, 1/3 stays a fraction, and the inexact 0.5 gets the "#i" prefix.
    const std::vector<std::pair<const char*, VizRef>> expected{{"a", num("0.25")},
                                                               {"b", num("1/3")},
                                                               {"c", num("#i0.5")},
                                                               {"d", prim("\"ab\"", "str")},
                                                               {"e", prim("'a", "sym")}};
    for (const auto& [name, value] : expected) {
        const VizRef* got = global(last, name);
        ASSERT_TRUE(got) << name;
        EXPECT_EQ(*got, value) << name;
    }

    const VizRef* v = global(last, "v");
    ASSERT_TRUE(v && ref_id(*v));
    const auto* vec = rec.object(*ref_id(*v), rec.steps.size() - 1);
    ASSERT_TRUE(vec);
    EXPECT_EQ(vec->k, "vector");
    // `len` gives the true length while `items` stops at 60 elements, so a shortened vector can be
    // recognised by comparing the two.
    EXPECT_EQ(vec->len, 100u);
    EXPECT_EQ(vec->items.size(), 60u);
    EXPECT_EQ(vec->items[59], num("0"));

    const VizRef* img = global(last, "img");
    ASSERT_TRUE(img && ref_id(*img)) << rec.dump();
    const auto* image = rec.object(*ref_id(*img), rec.steps.size() - 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->k, "image");
    // A circle of radius 5 is 10 pixels wide and high.
    EXPECT_EQ(image->width, 10u);
    EXPECT_EQ(image->height, 10u);
    ASSERT_TRUE(image->png);
    EXPECT_TRUE(image->png->starts_with("iVBORw0KGgo")) << *image->png;  // Base64 of the PNG signature
}

TEST_F(Visualize, LongListSpendsTheObjectBudget) {
    // Each pair of a list is an object of its own, so 1,000 elements need 1,000 objects, more than
    // the 600 allowed in one step.
    auto rec = record(module_run("#lang racket/base\n(define big (build-list 1000 values))\n"));
    ASSERT_FALSE(rec.steps.empty()) << rec.dump();
    std::size_t with_more = 0;
    for (const auto& s : rec.steps) {
        EXPECT_LE(s.objects.size(), 600u) << "step " << s.index;
        bool more = false;
        for (const auto& o : s.objects)
            for (const auto* r : {&o.first, &o.rest})
                if (*r && **r == prim("…", "more")) more = true;
        if (more) ++with_more;
    }
    // Only the step that first shows the list carries the marker; later steps do not send the cut
    // list again.
    EXPECT_EQ(with_more, 1u);
    EXPECT_EQ(rec.steps[0].kind, "define");
    EXPECT_EQ(rec.steps[0].objects.size(), 600u);
}

TEST_F(Visualize, ObjectsAreSentWhenNewOrChanged) {
    // The vector `v` is changed between the second and third call of `f`, and `w` holds a
    // reference to it. This shows both when a changed object is sent again and that its holder is
    // not.
    auto rec = record(module_run(
        "#lang racket/base\n(define v (vector 1 2))\n(define w (list v))\n(define (f) 1)\n(f)\n(f)\n"
        "(vector-set! v 0 9)\n(f)\n"));
    ASSERT_EQ(rec.ends.size(), 1u) << rec.dump();
    const auto* def_v = rec.first_of("define");
    ASSERT_TRUE(def_v && global(*def_v, "v"));
    auto v_id = ref_id(*global(*def_v, "v"));
    ASSERT_TRUE(v_id);
    const VizRef* w = global(rec.steps.back(), "w");
    ASSERT_TRUE(w && ref_id(*w));
    auto w_id = *ref_id(*w);

    std::vector<std::vector<VizRef>> v_versions;
    std::vector<std::uint64_t> v_sent_in;
    std::size_t w_sent = 0;
    for (const auto& s : rec.steps)
        for (const auto& o : s.objects) {
            if (o.id == *v_id) {
                // Both versions are kept in sending order, together with the index of the step
                // that carried each.
                v_versions.push_back(o.items);
                v_sent_in.push_back(s.index);
            }
            if (o.id == w_id) ++w_sent;
        }
    ASSERT_EQ(v_versions.size(), 2u) << rec.dump();
    EXPECT_EQ(v_sent_in[0], def_v->index);
    EXPECT_EQ(v_versions[0], (std::vector<VizRef>{num("1"), num("2")}));
    EXPECT_EQ(v_versions[1], (std::vector<VizRef>{num("9"), num("2")}));
    // The second version goes out with the first step after the change: the third call.
    std::size_t calls_before = 0;
    for (const auto& s : rec.steps)
        if (s.kind == "call" && s.index < v_sent_in[1]) ++calls_before;
    EXPECT_EQ(calls_before, 2u);
    EXPECT_EQ(rec.steps[v_sent_in[1]].kind, "call");
    // The list refers to the vector by id, so changing the vector's contents leaves the list
    // itself unchanged.
    EXPECT_EQ(w_sent, 1u);
}

// The displayed text is reported twice: as an ordinary output event and inside the next step. The
// event must come first, so the text is already out when the step that mentions it arrives.
TEST_F(Visualize, OutputGoesWithTheNextStepAndBeforeIt) {
    auto rec = record(module_run("#lang racket/base\n(define (f) (display \"hi\") 1)\n(f)"));
    const auto* ret = rec.first_of("return");
    ASSERT_TRUE(ret) << rec.dump();
    EXPECT_EQ(ret->output, "hi");
    auto out_at = std::find_if(rec.events.begin(), rec.events.end(), [](const Ev& e) {
        const auto* o = std::get_if<Ev::Output>(&e.event);
        return o && o->text == "hi";
    });
    auto ret_at = std::find_if(rec.events.begin(), rec.events.end(), [](const Ev& e) {
        const auto* s = std::get_if<VizStep>(&e.event);
        return s && s->kind == "return";
    });
    ASSERT_NE(out_at, rec.events.end()) << rec.dump();
    EXPECT_LT(out_at, ret_at);
}

TEST_F(Visualize, StepLimitDropsLaterStepsAndTheEnd) {
    // 1,000 shallow calls in one sum: more than 1,500 steps, each with few
    // frames to record.
    std::string sum = "(define (one x) 1)\n(+";
    for (int i = 0; i < 1000; ++i) sum += " (one 0)";
    sum += ")";
    auto rec = record(teaching_run(LanguageLevel::Beginner, sum), 300s);
    // Truncation still leaves a properly framed recording: indices 0 to 1499, then an end event
    // reporting 1500 steps and the truncated flag.
    expect_well_framed(rec, 1500, true);
    // The final "end" step falls beyond the limit too, so a truncated recording is closed by the
    // end event alone.
    for (const auto& s : rec.steps) EXPECT_NE(s.kind, "end");
    auto values = of_kind<Ev::Value>(rec.events);
    ASSERT_EQ(values.size(), 1u) << "the program runs on unrecorded";
    // Each call yields 1, so the sum of 1,000 calls proves that the calls after the limit were
    // still evaluated.
    EXPECT_EQ(values[0].text, "1000");
}

TEST_F(Visualize, FailedRunEndsWithFailedEndStep) {
    // (f 1) applies `car` to a number, which raises an error inside the call.
    auto rec = record(module_run("#lang racket/base\n(define (f x) (car x))\n(f 1)"));
    ASSERT_FALSE(rec.steps.empty()) << rec.dump();
    // The number of steps is not fixed here, so the received count is passed in; the check is that
    // the end event agrees with it and that nothing was truncated.
    expect_well_framed(rec, rec.steps.size(), false);
    EXPECT_EQ(rec.steps.back().kind, "end");
    EXPECT_EQ(rec.steps.back().failed, true);
    // No frames are left over from the call that was abandoned by the error.
    EXPECT_TRUE(rec.steps.back().frames.empty());
    EXPECT_EQ(of_kind<ErrorReport>(rec.events).size(), 1u);
}

// A program without a "#lang" line goes through the top-level language but gives the same sequence
// of steps as a module. The definition and its newline take 17 characters, which puts the call at
// 17.
TEST_F(Visualize, TopLevelProgram) {
    auto rec = record(r5rs_run("(define (f x) x)\n(f 1)"));
    expect_well_framed(rec, 5, false);
    EXPECT_EQ(rec.kinds(), (std::vector<std::string>{"define", "call", "return", "result", "end"})) << rec.dump();
    EXPECT_EQ(rec.steps[0].name, "f");
    EXPECT_EQ(rec.steps[0].pos, 9u);
    EXPECT_EQ(rec.steps[1].pos, 17u);
    EXPECT_EQ(rec.steps[2].value, num("1"));
    EXPECT_EQ(rec.steps[4].failed, false);
}

// Only top-level definitions are globals: a loop's or a let's variable bound
// outside every call is none, while one bound inside a call is the frame's.
TEST_F(Visualize, TopLevelListsOnlyDefinitions) {
    auto rec = record(module_run("#lang racket\n(define n 2)\n(for ([k 3]) (displayln k))\n(let ([y n]) y)\n"
                                 "(define (f a) (let ([z a]) (* z 2)))\n(f 4)\n"));
    ASSERT_FALSE(rec.steps.empty()) << rec.dump();
    std::vector<std::string> names;
    for (const auto& [n, v] : rec.steps.back().globals) names.push_back(n);
    // Globals come in definition order; `k` and `y` are missing although both were bound while the
    // program ran.
    EXPECT_EQ(names, (std::vector<std::string>{"n", "f"})) << rec.dump();
    bool z_in_frame = false;
    for (const VizStep& s : rec.steps)
        for (const auto& fr : s.frames)
            for (const auto& [n, v] : fr.vars) z_in_frame = z_in_frame || n == "z";
    EXPECT_TRUE(z_in_frame) << rec.dump();
}

// Output text per stream, values and the final ready: what a user sees of a run.
struct Visible {
    // Text is joined per stream, so runs that split the same output into different pieces still
    // compare equal.
    std::map<OutputStream, std::string> output;
    std::vector<Ev::Value> values;
    std::optional<Ev> last;
    // Steps, starts and ends are not part of this struct, so a recorded run can equal an
    // unrecorded one.
    friend bool operator==(const Visible&, const Visible&) = default;
};

Visible visible_of(const Recording& rec) {
    Visible v;
    for (const auto& o : of_kind<Ev::Output>(rec.events)) v.output[o.stream] += o.text;
    v.values = of_kind<Ev::Value>(rec.events);
    if (!rec.events.empty()) v.last = rec.events.back();
    return v;
}

TEST_F(Visualize, RecordingLeavesWhatTheUserSeesAlone) {
    struct Program {
        const char* text;
        // Default arguments do not apply through a function pointer, so the instrument has to be
        // passed explicitly in each call below.
        RunnerCommand (*make)(const std::string&, Instrument);
        std::size_t values;
    };
    // The last number is how many values the program prints: (f 3), the list and the vector make
    // 3, while the second program has 2. Both also display text, so output and values are compared
    // together.
    const std::vector<Program> programs{
        {"#lang racket/base\n(define (f x) (display x) (* x 2))\n(f 3)\n(list 1 2)\n(vector 1)", module_run, 3},
        {"(define (f x) (display x) (* x 2))\n(f 3)\n'(1 2)", r5rs_run, 2},
    };
    for (const auto& [text, make, values] : programs) {
        SCOPED_TRACE(text);
        auto plain = record(make(text, Instrument::None));
        auto traced = record(make(text, Instrument::Errortrace));
        auto recorded = record(make(text, Instrument::Visualize));
        // Neither of the other two instrument settings may produce any visualizer event.
        for (const auto* r : {&plain, &traced}) {
            EXPECT_TRUE(r->steps.empty() && r->starts.empty() && r->ends.empty()) << r->dump();
        }
        EXPECT_FALSE(recorded.steps.empty());
        EXPECT_EQ(visible_of(plain), visible_of(recorded)) << plain.dump() << "---\n" << recorded.dump();
        // Equality alone would also hold if both runs printed nothing, so the count makes sure
        // that the values really arrived.
        EXPECT_EQ(visible_of(plain).values.size(), values);
    }
}

}  // namespace
}  // namespace vandrel::test
