// The question and continuation strips, read back from the recorded shapes.
#include "visualizer/strips.h"

#include <gtest/gtest.h>

#include "paint_harness.h"

namespace vandrel {
namespace {

using gui::ShapeKind;
using test::default_theme;
using P = ContinuationPiece;

// Paints the continuation and question strips through a PaintHarness and checks the shapes it
// logged: kind, place, clip, colour and text. Two helpers each run one paint, and the tests then
// look into the harness's log. Every paint starts that log afresh, so shapes needed after the next
// paint must be copied out first. Rectangles are ImVec4 values with the minimum corner in x and y
// and the maximum in z and w.
const ImVec4 kStrip(100, 300, 500, 336);

// The strip is painted inside the harness's callback, so the slot rectangle is carried out through
// a captured local. It stays empty when the pieces hold no slot.
std::optional<ImVec4> paint_cont(test::PaintHarness& h, const std::vector<P>& pieces, float reveal,
                                 std::optional<SlotValue> slot = std::nullopt, float right = 486, float z = 1,
                                 float o = 1) {
    std::optional<ImVec4> out;
    // The bottom edge is fixed and the height follows the zoom: at z = 2 the top is 336 - 72 =
    // 264, at z = 0.5 it is 336 - 18 = 318.
    const ImVec4 strip(kStrip.x, kStrip.w - 36 * z, kStrip.z, kStrip.w);
    h.paint(z, o, [&](const PaintContext& ctx) {
        out = paint_continuation_strip(ctx, *ctx.painter, strip, pieces, 116, right, reveal, slot);
    });
    return out;
}

TEST(ContinuationStrip, RevealZeroShowsNothingAndHalfClipsAtTheMiddle) {
    test::PaintHarness h;
    const std::vector<P> pieces{P::source("(* "), P::value("3"), P::source(" "), P::slot(), P::source(")")};

    paint_cont(h, pieces, 0);
    for (const gui::ShapeRecord& s : h.shapes.log.shapes) {
        // Background and top line transparent; content clipped to nothing.
        if (s.kind == ShapeKind::Fill && s.min.x == kStrip.x && s.max.x == kStrip.z) EXPECT_EQ(s.color.a, 0);
        else if (s.kind == ShapeKind::Line) EXPECT_EQ(s.color.a, 0);
        else EXPECT_LE(s.clip.z, s.clip.x) << static_cast<int>(s.kind);
    }

    paint_cont(h, pieces, 0.5f);
    const gui::ShapeRecord back = h.shapes.of(ShapeKind::Fill).at(0);
    // The expected background is rebuilt from the theme with the same two mixes, so the test holds
    // for whatever colours the default theme has.
    const Color full = mix_colors(mix_colors(UiColors::from_theme(default_theme()).base_fill, default_theme().text, 0.035f),
                                  default_theme().background, 0.6f);
    // The reveal also fades the background: half revealed means half the opacity.
    EXPECT_EQ(back.color, gui::scale_opacity(full, 0.5f));
    EXPECT_FLOAT_EQ(back.radius, 12);
    const auto then = h.shapes.texts("THEN");
    ASSERT_EQ(then.size(), 1u);
    // The content is clipped at 100 + 0.5 * 400 = 300, the middle of the strip.
    EXPECT_FLOAT_EQ(then[0].clip.z, kStrip.x + 0.5f * (kStrip.z - kStrip.x));
}

TEST(ContinuationStrip, AnEmptySlotIsAtLeast16zBy20zAndIsReturned) {
    test::PaintHarness h;
    for (float z : {0.5f, 1.0f, 2.0f}) {
        SCOPED_TRACE(z);
        auto slot = paint_cont(h, {P::source("(f "), P::slot(), P::source(")")}, 1, std::nullopt, 486, z);
        ASSERT_TRUE(slot);
        // The width is a lower bound and the height is exact: at z = 2 the slot is at least 32
        // wide and exactly 40 high.
        EXPECT_GE(slot->z - slot->x, 16 * z - 0.01f);
        EXPECT_FLOAT_EQ(slot->w - slot->y, 20 * z);
        EXPECT_EQ(h.shapes.of(ShapeKind::Circle).size(), 3u);  // the three dots
    }
    // No slot piece, no rectangle.
    EXPECT_FALSE(paint_cont(h, {P::source("(f 1)")}, 1));
}

TEST(ContinuationStrip, TheSlotIsReturnedEvenWhenLaterPiecesDoNotFit) {
    test::PaintHarness h;
    const std::vector<P> pieces{P::source("(g "), P::slot(), P::source(" " + std::string(200, 'x') + ")"),
                                P::value("never"), P::source("painted")};
    // With the right edge at 260 the 200 x's cannot fit, so painting stops at that piece. The slot
    // was placed before it and must still be reported.
    auto slot = paint_cont(h, pieces, 1, SlotValue{"42", 1}, 260);
    ASSERT_TRUE(slot);
    EXPECT_TRUE(h.shapes.texts("never").empty());
    EXPECT_TRUE(h.shapes.texts("painted").empty());
    // The value in the slot, in the success colour.
    const auto value = h.shapes.texts("42");
    ASSERT_EQ(value.size(), 1u);
    EXPECT_EQ(value[0].color, success_color(default_theme()));
    // The value starts 7 units inside the slot's left edge at zoom 1.
    EXPECT_NEAR(value[0].min.x, slot->x + 7, 0.5);
}

TEST(ContinuationStrip, PiecesAfterTheSlotAreDimmerThanBefore) {
    test::PaintHarness h;
    paint_cont(h, {P::source("(* 3 "), P::slot(), P::source(" (* 3 ")}, 1);
    const auto threes = h.shapes.texts("3");
    ASSERT_EQ(threes.size(), 2u);
    const Color muted = default_theme().text_muted;
    // Closeness to the muted colour, summed over red, green and blue, serves as the measure of
    // dimness; alpha is left out.
    auto distance = [&](Color c) { return std::abs(c.r - muted.r) + std::abs(c.g - muted.g) + std::abs(c.b - muted.b); };
    // The log keeps paint order, so index 0 is the 3 before the slot and index 1 the one after it.
    EXPECT_LT(distance(threes[1].color), distance(threes[0].color));
    EXPECT_EQ(threes[0].color, default_theme().syntax_number.color);
    // The head word after "(" takes the function colour.
    EXPECT_EQ(h.shapes.texts("*").at(0).color, default_theme().syntax_function.color);
}

TEST(ContinuationStrip, AnArrivingValueRingsAroundTheSlot) {
    test::PaintHarness h;
    auto slot = paint_cont(h, {P::slot()}, 1, SlotValue{"6", 0.5f});
    ASSERT_TRUE(slot);
    const auto strokes = h.shapes.of(ShapeKind::Stroke);
    ASSERT_EQ(strokes.size(), 2u);  // the outline and the ring
    EXPECT_FLOAT_EQ(strokes[1].width, 1.5f);
    // Halfway through the arrival the ring lies 3.5 units outside the slot.
    EXPECT_FLOAT_EQ(strokes[1].min.x, slot->x - 3.5f);
    EXPECT_EQ(strokes[1].color, color_with_alpha(success_color(default_theme()), 100));
    // Once the arrival is complete the ring is gone and only the slot's outline is stroked.
    paint_cont(h, {P::slot()}, 1, SlotValue{"6", 1});
    EXPECT_EQ(h.shapes.of(ShapeKind::Stroke).size(), 1u);
}

// What one question paint left in the log. The answer is empty when neither word was painted; the
// question keeps its default values when no monospace text was found.
struct QuestionRun {
    std::optional<gui::ShapeRecord> answer;
    gui::ShapeRecord question;
};

QuestionRun paint_question(test::PaintHarness& h, const std::string& q, QuestionAnswer a, float t, float right = 490) {
    h.paint(1, 1, [&](const PaintContext& ctx) {
        paint_question_strip(ctx, *ctx.painter, q, a, 300, 332, 110, right, t);
    });
    QuestionRun run;
    for (const char* word : {"Yes", "No"})
        if (auto found = h.shapes.texts(word); !found.empty()) run.answer = found[0];
    // The question is told apart by its monospace font. It may be logged as several texts, and
    // stopping at the first gives its beginning.
    for (const gui::ShapeRecord& s : h.shapes.of(ShapeKind::Text))
        if (s.family == gui::kMonospace) {
            run.question = s;
            break;
        }
    return run;
}

TEST(QuestionStrip, UnansweredShowsNoAnswerAndTheQuestionMayRunTo10zBeforeTheEdge) {
    test::PaintHarness h;
    const QuestionRun run = paint_question(h, "(zero? n) " + std::string(200, 'w'), QuestionAnswer::Unanswered, 1);
    EXPECT_FALSE(run.answer);
    EXPECT_EQ(h.shapes.of(ShapeKind::Triangle).size(), 1u);  // the diamond
    EXPECT_EQ(h.shapes.texts("?").size(), 1u);
    double right = 0;
    for (const gui::ShapeRecord& s : h.shapes.of(ShapeKind::Text)) right = std::max<double>(right, s.max.x);
    // The long question is cut at 490 - 10 = 480. The lower bound of 460 that follows makes sure
    // the text really uses the room, which a question cut far too early would fail.
    EXPECT_LE(right, 490 - 10 + 0.5);
    EXPECT_GT(right, 490 - 10 - 20);
}

TEST(QuestionStrip, TheAnswerGrowsInFromOnePointThreeFiveTimesItsSize) {
    test::PaintHarness h;
    QuestionRun start = paint_question(h, "(zero? n)", QuestionAnswer::No, 0);
    ASSERT_TRUE(start.answer);
    // At t = 0 the answer is 12.5 * 1.35 = 16.875 high and fully transparent; at t = 1 it has
    // shrunk to 12.5.
    EXPECT_FLOAT_EQ(start.answer->size, 12.5f * 1.35f);
    EXPECT_EQ(start.answer->color.a, 0);
    QuestionRun end = paint_question(h, "(zero? n)", QuestionAnswer::Yes, 1);
    ASSERT_TRUE(end.answer);
    EXPECT_FLOAT_EQ(end.answer->size, 12.5f);
    EXPECT_EQ(end.answer->color, success_color(default_theme()));
    // The answer is aligned to the right edge that was passed in, 490.
    EXPECT_NEAR(end.answer->max.x, 490, 0.5);
    EXPECT_EQ(paint_question(h, "(zero? n)", QuestionAnswer::No, 1).answer->color, default_theme().error);
}

TEST(QuestionStrip, TheRoomNeverDropsBelow20) {
    test::PaintHarness h;
    // The right edge left of the text start: the question still gets 20.
    paint_question(h, "(zero? n)", QuestionAnswer::Unanswered, 1, 100);
    double right = 0;
    for (const gui::ShapeRecord& s : h.shapes.of(ShapeKind::Text))
        if (s.family == gui::kMonospace) right = std::max<double>(right, s.max.x);
    EXPECT_GT(right, 110 + 24 + 5);  // at least the bracket
    // The text starts at 110 + 24 = 134, already right of the edge at 100, so the room would be
    // negative. The minimum of 20 lets it reach 154.
    EXPECT_LE(right, 110 + 24 + 20 + 0.5);
    EXPECT_EQ(h.shapes.of(ShapeKind::Text).front().text, "?");
}

}  // namespace
}  // namespace vandrel
