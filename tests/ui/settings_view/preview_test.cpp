// The Editor page's preview, read back from the recorded shapes: its height
// by font size, the indentation guides, the bracket colours by depth and the
// caret's width.
#include "ui/settings_view/preview.h"

#include <gtest/gtest.h>

#include <cmath>

#include "settings/theme_catalog.h"
#include "support/ui_frames.h"

namespace vandrel {
namespace {

// Paints the theme preview in a headless ImGui window and checks the recorded shapes rather than
// pixels. Tests change the fixture's theme and settings, call paint for one frame, and narrow the
// result to one kind of shape with of. Shapes stay in the order they were painted, and the checks
// rely on it: the first fill is the background and the last is the caret.
class Preview : public ::testing::Test {
protected:
    Preview() : theme(theme_by_name({}, kDefaultThemeName)) {
        // Covers the two font sizes the tests paint at; a test at another size needs it added
        // here.
        ui.imgui.bake({{gui::kMonospace, 16}, {gui::kMonospace, 17}});
        ui.frame([] {});
    }

    // The shapes one preview at font size `f` paints.
    std::vector<gui::ShapeRecord> paint(float f) {
        // A new recorder for each call keeps the shapes of earlier frames out of the result. It
        // has to exist before the frame runs.
        test::ShapeRecording rec;
        ui.frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(10, 10));
            // The child window's width of 600 is the width expected of the background.
            ImGui::BeginChild("page", ImVec2(600, 400));
            theme_preview(theme, settings, f);
            ImGui::EndChild();
        });
        return rec.log.shapes;
    }
    static std::vector<gui::ShapeRecord> of(const std::vector<gui::ShapeRecord>& shapes, gui::ShapeKind kind) {
        std::vector<gui::ShapeRecord> out;
        for (const auto& s : shapes)
            if (s.kind == kind) out.push_back(s);
        return out;
    }

    test::UiFrames ui;
    Theme theme;
    Settings settings;
};

TEST_F(Preview, FourLinesOfRoundedLineHeightPlus24) {
    EXPECT_EQ(preview_line_height(16), 26);
    EXPECT_EQ(preview_line_height(17), 27);
    // Four lines plus 24: 4 * 26 + 24 = 128 at size 16, and 4 * 27 + 24 = 132 at size 17.
    for (auto [f, height] : {std::pair{16.0f, 128.0f}, std::pair{17.0f, 132.0f}}) {
        const auto fills = of(paint(f), gui::ShapeKind::Fill);
        ASSERT_FALSE(fills.empty());
        EXPECT_EQ(fills[0].max.y - fills[0].min.y, height) << f;
        EXPECT_EQ(fills[0].max.x - fills[0].min.x, 600) << f;
        EXPECT_EQ(fills[0].color, theme.editor_background);
    }
}

TEST_F(Preview, GuideLinesInTheGuideColourOrTheDepthColours) {
    settings.indent_style = IndentStyle::Lines;
    settings.rainbow_indent_guides = false;
    auto lines = of(paint(16), gui::ShapeKind::Line);
    ASSERT_EQ(lines.size(), 5u);
    for (const auto& l : lines) {
        EXPECT_EQ(l.width, 1);
        EXPECT_EQ(l.color, theme.editor_indent_guide);
        // Each guide is one line high, so a level that spans two lines is drawn as two pieces.
        EXPECT_EQ(l.max.y - l.min.y, 26);
        EXPECT_EQ(l.min.x - std::floor(l.min.x), 0.5f);  // on a pixel's middle
    }
    settings.rainbow_indent_guides = true;
    lines = of(paint(16), gui::ShapeKind::Line);
    ASSERT_EQ(lines.size(), 5u);
    // Line 1 has depth 0; lines 2 and 3 have depths 0 and 1.
    const std::size_t depths[] = {0, 0, 1, 0, 1};
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].color, color_with_alpha(theme.rainbow[depths[i] % theme.rainbow.size()], 110)) << i;

    // Rainbow guides are still switched on here, so this also shows that Off wins over them.
    settings.indent_style = IndentStyle::Off;
    EXPECT_TRUE(of(paint(16), gui::ShapeKind::Line).empty());
    settings.indent_style = IndentStyle::Highlights;
    const auto fills = of(paint(16), gui::ShapeKind::Fill);
    // Background, five level highlights, the caret.
    EXPECT_EQ(fills.size(), 7u);
}

