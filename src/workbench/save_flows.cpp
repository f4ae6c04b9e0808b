#include "workbench/save_flows.h"

#include <utility>

#include "gui/application.h"
#include "workbench/document.h"
#include "workbench/shell.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace {

void close_window(Shell& shell) {
    Workbench& wb = shell.state();
    wb.quit_confirmed = true;
    wb.ctx->send_close();
}

// A save that did not finish at once: the language server writes the
// document (it holds images), or the question about an outside change is
// open. The answer then waits for the write, or for the question's answer;
// false when neither is under way (the save failed).
bool wait_for_write(Shell& shell, std::uint64_t doc_id, AfterSave::Then then, std::size_t project = 0) {
    Workbench& wb = shell.state();
    const Document* doc = wb.docs.find(doc_id);
    if (!doc) return false;
    const AfterSave after{then, doc_id, doc->wxme_writes, project};
    if (OverwriteModal* asked = wb.modal.get<OverwriteModal>(); asked && asked->doc_id == doc_id) {
        asked->after = after;
        return true;
    }
    if (!wxme_pending_for(wb.docs, doc_id, PendingWxme::Kind::Save)) return false;
    wb.after_save = after;
    return true;
}

// The rest of a dialog answer once its document is written.
void carry_out(Shell& shell, const AfterSave& after) {
    Workbench& wb = shell.state();
    switch (after.then) {
        case AfterSave::Then::CloseTab:
            if (const Document* doc = wb.docs.find(after.doc_id); doc && !doc->modified())
                close_document(wb, after.doc_id, true);
            else if (doc) answer_close_tab(shell, after.doc_id, ConfirmAnswer::Save);  // typed into meanwhile
            break;
        case AfterSave::Then::Quit: answer_quit(shell, ConfirmAnswer::Save); break;
        case AfterSave::Then::CloseProject: answer_close_project(shell, after.project, ConfirmAnswer::Save); break;
        case AfterSave::Then::SaveAll: save_in_turn(shell, after.rest, AfterSave::Then::SaveAll); break;
    }
}

// The modified documents of the current project tab, by id.
std::vector<std::uint64_t> modified_ids(const Shell& shell) {
    const Workbench& wb = shell.state();
    std::vector<std::uint64_t> ids;
    for (const auto& d : wb.docs.documents)
        if (d->modified()) ids.push_back(d->doc_id);
    return ids;
}

}  // namespace

bool save_document(Workbench& wb, std::size_t index, bool save_as) {
    // Another program's change is written over only when the user says so.
    if (!save_as && index < wb.docs.documents.size() && changed_by_another_program(*wb.docs.documents[index])) {
        if (!wb.modal.is_open()) wb.modal = OverwriteModal{wb.docs.documents[index]->doc_id, std::nullopt};
        return false;
    }
    DocumentServices s = services(wb);
    return save_document(wb.docs, s, index, save_as);
}

bool save_in_turn(Shell& shell, std::vector<std::uint64_t> ids, AfterSave::Then then, std::size_t project) {
    Workbench& wb = shell.state();
    // By id: a save may run a dialog or change the list, and the list is
    // looked at anew after it.
    while (!ids.empty()) {
        const std::uint64_t id = ids.front();
        ids.erase(ids.begin());
        const auto index = wb.docs.index_of(id);
        if (!index || !wb.docs.documents[*index]->modified()) continue;
        if (save_document(wb, *index, false)) continue;
        if (then == AfterSave::Then::SaveAll) {
            // Only the question about another program's change holds the
            // rest, whatever its answer; a failed save goes on with the next.
            if (OverwriteModal* asked = wb.modal.get<OverwriteModal>(); asked && asked->doc_id == id) {
                asked->after = AfterSave{AfterSave::Then::SaveAll, id, 0, 0, std::move(ids)};
                return false;
            }
            continue;
        }
        // The failed document's tab stays current on quitting; the program
        // keeps running. One the language server is writing waits for its answer.
        if (then == AfterSave::Then::Quit)
            if (auto again = wb.docs.index_of(id)) wb.docs.active_document = *again;
        wait_for_write(shell, id, then, project);
        return false;
    }
    return true;
}

