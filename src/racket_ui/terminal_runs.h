// Programs the Racket tools run in a terminal panel (raco for packages and
// executables), so their output is seen and their questions can be answered.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

class Shell;
struct Workbench;
struct RacketTools;

// Where such a program runs: the active document's folder, else the open
// folder of the workspace, else ".".
std::filesystem::path terminal_working_folder(const Workbench& wb);

// The program as it will be started: a text holding "/" must name a regular
// file with an execute bit; a bare name is searched along `path_list`
// (none: no PATH, which fails). The error is "program not found: {}".
std::expected<std::filesystem::path, std::string> resolve_terminal_program(
    std::string_view program, const std::optional<std::string>& path_list);

// The tab's name: the program's last path component, then each argument
// after one space.
std::string terminal_display_name(std::string_view program, const std::vector<std::string>& args);

// Opens a terminal panel in the bottom dock running `program` with `args`,
// each handed over as one argument; failures become the toast
// "Could not run {}: {}".
void run_in_terminal(Shell& shell, const std::string& program, const std::vector<std::string>& args);

// raco beside the racket in use when there is one, else the plain "raco".
std::string raco_program(const Workbench& wb);

// raco pkg SUBCOMMAND ARGS... in a terminal.
void run_raco_pkg(Shell& shell, const std::string& subcommand, const std::vector<std::string>& args);
// raco pkg install --auto NAME.
void install_package(Shell& shell, const std::string& name);

}  // namespace vandrel
