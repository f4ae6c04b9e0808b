// The dock frame drawn on a headless ImGui context with a test App: the
// empty dock, the shown tab, icon and labelled tabs, terminal tabs and
// their closing, focus, drags and the tab menu's moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_frames.h"
#include "ui/docks.h"
#include "ui/widgets.h"

namespace vandrel {
namespace {

using test::DrawnScene;
using test::packed;

class DockFrame : public test::AppFrames {
protected:
    void SetUp() override {
        AppFrames::SetUp();
        ImGui::GetIO().DisplaySize = ImVec2(1400, 900);
        app_ = make();
    }
    // One frame drawing only the dock on `side` in a `width` × 500 area at (10, 10).
    DrawnScene dock_frame(DockSide side, float width) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse_;
        for (int b = 0; b < 3; ++b) io.MouseDown[b] = down_[b];
        if (gui::FontSystem* fonts = gui::current_fonts()) fonts->rebuild_if_needed();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        ctx_.input().time = t_ += 1.0 / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(width, 500));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("dock-host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        show_dock(*app_, ctx_, side);
        ImGui::End();
        ImGui::Render();
        return last_ = test::read_scene(ImGui::GetDrawData());
    }
    DrawnScene settle(DockSide side, float width) {
        dock_frame(side, width);
        return dock_frame(side, width);
    }
    void click(DockSide side, float width, ImVec2 p, int button = 0) {
        mouse_ = p;
        dock_frame(side, width);
        dock_frame(side, width);
        down_[button] = true;
        dock_frame(side, width);
        down_[button] = false;
        dock_frame(side, width);
    }
    // Text drawn in the header band (the top 40 of the dock).
    bool header_has(std::u32string_view text) const {
        for (const test::DrawnText& t : last_.texts_with(text))
            if (t.max.y < 10 + kDockHeaderHeight) return true;
        return false;
    }
    bool body_has(std::u32string_view text) const {
        for (const test::DrawnText& t : last_.texts_with(text))
            if (t.min.y > 10 + kDockHeaderHeight) return true;
        return false;
    }
    bool header_selected_fill() const {
        const UiColors ui = UiColors::from_theme(app_->themes.theme);
        for (const test::DrawnShape& s : last_.shapes_of(packed(ui.open_fill)))
            if (s.max.y < 10 + kDockHeaderHeight) return true;
        return false;
    }

