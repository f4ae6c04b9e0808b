// Value chips and frame badges, read back from the recorded shapes.
#include "visualizer/chips.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/fonts.h"
#include "paint_harness.h"
#include "viz_values.h"

namespace vandrel {
namespace {

using gui::ShapeKind;
using test::default_theme;

// Paints value chips, reference dots and frame badges through a recording harness and compares the
// recorded shapes with exact texts, colours and positions. The first number given to paint is the
// zoom, which multiplies sizes and offsets, and the second is the opacity. The callback draws at a
// fixed anchor, and the test then asks the harness for shapes by kind or by text. References also
// append to an arrow list that the caller owns, and the painters report the left edge of what they
// drew. Further tests check the opacity and radius arithmetic and the glyph coverage of the fonts.
TEST(Chips, PrimitivesAreWrittenInTheirKindsColour) {
    const Theme& th = default_theme();
    struct Case {
        VizRef value;
        const char* text;
        Color colour;
    };
    const Case cases[] = {
        {test::fn("add1"), "\xC6\x92 add1", th.syntax_function.color},
        {test::prim("\xE2\x80\xA6", "more"), "\xE2\x80\xA6", th.text_muted},
        {test::empty_list(), "empty", th.syntax_constant_builtin.color},
        {test::num(42), "42", th.syntax_number.color},
        {test::prim("\"hi\"", "str"), "\"hi\"", th.syntax_string.color},
        {test::prim("#\\a", "char"), "#\\a", th.syntax_string.color},
        {test::prim("'x", "sym"), "'x", th.syntax_symbol.color},
        {test::prim("#true", "bool"), "#true", th.syntax_constant_builtin.color},
        {test::prim("(void)", "void"), "(void)", th.syntax_constant_builtin.color},
        {test::prim("#<procedure>", "other"), "#<procedure>", th.text_muted},
    };
    test::PaintHarness h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The list starts empty on each pass: a primitive must add no arrow, and the check below
        // would also see one left by an earlier case.
        std::vector<ArrowSource> arrows;
        h.paint(1, 1, [&](const PaintContext& ctx) { paint_value_ref(ctx, c.value, HAlign::Left, arrows, false, 10, 20); });
        auto texts = h.shapes.of(ShapeKind::Text);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, c.text);
        EXPECT_EQ(texts[0].color, c.colour);
        EXPECT_EQ(texts[0].family, gui::kMonospace);
        EXPECT_FLOAT_EQ(texts[0].size, 13.5f);
        EXPECT_TRUE(arrows.empty());
    }
}

TEST(Chips, ObjectDescriptionsAreCutPast18Characters) {
    // A struct's description is its name and first field texts.
    struct Case {
        std::string name;
        std::string shown;
    };
    // Eighteen characters still fit, while nineteen become seventeen plus the ellipsis, so a cut
    // text is again eighteen characters long.
    const Case cases[] = {{std::string(18, 'a'), std::string(18, 'a')},
                          {std::string(19, 'b'), std::string(17, 'b') + "\xE2\x80\xA6"}};
    test::PaintHarness h;
    for (const Case& c : cases) {
        VizRecording r;
        VizStep step = test::make_step("define");
        // With no fields the description is the name alone, so its length is exactly the length
        // under test.
        step.objects.push_back(test::strukt(1, c.name, {}));
        r.push_step(step);
        std::vector<ArrowSource> arrows;
        float left = 0;
        h.paint(2, 1, [&](const PaintContext& ctx) {
            left = paint_value_chip(ctx, test::ref(1), r, 0, arrows, true, 300, 50);
        });
        auto texts = h.shapes.of(ShapeKind::Text);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, c.shown);
        EXPECT_EQ(texts[0].color, default_theme().text_muted);
        // Right-aligned 14z left of the chip's right edge; its left edge is returned.
        EXPECT_NEAR(texts[0].max.x, 300 - 28, 0.5);
        EXPECT_FLOAT_EQ(left, texts[0].min.x);
        // The chip refers to object 1, so one arrow is left for it, carrying the emphasis passed
        // as true above.
        ASSERT_EQ(arrows.size(), 1u);
        EXPECT_EQ(arrows[0].target, 1u);
        EXPECT_TRUE(arrows[0].emphasised);
        EXPECT_FALSE(arrows[0].tree_edge);
    }
}

