// Box-drawing and block characters read back from a headless frame's draw list.
#include "terminal/box_drawing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/headless_imgui.h"

namespace vandrel::terminal {
namespace {

using test::RecordedRect;
using test::recorded_rects;

// Paints characters with paint_block_element into the draw list of a headless ImGui frame and
// compares the geometry with figures worked out from the cell. Most tests go through paint, which
// runs one frame and hands back the rectangles that frame gained; the arc and the refused
// characters call the painter directly and count vertices. The weight table is checked without a
// frame. GoogleTest builds a new fixture for each test, so no draw list carries over between them.
class BoxDrawingTest : public ::testing::Test {
protected:
    void SetUp() override { imgui_.bake({{"monospace", 14}}); }

    // Paints `chars` into cells of `cell` points side by side from (origin)
    // and returns the rectangles they added.
    std::vector<RecordedRect> paint(std::u32string_view chars, ImVec2 cell, float ppp, ImVec2 origin = {20, 20},
                                    Color colour = rgb(255, 255, 255), bool* all_painted = nullptr) {
        std::vector<RecordedRect> rects;
        imgui_.frame([&](ImDrawList& list) {
            // The list may already hold vertices when the callback starts, so only those from this
            // index on are read back as rectangles.
            const unsigned first = static_cast<unsigned>(list.VtxBuffer.Size);
            bool painted = true;
            for (std::size_t i = 0; i < chars.size(); ++i) {
                // Cells abut: with a width of 9 and an origin at 20, the left edges are 20, 29 and
                // 38.
                const ImVec2 min(origin.x + static_cast<float>(i) * cell.x, origin.y);
                painted &= paint_block_element(list, min, ImVec2(min.x + cell.x, min.y + cell.y), chars[i], colour, ppp);
            }
            if (all_painted) *all_painted = painted;
            rects = recorded_rects(list, first);
        });
        return rects;
    }

