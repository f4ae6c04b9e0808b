#include "ui/docks.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>

#include "gui/application.h"
#include "gui/im_color.h"
#include "gui/interact.h"
#include "gui/text_layout.h"
#include "ui/project_search.h"
#include "ui/sidebar.h"
#include "widgets/widgets.h"
#include "workbench/shell.h"
#include "workbench/panels.h"
#include "workbench/workbench.h"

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
float dock_actions(const Shell& shell, DockSide side, PanelKind shown, float right, float top, DockResult& req) {
    const Workbench& wb = shell.state();
    const Theme& theme = wb.themes.theme;
    float x = right;
    auto button = [&](std::string_view glyph, std::string_view tip, float glyph_size) {
        x -= 26;
        ImGui::SetCursorScreenPos(ImVec2(x, top + (30 - 26) / 2.0f));
        const bool clicked = gui::icon_button(theme, glyph, tip, 26, glyph_size, std::nullopt, false).clicked;
        x -= 2;
        return clicked;
    };
    if (side != DockSide::Left && button("\uE145", "New Terminal Here", 18)) req.new_terminal = true;
    for (const PanelButton& b : panel_row(shown).buttons)
        if ((!b.shown || b.shown(shell)) && button(b.glyph, b.tip, b.glyph_size)) req.command = b.command;
    return x + 2;
}

void dock_tabs(const Shell& shell, gui::Context& ctx, DockSide side, const std::vector<PanelKind>& items,
               std::optional<std::size_t> selected, std::size_t shown, ImVec2 min, float width, DockResult& req) {
    const Workbench& wb = shell.state();
    const Theme& theme = wb.themes.theme;
    float needed = 0;
    for (const PanelKind& k : items) needed += title_width(panel_title(shell, k)) + 50;
    const bool crowded = needed > width;
    ImGui::SetCursorScreenPos(min);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const PanelKind kind = items[i];
        const bool terminal = kind.tag == PanelKind::Terminal;
        const bool is_selected = selected == i;
        const Color glyph_color = i == shown ? accent_color(theme) : theme.icon;
        const std::string title = panel_title(shell, kind);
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
}

}  // namespace

DockResult show_dock_header(const Shell& shell, gui::Context& ctx, DockSide side) {
    const Workbench& wb = shell.state();
    DockResult req;
    const Theme& theme = wb.themes.theme;
    const std::vector<PanelKind>& items = wb.layout.dock(side).items;
    if (items.empty()) {
        empty_state(theme, "\uE871", "Empty panel", "");
        return req;
    }
    const std::uint64_t active = wb.layout.dock(side).active;
    const std::optional<std::size_t> selected =
        active < items.size() ? std::optional<std::size_t>(static_cast<std::size_t>(active)) : std::nullopt;
    const std::size_t shown_index = selected.value_or(0);
    req.shown = items[shown_index];

    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const float x0 = pos.x, y0 = pos.y, x1 = pos.x + size.x;
    const float actions_left = dock_actions(shell, side, *req.shown, x1 - 8, y0 + 5, req);
    dock_tabs(shell, ctx, side, items, selected, shown_index, ImVec2(x0 + 6, y0 + 4), actions_left - 6 - (x0 + 6), req);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x0 + 1, y0 + kDockHeaderHeight - 0.5f),
                                        ImVec2(x1 - 1, y0 + kDockHeaderHeight - 0.5f),
                                        u32(UiColors::from_theme(theme).separator), 1);
    return req;
}

void show_dock_body(Shell& shell, gui::Context& ctx, PanelKind shown) {
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const float x0 = pos.x, y0 = pos.y, x1 = pos.x + size.x, y1 = pos.y + size.y;
    const PanelRow& row = panel_row(shown);
    const ImVec2 pad(row.pad_x, row.pad_y);
    const ImVec2 body_min(x0 + pad.x, y0 + kDockHeaderHeight + pad.y);
    const ImVec2 body_size(std::max(x1 - x0 - 2 * pad.x, 1.0f), std::max(y1 - body_min.y - pad.y, 1.0f));
    ImGui::PushClipRect(ImVec2(x0 + 1, y0 + kDockHeaderHeight), ImVec2(x1 - 1, y1), true);
    ImGui::SetCursorScreenPos(body_min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    if (ImGui::BeginChild("dock-body", body_size, false, ImGuiWindowFlags_NoBackground)) row.draw(shell, ctx, shown);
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

void outline_panel(Shell& shell, gui::Context&, PanelKind) { outline_body(shell.state()); }
void problems_panel(Shell& shell, gui::Context&, PanelKind) { problems_body(shell.state()); }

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

void files_panel(Shell& shell, gui::Context& ctx, PanelKind) { files_dock_body(shell, ctx); }
bool has_folder(const Shell& shell) { return shell.state().workspace != nullptr; }
constexpr PanelButton kFilesButtons[] = {
    {"\uE5D6", "Collapse All", Command{"CollapseAllFolders"}, has_folder},
    {"\uE5D5", "Refresh", Command{"RefreshFolder"}, has_folder},
    {"\uE2CC", "New Folder", Command{"NewFolder"}, has_folder},
    {"\uE89C", "New File", Command{"NewFile"}, has_folder},
};
void search_panel(Shell& shell, gui::Context& ctx, PanelKind) {
    search_body(shell.state(), shell.project_search(), ctx);
}

constexpr PanelRow kRows[] = {
    {PanelKind::Files, "Files", "\uE2C7", files_panel, files_title, 6, 6, nullptr, kFilesButtons},
    {PanelKind::Search, "Search", "\uEF7A", search_panel},
    {PanelKind::Outline, "Outline", "\uE8DE", outline_panel},
    {PanelKind::Problems, "Problems", "\uF8B6", problems_panel},
};

}  // namespace dock_panels

std::span<const PanelRow> ui_panel_rows() { return dock_panels::kRows; }

}  // namespace vandrel
