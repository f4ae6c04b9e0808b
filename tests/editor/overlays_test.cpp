// The overlays' geometry without the toolkit: the sticky header's form, the
// hover rest and delay, the hover texts, the binding arrows and the image
// strip width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/overlays.h"
#include "support/marked_buffer.h"
#include "support/char_spans.h"

namespace vandrel::editor {
namespace {

using test::marked_buffer;
using test::tokens_of;

TEST(StickyForm, OutermostFormOpenedAboveTheFirstVisibleLine) {
    Buffer b = marked_buffer("|(define (f x)\n  (let ([y 1])\n    (+ x\n       y)))\n\n(g)\n");
    const auto t = tokens_of(b);
    struct Case {
        std::uint64_t first;
        bool scrolled;
        std::optional<StickyForm> want;
    };
    const Case cases[] = {
        {2, true, StickyForm{0, 0}},    // inside the let inside the define: the define
        {3, true, StickyForm{0, 0}},
        {1, true, StickyForm{0, 0}},
        {0, true, std::nullopt},         // the define line is the first visible one
        {2, false, std::nullopt},        // scroll 0
        {4, true, std::nullopt},         // between two forms
        {5, true, std::nullopt},         // the (g) line itself
        {99, true, std::nullopt},        // past the end: the last line
    };
    for (const Case& c : cases) EXPECT_EQ(sticky_form(b, t, c.first, c.scrolled), c.want) << c.first;
}

TEST(StickyForm, ShadowAlphasByTheme) {
    EXPECT_EQ(sticky_shadow_alphas(true), (std::array<std::uint8_t, 6>{24, 20, 16, 12, 8, 4}));
    EXPECT_EQ(sticky_shadow_alphas(false), (std::array<std::uint8_t, 6>{8, 6, 5, 4, 2, 1}));
}

TEST(HoverRest, ThreePointsRestartTheDelay) {
    // The pair holds where the pointer came to rest and when. Moves shorter than 3 keep the old
    // time, so 2.9 is still the same rest; at exactly 3 both point and time are replaced.
    const std::pair<PointF, double> rest{{100, 100}, 1.0};
    EXPECT_EQ(next_hover_rest(rest, {102, 100}, 2.0).second, 1.0);
    EXPECT_EQ(next_hover_rest(rest, {100, 102.9f}, 2.0).second, 1.0);
    EXPECT_EQ(next_hover_rest(rest, {103, 100}, 2.0), (std::pair<PointF, double>{{103, 100}, 2.0}));
    EXPECT_EQ(next_hover_rest(std::nullopt, {5, 5}, 3.0).second, 3.0);
    ASSERT_TRUE(hover_wait(1.0, 1.2));
    // The delay works out at 0.46: 0.2 has passed at 1.2, which leaves 0.26, and at 1.46 nothing
    // is left, so the result is empty.
    EXPECT_NEAR(*hover_wait(1.0, 1.2), 0.26, 1e-9);
    EXPECT_FALSE(hover_wait(1.0, 1.46));
}

// A popup opened at a line in a 900 × 640 window (bounds inset by 4).
TEST(PopupOrigin, BelowAboveOrPushedWithinTheWindow) {
    const BoxF bounds{4, 4, 896, 636};
    struct Case {
        const char* name;
        PointF below;
        float above_bottom;
        PointF size;
        PointF want;
    };
    const Case cases[] = {
        {"fits below", {100, 120}, 96, {300, 420}, {100, 120}},
        {"no room below: above", {100, 600}, 576, {300, 420}, {100, 156}},
        {"a short box near the bottom fits below", {100, 600}, 576, {300, 30}, {100, 600}},
        {"room on neither side, more below: pushed up", {100, 300}, 276, {300, 420}, {100, 216}},
        {"room on neither side, more above: down to the top", {100, 400}, 376, {300, 420}, {100, 4}},
        {"more room below than above: pushed up", {100, 200}, 176, {300, 500}, {100, 136}},
        {"taller than the window: from its top", {100, 300}, 276, {300, 700}, {100, 4}},
        {"past the right edge: moved left", {800, 120}, 96, {300, 100}, {596, 120}},
        {"wider than the window: from its left", {800, 120}, 96, {1000, 100}, {4, 120}},
    };
    for (const Case& c : cases) {
        // With room below, y stays. Otherwise the box goes above if it fits: 576 - 420 = 156. If
        // neither side holds it, the roomier one decides: with 336 below and 272 above it is
        // pushed up to 636 - 420 = 216; with more room above it would start at 376 - 420 = -44, so
        // it is held at 4.
        const PointF at = popup_origin(c.below, c.above_bottom, c.size, bounds);
        EXPECT_EQ(at, c.want) << c.name;
        if (c.size.y <= bounds.y1 - bounds.y0 && c.size.x <= bounds.x1 - bounds.x0) {
            EXPECT_GE(at.y, bounds.y0) << c.name;
            EXPECT_LE(at.y + c.size.y, bounds.y1) << c.name;
            EXPECT_LE(at.x + c.size.x, bounds.x1) << c.name;
        }
    }
}

TEST(HoverTexts, ProblemsByDisplayedRangeThenTooltipsOnce) {
    Buffer b = marked_buffer("|(foo bar)\n(baz\n  qux\n  quux)\n");
    const auto t = tokens_of(b);
    (void)t;
    const HoveredToken foo{1, 4, TokenKind::Symbol};
    std::vector<Problem> problems{
        {std::nullopt, "bad foo", cspan(1, 4), Severity::Error, ProblemOrigin::Run},
        {std::nullopt, "odd foo", cspan(0, 5), Severity::Warning, ProblemOrigin::Run},
        {std::nullopt, "not here", cspan(5, 8), Severity::Error, ProblemOrigin::Run},
        {std::nullopt, "held", cspan(0, 9), Severity::Error, ProblemOrigin::CheckSyntax},  // Check Syntax, around the edit
    };
    CheckOverlay overlay;
    overlay.tooltips = {{cspan(1, 4), "binding"}, {cspan(0, 9), "binding"}, {cspan(0, 9), "list"}, {cspan(2, 4), "too short"}};
    // 3 is the edit position. It lies within the Check Syntax problem at 0..9, which is therefore
    // left out, while the Run problems around it stay. The problem at 5..8 misses the token, the
    // tooltip at 2..4 does not cover all of it and the second "binding" is a repeat, so two
    // problems and two tooltips remain.
    const auto texts = hover_texts(b, foo, problems, &overlay, 3);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].text, "bad foo");
    EXPECT_EQ(texts[0].kind, HoverTextKind::Error);
    EXPECT_EQ(texts[1].text, "odd foo");
    EXPECT_EQ(texts[1].kind, HoverTextKind::Warning);
    EXPECT_EQ(texts[2].text, "binding");
    EXPECT_EQ(texts[3].text, "list");
    EXPECT_EQ(texts[2].kind, HoverTextKind::Tooltip);

