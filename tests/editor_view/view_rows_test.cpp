// The laid-out rows of the visible lines are kept from frame to frame and
// laid out again only when the text or what they look like changed.
#include <gtest/gtest.h>

#include <string>

#include "support/editor_frames.h"
#include "support/char_spans.h"

namespace vandrel::editor_view {
namespace {

using test::EditorFrames;

TEST(EditorRows, KeptAcrossFramesUntilTheTextOrTheirLookChanges) {
    EditorFrames f("(define x 1)|\n(f x)\n");
    f.frame();  // the font the first frame asked for is baked now
    const auto first = f.editor.row_cache.at(0).galley;
    const auto second = f.editor.row_cache.at(1).galley;
    f.frame();
    EXPECT_EQ(f.editor.row_cache.at(0).galley, first);
    EXPECT_EQ(f.editor.row_cache.at(1).galley, second);

    f.type("2");
    EXPECT_NE(f.editor.row_cache.at(0).galley, first);
    EXPECT_EQ(f.editor.row_cache.at(0).xs.size(), std::string("(define x 1)2").size() + 1);

    // Fading an unused binding changes the look of its line without an edit.
    const auto typed = f.editor.row_cache.at(1).galley;
    f.editor.check_overlay = editor::CheckOverlay{};
    f.editor.check_overlay->unused.push_back({cspan(17, 18), ""});  // the x of (f x)
    ++f.editor.check_overlay_version;
    f.frame();
    EXPECT_NE(f.editor.row_cache.at(1).galley, typed);

    // So does another theme.
    const auto faded = f.editor.row_cache.at(1).galley;
    f.theme.editor_foreground = Color{1, 2, 3, 255};
    f.frame();
    EXPECT_NE(f.editor.row_cache.at(1).galley, faded);
}

TEST(EditorRows, OnlyTheVisibleLinesAreKept) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "(line " + std::to_string(i) + ")\n";
    EditorFrames f("|" + text);
    f.editor.scroll_to_line = 150;
    f.frame();
    const auto [first, last] = f.editor.visible_lines(f.editor.metrics);
    ASSERT_GT(first, 100u);
    ASSERT_FALSE(f.editor.row_cache.empty());
    EXPECT_EQ(f.editor.row_cache.begin()->first, first);
    EXPECT_EQ(f.editor.row_cache.rbegin()->first, last);
    EXPECT_EQ(f.editor.row_cache.size(), last - first + 1);
}

// A line of megabytes is laid out around the visible columns only: the
// number of chars laid out stays that of a screenful, at its start, at its
// end and after an edit there, and positions agree at the span's edges.
TEST(EditorRows, ALongLineIsLaidOutOnlyWhereItCanBeSeen) {
    std::string line;
    while (line.size() < (std::size_t{2} << 20)) line += "(ab cd) ";
    const std::uint64_t length = line.size();
    EditorFrames f("|" + line);
    f.frame();
    const auto [left, right] = f.editor.visible_columns();
    const std::uint64_t screen = right - left;
    auto laid_out = [&] { return f.editor.row_cache.at(0).galley->char_count.value; };
    EXPECT_LE(laid_out(), screen + 4 * kLongLineMargin);

    f.key(gui::Key::End, gui::Modifiers::ctrl_only());
    f.frame();
    ASSERT_EQ(f.editor.buffer.primary_selection().head.value, length);
    EXPECT_LE(laid_out(), screen + 4 * kLongLineMargin);
    // The caret is shown at the line's end, inside the pane.
    const float caret_x = f.editor.column_x(0, length);
    EXPECT_GT(caret_x, f.area.min.x);
    EXPECT_LT(caret_x, f.area.max.x);

    f.type("x");
    ASSERT_EQ(f.editor.buffer.len_chars().value, length + 1);
    EXPECT_LE(laid_out(), screen + 4 * kLongLineMargin);

    // Around the span's first char, x grows one cell a char and a click
    // lands on the char boundary it was aimed at.
    const LaidOutRow& row = f.editor.row_cache.at(0);
    ASSERT_GT(row.first, 0u);
    for (std::uint64_t c : {row.first - 1, row.first, row.first + 1}) {
        EXPECT_FLOAT_EQ(row.x_of(c + 1) - row.x_of(c), f.editor.char_width) << c;
        EXPECT_EQ(row.column_at(row.x_of(c) + 1), c) << c;
    }
    const std::uint64_t target = length - 5;
    f.click(f.at(0, target));
    EXPECT_EQ(f.editor.buffer.primary_selection().head.value, target);
    // Shift+Home selects back to the line's start from there: painted from
    // columns that lie before the span.
    f.key(gui::Key::Home, gui::Modifiers{.shift = true});
    const editor::Selection sel = f.editor.buffer.primary_selection();
    EXPECT_EQ(sel.start().value, 0u);
    EXPECT_EQ(sel.end().value, target);
}

}  // namespace
}  // namespace vandrel::editor_view
