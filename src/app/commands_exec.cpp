// Carrying out a command on the App: the file, tab, view, editing and
// application commands. Every caller (menus, shortcuts, palette, vim,
// automation) only chooses the command; checks happen here.
//
// [SECTION] Panels and zoom
// [SECTION] Commands with several steps
// [SECTION] execute_command
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>


#include "app/app.h"
#include "app/app_palette.h"
#include "startup/crash.h"
#include "racket_ui/state.h"
#include "ui/project_search.h"
#include "workbench/document.h"
#include "app/print.h"
#include "app/projects_tabs.h"
#include "app/visualizer_dock.h"
#include "platform/files.h"
#include "platform/utf8_text.h"
#include "racket_ui/commands.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {


// The active document's definitions editor, or none when there is no active document.
editor::Editor* active_definitions(App& app) {
    Document* doc = app.docs.active();
    return doc ? &doc->definitions : nullptr;
}

// The same, but none also when the editor is read-only: the edit commands
// must not change a file whose boxes the text does not hold.
editor::Editor* editable_definitions(App& app) {
    editor::Editor* e = active_definitions(app);
    return e && !e->read_only ? e : nullptr;
}

// ---------------------------------------------------------------------------
// [SECTION] Panels and zoom
// ---------------------------------------------------------------------------

// Hides the panel when it is what an open dock shows, shows it otherwise
// (in the left dock when no dock has it).
void toggle_panel(Layout& layout, PanelKind kind) {
    if (std::optional<Layout::PanelPlace> place = layout.find_panel(kind)) {
        DockState& dock = layout.dock(place->side);
        if (dock.open && dock.shown_index() == place->index) {
            dock.open = false;
            return;
        }
    }
    layout.show_panel(kind, DockSide::Left);
}

// Steps the active document's zoom factor by `step` (to tenths) or resets it
// to 1, and records it for the document's file.
void zoom_active_document(App& app, bool relative, float step) {
    Document* doc = app.docs.active();
    if (!doc) return;
    // Computed in 32-bit floats so repeated steps land on the same values as the stored ones.
    float z = relative ? std::round((doc->zoom + step) * 10.0f) / 10.0f : 1.0f;
    if (!(z >= 0.5f)) z = 0.5f;  // also a NaN factor
    if (z > 2.5f) z = 2.5f;
    doc->zoom = z;
    if (!doc->file_path) return;
    if (std::fabs(z - 1.0f) < 0.01f) app.docs.zooms.erase(*doc->file_path);
    else app.docs.zooms[*doc->file_path] = z;
}

// ---------------------------------------------------------------------------
// [SECTION] Commands with several steps
// ---------------------------------------------------------------------------

void open_file_dialog(App& app) {
    OpenFilesRequest request;
    request.title = "Open File";
    request.filters = {racket_file_filter(), FileFilter{"All files", {"*"}}};
    request.multiple = true;
    DocumentServices services = app.services();
    if (services.workspace_root && !services.workspace_root->empty()) request.folder = services.workspace_root;
    const std::vector<fs::path> chosen = services.dialogs.open_files(request);
    for (const fs::path& path : chosen) app.open_file(path);
}

void open_folder_dialog(App& app) {
    PickFolderRequest request;
    request.title = "Open Folder";
    const std::optional<fs::path> chosen = app.services().dialogs.pick_folder(request);
    if (chosen) app.open_folder(*chosen);
}

void next_problem(App& app) {
    editor::Editor* e = active_definitions(app);
    if (!e) return;
    const CharPos caret = e->buffer.caret();
    e->edit_pos.reset();
    std::vector<editor::CharSpan> ranges;
    ranges.reserve(e->problems.size());
    for (const editor::Problem& p : e->problems) ranges.push_back(p.range);
    if (ranges.empty()) return;
    std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    auto next = std::find_if(ranges.begin(), ranges.end(), [caret](const auto& r) { return r.start > caret; });
    if (next == ranges.end()) next = ranges.begin();
    e->select_range(*next);
}

void report_problem(App& app) {
    std::optional<std::string_view> racket_version;
    if (app.racket.racket_version) racket_version = *app.racket.racket_version;
    std::string text = problem_report_text(racket_version);
    if (app.ctx) app.ctx->copy_text(std::move(text));
    mark_crash_reports_seen();
    push_toast(app.toasts,
               "Problem report copied (version, system and the latest crash report). Paste it into a message, with "
               "what you were doing.",
               ToastKind::Info);
}

// Replaces the definitions text by the file's as one undo step; the document
// keeps its language level and counts as saved afterwards.
void revert_to_saved(App& app) {
    Document* doc = app.docs.active();
    if (!doc || !doc->file_path) return;
    DocumentServices services = app.services();
    auto reverted = reread_document(app.docs, services, doc->doc_id, Refill::Revert);
    if (!reverted)
        push_toast(app.toasts, "Could not read " + path_text(*doc->file_path) + ": " + reverted.error(),
                   ToastKind::Failure);
}

