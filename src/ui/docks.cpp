#include "ui/docks.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "gui/application.h"
#include "gui/im_color.h"
#include "gui/interact.h"
#include "gui/places.h"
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

std::string_view dock_side_name(DockSide side);

// One action button of a dock's header; none for "New Terminal Here".
struct HeaderAction {
    std::string_view glyph, tip;
    float glyph_size = 18;
    std::optional<Command> command;
};

constexpr float kActionStep = 28;  // a 26-point button and the 2-point gap

// The action buttons of the header, from the right end leftwards, never
// left of `limit` (the room the tabs need): those that do not fit go into a
// "More Actions" menu at the left end of the ones drawn. The left end of the
// buttons drawn.
float dock_actions(const Shell& shell, gui::Context& ctx, DockSide side, PanelKind shown, float right, float top,
                   float limit, DockResult& req) {
    const Workbench& wb = shell.state();
    const Theme& theme = wb.themes.theme;
    std::vector<HeaderAction> actions;
    if (side != DockSide::Left) actions.push_back({"\uE145", "New Terminal Here", 18, std::nullopt});
    for (const PanelButton& b : panel_row(shown).buttons)
        if (!b.shown || b.shown(shell)) actions.push_back({b.glyph, b.tip, b.glyph_size, b.command});
    const float room = std::max(std::floor((right - limit + 2) / kActionStep), 0.0f);
    const bool overflow = static_cast<float>(actions.size()) > room;
    const std::size_t direct = overflow ? static_cast<std::size_t>(std::max(room - 1, 0.0f)) : actions.size();
    float x = right;
    auto button = [&](std::string_view glyph, std::string_view tip, float glyph_size) {
        x -= 26;
        ImGui::SetCursorScreenPos(ImVec2(x, top + (30 - 26) / 2.0f));
        const bool clicked = gui::icon_button(theme, glyph, tip, 26, glyph_size, std::nullopt, false).clicked;
        x -= 2;
        return clicked;
    };
    auto act = [&](const HeaderAction& a) {
        if (a.command) req.command = *a.command;
        else req.new_terminal = true;
    };
    for (std::size_t i = 0; i < direct; ++i)
        if (button(actions[i].glyph, actions[i].tip, actions[i].glyph_size)) act(actions[i]);
    if (overflow) {
        if (button("\uE5D4", "More Actions", 18)) ImGui::OpenPopup("dock-more-actions");
        gui::note_place("dock-more:" + std::string(dock_side_name(side)), ImVec2(x + 2, top),
                        ImVec2(x + 28, top + 30));
        if (gui::begin_menu_popup(ctx, "dock-more-actions")) {
            for (std::size_t i = direct; i < actions.size(); ++i)
                if (ImGui::MenuItem(std::string(actions[i].tip).c_str())) {
                    act(actions[i]);
                    ImGui::CloseCurrentPopup();
                }
            ImGui::EndPopup();
        }
    }
    return x + 2;
}

std::string_view dock_side_name(DockSide side) {
    switch (side) {
        case DockSide::Left: return "left";
        case DockSide::Right: return "right";
        case DockSide::Bottom: return "bottom";
    }
    return "";
}

// Scrolls the strip (the current child area) so the shown tab [min, max]
// is in sight, once each time the tab, its width or the strip's width
// changes: the strip's own scrolling stays the user's.
void reveal_shown_tab(PanelKind kind, ImVec2 min, ImVec2 max, float strip_width) {
    const std::string seen = std::to_string(static_cast<int>(kind.tag)) + ":" + std::to_string(kind.terminal_id) +
                             ":" + std::to_string(std::lround(max.x - min.x)) + ":" +
                             std::to_string(std::lround(strip_width));
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID revealed_key = ImGui::GetID("shown-tab-revealed");
    const int key = static_cast<int>(ImGui::GetID(seen.c_str()) & 0x7fffffff);
    if (memory->GetInt(revealed_key, -1) == key) return;
    memory->SetInt(revealed_key, key);
    const float left = ImGui::GetWindowPos().x, right = left + ImGui::GetWindowWidth();
    if (min.x < left) ImGui::SetScrollX(ImGui::GetScrollX() - (left - min.x));
    else if (max.x > right) ImGui::SetScrollX(ImGui::GetScrollX() + (max.x - right));
}

