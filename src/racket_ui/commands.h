// The Racket menu's commands (and Save Interactions) on the active document:
// their command rows.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "workbench/commands.h"
#include "racket_ui/state.h"

namespace vandrel {

class Shell;
struct RacketTools;

// The Racket tools' commands that code names.
inline constexpr Command kRun{"Run"};
inline constexpr Command kKill{"Kill"};
inline constexpr Command kVisualize{"Visualize"};
inline constexpr Command kMacroStepper{"MacroStepper"};
inline constexpr Command kChooseLanguage{"ChooseLanguage"};
inline constexpr Command kSearchDocs{"SearchDocs"};

// The Racket tools' command rows, in menu order. Without an open document
// those that need one only raise "Open a Racket file first".
std::span<const CommandSpec> racket_command_rows();

// Runs the row of one of these commands, for the panels' own buttons;
// other commands do nothing.
void run_racket_command(Shell& shell, Command command);

// What Create Executable passes to raco: "exe", "-o", the output, the
// source. The output is the path without its extension, or with "-exe"
// appended when it has none, so the source is never overwritten.
std::vector<std::string> create_executable_args(const std::filesystem::path& source);

// The name Save Interactions proposes: "{stem}-interactions.txt", else
// "interactions.txt".
std::string interactions_file_name(const std::optional<std::filesystem::path>& path);

// The transcript as plain text, one piece per entry, each ending a line.
std::string interactions_text(const std::vector<TranscriptEntry>& transcript);

}  // namespace vandrel