void insert_image(App& app) {
    if (!editable_definitions(app)) return;
    OpenFilesRequest request;
    request.title = "Insert Image";
    request.filters = {FileFilter{"Images", {"png", "jpg", "jpeg", "gif", "bmp", "webp"}}};
    request.multiple = false;
    const std::vector<fs::path> chosen = app.services().dialogs.open_files(request);
    if (chosen.empty()) return;
    const fs::path& path = chosen.front();
    std::optional<InlineImage> image;
    if (std::optional<std::string> bytes = read_whole_file(path)) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
        image = image_from_bytes(std::span<const std::uint8_t>(data, bytes->size()));
    }
    if (!image || !image_size_allowed(image->width, image->height)) {
        push_toast(app.toasts, "Could not read " + path_text(path) + " as an image.", ToastKind::Failure);
        return;
    }
    // The dialog ran for a while: insert into whatever document is active now.
    editor::Editor* e = editable_definitions(app);
    if (!e) return;
    if (auto refusal = document_image_refusal(editor::image_map_pixels(e->buffer.images), image->width, image->height)) {
        push_toast(app.toasts, "The picture was not inserted: " + *refusal + ".", ToastKind::Failure);
        return;
    }
    e->insert_image(std::move(*image));
}

// Inverts one settings flag and writes settings.json; a failed write is not
// worth a notice, the flag still applies in this run.
void toggle_setting(App& app, bool Settings::*flag) {
    app.settings.*flag = !(app.settings.*flag);
    (void)app.settings.save();
}

