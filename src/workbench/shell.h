// The workbench with what the views ask of the program: the operations that
// reach past the state (files and dialogs, project tabs, terminals, commands,
// the desktop). The application implements it. A view that only reads and
// changes the state takes a `Workbench&`; one that also asks for these takes
// a `Shell&`; none takes the application itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/decorations.h"
#include "racket/lang.h"
#include "settings/color.h"
#include "settings/layout.h"
#include "settings/teaching.h"
#include "workbench/documents.h"
#include "workbench/project.h"
#include "workbench/update_status.h"
#include "workbench/workbench.h"

namespace vandrel::terminal {
class TerminalSession;
struct TerminalTab;
}

namespace vandrel::gui {
class Context;
}

namespace vandrel {

struct Command;
struct ProjectSearchState;
struct RacketTools;

class Shell : public Workbench {
public:
    virtual ~Shell() = default;

    // Runs one command as a menu item or shortcut would; failures become
    // toasts. A name without a row throws std::logic_error.
    virtual void run_command(Command command) = 0;

    // Quits, or opens the quit confirmation when anything is unsaved.
    virtual void request_quit() = 0;
    // Any document with unsaved changes, in this tab or a parked one.
    virtual bool any_unsaved() const = 0;

    // Documents (thin wrappers over documents.h with the program's services).
    virtual void open_file(const std::filesystem::path& path) = 0;
    // A path that must be a file: a folder is refused with a toast.
    virtual void open_path(const std::filesystem::path& path) = 0;
    // A command-line or dropped path: a folder opens as a project, the rest as a file.
    virtual void open_file_or_folder(const std::filesystem::path& path) = 0;
    virtual void new_untitled_document() = 0;
    virtual bool save_document(std::size_t index, bool save_as) = 0;
    virtual void close_document(std::uint64_t doc_id, bool force) = 0;
    // The services documents.h needs, pointing at this program.
    virtual DocumentServices services() = 0;
    // The Racket tools' share of the editor area: what they draw over the
    // active editor's `rect` inside its window, and the requests its editor
    // queued (taken every frame, so the queue never grows).
    virtual void draw_over_editor(gui::Context& ctx, const editor::BoxF& rect) = 0;
    virtual void take_editor_requests(Document& doc) = 0;
    // The Racket tools' window-wide state (racket_ui/state.h).
    virtual RacketTools& racket_tools() = 0;
    virtual const RacketTools& racket_tools() const = 0;
    // The Racket tools' one-line state for the status bar; empty text: none.
    virtual std::pair<std::string, Color> racket_status() const = 0;
    // What the active document's running program last said it uses, in MB;
    // none without a run or a figure.
    virtual std::optional<std::uint64_t> running_memory_mb() const = 0;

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

    // Opens `folder` as a project: switches to the tab showing it, else
    // fills the empty current tab or adds one.
    virtual void open_folder(const std::filesystem::path& folder) = 0;
    // Parks the current tab's workspace and documents, and takes tab `index`'s out.
    virtual void switch_project(std::size_t index) = 0;
    // One description per tab, in order.
    virtual std::vector<ProjectTabInfo> project_tab_infos() const = 0;
    // Closes project tab `index`, asking first (it becomes current) when it
    // has unsaved documents and `force` is false.
    virtual void close_project(std::size_t index, bool force) = 0;
    // The tab title of project `index`: its folder's name, else "Untitled".
    virtual std::string project_display_name(std::size_t index) const = 0;

    // The active document takes the level and options, as Choose Language does.
    virtual void apply_language_choice(LanguageLevel level, const TeachingSettings& options) = 0;
    // raco pkg install --auto NAME, and raco pkg SUBCOMMAND ARGS..., in a terminal panel.
    virtual void install_package(const std::string& name) = 0;
    virtual void run_raco_pkg(const std::string& subcommand, const std::vector<std::string>& args) = 0;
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

    // Themes: the current theme from the catalogue by the settings' name.
    virtual void apply_theme() = 0;
    virtual void set_theme(std::string_view name, bool store) = 0;
};

}  // namespace vandrel
