// The theme catalogue: compiled-in theme files, Zed's theme folders and the
// user's own, first come first served; the theme in force with the user's
// overrides; and the development reload of the built-in files.
#include <algorithm>
#include <cstdlib>

#include "platform/files.h"
#include "platform/jsonc.h"
#include "platform/resources.h"
#include "platform/xdg.h"
#include "settings/theme_catalog.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

// Only a regular file, opened without blocking: a FIFO named like a theme
// must not hold the window up at start.
std::optional<std::string> read_utf8_file(const fs::path& path) {
    std::optional<std::string> text = read_whole_file(path);
    // A file with invalid UTF-8 counts the same as one that could not be read, so callers have a
    // single failure to handle.
    if (!text || !json::is_valid_utf8(*text)) return std::nullopt;
    return text;
}

// Rebuilds the value recursively with object keys in order: {"b":1,"a":2} becomes {"a":2,"b":1}.
// Arrays keep their order, since there it is part of the meaning.
json::Value sorted_value(const json::Value& v) {
    if (v.is_array()) {
        std::vector<json::Value> items;
        items.reserve(v.items.size());
        for (const json::Value& x : v.items) items.push_back(sorted_value(x));
        return json::Value::of_array(std::move(items));
    }
    if (v.is_object()) {
        // A key given twice keeps its last value, as lookups do.
        std::map<std::string, const json::Value*> by_key;
        // The map holds pointers into `v.members`, so `v` must stay unchanged until the members
        // are copied out below.
        for (const json::Member& m : v.members) by_key[m.key] = &m.value;
        std::vector<json::Member> members;
        members.reserve(by_key.size());
        for (const auto& [k, x] : by_key) members.push_back(json::Member{k, {}, sorted_value(*x)});
        return json::Value::of_object(std::move(members));
    }
    return v;
}

// "json" after the last dot of a name that does not start with that dot.
bool has_json_extension(const std::string& name) {
    const auto dot = name.rfind('.');
    // The match is exact and case-sensitive: "one.json" passes, while ".json", "one.JSON" and
    // "one.json.bak" do not.
    return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "json") == 0;
}

std::string_view builtin_text(std::string_view file_name) {
    return resources::text(std::string("assets/themes/") + std::string(file_name));
}

// Used only when the catalogue lacks the default theme, which only a broken
// development copy of its file can cause: the compiled-in file still has it.
Theme recovered_default_theme() {
    // Parsed into a list of its own, so the caller's catalogue stays as it is and none of its
    // entries can hide the default theme as a duplicate.
    std::vector<ThemeEntry> own;
    parse_theme_family(own, builtin_text(kBuiltinThemeFiles[0]), ThemeSource::BuiltIn);
    for (const ThemeEntry& e : own)
        if (e.theme.name == kDefaultThemeName) return e.theme;
    // Last resort: a theme object with just a name and an empty style. It meets everything
    // theme_from_json requires, so the dereference below has a value, and each colour comes out as
    // its fallback.
    json::Value empty = json::Value::of_object(
        {json::Member{"name", {}, json::Value::of_string(std::string(kDefaultThemeName))},
         json::Member{"style", {}, json::Value::of_object({})}});
    return *theme_from_json(empty);
}

}  // namespace

std::string_view theme_source_label(ThemeSource s) {
    switch (s) {
        case ThemeSource::BuiltIn: return "Built-in";
        case ThemeSource::Zed: return "From Zed";
        case ThemeSource::User: return "User";
    }
    // Reached only by a value outside the enumeration.
    return "User";
}

std::string sorted_compact_json(const json::Value& v) { return json::to_string(sorted_value(v)); }

