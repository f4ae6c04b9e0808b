// The status bar's vim label: no label without vim, the mode and extra
// segments in the theme's colours.
#include <gtest/gtest.h>

#include "editor_view/vim_label.h"

namespace vandrel::editor_view {
namespace {

TEST(VimModeLabel, ThemeColours) {
    Theme theme;
    // Six different red values, so mixing up any two of these fields fails a colour check below.
    theme.border_focused = rgb(1, 0, 0);
    theme.created = rgb(2, 0, 0);
    theme.error = rgb(3, 0, 0);
    theme.syntax_keyword.color = rgb(4, 0, 0);
    theme.text = rgb(5, 0, 0);
    theme.text_muted = rgb(6, 0, 0);
    EXPECT_FALSE(vim_mode_label(std::nullopt, theme));

    std::optional<editor::VimState> vim = editor::VimState{};
    auto label = vim_mode_label(vim, theme);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text, "NORMAL");
    EXPECT_EQ(label->color, theme.border_focused);
    EXPECT_TRUE(label->segments.empty());

    vim->one_command = true;
    // Engaged but empty: the recording segment must appear as soon as the optional holds a value,
    // before any key is recorded.
    vim->macro_record = U"";
    vim->macro_register = U'b';
    vim->pending_keys = U"d";
    vim->message = "5 fewer lines";
    // The mode is still the default one, so `one_command` alone turns NORMAL into (INSERT) and
    // switches the colour to `created`.
    label = vim_mode_label(vim, theme);
    EXPECT_EQ(label->text, "(INSERT)");
    EXPECT_EQ(label->color, theme.created);
    const std::vector<std::pair<std::string, Color>> want = {
        {"recording @b", theme.error}, {"d", theme.text}, {"5 fewer lines", theme.text_muted}};
    // Vector equality also fixes the order: recording, pending keys, message.
    EXPECT_EQ(label->segments, want);

    // `one_command` is still set here, yet the visual mode's colour must win over `created`.
    vim->mode = editor::VimMode::VisualLine;
    EXPECT_EQ(vim_mode_label(vim, theme)->color, theme.syntax_keyword.color);
}

}  // namespace
}  // namespace vandrel::editor_view
