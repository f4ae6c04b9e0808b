// The command table checked row by row against an independently written
// list, its lookups and shortcut texts; and the commands carried out on a
// headless App (documents, tabs, zoom, panels, editing, What's New).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "workbench/commands.h"
#include "support/scoped_env.h"
#include "support/program_tables.h"
#include "app/shortcut_pass.h"
#include "editor_view/key_bindings.h"
#include "ui/release_notes.h"
#include "platform/png.h"
#include "support/config_dir.h"
#include "support/fake_dialogs.h"
#include "support/headless_imgui.h"
#include "support/wait.h"
#include "racket_ui/visualizer_dock.h"
#include "ui/file_ops.h"
#include "ui/project_search.h"
#include "visualizer/fixture_recording.h"
#include "visualizer/panel.h"
#include "visualizer/player.h"
#include "support/char_spans.h"
#include "visualizer/state.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using gui::Key;
using gui::Modifiers;

// ---------------------------------------------------------------------------
// The table as the menus list it
// ---------------------------------------------------------------------------

struct ExpectedRow {
    // The name is what code writes in Command{"..."}; both it and the label are compared as exact
    // strings, so a label that holds the ellipsis character must hold it here too.
    const char* name;
    const char* label;
    // An empty menu text marks a row that stands in no menu, as with the two folder commands that
    // close the list.
    const char* menu;
    // Held as a code point and not as UTF-8, so the row's glyph text has to be decoded before the
    // two can be compared.
    char32_t glyph;
    // The words command and ctrl set two different flags, although the label shows both as
    // "Ctrl+".
    const char* shortcut;  // "command+shift+E", "ctrl+Tab", "F8", "" for none
    // Written out by hand instead of being derived from the shortcut, so a change in how labels
    // are spelled shows up as a failure. Some keys appear as their sign ("Ctrl+,"), others as
    // their name ("Ctrl+Alt+Slash").
    const char* shown;     // "" for none
};

// clang-format off
const ExpectedRow kExpected[] = {
    {"Run", "Run", "Racket", 0xE037, "command+R", "Ctrl+R"},
    {"Break", "Break", "Racket", 0xE034, "command+Period", "Ctrl+."},
    {"Kill", "Kill Program", "Racket", 0xE047, "command+K", "Ctrl+K"},
    {"Stepper", "Step Through Program (Stepper)", "Racket", 0xF6FE, "command+shift+E", "Ctrl+Shift+E"},
    {"Visualize", "Visualize Program", "Racket", 0xE97A, "command+shift+V", "Ctrl+Shift+V"},
    {"Debug", "Debug", "Racket", 0xE868, "command+shift+D", "Ctrl+Shift+D"},
    {"CheckSyntax", "Check Syntax", "Racket", 0xF0BE, "command+shift+C", "Ctrl+Shift+C"},
    {"MacroStepper", "Macro Stepper", "Racket", 0xE663, "command+shift+M", "Ctrl+Shift+M"},
    {"Profile", "Run with Profiling", "Racket", 0xE9E4, "", ""},
    {"RunWithCoverage", "Run with Test Coverage", "Racket", 0xF1C2, "", ""},
    {"RunTests", "Run Tests", "Racket", 0xEA4B, "", ""},
    {"ChooseLanguage", "Choose Language…", "Racket", 0xE80C, "command+L", "Ctrl+L"},
    {"SearchDocs", "Search Racket Documentation…", "Racket", 0xEA19, "command+shift+H", "Ctrl+Shift+H"},
    {"ClearInteractions", "Clear Interactions", "Racket", 0xF0FF, "", ""},
    {"InsertLambda", "Insert λ", "Racket", 0xF866, "", ""},
    {"InsertImage", "Insert Image…", "Racket", 0xEAF3, "", ""},
    {"CommentOutWithBox", "Comment Out with a Box", "Racket", 0xE24C, "command+alt+Slash", "Ctrl+Alt+Slash"},
    {"CommentOutWithDatum", "Comment Out with #;", "Racket", 0xE24C, "command+alt+Semicolon", "Ctrl+Alt+Semicolon"},
    {"ReindentAll", "Reindent All", "Racket", 0xE236, "", ""},
    {"ModuleBrowser", "Module Browser", "Racket", 0xE97A, "", ""},
    {"CreateExecutable", "Create Executable…", "Racket", 0xEB9B, "", ""},
    {"InstallPackage", "Install Package…", "Racket", 0xF569, "", ""},
    {"UpdatePackage", "Update Package…", "Racket", 0xF569, "", ""},
    {"RemovePackage", "Remove Package…", "Racket", 0xF569, "", ""},
    {"ReportProblem", "Report a Problem…", "App", 0xE868, "", ""},
    {"ShowLog", "Show Log", "Racket", 0xE26C, "", ""},
    {"ShowPackages", "Show Installed Packages", "Racket", 0xF569, "", ""},
    {"Revert", "Revert to Saved", "File", 0xE8B3, "", ""},
    {"SaveInteractions", "Save Interactions As…", "File", 0xE161, "", ""},
    {"Print", "Print…", "File", 0xE873, "", ""},
    {"NewFile", "New File", "File", 0xE89C, "command+N", "Ctrl+N"},
    {"NewFolder", "New Folder…", "File", 0xE2CC, "", ""},
    {"OpenFile", "Open File…", "File", 0xEAF3, "command+O", "Ctrl+O"},
    {"OpenFolder", "Open Folder…", "File", 0xE2C8, "command+shift+O", "Ctrl+Shift+O"},
    {"Save", "Save", "File", 0xE161, "command+S", "Ctrl+S"},
    {"SaveAs", "Save As…", "File", 0xE161, "command+shift+S", "Ctrl+Shift+S"},
    {"SaveAll", "Save All", "File", 0xE161, "command+alt+S", "Ctrl+Alt+S"},
    {"CloseTab", "Close Tab", "File", 0xE5CD, "command+W", "Ctrl+W"},
    {"ReopenClosedTab", "Reopen Closed Tab", "File", 0xE8B3, "command+shift+T", "Ctrl+Shift+T"},
    {"CloseFolder", "Close Folder", "File", 0xE2C7, "", ""},
    {"RevealInFinder", "Show in File Manager", "File", 0xE89E, "", ""},
    {"Palette", "Command Palette", "Go", 0xEAE7, "command+shift+P", "Ctrl+Shift+P"},
    {"QuickOpen", "Go to File…", "Go", 0xEF7A, "command+P", "Ctrl+P"},
    {"GoToLine", "Go to Line…", "Go", 0xE242, "ctrl+G", "Ctrl+G"},
    {"GoToSymbol", "Go to Definition in File…", "Go", 0xF866, "command+shift+Period", "Ctrl+Shift+."},
    {"NextTab", "Next Tab", "Go", 0xE5CC, "ctrl+Tab", "Ctrl+Tab"},
    {"PrevTab", "Previous Tab", "Go", 0xE5CB, "ctrl+shift+Tab", "Ctrl+Shift+Tab"},
    {"NextProject", "Next Project Tab", "Go", 0xE5CC, "ctrl+alt+Tab", "Ctrl+Alt+Tab"},
    {"PrevProject", "Previous Project Tab", "Go", 0xE5CB, "ctrl+alt+shift+Tab", "Ctrl+Alt+Shift+Tab"},
    {"NextProblem", "Next Problem", "Go", 0xF8B6, "F8", "F8"},
    {"ToggleLeftPanel", "Toggle Left Panel", "View", 0xF716, "command+B", "Ctrl+B"},
    {"ToggleRightPanel", "Toggle Interactions Panel", "View", 0xF704, "command+E", "Ctrl+E"},
    {"ToggleBottomPanel", "Toggle Bottom Panel", "View", 0xF729, "command+J", "Ctrl+J"},
    {"ShowFiles", "Show Files", "View", 0xE2C7, "", ""},
    {"ShowOutline", "Show Outline", "View", 0xE8DE, "", ""},
    {"ShowSearch", "Search in Project", "View", 0xF02F, "command+shift+F", "Ctrl+Shift+F"},
    {"FocusEditor", "Focus Definitions", "View", 0xE86F, "command+Num1", "Ctrl+1"},
    {"FocusInteractions", "Focus Interactions", "View", 0xEB8E, "command+Num2", "Ctrl+2"},
    {"NewTerminal", "New Terminal", "View", 0xEB8E, "ctrl+Backtick", "Ctrl+`"},
    {"MoveInteractions", "Move Interactions Below/Beside Definitions", "View", 0xE8D4, "", ""},
    {"ZoomIn", "Zoom In", "View", 0xE8FF, "command+Equals", "Ctrl+="},
    {"ZoomOut", "Zoom Out", "View", 0xE900, "command+Minus", "Ctrl+-"},
    {"ZoomReset", "Reset Zoom", "View", 0xE245, "command+Num0", "Ctrl+0"},
    {"SelectTheme", "Select Theme…", "View", 0xE40A, "", ""},
    {"ToggleVimMode", "Toggle Vim Mode", "Editor", 0xE312, "", ""},
    {"ToggleRainbowBrackets", "Toggle Rainbow Brackets", "View", 0xEAD1, "", ""},
    {"ToggleBindingArrows", "Toggle Binding Arrows", "View", 0xF1DF, "", ""},
    {"Settings", "Settings", "App", 0xE8B8, "command+Comma", "Ctrl+,"},
    {"KeyboardShortcuts", "Keyboard Shortcuts", "App", 0xE312, "", ""},
    {"About", "About Vandrel", "App", 0xE88E, "", ""},
    {"CheckForUpdates", "Check for Updates…", "App", 0xE627, "", ""},
    {"RestartToUpdate", "Restart to Update", "App", 0xF053, "", ""},
    {"WhatsNew", "What's New", "App", 0xE65F, "", ""},
    {"CollapseAllFolders", "Collapse All", "", 0xE5D6, "", ""},
    {"RefreshFolder", "Refresh", "", 0xE5D5, "", ""},
};
// clang-format on

