/*
 * Turns a file or folder name into an embedded SVG. The embedded JSON theme is decoded through the
 * from_value readers, and the SVG resources become one name-sorted table; both are function-local
 * statics, built on first use and constant afterwards. A lookup goes from a name to an icon key or
 * folder record in the theme, from there to an SVG path, and by the path's last component to a row
 * of the table. The overloads without a theme or table pass in the embedded ones. icon_uri writes
 * an address for a row, and embedded_image resolves such an address back to its bytes.
 */
#include "ui/file_icons.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/panic.h"
#include "platform/resources.h"

namespace vandrel {

// ---------------------------------------------------------------------------
// Theme records
// ---------------------------------------------------------------------------

json::Result<IconPath> IconPath::from_value(const json::Value& v) {
    static constexpr std::string_view kFields[] = {"path"};
    json::RecordReader r(v, "struct IconPath", kFields);
    IconPath p;
    r.required("path", p.path);
    return r.finish(std::move(p));
}

json::Result<DirIcons> DirIcons::from_value(const json::Value& v) {
    static constexpr std::string_view kFields[] = {"collapsed", "expanded"};
    json::RecordReader r(v, "struct DirIcons", kFields);
    DirIcons d;
    r.required("collapsed", d.collapsed).required("expanded", d.expanded);
    return r.finish(std::move(d));
}

json::Result<ThemeJson> ThemeJson::from_value(const json::Value& v) {
    static constexpr std::string_view kFields[] = {"file_icons", "directory_icons", "named_directory_icons",
                                                   "file_suffixes", "file_stems"};
    json::RecordReader r(v, "struct ThemeJson", kFields);
    ThemeJson t;
    r.required("file_icons", t.file_icons).required("directory_icons", t.directory_icons);
    r.required("named_directory_icons", t.named_directory_icons);
    r.required("file_suffixes", t.file_suffixes).required("file_stems", t.file_stems);
    return r.finish(std::move(t));
}

json::Result<IconFamily> IconFamily::from_value(const json::Value& v) {
    static constexpr std::string_view kFields[] = {"themes"};
    json::RecordReader r(v, "struct Family", kFields);
    IconFamily f;
    r.required("themes", f.themes);
    return r.finish(std::move(f));
}

std::expected<ThemeJson, std::string> parse_icon_theme(std::string_view text) {
    auto family = json::decode_text<IconFamily>(text);
    if (!family) return std::unexpected("icon theme json: " + family.error().to_string());
    // The check keeps front() below valid. A document with several themes yields its first, moved
    // out of the local result, and the others are dropped.
    if (family->themes.empty()) return std::unexpected(std::string("one icon theme"));
    return std::move(family->themes.front());
}

// ---------------------------------------------------------------------------
// Embedded icons
// ---------------------------------------------------------------------------

std::span<const IconAsset> icon_files() {
    // Filled once and never changed afterwards, so the returned span stays valid for later
    // callers.
    static const std::vector<IconAsset> table = [] {
        // Rows keep only what follows the prefix: "resources/icons/racket.svg" is stored as
        // "racket.svg", the form svg_for_icon searches for.
        constexpr std::string_view prefix = "resources/icons/";
        std::vector<IconAsset> out;
        for (const resources::Resource& r : resources::with_prefix(prefix))
            out.push_back({r.name.substr(prefix.size()), r.bytes});
        // with_prefix sorts by the whole path; the common prefix keeps that the file names' byte order.
        return out;
    }();
    return table;
}

namespace {

std::atomic<std::uint32_t> g_parse_count{0};

}  // namespace

const ThemeJson& icon_theme() {
    static const ThemeJson theme = [] {
        // Counted inside the initializer, so the number tells how often a parse ran and not how
        // often icon_theme was called.
        g_parse_count.fetch_add(1);
        auto parsed = parse_icon_theme(resources::text(kIconThemeResource));
        // The next line dereferences the result, so a failed parse has to stop here.
        if (!parsed) panic(parsed.error());
        return std::move(*parsed);
    }();  // a function-local static: concurrent first calls wait for the one parse
    return theme;
}

std::uint32_t icon_theme_parse_count() { return g_parse_count.load(); }

// ---------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------

namespace {

// Only A to Z change. Bytes of multi-byte UTF-8 characters pass through untouched, and the result
// does not depend on the locale.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

template <class Map>
const typename Map::mapped_type* lookup(const Map& map, std::string_view key) {
    // The map is keyed by std::string without a transparent hash, so the view is copied for the
    // search. The returned pointer refers to the map's own value and not to that copy; it holds as
    // long as the entry stays in the map.
    auto it = map.find(std::string(key));
    return it == map.end() ? nullptr : &it->second;
}

// Step by step, the key of the first rule that names the file.
std::string file_icon_key(const ThemeJson& theme, std::string_view name) {
    // The name as spelled goes first, so a stem entry with capitals can win over its lower-case
    // twin.
    if (const std::string* k = lookup(theme.file_stems, name)) return *k;
    // The suffix and stem views below point into this string, so it has to outlive them. For
    // "Main.test.RKT" it is "main.test.rkt": the suffixes tried are "test.rkt" and then "rkt", and
    // after those the stem "main".
    const std::string lower = ascii_lower(name);
    if (const std::string* k = lookup(theme.file_stems, lower)) return *k;
    // Every suffix from the first dot on: the longest is tried first.
    for (std::size_t dot = lower.find('.'); dot != std::string::npos; dot = lower.find('.', dot + 1))
        if (const std::string* k = lookup(theme.file_suffixes, std::string_view(lower).substr(dot + 1))) return *k;
    // Without a dot, find gives npos and substr keeps the whole name, which simply misses again.
    if (const std::string* k = lookup(theme.file_stems, std::string_view(lower).substr(0, lower.find('.')))) return *k;
    // A name without a dot counts as its own last part, so a file called just "scm" is matched
    // below as well.
    const std::size_t last_dot = lower.rfind('.');
    const std::string_view last = last_dot == std::string::npos ? std::string_view(lower)
                                                                 : std::string_view(lower).substr(last_dot + 1);
    for (std::string_view kind : {"ss", "scm", "sls", "rktl", "rktd", "scrbl"})
        if (last == kind) {
            // These kinds borrow the icon of "rkt". A theme without that suffix falls through to
            // "default".
            if (const std::string* k = lookup(theme.file_suffixes, "rkt")) return *k;
            break;
        }
    return "default";
}

}  // namespace

std::optional<IconAsset> svg_for_icon(std::span<const IconAsset> files, std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Binary search needs `files` sorted by name in byte order, as icon_files() delivers it; a
    // hand-made table must be sorted the same way.
    auto it = std::lower_bound(files.begin(), files.end(), name,
                               [](const IconAsset& a, std::string_view n) { return a.name < n; });
    // lower_bound gives the first name not less than the wanted one, which may be a different name
    // or the end.
    if (it == files.end() || it->name != name) return std::nullopt;
    return *it;
}

std::optional<IconAsset> icon_by_key(const ThemeJson& theme, std::span<const IconAsset> files, std::string_view key) {
    const IconPath* p = lookup(theme.file_icons, key);
    // None has two causes: the theme lacks the key, or the key's SVG is not in the table. Callers
    // treat both alike.
    if (!p) return std::nullopt;
    return svg_for_icon(files, p->path);
}

IconAsset icon_for_file(const ThemeJson& theme, std::span<const IconAsset> files, std::string_view name) {
    // A key whose SVG is absent from the table moves on to the next fallback too. With an empty
    // table the result is an IconAsset with no name and no bytes.
    if (auto icon = icon_by_key(theme, files, file_icon_key(theme, name))) return *icon;
    if (auto icon = icon_by_key(theme, files, "default")) return *icon;
    if (auto icon = svg_for_icon(files, "file.svg")) return *icon;
    return files.empty() ? IconAsset{} : files.front();
}

IconAsset icon_for_folder(const ThemeJson& theme, std::span<const IconAsset> files, std::string_view name,
                          bool expanded) {
    // Folder names are matched whole, first as spelled and then lower-cased; there is no suffix
    // rule as for files.
    const DirIcons* icons = lookup(theme.named_directory_icons, name);
    if (!icons) icons = lookup(theme.named_directory_icons, ascii_lower(name));
    if (!icons) icons = &theme.directory_icons;
    if (auto icon = svg_for_icon(files, expanded ? icons->expanded : icons->collapsed)) return *icon;
    return files.empty() ? IconAsset{} : files.front();
}

std::optional<IconAsset> svg_for_icon(std::string_view path) { return svg_for_icon(icon_files(), path); }

IconAsset icon_for_file(std::string_view name) { return icon_for_file(icon_theme(), icon_files(), name); }

IconAsset icon_for_folder(std::string_view name, bool expanded) {
    return icon_for_folder(icon_theme(), icon_files(), name, expanded);
}

std::string icon_uri(const IconAsset& icon) { return "bytes://material/" + std::string(icon.name); }

std::span<const unsigned char> embedded_image(std::string_view uri) {
    constexpr std::string_view material = "bytes://material/";
    if (uri.starts_with(material)) {
        const std::string_view name = uri.substr(material.size());
        // A bare file name only: "bytes://material/a/racket.svg" names nothing.
        if (name.find('/') != std::string_view::npos) return {};
        // svg_for_icon would strip leading folders itself, so the slash test has to come before
        // this call.
        if (auto icon = svg_for_icon(name)) return icon->svg;
        return {};
    }
    if (uri == kLogoUri) return resources::find("resources/logos/vandrel-logo.svg");
    if (uri == kLogoLightUri) return resources::find("resources/logos/vandrel-logo-light.svg");
    return {};
}

}  // namespace vandrel
