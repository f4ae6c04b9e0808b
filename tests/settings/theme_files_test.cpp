// The compiled-in theme files: plain JSON, the themes in order, the exact key
// sets, and the values that give each theme its identity.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "settings/theme_catalog.h"

using namespace vandrel;

namespace {

using KeySet = std::set<std::string>;

// A set drops repeats, so comparing its size with members.size() shows whether an object has a key
// twice.
KeySet keys_of(const json::Value& obj) {
    KeySet out;
    for (const json::Member& m : obj.members) out.insert(m.key);
    return out;
}

// Every colour key the theme record reads.
KeySet record_colour_keys() {
    // The 68 keys here and the 24 added by the loop below make the 92 that the default theme's
    // test asserts.
    KeySet k = {
        "background", "surface.background", "elevated_surface.background", "panel.background",
        "title_bar.background", "status_bar.background", "tab_bar.background", "tab.active_background",
        "tab.inactive_background", "toolbar.background", "border", "border.variant", "border.focused",
        "border.selected", "element.background", "element.hover", "ghost_element.hover", "element.active",
        "element.selected", "ghost_element.selected", "drop_target.background", "text", "editor.foreground",
        "text.muted", "text.placeholder", "text.disabled", "text.accent", "icon.accent", "icon", "icon.muted",
        "editor.background", "editor.gutter.background", "editor.active_line.background",
        "editor.highlighted_line.background", "editor.line_number", "editor.active_line_number",
        "editor.wrap_guide", "editor.indent_guide", "editor.indent_guide_active",
        "editor.document_highlight.read_background", "editor.document_highlight.write_background",
        "editor.document_highlight.bracket_background", "element.selection_background",
        "search.match_background", "search.active_match_background", "scrollbar.thumb.background",
        "scrollbar.thumb.hover_background", "error", "error.background", "error.border", "warning",
        "warning.background", "warning.border", "info", "info.background", "info.border", "hint", "success",
        "created", "success.background", "success.border", "modified", "deleted", "ignored",
        "terminal.background", "terminal.foreground", "terminal.bright_foreground", "terminal.dim_foreground",
    };
    // Eight colours in three forms, as in terminal.ansi.red, terminal.ansi.bright_red and
    // terminal.ansi.dim_red.
    for (const char* c : {"black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"}) {
        k.insert(std::string("terminal.ansi.") + c);
        k.insert(std::string("terminal.ansi.bright_") + c);
        k.insert(std::string("terminal.ansi.dim_") + c);
    }
    return k;
}

// Every syntax name the theme record reads.
const KeySet kSyntaxCandidates = {
    "keyword", "function", "function.method", "variable", "string", "string.escape", "string.special",
    "string.regex", "number", "constant", "constant.builtin", "boolean", "string.special.symbol", "comment",
    "punctuation.bracket", "punctuation", "operator", "punctuation.special", "variable.special", "type",
    "attribute",
};

// The colour keys of the nine themes other than the default, compared for equality: a key added to
// one of those files fails the test until the other eight, this list and the asserted count of 51
// follow. The plain and bright terminal colours are listed, the dim ones are not.
const KeySet kCompactColourKeys = {
    "background", "surface.background", "elevated_surface.background", "panel.background", "editor.background",
    "editor.gutter.background", "editor.foreground", "title_bar.background", "status_bar.background",
    "tab_bar.background", "tab.active_background", "tab.inactive_background", "toolbar.background", "border",
    "border.variant", "border.focused", "element.background", "element.hover", "element.selected",
    "element.active", "ghost_element.hover", "ghost_element.selected", "text", "text.muted", "text.placeholder",
    "text.accent", "icon", "icon.muted", "icon.accent", "editor.active_line.background", "editor.line_number",
    "editor.active_line_number", "element.selection_background", "terminal.background", "terminal.foreground",
    "terminal.ansi.black", "terminal.ansi.red", "terminal.ansi.green", "terminal.ansi.yellow",
    "terminal.ansi.blue", "terminal.ansi.magenta", "terminal.ansi.cyan", "terminal.ansi.white",
    "terminal.ansi.bright_black", "terminal.ansi.bright_red", "terminal.ansi.bright_green",
    "terminal.ansi.bright_yellow", "terminal.ansi.bright_blue", "terminal.ansi.bright_magenta",
    "terminal.ansi.bright_cyan", "terminal.ansi.bright_white",
};
// Compared for equality as well. These 13 names are all in kSyntaxCandidates, so a compact theme
// has no syntax entry outside that list.
const KeySet kCompactSyntax = {"comment", "constant", "function", "keyword", "number", "operator",
                               "punctuation.bracket", "string", "string.escape", "string.regex", "type",
                               "variable", "variable.special"};

// One row of expected values for a theme. The fields from background on are compared as parsed
// colours, so the case of hex digits is free, while file, name and appearance have to match as
// text.
struct Identity {
    const char* file;
    const char* name;
    const char* appearance;
    const char* background;
    const char* editor_background;
    const char* text;
    const char* accent;
    const char* keyword;
    const char* string;
    const char* cursor;
    const char* selection;
};

// Rows follow the loading order, since row i is checked against theme i. drracket.json and
// catppuccin.json hold two themes and so take two neighbouring rows.
const Identity kIdentities[] = {
    {"velk-one-dark.json", "Velk One Dark", "dark", "#0f1015", "#0f1015", "#d7dae0", "#61afef", "#D55FDE",
     "#98c379", "#528bff", "#67769660"},
    {"one-dark.json", "One Dark", "dark", "#21252b", "#282c34", "#d7dae0", "#61afef", "#c678dd", "#98c379",
     "#528bff", "#3e4451"},
    {"one-light.json", "One Light", "light", "#eaeaeb", "#fafafa", "#383a42", "#4078f2", "#a626a4", "#50a14f",
     "#526fff", "#e5e5e6"},
    {"drracket.json", "DrRacket Classic", "light", "#ececec", "#ffffff", "#1d1d1f", "#2a6ad8", "#26268c",
     "#298026", "#000000", "#b5d5ff"},
    {"drracket.json", "DrRacket Dark", "dark", "#1b1b1b", "#262626", "#e6e6e6", "#5fa8ff", "#9fc3ff", "#7ed37e",
     "#ffffff", "#3d4a63"},
    {"catppuccin.json", "Catppuccin Mocha", "dark", "#181825", "#1e1e2e", "#cdd6f4", "#89b4fa", "#cba6f7",
     "#a6e3a1", "#f5e0dc", "#45475a99"},
    {"catppuccin.json", "Catppuccin Latte", "light", "#e6e9ef", "#eff1f5", "#4c4f69", "#1e66f5", "#8839ef",
     "#40a02b", "#dc8a78", "#acb0be99"},
    {"gruvbox.json", "Gruvbox Dark", "dark", "#1d2021", "#282828", "#ebdbb2", "#83a598", "#fb4934", "#b8bb26",
     "#fe8019", "#504945aa"},
    {"tokyo-night.json", "Tokyo Night", "dark", "#16161e", "#1a1b26", "#c0caf5", "#7aa2f7", "#bb9af7", "#9ece6a",
     "#c0caf5", "#33467c99"},
    {"github-light.json", "GitHub Light", "light", "#f6f8fa", "#ffffff", "#1f2328", "#0969da", "#cf222e",
     "#0a3069", "#0969da", "#0969da33"},
};

// The theme objects of every built-in file, in loading order, read strictly.
std::vector<std::pair<std::string, json::Value>> builtin_theme_objects() {
    std::vector<std::pair<std::string, json::Value>> out;
    for (std::string_view file : kBuiltinThemeFiles) {
        std::string_view text = resources::text(std::string("assets/themes/") + std::string(file));
        EXPECT_FALSE(text.empty()) << file;
        auto v = json::parse(text);
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and do not
        // compile in a function that returns one. A file that fails is reported and skipped, and
        // the tests that count the themes then fail too.
        EXPECT_TRUE(v.has_value()) << file << ": " << (v ? "" : v.error().to_string());
        if (!v) continue;
        EXPECT_EQ(keys_of(*v), (KeySet{"$schema", "name", "author", "themes"})) << file;
        const json::Value* themes = v->find("themes");
        if (!themes) continue;
        // Copies the theme out, because the parsed document ends with this pass of the loop.
        for (const json::Value& t : themes->items) out.emplace_back(std::string(file), t);
    }
    return out;
}

// A slash separates steps and a dot belongs to the key: /style/editor.background is two steps, and
// the 0 in /style/players/0/cursor is an array index. A value that is absent or not a string gives
// a marker text that is no colour, so comparisons fail readably.
std::string text_at(const json::Value& v, std::string_view pointer) {
    const json::Value* x = v.pointer(pointer);
    return x && x->is_string() ? x->string_value : std::string("<missing>");
}

}  // namespace

