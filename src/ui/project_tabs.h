// The project tab strip in the title bar: one slot per project tab, the
// What's New tab while it is open, and the button that opens a project in a
// new tab; with the strip's two menus. Drawn immediately each frame; the
// user's actions are collected while drawing and reported to the shell.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <utility>

#include "workbench/window_layout.h"

namespace vandrel::gui {
class Context;
}

namespace vandrel {

struct Workbench;
struct ProjectTabInfo;

// The strip's slots for `tabs` project tabs (plus What's New when open) in
// a strip `width` wide: slot width, and where the new-tab button starts
// relative to the strip's left edge.
struct ProjectStripGeometry {
    std::size_t slots = 0;  // project tabs, plus one for What's New
    float slot_width = 0;   // at most 200; 0 in a strip 34 wide or less
    float new_button_x = 0;
};
ProjectStripGeometry project_strip_geometry(float width, std::size_t tabs, bool whats_new);

// The slot a drag at `pointer_x` aims at, among `tabs` project tabs.
std::size_t project_drag_slot(float pointer_x, float left, float slot_width, std::size_t tabs);

// What the user asked of the strip in one frame; a later request of a kind
// replaces an earlier one.
struct ProjectStripResult {
    std::optional<std::size_t> switch_to;                     // a tab was clicked or its drag began
    std::optional<std::size_t> close;                         // close button, middle click or menu
    std::optional<std::filesystem::path> reveal;              // "Show in File Manager"
    std::optional<std::pair<std::size_t, std::size_t>> move;  // a dragged tab: from, to
    bool whats_new_close = false;
    bool whats_new_select = false;
    std::optional<std::filesystem::path> open_folder;  // a recent project of the new-tab menu
    bool choose_folder = false;                        // its "Open Folder…"
};

// Draws the strip in `space`; the shell applies what it reports.
ProjectStripResult show_project_tabs(const Workbench& wb, gui::Context& ctx, Box space);

// The new-tab button's popup: recent projects not open in a tab (at most
// 10) and "Open Folder…"; a choice goes into `result`.
void project_tabs_menu(const Workbench& wb, ProjectStripResult& result);

// A tab's context menu: "Close Project" and, with a folder, "Show in File
// Manager"; the choices go into the two slots.
void project_tab_menu(std::size_t index, const ProjectTabInfo& info, std::optional<std::size_t>& close_request,
                      std::optional<std::filesystem::path>& reveal_request);

}  // namespace vandrel
