#include "ui/docks.h"

#include <imgui.h>

#include <array>

#include "app/app.h"
#include "app/visualizer_dock.h"
#include "ui/widgets.h"

namespace vandrel {

namespace {

struct PanelLook {
    std::string_view title;
    std::string_view glyph;
};

// In PanelKind's order; Files and Terminal take their titles from the App.
constexpr std::array<PanelLook, PanelKind::kCount> kPanelLooks = {{
    {"Files", "\uE2C7"},
    {"Outline", "\uE8DE"},
    {"Search", "\uEF7A"},
    {"Interactions", "\uEB8E"},
    {"Stepper", "\uF6FE"},
    {"Tests", "\uEA4B"},
    {"Macro Stepper", "\uE663"},
    {"Visualizer", "\uE97A"},
    {"Docs", "\uEA19"},
    {"Problems", "\uF8B6"},
    {"Debugger", "\uE868"},
    {"Profiler", "\uE9E4"},
    {"Modules", "\uE9F4"},
    {"Log", "\uE26C"},
    {"Terminal", "\uEB8E"},
}};

const PanelLook& look(PanelKind kind) { return kPanelLooks[kind.tag < kPanelLooks.size() ? kind.tag : 0]; }

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

std::string_view panel_glyph(PanelKind kind) { return look(kind).glyph; }

std::string panel_title(const App& app, PanelKind kind) {
    if (kind.tag == PanelKind::Files) {
        if (app.current_project < app.projects.size())
            if (const auto& folder = app.projects[app.current_project].folder) {
                const std::string name = folder->filename().string();
                return name.empty() ? folder->string() : name;
            }
        return "Files";
    }
    if (kind.tag == PanelKind::Terminal) {
        for (const terminal::TerminalTab& tab : app.terminals)
            if (tab.id == kind.terminal_id && tab.session) {
                std::string title = tab.session->title();
                if (!blank(title)) return title;
            }
        return "Terminal";
    }
    return std::string(look(kind).title);
}

void show_dock(App& app, gui::Context& ctx, DockSide side) {
    const DockState& dock = app.layout.dock(side);
    if (dock.items.empty()) {
        empty_state(app.themes.theme, "\uE8F4", "Empty panel", "");
        return;
    }
    const PanelKind kind = dock.items[dock.shown_index()];
    if (kind.tag == PanelKind::Visualizer && ctx.has_textures()) {
        const ImVec2 min = ImGui::GetCursorScreenPos(), avail = ImGui::GetContentRegionAvail();
        show_visualizer_panel(app, ctx, ImVec4(min.x, min.y, min.x + avail.x, min.y + avail.y));
        return;
    }
    empty_state(app.themes.theme, panel_glyph(kind), panel_title(app, kind), "");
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

}  // namespace vandrel
