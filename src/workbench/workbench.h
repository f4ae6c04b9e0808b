// The state the panels read and change: the open documents and project tabs,
// settings and themes, the dock layout, toasts, the pending dialog and the
// Racket side's start, with the operations over it. No view lives here; each
// folder of views keeps its own state beside it, and what views ask of the
// program beyond the state is the Shell's (shell.h).
//
// Everything here runs on the UI thread. Other threads reach it only through
// channels and shared cells read in the logic pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gui/visuals.h"
#include "platform/dialogs.h"
#include "projects/workspace.h"
#include "racket/racket_side.h"
#include "settings/config.h"
#include "settings/layout.h"
#include "settings/recents.h"
#include "settings/theme_catalog.h"
#include "workbench/document_watch.h"
#include "workbench/documents.h"
#include "workbench/modal.h"
#include "workbench/project.h"
#include "workbench/toasts.h"

namespace vandrel::gui {
class Context;
}

namespace vandrel {

struct Workbench {
    gui::Context* ctx = nullptr;       // the window's toolkit; none in tests without a window
    FileDialogs* dialogs = nullptr;    // the file dialogs the operations ask; set by the program
    Settings settings;
    ThemeState themes;
    DocumentSet docs;
    ToastList toasts;
    Recents recents;
    Layout layout;
    RacketSide racket;
    std::vector<Project> projects;  // the current one's documents live in `docs`
    std::unique_ptr<Workspace> workspace;  // the current tab's open folder
    std::size_t current_project = 0;
    Modal modal;
    std::uint32_t whats_new_requests = 0;
    bool whats_new_open = false;  // `docs.whats_new_centred` says whether it is shown in the centre
    std::uint64_t frame_counter = 0;
    bool quit_confirmed = false;
    bool restart_requested = false;
    // The document (by id) whose Visualizer panel was drawn in this ui pass;
    // the others lose their step highlight after the window is drawn.
    std::optional<std::uint64_t> visualizer_panel_doc;
    // The document (by id) whose Stepper panel showed its session in this ui
    // pass; the others lose their step highlight after the window is drawn.
    std::optional<std::uint64_t> stepper_highlight_doc;
    // doc_id → the edit version whose autosave failed; autosave leaves that
    // document alone until its text changes again.
    std::map<std::uint64_t, std::uint64_t> autosave_failed;
    // A Save answered in the close-tab, quit or close-project dialog while
    // the language server writes a document with images: carried out when
    // that write is confirmed, dropped when it fails.
    std::optional<AfterSave> after_save;
    // doc_id → the edit version autosave left alone because the file changed
    // on disk; the toast saying so is shown once per document, and the file
    // is looked at again only after another edit.
    std::map<std::uint64_t, std::uint64_t> autosave_outside_change;
    // Tooltips wait for the pointer to rest; whether one was drawn in the last frame.
    gui::TooltipRest tooltip_rest;
    bool tooltip_drawn = false;
    // Outside changes to the open documents' files.
    DocumentWatch document_watch;
    // Files of documents that just came back from a parked tab: compared with
    // the disk at the next logic pass, since nothing watched them meanwhile.
    std::vector<std::filesystem::path> recheck_on_disk;

    Document* active_document() { return docs.active(); }
    // A tab holds a document of this id: the current project's or a parked one's.
    bool holds_document(std::uint64_t doc_id) const;
    // The document of this id, in the current project or parked in another; none when closed.
    Document* document_anywhere(std::uint64_t doc_id);
};

// ---------------------------------------------------------------------------
// Operations over the state (thin wrappers over documents.h with its services)
// ---------------------------------------------------------------------------

// The services documents.h needs, pointing at this state. Needs `dialogs`.
DocumentServices services(Workbench& wb);

// Focuses the tab that shows the file, or reads it into a new active tab;
// failures become toasts.
void open_file(Workbench& wb, const std::filesystem::path& path);
// A path that must be a file: a folder is refused with a toast.
void open_path(Workbench& wb, const std::filesystem::path& path);
// A fresh untitled document in the default language, made active.
void new_untitled_document(Workbench& wb);
// Closes the document, or asks first (the close-tab dialog) when it has
// unsaved changes and `force` is false.
void close_document(Workbench& wb, std::uint64_t doc_id, bool force);
// Any document with unsaved changes, in this tab or a parked one.
bool any_unsaved(const Workbench& wb);

// One description per project tab, in order.
std::vector<ProjectTabInfo> project_tab_infos(const Workbench& wb);
// The tab title of project `index`: its folder's name, else "Untitled".
std::string project_display_name(const Workbench& wb, std::size_t index);

}  // namespace vandrel