// Appends in file order and compares with what is already there, so the order of the calls decides
// which of two duplicates stays. Text that does not parse or has no "themes" array adds nothing;
// one bad element does not stop the others.
void parse_theme_family(std::vector<ThemeEntry>& catalog, std::string_view text, ThemeSource source) {
    // Comments are stripped first, because the text goes to the plain JSON parser.
    auto parsed = json::parse(strip_jsonc(text));
    if (!parsed || !parsed->is_object()) return;
    const json::Value* themes = parsed->find("themes");
    if (!themes || !themes->is_array()) return;
    for (const json::Value& element : themes->items) {
        auto theme = theme_from_json(element);
        if (!theme) continue;
        // The lookup cannot come back empty: theme_from_json gave a theme, which it does only when
        // this same element has an object "style".
        std::string style_json = sorted_compact_json(*element.find("style"));
        // Either match is enough: the same name with other colours, or the same style under
        // another name. Themes added earlier from this same file are compared too.
        const bool duplicate = std::any_of(catalog.begin(), catalog.end(), [&](const ThemeEntry& e) {
            return e.theme.name == theme->name || e.style_json == style_json;
        });
        if (duplicate) continue;
        catalog.push_back(ThemeEntry{std::move(*theme), std::move(style_json), source});
    }
}

void scan_theme_folder(std::vector<ThemeEntry>& catalog, const fs::path& folder, ThemeSource source) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that is missing or cannot be opened adds nothing, which lets callers pass folders
    // without checking them.
    if (ec) return;
    std::vector<fs::path> files;
    // An error while stepping ends the loop, and the files found until then are still read.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (has_json_extension(it->path().filename().string())) files.push_back(it->path());
    // Directory order is unspecified; sorting makes the winner among duplicates the same on every
    // start.
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files)
        if (auto text = read_utf8_file(p)) parse_theme_family(catalog, *text, source);
}

std::vector<fs::path> zed_theme_folders() {
    std::vector<fs::path> out;
    if (auto home = xdg::home_dir()) {
        out.push_back(*home / ".config/zed/themes");
        std::vector<fs::path> extensions;
        std::error_code ec;
        fs::directory_iterator it(*home / "Library/Application Support/Zed/extensions/installed", ec);
        // When the folder could not be opened, `ec` is already set and the loop does not run.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            // A separate error code, so that one entry that cannot be examined does not end the
            // walk over the rest.
            std::error_code dec;
            fs::path themes = it->path() / "themes";
            if (fs::is_directory(themes, dec)) extensions.push_back(std::move(themes));
        }
        std::sort(extensions.begin(), extensions.end());
        out.insert(out.end(), extensions.begin(), extensions.end());
    }
    if (auto data = xdg::data_home()) out.push_back(*data / "zed/extensions/installed");
    return out;
}

std::vector<ThemeEntry> load_theme_catalog() {
    std::vector<ThemeEntry> catalog;
    for (std::string_view file : kBuiltinThemeFiles) {
        // A development copy replaces its compiled-in file as a whole. The compiled-in text is
        // used only when the copy cannot be read; a copy that reads but does not parse adds no
        // themes, which is how the default theme can go missing.
        if (auto dev = read_dev_theme(file)) parse_theme_family(catalog, *dev, ThemeSource::BuiltIn);
        else parse_theme_family(catalog, builtin_text(file), ThemeSource::BuiltIn);
    }
    for (const fs::path& folder : zed_theme_folders()) scan_theme_folder(catalog, folder, ThemeSource::Zed);
    // Scanned last, so a user theme with the name or the exact style of an earlier entry is
    // skipped.
    scan_theme_folder(catalog, config_dir() / "themes", ThemeSource::User);
    return catalog;
}

// Returns a copy, so the caller can put overrides on it without touching the catalogue. Names must
// match exactly.
Theme theme_by_name(const std::vector<ThemeEntry>& catalog, std::string_view name) {
    for (const ThemeEntry& e : catalog)
        if (e.theme.name == name) return e.theme;
    for (const ThemeEntry& e : catalog)
        if (e.theme.name == kDefaultThemeName) return e.theme;
    return recovered_default_theme();
}

// ---------------------------------------------------------------------------
// Development mode
// ---------------------------------------------------------------------------

std::optional<fs::path> dev_assets_dir() {
    const char* v = std::getenv("VANDREL_DEV");
    if (!v) return std::nullopt;
    fs::path dir(v);
    std::error_code ec;
    // A path without the folder, or one that cannot be examined, counts as development mode being
    // off.
    if (!fs::is_directory(dir / "assets/themes", ec)) return std::nullopt;
    return dir;
}

