#include "ui/docks.h"

#include <imgui.h>

#include <algorithm>
#include <array>

#include "gui/application.h"
#include "gui/im_color.h"
#include "gui/interact.h"
#include "gui/text_layout.h"
#include "ui/sidebar.h"
#include "widgets/widgets.h"
#include "workbench/shell.h"
#include "workbench/panels.h"

namespace vandrel {

std::string_view panel_glyph(PanelKind kind) { return panel_row(kind).glyph; }

std::string panel_title(const Shell& shell, PanelKind kind) {
    const PanelRow& row = panel_row(kind);
    return row.title_of ? row.title_of(shell, kind) : std::string(row.title);
}

namespace {

float title_width(std::string_view text) { return lay_out_text(text, gui::FontId{"medium", body_size()}, {}).width; }

// The action buttons of the header, from the right end leftwards; the left
// end of the ones drawn.
float dock_actions(Shell& app, DockSide side, PanelKind shown, float right, float top) {
    const Theme& theme = app.themes.theme;
    float x = right;
    auto button = [&](std::string_view glyph, std::string_view tip, float glyph_size) {
        x -= 26;
        ImGui::SetCursorScreenPos(ImVec2(x, top + (30 - 26) / 2.0f));
        const bool clicked = gui::icon_button(theme, glyph, tip, 26, glyph_size, std::nullopt, false).clicked;
        x -= 2;
        return clicked;
    };
    if (side != DockSide::Left && button("\uE145", "New Terminal Here", 18)) app.new_terminal(side);
    if (shown.tag == PanelKind::Interactions && button("\uF0FF", "Clear Interactions", 17))
        app.run_command(Command{"ClearInteractions"});
    if (shown.tag == PanelKind::Files && app.workspace) {
        if (button("\uE5D6", "Collapse All", 18)) app.workspace->collapse_all();
        if (button("\uE5D5", "Refresh", 18)) app.refresh_workspace();
        if (button("\uE2CC", "New Folder", 18)) app.prompt_new_folder();
        if (button("\uE89C", "New File", 18)) app.prompt_new_file();
    }
    return x + 2;
}

// What the tab row asked for; applied after it.
struct DockRequests {
    std::optional<std::size_t> clicked;
    std::optional<DockMoveRequest> move;
    std::optional<std::uint64_t> close;
};

DockRequests dock_tabs(Shell& app, gui::Context& ctx, DockSide side, const std::vector<PanelKind>& items,
                       std::optional<std::size_t> selected, std::size_t shown, ImVec2 min, float width) {
    const Theme& theme = app.themes.theme;
    DockRequests req;
    float needed = 0;
    for (const PanelKind& k : items) needed += title_width(panel_title(app, k)) + 50;
    const bool crowded = needed > width;
    ImGui::SetCursorScreenPos(min);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const PanelKind kind = items[i];
        const bool terminal = kind.tag == PanelKind::Terminal;
        const bool is_selected = selected == i;
        const Color glyph_color = i == shown ? accent_color(theme) : theme.icon;
        const std::string title = panel_title(app, kind);
        if (i > 0) ImGui::SameLine(0, 2);
        ImGui::PushID(static_cast<int>(i));
        gui::Response r;
        bool close = false;
        const bool labelled = side != DockSide::Left && (!crowded || i == shown || terminal);
        if (labelled) {
            const ClosableTabResponse t = closable_tab(ctx, theme, TabGlyph{panel_glyph(kind), glyph_color}, title,
                                                       is_selected, false, terminal, false);
            r = t.response;
            r.clicked = t.clicked;
            close = t.close_requested;
        } else {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::SetCursorScreenPos(ImVec2(at.x, min.y + 2));
            r = gui::icon_button(theme, panel_glyph(kind), title, 28, 18, glyph_color, is_selected);
            close = r.middle_clicked;
        }
        if (r.clicked) req.clicked = i;
        if (close && terminal) req.close = kind.terminal_id;
        if (r.secondary_clicked) ImGui::OpenPopup("dock-tab-menu");
        if (gui::begin_menu_popup(ctx, "dock-tab-menu")) {
            dock_tab_menu(side, kind, req.move, req.close);
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
    return req;
}

void apply_dock_requests(Shell& app, DockSide side, const std::vector<PanelKind>& items, const DockRequests& req) {
    DockState& dock = app.layout.dock(side);
    if (req.clicked) {
        dock.active = *req.clicked;
        if (*req.clicked < items.size()) {
            const PanelKind kind = items[*req.clicked];
            if (const PanelRow& row = panel_row(kind); row.selected) row.selected(app, kind);
        }
    }
    if (req.move) app.layout.move_panel(req.move->kind, req.move->to);
    if (req.close) app.close_terminal(*req.close);
}

}  // namespace

void show_dock(Shell& app, gui::Context& ctx, DockSide side) {
    const Theme theme = app.themes.theme;
    const UiColors ui = UiColors::from_theme(theme);
    const std::vector<PanelKind> items = app.layout.dock(side).items;
    if (items.empty()) {
        empty_state(theme, "\uE871", "Empty panel", "");
        return;
    }
    const std::uint64_t active = app.layout.dock(side).active;
    const std::optional<std::size_t> selected =
        active < items.size() ? std::optional<std::size_t>(static_cast<std::size_t>(active)) : std::nullopt;
    const std::size_t shown_index = selected.value_or(0);
    const PanelKind shown = items[shown_index];

    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const float x0 = pos.x, y0 = pos.y, x1 = pos.x + size.x, y1 = pos.y + size.y;
    const float actions_left = dock_actions(app, side, shown, x1 - 8, y0 + 5);
    const DockRequests req = dock_tabs(app, ctx, side, items, selected, shown_index, ImVec2(x0 + 6, y0 + 4),
                                       actions_left - 6 - (x0 + 6));
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x0 + 1, y0 + kDockHeaderHeight - 0.5f),
                                        ImVec2(x1 - 1, y0 + kDockHeaderHeight - 0.5f), u32(ui.separator), 1);
    apply_dock_requests(app, side, items, req);

