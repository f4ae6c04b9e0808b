// The application menu: the menu bar inside the title bar's Menu popup and
// the submenus, built every frame from the command table.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "workbench/commands.h"

namespace vandrel {

class App;

// The submenus in order. The table's "Editor" menu has no entry.
inline constexpr std::array<std::string_view, 5> kMenuNames = {"File", "Racket", "View", "Go", "App"};
inline constexpr float kSubmenuMinWidth = 260;

// The command-table rows of menu `name`, in row order.
std::vector<const CommandSpec*> menu_rows(std::string_view name);

// One submenu entry per menu name, inside an open popup.
void menu_bar(App& app);

// The rows of the command table whose menu is `name`, in row order, with
// their shortcut texts; a click closes the popup chain, then runs the
// command in the same frame. At least 260 wide.
void command_menu_items(std::string_view name, App& app);

}  // namespace vandrel
