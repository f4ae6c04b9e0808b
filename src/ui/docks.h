// The docks: each draws its tabs and the body of the shown one through the
// panel rows (workbench/panels.h); the rows of the dock's own panels
// (Outline, Problems); the context menu of a dock tab with
// the move and close requests it reports with its dock's header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/decorations.h"
#include "editor/outline.h"
#include "settings/layout.h"
#include "workbench/panels.h"

namespace vandrel::gui {
class Context;
}

namespace vandrel {

class Shell;
struct Workbench;

inline constexpr float kDockHeaderHeight = 40;

// A dock tab asked to move to another dock.
struct DockMoveRequest {
    PanelKind kind;
    DockSide to = DockSide::Left;
    friend bool operator==(const DockMoveRequest&, const DockMoveRequest&) = default;
};

// What the user asked of a dock's header in one frame.
struct DockResult {
    std::optional<PanelKind> shown;         // the panel whose body goes below; none: the dock is empty
    std::optional<std::size_t> clicked;     // a tab, by its place in the dock
    std::optional<DockMoveRequest> move;    // from the tab menu
    std::optional<std::uint64_t> close;     // the id of a terminal whose tab was closed
    std::optional<Command> command;         // the shown panel's header button clicked
    bool new_terminal = false;              // the dock's own header button
};

// The header of the dock on `side` in the current child area (its
// rectangle): the action buttons, the panel tabs and the separator, or the
// empty state. The shell applies the result before the body is drawn.
DockResult show_dock_header(const Shell& shell, gui::Context& ctx, DockSide side);
// The body of the panel `shown`, under the header.
void show_dock_body(Shell& shell, gui::Context& ctx, PanelKind shown);

// ---------------------------------------------------------------------------
// The Outline and Problems bodies (docks_panels.cpp)
// ---------------------------------------------------------------------------

// The active document's top-level definitions; a click moves the caret to
// a definition's name and gives the editor the keyboard.
void outline_body(Workbench& wb);
// The problems of every open document; a click selects one in its document.
void problems_body(Workbench& wb);

// The current outline item: the last one that starts at or before `caret`.
std::optional<std::size_t> current_outline_item(std::span<const editor::OutlineItem> items, std::uint64_t caret);

// One row of the Problems panel.
struct ProblemRow {
    std::string file;           // the document's tab name
    std::size_t document = 0;   // index in the document list
    std::size_t problem = 0;    // index in its problem list
    std::uint64_t line = 0;     // 0-based
    editor::Severity severity = editor::Severity::Error;
    std::string message;        // the first line only
};
// The rows in document order, leaving out held Check Syntax problems.
std::vector<ProblemRow> problem_rows(const Workbench& wb);
// The text before the first line feed, without a trailing carriage return.
std::string first_line(std::string_view message);

// The rows of Outline, Problems, Files and Search.
std::span<const PanelRow> ui_panel_rows();

// The glyph of a panel kind (a code point of the icon fonts, as UTF-8).
std::string_view panel_glyph(PanelKind kind);
// The tab title: the open folder's name for Files ("Files" without one),
// the terminal's title for Terminal ("Terminal" when no terminal has the id
// or its title is blank), else the kind's fixed title.
std::string panel_title(const Shell& shell, PanelKind kind);

// The items of a dock tab's context menu, for a tab of `kind` in the dock on `side`.
enum class DockMenuItem : std::uint8_t { MoveLeft, MoveRight, MoveBottom, Separator, CloseTerminal };
std::vector<DockMenuItem> dock_tab_menu_items(DockSide side, PanelKind kind);
std::string_view dock_menu_label(DockMenuItem item);

// The body of a dock tab's context menu (inside an open ImGui popup): a click
// fills `move` or `close` (the terminal's id) and closes the menu; the dock
// applies them after drawing its tab row.
void dock_tab_menu(DockSide side, PanelKind kind, std::optional<DockMoveRequest>& move,
                   std::optional<std::uint64_t>& close);

}  // namespace vandrel
