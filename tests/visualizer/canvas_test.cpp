// The whole canvas call on the fixture recordings, in a headless ImGui
// context on a fake clock, read back from the recorded shapes; hovering
// with a synthesized pointer.
#include "visualizer/canvas.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixture_recording.h"
#include "paint_harness.h"
#include "viz_values.h"

namespace vandrel {
namespace {

using gui::ShapeKind;
using gui::ShapeRecord;
using test::default_theme;

constexpr float kArrow = 1.3f;

// A state showing `step` at a fixed view: no fitting, pan (16, 16).
VisualizerState at_step(std::string_view fixture, StepIndex step, float zoom = 1) {
    VisualizerState s = test::load_viz_fixture(fixture);
    s.current_step = step;
    s.fit_pending = false;
    s.zoom = zoom;
    return s;
}

// Shows `from`, then steps to `to` at time 10, then paints at 10 + t × 0.6.
void transition(test::CanvasHarness& h, VisualizerState& s, StepIndex from, StepIndex to, double t) {
    s.current_step = from;
    h.frame(s, 0);
    s.current_step = to;
    h.frame(s, 10);
    h.frame(s, 10 + t * 0.6);
}

std::vector<ShapeRecord> with_width(const std::vector<ShapeRecord>& shapes, float width) {
    std::vector<ShapeRecord> out;
    for (const ShapeRecord& r : shapes)
        if (std::abs(r.width - width) < 1e-4f) out.push_back(r);
    return out;
}

// Call arrows: the solid or dashed paths 1.3 wide.
std::vector<ShapeRecord> call_arrows(const test::CanvasHarness& h) {
    auto out = with_width(h.shapes.of(ShapeKind::Polyline), kArrow);
    for (const ShapeRecord& r : with_width(h.shapes.of(ShapeKind::Dashed), kArrow)) out.push_back(r);
    return out;
}

ImVec4 screen_of(const VisualizerState& s, VizRect r) {
    const float z = s.zoom;
    return ImVec4(r.min_x * z + s.pan.x, r.min_y * z + s.pan.y, r.max_x * z + s.pan.x, r.max_y * z + s.pan.y);
}

TEST(Canvas, ReferenceArrowsComeBeforeEveryCardAndBoxShape) {
    test::CanvasHarness h;
    VisualizerState s = at_step("list5", 0);
    h.frame(s, 0);
    h.frame(s, 1);
    const auto merged = h.shapes.log.merged();
    ASSERT_FALSE(h.shapes.of(ShapeKind::Bezier).empty());
    std::size_t arrows = 0;
    while (arrows < merged.size() && merged[arrows].channel == 0) ++arrows;
    EXPECT_EQ(arrows, h.shapes.of(ShapeKind::Bezier).size() * 2);  // a curve and a head each
    for (std::size_t i = arrows; i < merged.size(); ++i) EXPECT_NE(merged[i].kind, ShapeKind::Bezier);
    // A chain of five cells: the top card's dot and four cell dots lead to boxes.
    EXPECT_EQ(h.shapes.of(ShapeKind::Bezier).size(), 5u);
}

TEST(Canvas, TheTopLevelNeverGetsAnArrowAndOneCardPaintsNone) {
    test::CanvasHarness h;
    VisualizerState one = at_step("fact", 0);
    h.frame(one, 0);
    h.frame(one, 1);
    ASSERT_EQ(one.layout_cache->cards.size(), 1u);
    EXPECT_TRUE(call_arrows(h).empty());
    EXPECT_TRUE(h.shapes.of(ShapeKind::Triangle).empty());

    VisualizerState four = at_step("fact", 5);
    h.frame(four, 0);
    h.frame(four, 1);
    const auto& cards = four.layout_cache->cards;
    ASSERT_EQ(cards.size(), 4u);
    const auto arrows = call_arrows(h);
    ASSERT_EQ(arrows.size(), 3u);
    const ImVec4 top = screen_of(four, cards[0].rect);
    for (const ShapeRecord& a : arrows) EXPECT_GT(a.max.y, top.w) << "an arrow ends at the top level";
    // Each arrow ends 6z above the next card, whose head tip touches it.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(arrows[i].max.y, screen_of(four, cards[i + 1].rect).y - 6);
}

TEST(Canvas, ACapsuleTopLevelBecomesAFullCardOnceItHasAVariable) {
    test::CanvasHarness h;
    VisualizerState capsule = at_step("fact", 0);
    h.frame(capsule, 0);
    const ImVec4 R = screen_of(capsule, capsule.layout_cache->cards[0].rect);
    const auto fills = h.shapes.of(ShapeKind::Fill);
    ASSERT_FALSE(fills.empty());
    EXPECT_FLOAT_EQ(fills[0].radius, (R.w - R.y) / 2);
    EXPECT_EQ(h.shapes.texts("Top level").size(), 1u);
    EXPECT_EQ(h.shapes.texts("\xEE\xA6\xB2").size(), 1u);
    EXPECT_EQ(h.shapes.texts("RUNNING").size(), 1u);  // no frame: the top level runs
    EXPECT_TRUE(h.shapes.texts("no arguments").empty());

    VisualizerState full = at_step("list5", 0);
    h.frame(full, 0);
    const auto full_fills = h.shapes.of(ShapeKind::Fill);
    ASSERT_FALSE(full_fills.empty());
    EXPECT_FLOAT_EQ(full_fills[0].radius, 12);
    EXPECT_EQ(h.shapes.texts("lst").size(), 1u);
}


TEST(Canvas, LineWidthsStayTheSameAtEveryZoomWhileDistancesAndFontsScale) {
    for (float z : {0.3f, 2.0f}) {
        SCOPED_TRACE(z);
        test::CanvasHarness h;
        // fact step 5: three call arrows, an active card; list5 step 0: a
        // created chain (1.5 borders), a reference arrow (1.2) from a
        // non-active card.
        VisualizerState fact = at_step("fact", 5, z);
        h.frame(fact, 0);
        EXPECT_EQ(call_arrows(h).size(), 3u);
        const auto strokes = h.shapes.of(ShapeKind::Stroke);
        EXPECT_EQ(with_width(strokes, 1.6f).size(), 1u);  // the active card's border
        EXPECT_EQ(with_width(strokes, 1.0f).size(), 5u);  // the three others and two waiting slots
        const auto running = h.shapes.texts("RUNNING");
        ASSERT_EQ(running.size(), 1u);
        EXPECT_FLOAT_EQ(running[0].size, 9.5f * z);
        const ImVec4 R = screen_of(fact, fact.layout_cache->cards[3].rect);
        EXPECT_FLOAT_EQ(R.z - R.x, fact.layout_cache->cards[3].rect.width() * z);

        VisualizerState list = at_step("list5", 0, z);
        h.frame(list, 0);
        h.frame(list, 1);  // faded in
        EXPECT_EQ(with_width(h.shapes.of(ShapeKind::Stroke), 1.5f).size(), 5u);  // five cells created here
        EXPECT_EQ(with_width(h.shapes.of(ShapeKind::Bezier), 1.2f).size(), 4u);  // cell to cell
        EXPECT_EQ(with_width(h.shapes.of(ShapeKind::Bezier), 1.6f).size(), 1u);  // from the active top level
        EXPECT_EQ(with_width(h.shapes.of(ShapeKind::Line), 1.2f).size(), 1u);    // the last cell's slash
        list.current_step = 1;
        h.frame(list, 5);
        h.frame(list, 6);
        EXPECT_EQ(with_width(h.shapes.of(ShapeKind::Stroke), 1.0f).size(), 5u);  // unchanged now
    }
}

// The change flashes: fills spanning a card's width less 12z.
std::size_t flashes(const test::CanvasHarness& h, const VisualizerState& s) {
    std::size_t n = 0;
    for (const FrameCard& c : s.layout_cache->cards) {
        const ImVec4 R = screen_of(s, c.rect);
        for (const ShapeRecord& f : h.shapes.of(ShapeKind::Fill))
            if (std::abs(f.min.x - (R.x + 6)) < 0.01f && std::abs(f.max.x - (R.z - 6)) < 0.01f) ++n;
    }
    return n;
}

TEST(Canvas, TheChangeFlashShowsOnlyOnOldCardsWhileTheTransitionRuns) {
    test::CanvasHarness h;
    // list5 0 → 1: the top level gains its "result" row.
    VisualizerState s = at_step("list5", 0);
    transition(h, s, 0, 1, 0.5);
    EXPECT_EQ(flashes(h, s), 1u);
    const auto results = h.shapes.texts("result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].color.a > 0, true);
    h.frame(s, 11);  // t = 1
    EXPECT_EQ(flashes(h, s), 0u);
    // fact 0 → 1: a brand-new card with a new variable never flashes.
    VisualizerState f = at_step("fact", 0);
    transition(h, f, 0, 1, 0.5);
    EXPECT_EQ(f.layout_cache->cards.size(), 2u);
    EXPECT_EQ(flashes(h, f), 0u);
}

TEST(Canvas, TheArrowHeadComesOnceTheArrowIsDrawnAndTheArgumentPillRidesItsTip) {
    test::CanvasHarness h;
    VisualizerState s = at_step("fact", 0);
    transition(h, s, 0, 1, 0.5);  // draw_in = E(0.4) < 1
    auto arrows = call_arrows(h);
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_LT(arrows[0].points.size(), 25u);
    EXPECT_TRUE(h.shapes.of(ShapeKind::Triangle).empty());
    // The pill's text ("3") is centred within a sample of the tip.
    const ImVec2 tip = arrows[0].points.back();
    const auto pill = h.shapes.texts("3");
    ASSERT_FALSE(pill.empty());
    const ShapeRecord& p = pill.front();
    const ImVec2 centre((p.min.x + p.max.x) / 2, (p.min.y + p.max.y) / 2);
    const float sample = std::hypot(arrows[0].points[1].x - arrows[0].points[0].x,
                                    arrows[0].points[1].y - arrows[0].points[0].y);
    EXPECT_LT(std::hypot(centre.x - tip.x, centre.y - tip.y), sample * 1.5f + 1);

    h.frame(s, 10 + 0.6 * 0.85);  // draw_in = 1
    arrows = call_arrows(h);
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_EQ(arrows[0].points.size(), 25u);
    EXPECT_EQ(h.shapes.of(ShapeKind::Triangle).size(), 1u);
}

TEST(Canvas, TheReturnPillShowsWhileTLessThanThreeQuartersAtTheReturningStep) {
    test::CanvasHarness h;
    auto pill_text = [&] {
        for (const ShapeRecord& r : h.shapes.texts("1"))
            if (std::abs(r.size - 12) < 1e-4f && r.color.a > 0 && r.color.g > 0) return true;
        return false;
    };
    VisualizerState s = at_step("fact", 8);
    transition(h, s, 8, 9, 0.3);  // fact 1 starts returning 1
    EXPECT_TRUE(pill_text());
    h.frame(s, 10 + 0.6 * 0.8);
    EXPECT_FALSE(pill_text());
    // Laid out again at the same step: the card already returned, no pill.
    s.layout_cache_step = 999;
    h.frame(s, 20);
    h.frame(s, 20 + 0.6 * 0.3);
    EXPECT_FALSE(pill_text());
}

TEST(Canvas, TheDottedLeaderIsLeftOutWhenItWouldBe10zOrLess) {
    test::CanvasHarness h;
    for (auto [name, leaders] : {std::pair{std::string("n"), 1u}, std::pair{std::string(40, 'v'), 0u}}) {
        VisualizerState s;
        s.fit_pending = false;
        VizStep step = test::make_step("call");
        step.frames.push_back(VizFrame{"f", {{name, test::prim("\"" + std::string(30, 's') + "\"", "str")}}, false, 1,
                                       std::nullopt, 0, {}});
        s.recording.push_step(step);
        h.frame(s, 0);
        EXPECT_EQ(h.shapes.of(ShapeKind::Dotted).size(), leaders) << name;
    }
}

TEST(Canvas, AnimatingStopsOnceTheFitSettlesAndTheTimesHavePassed) {
    test::CanvasHarness h;
    VisualizerState s = test::load_viz_fixture("fact");
    s.current_step = 5;
    double now = 0;
    h.frame(s, now);
    EXPECT_TRUE(h.exchange.animating);
    int frames = 0;
    while (h.exchange.animating && frames < 400) {
        now += 1.0 / 60;
        h.frame(s, now);
        ++frames;
    }
    EXPECT_FALSE(h.exchange.animating);
    EXPECT_GE(now, 0.35);
    const float zoom = s.zoom;
    h.frame(s, now + 1);
    EXPECT_FALSE(h.exchange.animating);
    EXPECT_EQ(s.zoom, zoom);  // settled exactly
    // A step change animates for the transition's 0.6 s, then stops.
    s.current_step = 6;
    h.frame(s, now + 2);
    EXPECT_TRUE(h.exchange.animating);
    h.frame(s, now + 2.59);
    EXPECT_TRUE(h.exchange.animating);
    h.frame(s, now + 2.61);
    h.frame(s, now + 2.62);
    EXPECT_FALSE(h.exchange.animating);
}

// ---------------------------------------------------------------------------
// Hover with a synthesized pointer
// ---------------------------------------------------------------------------

TEST(CanvasHover, AnObjectChipSetsTheHoverAndOpensThePopupAPrimitiveDoesNeither) {
    test::CanvasHarness h;
    VisualizerState list = at_step("list5", 0);
    h.exchange.object_colors[1] = rgb(200, 30, 30);
    h.frame(list, 0);
    const ImVec4 R = screen_of(list, list.layout_cache->cards[0].rect);
    const ImVec2 dot(R.z - 14 - 4, R.y + 48);
    h.frame(list, 1, dot);
    h.frame(list, 2, dot);
    EXPECT_EQ(h.exchange.canvas_hover, std::optional<std::uint64_t>(1));
    EXPECT_EQ(h.drawn_windows(), 2);
    // The hovered object's ring: 2.5 wide, 4z out.
    const ImVec4 box = screen_of(list, list.layout_cache->boxes.at(1).rect);
    bool ring = false;
    for (const ShapeRecord& r : h.shapes.of(ShapeKind::Stroke))
        if (r.color == rgb(200, 30, 30)) {
            ring = true;
            EXPECT_FLOAT_EQ(r.width, 2.5f);
            EXPECT_NEAR(r.min.x, box.x - 4, 0.01);
        }
    EXPECT_TRUE(ring);
    h.frame(list, 3, ImVec2(R.z + 300, R.w + 300));
    EXPECT_FALSE(h.exchange.canvas_hover);
    EXPECT_EQ(h.drawn_windows(), 1);
    for (const ShapeRecord& r : h.shapes.of(ShapeKind::Stroke)) {
        if (r.color == rgb(200, 30, 30)) {
            EXPECT_FLOAT_EQ(r.width, 1.6f);
        }
    }

    VisualizerState fact = at_step("fact", 1);
    h.frame(fact, 0);
    const auto three = h.shapes.texts("3");
    ASSERT_FALSE(three.empty());
    const ImVec2 chip((three.back().min.x + three.back().max.x) / 2, (three.back().min.y + three.back().max.y) / 2);
    h.frame(fact, 1, chip);
    h.frame(fact, 2, chip);
    EXPECT_FALSE(h.exchange.canvas_hover);
    EXPECT_EQ(h.drawn_windows(), 1);
}

TEST(CanvasHover, ATreeNodeUnderThePointerOpensTheStructPopup) {
    test::CanvasHarness h;
    VisualizerState tree = at_step("tree", 2);
    h.frame(tree, 0);
    std::optional<std::uint64_t> node;
    for (const auto& [id, box] : tree.layout_cache->boxes)
        if (box.placement.kind == BoxPlacement::Kind::TreeNode) {
            node = id;
            break;
        }
    ASSERT_TRUE(node);
    const ImVec4 B = screen_of(tree, tree.layout_cache->boxes.at(*node).rect);
    const ImVec2 centre((B.x + B.z) / 2, (B.y + B.w) / 2);
    h.frame(tree, 1, centre);
    h.frame(tree, 2, centre);
    EXPECT_EQ(h.exchange.canvas_hover, node);
    EXPECT_EQ(h.drawn_windows(), 2);
    // The struct popup names the struct in the keyword colour.
    bool named = false;
    for (const ShapeRecord& r : h.shapes.texts("node"))
        if (r.color == default_theme().syntax_keyword.color && r.family == "semibold") named = true;
    EXPECT_TRUE(named);
}

}  // namespace
}  // namespace vandrel
