// Token colours and the widget colours derived from a theme.
#include "settings/theme.h"

namespace vandrel {

// Only brackets look at `depth`; for every other class it has no effect. Plain text, brackets and
// errors are upright, while the classes with a syntax style of their own take the slant the theme
// gives them.
SyntaxStyle Theme::syntax_color(editor::HighlightClass cls, std::uint16_t depth) const {
    using HC = editor::HighlightClass;
    switch (cls) {
        case HC::Plain: return {editor_foreground, false};
        case HC::Comment: return syntax_comment;
        case HC::String: return syntax_string;
        case HC::Escape: return syntax_string_escape;
        case HC::Regex: return syntax_string_regex;
        case HC::Number: return syntax_number;
        case HC::Constant: return syntax_constant_builtin;
        case HC::Keyword: return syntax_constant;
        case HC::QuotedSymbol: return syntax_symbol;
        case HC::CoreForm: return syntax_keyword;
        case HC::Call: return syntax_function;
        case HC::Operator: return syntax_operator;
        case HC::Symbol: return syntax_variable;
        case HC::Bracket:
            // The list is never empty by construction; a hand-built theme
            // without one still gets a colour.
            if (rainbow.empty()) return {editor_foreground, false};
            // Depth wraps round the list: with three colours, depths 0, 1, 2 and 3 give the first,
            // second, third and again the first. The modulo needs the empty check above it.
            return {rainbow[depth % rainbow.size()], false};
        case HC::Quote: return syntax_punctuation_bracket;
        case HC::Directive: return syntax_keyword;
        case HC::Language: return syntax_variable_special;
        case HC::Error: return {error, false};
    }
    return {editor_foreground, false};
}

// The tints start from the editor's background, not the theme's general one; only `window_fill`
// uses the latter, and only when the theme names no window background.
UiColors UiColors::from_theme(const Theme& theme) {
    const Color base = theme.editor_background;
    const Color text = theme.text;
    const Color black = rgb(0, 0, 0);
    UiColors u;
    u.base_fill = base;
    if (theme.is_dark) {
        u.window_fill = theme.window_background.value_or(mix_colors(theme.background, black, 0.38f));
        u.separator = mix_colors(base, text, 0.055f);
        u.hover_fill = mix_colors(base, text, 0.075f);
        u.active_fill = mix_colors(base, text, 0.12f);
        u.open_fill = mix_colors(base, text, 0.11f);
        u.frame_outline = mix_colors(base, text, 0.10f);
        u.popup_fill = mix_colors(base, text, 0.045f);
        u.shadow = {0, 0, 0, 140};
        u.positive = rgb(95, 208, 106);
    } else {
        u.window_fill = theme.window_background.value_or(mix_colors(theme.background, black, 0.07f));
        u.separator = mix_colors(base, text, 0.09f);
        u.hover_fill = mix_colors(base, text, 0.06f);
        u.active_fill = mix_colors(base, text, 0.12f);
        u.open_fill = mix_colors(base, text, 0.09f);
        u.frame_outline = mix_colors(base, text, 0.14f);
        // Light popups are plain white whatever the theme's colours, where the dark branch tints
        // the editor's background.
        u.popup_fill = rgb(255, 255, 255);
        // Black at alpha 45, against 140 in the dark branch.
        u.shadow = {0, 0, 0, 45};
        u.positive = rgb(31, 157, 58);
    }
    // Both branches must set every field but `base_fill`; a field added to the record needs a
    // value in each.
    return u;
}

}  // namespace vandrel
