// Phrases of primitive operations: the atom table, the list rules, the word
// tables, printing back, joining, and the depth limit of the tree walks.
#include "visualizer/phrases.h"

#include <gtest/gtest.h>

#include "support/utf32.h"
#include "visualizer/fixture_recording.h"
#include "visualizer/viz_values.h"

namespace vandrel {
namespace {

using namespace test;

// An EXPECT failure does not end the test, so text that yields no form is reported with its source
// and a default Sexp is returned; indexing `forms[0]` of an empty vector would be undefined. When
// several forms parse, the first is used and the rest are dropped.
Sexp first_form(std::string_view text) {
    auto forms = parse_sexps(utf32(text));
    EXPECT_FALSE(forms.empty()) << text;
    return forms.empty() ? Sexp{} : forms[0];
}

// One row of a phrase table. `phrase` is in the notation of `show`, one bracket per segment: T for
// plain words, N for a name, V for a literal value, C for code printed back because no phrase fits
// it.
struct PhraseCase {
    const char* code;
    const char* phrase;
};

TEST(Phrases, AtomsAndListRules) {
    // The recording has no steps and therefore no struct definitions, which is why posn-x,
    // make-posn and posn? in the table below come back as code rather than words.
    const VizRecording without_structs;
    const VizStep step;
    const ExplainContext plain = ExplainContext::make(without_structs, step, recording_text_of(without_structs));
    // Rows come in near pairs that mark where a rule stops: (- x) has a phrase of its own while (+
    // x) falls back to code, car with two arguments is code, and 1e3 is a number while e5 is a
    // name. Printing back normalises the source: [x y] becomes (x y), and true, #t, null and '()
    // each take one spelling.
    const PhraseCase cases[] = {
        {"(car (cdr lst))", "[T:the first item of ][T:the rest of ][N:lst]"},
        {"(first (rest l))", "[T:the first item of ][T:the rest of ][N:l]"},
        {"(cons x (rest l))", "[N:x][T: in front of ][T:the rest of ][N:l]"},
        {"(+ a b c)", "[N:a][T: + ][N:b][T: + ][N:c]"},
        {"(- x)", "[T:minus ][N:x]"},
        {"(- a b)", "[N:a][T: - ][N:b]"},
        {"(+ x)", "[C:(+ x)]"},
        {"(< x 5)", "[N:x][T: < ][V:5]"},
        {"(string<? a b)", "[N:a][T: alphabetically before ][N:b]"},
        {"(equal? s t)", "[N:s][T: equal to ][N:t]"},
        {"(not (empty? l))", "[T:not (][N:l][T: is empty][T:)]"},
        {"(add1 n)", "[N:n][T: + 1]"},
        {"(sub1 n)", "[N:n][T: - 1]"},
        {"(length lst)", "[T:the length of ][N:lst]"},
        {"(random 10)", "[T:a random number below ][V:10]"},
        {"(cons? l)", "[N:l][T: is a non-empty list]"},
        {"(posn-x p)", "[C:(posn-x p)]"},
        {"(make-posn 1 2)", "[C:(make-posn 1 2)]"},
        {"(posn? p)", "[C:(posn? p)]"},
        {"(f [x y])", "[C:(f (x y))]"},
        {"((f 1) 2)", "[C:((f 1) 2)]"},
        {"(car a b)", "[C:(car a b)]"},
        {"()", "[C:()]"},
        {"-5", "[V:-5]"},
        {".5", "[V:.5]"},
        {"1e3", "[V:1e3]"},
        {"nan", "[V:nan]"},
        {"-inf", "[V:-inf]"},
        {"\"hi there\"", "[V:\"hi there\"]"},
        {"#\\a", "[V:#\\a]"},
        {"'sym", "[V:'sym]"},
        {"x", "[N:x]"},
        {"+", "[N:+]"},
        {"lst", "[N:lst]"},
        {"e5", "[N:e5]"},
        {"true", "[V:#true]"},
        {"#t", "[V:#true]"},
        {"false", "[V:#false]"},
        {"null", "[V:empty]"},
        {"'()", "[V:empty]"},
    };
    // The source text is added to each failure, since the loop gives every row the same line
    // number; EXPECT lets the remaining rows run after a mismatch.
    for (const auto& c : cases) EXPECT_EQ(show(phrase_of(plain, first_form(c.code))), c.phrase) << c.code;

    // Once a posn with fields x and y is recorded, its operations read as English.
    const VizRecording posn = load_viz_fixture("posn").recording;
    // The context keeps what it learned from the whole posn recording, so the struct's operations
    // are now recognised by name.
    const ExplainContext known = ExplainContext::make(posn, posn.steps[2], recording_text_of(posn));
    // Only recorded fields count: posn-z has the right prefix but no such field, so it stays code.
    // The constructor's phrase does not depend on its arguments, as (make-posn) shows, and "make-"
    // with no struct name behind it is not a constructor.
    const PhraseCase struct_cases[] = {
        {"(posn-x p)", "[N:p][T:'s x]"},
        {"(posn-y (f q))", "[C:(f q)][T:'s y]"},
        {"(posn-z p)", "[C:(posn-z p)]"},
        {"(make-posn 1 2)", "[T:a new posn]"},
        {"(make-posn)", "[T:a new posn]"},
        {"(posn? p)", "[N:p][T: is a posn]"},
        {"(make- 1)", "[C:(make- 1)]"},
    };
    for (const auto& c : struct_cases) EXPECT_EQ(show(phrase_of(known, first_form(c.code))), c.phrase) << c.code;
}

TEST(Phrases, WordTables) {
    EXPECT_EQ(comparison_phrase("<"), "less than");
    EXPECT_EQ(comparison_phrase(">="), "at least");
    EXPECT_EQ(comparison_phrase("symbol=?"), "equal to");
    EXPECT_EQ(comparison_phrase("string>?"), "alphabetically after");
    // Not every comparison has words: the result is optional, and an empty one tells the caller to
    // use another form.
    EXPECT_FALSE(comparison_phrase("string<=?"));
    const VizRecording none;
    EXPECT_EQ(predicate_adjective(none, "zero?"), "zero");
    EXPECT_EQ(predicate_adjective(none, "null?"), "empty");
    EXPECT_EQ(predicate_adjective(none, "image?"), "an image");
    // The answer depends on the recording: posn? means nothing until a posn was recorded, just as
    // node? gains "a node" from the tree fixture below. A bare "?" has an empty name in front and
    // must not match either.
    EXPECT_FALSE(predicate_adjective(none, "posn?"));
    EXPECT_FALSE(predicate_adjective(none, "?"));
    const VizRecording tree = load_viz_fixture("tree").recording;
    EXPECT_EQ(predicate_adjective(tree, "node?"), "a node");
    EXPECT_EQ(predicate_adjective(tree, "even?"), "even");
}

TEST(Phrases, SegmentsAndJoining) {
    EXPECT_EQ(segment_text(ExplainSegment::yes_no(true)), "Yes");
    EXPECT_EQ(segment_text(ExplainSegment::yes_no(false)), "No");
    EXPECT_EQ(segment_text(ExplainSegment::object("node 67", 4)), "node 67");
    EXPECT_EQ(nothing_segment(), ExplainSegment::plain("nothing"));

    // Each line has two segments, so the expected strings show that separators go between whole
    // lines and not between the segments of one.
    auto line = [](std::string name) {
        return ExplainLine{ExplainSegment::name(name), ExplainSegment::plain(" is 1")};
    };
    EXPECT_EQ(show(join_with_and({})), "");
    EXPECT_EQ(show(join_with_and({line("x")})), "[N:x][T: is 1]");
    EXPECT_EQ(show(join_with_and({line("x"), line("y")})), "[N:x][T: is 1][T: and ][N:y][T: is 1]");
    // With three lines the comma joins the first two and " and " stands before the last, with no
    // comma in front of it. Zero lines give an empty line and one line gets no separator.
    EXPECT_EQ(show(join_with_and({line("x"), line("y"), line("z")})),
              "[N:x][T: is 1][T:, ][N:y][T: is 1][T: and ][N:z][T: is 1]");
}

TEST(Phrases, ContextFromTheStep) {
    VizRecording r;
    VizStep s = make_step("call");
    // x is bound twice, and the later binding has to win, giving 3. y is global here and also
    // local to f below, which tests the order in which names are laid over each other.
    s.globals = {{"x", num(1)}, {"y", num(2)}, {"x", num(3)}};
    s.frames = {VizFrame{"f", {{"y", num(10)}}, false, 1, 0, 0, {}},
                VizFrame{"g", {{"z", num(20)}}, true, 1, 0, 0, {}}};
    // Evaluations are keyed by position and length. Two share {4, 3}, so the later value 2
    // replaces 1; the one without a position has no key, and the one at {8, 1} has no value, so
    // neither is entered and one entry remains.
    s.evals = {VizEval{4, 3, {}, num(1)}, VizEval{std::nullopt, 3, {}, num(9)}, VizEval{4, 3, {}, num(2)},
               VizEval{8, 1, {}, std::nullopt}};
    r.push_step(make_step("define"));
    // The struct appears in a recorded step, while `s` itself holds no objects and is not pushed.
    // The accessors must therefore come from the recording and not from the step being explained.
    VizStep with_struct = make_step("define");
    with_struct.objects = {strukt(1, "posn", {{"x", num(1)}, {"y", num(2)}})};
    r.push_step(std::move(with_struct));
    const ExplainContext c = ExplainContext::make(r, s, recording_text_of(r));
    EXPECT_EQ(c.names.at("x"), num(3));
    EXPECT_EQ(c.names.at("y"), num(10));  // the running frame (g was replaced) overrides the global
    EXPECT_FALSE(c.names.contains("z"));
    ASSERT_EQ(c.evals_by_range.size(), 1u);
    EXPECT_EQ(c.evals_by_range.at({4, 3}), num(2));
    // An accessor maps to its struct and field as a pair. The names are stored ready-made, one per
    // field, so posn's two fields give exactly two entries.
    EXPECT_EQ(c.accessors.at("posn-y"), (std::pair<std::string, std::string>{"posn", "y"}));
    EXPECT_EQ(c.accessors.size(), 2u);
}

TEST(Phrases, DeepFormsStopAtTheWalkLimit) {
    // Far deeper than the walks may go, so a walk that ignored kMaxWalkDepth would show up as a
    // line of the wrong length or run out of stack.
    const std::size_t n = 20'000;
    std::string cars;
    for (std::size_t i = 0; i < n; ++i) cars += "(car ";
    cars += "x" + std::string(n, ')');
    const VizRecording r;
    const VizStep step;
    const ExplainContext c = ExplainContext::make(r, step, recording_text_of(r));
    const ExplainLine line = phrase_of(c, first_form(cars));
    // ASSERT rather than EXPECT, because front() and back() below are undefined on an empty line.
    ASSERT_EQ(line.size(), kMaxWalkDepth + 1);  // one text per level, then the cut
    EXPECT_EQ(line.front(), ExplainSegment::plain("the first item of "));
    EXPECT_EQ(line.back(), ExplainSegment::plain("…"));

    // Nested empty parentheses exercise the printer instead of the phrase rules. The cut replaces
    // the inner forms with one ellipsis, and each opening parenthesis already printed still gets
    // its closing one, so the text stays balanced.
    const Sexp deep = first_form(std::string(n, '(') + std::string(n, ')'));
    EXPECT_EQ(sexp_text(deep), std::string(kMaxWalkDepth, '(') + "…" + std::string(kMaxWalkDepth, ')'));
    // A form whose head is itself a list has no phrase and is shown as code, so it goes through
    // the same limited printer.
    EXPECT_EQ(show(phrase_of(c, deep)), "[C:" + sexp_text(deep) + "]");
}

}  // namespace
}  // namespace vandrel
