/*
 * Checks shortcut_text against a table of exact outputs, from modifier glyph runs to plain, empty
 * and invalid UTF-8 text.
 */
#include "editor/shortcut_text.h"

#include <gtest/gtest.h>

namespace vandrel::editor {
namespace {

TEST(ShortcutText, GlyphsBecomeWordsInAFixedOrder) {
    const std::pair<const char*, const char*> cases[] = {
        {"Next Match (\u2318G)", "Next Match (Ctrl+G)"},
        {"Previous Match (\u21E7\u2318G)", "Previous Match (Ctrl+Shift+G)"},
        {"\u21E7\u2325\u2303K", "Ctrl+Alt+Shift+K"},
        {"\u2318\u2303K", "Ctrl+K"},
        {"plain text", "plain text"},
        {"Save \u2318", "Save "},
        {"\u2325\u03BB", "Alt+\u03BB"},
        {"\u2318A then \u2318B", "Ctrl+A then Ctrl+B"},
        {"", ""},
        {"\xff\u2318x", "\xff" "Ctrl+x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(shortcut_text(in), out) << in;
}

}  // namespace
}  // namespace vandrel::editor