TEST(ThemeFiles, HoldTheTenThemesWithTheirIdentity) {
    auto objects = builtin_theme_objects();
    // Stops the test on a wrong count, since the loop indexes kIdentities by the theme's position.
    ASSERT_EQ(objects.size(), std::size(kIdentities));
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const Identity& id = kIdentities[i];
        const auto& [file, obj] = objects[i];
        SCOPED_TRACE(id.name);
        EXPECT_EQ(file, id.file);
        EXPECT_EQ(text_at(obj, "/name"), id.name);
        EXPECT_EQ(text_at(obj, "/appearance"), id.appearance);
        const std::pair<const char*, const char*> values[] = {
            {"/style/background", id.background},
            {"/style/editor.background", id.editor_background},
            {"/style/text", id.text},
            {"/style/text.accent", id.accent},
            {"/style/syntax/keyword/color", id.keyword},
            {"/style/syntax/string/color", id.string},
            {"/style/players/0/cursor", id.cursor},
            {"/style/players/0/selection", id.selection},
        };
        for (const auto& [ptr, want] : values) {
            const std::string got = text_at(obj, ptr);
            EXPECT_EQ(parse_hex_color(got), parse_hex_color(want)) << ptr << " = " << got;
            // Needed beside the comparison above: two texts that both fail to parse would compare
            // as equal empty results.
            EXPECT_TRUE(parse_hex_color(got).has_value()) << ptr;
        }
        // Every colour text of the file is valid, so no value silently falls back.
        for (const json::Member& m : obj.find("style")->members) {
            // background.appearance is a string but no colour. The nested players and syntax
            // values are not strings, so this loop passes them over.
            if (m.value.is_string() && m.key != "background.appearance") {
                EXPECT_TRUE(parse_hex_color(m.value.string_value).has_value()) << m.key;
            }
        }
        auto theme = theme_from_json(obj);
        ASSERT_TRUE(theme.has_value());
        EXPECT_EQ(theme->is_dark, std::string(id.appearance) == "dark");
    }
}

