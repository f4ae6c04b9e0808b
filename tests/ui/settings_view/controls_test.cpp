// The settings controls: the memory limit's text, the drag values' and the
// caret slider's limits (also for text typed into the fields), the option
// row's shapes and the parts of a control placed from the right.
#include "ui/settings_view/controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "gui/imgui_feed.h"
#include "settings/theme_catalog.h"
#include "support/ui_frames.h"
#include "ui/settings_view/rows.h"
#include "widgets/widgets.h"

namespace vandrel {
namespace {

using test::Button;
using test::DrawnScene;
using test::packed;

TEST(MemoryLimitLabel, WholeMegabytesThenGigabytesToOneDecimal) {
    struct Case {
        std::optional<std::uint64_t> mb;
        const char* text;
    };
    for (const Case& c : {Case{512, "512 MB"}, Case{1023, "1023 MB"}, Case{1024, "1 GB"}, Case{1075, "1 GB"},
                          Case{1100, "1.1 GB"}, Case{1536, "1.5 GB"}, Case{2048, "2 GB"}, Case{300, "300 MB"},
                          Case{std::nullopt, "No limit"}})
        EXPECT_EQ(memory_limit_label(c.mb), c.text) << c.text;
}

TEST(DragLimits, EditsStayInRangeAndNonNumbersKeepTheValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        DragRange range;
        double previous, edited, kept;
    };
    for (const Case& c : {
             Case{kBufferFontSizeRange, 16, 1e9, 40},
             Case{kBufferFontSizeRange, 16, -5, 9},
             Case{kBufferFontSizeRange, 16, nan, 16},
             Case{kBufferFontSizeRange, 16, inf, 16},
             Case{kUiFontSizeRange, 14, 12.5, 12.5},
             Case{kUiFontSizeRange, 14, -inf, 14},
             Case{kTerminalFontSizeRange, 15, 33, 32},
             Case{kLineHeightRange, 1.6, 0.5, 1.0},
             Case{kAutosaveDelayRange, 1000, 1e9, 10000},
             Case{kAutosaveDelayRange, 1000, -5, 100},
         })
        EXPECT_EQ(drag_result(c.previous, c.edited, c.range), c.kept) << c.edited;

    EXPECT_EQ(snap_caret_width(2, 2.3f), 2.5f);
    EXPECT_EQ(snap_caret_width(2, 2.2f), 2.0f);
    EXPECT_EQ(snap_caret_width(2, 0.2f), 1.0f);
    EXPECT_EQ(snap_caret_width(2, 9.0f), 6.0f);
    EXPECT_EQ(snap_caret_width(2, std::numeric_limits<float>::quiet_NaN()), 2.0f);
}

class Controls : public ::testing::Test {
protected:
    Controls() : theme(theme_by_name({}, kDefaultThemeName)) {
        gui::ImGuiFeed::setup(ImGui::GetIO());
        ui.imgui.bake({{gui::kProportional, 12}, {"semibold", 15}});
        ui.frame([] {});
    }

    // A row's control area 400 wide at the top of the window.
    void in_row(const std::function<void(ControlArea&)>& control) {
        ControlArea area(20, 420, 40, 6);
        control(area);
    }

    // Ctrl+click on the field at `at`, select-all typing of `text`, Enter.
    void type_into(ImVec2 at, const std::string& text, const std::function<void()>& draw) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = true;
        ui.click(at, Button::Primary, draw);
        io.KeyCtrl = false;
        ui.frame(draw);
        io.AddInputCharactersUTF8(text.c_str());
        ui.frame(draw);
        io.KeysDown[static_cast<int>(gui::Key::Enter)] = true;
        ui.frame(draw);
        io.KeysDown[static_cast<int>(gui::Key::Enter)] = false;
        ui.frame(draw);
    }

    test::UiFrames ui;
    Theme theme;
};

TEST_F(Controls, TypedTextInEveryDragValueStaysInItsRange) {
    struct Field {
        const char* name;
        DragRange range;
        float value;
    };
    for (Field field : {Field{"buffer", kBufferFontSizeRange, 16}, Field{"ui", kUiFontSizeRange, 14},
                        Field{"terminal", kTerminalFontSizeRange, 15}, Field{"line-height", kLineHeightRange, 1.6f}}) {
        float value = field.value;
        std::uint64_t delay = 1000;
        bool autosave = true;
        auto draw = [&] {
            in_row([&](ControlArea& area) {
                if (std::string(field.name) == "line-height") line_height_field(area, value);
                else font_size_field(area, field.name, value, field.range);
            });
            ImGui::SetCursorScreenPos(ImVec2(0, 100));
            ControlArea below(20, 420, 120, 6);
            autosave_control(below, theme, autosave, delay);
        };
        // The drag value is the rightmost part: 84 wide against the right edge.
        const ImVec2 field_at(420 - 42, 40), delay_at(420 - 36 - 6 - 42, 120);
        for (const char* typed : {"nan", "1e9", "-5"}) {
            type_into(field_at, typed, draw);
            EXPECT_TRUE(std::isfinite(value)) << field.name << " " << typed;
            EXPECT_GE(value, static_cast<float>(field.range.lo)) << field.name << " " << typed;
            EXPECT_LE(value, static_cast<float>(field.range.hi)) << field.name << " " << typed;
            type_into(delay_at, typed, draw);
            EXPECT_GE(delay, 100u) << typed;
            EXPECT_LE(delay, 10000u) << typed;
        }
        // "1e9" and "-5" reached the value: the last one left it at the bottom.
        EXPECT_EQ(value, static_cast<float>(field.range.lo)) << field.name;
        EXPECT_EQ(delay, 100u);
    }
}

