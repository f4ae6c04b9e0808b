// Our widgets' pointer response: a press that arrives together with the
// pointer (a scripted click) still clicks, and an area laid over a widget
// later still takes the pointer from it.
#include "gui/interact.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vandrel
