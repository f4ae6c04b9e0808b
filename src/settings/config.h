// The configuration directory and the settings kept in it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/json.h"
#include "settings/teaching.h"

namespace vandrel {

// VANDREL_CONFIG_DIR when set to valid UTF-8 (even empty), else the XDG
// configuration directory joined with "vandrel", else "./vandrel". Never
// cached, never created.
std::filesystem::path config_dir();

// Shape of the text caret.
enum class CursorShape : std::uint8_t { Bar, Block, Underline };
// How the editor shows indentation levels.
enum class IndentStyle : std::uint8_t { Highlights, Lines, Off };

// The user's preferences, kept in settings.json. The member order is the
// order of the keys in the file.
struct Settings {
    std::string theme = "Velk One Dark";
    float buffer_font_size = 16.0f;
    float ui_font_size = 14.0f;
    float terminal_font_size = 15.0f;
    float line_height = 1.6f;  // multiple of the font size
    CursorShape cursor_shape = CursorShape::Bar;
    bool cursor_blink = true;
    bool smooth_caret = true;
    bool test_results_in_editor = true;
    bool vim_mode = false;
    bool relative_line_numbers = true;
    float cursor_width = 2.0f;
    std::optional<std::string> cursor_color;  // colour text replacing the theme's caret colour
    bool rainbow_brackets = true;
    std::vector<std::string> rainbow_colors;  // colour texts replacing the theme's depth colours
    bool bracket_pair_highlight = true;
    IndentStyle indent_style = IndentStyle::Highlights;
    bool rainbow_indent_guides = true;
    bool show_line_numbers = true;
    bool highlight_active_line = true;
    std::optional<std::uint64_t> wrap_guide_column = 102;  // kept with the file; no guide is drawn
    bool autosave = false;
    std::uint64_t autosave_delay_ms = 1000;
    bool show_tab_bar = true;
    bool auto_close_brackets = true;
    bool online_check_syntax = true;
    bool show_binding_arrows = false;
    bool auto_complete = false;
    bool stepper_count_finish = true;
    std::optional<std::string> racket_path;  // none: found automatically
    std::optional<std::uint64_t> memory_limit_mb = 256;  // none: no limit
    std::optional<std::string> shell;  // none: $SHELL
    bool restore_session = true;
    bool check_for_updates = true;
    std::string default_language = "module";
    std::optional<TeachingSettings> default_language_settings;  // none: the level's own defaults

    static Settings defaults() { return Settings{}; }

    // settings.json through the JSONC stripper, values clamped (value_ranges.h),
    // each clamped value reported on stderr and kept for a toast. A missing
    // file: first start, the outside editor's settings imported and saved.
    // Another read failure or an invalid file: one "vandrel: ignoring invalid"
    // line on stderr, the file left alone, defaults with update checks off. Never fails.
    static Settings load();
    // Writes settings.json (creating the folder) through atomic_write. A file
    // that is there is edited in place: only the keys whose values changed
    // since it was read or last written are replaced or added, everything
    // else of the user's text stays. A missing file is written whole. While
    // the file does not read (since the load, or broken by hand since),
    // nothing is written (operation_canceled); the file is read again at
    // each save, and once it reads, every change since it last read is
    // written, the ones held meanwhile too.
    std::error_code save() const;

    // One object (or an array of the values in key order); missing keys take
    // their defaults, unknown keys are skipped, anything else invalid fails whole.
    static json::Result<Settings> deserialize(std::string_view text);
    static json::Result<Settings> from_value(const json::Value& v);
    // Two-space pretty text, every key in order, no final newline.
    std::string serialize() const;
    void write_json(json::Writer& w) const;

    // A few preferences of the outside editor Zed (its parsed settings file)
    // laid over the defaults.
    static Settings import_from_zed(const json::Value& zed);

    friend bool operator==(const Settings&, const Settings&) = default;
};

std::filesystem::path settings_path();

// A save was refused because the file did not read, and no save has
// written since: the program's settings hold changes the file lacks.
bool settings_changes_held();

// The reader's error once, after the first save refused because the file
// read at start was unusable; none otherwise.
std::optional<std::string> take_held_settings_error();

// The reader's error once, when the file read at start was unusable and the
// user was not told yet (none after take_held_settings_error told it); the
// program says it from its first frame on.
std::optional<std::string> take_unusable_settings_error();
// What reading settings.json put into range, once: one text per value
// ("buffer_font_size 1e308 is outside 9 to 40; 40 is used"), for a toast each.
std::vector<std::string> take_settings_notices();
// The toast telling the user that settings.json cannot be used.
std::string settings_error_notice(const std::string& error);

}  // namespace vandrel

template <>
struct vandrel::json::EnumNames<vandrel::CursorShape> {
    static constexpr std::array<std::string_view, 3> names{"bar", "block", "underline"};
};
template <>
struct vandrel::json::EnumNames<vandrel::IndentStyle> {
    static constexpr std::array<std::string_view, 3> names{"highlights", "lines", "off"};
};