TEST_F(Controls, RadioRowRingDotAndWidth) {
    bool clicked = false;
    gui::Response probe;
    auto draw = [&](bool selected, std::string_view label) {
        return [&, selected, label] {
            ImGui::SetCursorScreenPos(ImVec2(100, 100));
            clicked |= radio_row(theme, selected, label);
        };
    };
    const ImU32 accent = packed(accent_color(theme));
    DrawnScene s = ui.frame(draw(true, "OpenGL"));
    // Ring and dot in the accent, centred at left + 9 and the row's middle.
    std::vector<test::DrawnShape> accents = s.shapes_of(accent);
    ASSERT_FALSE(accents.empty());
    for (const auto& a : accents) {
        EXPECT_NEAR(a.centre().x, 109, 0.6);
        EXPECT_NEAR(a.centre().y, 113, 0.6);
    }
    ASSERT_TRUE(s.has_text(U"OpenGL"));
    EXPECT_NEAR(s.texts_with(U"OpenGL")[0].min.x, 126, 1.5);

    s = ui.frame(draw(false, ""));
    EXPECT_TRUE(s.shapes_of(accent).empty());
    EXPECT_FALSE(s.shapes_of(packed(theme.text_placeholder)).empty());
    // An empty label: the ring only, 30 wide (a click at its right end counts).
    ui.click(ImVec2(128, 113), Button::Primary, draw(false, ""));
    EXPECT_TRUE(clicked);
    clicked = false;
    ui.click(ImVec2(131, 113), Button::Primary, draw(false, ""));
    EXPECT_FALSE(clicked);
}

TEST_F(Controls, CaretColorSwitchWritesTheShownColourAndClearsIt) {
    std::optional<std::string> cursor_color;
    const Color shown = premultiplied(255, 0, 0, 128);
    float side = 0;
    auto draw = [&] {
        side = ImGui::GetFrameHeight();
        in_row([&](ControlArea& area) {
            caret_color_control(area, theme, cursor_color.has_value(), shown, cursor_color);
        });
    };
    // Off: the switch alone at the right edge.
    ui.click(ImVec2(420 - 18, 40), Button::Primary, draw);
    EXPECT_EQ(cursor_color, "#FF0000");
    // On: the colour button is the rightmost part, the switch left of it.
    ui.click(ImVec2(420 - side - 6 - 18, 40), Button::Primary, draw);
    EXPECT_EQ(cursor_color, std::nullopt);
}

TEST_F(Controls, ChoiceButtonsReadBarBlockUnderlineLeftToRight) {
    CursorShape shape = CursorShape::Bar;
    ImU32 header = 0;
    auto draw = [&] {
        header = ImGui::GetColorU32(ImGuiCol_Header);
        in_row([&](ControlArea& area) { caret_shape_choice(area, shape); });
    };
    // The selected button's fill, for each value.
    std::map<CursorShape, test::DrawnShape> fills;
    for (CursorShape v : {CursorShape::Bar, CursorShape::Block, CursorShape::Underline}) {
        shape = v;
        const DrawnScene s = ui.frame(draw);
        ASSERT_EQ(s.shapes_of(header).size(), 1u);
        fills[v] = s.shapes_of(header)[0];
    }
    // ImGui widens a selectable's fill by half the item spacing on each side.
    const float half_gap = ImGui::GetStyle().ItemSpacing.x / 2;
    EXPECT_LE(fills[CursorShape::Bar].max.x, fills[CursorShape::Block].min.x + 2 * half_gap);
    EXPECT_LE(fills[CursorShape::Block].max.x, fills[CursorShape::Underline].min.x + 2 * half_gap);
    EXPECT_LT(fills[CursorShape::Bar].centre().x, fills[CursorShape::Block].centre().x);
    EXPECT_NEAR(fills[CursorShape::Underline].max.x, 420 + half_gap, 0.6);  // the first part added, at the right edge
    shape = CursorShape::Bar;
    ui.click(fills[CursorShape::Block].centre(), Button::Primary, draw);
    EXPECT_EQ(shape, CursorShape::Block);
    ui.click(fills[CursorShape::Block].centre(), Button::Primary, draw);
    EXPECT_EQ(shape, CursorShape::Block);  // clicking the selected one changes nothing
}

}  // namespace
}  // namespace vandrel
