// The tables gathered from the folders that own their rows: the command
// table, in menu order, with its lookups and the shown text of a shortcut;
// the panel table, by kind.
#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/dock_panels.h"
#include "app/visualizer_dock.h"
#include "editor/shortcut_text.h"
#include "racket_ui/commands.h"
#include "racket_ui/panels.h"
#include "ui/docks.h"
#include "workbench/commands.h"
#include "workbench/panels.h"

namespace vandrel {

namespace {

using gui::Key;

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

struct Gathered {
    std::vector<CommandSpec> rows;                   // menu order
    std::array<std::size_t, kCommandCount> row_of{};  // id -> index into rows
};

Gathered gather_commands() {
    Gathered g;
    merge_rows(g.rows, racket_command_rows());
    merge_rows(g.rows, app_command_rows());
    // Every command has exactly one row, which can run it.
    std::array<bool, kCommandCount> seen{};
    for (std::size_t i = 0; i < g.rows.size(); ++i) {
        const auto id = static_cast<std::size_t>(g.rows[i].command);
        if (id >= kCommandCount || seen[id] || !g.rows[i].run)
            throw std::logic_error("command row " + std::string(g.rows[i].name));
        seen[id] = true;
        g.row_of[id] = i;
    }
    if (g.rows.size() != kCommandCount) throw std::logic_error("a command has no row");
    return g;
}

const Gathered& gathered() {
    static const Gathered g = gather_commands();
    return g;
}

// The key as the label shows it.
std::string_view key_text(Key key) {
    switch (key) {
    case Key::ArrowDown: return "\u2193";
    case Key::ArrowLeft: return "\u2190";
    case Key::ArrowRight: return "\u2192";
    case Key::ArrowUp: return "\u2191";
    case Key::Comma: return ",";
    case Key::Backtick: return "`";
    case Key::Minus: return "-";
    case Key::Period: return ".";
    case Key::Equals: return "=";
    case Key::Num0: return "0";
    case Key::Num1: return "1";
    case Key::Num2: return "2";
    case Key::Num3: return "3";
    case Key::Num4: return "4";
    case Key::Num5: return "5";
    case Key::Num6: return "6";
    case Key::Num7: return "7";
    case Key::Num8: return "8";
    case Key::Num9: return "9";
    default: return gui::key_name(key);
    }
}

}  // namespace

std::span<const CommandSpec> command_table() { return gathered().rows; }

const CommandSpec* find_command(Command c) {
    const auto id = static_cast<std::size_t>(c);
    if (id >= kCommandCount) return nullptr;
    const Gathered& g = gathered();
    return &g.rows[g.row_of[id]];
}

const CommandSpec& command_spec(Command c) {
    // An out-of-range value (a cast from outside) falls back to the first row.
    const CommandSpec* row = find_command(c);
    return row ? *row : gathered().rows.front();
}

std::string_view command_name(Command c) {
    const CommandSpec* row = find_command(c);
    return row ? row->name : std::string_view{};
}

const CommandSpec* find_command_by_name(std::string_view text) {
    for (const CommandSpec& row : command_table())
        if (row.name == text || row.label == text) return &row;
    return nullptr;
}

std::string shortcut_label(const Shortcut& s) {
    std::string glyphs;
    if (s.mods.ctrl) glyphs += "\u2303";
    if (s.mods.alt) glyphs += "\u2325";
    if (s.mods.shift) glyphs += "\u21E7";
    if (s.mods.command || s.mods.mac_cmd != s.mods.command) glyphs += "\u2318";
    glyphs += key_text(s.key);
    return editor::shortcut_text(glyphs);
}

// ---------------------------------------------------------------------------
// The panel table
// ---------------------------------------------------------------------------

namespace {

std::array<PanelRow, PanelKind::kCount> gather_panels() {
    std::array<PanelRow, PanelKind::kCount> table{};
    std::array<bool, PanelKind::kCount> seen{};
    auto add = [&](const PanelRow& row) {
        if (row.kind >= table.size() || seen[row.kind] || !row.draw)
            throw std::logic_error("panel row " + std::string(row.title));
        seen[row.kind] = true;
        table[row.kind] = row;
    };
    for (const PanelRow& row : ui_panel_rows()) add(row);
    for (const PanelRow& row : racket_panel_rows()) add(row);
    for (const PanelRow& row : app_panel_rows()) add(row);
    add(kVisualizerPanelRow);
    for (std::size_t kind = 0; kind < seen.size(); ++kind)
        if (!seen[kind]) throw std::logic_error("no panel row for " + std::string(kPanelNames[kind]));
    return table;
}

const std::array<PanelRow, PanelKind::kCount>& panel_table() {
    static const std::array<PanelRow, PanelKind::kCount> rows = gather_panels();
    return rows;
}

}  // namespace

std::span<const PanelRow> panel_rows() { return panel_table(); }

const PanelRow& panel_row(PanelKind kind) { return panel_table()[kind.tag < PanelKind::kCount ? kind.tag : 0]; }

}  // namespace vandrel
