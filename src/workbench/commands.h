// Every action a user can name: the command names, the rows that carry each
// command (label, menu, glyph, shortcut and what it does) and the lookups over
// the one table the program gathers from the folders that own the rows.
// Carrying a command out is `execute_command` (or `Shell::run_command`): it
// finds the row and runs it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/events.h"

namespace vandrel {

class Shell;

// A command, named by its row's `name` ("CheckForUpdates"), as vim and
// automation scripts name it too. Code names one by a constant declared beside
// the owning folder's rows, or from a folder below the owner as
// `Command{"OpenFolder"}`; a test checks that every such name has a row.
struct Command {
    std::string_view name;
    constexpr explicit Command(std::string_view row_name) : name(row_name) {}
    friend constexpr bool operator==(const Command&, const Command&) = default;
};

// A keyboard shortcut: the five modifier flags and one logical key.
struct Shortcut {
    gui::Modifiers mods;
    gui::Key key = gui::Key::None;
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// The shortcut spellings of the rows. "command" is the logical primary
// modifier (Control on Linux); "ctrl" is the Control key itself.
namespace shortcuts {
constexpr Shortcut cmd(gui::Key k) { return {gui::Modifiers{.command = true}, k}; }
constexpr Shortcut cmd_shift(gui::Key k) { return {gui::Modifiers{.shift = true, .command = true}, k}; }
constexpr Shortcut cmd_alt(gui::Key k) { return {gui::Modifiers{.alt = true, .command = true}, k}; }
constexpr Shortcut ctrl(gui::Key k) { return {gui::Modifiers{.ctrl = true}, k}; }
constexpr Shortcut ctrl_shift(gui::Key k) { return {gui::Modifiers{.ctrl = true, .shift = true}, k}; }
constexpr Shortcut ctrl_alt(gui::Key k) { return {gui::Modifiers{.alt = true, .ctrl = true}, k}; }
constexpr Shortcut ctrl_alt_shift(gui::Key k) { return {gui::Modifiers{.alt = true, .ctrl = true, .shift = true}, k}; }
constexpr Shortcut bare(gui::Key k) { return {gui::Modifiers{}, k}; }
inline constexpr std::optional<Shortcut> none = std::nullopt;
}  // namespace shortcuts

// One command: how the menus, the palette and the shortcut pass show it,
// and what it does. A row lives in the folder that owns the feature.
struct CommandSpec {
    std::string_view label;            // as menus and the palette show it
    std::string_view menu;             // "File", "Racket", "View", "Go", "App" or "Editor"; empty: in
                                       // no menu nor the palette (a panel's header button)
    std::string_view glyph;            // one icon-font character (UTF-8)
    std::string_view name;             // the command's name ("CheckForUpdates"), unique in the table
    std::optional<Shortcut> shortcut;
    void (*run)(Shell&) = nullptr;      // carries the command out
    bool (*enabled)(Shell&) = nullptr;  // whether it can act now; null: always. Otherwise it does nothing
    bool keeps_whats_new = false;      // What's New stays in the centre when it runs
    std::string_view after = {};       // menu order: the row follows the command of this name in another
                                       // folder's rows; empty: the one before it in its own folder's list
    constexpr Command command() const { return Command{name}; }
};

// Installs the program's rows in menu order, each with its own non-empty
// name and its `run`: a faulty table throws std::logic_error, on any call.
// Only the first call counts. The lookups below throw std::logic_error
// before it.
void install_command_table(std::vector<CommandSpec> rows);

// The rows in menu order: the menus list theirs in this order and the
// palette takes them as candidates in it.
std::span<const CommandSpec> command_table();
// The row of `c`; a name without a row is a fault in the caller and throws
// std::logic_error.
const CommandSpec& command_spec(Command c);
// For names from outside (vim, automation scripts): the row of that name,
// else the first row with that label; none when neither exists.
const CommandSpec* find_command_by_name(std::string_view text);

// Runs one command as a menu item or shortcut would: What's New leaves the
// centre unless the row keeps it, and a row that cannot act now does nothing;
// failures become toasts.
void execute_command(Shell& shell, Command command);

// The shortcut's shown text: the modifier glyphs (⌃ ⌥ ⇧ ⌘) and the key,
// written as words by shortcut_text ("Ctrl+Shift+P", "Ctrl+=", "F8").
std::string shortcut_label(const Shortcut& s);

}  // namespace vandrel

template <>
struct std::hash<vandrel::Command> {
    std::size_t operator()(const vandrel::Command& c) const noexcept { return std::hash<std::string_view>{}(c.name); }
};
