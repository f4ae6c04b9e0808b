/*
 * Turns an editor's vim state into text and colours for the status bar. The segments come from
 * `vim_label_segments`; the first becomes the label's own text and colour, and the rest follow in
 * their original order. Colour roles are resolved against the theme passed in, so the result holds
 * finished colours.
 */
#include "editor_view/vim_label.h"

namespace vandrel::editor_view {

namespace {

Color color_of(editor::VimLabelColor role, const Theme& theme) {
    switch (role) {
        case editor::VimLabelColor::Focused: return theme.border_focused;
        case editor::VimLabelColor::Created: return theme.created;
        case editor::VimLabelColor::Error: return theme.error;
        case editor::VimLabelColor::Keyword: return theme.syntax_keyword.color;
        case editor::VimLabelColor::Text: return theme.text;
        case editor::VimLabelColor::Muted: return theme.text_muted;
    }
    // Reached only by a value outside the listed roles, which then gets plain text colour.
    return theme.text;
}

}  // namespace

std::optional<VimModeLabel> vim_mode_label(const std::optional<editor::VimState>& vim, const Theme& theme) {
    if (!vim) return std::nullopt;
    const std::vector<editor::VimLabelSegment> parts = editor::vim_label_segments(*vim);
    VimModeLabel label;
    // Needs at least one segment: the first is read without a check.
    label.text = parts.front().text;
    label.color = color_of(parts.front().color, theme);
    for (std::size_t i = 1; i < parts.size(); ++i)
        label.segments.emplace_back(parts[i].text, color_of(parts[i].color, theme));
    return label;
}

}  // namespace vandrel::editor_view
