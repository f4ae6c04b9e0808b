// The application object behind the window: it owns everything the window
// shows or that outlives a frame, and runs the two per-frame passes.
//
// [SECTION] Pieces the App holds
// [SECTION] App
//
// Everything here runs on the UI thread. Other threads reach the App only
// through channels and shared cells read in `logic`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "workbench/commands.h"
#include "workbench/document_watch.h"
#include "workbench/documents.h"
#include "automation/frame_stats.h"
#include "workbench/racket_start.h"
#include "workbench/toasts.h"
#include "update/updater.h"
#include "settings/config.h"
#include "gui/application.h"
#include "gui/focus.h"
#include "gui/held_keys.h"
#include "gui/visuals.h"
#include "settings/layout.h"
#include "platform/channel.h"
#include "platform/dialogs.h"
#include "projects/workspace.h"
#include "settings/recents.h"
#include "settings/session.h"
#include "settings/theme_catalog.h"
#include "workbench/modal.h"
#include "workbench/project.h"
#include "workbench/shell.h"
#include "workbench/workbench.h"
#include "racket/lang.h"
#include "settings/teaching.h"

namespace vandrel {

class Automation;
struct ProjectSearchState;
struct RacketTools;
struct VisualizerStates;
struct ViewStates;  // app.cpp

namespace terminal {
struct TerminalTab;
class TerminalSession;
}  // namespace terminal

// ---------------------------------------------------------------------------
// [SECTION] Pieces the App holds
// ---------------------------------------------------------------------------

// What the App takes from outside, so tests can replace it: set when the App
// is made (or by a test right after), read where the contact is made. An
// empty member takes the real behaviour.
struct AppHooks {
    // The file dialogs; null means the desktop's (portal, then zenity).
    FileDialogs* dialogs = nullptr;
    // Replaces the Racket side's one-time start (tests run without racket);
    // handed to the Racket tools when the App is made.
    std::function<void()> start_racket;
    // The desktop opener for web addresses; empty function: xdg-open.
    std::function<void(const std::string&)> open_url;
    // Neighbours the dialogs call; empty functions take the plain behaviour
    // described at each Shell operation.
    std::function<void(std::size_t index, bool force)> close_project;
    std::function<void()> refresh_workspace;
    std::function<void(const std::filesystem::path&)> reveal;
    // The updater's start (the argument is `check_for_updates`), used once
    // while the App is made.
    std::function<Updater(bool)> start_updater;
};

// ---------------------------------------------------------------------------
// [SECTION] App
// ---------------------------------------------------------------------------

class App final : public gui::Application, public Workbench, public Shell {
public:
    // The whole construction, in order: fonts, What's New decision, settings,
    // themes, recents, session zooms, automation, theme applied, notices,
    // session restore, command-line paths.
    App(gui::Context& ctx, std::vector<std::filesystem::path> paths, AppHooks hooks = {});
    ~App() override;

    void logic(gui::Context& ctx, gui::FrameInfo& frame) override;
    void ui(gui::Context& ctx, gui::FrameInfo& frame) override;
    void save() override;
    void on_exit() override;
    std::array<float, 4> clear_color() const override;
    void raw_input_hook(gui::Context& ctx, gui::Input& raw) override;

    // The Shell's operations (shell.h says what each does).
    Workbench& state() override { return *this; }
    const Workbench& state() const override { return *this; }
    void run_command(Command command) override;
    void request_quit() override;
    RacketTools& racket_tools() override;
    const RacketTools& racket_tools() const override;
    // Terminals (app_terminals.cpp).
    void close_terminal(std::uint64_t id) override;
    void new_terminal(DockSide side) override;
    void open_terminal_here(const std::filesystem::path& folder) override;
    std::uint64_t open_terminal_tab(std::unique_ptr<terminal::TerminalSession> session, DockSide side) override;
    bool terminal_has_focus() const override;
    std::optional<std::uint64_t> first_terminal() const override;
    std::vector<terminal::TerminalTab>& terminal_tabs() override { return terminals; }
    const std::vector<terminal::TerminalTab>& terminal_tabs() const override { return terminals; }
    ProjectSearchState& project_search() override { return search; }
    // Projects (app_projects.cpp).
    void open_file_or_folder(const std::filesystem::path& path) override;
    void open_folder(const std::filesystem::path& folder) override;
    void switch_project(std::size_t index) override;
    void close_project(std::size_t index, bool force) override;
    // The Files panel's prompts (ui/file_ops.h) and tree.
    void prompt_new_file() override;
    void prompt_new_folder() override;
    void refresh_workspace() override;
    void reveal(const std::filesystem::path& path) override;
    void open_url(const std::string& url) override;
    UpdateStatus update_status() const override;
    bool request_update_check() override;

    // What the App was given from outside (tests replace some of it).
    AppHooks seams;

    // Drops the tools' state of documents no tab holds any more.
    void forget_closed_documents();
    // The Search panel's state goes with its project tab: `search` is parked
    // under project `from` and project `to`'s own (or an empty one) is shown.
    void swap_project_search(std::uint64_t from, std::uint64_t to);
    // Forgets a closed project tab's parked search.
    void forget_project_search(std::uint64_t project);

    // The session record of the live state (tabs, documents, layout, zooms).
    Session session_snapshot() const;

private:
    std::unique_ptr<ViewStates> views_;  // the Racket tools, and the three below

public:
    // Each folder of views keeps its own state, handed to its functions.
    VisualizerStates& visualizers;  // each document's visualizer state
    // The integrated terminals, each with its dock tab's id (from `docs.next_id`).
    std::vector<terminal::TerminalTab>& terminals;
    ProjectSearchState& search;  // the Search panel; ShowSearch sets its focus request
    std::unique_ptr<Automation> automation;
    std::string last_session_json;
    double last_session_save = 0.0;
    std::optional<FrameStats> frame_stats;
    Updater updater;
    std::optional<std::string> last_update_notice;  // the version last announced by a toast
    // The recent entries the start's worker found gone (it may wait on a
    // hung mount; the window never does).
    Receiver<std::vector<std::filesystem::path>> recents_gone;
    std::optional<std::string> theme_preview_over;  // a palette previews a theme: the one to go back to

private:
    void restore_session();
    // The keys go back to `holder`, or to the editor while its dock is hidden.
    void hand_keys_back(gui::Context& context, const gui::KeysHolder& holder);
    // Keys whose holder's dock hid go to the editor, and back when it shows.
    void follow_hidden_docks(gui::Context& context);

    std::unique_ptr<FileDialogs> own_dialogs_;
    std::unique_ptr<FileDialogs> safe_dialogs_;  // whichever of the two, dropping input queued meanwhile
    std::string frame_stats_mode_;  // the value of VANDREL_FRAME_STATS
    bool modal_was_open_ = false;   // the keys go back to their holder when a modal closes
    gui::KeysHolder keys_before_modal_;               // who had the keys when the modal opened
    std::optional<gui::KeysHolder> parked_keys_;      // their holder, hidden with its dock
    std::optional<gui::WidgetId> parked_keys_at_;     // where the keys went meanwhile
    gui::HeldKeys held_keys_;                         // repeats of keys held across a hand-over are dropped
    std::uint64_t modal_keys_ = 0;                    // the modal (serial) that had the keys last frame
};

}  // namespace vandrel
