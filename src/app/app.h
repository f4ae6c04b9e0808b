// The application object behind the window: it owns everything the window
// shows or that outlives a frame, and runs the two per-frame passes.
//
// [SECTION] Pieces the App holds
// [SECTION] App
// [SECTION] Operations used across the shell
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

#include "app/commands.h"
#include "app/document_watch.h"
#include "app/documents.h"
#include "automation/frame_stats.h"
#include "app/racket_start.h"
#include "app/toasts.h"
#include "update/updater.h"
#include "racket_ui/state.h"
#include "settings/config.h"
#include "gui/application.h"
#include "gui/visuals.h"
#include "settings/layout.h"
#include "platform/dialogs.h"
#include "projects/workspace.h"
#include "settings/recents.h"
#include "settings/session.h"
#include "settings/theme_catalog.h"
#include "terminal/session.h"
#include "ui/palette.h"
#include "ui/project_search.h"
#include "ui/dialog_state.h"

namespace vandrel {

class Automation;

// ---------------------------------------------------------------------------
// [SECTION] Pieces the App holds
// ---------------------------------------------------------------------------

// A one-line text question and what its OK does.
struct RenameSymbolPrompt {
    std::vector<editor::Selection> ranges;  // (anchor = start, head = end) of every occurrence
    std::uint64_t doc_id = 0;
    std::uint64_t version = 0;  // the definitions buffer's version the ranges belong to
};
struct InstallPackagePrompt {};
struct UpdatePackagePrompt {};
struct RemovePackagePrompt {};
struct NewFilePrompt { std::filesystem::path folder; };
struct NewFolderPrompt { std::filesystem::path folder; };
struct RenameFilePrompt { std::filesystem::path path; };
using PromptKind = std::variant<RenameSymbolPrompt, InstallPackagePrompt, UpdatePackagePrompt, RemovePackagePrompt,
                                NewFilePrompt, NewFolderPrompt, RenameFilePrompt>;

struct TextPrompt {
    std::string title;  // also names the dialog's area
    std::string hint;   // shown while the field is empty
    std::string text;
    PromptKind kind;
    bool focus_request = true;  // the field takes the keyboard on the first frame
};

// The modals without a payload of their own, and the close-tab question.
struct QuitModal {};
struct CloseTabModal { std::uint64_t doc_id = 0; };
struct CloseProjectModal {};  // the project is the current tab
struct SettingsModal { SettingsTab tab = SettingsTab::Appearance; };
struct AboutModal {};
// What a Save answered in a dialog still has to do once the document is
// written: close its tab, quit, or close the project.
struct AfterSave {
    enum class Then : std::uint8_t { CloseTab, Quit, CloseProject };
    Then then = Then::CloseTab;
    std::uint64_t doc_id = 0;         // the document being written
    std::uint64_t saved_version = 0;  // its saved version when the write was asked for
    std::size_t project = 0;          // CloseProject: the project's index
};
// Save found the file changed by another program since it was read or
// written: overwrite it, or keep it and the editor's text.
struct OverwriteModal {
    std::uint64_t doc_id = 0;
    std::optional<AfterSave> after;  // the dialog answer that asked for the save
};

// The one pending modal dialog; opening one replaces the previous one. A new
// kind of dialog is one more alternative here and one branch in show_modals.
using ModalValue = std::variant<std::monostate, QuitModal, CloseTabModal, CloseProjectModal, SettingsModal,
                                LanguageDialog, TextPrompt, AboutModal, PaletteState, OverwriteModal>;
struct Modal {
    ModalValue value;

    Modal() = default;
    template <class T>
        requires std::is_constructible_v<ModalValue, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, Modal>)
    Modal(T&& v) : value(std::forward<T>(v)) {}

    bool is_open() const { return !std::holds_alternative<std::monostate>(value); }
    template <class T> bool is() const { return std::holds_alternative<T>(value); }
    template <class T> T* get() { return std::get_if<T>(&value); }
    template <class T> const T* get() const { return std::get_if<T>(&value); }
};

// A project tab. The current tab's documents live in the App's DocumentSet;
// the others keep theirs parked here until `switch_project` swaps them in.
struct Project {
    std::uint64_t id = 0;
    std::optional<std::filesystem::path> folder;        // as given to open_folder; none: no folder
    std::vector<std::unique_ptr<Document>> documents;  // parked (not the current tab)
    std::size_t active_document = 0;                    // parked
    std::unique_ptr<Workspace> parked_workspace;        // parked; its watcher keeps queueing events

    // "Untitled" without a folder, else the folder's last name (the whole
    // path for the file system root).
    std::string display_name() const;
};

