// The file icons: the embedded icon theme (an icon-theme JSON document and
// the SVG files it names, under resources/), read once on first use, and the
// lookups that give every file and folder name an icon.
//
// [SECTION] Theme records
// [SECTION] Embedded icons
// [SECTION] Lookups
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/json.h"

namespace vandrel {

// ---------------------------------------------------------------------------
// [SECTION] Theme records
// ---------------------------------------------------------------------------

struct IconPath {
    std::string path;  // relative path of the SVG, e.g. "./icons/racket.svg"
    static json::Result<IconPath> from_value(const json::Value& v);
};

struct DirIcons {
    std::string collapsed;  // path of the closed-folder SVG
    std::string expanded;   // path of the open-folder SVG
    static json::Result<DirIcons> from_value(const json::Value& v);
};

// One theme of the document. Map keys compare byte for byte.
struct ThemeJson {
    std::unordered_map<std::string, IconPath> file_icons;            // icon key → its SVG
    DirIcons directory_icons;                                        // the default folder icons
    std::unordered_map<std::string, DirIcons> named_directory_icons;  // folder name → its icons
    std::unordered_map<std::string, std::string> file_suffixes;       // suffix without its dot → icon key
    std::unordered_map<std::string, std::string> file_stems;          // name or stem as spelled → icon key
    static json::Result<ThemeJson> from_value(const json::Value& v);
};

// The whole document: its themes; other top-level keys are skipped.
struct IconFamily {
    std::vector<ThemeJson> themes;
    static json::Result<IconFamily> from_value(const json::Value& v);
};

// The document's first theme. Errors: the reader's, or "one icon theme"
// when the document holds none.
std::expected<ThemeJson, std::string> parse_icon_theme(std::string_view text);

// ---------------------------------------------------------------------------
// [SECTION] Embedded icons
// ---------------------------------------------------------------------------

// One embedded SVG. Both views point at static data.
struct IconAsset {
    std::string_view name;              // file name, e.g. "racket.svg"
    std::span<const unsigned char> svg;  // the document's bytes
    friend bool operator==(const IconAsset& a, const IconAsset& b) { return a.name == b.name; }
};

// Every SVG under resources/icons/, sorted by name in byte order.
std::span<const IconAsset> icon_files();

// The embedded theme document's path among the resources.
inline constexpr std::string_view kIconThemeResource = "resources/icon-theme.json";

// The embedded theme, parsed on the first call from any thread (once, behind
// a guard); a document that does not parse ends the process with a crash
// report ("icon theme json: ..." or "one icon theme").
const ThemeJson& icon_theme();
// How often the embedded document was parsed (tests: exactly once).
std::uint32_t icon_theme_parse_count();

// ---------------------------------------------------------------------------
// [SECTION] Lookups
// ---------------------------------------------------------------------------
// Each takes the theme and the icon table, so a fixture can drive it; the
// one-argument forms use the embedded ones.

// The row named by the path's last component ("./icons/racket.svg" →
// "racket.svg"), by binary search; none when absent.
std::optional<IconAsset> svg_for_icon(std::span<const IconAsset> files, std::string_view path);
// The SVG of an icon key of `file_icons`; none when the key is absent.
std::optional<IconAsset> icon_by_key(const ThemeJson& theme, std::span<const IconAsset> files, std::string_view key);
// The icon of a file name: exact stem, lower-cased stem, suffixes from the
// first dot on, the part before the first dot, the other Racket source
// kinds, else "default"; then the fallbacks "default", "file.svg" and the
// first row. Never fails.
IconAsset icon_for_file(const ThemeJson& theme, std::span<const IconAsset> files, std::string_view name);
// The icon of a folder name, closed or open; never fails.
IconAsset icon_for_folder(const ThemeJson& theme, std::span<const IconAsset> files, std::string_view name,
                          bool expanded);

std::optional<IconAsset> svg_for_icon(std::string_view path);
IconAsset icon_for_file(std::string_view name);
IconAsset icon_for_folder(std::string_view name, bool expanded);

// The image address of an icon: "bytes://material/" and its file name.
std::string icon_uri(const IconAsset& icon);

// The brand logo for dark and for light themes.
inline constexpr std::string_view kLogoUri = "bytes://brand/vandrel-logo.svg";
inline constexpr std::string_view kLogoLightUri = "bytes://brand/vandrel-logo-light.svg";

// The embedded SVG an image address names ("bytes://material/{file}" or a
// brand logo); empty when it names none.
std::span<const unsigned char> embedded_image(std::string_view uri);

}  // namespace vandrel