// "command+alt+T" → the shortcut; none for "".
std::optional<Shortcut> parse_shortcut(std::string_view text) {
    // An absent shortcut, and not one with an empty key, so that it compares equal to the shortcut
    // of a row that has none.
    if (text.empty()) return std::nullopt;
    Shortcut s;
    // Each pass takes the part before the next plus sign. "command+shift+E" gives "command", then
    // "shift", and then "E", which has no plus after it and is therefore the key; that return is
    // the one way out of the loop. A key that is itself a sign has to be given by name, such as
    // Equals or Period.
    while (true) {
        const auto plus = text.find('+');
        const std::string_view part = text.substr(0, plus);
        if (plus == std::string_view::npos) {
            s.key = gui::key_from_name(part);
            // A misspelt key name is reported but the shortcut is still returned, so the
            // comparison in the calling test runs as well.
            EXPECT_NE(s.key, Key::None) << part;
            return s;
        }
        if (part == "command") s.mods.command = true;
        else if (part == "ctrl") s.mods.ctrl = true;
        else if (part == "alt") s.mods.alt = true;
        else if (part == "shift") s.mods.shift = true;
        else ADD_FAILURE() << "modifier " << part;
        // Drops the modifier together with its plus: "command+shift+E" becomes "shift+E".
        text.remove_prefix(plus + 1);
    }
}

// The code points of a UTF-8 text (ASCII and 2-/3-byte sequences suffice here).
std::u32string code_points(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        // Plain char may be signed, in which case a byte of 0x80 or more would be negative and
        // would wrongly take the ASCII branch below.
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte decides how many bytes belong to the character, and each following byte
        // adds its low six bits. The bytes EE 80 B7 give 0xE000, then 0x000, then 0x37, which
        // together make 0xE037, the glyph of Run. The text must be well-formed UTF-8.
        if (b < 0x80) out += b, i += 1;
        else if (b < 0xE0) out += char32_t((b & 0x1F) << 6 | (s[i + 1] & 0x3F)), i += 2;
        else out += char32_t((b & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F)), i += 3;
    }
    return out;
}

// Rows are compared by position, so adding, removing or moving a command needs the same change in
// kExpected. The list is kept by hand and takes nothing from the table, otherwise the test would
// compare the table with itself.
TEST(CommandTable, RowsAreTheMenuListInOrder) {
    const auto table = command_table();
    // An assertion that ends the test, because the loop below indexes kExpected with the table's
    // own positions.
    ASSERT_EQ(table.size(), std::size(kExpected));
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ExpectedRow& want = kExpected[i];
        // This has to be a reference: the last check of the loop compares addresses.
        const CommandSpec& row = table[i];
        SCOPED_TRACE("row " + std::to_string(i) + " " + want.name);
        EXPECT_EQ(row.name, want.name);
        EXPECT_EQ(row.label, want.label);
        EXPECT_EQ(row.menu, want.menu);
        // The expected side is a string of exactly one character, so a row whose glyph text is
        // empty or holds two characters fails as well.
        EXPECT_EQ(code_points(row.glyph), std::u32string(1, want.glyph));
        EXPECT_EQ(row.shortcut, parse_shortcut(want.shortcut));
        EXPECT_EQ(row.shortcut ? shortcut_label(*row.shortcut) : "", want.shown);
        // Comparing addresses proves that looking a command up leads back to this very row, and
        // not to a copy or to another row with equal fields.
        EXPECT_EQ(&command_spec(row.command()), &row);
    }
}

// Each shortcut is compared with those gathered before it, so each pair is looked at once. Two
// rows that differ just in ctrl against command count as different here; the key press test
// further down sets both flags and so would catch them.
TEST(CommandTable, TheShortcutsAllDiffer) {
    std::vector<Shortcut> shortcuts;
    for (const CommandSpec& row : command_table()) {
        if (row.shortcut) {
            // The rows describe their main modifier with command or ctrl; mac_cmd has to stay
            // unset in all of them.
            EXPECT_FALSE(row.shortcut->mods.mac_cmd) << row.label;
            for (const Shortcut& s : shortcuts) EXPECT_FALSE(s == *row.shortcut) << row.label;
            shortcuts.push_back(*row.shortcut);
        }
    }
    // The number of rows in kExpected with a shortcut. It keeps the loop from passing with nothing
    // to compare, and it has to change along with the list.
    EXPECT_EQ(shortcuts.size(), 40u);
}

TEST(CommandTable, InstallRefusesRowsWithoutANameOfTheirOwnOrARun) {
    // A complete row with a run that does nothing. The three rows below are copies with one thing
    // spoilt in each, so a refusal can be put down to that one thing.
    const CommandSpec good{"Good", "File", "", "Good", std::nullopt, [](Shell&) {}};
    CommandSpec unnamed = good;
    unnamed.name = "";
    CommandSpec cannot_run = good;
    cannot_run.name = "CannotRun";
    cannot_run.run = nullptr;
    // The name stays "Good" and the label changes, which leaves the repeated name as the sole
    // reason to refuse the pair.
    CommandSpec same_name = good;
    same_name.label = "Same Name";
    // Each bad row is installed together with the good one, which is what makes same_name a
    // duplicate within its list. A list with one bad row must be refused as a whole, as the size
    // check after the loop confirms.
    for (const CommandSpec& bad : {unnamed, cannot_run, same_name})
        EXPECT_THROW(install_command_table({good, bad}), std::logic_error) << bad.label << " " << bad.name;
    // The program's table stays installed.
    EXPECT_EQ(command_table().size(), std::size(kExpected));
}

