/*
 * Builds the menus from the command table: an open menu lists the rows that carry its name, in
 * table order, and a chosen item is run through `execute_command`. Nothing about a single command
 * is kept here, so a new row appears by itself.
 */
#include "app/menus.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/app.h"
#include "gui/interact.h"
#include "gui/visuals.h"
#include "workbench/commands.h"

namespace vandrel {

void menu_bar(App& app) {
    for (std::string_view name : kMenuNames) {
        const std::string label(name);
        if (!gui::begin_menu(label.c_str(), kSubmenuMinWidth)) continue;
        command_menu_items(name, app);
        ImGui::EndMenu();
    }
}

std::vector<const CommandSpec*> menu_rows(std::string_view name) {
    std::vector<const CommandSpec*> rows;
    for (const CommandSpec& row : command_table())
        if (row.menu == name) rows.push_back(&row);
    return rows;
}

void command_menu_items(std::string_view name, App& app) {
    for (const CommandSpec* row : menu_rows(name)) {
        const std::string label(row->label);
        const std::string keys = row->shortcut ? shortcut_label(*row->shortcut) : std::string();
        // A null shortcut text stands for a row without keys.
        if (!gui::menu_item(label.c_str(), keys.empty() ? nullptr : keys.c_str())) continue;
        ImGui::CloseCurrentPopup();
        execute_command(app, row->command());
    }
}

}  // namespace vandrel
