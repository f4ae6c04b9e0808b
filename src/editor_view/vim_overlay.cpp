/*
 * Computes where vim's command line and which-key panels sit over an editor, then paints them.
 * `paint_vim_overlays` is the entry: it asks the state which panels are open, and the geometry
 * functions size them from the editor's rectangle and the row count. The painters take positions
 * from those results, so the heights computed there and the offsets used while drawing must change
 * together. Both panels may be drawn in one frame, the which-key list last.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "editor/vim/ex.h"
#include "editor_view/vim_overlay.h"
#include "gui/fonts.h"
#include "gui/shapes.h"
#include "gui/text_layout.h"

namespace vandrel::editor_view {

namespace {

constexpr float kPanelRadius = 12;

// Lays the text out unwrapped, so its width can be used directly for centring or for placing what
// follows.
gui::Galley one_line(std::string_view text, std::string_view family, float size, Color color) {
    return gui::layout_text(text, gui::plain_format(gui::FontId{std::string(family), size}, color), {}, false);
}

// Draws a one-line text with its left edge at x, centred on cy.
float text_at(gui::Painter& p, float x, float cy, const gui::Galley& g, Color color, std::string_view family) {
    p.text(ImVec2(x, cy - g.height / 2), g, color, family);
    // The right edge of the text, from which the command line places its caret and hint.
    return x + g.width;
}

// Spells keys out with `join` between them and a space as a visible sign: the keys "a b" with an
// empty join give "a␣b".
std::string keys_text(std::u32string_view keys, std::string_view join) {
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) out += join;
        out += keys[i] == U' ' ? std::string("\xe2\x90\xa3") : utf8_of(keys[i]);  // ␣
    }
    return out;
}

void paint_command_line(gui::Painter& p, const CommandLinePanel& panel, const editor::VimState& vim, const Theme& theme,
                        const UiColors& ui) {
    const ImVec4 r = panel.rect;
    const float x = r.x, y = r.y, w = r.z - r.x;
    gui::panel_shadow(p, r, kPanelRadius, theme.is_dark);
    p.fill_rect(r, ui.popup_fill, kPanelRadius);
    p.stroke_rect_inside(r, color_with_alpha(theme.text_accent, 140), kPanelRadius, 1);

    const float cy = y + 22;
    // Any prompt other than ':' counts as a search, so '/' and '?' share one icon.
    const bool search = vim.prompt != U':';
    const gui::Galley glyph = one_line(search ? "\xee\xbd\xba" : "\xee\xae\x8e", "icons", 17, theme.text_accent);
    p.text(ImVec2(x + 18 - glyph.width / 2, cy - glyph.height / 2), glyph, theme.text_accent, "icons");

    gui::LayoutJob job;
    // Keeps the command on one line even if it holds a newline, since the panel's input strip has
    // a fixed height.
    job.break_on_newline = false;
    gui::TextFormat f;
    f.font = gui::FontId{std::string(gui::kProportional), 14};
    f.color = theme.text_accent;
    job.append(utf8_of(vim.prompt), f);
    f.color = theme.text;
    std::string typed;
    // Reading the command line unchecked relies on `command_line_panel` having returned a panel,
    // which it does only while a command line is open.
    for (char32_t c : *vim.command_line) typed += utf8_of(c);
    job.append(typed, f);
    const gui::Galley line = gui::layout(job);
    const float right = text_at(p, x + 36, cy, line, theme.text, gui::kProportional);
    // A bar two units wide just past the typed text; the caret is thus drawn at the end whatever
    // was typed.
    p.fill_rect(ImVec4(right + 1, cy - 9, right + 3, cy + 9), theme.cursor, 1);
    if (vim.command_line->empty()) {
        const char* hint = vim.prompt == U'/'   ? "search forward"
                           : vim.prompt == U'?' ? "search backward"
                                                : "w saves, q closes, %s/old/new/g, a line number, or any command";
        text_at(p, right + 1 + 8, cy, one_line(hint, gui::kProportional, 13, theme.text_placeholder),
                theme.text_placeholder, gui::kProportional);
    }
    // Without completions the panel is only the 44-unit input strip, so there is neither a divider
    // nor a list.
    if (panel.rows == 0) return;
    p.line(ImVec2(x + 1, y + 44), ImVec2(x + w - 1, y + 44), ui.frame_outline, 1);
    const std::vector<editor::ExCompletion> rows = editor::ex_completions(vim);
    // `panel.rows` was counted from the same state's completions and capped at 8, so `rows[k]`
    // stays in range as long as both calls see the same state.
    for (std::size_t k = 0; k < panel.rows; ++k) {
        const float ry = y + 50 + 30 * static_cast<float>(k);
        if (panel.highlight == k) p.fill_rect(ImVec4(x + 6, ry, x + w - 6, ry + 30), color_with_alpha(theme.text_accent, 40), 7);
        text_at(p, x + 18, ry + 15, one_line(":" + std::string(rows[k].command), gui::kMonospace, 13.5f, theme.text),
                theme.text, gui::kMonospace);
        text_at(p, x + 146, ry + 15, one_line(rows[k].description, gui::kProportional, 13, theme.text_muted),
                theme.text_muted, gui::kProportional);
    }
}

void paint_which_key(gui::Painter& p, Rect editor, const std::u32string& prefix, const std::vector<editor::LeaderHint>& rows,
                     const Theme& theme, const UiColors& ui) {
    // The panel is sized for exactly these rows, so `which_key_row` can place each of them by its
    // index.
    const WhichKeyPanel panel = which_key_panel(editor, rows.size());
    const ImVec4 r = panel.rect;
    gui::panel_shadow(p, r, kPanelRadius, theme.is_dark);
    p.fill_rect(r, ui.popup_fill, kPanelRadius);
    p.stroke_rect_inside(r, ui.frame_outline, kPanelRadius, 1);
    std::string title = "Space";
    // With the prefix keys g and s the title reads "Space g s"; before any further key it is just
    // "Space".
    if (!prefix.empty()) title += " " + keys_text(prefix, " ");
    text_at(p, r.x + 16, r.y + 20, one_line(title, "semibold", 12.5f, theme.text_muted), theme.text_muted, "semibold");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ImVec2 at = which_key_row(panel, i);
        const float kx = at.x, cy = at.y;
        p.fill_rect(ImVec4(kx, cy - 9, kx + 22, cy + 9), ui.hover_fill, 5);
        const gui::Galley key = one_line(keys_text(rows[i].keys, ""), gui::kMonospace, 12.5f, theme.text);
        // Centres the key in its box, which is 22 wide, so its middle lies 11 from the left edge.
        p.text(ImVec2(kx + 11 - key.width / 2, cy - key.height / 2), key, theme.text, gui::kMonospace);
        const Color dc = rows[i].group ? theme.text_accent : theme.text;
        text_at(p, kx + 30, cy, one_line(rows[i].description, gui::kProportional, 13, dc), dc, gui::kProportional);
    }
}

}  // namespace

std::optional<CommandLinePanel> command_line_panel(Rect editor, const editor::VimState& vim) {
    if (!vim.command_line) return std::nullopt;
    const float ew = editor.max.x - editor.min.x, eh = editor.max.y - editor.min.y;
    const std::size_t n = editor::ex_completions(vim).size();
    CommandLinePanel panel;
    panel.rows = std::min<std::size_t>(n, 8);
    const float w = std::min(ew - 40, 560.0f);
    // The 58 is 50 above the first row and 8 below the last: three completions give 3 * 30 + 58 =
    // 148.
    const float h = n > 0 ? static_cast<float>(panel.rows) * 30 + 58 : 44;
    const float x = editor.min.x + ew / 2 - w / 2;
    // Sits 12% down the editor but at least 24 from its top: 96 in an editor 800 high, 24 in one
    // 100 high.
    const float y = editor.min.y + std::max(eh * 0.12f, 24.0f);
    panel.rect = ImVec4(x, y, x + w, y + h);
    // A selected completion beyond the shown rows is left without a highlight; the list does not
    // scroll to it.
    if (vim.ex_completion_index && *vim.ex_completion_index < panel.rows) panel.highlight = vim.ex_completion_index;
    return panel;
}

// Fits as many 190-wide columns as the width allows. An editor 1000 wide gives a 760 panel, and
// (760 - 24) / 190 rounds down to 3 columns; 10 rows then need 4 per column and a height of 4 * 24
// + 50 = 146.
WhichKeyPanel which_key_panel(Rect editor, std::size_t m) {
    const float ew = editor.max.x - editor.min.x;
    const float w = std::min(ew - 24, 760.0f);
    WhichKeyPanel panel;
    const float fit = std::floor((w - 24) / 190);
    // Very narrow editors still get one column, which also keeps the division below valid.
    // Non-finite widths must be caught before the cast, whose result would be undefined.
    panel.columns = fit >= 1 && std::isfinite(fit) ? static_cast<std::size_t>(fit) : 1;
    // Rounds up so that the remaining rows find a place in the last column.
    panel.per_column = (m + panel.columns - 1) / panel.columns;
    const float h = static_cast<float>(panel.per_column) * 24 + 50;
    const float x = editor.min.x + ew / 2 - w / 2;
    const float y = editor.max.y - 12 - h;
    panel.rect = ImVec4(x, y, x + w, y + h);
    return panel;
}

// Fills columns downwards first: with 4 rows per column, row 5 is the second row of the second
// column, at x + 206 and y + 68.
ImVec2 which_key_row(const WhichKeyPanel& panel, std::size_t i) {
    // A panel made for no rows has zero per column, which must not become a divisor.
    const std::size_t q = std::max<std::size_t>(panel.per_column, 1);
    return ImVec2(panel.rect.x + 16 + 190 * static_cast<float>(i / q),
                  panel.rect.y + 44 + 24 * static_cast<float>(i % q));
}

void paint_vim_overlays(const Editor& e, const EditorParams& params, ImDrawList* dl) {
    if (!e.vim) return;
    const editor::VimState& vim = *e.vim;
    const auto cmd = command_line_panel(e.rect, vim);
    const auto hints = editor::vim_leader_hints(vim);
    // A leader sequence with no rows to list counts as no panel, and leaving here spares deriving
    // the colours.
    if (!cmd && !(hints && !hints->second.empty())) return;
    const Theme& theme = params.colors;
    const UiColors ui = UiColors::from_theme(theme);
    gui::Painter p(dl, ImVec4(-1e9f, -1e9f, 1e9f, 1e9f));
    if (cmd) paint_command_line(p, *cmd, vim, theme, ui);
    if (hints && !hints->second.empty()) paint_which_key(p, e.rect, hints->first, hints->second, theme, ui);
}

}  // namespace vandrel::editor_view