    std::unique_ptr<App> app_;
    double t_ = 1;
    DrawnScene last_;
};

TEST_F(DockFrame, AnEmptyDockDrawsOnlyEmptyPanel) {
    app_->layout.bottom.items.clear();
    settle(DockSide::Bottom, 600);
    EXPECT_TRUE(last_.has_text(U"Empty panel"));
    EXPECT_FALSE(last_.has_text(U"\uE145")) << "no New Terminal Here";
    const UiColors ui = UiColors::from_theme(app_->themes.theme);
    EXPECT_TRUE(last_.shapes_of(packed(ui.separator)).empty()) << "no header line";
}

TEST_F(DockFrame, ActiveBeyondTheTabsShowsTheFirstBodyAndNoSelectedTab) {
    app_->layout.right.items = {PanelKind::Stepper, PanelKind::Tests};
    app_->layout.right.active = 9;
    settle(DockSide::Right, 600);
    EXPECT_TRUE(body_has(U"Stepper"));
    EXPECT_FALSE(body_has(U"Tests"));
    EXPECT_FALSE(header_selected_fill());
    app_->layout.right.active = 1;
    settle(DockSide::Right, 600);
    EXPECT_TRUE(body_has(U"Tests"));
    EXPECT_TRUE(header_selected_fill());
}

TEST_F(DockFrame, LeftDockUsesIconTabsAndHasNoNewTerminal) {
    settle(DockSide::Left, 1200);
    EXPECT_FALSE(header_has(U"Outline"));
    EXPECT_FALSE(header_has(U"Search"));
    EXPECT_TRUE(header_has(U"\uE8DE")) << "the Outline glyph";
    EXPECT_FALSE(last_.has_text(U"\uE145"));
    // The shown tab's glyph in the accent colour.
    bool accent = false;
    for (const test::DrawnText& t : last_.texts_with(panel_glyph(PanelKind::Files) == "\uE2C7" ? U"\uE2C7" : U"?"))
        accent |= t.colour == packed(accent_color(app_->themes.theme));
    EXPECT_TRUE(accent);
}

TEST_F(DockFrame, CrowdedRightDockLabelsOnlyTheShownAndTerminalTabs) {
    app_->terminals.push_back({nullptr, 42, false});
    app_->layout.right.items.push_back(PanelKind::terminal(42));
    app_->layout.right.active = 1;  // Stepper
    settle(DockSide::Right, 330);
    EXPECT_TRUE(header_has(U"Stepper"));
    EXPECT_TRUE(header_has(U"Terminal"));
    EXPECT_FALSE(header_has(U"Interactions"));
    EXPECT_FALSE(header_has(U"Tests"));
    EXPECT_TRUE(last_.has_text(U"\uE145")) << "New Terminal Here";
    settle(DockSide::Right, 1300);
    for (const char32_t* t : {U"Interactions", U"Stepper", U"Visualizer", U"Tests", U"Macro", U"Terminal"})
        EXPECT_TRUE(header_has(t)) << std::u32string(t).size();
}

TEST_F(DockFrame, OnlyTerminalTabsClose) {
    app_->terminals.push_back({nullptr, 42, false});
    app_->layout.bottom = {true, 260, {PanelKind::terminal(42)}, 0};
    app_->layout.right.items = {PanelKind::Interactions, PanelKind::Stepper};
    settle(DockSide::Right, 800);
    // A middle click on another tab does nothing.
    const auto inter = last_.centre_of(U"Interactions");
    ASSERT_TRUE(inter);
    click(DockSide::Right, 800, *inter, 2);
    EXPECT_EQ(app_->layout.right.items.size(), 2u);
    // The terminal's tab, shown: a middle click ends it and closes the emptied dock.
    settle(DockSide::Bottom, 800);
    EXPECT_TRUE(last_.has_text(U"\uE5CD")) << "the close glyph of the shown terminal tab";
    const auto term = last_.centre_of(U"Terminal");
    ASSERT_TRUE(term);
    click(DockSide::Bottom, 800, *term, 2);
    EXPECT_TRUE(app_->terminals.empty());
    EXPECT_TRUE(app_->layout.bottom.items.empty());
    EXPECT_FALSE(app_->layout.bottom.open);
}

TEST_F(DockFrame, ClickingATerminalTabAsksForItsFocus) {
    app_->terminals.push_back({nullptr, 7, false});
    app_->layout.right.items.push_back(PanelKind::terminal(7));
    settle(DockSide::Right, 1300);
    const auto term = last_.centre_of(U"Terminal");
    ASSERT_TRUE(term);
    mouse_ = *term;
    dock_frame(DockSide::Right, 1300);
    dock_frame(DockSide::Right, 1300);
    down_[0] = true;
    dock_frame(DockSide::Right, 1300);
    down_[0] = false;
    dock_frame(DockSide::Right, 1300);
    EXPECT_EQ(app_->layout.right.active, app_->layout.right.items.size() - 1);
    EXPECT_TRUE(app_->terminals[0].focus_pending);
}

TEST_F(DockFrame, DraggingADockTabChangesNothing) {
    settle(DockSide::Right, 1300);
    const Layout before = app_->layout;
    const auto tests = last_.centre_of(U"Tests");
    ASSERT_TRUE(tests);
    mouse_ = *tests;
    dock_frame(DockSide::Right, 1300);
    down_[0] = true;
    dock_frame(DockSide::Right, 1300);
    for (float dx : {10.0f, 60.0f, -200.0f}) {
        mouse_ = ImVec2(tests->x + dx, tests->y);
        dock_frame(DockSide::Right, 1300);
    }
    down_[0] = false;
    dock_frame(DockSide::Right, 1300);
    EXPECT_EQ(app_->layout.right.items, before.right.items);
}

TEST_F(DockFrame, MoveToBottomFromTheTabMenu) {
    app_->layout.right.active = 4;  // Macros, the last
    settle(DockSide::Right, 1300);
    const auto macros = last_.centre_of(U"Macro Stepper");
    ASSERT_TRUE(macros);
    click(DockSide::Right, 1300, *macros, 1);
    dock_frame(DockSide::Right, 1300);
    const auto item = last_.centre_of(U"Move to Bottom Panel");
    ASSERT_TRUE(item);
    click(DockSide::Right, 1300, *item);
    const DockState& bottom = app_->layout.bottom;
    ASSERT_FALSE(bottom.items.empty());
    EXPECT_EQ(bottom.items.back(), PanelKind(PanelKind::Macros));
    EXPECT_EQ(bottom.active, bottom.items.size() - 1);
    EXPECT_TRUE(bottom.open);
    EXPECT_LT(app_->layout.right.active, app_->layout.right.items.size());
}

}  // namespace
}  // namespace vandrel
