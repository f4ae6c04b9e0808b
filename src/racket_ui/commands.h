// The Racket menu's commands (and Save Interactions) on the active document.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "racket_ui/state.h"

namespace vandrel {

class Shell;
struct RacketTools;

// Carries out one of the commands the executor hands over (Run to Run Tests,
// Save Interactions, Module Browser); others do nothing.
void run_racket_command(Shell& app, RacketTools& tools, Command command);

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
