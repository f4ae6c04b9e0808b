/*
 * Carries out the workbench operations by bundling the state into DocumentServices or passing
 * `docs` on to the document functions of the same names. The current project's documents are in
 * `docs` and the parked ones in their Project, so a scan over all tabs has to visit both. A close
 * that needs an answer becomes the pending modal.
 */
#include "workbench/workbench.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "gui/repaint.h"
#include "platform/paths.h"

namespace vandrel {

bool Workbench::holds_document(std::uint64_t doc_id) const {
    if (docs.index_of(doc_id)) return true;
    return std::ranges::any_of(projects, [&](const Project& p) {
        return std::ranges::any_of(p.documents, [&](const auto& d) { return d->doc_id == doc_id; });
    });
}

Document* Workbench::document_anywhere(std::uint64_t doc_id) {
    if (Document* doc = docs.find(doc_id)) return doc;
    for (Project& p : projects)
        for (auto& d : p.documents)
            if (d->doc_id == doc_id) return d.get();
    return nullptr;
}

namespace {

namespace fs = std::filesystem;

bool any_modified(const std::vector<std::unique_ptr<Document>>& documents) {
    return std::ranges::any_of(documents, [](const auto& d) { return d->modified(); });
}

}  // namespace

// Throws when no dialogs are set. The parked entries point into `wb.projects` and the reveal
// callback refers to `wb`, so use the result before a project is added or removed, and build a new
// one for the next operation.
DocumentServices services(Workbench& wb) {
    if (!wb.dialogs) throw std::logic_error("the workbench has no file dialogs");
    std::optional<fs::path> root;
    if (wb.workspace) root = wb.workspace->root;
    auto reveal = [&wb](const fs::path& p) {
        if (wb.workspace) wb.workspace->reveal(p);
    };
    std::vector<ParkedDocuments> parked;
    for (std::size_t i = 0; i < wb.projects.size(); ++i)
        if (i != wb.current_project)
            parked.push_back(ParkedDocuments{&wb.projects[i].documents, &wb.projects[i].active_document});
    return DocumentServices{wb.settings, wb.toasts, wb.recents, wb.racket, *wb.dialogs, [] { gui::request_repaint(); },
                            root,        reveal,    std::move(parked)};
}

void open_file(Workbench& wb, const fs::path& path) {
    DocumentServices s = services(wb);
    open_file(wb.docs, s, path);
}

void open_path(Workbench& wb, const fs::path& path) {
    std::error_code ec;
    // The error_code form does not throw: a missing path counts as no folder and goes on to
    // open_file, which reports the failure.
    if (fs::is_directory(path, ec)) {
        push_toast(wb.toasts, "Could not open " + path_text(path) + ": is a folder", ToastKind::Failure);
        return;
    }
    open_file(wb, path);
}

void new_untitled_document(Workbench& wb) { new_untitled_document(wb.docs, wb.settings); }

void close_document(Workbench& wb, std::uint64_t doc_id, bool force) {
    // True from the inner call means the document is still open and the user must be asked.
    if (close_document(wb.docs, doc_id, force)) wb.modal = CloseTabModal{doc_id};
}

bool any_unsaved(const Workbench& wb) {
    if (any_modified(wb.docs.documents)) return true;
    for (std::size_t i = 0; i < wb.projects.size(); ++i)
        if (i != wb.current_project && any_modified(wb.projects[i].documents)) return true;
    return false;
}

std::vector<ProjectTabInfo> project_tab_infos(const Workbench& wb) {
    std::vector<ProjectTabInfo> out;
    out.reserve(wb.projects.size());
    for (std::size_t i = 0; i < wb.projects.size(); ++i) {
        const Project& p = wb.projects[i];
        // The current project's own list is not consulted, since its documents are in `docs`.
        const bool modified = i == wb.current_project ? any_modified(wb.docs.documents) : any_modified(p.documents);
        out.push_back(ProjectTabInfo{p.display_name(), p.folder, p.id, modified});
    }
    return out;
}

std::string project_display_name(const Workbench& wb, std::size_t index) {
    // An index past the end gives an empty string, not "Untitled".
    return index < wb.projects.size() ? wb.projects[index].display_name() : std::string();
}

}  // namespace vandrel
