// The bracket colour block: which preset is selected, what one frame of the
// list row does to the stored colours, and the "+ Add" button's presence
// when drawn.
#include "ui/settings_view/bracket_colors.h"

#include <gtest/gtest.h>

#include "settings/theme_catalog.h"
#include "support/ui_frames.h"
#include "widgets/widgets.h"

namespace vandrel {
namespace {

using test::Button;
using test::DrawnScene;

using Texts = std::vector<std::string>;

// Which of "Theme" and the presets the stored list selects.
std::vector<std::string> selected(const Texts& stored) {
    std::vector<std::string> out;
    if (stored.empty()) out.push_back("Theme");
    for (const BracketPreset& p : bracket_presets())
        if (preset_selected(p, stored)) out.push_back(std::string(p.name));
    return out;
}

TEST(BracketPresets, SelectionComparesTextsIgnoringAsciiCase) {
    ASSERT_EQ(bracket_presets().size(), 6u);
    EXPECT_EQ(selected({"#FFD700", "#DA70D6", "#179FFF"}), Texts{"Classic"});
    EXPECT_EQ(selected({"#ffd700", "#da70d6", "#179fff"}), Texts{"Classic"});
    EXPECT_EQ(selected({"#FFD700", "#DA70D6", "#179FFE"}), Texts{});
    EXPECT_EQ(selected({"#FFD700", "#DA70D6"}), Texts{});
    EXPECT_EQ(selected({}), Texts{"Theme"});
    EXPECT_EQ(selected({"#9da5b4", "#7F848E", "#5c6370"}), Texts{"Mono"});
    // Texts are compared, not colours: "#FD0" is not "#FFDD00".
    EXPECT_EQ(selected({"#FD0", "#DA70D6", "#179FFF"}), Texts{});
}

class BracketListFrame : public ::testing::Test {
protected:
    BracketListFrame() : theme(theme_by_name({}, kDefaultThemeName)) {}
    Theme theme;
};

TEST_F(BracketListFrame, RemovalIsOfferedForTwoOrMoreColours) {
    EXPECT_FALSE(BracketList::start(theme, {"#112233"}).removable);
    EXPECT_TRUE(BracketList::start(theme, {"#112233", "#445566"}).removable);
    ASSERT_GT(theme.rainbow.size(), 1u);
    EXPECT_TRUE(BracketList::start(theme, {}).removable);
    Theme single = theme;
    single.rainbow = {rgb(1, 2, 3)};
    EXPECT_FALSE(BracketList::start(single, {}).removable);
}

TEST_F(BracketListFrame, FrameOperations) {
    const Texts seven = {"#000001", "#000002", "#000003", "#000004", "#000005", "#000006", "#000007"};
    {  // Seven colours offer "+ Add", which appends the accent colour.
        BracketList list = BracketList::start(theme, seven);
        ASSERT_TRUE(list.can_add());
        list.add(theme);
        Texts stored = seven;
        list.write_back(stored);
        ASSERT_EQ(stored.size(), 8u);
        EXPECT_EQ(stored.back(), color_to_rrggbb(accent_color(theme)));
        EXPECT_FALSE(BracketList::start(theme, stored).can_add());
    }
    {  // Removing one of eight offers "+ Add" again in the same frame.
        Texts eight = seven;
        eight.push_back("#000008");
        BracketList list = BracketList::start(theme, eight);
        EXPECT_FALSE(list.can_add());
        list.remove = 7;
        list.apply_removal();
        EXPECT_TRUE(list.can_add());
    }
    {  // An edit and a removal in one frame: the edit stays.
        Texts stored = {"#000001", "#000002", "#000003"};
        BracketList list = BracketList::start(theme, stored);
        list.edit(2, rgb(0xAB, 0xCD, 0xEF));
        list.remove = 0;
        list.apply_removal();
        list.write_back(stored);
        EXPECT_EQ(stored, (Texts{"#000002", "#ABCDEF"}));
    }
    {  // An unparsable entry has no group and is gone at the first edit.
        Texts stored = {"#000001", "nonsense", "#abc"};
        BracketList list = BracketList::start(theme, stored);
        ASSERT_EQ(list.working.size(), 2u);
        list.edit(0, rgb(1, 1, 1));
        list.write_back(stored);
        EXPECT_EQ(stored, (Texts{"#010101", "#AABBCC"}));
    }
    {  // Editing with an empty list writes all of the theme's colours.
        Texts stored;
        BracketList list = BracketList::start(theme, stored);
        list.edit(1, rgb(9, 9, 9));
        list.write_back(stored);
        ASSERT_EQ(stored.size(), theme.rainbow.size());
        EXPECT_EQ(stored[0], color_to_rrggbb(theme.rainbow[0]));
        EXPECT_EQ(stored[1], "#090909");
    }
    {  // A frame without an action writes nothing back.
        Texts stored = {"#abc", "#DEF"};
        BracketList::start(theme, stored).write_back(stored);
        EXPECT_EQ(stored, (Texts{"#abc", "#DEF"}));
    }
}

TEST_F(BracketListFrame, DrawnListShowsAddBelowEightAndAppendsOnAClick) {
    test::UiFrames ui;
    ui.frame([] {});
    Texts stored = {"#000001", "#000002", "#000003", "#000004", "#000005", "#000006", "#000007"};
    auto draw = [&] {
        ImGui::SetCursorScreenPos(ImVec2(10, 10));
        bracket_color_list(theme, stored);
    };
    DrawnScene s = ui.frame(draw);
    ASSERT_TRUE(s.has_text(U"+Add"));
    ui.click(s.texts_with(U"+Add")[0].centre(), Button::Primary, draw);
    ASSERT_EQ(stored.size(), 8u);
    EXPECT_EQ(stored.back(), color_to_rrggbb(accent_color(theme)));
    s = ui.frame(draw);
    EXPECT_FALSE(s.has_text(U"+Add"));
}

TEST_F(BracketListFrame, ClickingAPresetStoresItsTexts) {
    test::UiFrames ui;
    ui.imgui.bake({{gui::kProportional, 13}});
    ui.frame([] {});
    Texts stored = {"#123456"};
    auto draw = [&] {
        ImGui::SetCursorScreenPos(ImVec2(10, 10));
        bracket_color_presets(theme, stored);
    };
    DrawnScene s = ui.frame(draw);
    ASSERT_TRUE(s.has_text(U"Classic"));
    ui.click(s.texts_with(U"Classic")[0].centre(), Button::Primary, draw);
    EXPECT_EQ(stored, (Texts{"#FFD700", "#DA70D6", "#179FFF"}));
    s = ui.frame(draw);
    ASSERT_TRUE(s.has_text(U"Theme"));
    ui.click(s.texts_with(U"Theme")[0].centre(), Button::Primary, draw);
    EXPECT_TRUE(stored.empty());
}

}  // namespace
}  // namespace vandrel