// One project tab as the tab strip and the recent-projects menu see it.
struct ProjectTabInfo {
    std::string title;                           // Project::display_name
    std::optional<std::filesystem::path> folder;
    std::uint64_t id = 0;
    bool modified = false;  // one of its documents (live or parked) has unsaved changes
};

// Project tab ids: one counter for the process, starting at 1, never reused.
std::uint64_t next_project_id();

// What the App takes from outside, so tests can replace it.
struct AppHooks {
    // The file dialogs; null means the desktop's (portal, then zenity).
    FileDialogs* dialogs = nullptr;
    // Replaces the Racket side's one-time start (tests run without racket).
    std::function<void()> start_racket;
    // Replaces `spawn_runner` for the runs (tests make it fail); empty: the real one.
    std::function<IoResult<SpawnedBackend<RunEvent>>(const BackendEnv&)> spawn_runner;
    // Replaces the updater's start (the argument is `check_for_updates`).
    std::function<Updater(bool)> start_updater;
    // The desktop opener for web addresses; empty function: xdg-open.
    std::function<void(const std::string&)> open_url;

    // Neighbours the dialogs call that are not part of the shell yet; empty
    // functions take the plain behaviour described at each App operation.
    std::function<void(std::size_t index, bool force)> close_project;
    std::function<void(LanguageLevel, const TeachingSettings&)> apply_language_choice;
    std::function<void(const std::string& name)> install_package;
    std::function<void(const std::string& subcommand, const std::vector<std::string>& args)> run_raco_pkg;
    std::function<void()> refresh_workspace;
    std::function<void(const std::filesystem::path&)> reveal;
};

// The updater's state as the dialogs read it, copied at one moment.
struct UpdateStatus {
    UpdateState state;
    std::optional<std::string> ready_version;
};

// ---------------------------------------------------------------------------
// [SECTION] App
// ---------------------------------------------------------------------------

class App final : public gui::Application {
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

    // Quits, or opens the quit confirmation when anything is unsaved.
    void request_quit();
    // Any document with unsaved changes, in this tab or a parked one.
    bool any_unsaved() const;

    // Documents (thin wrappers over documents.h with this App's services).
    void open_file(const std::filesystem::path& path);
    // A path that must be a file: a folder is refused with a toast.
    void open_path(const std::filesystem::path& path);
    // A command-line or dropped path: a folder opens as a project, the rest as a file.
    void open_file_or_folder(const std::filesystem::path& path);
    void new_untitled_document();
    bool save_document(std::size_t index, bool save_as);
    void close_document(std::uint64_t doc_id, bool force);
    Document* active_document();

    // Takes the visualizer's highlight and notes out of every document whose
    // Visualizer panel was not drawn in this pass.
    void clear_undrawn_visualizers();

    // Ends the terminals with this id and removes their dock tab.
    void close_terminal(std::uint64_t id);
    // A shell in the open folder (else the active file's folder, else home,
    // else "/") in a new terminal tab of `side`'s dock (app_terminals.cpp).
    void new_terminal(DockSide side);
    // A shell in `folder`, in the bottom dock ("Open Terminal Here").
    void open_terminal_here(const std::filesystem::path& folder);
    // Adds a created session to the terminal list under the next id and
    // shows its tab in `side`'s dock, which opens; returns the id.
    std::uint64_t open_terminal_tab(std::unique_ptr<terminal::TerminalSession> session, DockSide side);
    // A terminal's widget holds the keyboard.
    bool terminal_has_focus() const;

    // Projects (projects_tabs.cpp). Opens `folder` as a project: switches to
    // the tab showing it, else fills the empty current tab or adds one.
    void open_folder(const std::filesystem::path& folder);
    // Parks the current tab's workspace and documents, and takes tab `index`'s out.
    void switch_project(std::size_t index);
    // One description per tab, in order.
    std::vector<ProjectTabInfo> project_tab_infos() const;
    // Closes project tab `index`, asking first (it becomes current) when it
    // has unsaved documents and `force` is false.
    void close_project(std::size_t index, bool force);
    // The tab title of project `index`: its folder's name, else "Untitled".
    std::string project_display_name(std::size_t index) const;

