// The theme record read from Zed-format theme files and the widget colours
// derived from it. Reading theme files, the catalogue and the theme in force
// are in settings/theme_catalog.h.
//
// [SECTION] Theme record                         (theme.cpp)
// [SECTION] Derived widget colours               (theme.cpp)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/highlight_class.h"
#include "settings/color.h"

namespace vandrel {

// ---------------------------------------------------------------------------
// [SECTION] Theme record
// ---------------------------------------------------------------------------

struct SyntaxStyle {
    Color color;
    bool italic = false;
    friend bool operator==(SyntaxStyle, SyntaxStyle) = default;
};

// The default theme: the setting's default and every lookup's fallback.
inline constexpr std::string_view kDefaultThemeName = "Velk One Dark";

struct Theme {
    std::string name;
    std::vector<Color> rainbow;               // bracket colours by depth; never empty
    std::optional<Color> window_background;   // "vandrel.window.background", opaque

    SyntaxStyle syntax_keyword;
    SyntaxStyle syntax_function;
    SyntaxStyle syntax_variable;
    SyntaxStyle syntax_string;
    SyntaxStyle syntax_string_escape;
    SyntaxStyle syntax_string_regex;
    SyntaxStyle syntax_number;
    SyntaxStyle syntax_constant_builtin;
    SyntaxStyle syntax_symbol;
    SyntaxStyle syntax_comment;
    SyntaxStyle syntax_punctuation_bracket;
    SyntaxStyle syntax_operator;
    SyntaxStyle syntax_variable_special;
    SyntaxStyle syntax_constant;

    std::array<Color, 8> terminal_ansi;     // black red green yellow blue magenta cyan white
    std::array<Color, 8> terminal_bright;
    std::array<Color, 8> terminal_dim;
    Color terminal_background;
    Color terminal_foreground;
    Color terminal_bright_foreground;
    Color terminal_dim_foreground;

    Color background;
    Color surface_background;
    Color elevated_surface_background;
    Color panel_background;
    Color title_bar_background;
    Color status_bar_background;
    Color tab_bar_background;
    Color tab_active_background;
    Color tab_inactive_background;
    Color toolbar_background;
    Color border;
    Color border_variant;
    Color border_focused;
    Color border_selected;
    Color element_background;
    Color element_hover;
    Color element_active;
    Color element_selected;
    Color ghost_element_hover;
    Color ghost_element_selected;
    Color drop_target_background;
    Color text;
    Color text_muted;
    Color text_placeholder;
    Color text_disabled;
    Color text_accent;
    Color icon;
    Color icon_muted;
    Color icon_accent;
    Color editor_background;
    Color editor_foreground;
    Color editor_gutter_background;
    Color editor_active_line_background;
    Color editor_line_number;
    Color editor_active_line_number;
    Color editor_wrap_guide;
    Color editor_indent_guide;
    Color editor_indent_guide_active;
    Color editor_highlight_read;
    Color editor_highlight_write;
    Color editor_highlight_bracket;
    Color selection;
    Color cursor;
    Color search_match_background;
    Color search_active_match_background;
    Color scrollbar_thumb;
    Color scrollbar_thumb_hover;
    Color error;
    Color error_background;
    Color error_border;
    Color warning;
    Color warning_background;
    Color warning_border;
    Color info;
    Color info_background;
    Color info_border;
    Color hint;
    Color success;
    Color success_background;
    Color success_border;
    Color created;
    Color modified;
    Color deleted;
    Color ignored;

    bool is_dark = true;

    // Colour and slant of a token of class `cls` at bracket depth `depth`.
    SyntaxStyle syntax_color(editor::HighlightClass cls, std::uint16_t depth) const;

    friend bool operator==(const Theme&, const Theme&) = default;
};

// ---------------------------------------------------------------------------
// [SECTION] Derived widget colours
// ---------------------------------------------------------------------------

struct UiColors {
    Color window_fill;    // the window's own background
    Color base_fill;      // editor-coloured areas, non-interactive widgets
    Color separator;      // separator lines, widget outlines
    Color hover_fill;     // inactive and hovered widgets, faint backgrounds
    Color active_fill;    // pressed widgets, an off switch's track
    Color open_fill;      // a widget whose menu or list is open
    Color frame_outline;  // outline of floating windows
    Color popup_fill;     // floating windows, menus, popups
    Color shadow;         // shadows of windows and popups
    Color positive;       // the Run button and other positive indicators

    // Cheap and pure: compute it where needed instead of storing it.
    static UiColors from_theme(const Theme& theme);
    friend bool operator==(const UiColors&, const UiColors&) = default;
};

}  // namespace vandrel
