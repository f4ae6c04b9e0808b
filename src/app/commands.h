// Every action a user can name: the command enumeration, the command table
// (one row per command, in menu order, with label, menu, glyph and shortcut)
// and its lookups. Carrying a command out is `execute_command` (app.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/events.h"

namespace vandrel {

// The command's id is its value (0..72).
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
inline constexpr std::size_t kCommandCount = 73;

// A keyboard shortcut: the five modifier flags and one logical key.
struct Shortcut {
    gui::Modifiers mods;
    gui::Key key = gui::Key::None;
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

struct CommandSpec {
    std::string_view label;  // as menus and the palette show it
    std::string_view menu;   // "File", "Racket", "View", "Go", "App" or "Editor"
    std::string_view glyph;  // one icon-font character (UTF-8)
    Command command;
    std::optional<Shortcut> shortcut;
};

// The 73 rows in menu order (not id order).
std::span<const CommandSpec> command_table();
// The row of `c`.
const CommandSpec& command_spec(Command c);
// The variant name ("CheckForUpdates").
std::string_view command_name(Command c);
// The first row whose variant name or label equals `text` exactly.
const CommandSpec* find_command_by_name(std::string_view text);

// The shortcut's shown text: the modifier glyphs (⌃ ⌥ ⇧ ⌘) and the key,
// written as words by shortcut_text ("Ctrl+Shift+P", "Ctrl+=", "F8").
std::string shortcut_label(const Shortcut& s);

}  // namespace vandrel