    // The active document takes the level and options, as Choose Language does.
    void apply_language_choice(LanguageLevel level, const TeachingSettings& options);
    // raco pkg install --auto NAME, and raco pkg SUBCOMMAND ARGS..., in a terminal panel.
    void install_package(const std::string& name);
    void run_raco_pkg(const std::string& subcommand, const std::vector<std::string>& args);
    // The name prompts of the Files panel, for the active file's folder when
    // it lies in the open folder, else the open folder (app_files.cpp).
    // Without a folder: nothing, and an information toast for a folder.
    void prompt_new_file();
    void prompt_new_folder();
    // The Files tree: read the open folder again, and expand it down to `path`.
    void refresh_workspace();
    void reveal(const std::filesystem::path& path);
    // Opens a web address in the desktop's browser; failures are not reported.
    void open_url(const std::string& url);

    // The updater's state and ready version, for the About dialog.
    UpdateStatus update_status() const;

    // Themes: the current theme from the catalogue by the settings' name.
    void apply_theme();
    void set_theme(std::string_view name, bool store);

    // The services documents.h needs, pointing at this App.
    DocumentServices services();

    // The session record of the live state (tabs, documents, layout, zooms).
    Session session_snapshot() const;

    gui::Context* ctx = nullptr;
    AppHooks hooks;
    Settings settings;
    ThemeState themes;
    DocumentSet docs;
    ToastList toasts;
    Recents recents;
    Layout layout;
    RacketSide racket;
    // The Racket tools' window-wide state beside `racket`.
    std::map<std::uint64_t, PendingRequest> pending_requests;  // server request id → what it was for
    std::set<std::string> completion_languages;                // module paths whose completions were asked for
    std::map<std::string, std::optional<std::vector<std::string>>> bluebox_by_name;
    std::map<std::string, editor::CompletionWords> completions_by_language;  // module path → the shared names
    std::string docs_query;
    std::string docs_last_query;
    std::vector<DocsHit> docs_results;
    bool docs_searching = false;
    bool docs_focus_requested = false;
    std::vector<Project> projects;  // the current one's documents live in `docs`
    std::unique_ptr<Workspace> workspace;  // the current tab's open folder
    std::size_t current_project = 0;
    Modal modal;
    // The integrated terminals, each with its dock tab's id (from `docs.next_id`).
    std::vector<terminal::TerminalTab> terminals;
    std::unique_ptr<Automation> automation;
    std::string last_session_json;
    double last_session_save = 0.0;
    std::optional<FrameStats> frame_stats;
    std::uint32_t whats_new_requests = 0;
    bool whats_new_open = false;  // `docs.whats_new_centred` says whether it is shown in the centre
    std::uint64_t frame_counter = 0;
    bool quit_confirmed = false;
    bool restart_requested = false;
    Updater updater;
    std::optional<std::string> last_update_notice;  // the version last announced by a toast
    // The document (by id) whose Visualizer panel was drawn in this ui pass;
    // the others lose their step highlight after the window is drawn.
    std::optional<std::uint64_t> visualizer_panel_doc;
    // The document (by id) whose Stepper panel showed its session in this ui
    // pass; the others lose their step highlight after the window is drawn.
    std::optional<std::uint64_t> stepper_highlight_doc;
    ProjectSearchState search;  // the Search panel; ShowSearch sets its focus request
    // doc_id → the edit version whose autosave failed; autosave leaves that
    // document alone until its text changes again.
    std::map<std::uint64_t, std::uint64_t> autosave_failed;
    // A Save answered in the close-tab, quit or close-project dialog while
    // the language server writes a document with images: carried out when
    // that write is confirmed, dropped when it fails.
    std::optional<AfterSave> after_save;
    // Documents autosave leaves alone because their file changed on disk;
    // the toast saying so is shown once per document.
    std::set<std::uint64_t> autosave_outside_change;
    // Tooltips wait for the pointer to rest; whether one was drawn in the last frame.
    gui::TooltipRest tooltip_rest;
    bool tooltip_drawn = false;
    // Outside changes to the open documents' files.
    DocumentWatch document_watch;
    // Files of documents that just came back from a parked tab: compared with
    // the disk at the next logic pass, since nothing watched them meanwhile.
    std::vector<std::filesystem::path> recheck_on_disk;

private:
    void restore_session();

    std::unique_ptr<FileDialogs> own_dialogs_;
    std::unique_ptr<FileDialogs> safe_dialogs_;  // whichever of the two, dropping input queued meanwhile
    std::string frame_stats_mode_;  // the value of VANDREL_FRAME_STATS
    bool modal_was_open_ = false;   // the editor gets its focus back when a modal closes
};

// ---------------------------------------------------------------------------
// [SECTION] Operations used across the shell
// ---------------------------------------------------------------------------

// Runs one command as a menu item or shortcut would; failures become toasts.
void execute_command(App& app, Command command);

}  // namespace vandrel
