// The hover popups on a headless ImGui context: the value's text wraps at
// the popup width in token colours, and the struct popup lays out its name
// and one row per field under the value.
#include "visualizer/value_popup.h"

#include <gtest/gtest.h>

#include "settings/theme_catalog.h"
#include "support/headless_imgui.h"
#include "visualizer/fixture_recording.h"
#include "visualizer/value_text.h"
#include "visualizer/viz_values.h"

namespace vandrel {
namespace {

using namespace test;

class ValuePopup : public ::testing::Test {
protected:
    void SetUp() override {
        imgui_.bake({{gui::kMonospace, 12.5f}, {"semibold", 12.5f}});
        theme_ = theme_by_name({}, kDefaultThemeName);
    }

    // One frame with a window that the body draws into; the window's content height.
    template <class F>
    float frame(F&& body) {
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&px, &w, &h);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("popup", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
        const float top = ImGui::GetCursorPosY();
        body();
        const float height = ImGui::GetCursorPosY() - top;
        ImGui::End();
        ImGui::EndFrame();
        return height;
    }

    test::HeadlessImGui imgui_;
    Theme theme_;
};

TEST_F(ValuePopup, LongValuesWrapAtThePopupWidth) {
    VizRecording r;
    std::string long_text = "\"";
    for (int i = 0; i < 40; ++i) long_text += "ab ";
    long_text += "\"";
    const std::string text = value_racket_text(r, prim(long_text, "str"), 0, 90);
    const gui::LayoutJob job = value_tooltip_job(text, theme_);
    EXPECT_EQ(job.text.size(), 91u);
    const gui::Galley g = gui::layout(job);
    EXPECT_GT(g.rows.size(), 1u);
    EXPECT_LE(g.width, 420.0f);
    for (const gui::LayoutSection& s : job.sections) EXPECT_EQ(s.format.font, (gui::FontId{"monospace", 12.5f}));
    // An empty text still gives a row to stand on.
    EXPECT_EQ(gui::layout(value_tooltip_job("", theme_)).rows.size(), 1u);
}

TEST_F(ValuePopup, StructPopupShowsTheValueThenTheNameAndOneRowPerField) {
    const VizRecording tree = load_viz_fixture("tree").recording;
    const VizObject& root = *tree.object_at(1, 1);
    const float value_only = frame([&] { show_value_popup(tree, ref(1), 1, theme_); });
    const float with_fields = frame([&] { show_struct_popup(tree, ref(1), 1, theme_, root); });
    EXPECT_GT(value_only, 0.0f);
    // Four more lines under the value: the name and three fields.
    EXPECT_GT(with_fields, value_only + 4 * 12.0f);
}

}  // namespace
}  // namespace vandrel