TEST(ThemeFiles, NineThemesShareTheCompactKeySet) {
    auto objects = builtin_theme_objects();
    ASSERT_EQ(objects.size(), 10u);
    KeySet style_keys = kCompactColourKeys;
    style_keys.insert("players");
    style_keys.insert("syntax");
    ASSERT_EQ(kCompactColourKeys.size(), 51u);
    // Starts at 1 because index 0 is Velk One Dark, whose larger key set has its own test.
    for (std::size_t i = 1; i < objects.size(); ++i) {
        const json::Value& style = *objects[i].second.find("style");
        SCOPED_TRACE(text_at(objects[i].second, "/name"));
        // The 53 members are the 51 colours, players and syntax. Together with the matching key
        // set this rules out a repeated key, which the set alone would hide.
        EXPECT_EQ(style.members.size(), 53u);
        EXPECT_EQ(keys_of(style), style_keys);
        const json::Value* players = style.find("players");
        ASSERT_TRUE(players && players->is_array());
        // A wrong count has to end the test here, because the next line reads items[0].
        ASSERT_EQ(players->items.size(), 1u);
        EXPECT_EQ(keys_of(players->items[0]), (KeySet{"cursor", "background", "selection"}));
        const json::Value* syntax = style.find("syntax");
        ASSERT_TRUE(syntax && syntax->is_object());
        EXPECT_EQ(keys_of(*syntax), kCompactSyntax);
        EXPECT_FALSE(style.find("vandrel.window.background"));
    }
}