// Either wheel scrolls the strip (the current child area) sideways; nothing
// else moves under it.
void wheel_scrolls_strip() {
    const ImGuiIO& io = ImGui::GetIO();
    const float wheel = io.MouseWheelH != 0 ? io.MouseWheelH : io.MouseWheel;
    if (wheel != 0 && !io.KeyCtrl && ImGui::GetScrollMaxX() > 0 &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
        ImGui::SetScrollX(ImGui::GetScrollX() - wheel * 40);
}

// One tab at the strip's cursor, on the strip's row from `top`: labelled (a
// closable tab no wider than `cap`) or as an icon. Its response, and whether
// it asked to be closed.
std::pair<gui::Response, bool> dock_tab(const Shell& shell, gui::Context& ctx, PanelKind kind, bool labelled,
                                        bool selected, bool shown, float top, float cap) {
    const Theme& theme = shell.state().themes.theme;
    const Color glyph_color = shown ? accent_color(theme) : theme.icon;
    const std::string title = panel_title(shell, kind);
    const float x = ImGui::GetCursorScreenPos().x;
    if (labelled) {
        ImGui::SetCursorScreenPos(ImVec2(x, top));
        const bool terminal = kind.tag == PanelKind::Terminal;
        const ClosableTabResponse t = closable_tab(ctx, theme, TabGlyph{panel_glyph(kind), glyph_color}, title,
                                                   selected, false, terminal, false, cap);
        gui::Response r = t.response;
        r.clicked = t.clicked;
        return {r, t.close_requested};
    }
    ImGui::SetCursorScreenPos(ImVec2(x, top + 2));
    const gui::Response r = gui::icon_button(theme, panel_glyph(kind), title, 28, 18, glyph_color, selected);
    return {r, r.middle_clicked};
}

// The tab strip in a region of its own, [min, max], ending short of the
// action buttons: tabs that do not fit run on past its end out of sight
// (the wheel scrolls them), never over the buttons, and the shown tab is
// kept in sight.
void dock_tabs(const Shell& shell, gui::Context& ctx, DockSide side, const std::vector<PanelKind>& items,
               std::optional<std::size_t> selected, std::size_t shown, ImVec2 min, ImVec2 max, DockResult& req) {
    const float width = std::max(max.x - min.x, 1.0f);
    float needed = 0;
    for (const PanelKind& k : items) needed += title_width(panel_title(shell, k)) + 50;
    const bool crowded = needed > width;
    // A labelled tab leaves room for the others as icons where it can: a long
    // terminal title is cut rather than push every other tab out of sight.
    const float others = 30.0f * static_cast<float>(items.size() - 1);
    const float tab_cap = std::max(width - others, std::min(width, 100.0f));
    // The narrowest a cut tab gets: its glyph, "…" and its close button.
    const float least_cut = closable_tab_width(title_width("…"), false, true);
    const std::string where(dock_side_name(side));
    ImGui::SetCursorScreenPos(min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    const bool open = ImGui::BeginChild("dock-tabs", ImVec2(width, std::max(max.y - min.y, 1.0f)), false,
                                        ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollbar |
                                            ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    for (std::size_t i = 0; open && i < items.size(); ++i) {
        const PanelKind kind = items[i];
        const bool terminal = kind.tag == PanelKind::Terminal;
        if (i > 0) ImGui::SameLine(0, 2);
        ImGui::PushID(static_cast<int>(i));
        // A tab other than the shown one is cut with "…" at the strip's end,
        // its close button in sight; in a crowded strip, a terminal's tab
        // with no room left for its glyph and "…" takes the icon form there.
        const float room = width - ImGui::GetCursorPosX();
        const bool labelled =
            side != DockSide::Left && (!crowded || i == shown || (terminal && room >= least_cut));
        const float cap = i == shown ? tab_cap : std::min(tab_cap, std::max(room, least_cut));
        const auto [r, close] = dock_tab(shell, ctx, kind, labelled, selected == i, i == shown, min.y, cap);
        if (gui::noting_places()) gui::note_place("dock-tab:" + where + ":" + std::to_string(i), r.min, r.max);
        if (i == shown) {
            reveal_shown_tab(kind, r.min, r.max, width);
            gui::note_place("dock-shown-tab:" + where, r.min, r.max);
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
    if (open) wheel_scrolls_strip();
    ImGui::EndChild();
    gui::note_place("dock-strip:" + where, min, ImVec2(min.x + width, max.y));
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
    const float actions_right = x1 - 8;
    // The tabs keep room for each as an icon, the shown one with its label
    // outside the left dock: at a dock's smallest width buttons give way,
    // never a tab. (Terminal tabs beyond that scroll, as many as there are.)
    float tabs_least = 30.0f * static_cast<float>(items.size()) - 2;
    if (side != DockSide::Left) {
        const bool terminal = req.shown->tag == PanelKind::Terminal;
        tabs_least += std::min(title_width(panel_title(shell, *req.shown)) + 44 + (terminal ? 22 : 0), 200.0f) - 28;
    }
    const float actions_left =
        dock_actions(shell, ctx, side, *req.shown, actions_right, y0 + 5, x0 + 6 + tabs_least + 6, req);
    if (actions_left < actions_right)
        gui::note_place("dock-actions:" + std::string(dock_side_name(side)), ImVec2(actions_left, y0 + 5),
                        ImVec2(actions_right, y0 + kDockHeaderHeight - 5));
    // Without buttons the strip runs to the actions region's right edge.
    const float strip_right = actions_left < actions_right ? actions_left - 6 : actions_right;
    dock_tabs(shell, ctx, side, items, selected, shown_index, ImVec2(x0 + 6, y0 + 4),
              ImVec2(strip_right, y0 + kDockHeaderHeight - 4), req);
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