// The commands that leave What's New in the centre.
bool keeps_whats_new(Command c) {
    switch (c) {
    case Command::CloseTab:
    case Command::Palette:
    case Command::SelectTheme:
    case Command::ReportProblem:
    case Command::Settings:
    case Command::KeyboardShortcuts:
    case Command::About:
    case Command::CheckForUpdates:
    case Command::RestartToUpdate:
    case Command::WhatsNew: return true;
    default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] execute_command
// ---------------------------------------------------------------------------

void execute_command(App& app, Command command) {
    if (app.docs.whats_new_centred && !keeps_whats_new(command)) app.docs.whats_new_centred = false;

    DocumentSet& docs = app.docs;
    const std::size_t n_docs = docs.documents.size();

    switch (command) {
    // -- files and tabs
    case Command::NewFile:
        // Inside an open folder a new file gets a name and a place first.
        if (app.workspace) app.prompt_new_file();
        else app.new_untitled_document();
        break;
    case Command::OpenFile: open_file_dialog(app); break;
    case Command::Save:
        if (docs.active()) app.save_document(docs.active_document, false);
        break;
    case Command::SaveAs:
        if (docs.active()) app.save_document(docs.active_document, true);
        break;
    case Command::SaveAll: {
        // Through the App's save, which asks before writing over another
        // program's change; by id, since a save may change the list.
        std::vector<std::uint64_t> ids;
        for (const auto& d : docs.documents)
            if (d->file_path && d->modified()) ids.push_back(d->doc_id);
        for (std::uint64_t id : ids)
            if (auto i = docs.index_of(id)) app.save_document(*i, false);
        break;
    }
    case Command::CloseTab:
        if (docs.whats_new_centred) {
            app.whats_new_open = false;
            docs.whats_new_centred = false;
        } else if (Document* doc = docs.active()) {
            app.close_document(doc->doc_id, false);
        }
        break;
    case Command::ReopenClosedTab:
        if (!docs.closed_tabs.empty()) {
            fs::path path = std::move(docs.closed_tabs.back());
            docs.closed_tabs.pop_back();
            app.open_file(path);
        }
        break;
    // Each editor pane has its own widget id, so the pane that had the keyboard
    // is no longer drawn: the new tab takes it, as a click on the tab would give it.
    case Command::NextTab:
        if (n_docs > 0) {
            docs.active_document = (docs.active_document + 1) % n_docs;
            docs.active()->definitions.focus_request = true;
        }
        break;
    case Command::PrevTab:
        if (n_docs > 0) {
            docs.active_document = (docs.active_document % n_docs + n_docs - 1) % n_docs;
            docs.active()->definitions.focus_request = true;
        }
        break;
    case Command::NextProject:
        if (app.projects.size() >= 2) app.switch_project((app.current_project + 1) % app.projects.size());
        break;
    case Command::PrevProject:
        if (const std::size_t n = app.projects.size(); n >= 2)
            app.switch_project((app.current_project % n + n - 1) % n);
        break;
    case Command::NextProblem: next_problem(app); break;

    // -- docks and panels
    case Command::ToggleLeftPanel: app.layout.left.open = !app.layout.left.open; break;
    case Command::ToggleRightPanel: app.layout.right.open = !app.layout.right.open; break;
    case Command::ToggleBottomPanel: app.layout.bottom.open = !app.layout.bottom.open; break;
    case Command::ShowFiles: toggle_panel(app.layout, PanelKind::Files); break;
    case Command::ShowOutline: toggle_panel(app.layout, PanelKind::Outline); break;
    case Command::ShowSearch:
        app.layout.show_panel(PanelKind::Search, DockSide::Left);
        app.search.focus_requested = true;
        break;
    case Command::FocusEditor:
        if (editor::Editor* e = active_definitions(app)) e->focus_request = true;
        break;
    case Command::FocusInteractions: app.layout.show_panel(PanelKind::Interactions, DockSide::Right); break;
    case Command::MoveInteractions: app.layout.interactions_below = !app.layout.interactions_below; break;

    // -- view
    case Command::ZoomIn: zoom_active_document(app, true, 0.1f); break;
    case Command::ZoomOut: zoom_active_document(app, true, -0.1f); break;
    case Command::ZoomReset: zoom_active_document(app, false, 0.0f); break;
    case Command::ToggleRainbowBrackets: toggle_setting(app, &Settings::rainbow_brackets); break;
    case Command::ToggleBindingArrows: toggle_setting(app, &Settings::show_binding_arrows); break;
    case Command::ToggleVimMode:
        toggle_setting(app, &Settings::vim_mode);
        push_toast(app.toasts,
                   app.settings.vim_mode ? "Vim mode on: Space shows the leader keys, : opens commands"
                                         : "Vim mode off",
                   ToastKind::Info);
        break;

    // -- editing the definitions
    case Command::InsertLambda:
        if (editor::Editor* e = editable_definitions(app)) e->buffer.type_text("\u03BB", false);
        break;
    case Command::InsertImage: insert_image(app); break;
    case Command::CommentOutWithBox:
        if (editor::Editor* e = editable_definitions(app)) e->buffer.toggle_block_comment();
        break;
    case Command::CommentOutWithDatum:
        if (editor::Editor* e = editable_definitions(app)) e->buffer.toggle_datum_comment();
        break;
    case Command::ReindentAll:
        if (editor::Editor* e = editable_definitions(app)) e->buffer.reindent_all();
        break;
    case Command::Revert: revert_to_saved(app); break;
    case Command::Print: print_active_document(app); break;

    // -- application
    case Command::ReportProblem: report_problem(app); break;
    case Command::WhatsNew:
        ++app.whats_new_requests;
        app.whats_new_open = true;
        docs.whats_new_centred = true;
        break;

    case Command::Settings: app.modal = SettingsModal{SettingsTab::Appearance}; break;
    case Command::About: app.modal = AboutModal{}; break;

    // -- the updater
    case Command::CheckForUpdates:
        if (!app.updater.request_check()) push_toast(app.toasts, "Update checks are off in this run.", ToastKind::Info);
        else push_toast(app.toasts, "Checking for updates…", ToastKind::Info);
        break;
    case Command::RestartToUpdate:
        if (!app.updater.ready_version()) {
            push_toast(app.toasts, "No update is ready to install. Choose Check for Updates… to look for one.",
                       ToastKind::Info);
            break;
        }
        app.restart_requested = true;
        app.request_quit();
        break;

    // The palette in its modes, always with an empty query.
    case Command::Palette:
    case Command::KeyboardShortcuts: open_palette(app, PaletteState::open(PaletteMode::Commands)); break;
    case Command::QuickOpen: open_palette(app, PaletteState::open(PaletteMode::Files)); break;
    case Command::GoToLine: open_palette(app, PaletteState::open(PaletteMode::Line)); break;
    case Command::GoToSymbol: open_palette(app, PaletteState::open(PaletteMode::Symbol)); break;
    case Command::SelectTheme: open_palette(app, PaletteState::for_themes(app.themes.theme.name)); break;

    // These arrive with their panels, dialogs and services.
    case Command::OpenFolder: open_folder_dialog(app); break;
    case Command::CloseFolder: app.close_project(app.current_project, false); break;
    case Command::RevealInFinder:
        if (const Document* doc = app.docs.active(); doc && doc->file_path) reveal_in_file_manager(*doc->file_path);
        break;

    case Command::NewFolder: app.prompt_new_folder(); break;

    case Command::NewTerminal: app.new_terminal(DockSide::Bottom); break;

    // The Racket menu, Save Interactions and the Module Browser.
    case Command::Run:
    case Command::Visualize:
    case Command::Break:
    case Command::Kill:
    case Command::Stepper:
    case Command::Debug:
    case Command::CheckSyntax:
    case Command::MacroStepper:
    case Command::Profile:
    case Command::RunWithCoverage:
    case Command::ChooseLanguage:
    case Command::SearchDocs:
    case Command::ClearInteractions:
    case Command::CreateExecutable:
    case Command::InstallPackage:
    case Command::UpdatePackage:
    case Command::RemovePackage:
    case Command::ShowPackages:
    case Command::ShowLog:
    case Command::SaveInteractions:
    case Command::ModuleBrowser:
    case Command::RunTests: run_racket_command(app, app.racket_tools, command); break;
    }
}

}  // namespace vandrel
