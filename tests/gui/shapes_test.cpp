// The shapes over the draw list: what reaches the vertices (the reserved
// slot beneath later painting, strokes inside their rectangle, dashes,
// clips) and the curve sampling.
#include "gui/shapes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/headless_imgui.h"

namespace vandrel::gui {
namespace {

// Paints through Painter into an ImGui draw list and checks what comes out in two ways: the
// vertices themselves and the records collected by a ShapeRecording. Some tests read the finished
// draw data after the frame; others read the vertex buffer inside the frame callback, where the
// vertices added by a single call can be told apart. Tests that read records create the recording
// before they paint. Curve sampling needs no frame and is called directly.
constexpr Color kRed = rgb(255, 0, 0);
constexpr Color kBlue = rgb(0, 0, 255);

// The colours (without alpha: fringes are transparent) of the first and
// last vertices the window's draw list draws, in index order.
struct Span {
    // Both colours stay 0 when no list has vertices.
    ImU32 first = 0, last = 0;
    int vertices = 0;
};

// Runs one headless frame and looks at its draw lists. If several lists have vertices, the last of
// them decides the result.
template <class F>
Span paint(test::HeadlessImGui& imgui, F&& draw) {
    Span out;
    ImDrawData* data = imgui.frame([&](ImDrawList& list) {
        Painter p(&list, ImVec4(0, 0, 800, 600));
        draw(p);
    });
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* l = data->CmdLists[i];
        // An empty list has no first index to read.
        if (l->VtxBuffer.Size == 0) continue;
        // The lookup goes through the index buffer because vertices lie in the order they were
        // written, while the indices give the order they are drawn. The mask drops the alpha byte.
        out.first = l->VtxBuffer[l->IdxBuffer[0]].col & 0x00FFFFFF;
        out.last = l->VtxBuffer[l->IdxBuffer[l->IdxBuffer.Size - 1]].col & 0x00FFFFFF;
        out.vertices = l->VtxBuffer.Size;
    }
    return out;
}

TEST(Shapes, TheReservedSlotLiesBeneathWhatIsPaintedAfterIt) {
    test::HeadlessImGui imgui;
    test::ShapeRecording rec;
    const Span s = paint(imgui, [](Painter& p) {
        // The slot must be reserved before the card is painted; begin_slot later sends the arrow
        // back into it.
        p.reserve_slot();
        p.fill_rect(ImVec4(10, 10, 50, 50), kBlue);  // a card
        p.begin_slot();
        p.bezier(ImVec2(0, 0), ImVec2(30, 0), ImVec2(60, 90), ImVec2(90, 90), kRed, 1.2f);  // an arrow, later
        p.end_slot();
    });
    EXPECT_EQ(s.first, to_straight_u32(kRed) & 0x00FFFFFF);
    EXPECT_EQ(s.last, to_straight_u32(kBlue) & 0x00FFFFFF);
    const auto merged = rec.log.merged();
    // In merged order the arrow comes first, though it was painted second.
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].kind, ShapeKind::Bezier);
    EXPECT_EQ(merged[0].channel, 0);
    EXPECT_FLOAT_EQ(merged[0].width, 1.2f);
}

TEST(Shapes, StrokesStayInsideTheirRectangle) {
    test::HeadlessImGui imgui;
    ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
    imgui.frame([&](ImDrawList& list) {
        Painter p(&list, ImVec4(0, 0, 800, 600));
        // Only vertices from here on belong to the stroke; anything already in the list would
        // spoil the bounds.
        const int first = list.VtxBuffer.Size;
        p.stroke_rect_inside(ImVec4(100, 100, 200, 150), kRed, 8, 4);
        for (int i = first; i < list.VtxBuffer.Size; ++i) {
            const ImVec2 v = list.VtxBuffer[i].pos;
            lo = ImVec2(std::min(lo.x, v.x), std::min(lo.y, v.y));
            hi = ImVec2(std::max(hi.x, v.x), std::max(hi.y, v.y));
        }
    });
    // Anti-aliasing fringes reach half a pixel out.
    EXPECT_GE(lo.x, 100 - 0.51f);
    EXPECT_GE(lo.y, 100 - 0.51f);
    EXPECT_LE(hi.x, 200 + 0.51f);
    EXPECT_LE(hi.y, 150 + 0.51f);
    // The checks above would also pass for a stroke set too far in; this one makes it reach the
    // left edge.
    EXPECT_LT(lo.x, 101);
}