TEST(Chips, TheDotSitsOnCentredAnchorsAndMovesLeftOfOthers) {
    test::PaintHarness h;
    // At zoom 1.5 a centred dot stays at x = 100, while a right-aligned one has its centre moved
    // left by 4 * 1.5 = 6, to 94.
    for (auto [align, want_x] : {std::pair{HAlign::Center, 100.0f}, std::pair{HAlign::Right, 100.0f - 4 * 1.5f}}) {
        std::vector<ArrowSource> arrows;
        float left = 0;
        h.paint(1.5f, 1, [&](const PaintContext& ctx) {
            left = paint_value_ref(ctx, test::ref(7), align, arrows, false, 100, 40);
        });
        auto dots = h.shapes.of(ShapeKind::Circle);
        ASSERT_EQ(dots.size(), 1u);
        EXPECT_FLOAT_EQ(dots[0].radius, 3.5f * 1.5f);
        EXPECT_FLOAT_EQ((dots[0].min.x + dots[0].max.x) / 2, want_x);
        EXPECT_EQ(dots[0].color, visualizer_accent_color(default_theme()));
        ASSERT_EQ(arrows.size(), 1u);
        EXPECT_FLOAT_EQ(arrows[0].x, want_x);
        EXPECT_FLOAT_EQ(arrows[0].y, 40);
        // The returned edge is the dot's centre minus its radius of 3.5 * 1.5 = 5.25, so 94.75 for
        // the centred dot and 88.75 for the right-aligned one.
        EXPECT_FLOAT_EQ(left, want_x - 3.5f * 1.5f);
    }
}

TEST(Chips, OpacityHalvesEveryChannelAndOneOrMoreChangesNothing) {
    const Color c{200, 100, 51, 255};
    // Halves round up: 51 * 0.5 = 25.5 gives 26 and 255 * 0.5 = 127.5 gives 128. Colour and alpha
    // shrink together, as premultiplied colours need.
    EXPECT_EQ(gui::scale_opacity(c, 0.5f), (Color{100, 50, 26, 128}));
    EXPECT_EQ(gui::scale_opacity(c, 1.0f), c);
    // Factors outside 0 to 1 act as the nearer end, so 3 leaves the colour alone and -1 clears it.
    EXPECT_EQ(gui::scale_opacity(c, 3.0f), c);
    EXPECT_EQ(gui::scale_opacity(c, 0.0f), (Color{0, 0, 0, 0}));
    EXPECT_EQ(gui::scale_opacity(c, -1.0f), (Color{0, 0, 0, 0}));

    test::PaintHarness h;
    std::vector<ArrowSource> arrows;
    h.paint(1, 0.5f, [&](const PaintContext& ctx) { paint_value_ref(ctx, test::num(5), HAlign::Left, arrows, false, 0, 0); });
    EXPECT_EQ(h.shapes.of(ShapeKind::Text).at(0).color, gui::scale_opacity(default_theme().syntax_number.color, 0.5f));
}

// The radius is nine times the zoom, cut to a whole number and held within 0 to 255: 1.8 gives 1
// and 270 gives 255. NaN and negative zooms give 0; converting such a float to a byte without a
// range check would be undefined in C++.
TEST(Badges, PillRadiusIsTheTruncatedNineZWithinAByte) {
    EXPECT_EQ(badge_pill_radius(0.2f), 1);
    EXPECT_EQ(badge_pill_radius(1.0f), 9);
    EXPECT_EQ(badge_pill_radius(30.0f), 255);
    EXPECT_EQ(badge_pill_radius(std::nanf("")), 0);
    EXPECT_EQ(badge_pill_radius(-3.0f), 0);
}

