// The frames ImGui needs after a change: a popup opened in one frame is on
// screen after the frames LayoutSettle asks for, and a window where nothing
// changes asks for none.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "gui/settle.h"
#include "support/headless_imgui.h"

namespace vandrel::gui {
namespace {

// One frame of a window with a button whose press opens a popup (or a
// modal) with a few items.
struct Scene {
    bool open_now = false;
    bool modal = false;
    void frame() {
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::Button("menu");
        if (open_now) ImGui::OpenPopup("popup");
        open_now = false;
        const bool shown = modal ? ImGui::BeginPopupModal("popup", nullptr, ImGuiWindowFlags_AlwaysAutoResize)
                                 : ImGui::BeginPopup("popup");
        if (shown) {
            ImGui::TextUnformatted("first item");
            ImGui::TextUnformatted("second item");
            ImGui::EndPopup();
        }
        ImGui::End();
        ImGui::Render();
    }
};

bool popup_on_screen() {
    for (const ImGuiWindow* w : GImGui->Windows)
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active && !w->Hidden) return true;
    return false;
}

TEST(LayoutSettle, APopupOpenedInOneFrameIsShownByTheFramesAskedFor) {
    for (const bool modal : {false, true}) {
        test::HeadlessImGui imgui;
        imgui.bake({{kProportional, 14.0f}});
        Scene scene{.modal = modal};
        LayoutSettle settle;
        // Quiet frames first: once settled, nothing asks for more.
        int asked = 0;
        for (int i = 0; i < 20; ++i) {
            scene.frame();
            if (!settle.after_frame(*GImGui, 0)) break;
            ++asked;
        }
        EXPECT_LT(asked, 10);
        scene.frame();
        EXPECT_FALSE(settle.after_frame(*GImGui, 0)) << "an idle window asks for frames";

        // The click's frame opens the popup; only the frames settle asks for follow.
        scene.open_now = true;
        scene.frame();
        EXPECT_FALSE(popup_on_screen());  // ImGui shows it frames later
        int more = 0;
        while (settle.after_frame(*GImGui, 0) && more < 100) {
            ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
            scene.frame();
            ++more;
        }
        EXPECT_TRUE(popup_on_screen()) << (modal ? "modal" : "popup") << " after " << more << " frames";
        EXPECT_LT(more, 60);
        if (modal) {
            EXPECT_EQ(GImGui->DimBgRatio, 1.0f);  // the dimming faded in fully
        }
    }
}

TEST(LayoutSettle, OurOwnFocusMovingAsksForAFrame) {
    test::HeadlessImGui imgui;
    imgui.bake({{kProportional, 14.0f}});
    Scene scene;
    LayoutSettle settle;
    for (int i = 0; i < 20; ++i) {
        scene.frame();
        if (!settle.after_frame(*GImGui, 7)) break;
    }
    scene.frame();
    EXPECT_FALSE(settle.after_frame(*GImGui, 7));
    scene.frame();
    EXPECT_TRUE(settle.after_frame(*GImGui, 8));
}

}  // namespace
}  // namespace vandrel::gui
