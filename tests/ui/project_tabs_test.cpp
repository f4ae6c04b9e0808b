// The project tab strip drawn on its own on a headless ImGui context, read
// back from the draw lists: slot geometry, fills, separators, close buttons
// and titles; and driven with synthesized pointer input: clicks, middle
// clicks, drags and the What's New tab.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_projects.h"
#include "support/app_frames.h"
#include "support/workbench_geometry.h"
#include "ui/project_tabs.h"
#include "widgets/widgets.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using test::DrawnScene;
using test::DrawnShape;
using test::packed;

// Screen coordinates of the strip's box. kLeft is not 0, so any strip-relative x, such as
// new_button_x, needs kLeft added before it is compared with a drawn shape or used as a pointer
// position.
constexpr float kLeft = 100, kTop = 0, kBottom = 40, kMiddle = 20;

// Helpers change the pointer, button or width state held here and then draw a frame. The readers
// (fills, separators, close_glyph_near, dot_near) look only at last_, so after changing the App a
// test has to draw again before it reads.
class ProjectStrip : public test::AppFrames {
protected:
    void SetUp() override {
        AppFrames::SetUp();
        // Wide enough for the widest strip used here, 900 from kLeft, which ends at x = 1000.
        ImGui::GetIO().DisplaySize = ImVec2(1200, 800);
    }
    // One frame drawing only the strip, `width` wide from kLeft.
    DrawnScene strip(App& app) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse_;
        // Buttons are passed as held or not held. ImGui derives clicks and releases from the
        // change between two frames, so a press and its release need a frame each.
        for (int b = 0; b < 3; ++b) io.MouseDown[b] = down_[b];
        // The rebuild comes before NewFrame so that the fonts do not change while a frame is using
        // them.
        if (gui::FontSystem* fonts = gui::current_fonts()) fonts->rebuild_if_needed();
        ctx_.input().time = t_ += 1.0 / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("strip-host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
        // The result of show_project_tabs is applied after the strip has been drawn, so a frame
        // that switches or closes a tab still shows the old state. Tests draw one more frame to
        // see the effect.
        apply_project_strip(app, show_project_tabs(app, ctx_, Box{kLeft, kTop, kLeft + width_, kBottom}));
        ImGui::End();
        ImGui::Render();
        return last_ = test::read_scene(ImGui::GetDrawData());
    }
    // Draws three frames with the same input. ImGui works out hover partly from what earlier
    // frames laid out, so the first frame after a jump of the pointer or a new tab count may not
    // show the final state.
    DrawnScene settle(App& app) {
        strip(app);
        strip(app);
        return strip(app);
    }
    // Leaves the buttons as they are, so with one held this is a drag step.
    DrawnScene move(App& app, ImVec2 p) {
        mouse_ = p;
        return strip(app);
    }
    // Takes three frames: hover, press, release. The returned scene is that of the release frame.
    // Button 0 is left and 2 is middle.
    DrawnScene click(App& app, ImVec2 p, int button = 0) {
        move(app, p);
        down_[button] = true;
        strip(app);
        down_[button] = false;
        return strip(app);
    }
    // Press at `from`, move there in steps, release.
    void drag(App& app, ImVec2 from, ImVec2 to) {
        move(app, from);
        down_[0] = true;
        strip(app);
        // Eight equal steps, the last landing exactly on to.x; to.y is ignored. From 383 to 102
        // each step is about -35, so the strip sees a moving pointer and not a single jump.
        for (int k = 1; k <= 8; ++k)
            move(app, ImVec2(from.x + (to.x - from.x) * static_cast<float>(k) / 8, from.y));
        down_[0] = false;
        strip(app);
    }

    // An App with `n` tabs whose folders are named p0, p1, ... (only
    // records: no workspace is opened), the first current.
    std::unique_ptr<App> tabs(std::size_t n) {
        auto app = make();
        // make() may come with projects of its own; they are dropped so that slot i is always
        // folder p<i>.
        app->projects.clear();
        for (std::size_t i = 0; i < n; ++i)
            app->projects.push_back(Project{next_project_id(), root_ / ("p" + std::to_string(i)), {}, 0, nullptr});
        // Needs n of at least 1, or this index would refer to no tab.
        app->current_project = 0;
        return app;
    }
    // The expected width, worked out apart from project_strip_geometry: 34 px are kept free and a
    // slot is at most 200. At 600 wide, 4 slots give 566 / 4 = 141.5, while 2 slots give 283, cut
    // to 200. The count includes the What's New slot.
    float slot_width(std::size_t slots) const { return std::min(200.0f, (width_ - 34) / static_cast<float>(slots)); }
    ImVec2 slot_centre(std::size_t i, std::size_t slots) const {
        const float w = slot_width(slots);
        return ImVec2(kLeft + (static_cast<float>(i) + 0.5f) * w, kMiddle);
    }