TEST(ThemeFiles, DefaultThemeIsTheFullForm) {
    auto objects = builtin_theme_objects();
    ASSERT_FALSE(objects.empty());
    const json::Value& style = *objects[0].second.find("style");
    // 155 is the sum of the parts checked below: 92 colours from record_colour_keys(), then
    // players, syntax and vandrel.window.background, and 60 other keys.
    EXPECT_EQ(style.members.size(), 155u);
    EXPECT_EQ(keys_of(style).size(), 155u);  // no key twice

    const KeySet colours = record_colour_keys();
    ASSERT_EQ(colours.size(), 92u);
    std::size_t others = 0;
    for (const std::string& k : keys_of(style)) {
        // Keys that get past this line are in the file but not in record_colour_keys(). Counting
        // them makes a misspelt colour key show up twice, as one missing and as one too many.
        if (colours.contains(k) || k == "players" || k == "syntax" || k == "vandrel.window.background") continue;
        ++others;
    }
    for (const std::string& k : colours) EXPECT_TRUE(style.find(k)) << k;
    EXPECT_EQ(others, 60u);
    EXPECT_EQ(parse_hex_color(text_at(style, "/vandrel.window.background")), parse_hex_color("#050507"));

    const json::Value* players = style.find("players");
    ASSERT_TRUE(players && players->is_array());
    EXPECT_EQ(players->items.size(), 8u);

    const json::Value* syntax = style.find("syntax");
    ASSERT_TRUE(syntax && syntax->is_object());
    EXPECT_EQ(syntax->members.size(), 41u);
    std::size_t read = 0;
    // contains adds 0 or 1, so this counts the names that are candidates. Of the 21 candidates 20
    // are present, and the one left out is constant.builtin, checked below. The other 21 of the 41
    // names are outside the candidate list.
    for (const std::string& k : keys_of(*syntax)) read += kSyntaxCandidates.contains(k);
    EXPECT_EQ(read, 20u);
    EXPECT_FALSE(syntax->find("constant.builtin"));
}

TEST(ThemeFiles, StylesAreDistinctAndThemesCompleteFromTheirFiles) {
    auto objects = builtin_theme_objects();
    std::set<std::string> styles;
    // Keys are sorted before the texts are compared, so styles that differ just in key order count
    // as the same. The catalogue drops a theme whose style it already has, so a repeat here would
    // cost a built-in theme.
    for (const auto& [file, obj] : objects) styles.insert(sorted_compact_json(*obj.find("style")));
    EXPECT_EQ(styles.size(), objects.size());

    // The compact themes read their own players for the caret.
    auto gruvbox = theme_from_json(objects[7].second);
    ASSERT_TRUE(gruvbox);
    // Index 7 is Gruvbox Dark, as the rows of kIdentities show. The expected colours are those of
    // its single players entry, and the last two digits of the selection, aa, are an alpha of 170.
    EXPECT_EQ(gruvbox->cursor, parse_hex_color("#fe8019"));
    EXPECT_EQ(gruvbox->selection, parse_hex_color("#504945aa"));
    auto velk = theme_from_json(objects[0].second);
    ASSERT_TRUE(velk);
    // Velk One Dark is the one built-in theme with a window colour of its own, #050507, which
    // differs from its background, #0f1015.
    EXPECT_EQ(velk->window_background, parse_hex_color("#050507"));
    EXPECT_EQ(velk->syntax_keyword.color, parse_hex_color("#d55fde"));
}