void save_all(Shell& shell) {
    std::vector<std::uint64_t> ids;
    for (const auto& d : shell.state().docs.documents)
        if (d->file_path && d->modified()) ids.push_back(d->doc_id);
    save_in_turn(shell, std::move(ids), AfterSave::Then::SaveAll);
}

void answer_close_tab(Shell& shell, std::uint64_t doc_id, ConfirmAnswer answer) {
    Workbench& wb = shell.state();
    switch (answer) {
        case ConfirmAnswer::Discard: close_document(wb, doc_id, true); break;
        case ConfirmAnswer::Cancel: break;
        case ConfirmAnswer::Save:
            if (auto index = wb.docs.index_of(doc_id); index && save_document(wb, *index, false))
                close_document(wb, doc_id, true);
            else wait_for_write(shell, doc_id, AfterSave::Then::CloseTab);
            break;
    }
}

void answer_quit(Shell& shell, ConfirmAnswer answer) {
    Workbench& wb = shell.state();
    switch (answer) {
        case ConfirmAnswer::Discard: close_window(shell); break;
        case ConfirmAnswer::Cancel: wb.restart_requested = false; break;
        case ConfirmAnswer::Save: {
            const std::size_t noted = wb.current_project;
            for (std::size_t p = 0; p < wb.projects.size(); ++p) {
                shell.switch_project(p);
                if (!save_in_turn(shell, modified_ids(shell), AfterSave::Then::Quit)) return;
            }
            shell.switch_project(noted);
            close_window(shell);
            break;
        }
    }
}

void answer_close_project(Shell& shell, std::size_t index, ConfirmAnswer answer) {
    switch (answer) {
        case ConfirmAnswer::Discard: shell.close_project(index, true); break;
        case ConfirmAnswer::Cancel: break;
        case ConfirmAnswer::Save:
            // The project stays open while a save failed or waits for its write.
            if (save_in_turn(shell, modified_ids(shell), AfterSave::Then::CloseProject, index))
                shell.close_project(index, true);
            break;
    }
}

void resume_after_save(Shell& shell) {
    Workbench& wb = shell.state();
    if (!wb.after_save || wxme_pending_for(wb.docs, wb.after_save->doc_id, PendingWxme::Kind::Save)) return;
    const AfterSave after = *std::exchange(wb.after_save, std::nullopt);
    // The write's own answer decides (a text unchanged but for its language
    // keeps its saved version): a failed write showed its toast, and
    // everything stays open.
    const Document* doc = wb.document_anywhere(after.doc_id);
    if (doc && doc->wxme_writes == after.writes) return;
    carry_out(shell, after);
}

void answer_overwrite(Shell& shell, const OverwriteModal& asked, bool overwrite) {
    Workbench& wb = shell.state();
    auto index = wb.docs.index_of(asked.doc_id);
    // Save All asks about each changed file in turn, whatever the answer.
    const bool save_all = asked.after && asked.after->then == AfterSave::Then::SaveAll;
    if (!overwrite || !index) {  // Cancel: the file and the editor's text both stay
        if (save_all) carry_out(shell, *asked.after);
        return;
    }
    Document& doc = *wb.docs.documents[*index];
    // The change on disk is the one the user chose to write over.
    if (doc.file_path) doc.file_stamp = file_stamp_of(*doc.file_path);
    if (save_document(wb, *index, false) || save_all) {
        if (asked.after) carry_out(shell, *asked.after);
    } else if (asked.after) {
        wait_for_write(shell, asked.doc_id, asked.after->then, asked.after->project);
    }
}

}  // namespace vandrel
