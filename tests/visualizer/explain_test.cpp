// Narration of recorded steps: the English of every kind, the line notes
// and the labels of the work highlights, from small recordings of the
// programs they quote.
#include "visualizer/explain.h"

#include <gtest/gtest.h>

#include "platform/rope.h"
#include "visualizer/value_text.h"
#include "visualizer/viz_values.h"

namespace vandrel {
namespace {

using namespace test;
using test::show;  // one line; the overload below shows several

// Builds small recordings by hand, narrates them and compares title, lines, work and line note
// with expected text. A test finds source positions with at, assembles frames, evals and steps,
// and passes them to narrate, which explains the last step with the earlier ones as context. The
// show helpers flatten segments to tagged text such as [N:n][T: is ][V:3], so wording and segment
// kind are checked together. Positions and spans count characters, not bytes, and must fit the
// program text, since explanations quote the source through them. The final test checks the ranges
// and labels of the work highlights.
std::vector<std::string> show(const std::vector<ExplainLine>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(show(line));
    return out;
}

// The character position of the n-th occurrence of `needle` in the program.
std::uint64_t at(std::string_view program, std::string_view needle, int nth = 0) {
    std::size_t from = 0;
    std::size_t byte = std::string_view::npos;
    for (int i = 0; i <= nth; ++i) {
        byte = program.find(needle, from);
        if (byte == std::string_view::npos) {
            // ADD_FAILURE records the missing text but does not stop the test, so a position still
            // has to be returned.
            ADD_FAILURE() << needle;
            return 0;
        }
        // The search goes on one byte after the last hit, so overlapping occurrences count too.
        from = byte + 1;
    }
    // The search gives a byte offset; counting the characters before it gives the position that
    // recordings use. The two differ as soon as a non-ASCII character comes earlier in the
    // program.
    return utf8_char_count(program.substr(0, byte));
}

// In vars the arguments come first, and nargs says how many there are. pos and span are the call
// site in the source, and replaced marks a frame whose place a tail call has taken.
VizFrame frame(std::string name, std::vector<std::pair<std::string, VizRef>> vars, std::uint64_t nargs,
               std::optional<std::uint64_t> pos, std::uint64_t span, bool replaced = false) {
    VizFrame f;
    f.name = std::move(name);
    f.vars = std::move(vars);
    f.nargs = nargs;
    f.pos = pos;
    f.span = span;
    f.replaced = replaced;
    return f;
}

VizEval eval(std::uint64_t pos, std::uint64_t span, std::vector<VizRef> args, std::optional<VizRef> value) {
    return VizEval{pos, span, std::move(args), std::move(value)};
}

// The recording is kept beside its explanation because step_line_note needs the step again after
// narration.
struct Narrated {
    VizRecording recording;
    StepExplanation explanation;
};

// Records the steps over the program and narrates the last one.
Narrated narrate(std::string_view program, std::vector<VizStep> steps) {
    Narrated n;
    n.recording.set_source(program);
    // The steps are moved in, so a test that needs one afterwards reads it from the recording, as
    // with steps.back().
    for (VizStep& s : steps) n.recording.push_step(std::move(s));
    n.explanation =
        explain_step(n.recording, n.recording.steps.back(), recording_text_of(n.recording));
    return n;
}

// Frames run from the outermost call to the newest, so the last one is the call being narrated.
// The step's own position is optional, and leaving it out does not affect the positions of its
// frames.
VizStep call_step(std::string name, std::vector<VizFrame> frames, std::optional<std::uint64_t> pos = {},
                  std::uint64_t span = 0) {
    VizStep s = make_step("call");
    s.name = std::move(name);
    s.frames = std::move(frames);
    s.pos = pos;
    s.span = span;
    return s;
}

constexpr std::string_view kFact = "(define (fact n) (if (= n 0) 1 (* n (fact (- n 1)))))\n(+ 1 (fact 3))";

TEST(Explain, TopLevelCallNamesTheArgumentAndWhatWaits) {
    // A single frame means that the caller is the top level. The span of 8 is the length of (fact
    // 3); with a slot in place of those characters the enclosing form reads (+ 1 •••).
    const auto n = narrate(kFact, {call_step("fact", {frame("fact", {{"n", num(3)}}, 1, at(kFact, "(fact 3)"), 8)},
                                             at(kFact, "(fact 3)"), 8)});
    EXPECT_EQ(n.explanation.code, "(fact 3)");
    EXPECT_EQ(show(n.explanation.title), "[T:The program calls ][N:fact]");
    EXPECT_EQ(show(n.explanation.lines),
              (std::vector<std::string>{"[N:n][T: is ][V:3]",
                                        "[T:When it returns, the top level goes on with ][C:(+ 1 •••)]"}));
    EXPECT_EQ(step_line_note(n.recording.steps.back(), n.explanation), "n = 3");
}

TEST(Explain, SelfCallSaysWhatTheArgumentWas) {
    // The recursive call is 14 characters long and is the call site of the newest frame. Its
    // argument is written (- n 1) and the caller's n is 3, which gives the 2 in the newest frame.
    // The waiting form shows the caller's value, hence (* 3 •••).
    const std::uint64_t inner = at(kFact, "(fact (- n 1))");
    const auto n = narrate(kFact, {call_step("fact",
                                             {frame("fact", {{"n", num(3)}}, 1, at(kFact, "(fact 3)"), 8),
                                              frame("fact", {{"n", num(2)}}, 1, inner, 14)},
                                             inner, 14)});
    EXPECT_EQ(show(n.explanation.title), "[N:fact][T: calls itself]");
    EXPECT_EQ(show(n.explanation.lines),
              (std::vector<std::string>{"[N:n][T: is ][V:2][T:, which was ][N:n][T: - ][V:1][T: in the previous call]",
                                        "[T:When it returns, ][N:fact][T: goes on with ][C:(* 3 •••)]"}));
}

TEST(Explain, SelfTailCallReplacesTheContinuationLine) {
    // The first loop frame is marked as replaced, so nothing waits in it, and the second line
    // explains the tail call where a continuation would otherwise stand.
    constexpr std::string_view program = "(define (loop n) (if (= n 0) 0 (loop (- n 1))))\n(loop 3)";
    const std::uint64_t inner = at(program, "(loop (- n 1))");
    const auto n = narrate(program, {call_step("loop",
                                               {frame("loop", {{"n", num(3)}}, 1, at(program, "(loop 3)"), 8, true),
                                                frame("loop", {{"n", num(2)}}, 1, inner, 14)},
                                               inner, 14)});
    EXPECT_EQ(show(n.explanation.title), "[N:loop][T: calls itself again (a tail call)]");
    ASSERT_EQ(n.explanation.lines.size(), 2u);
    EXPECT_EQ(show(n.explanation.lines[1]),
              "[T:A tail call: the new call takes the old one's place, since the old one would only pass its result "
              "on]");
}

TEST(Explain, ArgumentWrittenAsTheParameterAddsNothing) {
    // go has a parameter n and is called with n, so telling what the argument was would say
    // nothing new. The call is also the whole body of h, which leaves no form to go on with, so a
    // single line remains.
    constexpr std::string_view program = "(define (go n) n)\n(define (h n) (go n))\n(h 1)";
    const auto n = narrate(program, {call_step("go",
                                               {frame("h", {{"n", num(1)}}, 1, at(program, "(h 1)"), 5),
                                                frame("go", {{"n", num(1)}}, 1, at(program, "(go n)"), 6)})});
    EXPECT_EQ(show(n.explanation.title), "[N:h][T: calls ][N:go]");
    EXPECT_EQ(show(n.explanation.lines), (std::vector<std::string>{"[N:n][T: is ][V:1]"}));
}

// One row of the table: the question as it is spelled in the program, the value it gave, and the
// narration expected for it.
struct QuestionCase {
    const char* program;
    const char* question;
    std::optional<VizRef> value;
    bool with_position;
    const char* title;
    std::vector<std::string> lines;
    // Holds nothing when the step must have no line note at all, which is not the same as an empty
    // note.
    std::optional<std::string> note;
};

TEST(Explain, Questions) {
    // The rows cover both answers under if and cond, a bare variable, a value that gives no answer
    // and a missing position. With x at 3, (< x 5) reads as Yes and if takes its then-branch.
    // done? is not among the frame's variables, so it gets no Here line. The number 0 reads as No,
    // while ref(9) gives neither answer, which drops the verdict, the branch line and the note.
    const QuestionCase cases[] = {
        {"(define (f x) (if (< x 5) 1 2))\n(f 3)", "(< x 5)", prim("#true", "bool"), true,
         "[T:Is ][N:x][T: less than ][V:5][T:?][T:  ][A:Yes]",
         {"[T:Here ][N:x][T: is ][V:3]", "[T:So if takes its then-branch]"},
         "x is 3  → Yes"},
        {"(define (f x) (if (< x 5) 1 2))\n(f 3)", "(< x 5)", false_value(), true,
         "[T:Is ][N:x][T: less than ][V:5][T:?][T:  ][A:No]",
         {"[T:Here ][N:x][T: is ][V:3]", "[T:So if takes its else-branch]"},
         "x is 3  → No"},
        {"(define (f x) (cond [(< x 5) 1] [else 2]))\n(f 3)", "(< x 5)", prim("#true", "bool"), true,
         "[T:Is ][N:x][T: less than ][V:5][T:?][T:  ][A:Yes]",
         {"[T:Here ][N:x][T: is ][V:3]", "[T:So cond uses this clause's answer]"},
         "x is 3  → Yes"},
        {"(define (f x) (cond [(< x 5) 1] [else 2]))\n(f 3)", "(< x 5)", num(0), true,
         "[T:Is ][N:x][T: less than ][V:5][T:?][T:  ][A:No]",
         {"[T:Here ][N:x][T: is ][V:3]", "[T:So cond moves on to the next clause]"},
         "x is 3  → No"},
        {"(define (f x) (if done? 1 2))\n(f 3)", "done?", prim("#true", "bool"), true,
         "[T:Is ][N:done?][T: true?][T:  ][A:Yes]", {"[T:So if takes its then-branch]"}, "→ Yes"},
        {"(define (f x) (if (< x 5) 1 2))\n(f 3)", "(< x 5)", ref(9), true, "[T:Is ][N:x][T: less than ][V:5][T:?]",
         {"[T:Here ][N:x][T: is ][V:3]"}, std::nullopt},
        {"(define (f x) (if (< x 5) 1 2))\n(f 3)", "(< x 5)", prim("#true", "bool"), false, "[T:A question]", {},
         std::nullopt},
    };
    for (const auto& c : cases) {
        VizStep s = make_step("question");
        if (c.with_position) {
            s.pos = at(c.program, c.question);
            // The span is counted in characters, like the position, so that the quoted code is
            // exactly the question.
            s.span = utf8_char_count(c.question);
        }
        s.value = c.value;
        s.frames = {frame("f", {{"x", num(3)}}, 1, at(c.program, "(f 3)"), 5)};
        const auto n = narrate(c.program, {s});
        SCOPED_TRACE(std::string(c.program) + " / " + c.title);
        EXPECT_EQ(show(n.explanation.title), c.title);
        EXPECT_EQ(show(n.explanation.lines), c.lines);
        EXPECT_EQ(step_line_note(n.recording.steps.back(), n.explanation), c.note);
        // Without a position there is no source text to quote, so the code stays empty.
        EXPECT_EQ(n.explanation.code, c.with_position ? c.question : "");
    }
}

// Makes a define step for the last name, with the whole list as the globals known by then. The
// list must not be empty, because back() is read.
VizStep define_functions(std::vector<std::string> names) {
    VizStep s = make_step("define");
    s.name = names.back();
    for (const auto& name : names) s.globals.emplace_back(name, fn(name));
    return s;
}

TEST(Explain, MergedFunctionDefinitions) {
    constexpr std::string_view program = "(define (f x) x)\n(define (g y) y)\n(define (h z) z)";
    // The narrated step follows another function definition, so one title covers both. Names are
    // joined by commas with an "and" before the last, and a lone definition gets the singular
    // wording.
    auto two = narrate(program, {define_functions({"f"}), define_functions({"f", "g"})});
    EXPECT_EQ(show(two.explanation.title), "[T:Defining the functions ][N:f][T: and ][N:g]");
    EXPECT_EQ(show(two.explanation.lines),
              (std::vector<std::string>{"[T:A function's body runs each time it's called]"}));
    auto three =
        narrate(program, {define_functions({"f"}), define_functions({"f", "g"}), define_functions({"f", "g", "h"})});
    EXPECT_EQ(show(three.explanation.title), "[T:Defining the functions ][N:f][T:, ][N:g][T: and ][N:h]");
    auto one = narrate(program, {define_functions({"f"})});
    EXPECT_EQ(show(one.explanation.title), "[T:Defining the function ][N:f]");
}

TEST(Explain, StructDefinitionTellsTheConstructionOnce) {
    constexpr std::string_view program = "(define-struct posn (x y))\n(define p (make-posn 3 4))";
    VizStep s = make_step("define");
    s.name = "p";
    s.globals = {{"make-posn", fn("make-posn")}, {"p", ref(1)}};
    s.objects = {strukt(1, "posn", {{"x", num(3)}, {"y", num(4)}})};
    // The span of 15 covers (make-posn 3 4). Its value is the same object 1 that p is bound to,
    // which ties the construction to the definition.
    s.evals = {eval(at(program, "(make-posn"), 15, {num(3), num(4)}, ref(1))};
    const auto n = narrate(program, {s});
    // The expected chip text comes from describe_value_kind, so a change in that wording alone
    // does not break this test.
    const std::string posn = describe_value_kind(n.recording, ref(1), 0);
    EXPECT_EQ(show(n.explanation.title), "[T:Defining ][N:p]");
    EXPECT_EQ(show(n.explanation.lines),
              (std::vector<std::string>{"[N:p][T: is ][O:" + posn + "]",
                                        "[T:It builds a new posn with ][N:x][T: ][V:3][T: and ][N:y][T: ][V:4]"}));
    // The construction is already told in the lines, so it must not appear a second time as work.
    EXPECT_TRUE(n.explanation.work.empty());
}

TEST(Explain, EndsResultsSetsAndUnknownKinds) {
    VizStep failed = make_step("end");
    failed.failed = true;
    auto n = narrate("(car 1)", {failed});
    EXPECT_EQ(show(n.explanation.title), "[T:The program stopped with an error]");
    EXPECT_EQ(show(n.explanation.lines), (std::vector<std::string>{"[T:See the Interactions panel for the message]"}));

    VizStep result = make_step("result");
    result.value = num(6);
    // The end step carries no value of its own; the 6 is taken from the result step before it.
    n = narrate("(* 2 3)", {result, make_step("end")});
    EXPECT_EQ(show(n.explanation.title), "[T:The program finished]");
    EXPECT_EQ(show(n.explanation.lines), (std::vector<std::string>{"[T:Its result is ][V:6]"}));
    n = narrate("(* 2 3)", {result});
    EXPECT_EQ(show(n.explanation.title), "[T:The program's result is ][V:6]");

    VizStep set = make_step("set");
    set.name = "count";
    set.value = num(2);
    n = narrate("(set! count 2)", {set});
    EXPECT_EQ(show(n.explanation.title), "[N:count][T: changes]");
    EXPECT_EQ(show(n.explanation.lines), (std::vector<std::string>{"[N:count][T: is now ][V:2]"}));

    // An unknown kind is not an error: its own name becomes the title, with no lines and no note.
    n = narrate("(f)", {make_step("foo")});
    EXPECT_EQ(show(n.explanation.title), "[T:foo]");
    EXPECT_TRUE(n.explanation.lines.empty());
    EXPECT_EQ(step_line_note(n.recording.steps.back(), n.explanation), std::nullopt);
}

TEST(Explain, ReturnWithRandomPickAndNote) {
    constexpr std::string_view program = "(define (roll) (random 10))\n(+ 1 (roll))";
    VizStep s = make_step("return");
    s.name = "roll";
    s.value = num(7);
    // Occurrence 0 is in the definition's header, at character 8. Occurrence 1 is the call: the
    // definition and its newline take 28 characters and the start of the second form 5 more, so it
    // is at 33.
    s.pos = at(program, "(roll)", 1);
    s.span = 6;
    s.frames = {frame("roll", {}, 0, at(program, "(roll)", 1), 6)};
    // This evaluation is told in the lines as a random pick, so the work list has to stay empty.
    s.evals = {eval(at(program, "(random 10)"), 11, {num(10)}, num(7))};
    const auto n = narrate(program, {s});
    EXPECT_EQ(show(n.explanation.title), "[N:roll][T: returns ][V:7]");
    EXPECT_EQ(show(n.explanation.lines),
              (std::vector<std::string>{"[W:(random 10)][T: picked ][V:7]",
                                        "[T:Back to the top level][T:, to finish ][C:(+ 1 •••)]"}));
    EXPECT_TRUE(n.explanation.work.empty());
    EXPECT_EQ(step_line_note(n.recording.steps.back(), n.explanation), "→ returns 7");
}

TEST(Explain, WorkLinesShowCallsWithTheirValues) {
    constexpr std::string_view program = "(define (f s) (string-append s \"!\"))\n(f \"a\")";
    VizStep s = make_step("return");
    s.name = "f";
    s.value = prim("\"a!\"", "str");
    s.frames = {frame("f", {{"s", prim("\"a\"", "str")}}, 1, at(program, "(f \"a\")"), 7)};
    // The source names the variable s, but the recorded arguments hold its value, and the work
    // line is written from them: s appears as "a" in the expected call. The span of 21 covers the
    // call as written in the source, not as shown.
    s.evals = {eval(at(program, "(string-append"), 21, {prim("\"a\"", "str"), prim("\"!\"", "str")},
                    prim("\"a!\"", "str"))};
    const auto n = narrate(program, {s});
    EXPECT_EQ(show(n.explanation.work),
              (std::vector<std::string>{"[C:(string-append \"a\" \"!\")][T: is ][V:\"a!\"]"}));
}

TEST(Explain, CallNoteListsEveryArgument) {
    constexpr std::string_view program = "(define (sum n acc) acc)\n(sum 3 1)";
    // There are three variables but nargs is 2, so k is no argument and must stay out of the note.
    const auto n = narrate(program, {call_step("sum", {frame("sum", {{"n", num(3)}, {"acc", num(1)}, {"k", num(5)}},
                                                             2, at(program, "(sum 3 1)"), 9)})});
    EXPECT_EQ(step_line_note(n.recording.steps.back(), n.explanation), "n = 3, acc = 1");
}

TEST(Explain, WorkHighlightLabels) {
    // The string-append call is 40 characters long: its label keeps 31.
    constexpr std::string_view program =
        "(define (f) (list (string-append \"aaaaaaaaaa\" \"bbbbbbbbb\") (+ 1 2)))\n(f)";
    // The string-append call starts at character 18 and covers 18 to 58. Its second string, at 46
    // to 57, lies inside it, while the sum at 59 to 66 stands apart.
    const std::uint64_t outer = at(program, "(string-append");
    const std::uint64_t nested = at(program, "\"bbbb");
    const std::uint64_t sum = at(program, "(+ 1 2)");
    VizStep s = make_step("return");
    s.name = "f";
    s.pos = at(program, "(f)", 1);
    s.span = 3;
    // These six evaluations leave four highlights. The first sum, with value 0, gives way to the
    // later one with value 3, and the evaluation at the step's own position, the call (f), is
    // dropped.
    s.evals = {eval(sum, 7, {}, num(0)),
               eval(nested, 11, {}, prim("\"b\"", "str")),
               eval(outer, 40, {}, prim("\"ab\"", "str")),
               eval(*s.pos, 3, {}, num(1)),
               eval(sum, 7, {}, num(3)),
               eval(at(program, "1 2"), 0, {}, num(1))};
    VizRecording recording;
    recording.set_source(program);
    recording.push_step(s);
    const auto highlights = step_work_highlights(recording, recording.steps[0], recording_text_of(recording));
    const std::uint64_t one = at(program, "1 2");
    // Ranges are half open, and a highlight inside another one has no label. The outer label is
    // the first 31 characters of the code, an ellipsis and then the value, so the cut falls after
    // two letters of the second string.
    const std::vector<WorkHighlight> expected{
        {std::nullopt, nested, nested + 11},
        {"(string-append \"aaaaaaaaaa\" \"bb… → \"ab\"", outer, outer + 40},
        {std::nullopt, one, one + 1},  // inside (+ 1 2); an empty span still covers a character
    };
    // The sum moved to the place of its last evaluation.
    const std::vector<WorkHighlight> expected_sum{{"(+ 1 2) → 3", sum, sum + 7}};
    // The count is asserted before the entries are read, because a shorter list would be indexed
    // past its end.
    ASSERT_EQ(highlights.size(), 4u);
    EXPECT_EQ(highlights[0], expected[0]);
    EXPECT_EQ(highlights[1], expected[1]);
    EXPECT_EQ(highlights[2], expected_sum[0]);
    EXPECT_EQ(highlights[3], expected[2]);
}

}  // namespace
}  // namespace vandrel