// The compiler cannot check the name in `Command{"OpenFolder"}` or in a
// folder's `inline constexpr Command kRun{"Run"}`: every one in the sources
// must name a row.
TEST(CommandTable, EveryCommandTheSourcesNameHasARow) {
    // Matches Command{"Run"}, Command("Run") and Command kRun{"Run"}, with the quoted name in
    // group 2. CommandSpec{"..."} does not match, because after the word Command there must be a
    // bracket, or a space and a variable name. The pattern itself contains a bracket followed by a
    // quote, so the raw string needs its own delimiter.
    const std::regex named(R"re(\bCommand(\s+\w+)?\s*[{(]\s*"([^"]*)")re");
    // Gathered for the two checks at the end: a scan that matched nothing would otherwise report
    // no errors and pass.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(VANDREL_SOURCE_DIR) / "src")) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::ifstream in(entry.path());
        std::string line;
        // The search works within one line, so a name is checked when it stands on the same line
        // as the word Command. The count starts at 1 so that a failure shows the line as an editor
        // numbers it.
        for (int number = 1; std::getline(in, line); ++number) {
            // A cheap test before the slow regular expression. It loses nothing, since the pattern
            // cannot match without this word.
            if (line.find("Command") == std::string::npos) continue;
            for (std::sregex_iterator it(line.begin(), line.end(), named), end; it != end; ++it) {
                const std::string name = (*it)[2];
                const CommandSpec* row = find_command_by_name(name);
                // Finding a row is not enough, because the lookup accepts labels too.
                // Command{"Kill Program"} would find the Kill row although no row has that name,
                // so the name found is compared again.
                EXPECT_TRUE(row && row->name == name)
                    << entry.path().lexically_relative(VANDREL_SOURCE_DIR).string() << ":" << number << " names \""
                    << name << "\", which no command row has";
                names.insert(name);
            }
        }
    }
    // Both spellings were found: a literal in ui/, a constant beside the Racket rows.
    EXPECT_TRUE(names.contains("OpenFolder"));
    EXPECT_TRUE(names.contains("MacroStepper"));
}

// Each shortcut, pressed as Linux delivers it (Control sets ctrl and command),
// fires its own row and no other through the shortcut pass; so Ctrl+Shift+Tab
// is Previous Tab, not Next Tab.
TEST(CommandTable, EachShortcutPressFiresItsOwnRow) {
    for (const CommandSpec& row : command_table()) {
        if (!row.shortcut) continue;
        const Shortcut& s = *row.shortcut;
        // A row asks for either flag, for example ctrl for Next Tab and command for Run, but a
        // real press of Control carries both. The press is therefore built with both set whenever
        // the row wants one of them.
        const bool primary = s.mods.ctrl || s.mods.command;
        const Modifiers pressed{.alt = s.mods.alt, .ctrl = primary, .shift = s.mods.shift, .command = primary};
        // A new input for each row, so that no earlier press can fire a second command.
        gui::Input input;
        input.events = {gui::key_event(s.key, true, pressed)};
        // The whole list is compared, so firing a second command along with the right one is a
        // failure too.
        EXPECT_EQ(take_shortcut_commands(input), std::vector<Command>{row.command()}) << row.label;
    }
    // A bare F8 does not fire when Control is held.
    gui::Input input;
    input.events = {gui::key_event(Key::F8, true, Modifiers::ctrl_only())};
    EXPECT_TRUE(take_shortcut_commands(input).empty());
}

// The lookup takes a name or a label, letter for letter: "run" in lower case, a leading space, and
// three dots in place of the ellipsis character all find nothing.
TEST(CommandTable, LookupByNameOrLabel) {
    struct Case {
        const char* text;
        // Empty when the lookup has to answer with a null row.
        std::optional<Command> found;
    };
    const Case cases[] = {
        {"Run", Command{"Run"}},
        {"run", std::nullopt},
        {"CheckForUpdates", Command{"CheckForUpdates"}},
        {"Check for Updates…", Command{"CheckForUpdates"}},
        {"Check for Updates...", std::nullopt},
        {"Kill Program", Command{"Kill"}},
        {"Kill", Command{"Kill"}},
        {"Insert λ", Command{"InsertLambda"}},
        {"Settings", Command{"Settings"}},
        {"Save", Command{"Save"}},
        {" Save", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const CommandSpec* row = find_command_by_name(c.text);
        if (!c.found) {
            EXPECT_EQ(row, nullptr) << c.text;
            continue;
        }
        // Ends the test on a null row, which the next line would otherwise dereference.
        ASSERT_NE(row, nullptr) << c.text;
        EXPECT_EQ(row->command(), *c.found) << c.text;
    }
    // A name in code without a row is the caller's fault, not an unknown name from outside.
    EXPECT_THROW(command_spec(Command{"CheckForUpdate"}), std::logic_error);
    // Every name and every label finds its own row.
    for (const CommandSpec& row : command_table()) {
        // With addresses compared, a label that equals the name of some other row fails here,
        // because one text cannot lead to both rows.
        EXPECT_EQ(find_command_by_name(row.name), &row);
        EXPECT_EQ(find_command_by_name(row.label), &row);
    }
}

// Every shortcut the release notes name is the one the program has for what
// the note says it does: the label of that command's row, or a key the editor
// binds itself. A mention the table below does not place fails, so a new
// note is checked as well.
TEST(CommandTable, TheReleaseNotesNameEachShortcutAsTheProgramHasIt) {
    // A place in the notes, recognised by the words around it. At most one of command and
    // editor_action is set; with neither, the shortcut is counted but compared with nothing.
    struct Mention {
        const char* before;  // the note's text right before the shortcut ...
        const char* after;   // ... and right after it
        std::optional<Command> command;
        std::optional<editor_view::EditorAction> editor_action;  // a key of the editor's own
    };
    const Mention mentions[] = {
        {"**Choose Language** (", ")", Command{"ChooseLanguage"}, std::nullopt},
        {"**Run** (", ")", Command{"Run"}, std::nullopt},
        {"**Stepper** (", ")", Command{"Stepper"}, std::nullopt},
        {"**Visualizer** (", ")", Command{"Visualize"}, std::nullopt},
        {"**Debugger** (", ")", Command{"Debug"}, std::nullopt},
        {"- ", " moves between tabs", Command{"NextTab"}, std::nullopt},
        {"to its documentation (", ")", std::nullopt, editor_view::EditorAction::OpenDocumentation},
        // Vim's own key in insert mode, which the note names as vim's.
        {"; ", " and friends work in insert mode", std::nullopt, std::nullopt},
    };
    // Two forms are found: one or more modifiers followed by a key, such as Ctrl+Shift+E taken as
    // one piece, and a function key on its own, such as F8. The hyphen stands last in its set so
    // that it means itself and not a range.
    const std::regex shortcut(R"re(\b(?:(?:Ctrl|Alt|Shift)\+)+(?:F[0-9]{1,2}|[A-Za-z0-9]+|[=.,`;/-])|\bF[0-9]{1,2}\b)re");
    std::size_t found = 0;
    for (const ReleaseNote& note : RELEASE_NOTES) {
        // A string of its own, because the regex iterator works on string iterators and the text
        // has to stay alive for as long as the loop runs.
        const std::string text(note.notes);
        for (std::sregex_iterator it(text.begin(), text.end(), shortcut), end; it != end; ++it) {
            ++found;
            const std::string named = it->str();
            // The iterator reports positions from the start of the whole text even for later
            // matches, so the text can be cut at this point for each of them.
            const auto at = static_cast<std::size_t>(it->position());
            const std::string_view before = std::string_view(text).substr(0, at);
            const std::string_view after = std::string_view(text).substr(at + named.size());
            const Mention* m = nullptr;
            for (const Mention& c : mentions)
                if (before.ends_with(c.before) && after.starts_with(c.after)) m = &c;
            SCOPED_TRACE(std::string(note.version) + ": " + named + " before \"" +
                         std::string(after.substr(0, std::min<std::size_t>(after.size(), 30))) + "\"");
            // Ends the test at the first mention that matches no entry, since m is dereferenced
            // just below.
            ASSERT_NE(m, nullptr) << "a shortcut the notes name that this test does not place";
            if (m->command) {
                const CommandSpec& row = command_spec(*m->command);
                ASSERT_TRUE(row.shortcut) << row.label;
                EXPECT_EQ(shortcut_label(*row.shortcut), named) << row.label;
            }
            if (m->editor_action) {
                // The whole mention is taken as a key name, so an entry with an editor action fits
                // a bare key and not one written with modifiers. Accordingly, the binding looked
                // for has no modifier held.
                const Key key = gui::key_from_name(named);
                EXPECT_TRUE(std::ranges::any_of(editor_view::editor_key_bindings(), [&](const editor_view::KeyBinding& b) {
                    return b.chord.key == key && b.chord.mods.matches(Modifiers{}) && b.action == *m->editor_action;
                }));
            }
        }
    }
    // Counts occurrences in the notes. Dropping a mention from a note, or using a listed phrase in
    // a second note, therefore also calls for a change in the table above.
    EXPECT_EQ(found, std::size(mentions));
}

// Modifiers come out as Ctrl, Alt, Shift regardless of which flags are set. The flags ctrl,
// command and mac_cmd all read "Ctrl+", arrows become arrow signs, and Slash is spelled as a word
// while signs such as = and - stand for themselves.
TEST(ShortcutLabel, GlyphOrderAndKeyTexts) {
    struct Case {
        Shortcut shortcut;
        const char* shown;
    };
    const Case cases[] = {
        {{Modifiers{.shift = true, .command = true}, Key::P}, "Ctrl+Shift+P"},
        {{Modifiers{.command = true}, Key::Equals}, "Ctrl+="},
        {{Modifiers{.ctrl = true}, Key::Backtick}, "Ctrl+`"},
        {{Modifiers{.alt = true, .ctrl = true, .shift = true}, Key::Tab}, "Ctrl+Alt+Shift+Tab"},
        {{Modifiers{}, Key::F8}, "F8"},
        {{Modifiers{.command = true}, Key::Num1}, "Ctrl+1"},
        // Both Control flags, as a Linux key press carries them: one "Ctrl+".
        {{Modifiers::ctrl_only(), Key::Comma}, "Ctrl+,"},
        {{Modifiers{.alt = true}, Key::ArrowUp}, "Alt+↑"},
        {{Modifiers{.shift = true}, Key::ArrowLeft}, "Shift+←"},
        {{Modifiers{.command = true}, Key::Slash}, "Ctrl+Slash"},
        {{Modifiers{.mac_cmd = true}, Key::Minus}, "Ctrl+-"},
    };
    for (const Case& c : cases) EXPECT_EQ(shortcut_label(c.shortcut), c.shown);
}

// ---------------------------------------------------------------------------
// Commands on a headless App
// ---------------------------------------------------------------------------

std::string read_bytes(const fs::path& p) {
    // Binary mode leaves line ends as they are on disk, so the comparisons are byte for byte. A
    // file that cannot be opened gives an empty string, so a caller that depends on the content
    // has to check for that.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Decoded and written to disk by the image test, which needs one file that is accepted as a
// picture.
const std::string kPng1x1Base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// Builds a new App for each test, with its surroundings replaced first: home folders under the
// test's root, dialogs answered from a queue, and no Racket. Tests act through run and then look
// at the App's state, its toasts and the requests the dialogs recorded. What they compare depends
// on the clean start that SetUp leaves.
class CommandsTest : public test::ConfigDirTest {
protected:
    void SetUp() override {
        // The base fixture goes first, because the folders below are made under its root.
        ConfigDirTest::SetUp();
        // Keep the user's own settings, themes and editor imports out of the App.
        const fs::path home = root_ / "home";
        fs::create_directories(home);
        // The variables are set before the App is constructed, so that its start already sees
        // them. The objects stay in env_ until TearDown clears it.
        env_.push_back(std::make_unique<test::ScopedEnv>("HOME", home.string()));
        env_.push_back(std::make_unique<test::ScopedEnv>("XDG_CONFIG_HOME", (home / "config").string()));
        env_.push_back(std::make_unique<test::ScopedEnv>("XDG_DATA_HOME", (home / "data").string()));
        env_.push_back(std::make_unique<test::ScopedEnv>("XDG_CACHE_HOME", (home / "cache").string()));
        // Update checks go to a closed loopback port, never the real site.
        env_.push_back(std::make_unique<test::ScopedEnv>("VANDREL_UPDATE_FEED", "http://127.0.0.1:9/version.json"));
        // The ImGui context is made before the App and taken down after it.
        imgui_ = std::make_unique<test::HeadlessImGui>();
        AppHooks hooks;
        // The App is given a plain pointer to the fixture's dialogs, so these have to outlive it.
        // The tests queue answers there and read back what was asked.
        hooks.dialogs = &dialogs_;
        hooks.start_racket = [] {};
        app_ = std::make_unique<App>(ctx_, std::vector<fs::path>{}, std::move(hooks));
        // No Racket: nothing here needs the language server.
        app_->racket.racket_started = true;
        // Together with the line above this puts the App in the state of a machine without Racket.
        // The visualizer test counts on a run that cannot start because of it.
        app_->racket.racket_missing = true;
        // Drops whatever the start itself had to say, because many tests compare the complete list
        // of toasts.
        app_->toasts.toasts.clear();
        // The page must be out of the way, since commands behave differently while it is in the
        // centre: Close Tab, for one, would close it and not a document.
        app_->docs.whats_new_centred = false;
        app_->whats_new_open = false;
    }
    void TearDown() override {
        // Takes things apart in the reverse order of SetUp: the App goes while ImGui and the
        // changed environment still exist.
        app_.reset();
        imgui_.reset();
        env_.clear();
        ConfigDirTest::TearDown();
    }

    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path p = root_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete when the path is returned. The name may contain a folder, as in
        // "proj/a.rkt", if that folder already exists.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // Opens the file as the active document.
    Document& open(const fs::path& p) {
        open_file(*app_, p);
        Document* d = app_->docs.active();
        EXPECT_NE(d, nullptr);
        // The document keeps the canonical path, which can differ from p when the test's root is
        // reached through a link.
        EXPECT_EQ(d->file_path, fs::canonical(p));
        return *d;
    }
    Document& untitled() {
        new_untitled_document(*app_);
        return *app_->docs.active();
    }
    void run(Command c) { execute_command(*app_, c); }
    std::vector<std::string> toast_texts() const {
        std::vector<std::string> out;
        // Keeps the order in which the toasts are held, so tests can compare sequences of
        // messages.
        for (const Toast& t : app_->toasts.toasts) out.push_back(t.text);
        return out;
    }

    // Members are destroyed from last to first, so the App declared at the end goes before the
    // context and dialogs it refers to, even if TearDown did not get that far.
    gui::Context ctx_;
    test::FakeDialogs dialogs_;
    std::vector<std::unique_ptr<test::ScopedEnv>> env_;
    std::unique_ptr<test::HeadlessImGui> imgui_;
    std::unique_ptr<App> app_;
};

// A document showing step 1 of the fact recording, its highlight and note in the editor.
Document& visualized(App& app, Document& doc) {
    std::optional<VisualizerState>& viz = app.visualizers.of(doc.doc_id);
    viz = test::load_viz_fixture("fact");
    viz->current_step = 1;
    // This call is what puts the step's marks and notes into the editor; loading the recording and
    // setting the step changes the visualizer state alone.
    sync_editor(*viz, doc.definitions, recording_text_of(viz->recording));
    return doc;
}

std::size_t viz_marks(const Document& doc) {
    // Counts the two kinds of mark that belong to the visualizer and leaves out others, such as
    // uncovered code.
    return static_cast<std::size_t>(std::count_if(doc.definitions.marked_ranges.begin(), doc.definitions.marked_ranges.end(),
                                                  [](const editor::MarkedRange& m) { return m.kind == editor::MarkKind::VisualizerStep || m.kind == editor::MarkKind::VisualizerWork; }));
}

TEST_F(CommandsTest, VisualizeAgainTakesTheOldHighlightAndNotesAway) {
    // The file holds the same program the recording was made from, so the recorded positions fit
    // the text.
    Document& doc = visualized(*app_, open(write("fact.rkt", *read_whole_file(test::viz_fixture_path("fact.rkt")))));
    doc.definitions.marked_ranges.push_back({cspan(0, 1), editor::MarkKind::Uncovered});  // not the visualizer's
    // Makes sure there is something to remove; without it the zero expected after the command
    // would prove nothing.
    ASSERT_GT(viz_marks(doc), 0u);
    ASSERT_FALSE(doc.definitions.line_notes.empty());
    run(Command{"Visualize"});  // no Racket: the run cannot start
    EXPECT_EQ(viz_marks(doc), 0u);
    EXPECT_TRUE(doc.definitions.line_notes.empty());
    // What remains is the uncovered mark added above, so the clean-up goes by kind and does not
    // empty the list.
    EXPECT_EQ(doc.definitions.marked_ranges.size(), 1u);
    ASSERT_TRUE(app_->visualizers.find(doc.doc_id));
    // The document still has a visualizer state, but with an empty recording: the old steps go
    // even though the new run gives none.
    EXPECT_TRUE(app_->visualizers.find(doc.doc_id)->recording.steps.empty());
}

TEST_F(CommandsTest, AVisualizerPanelNotDrawnLosesItsHighlightAndDrawingItRestoresIt) {
    Document& doc = visualized(*app_, open(write("fact.rkt", *read_whole_file(test::viz_fixture_path("fact.rkt")))));
    // Copies, because the originals are about to be cleared and have to be compared with what the
    // panel puts back.
    const auto marks = doc.definitions.marked_ranges;
    const auto notes = doc.definitions.line_notes;
    // Names the document whose panel counts as drawn. While it is set the clean-up leaves that
    // document alone; the reset further down makes the same call clear it.
    app_->visualizer_panel_doc = doc.doc_id;
    clear_undrawn_visualizers(*app_, app_->visualizers);
    EXPECT_EQ(doc.definitions.marked_ranges, marks);  // drawn this pass: kept
    app_->visualizer_panel_doc.reset();
    clear_undrawn_visualizers(*app_, app_->visualizers);
    EXPECT_EQ(viz_marks(doc), 0u);
    EXPECT_TRUE(doc.definitions.line_notes.empty());
    // The remembered step has to go together with the marks, as otherwise the editor would still
    // count as showing a step whose marks are no longer there.
    EXPECT_FALSE(app_->visualizers.find(doc.doc_id)->editor_synced_step);
    // The panel drawn again puts them back.
    PanelDoc panel{&app_->visualizers.of(doc.doc_id), &doc.definitions, false};
    // The panel draws with ImGui, so it needs a running frame around it.
    imgui_->frame([&](ImDrawList&) {
        const PanelResult r = draw_visualizer_panel(&panel, CanvasFrame{&ctx_.input(), nullptr, &ctx_.focus()},
                                                    ImVec4(0, 0, 700, 600), app_->themes.theme);
        EXPECT_TRUE(r.drew_player);
    });
    EXPECT_EQ(doc.definitions.marked_ranges, marks);
    EXPECT_EQ(doc.definitions.line_notes, notes);
}

TEST_F(CommandsTest, NextAndPreviousTabWrapAround) {
    run(Command{"NextTab"});  // no documents: nothing
    run(Command{"PrevTab"});
    EXPECT_EQ(app_->docs.active_document, 0u);

    untitled();
    untitled();
    untitled();
    ASSERT_EQ(app_->docs.documents.size(), 3u);
    ASSERT_EQ(app_->docs.active_document, 2u);
    // Creating the documents may already have asked for focus. The flags are cleared so that what
    // is seen below comes from the tab command.
    for (auto& d : app_->docs.documents) d->definitions.focus_request = false;
    run(Command{"NextTab"});
    EXPECT_EQ(app_->docs.active_document, 0u);
    // The tab that comes to the front takes the keyboard.
    EXPECT_TRUE(app_->docs.documents[0]->definitions.focus_request);
    EXPECT_FALSE(app_->docs.documents[2]->definitions.focus_request);
    run(Command{"NextTab"});
    EXPECT_EQ(app_->docs.active_document, 1u);
    run(Command{"PrevTab"});
    run(Command{"PrevTab"});
    // From tab 1 the first step back leads to 0 and the second wraps round to 2.
    EXPECT_EQ(app_->docs.active_document, 2u);
}

TEST_F(CommandsTest, ProjectTabsSwitchOnlyWithTwoOrMore) {
    ASSERT_EQ(app_->projects.size(), 1u);
    run(Command{"NextProject"});
    run(Command{"PrevProject"});
    // With a single project both commands leave the index as it was.
    EXPECT_EQ(app_->current_project, 0u);

    app_->projects.push_back(Project{99, std::nullopt, {}, 0, nullptr});
    app_->projects.push_back(Project{100, std::nullopt, {}, 0, nullptr});
    run(Command{"PrevProject"});
    // Going back from project 0 wraps to the last of the three, and going on from there returns to
    // 0.
    EXPECT_EQ(app_->current_project, 2u);
    run(Command{"NextProject"});
    EXPECT_EQ(app_->current_project, 0u);
}

TEST_F(CommandsTest, ZoomStepsInTenthsWithinLimitsAndIsRememberedPerFile) {
    const fs::path a = write("a.rkt", "#lang racket\n");
    Document& doc = open(a);
    // Zooms are kept under the document's own path, which is the canonical one, so that is the key
    // to look up and not the path written above.
    const fs::path key = *doc.file_path;

    for (int i = 0; i < 11; ++i) run(Command{"ZoomIn"});
    // Eleven steps of a tenth from 1.0. The comparison is exact, so the zoom has to land on the
    // tenth each time; adding 0.1f over and over would build up a small error.
    EXPECT_EQ(doc.zoom, 2.1f);
    ASSERT_TRUE(app_->docs.zooms.contains(key));
    EXPECT_EQ(app_->docs.zooms.at(key), 2.1f);
    for (int i = 0; i < 4; ++i) run(Command{"ZoomIn"});
    // Four more steps reach the upper limit, and the extra step after this must not go past it.
    EXPECT_EQ(doc.zoom, 2.5f);
    run(Command{"ZoomIn"});
    EXPECT_EQ(doc.zoom, 2.5f);

    run(Command{"ZoomReset"});
    EXPECT_EQ(doc.zoom, 1.0f);
    // A zoom of 1.0 is the normal state and is kept by having no entry.
    EXPECT_FALSE(app_->docs.zooms.contains(key));

    // Far more steps than the five that lead from 1.0 to 0.5, so the lower limit has to stop the
    // rest.
    for (int i = 0; i < 20; ++i) run(Command{"ZoomOut"});
    EXPECT_EQ(doc.zoom, 0.5f);
    EXPECT_EQ(app_->docs.zooms.at(key), 0.5f);
    // Back to 1.0 step by step: the entry goes, without float drift keeping it.
    for (int i = 0; i < 5; ++i) run(Command{"ZoomIn"});
    EXPECT_EQ(doc.zoom, 1.0f);
    EXPECT_FALSE(app_->docs.zooms.contains(key));

    // Untitled documents zoom but are remembered nowhere.
    Document& u = untitled();
    run(Command{"ZoomIn"});
    EXPECT_EQ(u.zoom, 1.1f);
    // Checks the whole map, which also shows that the entry of a.rkt has not come back.
    EXPECT_TRUE(app_->docs.zooms.empty());
}

TEST_F(CommandsTest, SaveAllWritesModifiedFilesAndSkipsUntitled) {
    const fs::path a = write("a.rkt", "(a)");
    const fs::path b = write("b.rkt", "(b)");
    const fs::path c = write("c.rkt", "(c)");
    // The caret of a newly opened document is at the start, so the typed text ends up in front:
    // "(a)" becomes "1(a)".
    open(a).definitions.buffer.insert_at_selections("1", editor::EditKind::Typing);
    open(b).definitions.buffer.insert_at_selections("2", editor::EditKind::Typing);
    open(c);
    Document& u = untitled();
    u.definitions.buffer.insert_at_selections("x", editor::EditKind::Typing);
    // Set back by an hour so that a rewrite shows in the time stamp, even where the file system
    // keeps coarse times.
    fs::last_write_time(c, fs::file_time_type::clock::now() - std::chrono::hours(1));
    // Read back from disk, since the file system may have rounded the time that was set.
    const auto c_time = fs::last_write_time(c);

    run(Command{"SaveAll"});
    EXPECT_EQ(read_bytes(a), "1(a)");
    EXPECT_EQ(read_bytes(b), "2(b)");
    EXPECT_EQ(fs::last_write_time(c), c_time);  // unchanged files are not rewritten
    // An untitled document would need a dialog to get a name; Save All passes it over without
    // asking and leaves it modified.
    EXPECT_TRUE(dialogs_.save_requests.empty());
    EXPECT_TRUE(u.modified());
    // The first three documents are the files; index 3 is the untitled one, which is still
    // modified.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(app_->docs.documents[i]->modified()) << i;
}

TEST_F(CommandsTest, RevertIsOneUndoStepAndTakesTheFilesLanguage) {
    const std::string header =
        read_bytes(fs::path(VANDREL_SOURCE_DIR) / "tests/racket/fixtures/lang/beginner_foo.header");
    // A header that could not be read comes back as an empty string, and the test would then run
    // on a file without any language header.
    ASSERT_FALSE(header.empty());
    const fs::path p = write("foo.rkt", header + "(define x 1)\n");
    Document& doc = open(p);
    ASSERT_EQ(doc.language_level, LanguageLevel::Beginner);
    editor::Buffer& buf = doc.definitions.buffer;
    buf.insert_at_selections("(oops)", editor::EditKind::Typing);
    buf.insert_at_selections(" more", editor::EditKind::Deleting);
    // A language chosen but not yet saved goes too: the header's level and
    // options come back, and undoing the revert brings the choice back.
    const TeachingSettings file_options = doc.teaching_settings;
    doc.language_level = LanguageLevel::Intermediate;
    doc.teaching_settings = teaching_settings_for_level(LanguageLevel::Intermediate);
    doc.language_changed = true;
    const std::string edited = buf.text();
    // The stack is counted as the edits left it, so the test does not depend on how the two
    // insertions were grouped.
    const std::size_t undo_entries = buf.undo_stack.size();

    run(Command{"Revert"});
    // The buffer holds the program without the language header, which is why the header is absent
    // from the expected text although it is in the file.
    EXPECT_EQ(buf.text(), "(define x 1)\n");
    EXPECT_EQ(doc.language_level, LanguageLevel::Beginner);
    EXPECT_EQ(doc.teaching_settings, file_options);
    EXPECT_FALSE(doc.modified());
    // Replacing the text and the language has to add a single entry, so that one undo brings back
    // both.
    EXPECT_EQ(buf.undo_stack.size(), undo_entries + 1);
    ASSERT_TRUE(buf.undo());
    // The undo was made directly on the buffer, which restores the text. This call then lets the
    // document's language follow, and it reports that something changed.
    EXPECT_TRUE(follow_language_history(doc));
    EXPECT_EQ(buf.text(), edited);
    EXPECT_EQ(doc.language_level, LanguageLevel::Intermediate);
    EXPECT_TRUE(doc.modified());

    // An unreadable file: a toast, the text stays.
    fs::remove(p);
    run(Command{"Revert"});
    EXPECT_EQ(buf.text(), edited);
    ASSERT_EQ(app_->toasts.toasts.size(), 1u);
    EXPECT_TRUE(app_->toasts.toasts[0].text.starts_with("Could not read " + doc.file_path->string() + ": "))
        << app_->toasts.toasts[0].text;
    EXPECT_EQ(app_->toasts.toasts[0].kind, ToastKind::Failure);

    // Untitled: nothing to revert to.
    Document& u = untitled();
    u.definitions.buffer.insert_at_selections("x", editor::EditKind::Typing);
    // Taken after the insertion and not written out, so the test does not depend on what a new
    // document contains.
    const std::string untitled_text = u.definitions.buffer.text();
    run(Command{"Revert"});
    EXPECT_EQ(u.definitions.buffer.text(), untitled_text);
    EXPECT_TRUE(u.modified());
}

TEST_F(CommandsTest, EditCommandsLeaveAReadOnlyDocumentAlone) {
    Document& doc = open(write("boxes.rkt", "(define (f x)\nx)\n"));
    doc.definitions.read_only = true;
    // The version is compared as well as the text, so an edit that leaves the same text behind
    // would also be noticed.
    const std::uint64_t version = doc.definitions.buffer.version;
    for (Command c : {Command{"InsertLambda"}, Command{"CommentOutWithBox"}, Command{"CommentOutWithDatum"},
                      Command{"ReindentAll"}, Command{"InsertImage"}}) {
        run(c);
        EXPECT_EQ(doc.definitions.buffer.version, version) << c.name;
    }
    EXPECT_EQ(doc.definitions.buffer.text(), "(define (f x)\nx)\n");
    // Insert Image must give up before it asks for a file, and not after the user has chosen one.
    EXPECT_TRUE(dialogs_.open_requests.empty());
    EXPECT_TRUE(app_->toasts.toasts.empty());

    // The same commands do edit a writable one.
    doc.definitions.read_only = false;
    run(Command{"ReindentAll"});
    EXPECT_EQ(doc.definitions.buffer.text(), "(define (f x)\n  x)\n");
    // The caret is put at the start because the command works on the form found there; this is why
    // "#;" lands before the define.
    doc.definitions.buffer.set_primary_selection(CharPos(0), CharPos(0));
    run(Command{"CommentOutWithDatum"});
    EXPECT_EQ(doc.definitions.buffer.text(), "#;(define (f x)\n  x)\n");
    doc.definitions.buffer.set_primary_selection(CharPos(0), CharPos(0));
    run(Command{"InsertLambda"});
    EXPECT_TRUE(doc.definitions.buffer.text().starts_with("λ")) << doc.definitions.buffer.text();
}

TEST_F(CommandsTest, InsertLambdaTypesAtEverySelectionWithoutPairing) {
    Document& doc = untitled();
    editor::Buffer& buf = doc.definitions.buffer;
    buf.set_text("(  )");
    // Two carets with nothing selected, one after the opening bracket and one before the closing
    // one. Positions refer to the text before the edit, so the second insertion has to allow for
    // the character the first one added.
    buf.set_selections(editor::SelectionSet{{{CharPos{1}, CharPos{1}}, {CharPos{3}, CharPos{3}}}, 0});
    run(Command{"InsertLambda"});
    EXPECT_EQ(buf.text(), "(λ  λ)");
}

TEST_F(CommandsTest, InsertImageAsksForAnImageAndInsertsIt) {
    Document& doc = untitled();
    doc.definitions.buffer.set_text("");
    // No answer has been queued, which the fake dialog treats as the user cancelling. The request
    // is still recorded and can be looked at below.
    run(Command{"InsertImage"});  // cancelled
    ASSERT_EQ(dialogs_.open_requests.size(), 1u);
    const OpenFilesRequest& r = dialogs_.open_requests[0];
    EXPECT_FALSE(r.multiple);
    ASSERT_EQ(r.filters.size(), 1u);
    EXPECT_EQ(r.filters[0], (FileFilter{"Images", {"png", "jpg", "jpeg", "gif", "bmp", "webp"}}));
    EXPECT_EQ(doc.definitions.buffer.len_chars().value, 0u);

    // The ending fits the filter but the content is no picture, so the refusal has to come from
    // reading the file.
    const fs::path bad = write("notes.png", "not a picture");
    dialogs_.open_answers.push_back({bad});
    run(Command{"InsertImage"});
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Could not read " + bad.string() + " as an image."});
    EXPECT_EQ(doc.definitions.buffer.len_chars().value, 0u);

    const std::vector<std::uint8_t> png = *base64_decode(kPng1x1Base64);
    dialogs_.open_answers.push_back({write("dot.png", std::string(png.begin(), png.end()))});
    run(Command{"InsertImage"});
    // An image takes the place of exactly one character in the text, with its picture kept in the
    // buffer's images.
    EXPECT_EQ(doc.definitions.buffer.len_chars().value, 1u);
    EXPECT_EQ(doc.definitions.buffer.images.size(), 1u);
    // Still the one toast from the unreadable file: a successful insertion adds none.
    EXPECT_EQ(app_->toasts.toasts.size(), 1u);
}

TEST_F(CommandsTest, OpenFileOffersRacketAndAllFilesAndOpensEachChoice) {
    const fs::path a = write("a.rkt", "(a)");
    const fs::path b = write("b.scm", "(b)");
    // Both paths form one answer, as when two files are picked in a single dialog. They are opened
    // in that order.
    dialogs_.open_answers.push_back({a, b});
    run(Command{"OpenFile"});
    ASSERT_EQ(dialogs_.open_requests.size(), 1u);
    const OpenFilesRequest& r = dialogs_.open_requests[0];
    EXPECT_TRUE(r.multiple);
    ASSERT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filters[0], (FileFilter{"Racket", {"rkt", "rktl", "rktd", "scrbl", "ss", "scm"}}));
    EXPECT_EQ(r.filters[1].name, "All files");
    ASSERT_EQ(app_->docs.documents.size(), 2u);
    EXPECT_EQ(app_->docs.documents[0]->file_path, fs::canonical(a));
    EXPECT_EQ(app_->docs.documents[1]->file_path, fs::canonical(b));

    run(Command{"OpenFile"});  // cancelled
    EXPECT_EQ(app_->docs.documents.size(), 2u);
}

TEST_F(CommandsTest, CloseTabThenReopenBringsTheNewestBack) {
    run(Command{"ReopenClosedTab"});  // nothing closed yet
    EXPECT_TRUE(app_->docs.documents.empty());

    const fs::path a = write("a.rkt", "(a)");
    const fs::path b = write("b.rkt", "(b)");
    open(a);
    open(b);
    // b.rkt was opened last and is active, so it closes first and a.rkt second. Reopening runs the
    // other way and gives a.rkt before b.rkt.
    run(Command{"CloseTab"});
    run(Command{"CloseTab"});
    EXPECT_TRUE(app_->docs.documents.empty());
    run(Command{"ReopenClosedTab"});
    ASSERT_EQ(app_->docs.documents.size(), 1u);
    EXPECT_EQ(app_->docs.active()->file_path, fs::canonical(a));
    run(Command{"ReopenClosedTab"});
    EXPECT_EQ(app_->docs.active()->file_path, fs::canonical(b));
    // Reopening takes the entry off the list, so a tab cannot be brought back twice.
    EXPECT_TRUE(app_->docs.closed_tabs.empty());
}

TEST_F(CommandsTest, UpdateCommandsTellWhatHappens) {
    app_->updater = Updater{};  // checks off in this run
    run(Command{"CheckForUpdates"});
    run(Command{"RestartToUpdate"});
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{
                                 "Update checks are off in this run.",
                                 "No update is ready to install. Choose Check for Updates\u2026 to look for one."}));
    EXPECT_FALSE(app_->restart_requested);
    app_->toasts.toasts.clear();

    UpdaterOptions quiet;
    quiet.wake = [] {};
    // Puts the automatic check far beyond the length of the test, so the check seen below is the
    // one the user asked for.
    quiet.first_wait = std::chrono::hours(1);
    quiet.executable = [this] { return std::optional<fs::path>(root_ / "vandrel"); };
    app_->updater = Updater::start(true, quiet);
    run(Command{"CheckForUpdates"});
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Checking for updates\u2026"});
    // The check against the closed port fails; as a user request it is shown.
    vandrel::test::wait_until([&] { return app_->updater.shared->state().kind == UpdateState::Kind::Failed; },
                              std::chrono::seconds(60));
    auto notice = app_->updater.take_notice();
    // Has to hold before the notice is looked into. Its second part tells that the user asked for
    // the check, which is why the failure is shown.
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->second);
    EXPECT_EQ(notice->first.kind, UpdateState::Kind::Failed);

    // Sets the state by hand, as no real update can be fetched here; the restart command looks at
    // this state alone to decide.
    app_->updater.shared->set_state_quietly(UpdateState::ready("1.0.0-beta.12"));
    run(Command{"RestartToUpdate"});
    EXPECT_TRUE(app_->restart_requested);
    // The quit counts as confirmed along with the restart request.
    EXPECT_TRUE(app_->quit_confirmed);
}

