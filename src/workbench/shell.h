// What the views ask of the program beyond the state: running a command,
// quitting, the terminals, the prompts, the desktop (URLs, the file manager's
// reveal), the project tabs' switch, and the neighbours the dialogs call.
// The application implements it; a test implements a small one.
//
// The shape: a Shell is not the state. The state is the `Workbench`
// (workbench.h), reached through `state()`; its operations (opening, saving
// and closing documents, the services, the project tabs' descriptions) are
// free functions there. A view that only reads takes a `const Workbench&`;
// one that changes the state takes a `Workbench&`; one that also asks for
// what is here takes a `Shell&` and its `state()`. What ui/ needs from the
// Racket tools goes through their hook table (tool_hooks.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/layout.h"
#include "workbench/update_status.h"

namespace vandrel::terminal {
class TerminalSession;
struct TerminalTab;
}

namespace vandrel {

struct Command;
struct ProjectSearchState;
struct RacketTools;
struct Workbench;

class Shell {
public:
    virtual ~Shell() = default;

    // The state this program's views read and change.
    virtual Workbench& state() = 0;
    virtual const Workbench& state() const = 0;

    // Runs one command as a menu item or shortcut would; failures become
    // toasts. A name without a row throws std::logic_error.
    virtual void run_command(Command command) = 0;

    // Quits, or opens the quit confirmation when anything is unsaved.
    virtual void request_quit() = 0;

    // The Racket tools' window-wide state (racket_ui/state.h), which the
    // program holds beside the workbench.
    virtual RacketTools& racket_tools() = 0;
    virtual const RacketTools& racket_tools() const = 0;

    // Ends the terminals with this id and removes their dock tab.
    virtual void close_terminal(std::uint64_t id) = 0;
    // A shell in the open folder (else the active file's folder, else home,
    // else "/") in a new terminal tab of `side`'s dock.
    virtual void new_terminal(DockSide side) = 0;
    // A shell in `folder`, in the bottom dock ("Open Terminal Here").
    virtual void open_terminal_here(const std::filesystem::path& folder) = 0;
    // Adds a created session to the terminal list under the next id and
    // shows its tab in `side`'s dock, which opens; returns the id.
    virtual std::uint64_t open_terminal_tab(std::unique_ptr<terminal::TerminalSession> session, DockSide side) = 0;
    // A terminal's widget holds the keyboard.
    virtual bool terminal_has_focus() const = 0;
    // The id of the first terminal tab opened of those still there; none without one.
    virtual std::optional<std::uint64_t> first_terminal() const = 0;
    // The integrated terminals, each with its dock tab's id, in the order opened.
    virtual std::vector<terminal::TerminalTab>& terminal_tabs() = 0;
    virtual const std::vector<terminal::TerminalTab>& terminal_tabs() const = 0;
    // The Search panel's query, results and focus request (ui/project_search.h).
    virtual ProjectSearchState& project_search() = 0;

    // A command-line or dropped path: a folder opens as a project, the rest as a file.
    virtual void open_file_or_folder(const std::filesystem::path& path) = 0;
    // Opens `folder` as a project: switches to the tab showing it, else
    // fills the empty current tab or adds one.
    virtual void open_folder(const std::filesystem::path& folder) = 0;
    // Parks the current tab's workspace and documents, and takes tab
    // `index`'s out; the keyboard leaves a terminal, and the Racket tools
    // check the documents that come back.
    virtual void switch_project(std::size_t index) = 0;
    // Closes project tab `index`, asking first (it becomes current) when it
    // has unsaved documents and `force` is false.
    virtual void close_project(std::size_t index, bool force) = 0;

    // The name prompts of the Files panel, for the active file's folder when
    // it lies in the open folder, else the open folder. Without a folder:
    // nothing, and an information toast for a folder.
    virtual void prompt_new_file() = 0;
    virtual void prompt_new_folder() = 0;
    // The Files tree: read the open folder again, and expand it down to `path`.
    virtual void refresh_workspace() = 0;
    virtual void reveal(const std::filesystem::path& path) = 0;
    // Opens a web address in the desktop's browser; failures are not reported.
    virtual void open_url(const std::string& url) = 0;

    // The updater's state and ready version, for the About dialog.
    virtual UpdateStatus update_status() const = 0;
    // Asks the updater for a check now; false when checks are off in this run.
    virtual bool request_update_check() = 0;
};

}  // namespace vandrel