    // Without the edit position the Check Syntax problem shows.
    EXPECT_EQ(hover_texts(b, foo, problems, nullptr, std::nullopt).size(), 3u);

    // Over three lines: listed from its first line, shaded whole.
    const std::vector<Problem> multi{{std::nullopt, "unclosed", cspan(10, 29), Severity::Error, ProblemOrigin::Run}};
    const auto on_first = hover_texts(b, HoveredToken{11, 14, TokenKind::Symbol}, multi, nullptr, std::nullopt);
    ASSERT_EQ(on_first.size(), 1u);
    // baz is on the problem's first line, so the text is listed there and shade covers the whole
    // range; qux, on a later line within it, gets nothing.
    EXPECT_EQ(on_first[0].shade, (cspan(10, 29)));
    EXPECT_TRUE(hover_texts(b, HoveredToken{17, 20, TokenKind::Symbol}, multi, nullptr, std::nullopt).empty());
}

TEST(BindingArrows, SelectionByCoverAndCap) {
    CheckOverlay o;
    o.arrows = {{cspan(1, 4), cspan(10, 13), BindingArrow::Kind::Lexical}, {cspan(20, 23), cspan(1, 4), BindingArrow::Kind::Imported}, {cspan(20, 23), cspan(30, 33), BindingArrow::Kind::Tail}, {cspan(2, 2), cspan(40, 41), BindingArrow::Kind::Lexical}};
    // An arrow counts when either end covers the whole queried range. The first two have an end at
    // 1..4; the fourth covers just 2..3, so it joins for that query but not here.
    EXPECT_EQ(arrows_touching(o, 1, 4).size(), 2u);
    EXPECT_EQ(arrows_touching(o, 30, 33).size(), 1u);
    EXPECT_EQ(arrows_touching(o, 2, 3).size(), 3u);  // the empty range {2, 2} still covers one char
    CheckOverlay many;
    for (std::uint64_t i = 0; i < 70; ++i) many.arrows.push_back({cspan(1, 4), cspan(100 + i, 101 + i), BindingArrow::Kind::Lexical});
    const auto kept = arrows_touching(many, 1, 4);
    ASSERT_EQ(kept.size(), kMaxArrows);
    // 163 is i = 63: arrows are kept in list order and those past the cap are dropped.
    EXPECT_EQ(kept.back().to.start.value, 163u);
}

TEST(BindingArrows, LiftBetweenTwelveAndSixty) {
    // y grows downwards, so the control points sit at 50 - 12 = 38. These ends are 20 apart and
    // get the least lift; the pair below, about 721 apart, gets the most.
    const ArrowCurve close = arrow_curve({100, 50}, {120, 50});
    EXPECT_FLOAT_EQ(close.lift, 12);
    EXPECT_FLOAT_EQ(close.c0.y, 38);
    EXPECT_FLOAT_EQ(close.c1.y, 38);
    // The cubic's middle is three quarters of the lift above the ends.
    EXPECT_FLOAT_EQ(0.125f * 50 + 0.375f * 38 + 0.375f * 38 + 0.125f * 50, 41);
    const ArrowCurve far = arrow_curve({0, 500}, {600, 100});
    EXPECT_FLOAT_EQ(far.lift, 60);
    EXPECT_FLOAT_EQ(far.c1.y, 40);
    // The head points straight down into p1: 7 above it, 3.5 to each side.
    EXPECT_EQ(close.head[0], (PointF{120, 50}));
    EXPECT_FLOAT_EQ(close.head[1].y, 43);
    EXPECT_FLOAT_EQ(std::abs(close.head[1].x - close.head[2].x), 7);
}

TEST(ImageStrip, WidthClampedToTheHeight) {
    // The width is the strip height times the aspect ratio, 20 × 1000 / 500 = 40, held between 0.4
    // and 8 times the height, which is 8 and 160 here.
    EXPECT_FLOAT_EQ(image_strip_width(1000, 500, 20), 40);
    EXPECT_FLOAT_EQ(image_strip_width(10000, 10, 20), 160);
    EXPECT_FLOAT_EQ(image_strip_width(1, 1000, 20), 8);
    // A height of 0 still gives a finite width, the same as a height of 1 would: 20 × 5 = 100.
    EXPECT_FLOAT_EQ(image_strip_width(5, 0, 20), 100);
    EXPECT_EQ(image_preview_size(1000, 500), (std::pair<float, float>{320, 160}));
    EXPECT_EQ(image_preview_size(50, 50), (std::pair<float, float>{100, 100}));
}

}  // namespace
}  // namespace vandrel::editor
