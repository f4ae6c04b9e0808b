// The file, tab, view, editing and application commands: one row each, with
// what it does. Every caller (menus, shortcuts, palette, vim, automation)
// only chooses the command; checks happen in the rows and in
// `execute_command` (workbench/commands.h).
//
// [SECTION] When a command can act
// [SECTION] Files and tabs
// [SECTION] Panels and zoom
// [SECTION] Editing and the application
// [SECTION] The rows
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>


#include "app/app.h"
#include "app/app_modals.h"
#include "app/app_palette.h"
#include "app/commands.h"
#include "startup/crash.h"
#include "racket_ui/state.h"
#include "ui/project_search.h"
#include "workbench/document.h"
#include "ui/print.h"
#include "app/app_projects.h"
#include "platform/files.h"
#include "platform/utf8_text.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace fs = std::filesystem;

// A namespace of their own for the rows' functions: the batched build
// compiles this file together with others that have short local names too.
namespace app_rows {

// ---------------------------------------------------------------------------
// [SECTION] When a command can act
// ---------------------------------------------------------------------------

// The active document's definitions editor, or none when there is no active document.
editor_view::Editor* active_definitions(Workbench& wb) {
    // The pointer leads into the document itself, so it is good only while that document stays
    // open. Functions here fetch it anew on each call and do not store it.
    Document* doc = wb.docs.active();
    return doc ? &doc->definitions : nullptr;
}

// The same, but none also when the editor is read-only: the edit commands
// must not change a file whose boxes the text does not hold.
editor_view::Editor* editable_definitions(Workbench& wb) {
    // One null result stands for two cases, no active document and a read-only one, so a caller
    // needs a single test before it edits.
    editor_view::Editor* e = active_definitions(wb);
    return e && !e->read_only ? e : nullptr;
}

// These checks sit in the rows of `kRows`, and the functions behind them rely on that:
// `next_problem` and `focus_editor` use the active editor without testing for null, which holds
// only because their rows name `has_document`.
bool has_document(Shell& shell) { return shell.state().docs.active() != nullptr; }
// `next_tab` and `previous_tab` take a remainder by the number of documents, so an empty list must
// be stopped here, before it becomes a division by zero.
bool has_documents(Shell& shell) { return !shell.state().docs.documents.empty(); }
// Asks for both an active document and a path on it. `reveal_in_finder` and `revert_to_saved`
// dereference the two without another test.
bool has_saved_document(Shell& shell) {
    Workbench& wb = shell.state();
    const Document* doc = wb.docs.active();
    return doc && doc->file_path;
}
bool has_editable_definitions(Shell& shell) { return editable_definitions(shell.state()) != nullptr; }
// `reopen_closed_tab` calls `back()` on this list, which is undefined when the list is empty.
bool has_closed_tabs(Shell& shell) { return !shell.state().docs.closed_tabs.empty(); }
// With one project a step would lead back to the same one, and with none the remainder in
// `next_project` would divide by zero.
bool has_two_projects(Shell& shell) { return shell.state().projects.size() >= 2; }
bool has_folder(Shell& shell) { return shell.state().workspace != nullptr; }

// ---------------------------------------------------------------------------
// [SECTION] Files and tabs
// ---------------------------------------------------------------------------

void new_file(Shell& shell) {
    Workbench& wb = shell.state();
    // Inside an open folder a new file gets a name and a place first.
    if (wb.workspace) shell.prompt_new_file();
    else new_untitled_document(wb);
}

void new_folder(Shell& shell) { shell.prompt_new_folder(); }

// The Files panel's header buttons.
void collapse_all_folders(Shell& shell) { shell.state().workspace->collapse_all(); }
void refresh_folder(Shell& shell) { shell.refresh_workspace(); }

// Several files may be picked; they are opened one by one in the order the dialog returned them.
// An empty list opens nothing.
void open_file_dialog(Shell& shell) {
    Workbench& wb = shell.state();
    OpenFilesRequest request;
    request.title = "Open File";
    request.filters = {racket_file_filter(), FileFilter{"All files", {"*"}}};
    request.multiple = true;
    // The variable hides the function of the same name from its own initializer on, so the call
    // has to be qualified. `open_folder_dialog` has no such variable and calls `services` plainly.
    DocumentServices services = vandrel::services(wb);
    // The dialog gets a starting folder only when there is a workspace root with a non-empty path;
    // otherwise `request.folder` keeps its default.
    if (services.workspace_root && !services.workspace_root->empty()) request.folder = services.workspace_root;
    const std::vector<fs::path> chosen = services.dialogs.open_files(request);
    for (const fs::path& path : chosen) open_file(wb, path);
}

void open_folder_dialog(Shell& shell) {
    Workbench& wb = shell.state();
    PickFolderRequest request;
    request.title = "Open Folder";
    const std::optional<fs::path> chosen = services(wb).dialogs.pick_folder(request);
    // Without a chosen path the folder that is open now stays as it is.
    if (chosen) shell.open_folder(*chosen);
}

// The row has no check, so `close_project` gets the current index even when no folder is open.
void close_folder(Shell& shell) { shell.close_project(shell.state().current_project, false); }

void reveal_in_finder(Shell& shell) { reveal_in_file_manager(*shell.state().docs.active()->file_path); }

void save(Shell& shell) {
    Workbench& wb = shell.state();
    // The last argument is all that separates this from `save_as`: false here, true there.
    save_document(wb, wb.docs.active_document, false);
}
void save_as(Shell& shell) {
    Workbench& wb = shell.state();
    save_document(wb, wb.docs.active_document, true);
}

// Replaces the definitions text by the file's as one undo step; the document
// keeps its language level and counts as saved afterwards.
void revert_to_saved(Shell& shell) {
    Workbench& wb = shell.state();
    const Document* doc = wb.docs.active();
    DocumentServices services = vandrel::services(wb);
    // The document is named by its id and reread through the set. Only a failure is reported, with
    // the error text that the result carries.
    auto reverted = reread_document(wb.docs, services, doc->doc_id, Refill::Revert);
    if (!reverted)
        push_toast(wb.toasts, "Could not read " + path_text(*doc->file_path) + ": " + reverted.error(),
                   ToastKind::Failure);
}

// A centred What's New page takes precedence: closing it leaves the documents alone, and a second
// call then closes the active one. With neither present nothing happens, so the row needs no
// check. The row passes `kKeepsWhatsNew`, as this function tests `whats_new_centred` itself.
void close_tab(Shell& shell) {
    Workbench& wb = shell.state();
    DocumentSet& docs = wb.docs;
    if (docs.whats_new_centred) {
        wb.whats_new_open = false;
        docs.whats_new_centred = false;
    } else if (Document* doc = docs.active()) {
        close_document(wb, doc->doc_id, false);
    }
}

void reopen_closed_tab(Shell& shell) {
    Workbench& wb = shell.state();
    // The path is moved into a local before the pop destroys its entry. It is off the list by the
    // time `open_file` runs, so the next call takes the entry before it, whatever became of this
    // one.
    fs::path path = std::move(wb.docs.closed_tabs.back());
    wb.docs.closed_tabs.pop_back();
    open_file(wb, path);
}

// Each editor pane has its own widget id, so the pane that had the keyboard
// is no longer drawn: the new tab takes it, as a click on the tab would give it.
void next_tab(Shell& shell) {
    Workbench& wb = shell.state();
    DocumentSet& docs = wb.docs;
    // Wraps from the last tab to the first: with three documents, index 2 gives (2 + 1) % 3 = 0.
    // The row's `has_documents` check keeps the divisor above zero.
    docs.active_document = (docs.active_document + 1) % docs.documents.size();
    docs.active()->definitions.focus_request = true;
}

void previous_tab(Shell& shell) {
    Workbench& wb = shell.state();
    DocumentSet& docs = wb.docs;
    const std::size_t n = docs.documents.size();
    // The index is unsigned, so n is added before 1 is taken away; 0 - 1 would wrap to the largest
    // value instead of going below zero. With three documents, index 0 gives (0 + 3 - 1) % 3 = 2.
    // The first remainder also brings an index beyond the end back into range.
    docs.active_document = (docs.active_document % n + n - 1) % n;
    docs.active()->definitions.focus_request = true;
}

void next_project(Shell& shell) {
    Workbench& wb = shell.state();
    // Only the target index is worked out here; the change itself is left to `switch_project`, so
    // `current_project` is not written directly.
    shell.switch_project((wb.current_project + 1) % wb.projects.size());
}

void previous_project(Shell& shell) {
    Workbench& wb = shell.state();
    const std::size_t n = wb.projects.size();
    // The same unsigned step back as in `previous_tab`: with two projects, index 0 gives (0 + 2 -
    // 1) % 2 = 1, the same project that `next_project` would choose.
    shell.switch_project((wb.current_project % n + n - 1) % n);
}

// Selects the first problem that starts after the caret and goes round to the earliest one when
// there is none. The row only asks for a document, so an empty problem list is handled inside.
void next_problem(Shell& shell) {
    editor_view::Editor* e = active_definitions(shell.state());
    const CharPos caret = e->buffer.caret();
    // This reset comes before the test for an empty list, so it takes place even when there is no
    // problem to go to.
    e->edit_pos.reset();
    // The ranges are copied so that sorting them leaves the order of `problems` untouched.
    std::vector<editor::CharSpan> ranges;
    ranges.reserve(e->problems.size());
    for (const editor::Problem& p : e->problems) ranges.push_back(p.range);
    if (ranges.empty()) return;
    // The sort is stable, so of several problems with the same start the one listed first is
    // chosen.
    std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    // Starts of 40, 10 and 25 are sorted to 10, 25 and 40. A caret at 25 goes to 40, because the
    // comparison is strict and a problem starting at the caret is passed over; a caret at 40 finds
    // nothing and wraps to 10.
    auto next = std::find_if(ranges.begin(), ranges.end(), [caret](const auto& r) { return r.start > caret; });
    // `begin()` is a real element here, since an empty list has already returned.
    if (next == ranges.end()) next = ranges.begin();
    e->select_range(*next);
}

// ---------------------------------------------------------------------------
// [SECTION] Panels and zoom
// ---------------------------------------------------------------------------

template <DockState Layout::*Dock>
void toggle_dock(Shell& shell) {
    // The dock is a template argument, so each instance is a plain function of `Shell&` that a row
    // can hold. Only the open flag changes; the dock's panels and the one it shows are left as
    // they were.
    Workbench& wb = shell.state();
    DockState& dock = wb.layout.*Dock;
    dock.open = !dock.open;
}

// Hides the panel when it is what an open dock shows, shows it otherwise
// (in the left dock when no dock has it).
template <PanelKind::Tag Kind>
void toggle_panel(Shell& shell) {
    Workbench& wb = shell.state();
    Layout& layout = wb.layout;
    if (std::optional<Layout::PanelPlace> place = layout.find_panel(Kind)) {
        DockState& dock = layout.dock(place->side);
        // Both conditions matter. In an open dock that shows another panel, this one must come to
        // the front, and closing the dock would do the opposite. When both hold, the whole dock
        // closes, along with any other panels it has.
        if (dock.open && dock.shown_index() == place->index) {
            dock.open = false;
            return;
        }
    }
    layout.show_panel(Kind, DockSide::Left);
}

// Unlike the Files and Outline rows this never hides the panel: using it again while Search is
// visible asks for the keyboard focus once more.
void show_search(Shell& shell) {
    Workbench& wb = shell.state();
    wb.layout.show_panel(PanelKind::Search, DockSide::Left);
    shell.project_search().focus_requested = true;
}

// Only sets a request on the editor, the same flag that the tab steps set. The dereference depends
// on the row's `has_document` check.
void focus_editor(Shell& shell) { active_definitions(shell.state())->focus_request = true; }
void focus_interactions(Shell& shell) { shell.state().layout.show_panel(PanelKind::Interactions, DockSide::Right); }
void move_interactions(Shell& shell) {
    Workbench& wb = shell.state();
    wb.layout.interactions_below = !wb.layout.interactions_below;
}
void new_terminal(Shell& shell) { shell.new_terminal(DockSide::Bottom); }

// Steps the active document's zoom factor by `step` (to tenths) or resets it
// to 1, and records it for the document's file.
void zoom_active_document(Shell& shell, bool relative, float step) {
    Workbench& wb = shell.state();
    Document* doc = wb.docs.active();
    // The zoom rows have no check of their own, so a missing document is dealt with here.
    if (!doc) return;
    // Computed in 32-bit floats so repeated steps land on the same values as the stored ones.
    float z = relative ? std::round((doc->zoom + step) * 10.0f) / 10.0f : 1.0f;
    // Any comparison with NaN is false, so the negated form catches it where `z < 0.5f` would let
    // it through. Together with the next line this keeps the factor from 0.5 to 2.5: a step up
    // from 2.5 computes 2.6 and is cut back to 2.5.
    if (!(z >= 0.5f)) z = 0.5f;  // also a NaN factor
    if (z > 2.5f) z = 2.5f;
    doc->zoom = z;
    // A document without a file has no key to record under, so its zoom lives only in the
    // document.
    if (!doc->file_path) return;
    // A factor of 1 is stored as the absence of an entry, so a reset leaves nothing behind. The
    // tolerance is far below one step of a tenth, so 0.9 and 1.1 are still recorded.
    if (std::fabs(z - 1.0f) < 0.01f) wb.docs.zooms.erase(*doc->file_path);
    else wb.docs.zooms[*doc->file_path] = z;
}

void zoom_in(Shell& shell) { zoom_active_document(shell, true, 0.1f); }
void zoom_out(Shell& shell) { zoom_active_document(shell, true, -0.1f); }
// The step is ignored when `relative` is false; the factor becomes 1 whatever it was.
void zoom_reset(Shell& shell) { zoom_active_document(shell, false, 0.0f); }

// The palette in its modes, always with an empty query.
template <PaletteMode Mode>
void open_palette_in(Shell& shell) {
    // One instance per mode gives each row a plain function to hold. Two rows, Palette and
    // KeyboardShortcuts, share the instance for commands.
    Workbench& wb = shell.state();
    open_palette(wb, PaletteState::open(Mode));
}

// Apart from `open_palette_in` because this state is built from the name of the current theme,
// which is known only at run time and cannot be a template argument.
void select_theme(Shell& shell) {
    Workbench& wb = shell.state();
    open_palette(wb, PaletteState::for_themes(wb.themes.theme.name));
}

// ---------------------------------------------------------------------------
// [SECTION] Editing and the application
// ---------------------------------------------------------------------------

void insert_lambda(Shell& shell) { editable_definitions(shell.state())->buffer.type_text("\u03BB", false); }
// Like `insert_lambda` above and the two functions below, this uses the editor without a null
// test. The row's `has_editable_definitions` check must have passed first, or a read-only or
// missing document would mean a null dereference.
void comment_out_with_box(Shell& shell) { editable_definitions(shell.state())->buffer.toggle_block_comment(); }
void comment_out_with_datum(Shell& shell) { editable_definitions(shell.state())->buffer.toggle_datum_comment(); }
void reindent_all(Shell& shell) { editable_definitions(shell.state())->buffer.reindent_all(); }

// Picks one file, decodes it, checks the picture's own size, then checks it against the pictures
// the document already holds. The buffer is touched only after all of these have passed, so a
// refusal leaves the text unchanged.
void insert_image(Shell& shell) {
    Workbench& wb = shell.state();
    OpenFilesRequest request;
    request.title = "Insert Image";
    request.filters = {FileFilter{"Images", {"png", "jpg", "jpeg", "gif", "bmp", "webp"}}};
    request.multiple = false;
    const std::vector<fs::path> chosen = services(wb).dialogs.open_files(request);
    if (chosen.empty()) return;
    const fs::path& path = chosen.front();
    // Stays empty both when the file cannot be read and when its bytes cannot be decoded, so the
    // two failures end in the same message below.
    std::optional<InlineImage> image;
    if (std::optional<std::string> bytes = read_whole_file(path)) {
        // The span made from this pointer only views `bytes`, which ends with this block, so the
        // view must not be kept beyond it.
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
        image = image_from_bytes(std::span<const std::uint8_t>(data, bytes->size()));
    }
    // The order matters: width and height may be read only once an image is known to exist.
    if (!image || !image_size_allowed(image->width, image->height)) {
        push_toast(wb.toasts, "Could not read " + path_text(path) + " as an image.", ToastKind::Failure);
        return;
    }
    // The dialog ran for a while: insert into whatever document is active now.
    editor_view::Editor* e = editable_definitions(shell.state());
    // The row's check was made before the dialog opened, so it is repeated for the document that
    // is active now. Without an editable one the picture is dropped silently.
    if (!e) return;
    // The limit concerns the document as a whole, so the pixels of the pictures already in the
    // buffer are counted and passed along with the new picture's size. A returned text is the
    // reason for refusing.
    const std::uint64_t pixels = editor::image_map_pixels(e->buffer.images);
    if (auto refusal = document_image_refusal(pixels, image->width, image->height)) {
        push_toast(wb.toasts, "The picture was not inserted: " + *refusal + ".", ToastKind::Failure);
        return;
    }
    e->insert_image(std::move(*image));
}

// Inverts one settings flag and writes settings.json; a failed write is not
// worth a notice, the flag still applies in this run.
template <bool Settings::*Flag>
void toggle_setting(Shell& shell) {
    Workbench& wb = shell.state();
    // The flag has to change before `save` is called, or the old value would be written.
    wb.settings.*Flag = !(wb.settings.*Flag);
    (void)wb.settings.save();
}

void toggle_vim_mode(Shell& shell) {
    Workbench& wb = shell.state();
    toggle_setting<&Settings::vim_mode>(shell);
    // The text is chosen after the toggle, so it names the mode that now applies.
    push_toast(wb.toasts,
               wb.settings.vim_mode ? "Vim mode on: Space shows the leader keys, : opens commands" : "Vim mode off",
               ToastKind::Info);
}

void report_problem(Shell& shell) {
    Workbench& wb = shell.state();
    // A view of the string held by the workbench, left empty when no Racket version is known, so
    // the report can be made either way.
    std::optional<std::string_view> racket_version;
    if (wb.racket.racket_version) racket_version = *wb.racket.racket_version;
    std::string text = problem_report_text(racket_version);
    if (wb.ctx) wb.ctx->copy_text(std::move(text));
    mark_crash_reports_seen();
    push_toast(wb.toasts,
               "Problem report copied (version, system and the latest crash report). Paste it into a message, with "
               "what you were doing.",
               ToastKind::Info);
}

void whats_new(Shell& shell) {
    Workbench& wb = shell.state();
    // The counter goes up on every request, so asking again while the page is already open still
    // changes something, although both flags keep their value. `close_tab` clears the flags but
    // not the counter.
    ++wb.whats_new_requests;
    wb.whats_new_open = true;
    wb.docs.whats_new_centred = true;
}

// Assigning to `modal` replaces whatever was set there before, so Settings and About are not held
// at the same time.
void open_settings(Shell& shell) { shell.state().modal = SettingsModal{SettingsTab::Appearance}; }
void open_about(Shell& shell) { shell.state().modal = AboutModal{}; }

// The row has no check, so `print_active_document` is also reached when no document is active.
void print_document(Shell& shell) { print_active_document(shell.state()); }

void check_for_updates(Shell& shell) {
    Workbench& wb = shell.state();
    // The result only tells whether a check was started and picks the notice; what the check finds
    // is not known at this point.
    if (!shell.request_update_check())
        push_toast(wb.toasts, "Update checks are off in this run.", ToastKind::Info);
    else push_toast(wb.toasts, "Checking for updates…", ToastKind::Info);
}

void restart_to_update(Shell& shell) {
    Workbench& wb = shell.state();
    // The row is left without a check so that choosing it with no update ready explains itself and
    // points to the other command.
    if (!shell.update_status().ready_version) {
        push_toast(wb.toasts, "No update is ready to install. Choose Check for Updates… to look for one.",
                   ToastKind::Info);
        return;
    }
    // Set before the quit is requested, so the flag is already in place for whatever handles the
    // quit.
    wb.restart_requested = true;
    shell.request_quit();
}

// ---------------------------------------------------------------------------
// [SECTION] The rows
// ---------------------------------------------------------------------------

using gui::Key;
using namespace shortcuts;
// Names for the flag that follows the check in a row. Fields are given by position, so a row that
// names a command to stand behind must also write the check, `nullptr` for none, and this flag, as
// the Print row does.
constexpr bool kKeepsWhatsNew = true;
constexpr bool kClearsWhatsNew = false;

// In menu order; the Racket tools' rows are in racket_ui/commands.cpp.
// Glyphs are Material Symbols code points.
constexpr CommandSpec kRows[] = {
    {"Insert \u03BB", "Racket", "\uF866", "InsertLambda", none,
     insert_lambda, has_editable_definitions, kClearsWhatsNew, "ClearInteractions"},
    {"Insert Image\u2026", "Racket", "\uEAF3", "InsertImage", none, insert_image, has_editable_definitions},
    {"Comment Out with a Box", "Racket", "\uE24C", "CommentOutWithBox", cmd_alt(Key::Slash),
     comment_out_with_box, has_editable_definitions},
    {"Comment Out with #;", "Racket", "\uE24C", "CommentOutWithDatum", cmd_alt(Key::Semicolon),
     comment_out_with_datum, has_editable_definitions},
    {"Reindent All", "Racket", "\uE236", "ReindentAll", none, reindent_all, has_editable_definitions},
    {"Report a Problem\u2026", "App", "\uE868", "ReportProblem", none,
     report_problem, nullptr, kKeepsWhatsNew, "RemovePackage"},
    {"Revert to Saved", "File", "\uE8B3", "Revert", none,
     revert_to_saved, has_saved_document, kClearsWhatsNew, "ShowPackages"},
    {"Print\u2026", "File", "\uE873", "Print", none,
     print_document, nullptr, kClearsWhatsNew, "SaveInteractions"},
    {"New File", "File", "\uE89C", "NewFile", cmd(Key::N), new_file},
    {"New Folder\u2026", "File", "\uE2CC", "NewFolder", none, new_folder},
    {"Open File\u2026", "File", "\uEAF3", "OpenFile", cmd(Key::O), open_file_dialog},
    {"Open Folder\u2026", "File", "\uE2C8", "OpenFolder", cmd_shift(Key::O), open_folder_dialog},
    {"Save", "File", "\uE161", "Save", cmd(Key::S), save, has_document},
    {"Save As\u2026", "File", "\uE161", "SaveAs", cmd_shift(Key::S), save_as, has_document},
    {"Save All", "File", "\uE161", "SaveAll", cmd_alt(Key::S), save_all},
    {"Close Tab", "File", "\uE5CD", "CloseTab", cmd(Key::W), close_tab, nullptr, kKeepsWhatsNew},
    {"Reopen Closed Tab", "File", "\uE8B3", "ReopenClosedTab", cmd_shift(Key::T), reopen_closed_tab, has_closed_tabs},
    {"Close Folder", "File", "\uE2C7", "CloseFolder", none, close_folder},
    {"Show in File Manager", "File", "\uE89E", "RevealInFinder", none, reveal_in_finder, has_saved_document},
    {"Command Palette", "Go", "\uEAE7", "Palette", cmd_shift(Key::P),
     open_palette_in<PaletteMode::Commands>, nullptr, kKeepsWhatsNew},
    {"Go to File\u2026", "Go", "\uEF7A", "QuickOpen", cmd(Key::P), open_palette_in<PaletteMode::Files>},
    {"Go to Line\u2026", "Go", "\uE242", "GoToLine", ctrl(Key::G), open_palette_in<PaletteMode::Line>},
    {"Go to Definition in File\u2026", "Go", "\uF866", "GoToSymbol", cmd_shift(Key::Period),
     open_palette_in<PaletteMode::Symbol>},
    {"Next Tab", "Go", "\uE5CC", "NextTab", ctrl(Key::Tab), next_tab, has_documents},
    {"Previous Tab", "Go", "\uE5CB", "PrevTab", ctrl_shift(Key::Tab), previous_tab, has_documents},
    {"Next Project Tab", "Go", "\uE5CC", "NextProject", ctrl_alt(Key::Tab), next_project, has_two_projects},
    {"Previous Project Tab", "Go", "\uE5CB", "PrevProject", ctrl_alt_shift(Key::Tab),
     previous_project, has_two_projects},
    {"Next Problem", "Go", "\uF8B6", "NextProblem", bare(Key::F8), next_problem, has_document},
    {"Toggle Left Panel", "View", "\uF716", "ToggleLeftPanel", cmd(Key::B), toggle_dock<&Layout::left>},
    {"Toggle Interactions Panel", "View", "\uF704", "ToggleRightPanel", cmd(Key::E), toggle_dock<&Layout::right>},
    {"Toggle Bottom Panel", "View", "\uF729", "ToggleBottomPanel", cmd(Key::J), toggle_dock<&Layout::bottom>},
    {"Show Files", "View", "\uE2C7", "ShowFiles", none, toggle_panel<PanelKind::Files>},
    {"Show Outline", "View", "\uE8DE", "ShowOutline", none, toggle_panel<PanelKind::Outline>},
    {"Search in Project", "View", "\uF02F", "ShowSearch", cmd_shift(Key::F), show_search},
    {"Focus Definitions", "View", "\uE86F", "FocusEditor", cmd(Key::Num1), focus_editor, has_document},
    {"Focus Interactions", "View", "\uEB8E", "FocusInteractions", cmd(Key::Num2), focus_interactions},
    {"New Terminal", "View", "\uEB8E", "NewTerminal", ctrl(Key::Backtick), new_terminal},
    {"Move Interactions Below/Beside Definitions", "View", "\uE8D4", "MoveInteractions", none, move_interactions},
    {"Zoom In", "View", "\uE8FF", "ZoomIn", cmd(Key::Equals), zoom_in},
    {"Zoom Out", "View", "\uE900", "ZoomOut", cmd(Key::Minus), zoom_out},
    {"Reset Zoom", "View", "\uE245", "ZoomReset", cmd(Key::Num0), zoom_reset},
    {"Select Theme\u2026", "View", "\uE40A", "SelectTheme", none,
     select_theme, nullptr, kKeepsWhatsNew},
    {"Toggle Vim Mode", "Editor", "\uE312", "ToggleVimMode", none, toggle_vim_mode},
    {"Toggle Rainbow Brackets", "View", "\uEAD1", "ToggleRainbowBrackets", none,
     toggle_setting<&Settings::rainbow_brackets>},
    {"Toggle Binding Arrows", "View", "\uF1DF", "ToggleBindingArrows", none,
     toggle_setting<&Settings::show_binding_arrows>},
    {"Settings", "App", "\uE8B8", "Settings", cmd(Key::Comma), open_settings, nullptr, kKeepsWhatsNew},
    {"Keyboard Shortcuts", "App", "\uE312", "KeyboardShortcuts", none,
     open_palette_in<PaletteMode::Commands>, nullptr, kKeepsWhatsNew},
    {"About Vandrel", "App", "\uE88E", "About", none, open_about, nullptr, kKeepsWhatsNew},
    {"Check for Updates\u2026", "App", "\uE627", "CheckForUpdates", none,
     check_for_updates, nullptr, kKeepsWhatsNew},
    {"Restart to Update", "App", "\uF053", "RestartToUpdate", none, restart_to_update, nullptr, kKeepsWhatsNew},
    {"What's New", "App", "\uE65F", "WhatsNew", none, whats_new, nullptr, kKeepsWhatsNew},
    // In no menu: the Files panel's header buttons.
    {"Collapse All", "", "\uE5D6", "CollapseAllFolders", none, collapse_all_folders, has_folder, kKeepsWhatsNew},
    {"Refresh", "", "\uE5D5", "RefreshFolder", none, refresh_folder, has_folder, kKeepsWhatsNew},
};

}  // namespace app_rows

// The span views a constant array, so it stays valid for the whole run. `install_program_tables`
// must merge these rows after the Racket ones: four of them name a command there to stand behind,
// and `merge_rows` throws if it is absent. A row without such a name lands behind the row before
// it, so New File follows Print, and moving a row in the array moves it in the menu.
std::span<const CommandSpec> app_command_rows() { return app_rows::kRows; }

}  // namespace vandrel
