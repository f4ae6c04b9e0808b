#include "terminal/dock_panel.h"

#include <string>

#include "gui/application.h"
#include "terminal/session.h"
#include "widgets/widgets.h"
#include "workbench/shell.h"
#include "workbench/workbench.h"

namespace vandrel::terminal {

// A namespace of their own: the batched build compiles this file together
// with others.
namespace terminal_dock {

// The terminal's title ("Terminal" when no terminal has the id or its title is blank).
std::string terminal_title(const Shell& shell, PanelKind kind) {
    for (const TerminalTab& tab : shell.terminal_tabs())
        if (tab.id == kind.terminal_id && tab.session) {
            std::string title = tab.session->title();
            if (title.find_first_not_of(" \t\r\n") != std::string::npos) return title;
        }
    return "Terminal";
}

void terminal_body(Shell& shell, gui::Context& ctx, PanelKind kind) {
    Workbench& wb = shell.state();
    const Theme& theme = wb.themes.theme;
    for (TerminalTab& t : shell.terminal_tabs()) {
        if (t.id != kind.terminal_id) continue;
        if (!t.session) break;
        if (t.focus_pending) t.session->request_focus(ctx.focus());
        t.focus_pending = false;
        t.session->show(ctx, theme, wb.settings.terminal_font_size);
        return;
    }
    empty_state(theme, "\uEB8E", "Terminal closed", "");
}

// A click on its tab gives the terminal the keyboard when it is drawn next.
void terminal_selected(Shell& shell, PanelKind kind) {
    for (TerminalTab& t : shell.terminal_tabs())
        if (t.id == kind.terminal_id) t.focus_pending = true;
}

constexpr PanelRow kRows[] = {
    {PanelKind::Terminal, "Terminal", "\uEB8E", terminal_body, terminal_title, 8, 6, terminal_selected},
};

}  // namespace terminal_dock

std::span<const PanelRow> terminal_panel_rows() { return terminal_dock::kRows; }

}  // namespace vandrel::terminal