    test::HeadlessImGui imgui_;
};

TEST_F(BoxDrawingTest, TableCoversExactlyTheNamedCharacters) {
    int valid = 0;
    for (const BoxWeights& w : BOX_LINE_WEIGHTS) {
        // The first arm alone tells a drawn entry from an undrawn one, so an undrawn entry has to
        // match kNotDrawn in full.
        if (w[0] != 0xFF) {
            ++valid;
            for (auto arm : w) EXPECT_LE(arm, kArmDouble);
        } else {
            EXPECT_EQ(w, kNotDrawn);
        }
    }
    EXPECT_EQ(valid, 63);
    // Arms run up, right, down, left: U+250D has a heavy right arm (2) and a light lower one (1).
    EXPECT_EQ(box_line_weights(0x250D), (BoxWeights{0, 2, 1, 0}));
    EXPECT_EQ(box_line_weights(0x2566), (BoxWeights{0, 3, 3, 3}));
    EXPECT_EQ(box_line_weights(0x257F), (BoxWeights{2, 0, 1, 0}));
    // The code points just before and just after the U+2500 to U+257F block must not index into
    // the table.
    EXPECT_EQ(box_line_weights(0x24FF), kNotDrawn);
    EXPECT_EQ(box_line_weights(0x2580), kNotDrawn);
}

TEST_F(BoxDrawingTest, HorizontalLineIsContinuousAcrossCells) {
    const auto rects = paint(U"───", {9, 18}, 1);
    ASSERT_EQ(rects.size(), 6u);  // a left and a right arm per cell
    float reach = 20;
    for (const RecordedRect& r : rects) {
        EXPECT_FLOAT_EQ(r.max.y - r.min.y, 1.0f);  // L = 1 pt
        // Relies on rectangles arriving from left to right: each must start at or before the
        // furthest right edge so far.
        EXPECT_LE(r.min.x, reach);  // no gap
        reach = std::max(reach, r.max.x);
    }
    EXPECT_FLOAT_EQ(reach, 20 + 27);
}

// Both arms start half a stroke before the centre (28.5 down, 24.5 across), so they overlap there
// and leave no notch in the corner.
TEST_F(BoxDrawingTest, CornerClosesOverTheCentre) {
    // 9 × 18 cell at (20, 20): Cx = round(24.5) = 25, Cy = 29, L = 1.
    const auto rects = paint(U"┌", {9, 18}, 1);
    ASSERT_EQ(rects.size(), 2u);
    const RecordedRect& down = rects[0];
    const RecordedRect& right = rects[1];
    EXPECT_FLOAT_EQ(down.min.y, 29 - 0.5f);
    EXPECT_FLOAT_EQ(down.max.y, 38);
    EXPECT_FLOAT_EQ(down.min.x, 25 - 0.5f);
    EXPECT_FLOAT_EQ(down.max.x, 25 + 0.5f);
    EXPECT_FLOAT_EQ(right.min.x, 25 - 0.5f);
    EXPECT_FLOAT_EQ(right.max.x, 29);
}

TEST_F(BoxDrawingTest, LightAndHeavyWidthsFollowCellAndPixels) {
    struct Case {
        float cell_w, ppp, light, heavy;
    };
    const Case cases[] = {
        {9, 1, 1, 2},        // 9-pt cell at 1 ppp
        {9, 2, 1, 2},        // still 1 pt (2 px) at 2 ppp
        {4, 2, 0.5f, 1.0f},  // under 9 px: one physical pixel
    };
    for (const Case& c : cases) {
        // Gives each row its own number in a failure: 91, 92 and 42.
        SCOPED_TRACE(c.cell_w * 10 + c.ppp);
        const auto light = paint(U"│", {c.cell_w, 18}, c.ppp);
        const auto heavy = paint(U"┃", {c.cell_w, 18}, c.ppp);
        ASSERT_FALSE(light.empty());
        ASSERT_FALSE(heavy.empty());
        EXPECT_FLOAT_EQ(light[0].max.x - light[0].min.x, c.light);
        EXPECT_FLOAT_EQ(heavy[0].max.x - heavy[0].min.x, c.heavy);
    }
}

// With the centre at 29 the strokes are centred on round(27.5) = 28 and round(30.5) = 31, which
// leaves 2 points clear between them.
TEST_F(BoxDrawingTest, DoubleLineIsTwoStrokesAroundTheCentre) {
    const auto rects = paint(U"═", {9, 18}, 1);
    ASSERT_EQ(rects.size(), 4u);  // two strokes for each horizontal arm
    const float cy = 29, l = 1;
    for (int k = 0; k < 2; ++k) {
        // Each arm adds its upper stroke first, so even indexes are upper and odd ones lower.
        const float upper = (rects[2 * k].min.y + rects[2 * k].max.y) / 2;
        const float lower = (rects[2 * k + 1].min.y + rects[2 * k + 1].max.y) / 2;
        EXPECT_FLOAT_EQ(upper, std::round(cy - 1.5f * l));
        EXPECT_FLOAT_EQ(lower, std::round(cy + 1.5f * l));
        EXPECT_FLOAT_EQ(rects[2 * k].max.y - rects[2 * k].min.y, l);
    }
}

TEST_F(BoxDrawingTest, HalfBlocksEndAtTheSnappedCentre) {
    // A cell whose centre falls between pixels: (20.3, 20.3) – (29.3, 37.3).
    const ImVec2 origin(20.3f, 20.3f);
    // The centre is 20.3 + 4.5 across and 20.3 + 8.5 down, which snaps to 25 and 29; the lower
    // half then spans 29 to 37.
    const float cx = std::round(24.8f), cy = std::round(28.8f);
    const auto lower = paint(U"▄", {9, 17}, 1, origin);
    const auto left = paint(U"▌", {9, 17}, 1, origin);
    ASSERT_EQ(lower.size(), 1u);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_FLOAT_EQ(lower[0].min.y, cy);
    EXPECT_FLOAT_EQ(lower[0].max.y, std::round(37.3f));
    EXPECT_FLOAT_EQ(left[0].max.x, cx);
    EXPECT_FLOAT_EQ(left[0].min.x, std::round(20.3f));
}

TEST_F(BoxDrawingTest, ShadeScalesEveryChannel) {
    const auto rects = paint(U"░", {9, 18}, 1);
    ASSERT_EQ(rects.size(), 1u);
    // White at a quarter of its opacity: premultiplied channels of 64.
    EXPECT_EQ(rects[0].colour, to_straight_u32(Color{64, 64, 64, 64}));
    EXPECT_FLOAT_EQ(rects[0].min.x, 20);
    EXPECT_FLOAT_EQ(rects[0].max.y, 38);
}

TEST_F(BoxDrawingTest, QuadrantsPaintTheirQuarters) {
    // The 8 × 16 cell has its centre at (24, 28), the one corner both quarters share.
    const auto rects = paint(U"▚", {8, 16}, 1);  // upper left and lower right
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_FLOAT_EQ(rects[0].min.x, 20);
    EXPECT_FLOAT_EQ(rects[0].max.x, 24);
    EXPECT_FLOAT_EQ(rects[0].max.y, 28);
    EXPECT_FLOAT_EQ(rects[1].min.x, 24);
    EXPECT_FLOAT_EQ(rects[1].min.y, 28);
    EXPECT_FLOAT_EQ(rects[1].max.x, 28);
}

TEST_F(BoxDrawingTest, ArcIsAStrokedPath) {
    unsigned added = 0;
    bool painted = false;
    imgui_.frame([&](ImDrawList& list) {
        const unsigned before = static_cast<unsigned>(list.VtxBuffer.Size);
        painted = paint_block_element(list, {20, 20}, {29, 38}, U'╭', rgb(255, 255, 255), 1);
        added = static_cast<unsigned>(list.VtxBuffer.Size) - before;
    });
    EXPECT_TRUE(painted);
    // A lower bound, as the number of vertices per point depends on how ImGui strokes the path.
    EXPECT_GE(added, 13u * 2u);  // a stroked path through 13 points
}

TEST_F(BoxDrawingTest, UncoveredCharactersAreLeftToTheFont) {
    // The first four lie inside the box-drawing block, so being in range is not enough to be
    // painted; U+25A0 comes right after the block elements.
    for (char32_t ch : {U'┄', U'┞', U'╒', U'╱', U'■', U'A'}) {
        // Both start at the value that fails, so a callback that never ran cannot pass.
        bool painted = true;
        unsigned added = 1;
        imgui_.frame([&](ImDrawList& list) {
            const unsigned before = static_cast<unsigned>(list.VtxBuffer.Size);
            painted = paint_block_element(list, {20, 20}, {29, 38}, ch, rgb(255, 255, 255), 1);
            added = static_cast<unsigned>(list.VtxBuffer.Size) - before;
        });
        EXPECT_FALSE(painted) << static_cast<unsigned>(ch);
        EXPECT_EQ(added, 0u) << static_cast<unsigned>(ch);
    }
}

}  // namespace
}  // namespace vandrel::terminal
