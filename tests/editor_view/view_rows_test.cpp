// The laid-out rows of the visible lines are kept from frame to frame and
// laid out again only when the text or what they look like changed.
#include <gtest/gtest.h>

#include <string>

#include "support/editor_frames.h"

namespace vandrel::editor {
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
    f.editor.check_overlay = CheckOverlay{};
    f.editor.check_overlay->unused.push_back({{17, 18}, ""});  // the x of (f x)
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

}  // namespace
}  // namespace vandrel::editor