TEST(Shapes, DashesAlternateAlongThePath) {
    test::HeadlessImGui imgui;
    int solid = 0, dashed = 0;
    imgui.frame([&](ImDrawList& list) {
        Painter p(&list, ImVec4(0, 0, 800, 600));
        const std::vector<ImVec2> path{ImVec2(0, 0), ImVec2(90, 0)};
        int before = list.VtxBuffer.Size;
        p.polyline(path, kRed, 1.3f);
        solid = list.VtxBuffer.Size - before;
        before = list.VtxBuffer.Size;
        // A dash and its gap take 5 + 4 = 9, and 90 / 9 = 10. Each dash is a two-point line like
        // the solid one, so it costs the same number of vertices whatever its length.
        p.dashed_polyline(path, kRed, 1.3f, 5, 4);  // 10 dashes in 90
        dashed = list.VtxBuffer.Size - before;
    });
    EXPECT_EQ(dashed, solid * 10);
}

TEST(Shapes, ClipsNestAndTheRecordsCarryThem) {
    test::HeadlessImGui imgui;
    test::ShapeRecording rec;
    imgui.frame([&](ImDrawList& list) {
        Painter p(&list, ImVec4(10, 10, 300, 300));
        // The nested clip is cut by the outer one: left is max(0, 10) = 10, right min(100, 300) =
        // 100, bottom min(400, 300) = 300.
        p.push_clip(ImVec4(0, 0, 100, 400));
        p.fill_circle(ImVec2(50, 50), 3, kRed);
        p.pop_clip();
        p.fill_circle(ImVec2(50, 50), 3, kRed);
    });
    ASSERT_EQ(rec.log.shapes.size(), 2u);
    EXPECT_EQ(rec.log.shapes[0].clip.x, 10);
    EXPECT_EQ(rec.log.shapes[0].clip.z, 100);
    EXPECT_EQ(rec.log.shapes[0].clip.w, 300);
    // After pop_clip the outer right edge is back.
    EXPECT_EQ(rec.log.shapes[1].clip.z, 300);
}

TEST(Shapes, BezierSamplesRunFromStartToEnd) {
    const auto pts = bezier_points(ImVec2(0, 0), ImVec2(0, 50), ImVec2(100, 50), ImVec2(100, 100), 25);
    ASSERT_EQ(pts.size(), 25u);
    EXPECT_FLOAT_EQ(pts.front().x, 0);
    EXPECT_FLOAT_EQ(pts.back().y, 100);
    // Sample 12 of 0 to 24 lies at t = 0.5, where x = 0.375 * 100 + 0.125 * 100 = 50.
    EXPECT_FLOAT_EQ(pts[12].x, 50);  // symmetric curve: the middle sample is the middle
    EXPECT_FLOAT_EQ(pts[12].y, 50);
    const ImVec2 at = bezier_point(ImVec2(0, 0), ImVec2(10, 0), ImVec2(20, 0), ImVec2(30, 0), 0.6f);
    // The Bernstein weights at t = 0.6; the first point is at 0 and adds nothing, so x = 18.
    EXPECT_NEAR(at.x, 0.288f * 10 + 0.432f * 20 + 0.216f * 30, 1e-4);
    // Even a count of 0 gives two points, so callers have a start and an end.
    EXPECT_EQ(bezier_points(ImVec2(), ImVec2(), ImVec2(), ImVec2(), 0).size(), 2u);
}

TEST(Shapes, ABoxShadowIsLargerThanItsRectangleAndFaint) {
    test::HeadlessImGui imgui;
    test::ShapeRecording rec;
    ImVec2 lo(1e9f, 1e9f);
    imgui.frame([&](ImDrawList& list) {
        Painter p(&list, ImVec4(0, 0, 800, 600));
        p.box_shadow(ImVec4(100, 100, 200, 200), 12, ImVec2(0, 3), 12, 0, rgb(0, 0, 0));
        for (int i = 0; i < list.VtxBuffer.Size; ++i)
            lo = ImVec2(std::min(lo.x, list.VtxBuffer[i].pos.x), std::min(lo.y, list.VtxBuffer[i].pos.y));
    });
    EXPECT_LT(lo.x, 100);
    // The shadow is moved down by 3, so its own top is 103; vertices above that show the soft edge
    // reaching out.
    EXPECT_LT(lo.y, 103);
    ASSERT_EQ(rec.log.shapes.size(), 1u);
    EXPECT_EQ(rec.log.shapes[0].kind, ShapeKind::Shadow);
    // The record keeps the moved rectangle without the soft edge: 100 + 3 = 103.
    EXPECT_FLOAT_EQ(rec.log.shapes[0].min.y, 103);
    EXPECT_FLOAT_EQ(rec.log.shapes[0].width, 12);
}

}  // namespace
}  // namespace vandrel::gui