TEST(Badges, RunningStatesHaveATintedPillAndWaitingIsMutedWithout) {
    const Theme& th = default_theme();
    const Color badge = success_color(th);
    // The card is given by its edges, so 400 is the right edge and not a width.
    const ImVec4 card(100, 100, 400, 200);
    test::PaintHarness h;
    for (auto [state, label] : {std::pair{BadgeState::Running, "RUNNING"}, std::pair{BadgeState::Returning, "RETURNING"},
                                std::pair{BadgeState::Done, "DONE"}}) {
        SCOPED_TRACE(label);
        float left = 0;
        h.paint(2, 1, [&](const PaintContext& ctx) { left = paint_frame_badge(state, ctx, card, 150, badge); });
        auto pills = h.shapes.of(ShapeKind::Fill);
        ASSERT_EQ(pills.size(), 1u);
        // At zoom 2 the pill ends 12 * 2 = 24 before the card's edge, at 376, and reaches 9 * 2 =
        // 18 above and below the centre line at 150. A radius of 18 therefore makes its ends fully
        // round.
        EXPECT_FLOAT_EQ(pills[0].max.x, 400 - 24);
        EXPECT_FLOAT_EQ(pills[0].min.y, 150 - 18);
        EXPECT_FLOAT_EQ(pills[0].max.y, 150 + 18);
        EXPECT_FLOAT_EQ(pills[0].radius, 18);
        const StraightRgba s = to_straight_rgba(badge);
        // The tint is the badge's straight colour at alpha 36, so the old alpha is taken out
        // before the new one is multiplied in.
        EXPECT_EQ(pills[0].color, premultiplied(s.r, s.g, s.b, 36));
        EXPECT_FLOAT_EQ(left, pills[0].min.x);
        auto text = h.shapes.texts(label);
        ASSERT_EQ(text.size(), 1u);
        EXPECT_EQ(text[0].color, badge);
        EXPECT_FLOAT_EQ(text[0].size, 19);
        // 7z of room on either side of the text.
        EXPECT_NEAR(text[0].min.x - pills[0].min.x, 14, 0.5);
        EXPECT_NEAR(pills[0].max.x - text[0].max.x, 14, 0.5);
    }
    float left = 0;
    // The waiting badge uses the muted colour although the badge colour is passed in. Its label
    // ends at 400 - 14 = 386, the glyph ends 4 before the label, and the glyph's left edge is
    // returned.
    h.paint(1, 1, [&](const PaintContext& ctx) { left = paint_frame_badge(BadgeState::Waiting, ctx, card, 150, badge); });
    EXPECT_TRUE(h.shapes.of(ShapeKind::Fill).empty());
    auto waiting = h.shapes.texts("waiting");
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].color, th.text_muted);
    EXPECT_NEAR(waiting[0].max.x, 400 - 14, 0.5);
    auto glass = h.shapes.texts("\xEE\xA2\x8B");
    ASSERT_EQ(glass.size(), 1u);
    EXPECT_EQ(glass[0].color, th.text_muted);
    EXPECT_NEAR(glass[0].max.x, waiting[0].min.x - 4, 0.5);
    EXPECT_FLOAT_EQ(left, glass[0].min.x);
}

TEST(Glyphs, TheCanvasSignsAreInTheEmbeddedFaces) {
    test::HeadlessImGui imgui;
    // The sizes baked here must match those asked for below, since a font is looked up by family
    // and size.
    imgui.bake({{gui::kMonospace, 13.5f}, {gui::kProportional, 10.0f}, {"medium", 12.5f}, {"semibold", 9.5f}});
    for (std::string_view family : {gui::kMonospace, gui::kProportional, std::string_view("medium")}) {
        const ImFont* font = imgui.font(family, family == gui::kMonospace ? 13.5f : family == "medium" ? 12.5f : 10.0f);
        ASSERT_NE(font, nullptr);
        for (char32_t c : {U'\u0192', U'\u2205', U'\u2022', U'\u2026'})
            EXPECT_TRUE(gui::can_draw(font, c)) << family << " U+" << std::hex << static_cast<unsigned>(c);
    }
}

}  // namespace
}  // namespace vandrel