    Color mix(const App& app, float dark, float light) const {
        const Theme& t = app.themes.theme;
        return mix_colors(UiColors::from_theme(t).window_fill, t.text, t.is_dark ? dark : light);
    }
    // Finds slot backgrounds by colour: the active tint, or the hover tint that the new-tab button
    // also uses. The mix fractions must match those the strip draws with, or the result is empty.
    // The height limit drops small shapes of the same colour.
    std::vector<DrawnShape> fills(const App& app, bool active) const {
        std::vector<DrawnShape> out;
        for (const DrawnShape& s : last_.shapes_of(packed(active ? mix(app, 0.085f, 0.07f) : mix(app, 0.045f, 0.04f))))
            if (s.height() > 20) out.push_back(s);
        return out;
    }
    // The outline colour alone does not identify a separator, so the size has to fit too: under 4
    // wide and between 10 and 18 high. Returns screen x centres in the scene's order.
    std::vector<float> separators(const App& app) const {
        std::vector<float> out;
        for (const DrawnShape& s : last_.shapes_of(packed(UiColors::from_theme(app.themes.theme).frame_outline)))
            if (s.width() < 4 && s.height() > 10 && s.height() < 18) out.push_back(s.centre().x);
        return out;
    }
    // Searches within each text, so the glyph is found even when it is drawn together with other
    // characters. Only x is compared.
    bool close_glyph_near(float x) const {
        for (const test::DrawnText& t : last_.texts)
            if (t.text.find(U'\uE5CD') != std::u32string::npos && std::abs(t.centre().x - x) < 6) return true;
        return false;
    }
    bool dot_near(const App& app, float x) const {
        for (const DrawnShape& s : last_.shapes_of(packed(app.themes.theme.modified)))
            if (std::abs(s.centre().x - x) < 2 && s.width() < 9) return true;
        return false;
    }

    // Tests set this before drawing; slot_width and slot_centre follow it.
    float width_ = 600;
    double t_ = 1;
    DrawnScene last_;
};

TEST_F(ProjectStrip, ThreeTabsAndWhatsNewInSixHundred) {
    auto app = tabs(3);
    app->whats_new_open = true;
    const ProjectStripGeometry g = project_strip_geometry(600, 3, true);
    // (600 - 34) / 4, as What's New takes a fourth slot. The four end at 566 and the button starts
    // 4 px later.
    EXPECT_FLOAT_EQ(g.slot_width, 141.5f);
    EXPECT_FLOAT_EQ(g.new_button_x, 570);

    settle(*app);
    auto active = fills(*app, true);
    ASSERT_EQ(active.size(), 1u);
    // The fill is inset by 1 px on each side of its slot: 101 to 240.5 for slot 0.
    EXPECT_NEAR(active[0].min.x, kLeft + 1, 0.6);
    EXPECT_NEAR(active[0].max.x, kLeft + 141.5 - 1, 0.6);
    app->current_project = 2;
    strip(*app);
    active = fills(*app, true);
    ASSERT_EQ(active.size(), 1u);
    EXPECT_NEAR(active[0].min.x, kLeft + 2 * 141.5 + 1, 0.6);

    // The new-tab button: hovered, it fills from L + 570, 28 wide.
    move(*app, ImVec2(kLeft + 570 + 14, kMiddle));
    const auto hovered = fills(*app, false);
    ASSERT_EQ(hovered.size(), 1u);
    EXPECT_NEAR(hovered[0].min.x, kLeft + 570, 0.6);
    EXPECT_NEAR(hovered[0].width(), 28, 1.1);  // less the anti-aliased fringe
}

