#include "app/dock_panels.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/app.h"
#include "gui/interact.h"
#include "terminal/session.h"
#include "ui/project_search.h"
#include "ui/sidebar.h"
#include "widgets/widgets.h"
#include "workbench/workbench.h"

namespace vandrel {

// A namespace of their own: the batched build compiles this file together
// with others.
namespace app_dock_panels {

// The open folder's name ("Files" without one).
std::string files_title(const Shell& shell, PanelKind) {
    const Workbench& wb = shell.state();
    if (wb.current_project < wb.projects.size())
        if (const auto& folder = wb.projects[wb.current_project].folder) {
            const std::string name = folder->filename().string();
            return name.empty() ? folder->string() : name;
        }
    return "Files";
}

void files_body(Shell& shell, gui::Context& ctx, PanelKind) { files_dock_body(app_of(shell), ctx); }

// The terminal's title ("Terminal" when no terminal has the id or its title is blank).
std::string terminal_title(const Shell& shell, PanelKind kind) {
    for (const terminal::TerminalTab& tab : app_of(shell).terminals)
        if (tab.id == kind.terminal_id && tab.session) {
            std::string title = tab.session->title();
            if (title.find_first_not_of(" \t\r\n") != std::string::npos) return title;
        }
    return "Terminal";
}

void terminal_body(Shell& shell, gui::Context& ctx, PanelKind kind) {
    App& app = app_of(shell);
    const Theme& theme = app.themes.theme;
    for (terminal::TerminalTab& t : app.terminals) {
        if (t.id != kind.terminal_id) continue;
        if (!t.session) break;
        if (t.focus_pending) t.session->request_focus(ctx.focus());
        t.focus_pending = false;
        t.session->show(ctx, theme, app.settings.terminal_font_size);
        return;
    }
    const ImVec2 at = ImGui::GetCursorScreenPos(), avail = ImGui::GetContentRegionAvail();
    empty_state(theme, "\uEB8E", "Terminal closed", "");
    // Under the empty state's title; the new terminal joins this dock.
    const float width = 150;
    ImGui::SetCursorScreenPos(ImVec2(at.x + std::max(0.0f, (avail.x - width) / 2), at.y + avail.y / 2 + 30));
    if (gui::button("New Terminal Here", ImVec2(width, 0))) {
        const auto place = app.layout.find_panel(kind);
        app.new_terminal(place ? place->side : DockSide::Bottom);
    }
}

// A click on its tab gives the terminal the keyboard when it is drawn next.
void terminal_selected(Shell& shell, PanelKind kind) {
    for (terminal::TerminalTab& t : app_of(shell).terminals)
        if (t.id == kind.terminal_id) t.focus_pending = true;
}

void search_panel(Shell& shell, gui::Context& ctx, PanelKind) { search_body(shell, app_of(shell).search, ctx); }

constexpr PanelRow kRows[] = {
    {PanelKind::Files, "Files", "\uE2C7", files_body, files_title},
    {PanelKind::Search, "Search", "\uEF7A", search_panel},
    {PanelKind::Terminal, "Terminal", "\uEB8E", terminal_body, terminal_title, 8, 6, terminal_selected},
};

}  // namespace app_dock_panels

std::span<const PanelRow> app_panel_rows() { return app_dock_panels::kRows; }

void files_dock_body(App& app, gui::Context& ctx) {
    const FileTreeRequests req = show_files_panel(app, ctx);
    if (req.open_folder) app.run_command(Command{"OpenFolder"});
    if (req.toggle && app.workspace) app.workspace->toggle_expanded(*req.toggle);
    if (req.open) app.open_file(*req.open);
    if (req.action) apply_file_action(app, ctx, *req.action);
}

}  // namespace vandrel