TEST_F(CommandsTest, WhatsNewInTheCentre) {
    Document& doc = untitled();
    run(Command{"WhatsNew"});
    // A counter and not a flag, so a second request shows even when the page is already open;
    // further down it reaches 2.
    EXPECT_EQ(app_->whats_new_requests, 1u);
    EXPECT_TRUE(app_->whats_new_open);
    EXPECT_TRUE(app_->docs.whats_new_centred);

    // These leave the page where it is.
    for (Command c : {Command{"Settings"}, Command{"About"}, Command{"Palette"}, Command{"SelectTheme"},
                      Command{"ReportProblem"}, Command{"CheckForUpdates"}, Command{"RestartToUpdate"},
                      Command{"KeyboardShortcuts"}}) {
        run(c);
        EXPECT_TRUE(app_->docs.whats_new_centred) << c.name;
    }
    // Close Tab closes What's New, not the document.
    run(Command{"CloseTab"});
    EXPECT_FALSE(app_->whats_new_open);
    EXPECT_FALSE(app_->docs.whats_new_centred);
    // The untitled document is still there, so Close Tab acted on the page alone.
    EXPECT_EQ(app_->docs.documents.size(), 1u);

    // Any other command hides it but keeps its tab.
    run(Command{"WhatsNew"});
    EXPECT_EQ(app_->whats_new_requests, 2u);
    run(Command{"ZoomIn"});
    EXPECT_FALSE(app_->docs.whats_new_centred);
    EXPECT_TRUE(app_->whats_new_open);
    // The command that hides the page is also carried out on the document behind it.
    EXPECT_EQ(doc.zoom, 1.1f);
}

