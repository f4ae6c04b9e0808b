// Canvas maths with a fake clock: glides and fades, the layout cache, the
// transition phases, navigation by drag, wheel and zoom, and fitting.
#include "visualizer/animation.h"

#include <gtest/gtest.h>

#include <cmath>

#include <imgui.h>

#include "gui/events.h"
#include "gui/fonts.h"
#include "support/headless_imgui.h"
#include "visualizer/state.h"
#include "visualizer/viz_values.h"

namespace vandrel {
namespace {

using namespace test;

// An animation is keyed by kind and number, so a box with the same number is a different item; the
// lookup of {kBoxKind, 1} below relies on that.
constexpr AnimationKey kCard{kCardKind, 1};

TEST(Animation, RectFollowsTheEasingAndAppearIsLinear) {
    // The two times are the start of the glide and of the fade. Both are 1.0 here, so one moment
    // shows position and opacity side by side.
    const AnimationMap map{{kCard, CardAnimation{{0, 0, 10, 10}, {100, 20, 110, 30}, 1.0, 1.0}}};
    auto at = [&](double now) { return animated_rect(map, now, kCard, {}); };
    EXPECT_EQ(at(0.5).rect, (VizRect{0, 0, 10, 10}));
    EXPECT_EQ(at(0.5).appear, 0);
    const auto half = at(1.0 + 0.175);
    // Halfway through the 0.35 s the cubic easing stands at 1 - 0.5³ = 0.875, which gives x = 87.5
    // of 100 and y = 17.5 of 20. The fade is not eased and stands at 0.5.
    EXPECT_FLOAT_EQ(half.rect.min_x, 87.5f);
    EXPECT_FLOAT_EQ(half.rect.min_y, 17.5f);
    EXPECT_FLOAT_EQ(half.rect.max_x, 97.5f);
    EXPECT_FLOAT_EQ(half.appear, 0.5f);
    EXPECT_FLOAT_EQ(at(1.0 + 0.35 * 0.25).appear, 0.25f);
    EXPECT_EQ(at(2.0).rect, (VizRect{100, 20, 110, 30}));
    EXPECT_EQ(at(2.0).appear, 1);
    // An unknown item stands at its layout place, fully shown.
    const auto missing = animated_rect(map, 1.1, {kBoxKind, 1}, {1, 2, 3, 4});
    EXPECT_EQ(missing.rect, (VizRect{1, 2, 3, 4}));
    EXPECT_EQ(missing.appear, 1);
}

TEST(Animation, InterruptedGlideContinuesFromWhereItIs) {
    const AnimationMap old{{kCard, CardAnimation{{0, 0, 10, 10}, {100, 0, 110, 10}, 0.0, -5.0}}};
    AnimationMap next;
    // Results go into a separate map while the old one is only read, so the position at the
    // interruption is computed from the unchanged glide.
    retarget_animation(old, 0.175, next, kCard, {0, 50, 10, 60});
    retarget_animation(old, 0.175, next, {kBoxKind, 7}, {300, 0, 340, 30});
    // At 0.175 s the old glide had reached x = 87.5, which becomes the new start, so nothing
    // jumps. The glide's clock restarts, but the appearance time of -5 is kept and the card does
    // not fade in again.
    EXPECT_EQ(next.at(kCard), (CardAnimation{{87.5f, 0, 97.5f, 10}, {0, 50, 10, 60}, 0.175, -5.0}));
    // An item unknown to the old map starts where it ends: it fades in on the spot without gliding
    // from anywhere.
    EXPECT_EQ(next.at({kBoxKind, 7}), (CardAnimation{{300, 0, 340, 30}, {300, 0, 340, 30}, 0.175, 0.175}));
    // It reaches the new target 0.35 s after the interruption.
    EXPECT_EQ(animated_rect(next, 0.525, kCard, {}).rect, (VizRect{0, 50, 10, 60}));
}

TEST(Animation, TransitionDurationAndPhases) {
    // The expected values fit 0.85 divided by the speed, with 0.6 as the upper limit: 0.085 at
    // speed 10, 0.425 at 2, and 0.603 cut to 0.6 at 1.41. A speed of zero lands on the limit too,
    // and with false as the first argument the speed plays no part.
    EXPECT_DOUBLE_EQ(transition_duration(true, 10.0f), 0.085);
    EXPECT_DOUBLE_EQ(transition_duration(true, 1.41f), 0.6);
    EXPECT_DOUBLE_EQ(transition_duration(true, 0.0f), 0.6);
    EXPECT_DOUBLE_EQ(transition_duration(false, 10.0f), 0.6);
    EXPECT_NEAR(transition_duration(true, 2.0f), 0.425, 1e-9);

    const double e_half = 0.875;  // E(0.5)
    EXPECT_DOUBLE_EQ(ease_out_cubic(0.5), e_half);
    EXPECT_DOUBLE_EQ(ease_out_cubic(-1), 0);
    EXPECT_DOUBLE_EQ(ease_out_cubic(2), 1);
    struct Case {
        double t;
        // A pointer to member lets one loop check a different phase in each row.
        double TransitionPhases::*phase;
        double expected;
    };
    const Case cases[] = {
        {0.55, &TransitionPhases::draw_in, e_half},       {0.125, &TransitionPhases::old_fade, 1 - e_half},
        {0.125, &TransitionPhases::pill_in, e_half},      {0.475, &TransitionPhases::receive, e_half},
        {0.375, &TransitionPhases::row_in, e_half},       {0.725, &TransitionPhases::card_in, e_half},
        {0.65, &TransitionPhases::flash, 40 * (1 - e_half)}, {0.3, &TransitionPhases::answer_in, e_half},
        {0.2, &TransitionPhases::question_text_in, e_half}, {0.6, &TransitionPhases::question_in, e_half},
        {0.3, &TransitionPhases::continuation_in, e_half}, {0.875, &TransitionPhases::slot_in, e_half},
        {0.875, &TransitionPhases::args_out, 1 - e_half},  {0.0, &TransitionPhases::flash, 40},
        {0.0, &TransitionPhases::card_in, 0},             {0.0, &TransitionPhases::args_out, 1},
        {1.0, &TransitionPhases::slot_in, 1},             {1.0, &TransitionPhases::old_fade, 0},
    };
    // Rows that expect e_half sit where the phase is halfway through its own part of the
    // transition; fading phases give 1 - 0.875 = 0.125 there, and the flash 40 × 0.125 = 5. The
    // rows at 0 and 1 check that a phase holds its end value outside its part.
    for (const Case& c : cases) EXPECT_NEAR(transition_phases(c.t).*c.phase, c.expected, 1e-12) << c.t;
}

TEST(Animation, AnimatingRule) {
    // This is the smallest double that becomes 1 when rounded to float. Floats just below 1 are
    // 2^-24 apart, so 1 - 2^-25 is exactly halfway and the tie goes to 1, while the next smaller
    // double rounds down. Progress therefore counts as finished once its float value is 1.
    const double almost = 1.0 - std::ldexp(1.0, -25);
    // Both clocks started at 0, so at time 10 the 0.35 s are long over and only the first argument
    // can keep the canvas moving.
    const AnimationMap settled{{kCard, CardAnimation{{}, {}, 0.0, 0.0}}};
    EXPECT_TRUE(canvas_animating(0.5, settled, 10, false));
    EXPECT_TRUE(canvas_animating(std::nextafter(almost, 0.0), settled, 10, false));
    EXPECT_FALSE(canvas_animating(almost, settled, 10, false));
    EXPECT_FALSE(canvas_animating(1.0, settled, 10, false));
    EXPECT_TRUE(canvas_animating(1.0, settled, 0.34, false));  // still fading in
    EXPECT_FALSE(canvas_animating(1.0, settled, 0.36, false));
    const AnimationMap moved{{kCard, CardAnimation{{}, {}, 5.0, 0.0}}};
    // The glide began at 5.0 and runs until 5.35, so 5.2 lies inside it and 5.4 past it, although
    // the fade ended long ago.
    EXPECT_TRUE(canvas_animating(1.0, moved, 5.2, false));  // still gliding
    EXPECT_FALSE(canvas_animating(1.0, moved, 5.4, false));
    EXPECT_TRUE(canvas_animating(1.0, moved, 5.4, true));  // the fit still moves
}

// The smallest layout with bounds of its own: a single card, whose rectangle is then the whole
// drawing.
SnapshotLayout one_card(VizRect rect) {
    SnapshotLayout layout;
    layout.cards.push_back(FrameCard{});
    layout.cards.back().rect = rect;
    return layout;
}

// Eases until settled; the number of frames it took.
int settle(VisualizerState& state, const SnapshotLayout& layout, float w, float h) {
    for (int frame = 1; frame < 1000; ++frame)
        if (!fit_view(state, layout, w, h)) return frame;
    // The bound turns an easing that does not settle into a failed expectation instead of an
    // endless loop.
    return -1;
}

TEST(Animation, FittingCentresNarrowAndMarginsWideDrawings) {
    struct Case {
        VizRect drawing;
        float zoom;
        float pan_x;
    };
    const Case cases[] = {
        {{0, 0, 200, 100}, 1.0f, 300.0f},              // narrow: centred, never above 1
        {{0, 0, 2000, 100}, 764.0f / 2000, 18.0f},      // wide: margin 18
        {{0, 0, 10000, 100}, 0.25f, 18.0f},             // never below 0.25
        {{40, 10, 240, 110}, 1.0f, 300.0f - 40.0f},     // the drawing's own origin moves with it
    };
    // The zoom is the width without both margins over the drawing's width, 800 - 36 = 764, kept
    // between 0.25 and 1. For 200 that would be 3.82, so it stays 1 and the rest is split, (800 -
    // 200) / 2 = 300. For 10000 it would be 0.076 and becomes 0.25, and the drawing then starts at
    // the margin.
    for (const Case& c : cases) {
        VisualizerState state;
        const auto layout = one_card(c.drawing);
        EXPECT_TRUE(fit_view(state, layout, 800, 600));
        EXPECT_GT(settle(state, layout, 800, 600), 1);
        EXPECT_FLOAT_EQ(state.zoom, c.zoom);
        EXPECT_FLOAT_EQ(state.pan.x, c.pan_x);
        // Vertically there is no centring: the top edge goes to the margin of 18. A drawing that
        // begins at y = 10 gets a pan of 8.
        EXPECT_FLOAT_EQ(state.pan.y, 18.0f - c.drawing.min_y * c.zoom);
        // Settling does not end the fit. It stays pending until the user moves the view, so a
        // later change of size or layout is fitted again.
        EXPECT_TRUE(state.fit_pending);
    }
    // One easing step goes 0.18 of the way.
    VisualizerState state;
    fit_view(state, one_card({0, 0, 200, 100}), 800, 600);
    // From the default pan of 16 the first step covers 0.18 of the 284 to go, which gives 67.12.
    EXPECT_FLOAT_EQ(state.pan.x, 16 + (300 - 16) * 0.18f);
}

TEST(Animation, FittingWithANanRatioOrEmptyBounds) {
    VisualizerState state;
    const auto layout = one_card({0, 0, 2000, 100});
    // A NaN height must not spread into the view: the zoom then comes from the width alone and the
    // pan stays finite.
    settle(state, layout, 800, std::nanf(""));
    EXPECT_FLOAT_EQ(state.zoom, 764.0f / 2000);
    EXPECT_FLOAT_EQ(state.pan.y, 18.0f);

    VisualizerState untouched;
    untouched.zoom = 0.7f;
    EXPECT_FALSE(fit_view(untouched, SnapshotLayout{}, 800, 600));
    // A card without width gives no drawing to divide by. Such bounds are treated like an empty
    // layout, and zoom and pan keep their values.
    EXPECT_FALSE(fit_view(untouched, one_card({5, 5, 5, 50}), 800, 600));
    EXPECT_EQ(untouched.zoom, 0.7f);
    EXPECT_EQ(untouched.pan, (VisualizerState::Point{16, 16}));

    SnapshotLayout boxes_only;
    boxes_only.boxes[1].rect = {300, 0, 400, 0};  // grown by 24 above and below
    EXPECT_EQ(layout_bounds(boxes_only), (VizRect{300, -24, 400, 24}));
    EXPECT_EQ(layout_bounds(SnapshotLayout{}), VizRect{});
}

TEST(Animation, ZoomKeepsThePointUnderThePointer) {
    const VizRect canvas{100, 50, 900, 650};
    const std::optional<std::pair<float, float>> pointers[] = {
        std::pair{100.0f, 50.0f}, std::pair{500.0f, 350.0f}, std::pair{900.0f, 650.0f}, std::nullopt};
    // The point of the drawing under the pointer is worked out before the zoom and again after it,
    // and the two must agree. Without a pointer the canvas centre (500, 350) is the fixed point.
    // The canvas does not begin at the origin, so a forgotten offset would show.
    for (const auto& pointer : pointers) {
        for (float factor : {2.0f, 0.5f, 1.3f}) {
            VisualizerState state;
            state.zoom = 0.8f;
            const auto [ax, ay] = pointer.value_or(std::pair{500.0f, 350.0f});
            const float lx = ((ax - canvas.min_x) - state.pan.x) / state.zoom;
            const float ly = ((ay - canvas.min_y) - state.pan.y) / state.zoom;
            CanvasInput input;
            input.hovered = true;
            input.pointer = pointer;
            input.zoom_factor = factor;
            input.wheel_dy = 24;  // ignored while zooming
            apply_canvas_input(state, input, canvas);
            // These factors take 0.8 to 1.6, 0.4 and 1.04, which all lie inside the limits, so the
            // fixed point is checked without clamping.
            EXPECT_FLOAT_EQ(state.zoom, 0.8f * factor);
            EXPECT_NEAR(((ax - canvas.min_x) - state.pan.x) / state.zoom, lx, 1e-3) << ax << " " << factor;
            EXPECT_NEAR(((ay - canvas.min_y) - state.pan.y) / state.zoom, ly, 1e-3) << ay << " " << factor;
            EXPECT_FALSE(state.fit_pending);
        }
    }
    VisualizerState state;
    state.zoom = 2.0f;
    apply_canvas_input(state, CanvasInput{.hovered = true, .pointer = {}, .zoom_factor = 2.0f}, canvas);
    // Zooming by hand has its own limits, wider than those of the fit: 2 × 2 = 4 is cut to 2.5,
    // and 0.25 × 0.5 = 0.125 is raised to 0.2.
    EXPECT_EQ(state.zoom, 2.5f);
    state.zoom = 0.25f;
    apply_canvas_input(state, CanvasInput{.hovered = true, .pointer = {}, .zoom_factor = 0.5f}, canvas);
    EXPECT_EQ(state.zoom, 0.2f);
}

TEST(Animation, WheelDragAndClick) {
    gui::Input input;
    input.events = {gui::wheel_event(0, 50), gui::wheel_event(-100, 0), gui::wheel_event(0, -150),
                    gui::wheel_event(0, 50, gui::Modifiers::ctrl_only()), gui::pointer_moved(1, 1)};
    const VizRect canvas{0, 0, 800, 600};
    // The events show 50 units to a line and 24 points of movement per line. Vertically 50 - 150 =
    // -100 units make two lines, or -48. The event with Ctrl is left out of this sum, otherwise dy
    // would be -24.
    const auto [dx, dy] = wheel_scroll_delta(input, canvas);
    EXPECT_FLOAT_EQ(dx, -48);  // two lines left
    EXPECT_FLOAT_EQ(dy, -48);  // one line up, three down
    EXPECT_FLOAT_EQ(zoom_gesture_factor(input), kZoomPerWheelLine);
    input.events.push_back(gui::pinch_event(1.5f));
    input.events.push_back(gui::pinch_event(2.0f));
    // Several pinches in one frame multiply, 1.5 × 2 = 3, and are not combined with the wheel's
    // factor.
    EXPECT_FLOAT_EQ(zoom_gesture_factor(input), 3.0f);  // a pinch wins over Ctrl+wheel
    // Only the three plain wheel events remain, so the neutral factor 1 shows that scrolling
    // without Ctrl does not zoom.
    input.events.resize(3);
    EXPECT_FLOAT_EQ(zoom_gesture_factor(input), 1.0f);

    VisualizerState state;
    CanvasInput wheel{.hovered = true, .pointer = {}, .wheel_dx = dx, .wheel_dy = dy};
    // The return value is false for the wheel and true for the click or drag below, while both
    // move the view and end the pending fit.
    EXPECT_FALSE(apply_canvas_input(state, wheel, canvas));
    EXPECT_EQ(state.pan, (VisualizerState::Point{16 - 48, 16 - 48}));
    EXPECT_FALSE(state.fit_pending);

    VisualizerState away;  // the wheel over another widget
    apply_canvas_input(away, CanvasInput{.hovered = false, .pointer = {}, .zoom_factor = 2, .wheel_dy = 24}, canvas);
    EXPECT_EQ(away.pan, (VisualizerState::Point{16, 16}));
    EXPECT_EQ(away.zoom, 1.0f);
    EXPECT_TRUE(away.fit_pending);

    VisualizerState dragged;
    EXPECT_TRUE(apply_canvas_input(dragged, CanvasInput{.clicked_or_drag_started = true, .dragged = true,
                                                        .drag_dx = 5, .drag_dy = -3, .pointer = {}},
                                   canvas));
    // The pan follows the pointer one to one, from the default of 16 to 16 + 5 and 16 - 3, without
    // a division by the zoom.
    EXPECT_EQ(dragged.pan, (VisualizerState::Point{21, 13}));
    EXPECT_FALSE(dragged.fit_pending);
}

TEST(Animation, LayoutIsRebuiltOnlyOnAStepChange) {
    VisualizerState state;
    for (int i = 0; i < 3; ++i) {
        VizStep s = make_step("call", static_cast<std::size_t>(i));
        state.recording.push_step(s);
    }
    int calls = 0;
    // Wraps the real layout function to count its calls, so an unnecessary rebuild is noticed even
    // when its result would be identical.
    const LayoutFunction counting = [&](const VizRecording& r, StepIndex step, float cw) {
        ++calls;
        return layout_snapshot(r, step, cw);
    };
    EXPECT_TRUE(refresh_layout_cache(state, 10.0, 8, counting));
    EXPECT_EQ(calls, 1);
    // The first layout has nothing to change from, so no transition runs and its progress reads as
    // complete; the card's fade still makes the canvas animate for 0.35 s.
    EXPECT_FALSE(state.transition_from.has_value());
    EXPECT_EQ(transition_progress(state, 10.0), 1.0);
    EXPECT_TRUE(state.animations.contains({kCardKind, 0}));
    EXPECT_TRUE(canvas_animating(1.0, state.animations, 10.2, false));  // fading in
    EXPECT_FALSE(canvas_animating(1.0, state.animations, 10.4, false));
    // The cache depends on the step, not on the clock: later frames of the same step return false
    // without calling the layout function.
    for (int frame = 0; frame < 5; ++frame) EXPECT_FALSE(refresh_layout_cache(state, 10.5, 8, counting));
    EXPECT_EQ(calls, 1);

    state.current_step = 1;
    EXPECT_TRUE(refresh_layout_cache(state, 11.0, 8, counting));
    EXPECT_EQ(calls, 2);
    ASSERT_TRUE(state.transition_from.has_value());
    // The replaced layout is kept as the start of the transition, with its one card, while the
    // cache already holds the two of the new step.
    EXPECT_EQ(state.transition_from->cards.size(), 1u);
    EXPECT_EQ(state.layout_cache->cards.size(), 2u);
    EXPECT_EQ(state.layout_cache_step, 1u);
    // At 0.3 s of the 0.6 s transition the progress is one half, measured from the rebuild at
    // 11.0.
    EXPECT_NEAR(transition_progress(state, 11.3), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(transition_progress(state, 12.0), 1.0);
    // The top-level card was known: it keeps its first appearance.
    EXPECT_EQ(state.animations.at({kCardKind, 0}).appeared, 10.0);
    // Only the card that is new in this step gets the time of the rebuild, so it alone fades in.
    EXPECT_EQ(state.animations.at({kCardKind, 1}).appeared, 11.0);
    EXPECT_FALSE(refresh_layout_cache(state, 11.1, 8, counting));
    EXPECT_EQ(calls, 2);
}

TEST(Animation, MonospaceCharacterWidth) {
    // Before fonts are loaded the width is estimated as 0.6 of the size, 8.1 for 13.5, so a layout
    // can be computed without a GUI context.
    EXPECT_FLOAT_EQ(monospace_char_width(), 13.5f * 0.6f);  // no fonts yet
    HeadlessImGui imgui;
    // The font is prepared at the size the width is measured for; from here on the measured
    // advance replaces the estimate.
    imgui.bake({{gui::kMonospace, 13.5f}});
    ImFont* font = imgui.font(gui::kMonospace, 13.5f);
    ASSERT_NE(font, nullptr);
    const float width = monospace_char_width();
    EXPECT_GT(width, 4.0f);
    EXPECT_LT(width, 13.5f);
    // Every character of the family has the advance of "M".
    EXPECT_FLOAT_EQ(width, font->GetCharAdvance(static_cast<ImWchar>('i')) * 13.5f / font->FontSize);
}

}  // namespace
}  // namespace vandrel
