// A Zed-format theme object turned into the theme record: every colour is the
// first of its keys that holds a valid colour text, else a fallback built from
// colours already chosen. Theme files are written by users, so anything
// malformed quietly counts as absent.
#include <initializer_list>

#include "settings/theme_catalog.h"

namespace vandrel {

namespace {

// Starting colours for a theme that leaves its own out, one set for dark and one for light themes.
// The two constants below fill it by position, so reordering the fields would silently swap
// colours.
struct Defaults {
    Color background, text, accent, error, warning, success;
    Color keyword, function, string, constant;
    std::array<Color, 3> rainbow;
};

constexpr Defaults kDark = {
    rgb(0x1e, 0x21, 0x27), rgb(0xab, 0xb2, 0xbf), rgb(0x61, 0xaf, 0xef), rgb(0xe0, 0x55, 0x61),
    rgb(0xd1, 0x9a, 0x66), rgb(0x98, 0xc3, 0x79), rgb(0xc6, 0x78, 0xdd), rgb(0x61, 0xaf, 0xef),
    rgb(0x98, 0xc3, 0x79), rgb(0xd1, 0x9a, 0x66),
    {rgb(0xe5, 0xc0, 0x7b), rgb(0xd5, 0x5f, 0xde), rgb(0x52, 0xad, 0xf2)},
};
// Accent, error, warning and success are the same as in the dark set; background, text, the syntax
// colours and the rainbow differ.
constexpr Defaults kLight = {
    rgb(0xfa, 0xfa, 0xfa), rgb(0x38, 0x3a, 0x42), rgb(0x61, 0xaf, 0xef), rgb(0xe0, 0x55, 0x61),
    rgb(0xd1, 0x9a, 0x66), rgb(0x98, 0xc3, 0x79), rgb(0xa6, 0x26, 0xa4), rgb(0x40, 0x78, 0xf2),
    rgb(0x50, 0xa1, 0x4f), rgb(0x98, 0x68, 0x01),
    {rgb(0xb0, 0x7d, 0x00), rgb(0xa6, 0x26, 0xa4), rgb(0x40, 0x78, 0xf2)},
};

// Indexed like `kAnsiNames`. Dark and light themes share these fallbacks, as they do the bright
// ones below.
constexpr std::array<Color, 8> kTerminalNormal = {
    rgb(0x3f, 0x44, 0x51), rgb(0xe0, 0x55, 0x61), rgb(0x8c, 0xc2, 0x65), rgb(0xd1, 0x8f, 0x52),
    rgb(0x4a, 0xa5, 0xf0), rgb(0xc1, 0x62, 0xde), rgb(0x42, 0xb3, 0xc2), rgb(0xd7, 0xda, 0xe0),
};
constexpr std::array<Color, 8> kTerminalBright = {
    rgb(0x4f, 0x56, 0x66), rgb(0xff, 0x61, 0x6e), rgb(0xa5, 0xe0, 0x75), rgb(0xf0, 0xa4, 0x5d),
    rgb(0x4d, 0xc4, 0xff), rgb(0xde, 0x73, 0xff), rgb(0x4c, 0xd1, 0xe0), rgb(0xff, 0xff, 0xff),
};
// The position is the index into all three terminal arrays and the name is the end of the key:
// index 1 is read from "terminal.ansi.red", "terminal.ansi.bright_red" and
// "terminal.ansi.dim_red".
constexpr std::array<std::string_view, 8> kAnsiNames = {"black", "red",     "green", "yellow",
                                                        "blue",  "magenta", "cyan",  "white"};

// A missing key, a value that is not a string (null included) and a text that is no colour all
// give the same empty result, so callers simply move on to their next choice.
std::optional<Color> color_member(const json::Value& obj, std::string_view key) {
    const json::Value* v = obj.find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return parse_hex_color(v->string_value);
}

// The first key holding a valid colour.
std::optional<Color> first_color(const json::Value& style, std::initializer_list<std::string_view> keys) {
    // The order of the keys is their priority. A malformed colour under the first key does not end
    // the search; the next key still gets its turn.
    for (std::string_view k : keys)
        if (auto c = color_member(style, k)) return c;
    return std::nullopt;
}

// Flattens a translucent colour onto `base` and passes one with alpha 255 through unchanged. Used
// for the large surfaces, while hovers, borders and highlights may stay translucent.
Color opaque_onto(Color c, Color base) { return c.a == 255 ? c : flatten_onto(c, base); }

// The fallback is taken as a whole, colour and slant together, and only when no candidate has a
// valid colour.
SyntaxStyle syntax_or(const json::Value& style, std::initializer_list<std::string_view> candidates,
                      SyntaxStyle fallback) {
    // The span only views the caller's list, which lasts until the call ends; the result is
    // returned by value and keeps no reference to it.
    std::span<const std::string_view> names(candidates.begin(), candidates.size());
    return parse_syntax_style(style, names).value_or(fallback);
}

}  // namespace

// Colour and slant always come from the same entry. An entry with a "font_style" but no valid
// "color" is passed over, and its slant with it.
std::optional<SyntaxStyle> parse_syntax_style(const json::Value& style,
                                              std::span<const std::string_view> candidates) {
    const json::Value* syntax = style.find("syntax");
    if (!syntax || !syntax->is_object()) return std::nullopt;
    for (std::string_view name : candidates) {
        const json::Value* entry = syntax->find(name);
        if (!entry || !entry->is_object()) continue;
        auto color = color_member(*entry, "color");
        if (!color) continue;
        const json::Value* fs = entry->find("font_style");
        // Only the exact text "italic" slants; any other value, or none, means upright.
        return SyntaxStyle{*color, fs && fs->is_string() && fs->string_value == "italic"};
    }
    return std::nullopt;
}

// The cursor decides whether the element counts. A missing or malformed selection is replaced by
// the cursor's colour at alpha 60.
std::optional<std::pair<Color, Color>> parse_player_colors(const json::Value& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto cursor = color_member(entry, "cursor");
    if (!cursor) return std::nullopt;
    Color selection = color_member(entry, "selection").value_or(color_with_alpha(*cursor, 60));
    return std::pair{*cursor, selection};
}

// The checks on the object, its name and its style are the only ways to fail. After them every
// colour has a fallback, so even an empty style gives a complete theme.
std::optional<Theme> theme_from_json(const json::Value& v) {
    if (!v.is_object()) return std::nullopt;
    const json::Value* name = v.find("name");
    if (!name || !name->is_string()) return std::nullopt;
    const json::Value* appearance = v.find("appearance");
    // Dark unless "appearance" is exactly "light"; a missing or misspelt value means dark.
    const bool is_dark = !(appearance && appearance->is_string() && appearance->string_value == "light");
    const json::Value* style_ptr = v.find("style");
    if (!style_ptr || !style_ptr->is_object()) return std::nullopt;
    const json::Value& s = *style_ptr;
    const Defaults& d = is_dark ? kDark : kLight;

    Theme t;
    t.name = name->string_value;
    t.is_dark = is_dark;
    // The fallback is an ordinary argument, worked out even when a key matches. It reads the
    // fields of `t` as they stand at that moment, so moving a line above the fields it names would
    // mix in unset colours.
    auto key = [&](std::initializer_list<std::string_view> keys, Color fallback) {
        return first_color(s, keys).value_or(fallback);
    };

    // Fallbacks only ever name fields computed above them.
    t.background = opaque_onto(key({"background"}, d.background), d.background);
    // Borrows the general background, so a theme that sets only "background" has its editor follow
    // it.
    t.editor_background = opaque_onto(key({"editor.background", "background"}, t.background), t.background);
    // This line and `editor_foreground` below name the same two keys in opposite order: a theme
    // that gives only one of them gets it for both.
    t.text = key({"text", "editor.foreground"}, d.text);
    t.text_muted = key({"text.muted"}, mix_colors(t.text, t.background, 0.35f));
    t.text_placeholder = key({"text.placeholder"}, mix_colors(t.text, t.background, 0.55f));
    t.text_accent = key({"text.accent", "icon.accent", "border.focused"}, d.accent);
    t.border = key({"border"}, mix_colors(t.background, t.text, 0.12f));
    t.surface_background = opaque_onto(key({"surface.background"}, t.background), t.background);
    // Falls back to the surface colour, so it has to follow that line; the terminal's background
    // builds on it in turn.
    t.panel_background = opaque_onto(key({"panel.background"}, t.surface_background), t.background);
    t.element_background = key({"element.background"}, mix_colors(t.background, t.text, 0.12f));
    // `ghost_element_hover` below reads the same two keys the other way round, so either one alone
    // serves both fields; the selected pair works likewise.
    t.element_hover = key({"element.hover", "ghost_element.hover"}, mix_colors(t.background, t.text, 0.08f));
    t.element_selected =
        key({"element.selected", "ghost_element.selected"}, mix_colors(t.background, t.text, 0.14f));
    t.editor_foreground = key({"editor.foreground", "text"}, t.text);

    std::optional<std::pair<Color, Color>> player;
    if (const json::Value* players = s.find("players"); players && players->is_array()) {
        // Stops at the first element with a valid cursor. A failed attempt leaves `player` empty,
        // so after a loop without a match the accent colour is used.
        for (const json::Value& e : players->items)
            if ((player = parse_player_colors(e))) break;
    }
    t.cursor = player ? player->first : t.text_accent;
    // Three steps: the theme's own key, then the selection of the player that gave the cursor,
    // then the accent at alpha 70.
    t.selection = key({"element.selection_background"},
                      player ? player->second : color_with_alpha(t.text_accent, 70));
    t.error = key({"error"}, d.error);
    t.warning = key({"warning"}, d.warning);

    // Worked out first because three styles below fall back to it. A theme that defines only
    // "number", for instance, colours built-in constants, symbols and `syntax_constant` with that
    // style.
    const SyntaxStyle constant_base = syntax_or(s, {"constant", "boolean", "number"}, {d.constant, false});
    t.syntax_keyword = syntax_or(s, {"keyword"}, {d.keyword, false});
    t.syntax_function = syntax_or(s, {"function", "function.method"}, {d.function, false});
    t.syntax_variable = syntax_or(s, {"variable"}, {t.editor_foreground, false});
    t.syntax_string = syntax_or(s, {"string"}, {d.string, false});
    // Escapes and regexes share the "string.special" candidate but part in the fallback: escapes
    // take the default constant colour, regexes the default string colour.
    t.syntax_string_escape = syntax_or(s, {"string.escape", "string.special"}, {d.constant, false});
    t.syntax_string_regex = syntax_or(s, {"string.regex", "string.special"}, {d.string, false});
    t.syntax_number = syntax_or(s, {"number", "constant"}, {d.constant, false});
    t.syntax_constant_builtin = syntax_or(s, {"constant.builtin", "boolean", "constant"}, constant_base);
    t.syntax_symbol = syntax_or(s, {"string.special.symbol", "constant", "string.special"}, constant_base);
    // The italic belongs to the fallback only; a theme's own "comment" entry without a
    // "font_style" is upright.
    t.syntax_comment =
        syntax_or(s, {"comment"}, {mix_colors(t.editor_foreground, t.editor_background, 0.45f), true});
    t.syntax_punctuation_bracket = syntax_or(s, {"punctuation.bracket", "punctuation"}, {t.text_muted, false});
    t.syntax_operator = syntax_or(s, {"operator", "punctuation.special"}, {t.editor_foreground, false});
    t.syntax_variable_special = syntax_or(s, {"variable.special", "type"}, {d.constant, false});
    t.syntax_constant = syntax_or(s, {"constant", "attribute"}, constant_base);

    // Flattened onto the panel's background rather than the general one, which is why
    // `panel_background` must be set by now.
    t.terminal_background = opaque_onto(key({"terminal.background"}, t.panel_background), t.panel_background);
    t.terminal_foreground = key({"terminal.foreground"}, t.editor_foreground);
    t.terminal_bright_foreground = key({"terminal.bright_foreground"}, t.text);
    t.terminal_dim_foreground = key({"terminal.dim_foreground"}, t.text_muted);
    for (std::size_t i = 0; i < 8; ++i) {
        const std::string n(kAnsiNames[i]);
        // The joined key is a temporary string that the list only views. It lives to the end of
        // this statement, so building the list ahead of the call would leave the view dangling.
        t.terminal_ansi[i] = key({"terminal.ansi." + n}, kTerminalNormal[i]);
        t.terminal_bright[i] = key({"terminal.ansi.bright_" + n}, kTerminalBright[i]);
        // Mixed from the normal colour of the same index, so that one must be set earlier in the
        // same pass; a theme that changes only its red gets a dim red to match.
        t.terminal_dim[i] =
            key({"terminal.ansi.dim_" + n}, mix_colors(t.terminal_ansi[i], t.terminal_background, 0.4f));
    }

    t.elevated_surface_background =
        opaque_onto(key({"elevated_surface.background"}, t.surface_background), t.background);
    t.title_bar_background = opaque_onto(key({"title_bar.background"}, t.background), t.background);
    t.status_bar_background = opaque_onto(key({"status_bar.background"}, t.background), t.background);
    t.tab_bar_background = opaque_onto(key({"tab_bar.background"}, t.background), t.background);
    // The active tab and the toolbar default to the editor's background, the inactive tabs and the
    // tab bar to the general one.
    t.tab_active_background =
        opaque_onto(key({"tab.active_background"}, t.editor_background), t.editor_background);
    t.tab_inactive_background = opaque_onto(key({"tab.inactive_background"}, t.background), t.background);
    t.toolbar_background = opaque_onto(key({"toolbar.background"}, t.editor_background), t.editor_background);
    t.border_variant = key({"border.variant"}, t.border);
    // "border.focused" also serves `text_accent` as its last key, so a theme with no other accent
    // has both in that colour.
    t.border_focused = key({"border.focused"}, t.text_accent);
    // The selected border and the active element both default to the selected fill, set further
    // up.
    t.border_selected = key({"border.selected"}, t.element_selected);
    t.element_active = key({"element.active"}, t.element_selected);
    t.ghost_element_hover =
        key({"ghost_element.hover", "element.hover"}, mix_colors(t.background, t.text, 0.08f));
    t.ghost_element_selected =
        key({"ghost_element.selected", "element.selected"}, mix_colors(t.background, t.text, 0.14f));
    t.drop_target_background = key({"drop_target.background"}, color_with_alpha(t.text_accent, 50));
    t.text_disabled = key({"text.disabled"}, t.text_placeholder);
    t.icon = key({"icon"}, t.text_muted);
    t.icon_muted = key({"icon.muted"}, t.text_placeholder);
    t.icon_accent = key({"icon.accent"}, t.text_accent);
    t.editor_gutter_background =
        opaque_onto(key({"editor.gutter.background"}, t.editor_background), t.editor_background);
    // Left as it is when translucent, unlike the gutter's background just above.
    t.editor_active_line_background =
        key({"editor.active_line.background", "editor.highlighted_line.background"},
            mix_colors(t.editor_background, t.text, 0.05f));
    t.editor_line_number = key({"editor.line_number"}, t.text_placeholder);
    t.editor_active_line_number = key({"editor.active_line_number"}, t.text);
    t.editor_wrap_guide = key({"editor.wrap_guide"}, color_with_alpha(t.text, 30));
    t.editor_indent_guide = key({"editor.indent_guide"}, mix_colors(t.editor_background, t.text, 0.12f));
    t.editor_indent_guide_active =
        key({"editor.indent_guide_active"}, mix_colors(t.editor_background, t.text, 0.3f));
    t.editor_highlight_read =
        key({"editor.document_highlight.read_background"}, color_with_alpha(t.text_accent, 40));
    t.editor_highlight_write =
        key({"editor.document_highlight.write_background"}, color_with_alpha(t.text_accent, 60));
    t.editor_highlight_bracket =
        key({"editor.document_highlight.bracket_background"}, color_with_alpha(t.text_accent, 60));
    t.search_match_background = key({"search.match_background"}, color_with_alpha(t.text_accent, 60));
    // Same accent as the other matches but at alpha 110 instead of 60, which keeps the current
    // match apart from the rest.
    t.search_active_match_background =
        key({"search.active_match_background"}, color_with_alpha(t.text_accent, 110));
    t.scrollbar_thumb = key({"scrollbar.thumb.background"}, color_with_alpha(t.text, 40));
    t.scrollbar_thumb_hover = key({"scrollbar.thumb.hover_background"}, color_with_alpha(t.text, 70));

    // A status colour's background and border: the colour faded onto the editor.
    auto status = [&](Color& bg, Color& border, Color c, std::string_view bg_key, std::string_view border_key) {
        // The fallback is already flattened onto the editor's background; the outer call is for a
        // translucent colour from the theme itself. The border has no such call and may stay
        // translucent.
        bg = opaque_onto(key({bg_key}, flatten_onto(color_with_alpha(c, 32), t.editor_background)),
                         t.editor_background);
        border = key({border_key}, flatten_onto(color_with_alpha(c, 110), t.editor_background));
    };
    status(t.error_background, t.error_border, t.error, "error.background", "error.border");
    status(t.warning_background, t.warning_border, t.warning, "warning.background", "warning.border");
    // Must be set before the `status` call below, which takes the colour by value; the same holds
    // for `success`.
    t.info = key({"info"}, t.text_accent);
    status(t.info_background, t.info_border, t.info, "info.background", "info.border");
    t.hint = key({"hint"}, t.text_muted);
    t.success = key({"success", "created"}, d.success);
    status(t.success_background, t.success_border, t.success, "success.background", "success.border");
    // Mirrors `success` above, each trying its own key first: a theme with only "created" uses
    // that colour for both.
    t.created = key({"created", "success"}, d.success);
    t.modified = key({"modified"}, t.warning);
    t.deleted = key({"deleted"}, t.error);
    t.ignored = key({"ignored"}, t.text_placeholder);

    // Not read from the theme file: each theme starts with the three default colours, which keeps
    // the list non-empty. apply_theme may replace them with the user's.
    t.rainbow.assign(d.rainbow.begin(), d.rainbow.end());
    // Left unset without a valid colour, which tells UiColors::from_theme to derive the window
    // fill from the background.
    if (auto w = color_member(s, "vandrel.window.background")) t.window_background = opaque_onto(*w, t.background);
    return t;
}

}  // namespace vandrel