TEST_F(CommandsTest, NextProblemSelectsTheNextMarkAndWraps) {
    // Forty characters, so that all the ranges used below lie inside the text.
    Document& doc = open(write("p.rkt", std::string(40, 'x')));
    editor_view::Editor& e = doc.definitions;
    run(Command{"NextProblem"});  // no marks: the selection stays
    EXPECT_EQ(e.buffer.primary_selection(), (editor::Selection{CharPos{0}, CharPos{0}}));

    auto problem = [](std::uint64_t s, std::uint64_t t) {
        editor::Problem p;
        p.range = cspan(s, t);
        return p;
    };
    // Out of order on purpose: the next problem is found by its position in the text and not by
    // its place in this list.
    e.problems = {problem(10, 12), problem(2, 4), problem(20, 25)};
    // The search starts from the selection at 0, so 2 to 4 comes next. Had it started from this 7,
    // it would have gone to 10. The jump must also clear the value.
    e.edit_pos = 7;
    run(Command{"NextProblem"});
    EXPECT_EQ(e.buffer.primary_selection(), (editor::Selection{CharPos{2}, CharPos{4}}));
    EXPECT_FALSE(e.edit_pos.has_value());

    // A problem that starts exactly at the caret is passed over; otherwise pressing the key again
    // would stay on the same problem.
    e.buffer.set_primary_selection(CharPos(10), CharPos(10));  // exactly at a start: the next one
    run(Command{"NextProblem"});
    EXPECT_EQ(e.buffer.primary_selection(), (editor::Selection{CharPos{20}, CharPos{25}}));
    run(Command{"NextProblem"});  // after the last: wraps
    EXPECT_EQ(e.buffer.primary_selection(), (editor::Selection{CharPos{2}, CharPos{4}}));
}