TEST_F(ProjectStrip, ThirtyTabsNarrowAndStayInside) {
    auto app = tabs(30);
    app->current_project = 29;
    EXPECT_NEAR(project_strip_geometry(600, 30, false).slot_width, 18.87, 0.01);
    settle(*app);
    const auto active = fills(*app, true);
    ASSERT_EQ(active.size(), 1u);
    // The 30 slots fill the 566 px exactly, so the last fill ends at 100 + 566 - 1 = 665.
    EXPECT_NEAR(active[0].max.x, kLeft + 30 * (566.0 / 30) - 1, 0.6);
    for (const DrawnShape& s : last_.shapes) EXPECT_LE(s.max.x, kLeft + 600 + 0.5) << s.min.x;
    for (const test::DrawnText& t : last_.texts) EXPECT_LE(t.max.x, kLeft + 600 + 0.5);
}

TEST_F(ProjectStrip, AShortTitleIsCentredInItsSlot) {
    auto app = tabs(1);
    app->projects[0].folder = root_ / "ab";
    width_ = 900;
    settle(*app);
    const auto at = last_.centre_of(U"ab", ImVec4(kLeft, kTop, kLeft + 900, kBottom));
    ASSERT_TRUE(at);
    // One slot is capped at 200, so its centre is x = 200. A title centred in the whole 900 px
    // strip would be at 550.
    EXPECT_NEAR(at->x, kLeft + 100, 1.5);
    EXPECT_NEAR(at->y, kMiddle, 2.5);

    // A long one is cut with "…" after the close button's place.
    app->projects[0].folder = root_ / "a-project-folder-with-a-long-name-indeed-yes";
    // The slot is now 160 - 34 = 126 wide, too narrow for the name.
    width_ = 160;
    settle(*app);
    EXPECT_TRUE(last_.has_text(U"\u2026"));
    EXPECT_FALSE(last_.has_text(U"indeed"));
}

