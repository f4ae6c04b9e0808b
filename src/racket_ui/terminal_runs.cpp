/*
 * Runs command-line programs in a terminal tab, with raco's package commands built on top. A run
 * picks a working folder, checks that the program can be found, creates the session and hands it
 * to the shell, which opens the tab. A failed check or session ends in a toast and opens no tab.
 * The package helpers only assemble arguments and choose which raco to run.
 */
#include "racket_ui/terminal_runs.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "terminal/session.h"
#include "workbench/shell.h"
#include "workbench/document.h"
#include "workbench/racket_start.h"
#include "gui/repaint.h"
#include "racket/transport.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

bool executable_file(const fs::path& p) {
    // `stat` follows symbolic links, so a link to a program passes. Directories often carry
    // execute bits too, hence the regular-file test. One execute bit of the three is enough,
    // whoever it is for.
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

}  // namespace

fs::path terminal_working_folder(const Workbench& wb) {
    if (wb.docs.active_document < wb.docs.documents.size()) {
        const Document& doc = *wb.docs.documents[wb.docs.active_document];
        // A bare file name has no parent path, so the search goes on to the project folder instead
        // of returning an empty path.
        if (doc.file_path && doc.file_path->has_parent_path()) return doc.file_path->parent_path();
    }
    if (wb.current_project < wb.projects.size() && wb.projects[wb.current_project].folder &&
        !wb.projects[wb.current_project].folder->empty())
        return *wb.projects[wb.current_project].folder;
    return ".";
}

std::expected<fs::path, std::string> resolve_terminal_program(std::string_view program,
                                                              const std::optional<std::string>& path_list) {
    const std::string name(program);
    const std::string not_found = "program not found: " + name;
    // A backslash also marks the text as a path, which is checked as it stands and never looked up
    // along PATH.
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
        if (executable_file(name)) return fs::path(name);
        return std::unexpected(not_found);
    }
    if (!path_list || name.empty()) return std::unexpected(not_found);
    const std::string names[] = {name};
    if (std::optional<fs::path> found = search_path_list(*path_list, names)) return *found;
    return std::unexpected(not_found);
}

std::string terminal_display_name(std::string_view program, const std::vector<std::string>& args) {
    // "/usr/bin/raco" with "pkg" and "install" gives "raco pkg install". A text ending in "/" has
    // no file name and is shown whole.
    const fs::path p{std::string(program)};
    std::string out = p.has_filename() ? p.filename().string() : std::string(program);
    for (const std::string& a : args) out += " " + a;
    return out;
}

void run_in_terminal(Shell& shell, const std::string& program, const std::vector<std::string>& args) {
    Workbench& wb = shell.state();
    const fs::path folder = terminal_working_folder(wb);
    std::optional<std::string> path_list;
    // `getenv` gives null for an unset PATH, and building a string from null is undefined, so the
    // list stays empty then.
    if (const char* p = std::getenv("PATH")) path_list = p;
    auto fail = [&](const std::string& error) {
        push_toast(wb.toasts, "Could not run " + program + ": " + error, ToastKind::Failure);
    };
    // The path found is not used further; the check lets a missing program fail with a toast
    // before a session is created.
    if (auto checked = resolve_terminal_program(program, path_list); !checked) {
        fail(checked.error());
        return;
    }
    // The program's text goes as given: the terminal's child searches PATH
    // the same way, and every argument stays one argument.
    auto session = terminal::TerminalSession::create(folder, terminal::PtyProgram{program, args},
                                                     terminal_display_name(program, args));
    if (!session) {
        fail(session.error());
        return;
    }
    shell.open_terminal_tab(std::move(*session), DockSide::Bottom);
}

std::string raco_program(const Workbench& wb) {
    if (wb.racket.racket_path)
        if (std::optional<fs::path> raco = find_raco_in(*wb.racket.racket_path)) return raco->string();
    return "raco";
}

void run_raco_pkg(Shell& shell, const std::string& subcommand, const std::vector<std::string>& args) {
    Workbench& wb = shell.state();
    // This comes first because `raco_program` reads `racket_path`, which is empty until Racket has
    // been found.
    ensure_racket(wb.racket, wb.settings, wb.toasts, [] { gui::request_repaint(); });
    // The install of a package "foo" becomes the four arguments "pkg", "install", "--auto", "foo".
    std::vector<std::string> all{"pkg", subcommand};
    all.insert(all.end(), args.begin(), args.end());
    run_in_terminal(shell, raco_program(wb), all);
}

void install_package(Shell& shell, const std::string& name) { run_raco_pkg(shell, "install", {"--auto", name}); }

}  // namespace vandrel