TEST_F(CommandsTest, PanelCommandsShowAndHide) {
    Layout& l = app_->layout;
    // Starts from a known layout and fills each dock by hand, so the steps below do not depend on
    // the default arrangement.
    l = Layout{};
    l.left = {true, 260.0f, {PanelKind::Files, PanelKind::Outline}, 0};
    l.right = {false, 520.0f, {PanelKind::Interactions}, 0};
    l.bottom = {false, 260.0f, {PanelKind::Problems}, 0};

    // A panel counts as shown when its dock is open and it is the active tab there. In that state
    // the command closes the dock; in the others it brings the panel to the front.
    run(Command{"ShowFiles"});  // shown: hides its dock
    EXPECT_FALSE(l.left.open);
    run(Command{"ShowFiles"});
    EXPECT_TRUE(l.left.open);
    EXPECT_EQ(l.left.active, 0u);
    run(Command{"ShowOutline"});  // in an open dock but not its active tab: shown
    EXPECT_TRUE(l.left.open);
    EXPECT_EQ(l.left.active, 1u);

    l.left.items = {PanelKind::Outline};
    l.left.active = 0;
    run(Command{"ShowFiles"});  // in no dock: joins the left dock last
    EXPECT_EQ(l.left.items, (std::vector<PanelKind>{PanelKind::Outline, PanelKind::Files}));
    EXPECT_EQ(l.left.active, 1u);

    app_->search.focus_requested = false;
    run(Command{"ShowSearch"});
    EXPECT_EQ(l.left.items.back(), PanelKind::Search);
    // Search joins behind Outline and Files, so its index is 2, and it becomes the active tab.
    EXPECT_EQ(l.left.active, 2u);
    EXPECT_TRUE(app_->search.focus_requested);

    run(Command{"FocusInteractions"});
    EXPECT_TRUE(l.right.open);
    // The panel is already in the right dock, so focusing it opens the dock and must not add it a
    // second time.
    EXPECT_EQ(l.right.items, std::vector<PanelKind>{PanelKind::Interactions});

    // At this point the bottom dock is closed and the other two are open, so the three toggles
    // show both directions.
    run(Command{"ToggleBottomPanel"});
    run(Command{"ToggleLeftPanel"});
    run(Command{"ToggleRightPanel"});
    EXPECT_TRUE(l.bottom.open);
    EXPECT_FALSE(l.left.open);
    EXPECT_FALSE(l.right.open);
    run(Command{"MoveInteractions"});
    EXPECT_TRUE(l.interactions_below);
}

