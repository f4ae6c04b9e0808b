// Our widgets' pointer response: a press that arrives together with the
// pointer (a scripted click) still clicks, and an area laid over a widget
// later still takes the pointer from it.
#include "gui/interact.h"

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gui/visuals.h"
#include "settings/theme_catalog.h"
#include "support/ui_frames.h"

namespace vandrel {
namespace {

using test::Button;

TEST(Interact, APressArrivingWithThePointerClicksAndOverlaysStillWin) {
    test::UiFrames ui;
    gui::Response a, b, under, over;
    auto draw = [&] {
        ImGui::SetCursorScreenPos(ImVec2(10, 10));
        a = gui::interact(ImGui::GetID("a"), ImVec2(50, 20), gui::Sense::Click);
        ImGui::SetCursorScreenPos(ImVec2(100, 10));
        b = gui::interact(ImGui::GetID("b"), ImVec2(50, 20), gui::Sense::Click);
        ImGui::SetCursorScreenPos(ImVec2(200, 10));
        under = gui::interact(ImGui::GetID("under"), ImVec2(100, 30), gui::Sense::ClickAndDrag);
        over = gui::interact_rect(ImGui::GetID("over"), ImVec2(250, 15), ImVec2(270, 25), gui::Sense::Click);
    };
    ui.frame(draw);  // the window exists from now on
    ui.move_to(ImVec2(20, 20), draw);
    ASSERT_TRUE(a.hovered);
    // From a to b in the frame of the press.
    ui.mouse = ImVec2(120, 20);
    ui.press(Button::Primary, draw);
    ui.release(Button::Primary, draw);
    EXPECT_TRUE(b.clicked);
    EXPECT_FALSE(a.clicked);

    // Onto the widget, then onto the area laid over it: the area takes the click.
    ui.move_to(ImVec2(220, 20), draw);
    ui.move_to(ImVec2(260, 20), draw);
    ui.press(Button::Primary, draw);
    ui.release(Button::Primary, draw);
    EXPECT_TRUE(over.clicked);
    EXPECT_FALSE(under.clicked);
    // Straight onto the area with the press: the area again.
    ui.move_to(ImVec2(20, 20), draw);
    ui.mouse = ImVec2(262, 20);
    ui.press(Button::Primary, draw);
    ui.release(Button::Primary, draw);
    EXPECT_TRUE(over.clicked);
    EXPECT_FALSE(under.clicked);
}

// A tooltip beside the rectangle it describes: below it, or above it at the
// window's foot; never over it, with text or with content of any size.
TEST(Interact, TooltipsLeaveTheirRectangleUncovered) {
    test::UiFrames ui;
    struct Case {
        const char* name;
        ImVec2 min, max;
        bool below;
    };
    const Case cases[] = {
        {"top", ImVec2(300, 10), ImVec2(340, 40), true},
        {"foot", ImVec2(300, 560), ImVec2(340, 590), false},
        {"right edge", ImVec2(780, 200), ImVec2(800, 230), true},
    };
    for (const bool text : {true, false})
        for (const Case& c : cases) {
            auto draw = [&] {
                if (text) {
                    gui::tooltip_below(c.min, c.max, "Open a project\nin a new tab");
                } else {
                    gui::begin_tooltip_below(c.min, c.max);
                    for (int i = 0; i < 6; ++i) ImGui::TextUnformatted("a line of some length");
                    ImGui::EndTooltip();
                }
            };
            // The second frame places content whose size the first one measured.
            ui.frame(draw);
            ui.frame(draw);
            const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
            ASSERT_NE(tip, nullptr);
            const ImRect r = tip->Rect();
            SCOPED_TRACE(std::string(c.name) + (text ? " text" : " content"));
            EXPECT_GT(r.GetWidth(), 20.0f);
            EXPECT_FALSE(r.Overlaps(ImRect(c.min, c.max)));
            EXPECT_EQ(r.Min.y >= c.max.y, c.below);
            EXPECT_GE(r.Min.x, 0.0f);
            EXPECT_LE(r.Max.x, 800.0f);
            EXPECT_GE(r.Min.y, 0.0f);
            EXPECT_LE(r.Max.y, 600.0f);
        }
}


// A combo's list keeps a menu's margin from its border to its options'
// fills on every side, all six memory-limit options showing without a
// scroll, even when the window holding the combo has no padding (the
// settings dialog has none).
TEST(Interact, AComboListKeepsItsMarginAroundItsOptions) {
    test::UiFrames ui;  // its host window has no padding
    // The program's style: the list's sides follow the box's inner space.
    gui::apply_theme_visuals(theme_by_name({}, kDefaultThemeName), 14.0f);
    std::vector<ImRect> items;
    ImRect list;
    float scroll_max = -1;
    auto draw = [&] {
        items.clear();
        ImGui::SetCursorScreenPos(ImVec2(100, 100));
        ImGui::SetNextItemWidth(120);
        if (gui::begin_combo("##memory-limit", "No limit")) {
            for (const char* option : {"128 MB", "256 MB", "512 MB", "1 GB", "2 GB", "No limit"}) {
                ImGui::Selectable(option, false);
                items.emplace_back(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());  // the option's fill
            }
            list = ImGui::GetCurrentWindow()->Rect();
            scroll_max = ImGui::GetCurrentWindow()->ScrollMax.y;
            gui::end_combo();
        }
    };
    ui.frame(draw);
    ui.click(ImVec2(150, 108), test::Button::Primary, draw);
    for (int i = 0; i < 3; ++i) ui.frame(draw);  // measured, then shown
    ASSERT_EQ(items.size(), 6u);
    const float margin = gui::widget_style().menu_margin;
    EXPECT_NEAR(items.front().Min.y - list.Min.y, margin, 0.5f);
    EXPECT_NEAR(list.Max.y - items.back().Max.y, margin, 0.5f);
    for (const ImRect& row : items) {
        EXPECT_NEAR(row.Min.x - list.Min.x, margin, 0.5f);
        EXPECT_NEAR(list.Max.x - row.Max.x, margin, 0.5f);
    }
    for (std::size_t i = 1; i < items.size(); ++i) EXPECT_NEAR(items[i].Min.y, items[i - 1].Max.y, 0.5f) << "rows touch";
    EXPECT_LE(list.GetHeight(), gui::widget_style().combo_height);
    EXPECT_EQ(scroll_max, 0.0f);
}

}  // namespace
}  // namespace vandrel
