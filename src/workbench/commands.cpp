// The program's command table, installed once at start by the program that
// gathers it from the folders owning its rows, and its lookups.
#include "workbench/commands.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "editor/shortcut_text.h"
#include "workbench/shell.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace {

using gui::Key;

struct CommandRows {
    std::vector<CommandSpec> rows;                             // menu order
    std::unordered_map<std::string_view, std::size_t> row_of;  // name -> index into rows
};

// Written once before the window opens, read on the UI thread after.
std::atomic<const CommandRows*> g_commands{nullptr};

const CommandRows& gathered() {
    const CommandRows* rows = g_commands.load(std::memory_order_acquire);
    if (!rows) throw std::logic_error("no command table installed");
    return *rows;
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

void install_command_table(std::vector<CommandSpec> rows) {
    // Every row has a name of its own and can run; a faulty table throws
    // even after the first.
    auto installed = std::make_unique<CommandRows>(CommandRows{std::move(rows), {}});
    for (std::size_t i = 0; i < installed->rows.size(); ++i) {
        const CommandSpec& row = installed->rows[i];
        if (row.name.empty() || !row.run || !installed->row_of.emplace(row.name, i).second)
            throw std::logic_error("command row " + std::string(row.name.empty() ? row.label : row.name));
    }
    const CommandRows* none = nullptr;
    if (g_commands.compare_exchange_strong(none, installed.get())) installed.release();  // lives as long as the process
}

std::span<const CommandSpec> command_table() { return gathered().rows; }

const CommandSpec& command_spec(Command c) {
    const CommandRows& g = gathered();
    const auto at = g.row_of.find(c.name);
    if (at == g.row_of.end()) throw std::logic_error("no command row " + std::string(c.name));
    return g.rows[at->second];
}

const CommandSpec* find_command_by_name(std::string_view text) {
    const CommandRows& g = gathered();
    if (const auto at = g.row_of.find(text); at != g.row_of.end()) return &g.rows[at->second];
    for (const CommandSpec& row : g.rows)
        if (row.label == text) return &row;
    return nullptr;
}

void execute_command(Shell& shell, Command command) {
    const CommandSpec& row = command_spec(command);
    Workbench& wb = shell.state();
    if (wb.docs.whats_new_centred && !row.keeps_whats_new) wb.docs.whats_new_centred = false;
    if (row.enabled && !row.enabled(shell)) return;
    row.run(shell);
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

}  // namespace vandrel
