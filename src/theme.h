// Colours, the theme record read from Zed-format theme files, the widget
// colours derived from it, and the theme catalogue.
//
// [SECTION] Colour value and arithmetic          (theme_color.cpp)
// [SECTION] Theme record                         (theme_json.cpp, theme.cpp)
// [SECTION] Derived widget colours               (theme.cpp)
// [SECTION] Catalogue                            (theme_catalog.cpp)
// [SECTION] Theme in force and development reload (theme_catalog.cpp)
//
// Colours are premultiplied everywhere; `to_straight_rgba` is the one way
// out to a toolkit that wants straight alpha.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config.h"
#include "editor/highlight.h"
#include "platform/json.h"
#include "platform/watcher.h"

namespace vandrel {

// ---------------------------------------------------------------------------
// [SECTION] Colour value and arithmetic
// ---------------------------------------------------------------------------

// RGBA8 with premultiplied alpha: every colour channel is at most the alpha.
struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(Color, Color) = default;
};

// Opaque colour from straight channels.
constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
// Premultiplies straight channels with `a` (rounded to nearest).
Color premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

// Straight (un-premultiplied) channels, for the GUI toolkit's vertex colours.
struct StraightRgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(StraightRgba, StraightRgba) = default;
};
StraightRgba to_straight_rgba(Color c);
// Packed as the toolkit's 32-bit colour: r in the low byte, a in the high byte.
std::uint32_t to_straight_u32(Color c);

// "#rgb", "#rrggbb" or "#rrggbbaa" (straight alpha), surrounded by any white
// space; a pair may also be "+" and one digit. None for anything else.
std::optional<Color> parse_hex_color(std::string_view text);
// "#rrggbb" or, when translucent, "#rrggbbaa" of the straight channels.
std::string color_to_hex(Color c);
// The same colour with another opacity (the old alpha is dropped).
Color color_with_alpha(Color c, std::uint8_t alpha);
// `a` moved the fraction `t` toward `b`, alpha included.
Color mix_colors(Color a, Color b, float t);
// A translucent colour laid over an opaque one; opaque colours pass through.
Color flatten_onto(Color c, Color base);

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

// One theme object of a theme file; none without a text "name" or an object "style".
std::optional<Theme> theme_from_json(const json::Value& v);
// The first candidate of style["syntax"] with a valid "color".
std::optional<SyntaxStyle> parse_syntax_style(const json::Value& style, std::span<const std::string_view> candidates);
// (cursor, selection) of one "players" element with a valid "cursor".
std::optional<std::pair<Color, Color>> parse_player_colors(const json::Value& entry);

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

// ---------------------------------------------------------------------------
// [SECTION] Catalogue
// ---------------------------------------------------------------------------

enum class ThemeSource : std::uint8_t { BuiltIn = 0, Zed = 1, User = 2 };
// "Built-in", "From Zed", "User".
std::string_view theme_source_label(ThemeSource s);

struct ThemeEntry {
    Theme theme;
    std::string style_json;  // the "style" object as sorted compact JSON; spots a renamed copy
    ThemeSource source = ThemeSource::BuiltIn;
};

// The compiled-in theme files in loading order.
inline constexpr std::array<std::string_view, 8> kBuiltinThemeFiles = {
    "velk-one-dark.json", "one-dark.json",   "one-light.json",   "drracket.json",
    "catppuccin.json",    "gruvbox.json",    "tokyo-night.json", "github-light.json",
};

// Built-in files, then Zed's theme folders, then config_dir()/themes. Never fails.
std::vector<ThemeEntry> load_theme_catalog();
// Appends the themes of one file's text, skipping what is invalid or a duplicate.
void parse_theme_family(std::vector<ThemeEntry>& catalog, std::string_view text, ThemeSource source);
// Appends every "*.json" directly inside `folder`, in byte order of the names.
void scan_theme_folder(std::vector<ThemeEntry>& catalog, const std::filesystem::path& folder, ThemeSource source);
// Zed's theme folders in reading order (existing or not, except the extension ones).
std::vector<std::filesystem::path> zed_theme_folders();
// The named theme, else the default theme (recovered from the compiled-in
// file when a development copy lost it).
Theme theme_by_name(const std::vector<ThemeEntry>& catalog, std::string_view name);
// Compact JSON with object members in sorted key order (last duplicate wins).
std::string sorted_compact_json(const json::Value& v);

// ---------------------------------------------------------------------------
// [SECTION] Theme in force and development reload
// ---------------------------------------------------------------------------

// The receiving side of the development reload messages (they carry no data);
// the watcher's callback holds the same object as its sending side.
struct ReloadSignal {
    std::atomic<std::uint64_t> pending{0};
    void send() { pending.fetch_add(1, std::memory_order_release); }
    // Takes every waiting message; how many there were.
    std::uint64_t drain() { return pending.exchange(0, std::memory_order_acquire); }
};

struct DevThemeWatcher {
    std::unique_ptr<FileWatcher> watcher;  // watching lasts as long as it lives
    std::shared_ptr<ReloadSignal> messages;
};

// VANDREL_DEV when it holds a folder "assets/themes".
std::optional<std::filesystem::path> dev_assets_dir();
std::optional<std::string> read_dev_theme(std::string_view file_name);
// The callback behind the development watcher: create, modify and rename
// events send one message and call `wake`; everything else is ignored.
void dev_reload_watch(const WatchResult& event, ReloadSignal& messages, const std::function<void()>& wake);
// Watches VANDREL_DEV/assets/themes; none without it or when watching fails.
// `wake` asks the window for a new frame (callable from any thread).
std::optional<DevThemeWatcher> watch_dev_themes(std::function<void()> wake);

// The theme state the application object owns.
struct ThemeState {
    std::vector<ThemeEntry> theme_catalog;
    Theme theme;                                             // in force, user overrides applied
    std::optional<std::pair<std::string, float>> visuals_key;  // theme name and UI font size last applied
    std::optional<DevThemeWatcher> dev_theme_watcher;
};

// Re-resolves the current theme by name and applies the caret and rainbow overrides.
void apply_theme(ThemeState& state, const Settings& settings);
// Makes the named theme (or the default) current; with `persist` stores its
// name in the settings and saves them (a save error is ignored).
void set_theme(ThemeState& state, Settings& settings, std::string_view name, bool persist);
// Once per frame: when the development watcher sent anything, rebuilds the
// catalogue and applies the theme again. True when it reloaded.
bool reload_dev_themes(ThemeState& state, const Settings& settings);

}  // namespace vandrel
