// Snapshot layout: the card column, its sizes and centring, the values the
// cards carry on return and question steps, and the roots of the heap.
#include "visualizer/layout.h"

#include <gtest/gtest.h>

#include "platform/rope.h"
#include "visualizer/value_text.h"
#include "visualizer/viz_values.h"

namespace vandrel {
namespace {

using namespace test;

constexpr float kCw = 8.0f;

// nargs tells how many of the leading variables are arguments; replaced marks a frame that a tail
// call has taken the place of.
VizFrame frame(std::string name, std::vector<std::pair<std::string, VizRef>> vars = {}, std::uint64_t nargs = 0,
               bool replaced = false) {
    VizFrame f;
    f.name = std::move(name);
    f.vars = std::move(vars);
    f.nargs = nargs;
    f.replaced = replaced;
    return f;
}

// The step gets index 0. source is the program text from which a question is cut by position and
// span.
VizRecording record(VizStep step, std::string_view source = "") {
    VizRecording r;
    r.set_source(source);
    r.push_step(std::move(step));
    return r;
}

// With no frames the top level is itself the active card, 9 × 8 + 130 = 202 wide. The objects
// start at 320 because the column counts as at least 240 wide, with 80 added.
TEST(Layout, EmptyStepIsATopLevelCapsule) {
    const auto r = record(make_step("define"));
    const auto layout = layout_snapshot(r, 0, kCw);
    ASSERT_EQ(layout.cards.size(), 1u);
    const FrameCard& top = layout.cards[0];
    EXPECT_EQ(top.name, "Top level");
    EXPECT_EQ(top.rect, (VizRect{0, 0, 9 * kCw + 130, 32}));
    EXPECT_TRUE(top.active && top.top_level);
    EXPECT_EQ(top.key, 0u);
    EXPECT_FALSE(layout.focus.has_value());
    EXPECT_TRUE(layout.order.empty());
    EXPECT_EQ(object_area_x(top.rect.width()), 320);

    // Index 1 is past the one recorded step and gives a layout without cards.
    EXPECT_TRUE(layout_snapshot(r, 1, kCw).cards.empty());
}

TEST(Layout, LiveFrameOfPrimitivesHasAnEmptyFocus) {
    VizStep s = make_step("call");
    s.globals = {{"f", fn("f")}, {"limit", num(10)}};
    s.frames = {frame("f", {{"n", num(3)}}, 1)};
    const auto layout = layout_snapshot(record(s), 0, kCw);
    ASSERT_EQ(layout.cards.size(), 2u);
    // The focus is set because a frame is live, and empty because its one variable is a number.
    ASSERT_TRUE(layout.focus.has_value());
    EXPECT_TRUE(layout.focus->empty());
    EXPECT_TRUE(layout.boxes.empty());
    // The function is not a row of the top level.
    EXPECT_EQ(layout.cards[0].vars, (std::vector<std::pair<std::string, VizRef>>{{"limit", num(10)}}));
    EXPECT_FALSE(layout.cards[0].active);
    EXPECT_TRUE(layout.cards[1].active);
    EXPECT_EQ(layout.cards[1].arg_texts, (std::vector<std::string>{"3"}));
    // Each card 38 + 1 row × 24 + 10 high, 52 apart.
    EXPECT_EQ(layout.cards[0].rect.min_y, 0);
    EXPECT_EQ(layout.cards[0].rect.max_y, 72);
    EXPECT_EQ(layout.cards[1].rect.min_y, 124);
    EXPECT_EQ(layout.cards[1].rect.max_y, 196);
}

// Frame cards are held between 240 and 440. The name of 100 characters would need more than 800
// and is limited to 440; h, short and without variables, is raised to 240.
TEST(Layout, CardWidthsStayWithinBounds) {
    VizStep s = make_step("call");
    s.frames = {frame(std::string(100, 'f'), {{"x", num(1)}}, 1),
                frame("g", {{"abcdefghij", prim("\"" + std::string(28, 's') + "\"", "str")}}, 5),
                frame("h")};
    const auto layout = layout_snapshot(record(s), 0, kCw);
    ASSERT_EQ(layout.cards.size(), 4u);
    EXPECT_EQ(layout.cards[1].rect.width(), 440);
    // The row counts 18 characters of its value: 18 × 8 + 10 × 8 + 80 = 304;
    // the header is the call with its one argument text.
    EXPECT_EQ(layout.cards[2].arg_texts.size(), 1u);  // nargs 5, one variable
    const std::string header = "(g " + layout.cards[2].arg_texts[0] + ")";
    // The card takes the wider of its row and its header. The header is built from the argument
    // text the layout returned, so the check does not depend on how a long string is shortened.
    EXPECT_EQ(layout.cards[2].rect.width(), std::max(304.0f, std::min(440.0f, utf8_char_count(header) * kCw + 120)));
    EXPECT_EQ(layout.cards[3].rect.width(), 240);
    EXPECT_EQ(layout.cards[3].rect.height(), 72);  // a frame card always has a row
}

TEST(Layout, RowValueTextCountsAtMostEighteen) {
    VizStep s = make_step("call");
    // With nargs 0 the value stays out of the header, so the row alone sets the width: 144 + 80 +
    // 80 = 304, although the value has 30 characters.
    s.frames = {frame("g", {{"abcdefghij", prim(std::string(30, 's'), "sym")}}, 0)};
    const auto layout = layout_snapshot(record(s), 0, kCw);
    EXPECT_EQ(layout.cards[1].rect.width(), 18 * kCw + 10 * kCw + 80);
}

// A key is the frame's place in the step counted from 1, replaced frames included; 0 is the top
// level. c therefore has key 3 as the second frame card, and the tail-call mark because the frame
// before it was replaced.
TEST(Layout, ReplacedFramesGetNoCard) {
    VizStep s = make_step("call");
    s.frames = {frame("a"), frame("b", {}, 0, true), frame("c")};
    const auto layout = layout_snapshot(record(s), 0, kCw);
    ASSERT_EQ(layout.cards.size(), 3u);
    EXPECT_EQ(layout.cards[1].name, "a");
    EXPECT_EQ(layout.cards[1].key, 1u);
    EXPECT_FALSE(layout.cards[1].tail_call);
    EXPECT_EQ(layout.cards[2].name, "c");
    EXPECT_EQ(layout.cards[2].key, 3u);
    EXPECT_TRUE(layout.cards[2].tail_call);
    EXPECT_TRUE(layout.cards[2].active);
}

// A return step shows its value twice: as returns on the active card and as slot_value on the card
// above. With one frame that is the top level; with two it is f, and the top level gets nothing.
TEST(Layout, ReturnValuesGoToTheActiveCardAndTheOneAbove) {
    VizStep one = make_step("return");
    one.value = num(6);
    one.frames = {frame("f")};
    auto layout = layout_snapshot(record(one), 0, kCw);
    ASSERT_EQ(layout.cards.size(), 2u);
    EXPECT_EQ(layout.cards[0].slot_value, num(6));
    EXPECT_EQ(layout.cards[0].returns, std::nullopt);
    EXPECT_EQ(layout.cards[1].returns, num(6));
    EXPECT_EQ(layout.cards[1].slot_value, std::nullopt);

    VizStep two = make_step("return");
    two.value = num(6);
    two.frames = {frame("f"), frame("g")};
    layout = layout_snapshot(record(two), 0, kCw);
    ASSERT_EQ(layout.cards.size(), 3u);
    EXPECT_EQ(layout.cards[0].slot_value, std::nullopt);
    EXPECT_EQ(layout.cards[1].slot_value, num(6));
    EXPECT_EQ(layout.cards[1].returns, std::nullopt);
    EXPECT_EQ(layout.cards[2].returns, num(6));
    // The returns row: 38 + 1 × 24 + 10.
    EXPECT_EQ(layout.cards[2].rect.height(), 72);
}

// Among primitives, false alone means no, as in Racket, so 0 is a yes. A reference or a missing
// value leaves the question unanswered.
TEST(Layout, QuestionsAndAnswers) {
    EXPECT_EQ(answer_of(false_value()), QuestionAnswer::No);
    EXPECT_EQ(answer_of(num(0)), QuestionAnswer::Yes);
    EXPECT_EQ(answer_of(prim("#true", "bool")), QuestionAnswer::Yes);
    EXPECT_EQ(answer_of(ref(1)), QuestionAnswer::Unanswered);
    EXPECT_EQ(answer_of(std::nullopt), QuestionAnswer::Unanswered);

    constexpr std::string_view program = "(if (<  x\n   5) 1 2)";
    VizStep s = make_step("question");
    // Offset 4, counted from 0, is the parenthesis before <, and 11 characters reach its closing
    // one. Each run of spaces or line breaks in that text becomes one space.
    s.pos = 4;
    s.span = 11;
    s.value = false_value();
    s.frames = {frame("f", {{"x", num(7)}}, 1)};
    auto layout = layout_snapshot(record(s, program), 0, kCw);
    EXPECT_EQ(layout.cards[0].question, std::nullopt);
    EXPECT_EQ(layout.cards[1].question, "(< x 5)");
    EXPECT_EQ(layout.cards[1].answer, QuestionAnswer::No);
    // The 34 are one row of 24 and the 10 below it; the question takes the other 32, for 104 in
    // all.
    EXPECT_EQ(layout.cards[1].rect.height(), 38 + 34 + 32);

    // 4 + 100 is beyond the 20 characters of the program, and the question is left out, not cut
    // short.
    s.span = 100;  // past the text: no question
    layout = layout_snapshot(record(s, program), 0, kCw);
    EXPECT_EQ(layout.cards[1].question, std::nullopt);
}

TEST(Layout, ColumnCentringRoundsHalvesAway) {
    VizStep s = make_step("call");
    s.globals = {{"p", ref(1)}};
    s.objects = {strukt(1, "posn", {{"x", num(1)}})};
    s.frames = {frame(std::string(118, 'f'))};  // "(fff… )" is 121 characters: 241 wide at width 1
    const auto layout = layout_snapshot(record(s), 0, 1.0f);
    ASSERT_EQ(layout.cards.size(), 2u);
    // The top card is 240 wide in a column of 241, which leaves 0.5 on each side, rounded to 1.
    // Rounding halves to even would give 0.
    EXPECT_EQ(layout.cards[0].rect, (VizRect{1, 0, 241, 72}));
    EXPECT_EQ(layout.cards[1].rect.min_x, 0);
    EXPECT_EQ(layout.cards[1].rect.max_x, 241);
    // The objects start at max(241, 240) + 80; the top level's object is
    // outside the active frame's focus.
    ASSERT_EQ(layout.order, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(layout.boxes.at(1).rect.min_x, 321);
    EXPECT_TRUE(layout.focus.has_value() && layout.focus->empty());
}

// The active frame reaches object 2 through q, and the step's value adds object 3. Object 1 hangs
// on a global and is out of focus, yet it still has its place in order.
TEST(Layout, FocusHoldsWhatTheActiveFrameReaches) {
    VizStep s = make_step("set");
    s.value = ref(3);
    s.globals = {{"p", ref(1)}};
    s.objects = {strukt(1, "posn", {{"x", num(1)}}), strukt(2, "posn", {{"x", num(2)}}),
                 strukt(3, "posn", {{"x", num(3)}})};
    s.frames = {frame("f", {{"q", ref(2)}}, 1)};
    const auto layout = layout_snapshot(record(s), 0, kCw);
    EXPECT_EQ(layout.order, (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(layout.focus, (std::set<std::uint64_t>{2, 3}));
}

}  // namespace
}  // namespace vandrel