    const PanelRow& row = panel_row(shown);
    const ImVec2 pad(row.pad_x, row.pad_y);
    const ImVec2 body_min(x0 + pad.x, y0 + kDockHeaderHeight + pad.y);
    const ImVec2 body_size(std::max(x1 - x0 - 2 * pad.x, 1.0f), std::max(y1 - body_min.y - pad.y, 1.0f));
    ImGui::PushClipRect(ImVec2(x0 + 1, y0 + kDockHeaderHeight), ImVec2(x1 - 1, y1), true);
    ImGui::SetCursorScreenPos(body_min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    if (ImGui::BeginChild("dock-body", body_size, false, ImGuiWindowFlags_NoBackground)) row.draw(app, ctx, shown);
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopClipRect();
}

std::vector<DockMenuItem> dock_tab_menu_items(DockSide side, PanelKind kind) {
    std::vector<DockMenuItem> items;
    if (side != DockSide::Left) items.push_back(DockMenuItem::MoveLeft);
    if (side != DockSide::Right) items.push_back(DockMenuItem::MoveRight);
    if (side != DockSide::Bottom) items.push_back(DockMenuItem::MoveBottom);
    if (kind.tag == PanelKind::Terminal) {
        items.push_back(DockMenuItem::Separator);
        items.push_back(DockMenuItem::CloseTerminal);
    }
    return items;
}

std::string_view dock_menu_label(DockMenuItem item) {
    switch (item) {
        case DockMenuItem::MoveLeft: return "Move to Left Sidebar";
        case DockMenuItem::MoveRight: return "Move to Right Sidebar";
        case DockMenuItem::MoveBottom: return "Move to Bottom Panel";
        case DockMenuItem::Separator: return "";
        case DockMenuItem::CloseTerminal: return "Close Terminal";
    }
    return "";
}

void dock_tab_menu(DockSide side, PanelKind kind, std::optional<DockMoveRequest>& move,
                   std::optional<std::uint64_t>& close) {
    for (DockMenuItem item : dock_tab_menu_items(side, kind)) {
        if (item == DockMenuItem::Separator) {
            ImGui::Separator();
            continue;
        }
        const std::string label(dock_menu_label(item));
        if (!ImGui::MenuItem(label.c_str())) continue;
        switch (item) {
            case DockMenuItem::MoveLeft: move = DockMoveRequest{kind, DockSide::Left}; break;
            case DockMenuItem::MoveRight: move = DockMoveRequest{kind, DockSide::Right}; break;
            case DockMenuItem::MoveBottom: move = DockMoveRequest{kind, DockSide::Bottom}; break;
            case DockMenuItem::CloseTerminal: close = kind.terminal_id; break;
            case DockMenuItem::Separator: break;
        }
        ImGui::CloseCurrentPopup();
    }
}

// ---------------------------------------------------------------------------
// The dock's own panels
// ---------------------------------------------------------------------------

// A namespace of their own: the batched build compiles this file together
// with others.
namespace dock_panels {

// The open folder's name ("Files" without one).
std::string files_title(const Shell& shell, PanelKind) {
    if (shell.current_project < shell.projects.size())
        if (const auto& folder = shell.projects[shell.current_project].folder) {
            const std::string name = folder->filename().string();
            return name.empty() ? folder->string() : name;
        }
    return "Files";
}

void files_body(Shell& shell, gui::Context& ctx, PanelKind) { show_files_panel(shell, ctx); }
void outline_panel(Shell& shell, gui::Context&, PanelKind) { outline_body(shell); }
void problems_panel(Shell& shell, gui::Context&, PanelKind) { problems_body(shell); }

constexpr PanelRow kRows[] = {
    {PanelKind::Files, "Files", "\uE2C7", files_body, files_title},
    {PanelKind::Outline, "Outline", "\uE8DE", outline_panel},
    {PanelKind::Problems, "Problems", "\uF8B6", problems_panel},
};

}  // namespace dock_panels

std::span<const PanelRow> ui_panel_rows() { return dock_panels::kRows; }

}  // namespace vandrel