TEST_F(CommandsTest, SettingToggleWritesSettingsAndVimSaysWhichWay) {
    // The starting value is read and not assumed, so the test holds whichever way the default is
    // set.
    const bool vim = app_->settings.vim_mode;
    run(Command{"ToggleVimMode"});
    // Loads the settings afresh, which proves that the change was stored and not just made in the
    // App's memory.
    EXPECT_EQ(Settings::load().vim_mode, !vim);
    run(Command{"ToggleVimMode"});
    EXPECT_EQ(Settings::load().vim_mode, vim);
    const std::vector<std::string> on_off = {"Vim mode on: Space shows the leader keys, : opens commands",
                                             "Vim mode off"};
    const std::vector<std::string> off_on = {on_off[1], on_off[0]};
    // The two messages depend on the direction, so the expected order follows from the value at
    // the start.
    EXPECT_EQ(toast_texts(), vim ? off_on : on_off);

    const bool rainbow = app_->settings.rainbow_brackets;
    run(Command{"ToggleRainbowBrackets"});
    EXPECT_EQ(Settings::load().rainbow_brackets, !rainbow);
    const bool arrows = app_->settings.show_binding_arrows;
    run(Command{"ToggleBindingArrows"});
    EXPECT_EQ(Settings::load().show_binding_arrows, !arrows);
}

