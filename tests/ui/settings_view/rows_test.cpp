// The settings row and its layout: the label column's width in wide and
// narrow page columns, the control against the right edge, the help line
// left out when empty, the separator; and the optional-path rule.
#include "ui/settings_view/rows.h"

#include <gtest/gtest.h>

#include "settings/theme_catalog.h"
#include "gui/visuals.h"
#include "support/ui_frames.h"
#include "ui/settings_view/controls.h"

namespace vandrel {
namespace {

using test::DrawnScene;
using test::packed;

TEST(OptionalPath, BlankTextIsAbsentAnyOtherIsKeptAsTyped) {
    struct Case {
        const char* text;
        std::optional<std::string> setting;
    };
    for (const Case& c : {Case{" /opt/racket ", " /opt/racket "}, Case{"   ", std::nullopt}, Case{"", std::nullopt},
                          Case{"\t\u00a0", std::nullopt}, Case{"/usr/bin/racket", "/usr/bin/racket"},
                          Case{"bad\xff", "bad\xff"}})
        EXPECT_EQ(optional_path_from_text(c.text), c.setting) << c.text;
}

class Rows : public ::testing::Test {
protected:
    Rows() : theme(theme_by_name({}, kDefaultThemeName)) {
        ui.imgui.bake({{gui::kProportional, 12}, {"semibold", 15}});
        ui.frame([] {});
    }

    // Rows drawn in a page column `width` wide whose left edge is at x = 20.
    DrawnScene column(float width, const std::function<void()>& rows) {
        return ui.frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(20, 10));
            ImGui::BeginChild("column", ImVec2(width, 560));
            rows();
            ImGui::EndChild();
        });
    }

    test::UiFrames ui;
    Theme theme;
};

constexpr const char* kLongHelp =
    "A help text long enough to wrap inside the label column more than once, however wide the column is made";

TEST_F(Rows, LabelColumnIsAvailableLess200ButNeverUnder160) {
    EXPECT_EQ(label_column_width(604), 404);
    EXPECT_EQ(label_column_width(300), 160);
    const ImU32 help_colour = packed(theme.text_placeholder);
    for (auto [width, label_w] : {std::pair{604.0f, 404.0f}, std::pair{300.0f, 160.0f}}) {
        bool on = false;
        const DrawnScene s = column(width, [&] {
            settings_row(theme, "Vim mode", kLongHelp, [&](ControlArea& area) { bool_switch(area, theme, "s", on); });
        });
        // The help wraps at the label column, on several rows.
        float right = 0, top = 1e9f, bottom = 0;
        for (const test::DrawnText& t : s.texts)
            if (t.colour == help_colour) {
                right = std::max(right, t.max.x);
                top = std::min(top, t.min.y);
                bottom = std::max(bottom, t.max.y);
            }
        EXPECT_LE(right, 20 + label_w + 0.5f) << width;
        EXPECT_GT(right, 20 + label_w - 60) << width;
        EXPECT_GT(bottom - top, 20) << width;
        // The switch sits against the column's right edge, centred on the row.
        const auto tracks = s.shapes_of(packed(UiColors::from_theme(theme).active_fill));
        ASSERT_EQ(tracks.size(), 1u) << width;
        EXPECT_NEAR(tracks[0].max.x, 20 + width, 1.01) << width;
        EXPECT_NEAR(tracks[0].width(), 36, 1.01);  // the opaque part, inside the anti-aliased rim
        // The separator runs the column's whole width.
        const auto lines = s.shapes_of(packed(UiColors::from_theme(theme).separator));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NEAR(lines[0].width(), width, 0.6);
        EXPECT_NEAR(lines[0].height(), 1, 0.01);
    }
}

TEST_F(Rows, AnEmptyHelpLeavesTheLineOutAndTheRowOneControlHigh) {
    bool a = false, b = false;
    const DrawnScene s = column(604, [&] {
        settings_row(theme, "Line numbers", "", [&](ControlArea& area) { bool_switch(area, theme, "a", a); });
        settings_row(theme, "Highlight current line", "", [&](ControlArea& area) { bool_switch(area, theme, "b", b); });
    });
    EXPECT_TRUE(s.shapes_of(packed(theme.text_placeholder)).empty());
    for (const test::DrawnText& t : s.texts) EXPECT_NE(t.colour, packed(theme.text_placeholder));
    const auto lines = s.shapes_of(packed(UiColors::from_theme(theme).separator));
    ASSERT_EQ(lines.size(), 2u);
    // 4 px, a row as high as the standard widget height, the item spacing, 6
    // px, the line, 2 px: one row from line to line.
    const float row_h = gui::widget_style().interact_size[1];
    const float gap = lines[1].min.y - lines[0].min.y;
    EXPECT_NEAR(gap, 2 + 4 + row_h + ImGui::GetStyle().ItemSpacing.y + 6, 1.01);
}

}  // namespace
}  // namespace vandrel