TEST_F(Preview, BracketsTakeTheirDepthColour) {
    // Finds brackets by their whole text, which works only while each one is painted as a text of
    // its own.
    auto brackets = [](const std::vector<gui::ShapeRecord>& shapes) {
        std::vector<Color> out;
        for (const auto& s : shapes)
            if (s.kind == gui::ShapeKind::Text && (s.text == "(" || s.text == "[" || s.text == ")" || s.text == "]"))
                out.push_back(s.color);
        return out;
    };
    // Three distinct colours make the wrap visible: depth 4 gives 4 % 3 = 1, the same colour as
    // depth 1.
    theme.rainbow = {rgb(200, 10, 10), rgb(10, 200, 10), rgb(10, 10, 200)};
    std::vector<Color> seen = brackets(paint(16));
    ASSERT_EQ(seen.size(), 20u);
    // "(define (": depths 0 and 1; the "(" before "in-list" at depth 4.
    EXPECT_EQ(seen[0], theme.rainbow[0]);
    EXPECT_EQ(seen[1], theme.rainbow[1]);
    EXPECT_EQ(seen[2], theme.rainbow[1]);  // ")" back to depth 1
    EXPECT_EQ(seen[10], theme.rainbow[4 % 3]);

    theme.rainbow = {rgb(1, 2, 3)};
    for (Color c : brackets(paint(16))) EXPECT_EQ(c, rgb(1, 2, 3));
    // The palette has two colours again, so a bracket that still used it would differ from the
    // plain punctuation colour.
    theme.rainbow = {rgb(200, 10, 10), rgb(10, 200, 10)};
    settings.rainbow_brackets = false;
    for (Color c : brackets(paint(16))) EXPECT_EQ(c, theme.syntax_punctuation_bracket.color);
}

TEST_F(Preview, CaretWidthIsClampedToOneToEight) {
    // Each call paints a new frame with the current settings and takes the last fill, so anything
    // filled after the caret would break these checks.
    auto caret = [&] {
        const auto fills = of(paint(16), gui::ShapeKind::Fill);
        return fills.back();
    };
    settings.cursor_shape = CursorShape::Bar;
    // 0.5 is raised to 1, 12 is cut to 8, and 3 passes unchanged.
    for (auto [width, drawn] : {std::pair{0.5f, 1.0f}, std::pair{12.0f, 8.0f}, std::pair{3.0f, 3.0f}}) {
        settings.cursor_width = width;
        const gui::ShapeRecord c = caret();
        EXPECT_FLOAT_EQ(c.max.x - c.min.x, drawn) << width;
        EXPECT_EQ(c.color, theme.cursor);
    }
    settings.cursor_color = "#00ff00";
    EXPECT_EQ(caret().color, rgb(0, 255, 0));
    // A text that is not a hex colour falls back to the theme's cursor colour.
    settings.cursor_color = "green";
    EXPECT_EQ(caret().color, theme.cursor);
    settings.cursor_shape = CursorShape::Underline;
    settings.cursor_width = 12;
    // For an underline the same setting is the height, with the same upper limit: 12 becomes 8.
    EXPECT_FLOAT_EQ(caret().max.y - caret().min.y, 8);
    settings.cursor_shape = CursorShape::Block;
    // The stored colour is still "green", so the block takes the theme's cursor colour, at alpha
    // 200.
    EXPECT_EQ(caret().color, color_with_alpha(theme.cursor, 200));
}

}  // namespace
}  // namespace vandrel
