// The command table: one row per command in menu order, the variant names,
// and the shown text of a shortcut.
#include <array>
#include <cstddef>

#include "app/commands.h"
#include "editor/shortcut_text.h"

namespace vandrel {

namespace {

using gui::Key;
using gui::Modifiers;

// The shortcut spellings the table uses. "command" is the logical primary
// modifier (Control on Linux); "ctrl" is the Control key itself.
constexpr Shortcut cmd(Key k) { return {Modifiers{.command = true}, k}; }
constexpr Shortcut cmd_shift(Key k) { return {Modifiers{.shift = true, .command = true}, k}; }
constexpr Shortcut cmd_alt(Key k) { return {Modifiers{.alt = true, .command = true}, k}; }
constexpr Shortcut ctrl(Key k) { return {Modifiers{.ctrl = true}, k}; }
constexpr Shortcut ctrl_shift(Key k) { return {Modifiers{.ctrl = true, .shift = true}, k}; }
constexpr Shortcut ctrl_alt(Key k) { return {Modifiers{.alt = true, .ctrl = true}, k}; }
constexpr Shortcut ctrl_alt_shift(Key k) { return {Modifiers{.alt = true, .ctrl = true, .shift = true}, k}; }
constexpr Shortcut bare(Key k) { return {Modifiers{}, k}; }
constexpr std::optional<Shortcut> none = std::nullopt;

using C = Command;

// Menu order: the menus list their rows in this order and the palette takes
// them as candidates in it. Glyphs are Material Symbols code points.
constexpr std::array<CommandSpec, kCommandCount> kTable = {{
    {"Run", "Racket", "\uE037", C::Run, cmd(Key::R)},
    {"Break", "Racket", "\uE034", C::Break, cmd(Key::Period)},
    {"Kill Program", "Racket", "\uE047", C::Kill, cmd(Key::K)},
    {"Step Through Program (Stepper)", "Racket", "\uF6FE", C::Stepper, cmd_shift(Key::E)},
    {"Visualize Program", "Racket", "\uE97A", C::Visualize, cmd_shift(Key::V)},
    {"Debug", "Racket", "\uE868", C::Debug, cmd_shift(Key::D)},
    {"Check Syntax", "Racket", "\uF0BE", C::CheckSyntax, cmd_shift(Key::C)},
    {"Macro Stepper", "Racket", "\uE663", C::MacroStepper, cmd_shift(Key::M)},
    {"Run with Profiling", "Racket", "\uE9E4", C::Profile, none},
    {"Run with Test Coverage", "Racket", "\uF1C2", C::RunWithCoverage, none},
    {"Run Tests", "Racket", "\uEA4B", C::RunTests, cmd_alt(Key::T)},
    {"Choose Language\u2026", "Racket", "\uE80C", C::ChooseLanguage, cmd(Key::L)},
    {"Search Racket Documentation\u2026", "Racket", "\uEA19", C::SearchDocs, cmd_shift(Key::H)},
    {"Clear Interactions", "Racket", "\uF0FF", C::ClearInteractions, none},
    {"Insert \u03BB", "Racket", "\uF866", C::InsertLambda, none},
    {"Insert Image\u2026", "Racket", "\uEAF3", C::InsertImage, none},
    {"Comment Out with a Box", "Racket", "\uE24C", C::CommentOutWithBox, cmd_alt(Key::Slash)},
    {"Comment Out with #;", "Racket", "\uE24C", C::CommentOutWithDatum, cmd_alt(Key::Semicolon)},
    {"Reindent All", "Racket", "\uE236", C::ReindentAll, none},
    {"Module Browser", "Racket", "\uE97A", C::ModuleBrowser, none},
    {"Create Executable\u2026", "Racket", "\uEB9B", C::CreateExecutable, none},
    {"Install Package\u2026", "Racket", "\uF569", C::InstallPackage, none},
    {"Update Package\u2026", "Racket", "\uF569", C::UpdatePackage, none},
    {"Remove Package\u2026", "Racket", "\uF569", C::RemovePackage, none},
    {"Report a Problem\u2026", "App", "\uE868", C::ReportProblem, none},
    {"Show Log", "Racket", "\uE26C", C::ShowLog, none},
    {"Show Installed Packages", "Racket", "\uF569", C::ShowPackages, none},
    {"Revert to Saved", "File", "\uE8B3", C::Revert, none},
    {"Save Interactions As\u2026", "File", "\uE161", C::SaveInteractions, none},
    {"Print\u2026", "File", "\uE873", C::Print, none},
    {"New File", "File", "\uE89C", C::NewFile, cmd(Key::N)},
    {"New Folder\u2026", "File", "\uE2CC", C::NewFolder, none},
    {"Open File\u2026", "File", "\uEAF3", C::OpenFile, cmd(Key::O)},
    {"Open Folder\u2026", "File", "\uE2C8", C::OpenFolder, cmd_shift(Key::O)},
    {"Save", "File", "\uE161", C::Save, cmd(Key::S)},
    {"Save As\u2026", "File", "\uE161", C::SaveAs, cmd_shift(Key::S)},
    {"Save All", "File", "\uE161", C::SaveAll, cmd_alt(Key::S)},
    {"Close Tab", "File", "\uE5CD", C::CloseTab, cmd(Key::W)},
    {"Reopen Closed Tab", "File", "\uE8B3", C::ReopenClosedTab, cmd_shift(Key::T)},
    {"Close Folder", "File", "\uE2C7", C::CloseFolder, none},
    {"Show in File Manager", "File", "\uE89E", C::RevealInFinder, none},
    {"Command Palette", "Go", "\uEAE7", C::Palette, cmd_shift(Key::P)},
    {"Go to File\u2026", "Go", "\uEF7A", C::QuickOpen, cmd(Key::P)},
    {"Go to Line\u2026", "Go", "\uE242", C::GoToLine, ctrl(Key::G)},
    {"Go to Definition in File\u2026", "Go", "\uF866", C::GoToSymbol, cmd_shift(Key::Period)},
    {"Next Tab", "Go", "\uE5CC", C::NextTab, ctrl(Key::Tab)},
    {"Previous Tab", "Go", "\uE5CB", C::PrevTab, ctrl_shift(Key::Tab)},
    {"Next Project Tab", "Go", "\uE5CC", C::NextProject, ctrl_alt(Key::Tab)},
    {"Previous Project Tab", "Go", "\uE5CB", C::PrevProject, ctrl_alt_shift(Key::Tab)},
    {"Next Problem", "Go", "\uF8B6", C::NextProblem, bare(Key::F8)},
    {"Toggle Left Panel", "View", "\uF716", C::ToggleLeftPanel, cmd(Key::B)},
    {"Toggle Interactions Panel", "View", "\uF704", C::ToggleRightPanel, cmd(Key::E)},
    {"Toggle Bottom Panel", "View", "\uF729", C::ToggleBottomPanel, cmd(Key::J)},
    {"Show Files", "View", "\uE2C7", C::ShowFiles, none},
    {"Show Outline", "View", "\uE8DE", C::ShowOutline, none},
    {"Search in Project", "View", "\uF02F", C::ShowSearch, cmd_shift(Key::F)},
    {"Focus Definitions", "View", "\uE86F", C::FocusEditor, cmd(Key::Num1)},
    {"Focus Interactions", "View", "\uEB8E", C::FocusInteractions, cmd(Key::Num2)},
    {"New Terminal", "View", "\uEB8E", C::NewTerminal, ctrl(Key::Backtick)},
    {"Move Interactions Below/Beside Definitions", "View", "\uE8D4", C::MoveInteractions, none},
    {"Zoom In", "View", "\uE8FF", C::ZoomIn, cmd(Key::Equals)},
    {"Zoom Out", "View", "\uE900", C::ZoomOut, cmd(Key::Minus)},
    {"Reset Zoom", "View", "\uE245", C::ZoomReset, cmd(Key::Num0)},
    {"Select Theme\u2026", "View", "\uE40A", C::SelectTheme, cmd_shift(Key::K)},
    {"Toggle Vim Mode", "Editor", "\uE312", C::ToggleVimMode, none},
    {"Toggle Rainbow Brackets", "View", "\uEAD1", C::ToggleRainbowBrackets, none},
    {"Toggle Binding Arrows", "View", "\uF1DF", C::ToggleBindingArrows, none},
    {"Settings", "App", "\uE8B8", C::Settings, cmd(Key::Comma)},
    {"Keyboard Shortcuts", "App", "\uE312", C::KeyboardShortcuts, none},
    {"About Vandrel", "App", "\uE88E", C::About, none},
    {"Check for Updates\u2026", "App", "\uE627", C::CheckForUpdates, none},
    {"Restart to Update", "App", "\uF053", C::RestartToUpdate, none},
    {"What's New", "App", "\uE65F", C::WhatsNew, none},
}};

// Variant names in id order.
constexpr std::array<std::string_view, kCommandCount> kNames = {
    "NewFile", "NewFolder", "OpenFile", "OpenFolder", "Save", "SaveAs", "SaveAll", "CloseTab", "ReopenClosedTab",
    "CloseFolder", "RevealInFinder", "Palette", "QuickOpen", "GoToLine", "GoToSymbol", "NextTab", "PrevTab",
    "NextProject", "PrevProject", "NextProblem", "ToggleLeftPanel", "ToggleRightPanel", "ToggleBottomPanel",
    "ShowFiles", "ShowOutline", "ShowSearch", "FocusEditor", "FocusInteractions", "NewTerminal", "ZoomIn",
    "ZoomOut", "ZoomReset", "SelectTheme", "ToggleRainbowBrackets", "ToggleBindingArrows", "ToggleVimMode",
    "MoveInteractions", "Run", "Break", "Kill", "Stepper", "Visualize", "Debug", "CheckSyntax", "MacroStepper",
    "Profile", "RunWithCoverage", "ChooseLanguage", "SearchDocs", "ClearInteractions", "CreateExecutable",
    "InstallPackage", "UpdatePackage", "RemovePackage", "ShowPackages", "ShowLog", "ReportProblem", "Revert",
    "SaveInteractions", "Print", "ModuleBrowser", "RunTests", "InsertLambda", "InsertImage", "CommentOutWithBox",
    "CommentOutWithDatum", "ReindentAll", "Settings", "KeyboardShortcuts", "About", "CheckForUpdates",
    "RestartToUpdate", "WhatsNew",
};

// Row index of every command, built once from the table.
constexpr std::array<std::size_t, kCommandCount> kRowOf = [] {
    std::array<std::size_t, kCommandCount> rows{};
    for (std::size_t i = 0; i < kTable.size(); ++i) rows[static_cast<std::size_t>(kTable[i].command)] = i;
    return rows;
}();

// Every command has exactly one row, so the rows' commands are a permutation of the ids.
constexpr bool each_command_once() {
    std::array<bool, kCommandCount> seen{};
    for (const CommandSpec& row : kTable) {
        const auto id = static_cast<std::size_t>(row.command);
        if (id >= kCommandCount || seen[id]) return false;
        seen[id] = true;
    }
    return true;
}
static_assert(each_command_once());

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

std::span<const CommandSpec> command_table() { return kTable; }

const CommandSpec& command_spec(Command c) {
    const auto id = static_cast<std::size_t>(c);
    // An out-of-range value (a cast from outside) falls back to the first row.
    return id < kCommandCount ? kTable[kRowOf[id]] : kTable[0];
}

std::string_view command_name(Command c) {
    const auto id = static_cast<std::size_t>(c);
    return id < kCommandCount ? kNames[id] : std::string_view{};
}

const CommandSpec* find_command_by_name(std::string_view text) {
    for (const CommandSpec& row : kTable)
        if (command_name(row.command) == text || row.label == text) return &row;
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

}  // namespace vandrel