std::optional<std::string> read_dev_theme(std::string_view file_name) {
    auto dir = dev_assets_dir();
    if (!dir) return std::nullopt;
    return read_utf8_file(*dir / "assets/themes" / fs::path(std::string(file_name)));
}

void dev_reload_watch(const WatchResult& event, ReloadSignal& messages, const std::function<void()>& wake) {
    // A result that carries an error instead of an event is dropped.
    if (!event) return;
    switch (event->kind) {
        // A rename is a change of names: a save that writes a temporary file
        // and moves it over the theme file ends with one.
        case WatchEventKind::Create:
        case WatchEventKind::Modify:
        case WatchEventKind::Rename:
            // The message is counted before the wake-up, so the frame that `wake` asks for finds
            // it waiting.
            messages.send();
            if (wake) wake();
            return;
        case WatchEventKind::Remove:
        case WatchEventKind::Rescan:
        case WatchEventKind::Written: return;
    }
}

std::optional<DevThemeWatcher> watch_dev_themes(std::function<void()> wake) {
    auto dir = dev_assets_dir();
    if (!dir) return std::nullopt;
    // Shared between the watcher's callback and the returned record, so it lives as long as either
    // of them needs it.
    auto messages = std::make_shared<ReloadSignal>();
    auto watcher = FileWatcher::create(
        [messages, wake = std::move(wake)](const WatchResult& r) { dev_reload_watch(r, *messages, wake); },
        "dev-themes");
    if (!watcher) return std::nullopt;
    // `watch` gives a true value when it fails; returning here also destroys the watcher.
    if ((*watcher)->watch(*dir / "assets/themes", false)) return std::nullopt;
    return DevThemeWatcher{std::move(*watcher), std::move(messages)};
}

// ---------------------------------------------------------------------------
// Theme in force
// ---------------------------------------------------------------------------

void apply_theme(ThemeState& state, const Settings& settings) {
    // Starts again from the catalogue's copy rather than from `state.theme`, which already carries
    // overrides. That way a caret colour removed from the settings gives way to the theme's own. A
    // name no longer in the catalogue leads to the default theme.
    Theme theme = theme_by_name(state.theme_catalog, state.theme.name);
    if (settings.cursor_color)
        if (auto c = parse_hex_color(*settings.cursor_color)) theme.cursor = *c;
    std::vector<Color> rainbow;
    for (const std::string& text : settings.rainbow_colors)
        if (auto c = parse_hex_color(text)) rainbow.push_back(*c);
    // Texts that are not colours are skipped, and when none is left the theme keeps its own list.
    // So one good and one bad entry give a rainbow of one colour, never an empty one.
    if (!rainbow.empty()) theme.rainbow = std::move(rainbow);
    state.theme = std::move(theme);
    // The key holds only the theme name and the font size, so a change of overrides alone would
    // leave it equal; clearing it marks the visuals as not applied.
    state.visuals_key.reset();
}

void set_theme(ThemeState& state, Settings& settings, std::string_view name, bool persist) {
    // Must come before apply_theme, which looks the theme up again by `state.theme.name`.
    state.theme = theme_by_name(state.theme_catalog, name);
    apply_theme(state, settings);
    if (persist) {
        // Stores the name that was found, not the one asked for: an unknown name is saved as the
        // default theme's.
        settings.theme = state.theme.name;
        (void)settings.save();
    }
}

bool reload_dev_themes(ThemeState& state, const Settings& settings) {
    if (!state.dev_theme_watcher || !state.dev_theme_watcher->messages) return false;
    // Takes all waiting messages at once, so several quick saves cost one reload. A message sent
    // after this point stays for the next call.
    if (state.dev_theme_watcher->messages->drain() == 0) return false;
    // The catalogue must be rebuilt before the theme is applied, since apply_theme copies the
    // theme out of it.
    state.theme_catalog = load_theme_catalog();
    apply_theme(state, settings);
    return true;
}

}  // namespace vandrel