TEST_F(ProjectStrip, CloseButtonsAndModifiedDots) {
    struct Case {
        const char* name;
        std::size_t tabs;
        bool folder, document, modified, hover;
        bool close, dot;
    };
    // A close button needs a hovered slot and something to close: a document, a folder or a second
    // tab. The modified dot uses the same place and gives way to the button on hover. Rows with
    // modified set must also set document, since the typing goes into documents[0].
    const Case cases[] = {
        {"one empty tab", 1, false, false, false, true, false, false},
        {"with a document", 1, false, true, false, true, true, false},
        {"with a folder", 1, true, false, false, true, true, false},
        {"a second tab", 2, false, false, false, true, true, false},
        {"with a document, not hovered", 1, false, true, false, false, false, false},
        {"unsaved, not hovered", 1, false, true, true, false, false, true},
        {"unsaved, hovered", 1, false, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = tabs(c.tabs);
        // tabs() gives each project a folder, which alone would bring the close button.
        for (Project& p : app->projects) p.folder.reset();
        if (c.folder) app->projects[0].folder = root_ / "f";
        if (c.document) new_untitled_document(*app);
        if (c.modified) test::type_at_end(*app->docs.documents[0], "x");
        mouse_ = c.hover ? slot_centre(0, c.tabs) : ImVec2(-1000, -1000);
        settle(*app);
        EXPECT_EQ(close_glyph_near(kLeft + 16), c.close);
        EXPECT_EQ(dot_near(*app, kLeft + 16), c.dot);
    }
}

TEST_F(ProjectStrip, NoSeparatorBesideTheActiveOrHoveredSlotOrAfterTheLast) {
    struct Case {
        const char* name;
        std::size_t tabs, current;
        bool whats_new;
        int hover;  // slot, -1 none
        std::vector<int> after;  // slots followed by a separator
    };
    // A separator follows slot i only if a slot comes after it and neither of the two is active or
    // hovered. For "four, last hovered", slot 0 is active and slot 3 hovered, which rules out the
    // lines after 0 and 2 and leaves {1}.
    const Case cases[] = {
        {"first active", 3, 0, false, -1, {1}},
        {"middle active", 3, 1, false, -1, {}},
        {"four, first active", 4, 0, false, -1, {1, 2}},
        {"four, third hovered", 4, 0, false, 2, {}},
        {"four, last hovered", 4, 0, false, 3, {1}},
        {"What's New after the tabs", 3, 0, true, -1, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = tabs(c.tabs);
        app->current_project = c.current;
        app->whats_new_open = c.whats_new;
        const std::size_t slots = c.tabs + (c.whats_new ? 1 : 0);
        mouse_ = c.hover >= 0 ? slot_centre(static_cast<std::size_t>(c.hover), slots) : ImVec2(-1000, -1000);
        settle(*app);
        std::vector<int> got;
        // A separator sits on a slot boundary, so the rounded quotient is the number of slots to
        // its left. With four slots, x = 383 gives 283 / 141.5 = 2, so it follows slot 1.
        for (float x : separators(*app))
            got.push_back(static_cast<int>(std::lround((x - kLeft) / slot_width(slots))) - 1);
        EXPECT_EQ(got, c.after);
    }
}

TEST_F(ProjectStrip, ANarrowStripAndOddPointersStayDefined) {
    // Slot width 0: the drag slot comes from ±inf or NaN.
    EXPECT_EQ(project_drag_slot(130, 100, 0, 3), 2u);
    EXPECT_EQ(project_drag_slot(90, 100, 0, 3), 0u);
    EXPECT_EQ(project_drag_slot(100, 100, 0, 3), 0u);
    EXPECT_EQ(project_drag_slot(std::numeric_limits<float>::quiet_NaN(), 100, 50, 3), 0u);
    // The quotient is about 2e28, beyond any integer type, so it has to be clamped before it is
    // converted.
    EXPECT_EQ(project_drag_slot(1e30f, 100, 50, 3), 2u);
    EXPECT_EQ(project_drag_slot(130, 100, 50, 0), 0u);

    auto app = tabs(3);
    app->whats_new_open = true;
    // Less than the 34 px kept free, so nothing is left for the slots.
    width_ = 30;
    settle(*app);
    drag(*app, ImVec2(kLeft + 1, kMiddle), ImVec2(kLeft + 29, kMiddle));
    click(*app, ImVec2(kLeft + 5, kMiddle), 2);
    // Which slot the middle click hits is left open: it may close one tab or none, but the current
    // index must stay valid.
    EXPECT_GE(app->projects.size(), 2u);
    EXPECT_LT(app->current_project, app->projects.size());
}

// ---------------------------------------------------------------------------
// Pointer input
// ---------------------------------------------------------------------------

TEST_F(ProjectStrip, DraggingTheSecondTabToTheFarLeft) {
    auto app = tabs(3);
    new_untitled_document(*app);  // the first tab's live document
    // Tabs are followed by id, because their indices change with the drag.
    const std::uint64_t first = app->projects[0].id, second = app->projects[1].id;
    const std::uint64_t doc = app->docs.documents[0]->doc_id;
    settle(*app);
    // The press makes the second tab current, so the first tab's document moves from app->docs
    // into its Project record before the order changes.
    drag(*app, slot_centre(1, 3), ImVec2(kLeft + 2, kMiddle));
    ASSERT_EQ(app->projects.size(), 3u);
    EXPECT_EQ(app->projects[0].id, second);
    EXPECT_EQ(app->current_project, 0u) << "the dragged tab is current";
    EXPECT_EQ(app->projects[1].id, first);
    ASSERT_EQ(app->projects[1].documents.size(), 1u) << "the old current tab keeps its documents";
    EXPECT_EQ(app->projects[1].documents[0]->doc_id, doc);
}

TEST_F(ProjectStrip, DraggingPastWhatsNewMakesTheTabTheLastProjectTab) {
    auto app = tabs(3);
    app->whats_new_open = true;
    const std::uint64_t first = app->projects[0].id;
    settle(*app);
    // 3.6 slots in lies over What's New, slot 3; the dragged tab must stop at slot 2.
    drag(*app, slot_centre(0, 4), ImVec2(kLeft + 3.6f * slot_width(4), kMiddle));
    ASSERT_EQ(app->projects.size(), 3u);
    EXPECT_EQ(app->projects[2].id, first);
    EXPECT_EQ(app->current_project, 2u);
}

TEST_F(ProjectStrip, MiddleClicksAndCloseButtons) {
    auto app = tabs(3);
    const std::uint64_t current = app->projects[0].id, second = app->projects[1].id;
    settle(*app);
    click(*app, slot_centre(2, 3), 2);
    ASSERT_EQ(app->projects.size(), 2u) << "a middle click closes the background tab";
    EXPECT_EQ(app->projects[app->current_project].id, current);

    // A click on a close button closes that tab and switches to nothing.
    move(*app, slot_centre(1, 2));
    // With two tabs left, slots are 200 wide, so slot 1 starts at x = 300 and its button is at
    // 316. The pointer is moved into the slot first because the button shows only on hover.
    click(*app, ImVec2(kLeft + slot_width(2) + 16, kMiddle));
    ASSERT_EQ(app->projects.size(), 1u);
    EXPECT_EQ(app->projects[0].id, current);
    EXPECT_NE(app->projects[0].id, second);

    // A plain click switches.
    app->projects.push_back(Project{next_project_id(), root_ / "q", {}, 0, nullptr});
    settle(*app);
    click(*app, slot_centre(1, 2));
    EXPECT_EQ(app->current_project, 1u);
}

TEST_F(ProjectStrip, WhatsNewTab) {
    auto app = tabs(2);
    app->whats_new_open = true;
    settle(*app);
    click(*app, slot_centre(2, 3));
    EXPECT_TRUE(app->docs.whats_new_centred);
    // fills reads the latest frame, and the click's last frame was drawn before its result was
    // applied.
    strip(*app);
    const auto active = fills(*app, true);
    ASSERT_EQ(active.size(), 1u);
    EXPECT_GT(active[0].min.x, kLeft + 2 * slot_width(3)) << "the What's New slot is the active one";
    click(*app, slot_centre(2, 3), 2);
    EXPECT_FALSE(app->whats_new_open);
    EXPECT_FALSE(app->docs.whats_new_centred);
    // Clicking a project tab takes the centre back.
    app->whats_new_open = true;
    app->docs.whats_new_centred = true;
    settle(*app);
    click(*app, slot_centre(1, 3));
    EXPECT_FALSE(app->docs.whats_new_centred);
    EXPECT_EQ(app->current_project, 1u);
}

TEST_F(ProjectStrip, TheNewTabMenuTogglesAndLeavesOutOpenFolders) {
    auto app = tabs(1);
    const fs::path open = root_ / "p0";
    for (int i = 0; i < 14; ++i) app->recents.projects.push_back({root_ / ("r" + std::to_string(i)), 0});
    // The open folder goes first in the list, so the limit of ten must count after it is left out:
    // r0 to r9 remain. Counting it would lose r9.
    app->recents.projects.insert(app->recents.projects.begin(), {open, 0});
    settle(*app);
    const ImVec2 button(kLeft + project_strip_geometry(width_, 1, false).new_button_x + 14, kMiddle);
    click(*app, button);
    strip(*app);
    // Scene text is matched without spaces, here and for "OpenFolder".
    EXPECT_TRUE(last_.has_text(U"RECENTPROJECTS"));
    // Searches only below the strip, because the tab's own title is also p0.
    EXPECT_FALSE(last_.centre_of(U"p0", ImVec4(0, kBottom, 2000, 2000))) << "open in a tab";
    EXPECT_TRUE(last_.has_text(U"r9"));
    EXPECT_FALSE(last_.has_text(U"r10")) << "ten at most";
    EXPECT_TRUE(last_.has_text(U"OpenFolder\u2026"));
    // A second click on the button closes it.
    click(*app, button);
    strip(*app);
    EXPECT_FALSE(last_.has_text(U"RECENTPROJECTS"));
}

// In the whole window, the strip sits in the title bar and takes its clicks.
class StripInWindow : public test::WorkbenchFrames {};

TEST_F(StripInWindow, AMiddleClickOnTheTabInTheTitleBarClosesTheProject) {
    auto app = make();
    app->open_folder(root_);
    for (int i = 0; i < 5; ++i) step(*app);
    const WindowGeometry g = test::default_workbench(1400, 900, app->layout);
    // The strip starts 6 px after the menu button; 100 px further is the middle of a 200 px slot.
    const ImVec2 p(g.menu_button.x1 + 6 + 100, (g.title_bar.y0 + g.title_bar.y1) / 2);
    move(*app, p);
    click(*app, p, 2);
    step(*app);
    EXPECT_FALSE(app->workspace);
    // Closing the only project leaves one tab without a workspace, so the list does not become
    // empty.
    EXPECT_EQ(app->projects.size(), 1u);
}

}  // namespace
}  // namespace vandrel
