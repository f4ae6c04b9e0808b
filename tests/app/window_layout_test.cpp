// The main window's geometry without a window: dock clamps, hidden and
// animated docks, the Interactions area below the editor, the title bar's
// groups.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "workbench/window_layout.h"

namespace vandrel {
namespace {

// A window whose content area is `w` × `h`.
Box window_for_content(float w, float h) {
    return Box{0, 0, w + 2 * kContentInset, h + kTitleBarHeight + kStatusBarHeight};
}

Layout layout_with(float left, float right, float bottom) {
    Layout l = Layout::defaults();
    l.left.size = left;
    l.right.size = right;
    l.bottom.size = bottom;
    l.bottom.open = true;
    return l;
}

TEST(WindowLayout, SideDockClamps) {
    struct Case {
        float content_w, left, right, want_left, want_right;
    };
    const Case cases[] = {
        {1000, 100, 100, 180, 280},
        {1000, 2000, 2000, 450, 450},
        {1000, 260, 520, 260, 450},
        {400, 2000, 2000, 200, 300},  // the upper bounds' floors
        {400, 100, 100, 180, 280},
        {1000, std::nanf(""), std::numeric_limits<float>::infinity(), 180, 280},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.content_w << " " << c.left << " " << c.right);
        const WindowGeometry g = window_geometry(window_for_content(c.content_w, 600),
                                                 layout_with(c.left, c.right, 200), DockAnims{}, false);
        EXPECT_FLOAT_EQ(g.left_size, c.want_left);
        EXPECT_FLOAT_EQ(g.right_size, c.want_right);
        ASSERT_TRUE(g.left && g.right);
        EXPECT_FLOAT_EQ(g.left->panel.x1 - g.left->panel.x0, c.want_left);
        EXPECT_FLOAT_EQ(g.right->panel.x1 - g.right->panel.x0, c.want_right);
        // The editor column lies between the splitters.
        EXPECT_FLOAT_EQ(g.editor.x0, g.left->splitter.x1);
        EXPECT_FLOAT_EQ(g.editor.x1, g.right->splitter.x0);
    }
}

TEST(WindowLayout, BottomDockAtMost140InA200HighContentArea) {
    for (float stored : {0.0f, 100.0f, 260.0f, 5000.0f}) {
        const WindowGeometry g = window_geometry(window_for_content(1000, 200), layout_with(260, 520, stored),
                                                 DockAnims{}, false);
        ASSERT_TRUE(g.bottom);
        const float h = g.bottom->panel.y1 - g.bottom->panel.y0;
        EXPECT_LE(h, 140) << stored;
        EXPECT_GE(h, 120) << stored;
        EXPECT_FLOAT_EQ(g.bottom->panel.y1, g.content.y1);
        EXPECT_FLOAT_EQ(g.editor.y1, g.bottom->splitter.y0);
    }
}

TEST(WindowLayout, OpenDockWithoutPanelsTakesNoSpace) {
    Layout l = Layout::defaults();
    l.left.items.clear();
    EXPECT_TRUE(l.left.open);
    EXPECT_FALSE(dock_shown_target(l.left));
    // Its animation has run down to 0.
    const WindowGeometry g = window_geometry(Box{0, 0, 1280, 800}, l, DockAnims{0, 1, 0}, false);
    EXPECT_FALSE(g.left);
    EXPECT_FLOAT_EQ(g.editor.x0, g.content.x0);
}

TEST(WindowLayout, InteractionsBelowTheEditor) {
    Layout l = layout_with(260, 300, 200);
    l.bottom.open = false;
    l.interactions_below = true;
    const float H = 600;
    const WindowGeometry g = window_geometry(window_for_content(1000, H), l, DockAnims{1, 1, 0}, false);
    EXPECT_FALSE(g.right) << "the right dock takes no width";
    ASSERT_TRUE(g.below);
    EXPECT_FLOAT_EQ(g.below->panel.y1 - g.below->panel.y0, std::min(300.0f, 0.6f * H));
    EXPECT_FLOAT_EQ(g.editor.x1, g.content.x1);
    EXPECT_FLOAT_EQ(g.editor.y1, g.below->splitter.y0);
    // A tall stored size is capped at 0.6 × H.
    l.right.size = 450;
    const WindowGeometry tall = window_geometry(window_for_content(1000, 500), l, DockAnims{1, 1, 0}, false);
    ASSERT_TRUE(tall.below);
    EXPECT_FLOAT_EQ(tall.below->panel.y1 - tall.below->panel.y0, 300);
}

// The bottom dock and the Interactions below it never take the editor's
// room for its text (at 1280x800 they once left it 12 pixels), also while
// they slide in; a window too low for both at their least height gives the
// editor the rest. The parts stack without overlapping inside the content.
TEST(WindowLayout, StackedAreasLeaveTheEditorItsRoom) {
    struct Case {
        float window_w, window_h, right, bottom;
        DockAnims anims;
    };
    const Case cases[] = {
        {1280, 800, 520, 260, {1, 1, 1}},  {1280, 800, 2000, 2000, {1, 1, 1}}, {800, 600, 520, 260, {1, 1, 1}},
        {760, 480, 520, 260, {1, 1, 1}},   {760, 480, 2000, 2000, {1, 1, 1}},  {1280, 800, 520, 2000, {1, 0.5f, 0.3f}},
        {1280, 800, 2000, 260, {1, 0.2f, 1}}, {1920, 1200, 2000, 2000, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window_w << "x" << c.window_h << " right " << c.right << " bottom "
                                        << c.bottom << " anims " << c.anims.right << "," << c.anims.bottom);
        Layout l = layout_with(260, c.right, c.bottom);
        l.interactions_below = true;
        const WindowGeometry g = window_geometry(Box{0, 0, c.window_w, c.window_h}, l, c.anims, false);
        ASSERT_TRUE(g.below && g.bottom);
        const float H = g.content.y1 - g.content.y0;
        const float editor = g.editor.y1 - g.editor.y0;
        EXPECT_GE(editor, std::min(kEditorLeastHeight, H - 2 * kStackedLeastHeight - 2 * kSplitterThickness) - 0.01f);
        EXPECT_FLOAT_EQ(g.editor.y1, g.below->splitter.y0);
        EXPECT_FLOAT_EQ(g.below->panel.y1, g.bottom->splitter.y0);
        EXPECT_FLOAT_EQ(g.bottom->panel.y1, g.content.y1);
        EXPECT_GE(g.editor.y0, g.content.y0);
        // Fully shown, each keeps at least its least height.
        if (c.anims.right == 1 && c.anims.bottom == 1) {
            EXPECT_GE(g.below->panel.y1 - g.below->panel.y0, kStackedLeastHeight - 0.01f);
            EXPECT_GE(g.bottom->panel.y1 - g.bottom->panel.y0, kStackedLeastHeight - 0.01f);
        }
    }
    // With room to spare nothing gives way.
    Layout l = layout_with(260, 300, 200);
    l.interactions_below = true;
    const WindowGeometry g = window_geometry(window_for_content(1000, 900), l, DockAnims{1, 1, 1}, false);
    ASSERT_TRUE(g.below && g.bottom);
    EXPECT_FLOAT_EQ(g.below->panel.y1 - g.below->panel.y0, 300);
    EXPECT_FLOAT_EQ(g.bottom->panel.y1 - g.bottom->panel.y0, 200);
}

TEST(WindowLayout, FullscreenMovesTheMenuButtonToTheEdge) {
    const Layout l = Layout::defaults();
    EXPECT_FLOAT_EQ(window_geometry(Box{100, 0, 1380, 800}, l, DockAnims{}, false).menu_button.x0, 110);
    EXPECT_FLOAT_EQ(window_geometry(Box{100, 0, 1380, 800}, l, DockAnims{}, true).menu_button.x0, 104);
}

TEST(WindowLayout, ProjectTabsNeedMoreThan60Pixels) {
    const WindowGeometry g = window_geometry(Box{0, 0, 1280, 800}, Layout::defaults(), DockAnims{}, false);
    const TitleRightGroup t = title_right_group(g.title_inner, 120);
    EXPECT_FLOAT_EQ(t.right_toggle.x1, 1270);
    EXPECT_LT(t.left, t.run.x0);
    ASSERT_TRUE(project_tabs_space(g, t.left));
    EXPECT_FLOAT_EQ(project_tabs_space(g, t.left)->x0, g.menu_button.x1 + 6);
    EXPECT_FLOAT_EQ(project_tabs_space(g, t.left)->x1, t.left - 16);
    // Exactly 60 wide is not enough; 61 is.
    const float edge = g.menu_button.x1 + 6 + 60 + 16;
    EXPECT_FALSE(project_tabs_space(g, edge));
    EXPECT_TRUE(project_tabs_space(g, edge + 1));
}

TEST(WindowLayout, EasedDockWidths) {
    EXPECT_FLOAT_EQ(dock_ease(0), 0);
    EXPECT_FLOAT_EQ(dock_ease(0.5f), 0.875f);
    EXPECT_FLOAT_EQ(dock_ease(1), 1);
    EXPECT_FLOAT_EQ(dock_ease(std::nanf("")), 0);
    const WindowGeometry g =
        window_geometry(window_for_content(1000, 600), layout_with(260, 520, 200), DockAnims{0.5f, 1, 0}, false);
    ASSERT_TRUE(g.left);
    // The panel keeps its full width and slides in from the left.
    EXPECT_FLOAT_EQ(g.left->panel.x1 - g.left->panel.x0, 260);
    EXPECT_FLOAT_EQ(g.left->panel.x1 - g.content.x0, 0.875f * 260);
    EXPECT_FALSE(g.bottom);
}

}  // namespace
}  // namespace vandrel
