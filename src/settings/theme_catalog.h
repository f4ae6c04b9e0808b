// Reading theme files, the theme catalogue, the theme in force and its
// development reload.
//
// [SECTION] Reading theme files                  (theme_catalog_json.cpp)
// [SECTION] Catalogue                            (theme_catalog.cpp)
// [SECTION] Theme in force and development reload (theme_catalog.cpp)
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

#include "platform/json.h"
#include "platform/watcher.h"
#include "settings/config.h"
#include "settings/theme.h"

namespace vandrel {

// ---------------------------------------------------------------------------
// [SECTION] Reading theme files
// ---------------------------------------------------------------------------

// One theme object of a theme file; none without a text "name" or an object "style".
std::optional<Theme> theme_from_json(const json::Value& v);
// The first candidate of style["syntax"] with a valid "color".
std::optional<SyntaxStyle> parse_syntax_style(const json::Value& style, std::span<const std::string_view> candidates);
// (cursor, selection) of one "players" element with a valid "cursor".
std::optional<std::pair<Color, Color>> parse_player_colors(const json::Value& entry);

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