TEST_F(CommandsTest, ReportProblemMarksReportsSeenAndSaysSo) {
    fs::create_directories(config_ / "crash-reports");
    std::ofstream(config_ / "crash-reports" / "crash-100.txt") << "boom";
    run(Command{"ReportProblem"});
    // This file records that the reports have been seen.
    EXPECT_TRUE(fs::exists(config_ / "crash-reports" / ".seen"));
    const std::vector<std::string> copied = {
        "Problem report copied (version, system and the latest crash report). Paste it into a message, with what "
        "you were doing."};
    EXPECT_EQ(toast_texts(), copied);
}

TEST_F(CommandsTest, FocusEditorAsksTheDefinitionsForFocus) {
    Document& doc = untitled();
    // A new document may already have asked for focus, so the flag is cleared before the command
    // is tried.
    doc.definitions.focus_request = false;
    run(Command{"FocusEditor"});
    EXPECT_TRUE(doc.definitions.focus_request);
}

// The Files panel's header buttons run these: with a folder open they fold
// every folder of the tree and read the folder again; without one nothing.
TEST_F(CommandsTest, CollapseAllFoldersAndRefreshFolder) {
    run(Command{"CollapseAllFolders"});
    run(Command{"RefreshFolder"});
    EXPECT_TRUE(app_->toasts.toasts.empty());

    fs::create_directories(root_ / "proj" / "lib");
    app_->open_folder(root_ / "proj");
    ASSERT_TRUE(app_->workspace);
    Workspace& ws = *app_->workspace;
    ws.toggle_expanded(ws.root / "lib");
    // Without an expanded folder to begin with, the check after Collapse All would pass for
    // nothing.
    ASSERT_TRUE(ws.expanded.contains(ws.root / "lib"));
    run(Command{"CollapseAllFolders"});
    EXPECT_FALSE(ws.expanded.contains(ws.root / "lib"));

    // Just the folded lib folder is listed. The file made next is written directly to disk, so the
    // tree learns of it through the refresh, which gives two rows.
    ASSERT_EQ(ws.visible_rows().size(), 1u);
    std::ofstream(ws.root / "new.rkt") << "";
    run(Command{"RefreshFolder"});
    EXPECT_EQ(ws.visible_rows().size(), 2u);
}

// Names typed for a new file or folder, or a rename, that would not make
// what they say inside the chosen folder are refused with a toast; the
// names that may be made are.
TEST_F(CommandsTest, NewEntryNamesThatLeadElsewhereAreRefusedWithAReason) {
    const fs::path proj = root_ / "proj";
    // The folder sub really exists, so "sub/inner2.rkt" is refused for its slash and not for a
    // missing folder.
    fs::create_directories(proj / "sub");
    fs::create_directories(root_ / "outside");
    // A link inside the project that leads out of it: the name "out-link/made" looks harmless and
    // has to be refused for where it ends up.
    fs::create_symlink(root_ / "outside", proj / "out-link");
    const fs::path a = write("proj/a.rkt", "#lang racket\n");
    app_->open_folder(proj);
    ASSERT_TRUE(app_->workspace);
    struct Case {
        const char* name;
        bool folder;
        // Compared with the start of the message, which leaves the rest of the sentence free to
        // change.
        const char* refusal;  // its start; empty: made
        const char* made;   // what must exist afterwards, below root_
    };
    const Case cases[] = {
        {"sub/inner2.rkt", false, "\u201csub/inner2.rkt\u201d is not made: a file name cannot hold \u201c/\u201d", ""},
        {"../escape.rkt", false, "\u201c../escape.rkt\u201d is not made: \u201c..\u201d would lead outside", ""},
        {"..", false, "\u201c..\u201d is not made", ""},
        {"../outside-folder", true, "\u201c../outside-folder\u201d is not made: \u201c..\u201d would lead outside", ""},
        {"/tmp/vandrel-abs", true, "\u201c/tmp/vandrel-abs\u201d is not made: a name starting with", ""},
        {"lib/./x", true, "\u201clib/./x\u201d is not made: \u201c.\u201d is not a name", ""},
        {"out-link/made", true, "\u201cout-link/made\u201d is not made: a link there leads outside", ""},
        {"lib/x", true, "", "proj/lib/x"},
        {"fresh", false, "", "proj/fresh.rkt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each name, so a toast found below belongs to that name.
        app_->toasts.toasts.clear();
        const std::optional<std::string> refusal =
            c.folder ? create_folder_in(*app_, proj, c.name) : create_file_in(*app_, proj, c.name);
        // These functions hand the reason back to their caller and show nothing themselves.
        EXPECT_TRUE(toast_texts().empty()) << toast_texts()[0];
        if (*c.refusal) {
            ASSERT_TRUE(refusal);
            EXPECT_TRUE(refusal->starts_with(c.refusal)) << *refusal;
        } else {
            EXPECT_EQ(refusal, std::nullopt);
            // A file name without an ending gets one, so "fresh" becomes fresh.rkt, while the
            // folder name "lib/x" creates both levels at once.
            EXPECT_TRUE(fs::exists(root_ / c.made));
        }
    }
    // The refusals have to be real: nothing may have appeared at the places those names point to.
    EXPECT_FALSE(fs::exists(root_ / "escape.rkt"));
    EXPECT_FALSE(fs::exists(root_ / "outside-folder"));
    EXPECT_FALSE(fs::exists("/tmp/vandrel-abs"));
    EXPECT_FALSE(fs::exists(root_ / "outside" / "made"));
    EXPECT_FALSE(fs::exists(proj / "sub" / "inner2.rkt"));

    // A rename stays in its folder, and says why it does not.
    for (const char* name : {"sub/b.rkt", "..", "../b.rkt"}) {
        SCOPED_TRACE(name);
        const std::optional<std::string> refusal = rename_entry(*app_, a, name);
        ASSERT_TRUE(refusal);
        EXPECT_TRUE(refusal->starts_with("\u201c" + std::string(name) + "\u201d is not a new name")) << *refusal;
        // The refused rename leaves the old file where it was, which the next name in the loop
        // relies on.
        EXPECT_TRUE(fs::exists(a));
    }
}

// No command may touch a document that is not there: an empty list, and an
// active index past its end.
TEST_F(CommandsTest, EveryCommandIsSafeWithoutAnActiveDocument) {
    // The first pass runs with no documents at all, the second with one document and an active
    // index of 5.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            untitled();
            app_->docs.active_document = 5;
        }
        for (const CommandSpec& row : command_table()) {
            // Both would change the state under test: New File creates an active document, and
            // What's New puts its page in the centre.
            if (row.command() == Command{"NewFile"} || row.command() == Command{"WhatsNew"}) continue;
            run(row.command());
        }
        // No command may ask where to save when there is no active document to be saved.
        EXPECT_TRUE(dialogs_.save_requests.empty());
        // Run answers without a document, or without Racket, with a failure toast of its own.
        for (const Toast& t : app_->toasts.toasts) {
            // These two failures are proper answers and are let through; any other failure toast
            // means a command went ahead without a document. Toasts are not cleared between the
            // passes, so the second one looks at those of the first again.
            if (t.text != "Open a Racket file first" &&
                t.text != "Racket was not found. Install Racket or set its path in Settings.") {
                EXPECT_NE(t.kind, ToastKind::Failure) << t.text;
            }
        }
    }
}

}  // namespace
}  // namespace vandrel
