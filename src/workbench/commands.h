// Every action a user can name: the command ids, the rows that carry each
// command (label, menu, glyph, shortcut and what it does) and the lookups over
// the one table the program gathers from the folders that own the rows.
// Carrying a command out is `Shell::run_command`: it finds the row and runs
// it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/events.h"

namespace vandrel {

class Shell;

// The command's id is its value; settings, vim and automation name a command
// by its row's `name` instead.
enum class Command : std::uint8_t {
    NewFile, NewFolder, OpenFile, OpenFolder, Save, SaveAs, SaveAll, CloseTab, ReopenClosedTab, CloseFolder,
    RevealInFinder, Palette, QuickOpen, GoToLine, GoToSymbol, NextTab, PrevTab, NextProject, PrevProject,
    NextProblem, ToggleLeftPanel, ToggleRightPanel, ToggleBottomPanel, ShowFiles, ShowOutline, ShowSearch,
    FocusEditor, FocusInteractions, NewTerminal, ZoomIn, ZoomOut, ZoomReset, SelectTheme, ToggleRainbowBrackets,
    ToggleBindingArrows, ToggleVimMode, MoveInteractions, Run, Break, Kill, Stepper, Visualize, Debug, CheckSyntax,
    MacroStepper, Profile, RunWithCoverage, ChooseLanguage, SearchDocs, ClearInteractions, CreateExecutable,
    InstallPackage, UpdatePackage, RemovePackage, ShowPackages, ShowLog, ReportProblem, Revert, SaveInteractions,
    Print, ModuleBrowser, RunTests, InsertLambda, InsertImage, CommentOutWithBox, CommentOutWithDatum, ReindentAll,
    Settings, KeyboardShortcuts, About, CheckForUpdates, RestartToUpdate, WhatsNew,
};
// The ids run from 0 to the last one.
inline constexpr std::size_t kCommandCount = static_cast<std::size_t>(Command::WhatsNew) + 1;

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
    std::string_view menu;             // "File", "Racket", "View", "Go", "App" or "Editor"
    std::string_view glyph;            // one icon-font character (UTF-8)
    Command command;
    std::optional<Shortcut> shortcut;
    std::string_view name = {};        // the variant name ("CheckForUpdates"), as settings and vim name it
    void (*run)(Shell&) = nullptr;      // carries the command out
    bool (*enabled)(Shell&) = nullptr;  // whether it can act now; null: always. Otherwise it does nothing
    bool keeps_whats_new = false;      // What's New stays in the centre when it runs
    std::string_view after = {};       // menu order: the row follows the command of this name in another
                                       // folder's rows; empty: the one before it in its own folder's list
};

// Installs the program's rows in menu order (every command once, each with
// its `run`; a faulty table throws std::logic_error). Only the first call
// counts. The lookups below throw std::logic_error before it.
void install_command_table(std::vector<CommandSpec> rows);

// The rows in menu order (not id order): the menus list theirs in this order
// and the palette takes them as candidates in it.
std::span<const CommandSpec> command_table();
// The row of `c`; none for a value that is no command.
const CommandSpec* find_command(Command c);
// The row of `c` (the first row for a value that is no command).
const CommandSpec& command_spec(Command c);
// The variant name ("CheckForUpdates").
std::string_view command_name(Command c);
// The first row whose variant name or label equals `text` exactly.
const CommandSpec* find_command_by_name(std::string_view text);

// The shortcut's shown text: the modifier glyphs (⌃ ⌥ ⇧ ⌘) and the key,
// written as words by shortcut_text ("Ctrl+Shift+P", "Ctrl+=", "F8").
std::string shortcut_label(const Shortcut& s);

}  // namespace vandrel
