// The tables gathered from the folders that own their rows: the command
// table, in menu order, the panel table and the Racket tools' hooks,
// installed in the workbench.
#include <algorithm>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands.h"
#include "racket_ui/visualizer_dock.h"
#include "racket_ui/commands.h"
#include "racket_ui/hooks.h"
#include "racket_ui/panels.h"
#include "terminal/dock_panel.h"
#include "ui/docks.h"
#include "workbench/commands.h"
#include "workbench/panels.h"
#include "workbench/tool_hooks.h"

namespace vandrel {

namespace {

// Another folder's rows merged into `table`: a row with `after` goes behind
// that command, any other behind the row merged before it (at the end first).
void merge_rows(std::vector<CommandSpec>& table, std::span<const CommandSpec> rows) {
    std::size_t at = table.size();
    for (const CommandSpec& row : rows) {
        if (!row.after.empty()) {
            const auto anchor = std::ranges::find(table, row.after, &CommandSpec::name);
            if (anchor == table.end()) throw std::logic_error("no command " + std::string(row.after));
            at = static_cast<std::size_t>(anchor - table.begin()) + 1;
        }
        table.insert(table.begin() + static_cast<std::ptrdiff_t>(at), row);
        ++at;
    }
}

}  // namespace

void install_program_tables() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::vector<CommandSpec> commands;
        merge_rows(commands, racket_command_rows());
        merge_rows(commands, app_command_rows());
        install_command_table(std::move(commands));

        std::vector<PanelRow> panels;
        for (auto rows : {ui_panel_rows(), racket_panel_rows(), terminal::terminal_panel_rows()})
            panels.insert(panels.end(), rows.begin(), rows.end());
        panels.push_back(kVisualizerPanelRow);
        install_panel_table(panels);

        install_tool_hooks(racket_tool_hooks());
    });
}

}  // namespace vandrel
