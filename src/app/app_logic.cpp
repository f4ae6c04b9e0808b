// The first per-frame pass: everything of a frame that draws nothing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "app/app.h"
#include "app/app_modals.h"

#include "update/update_notices.h"
#include "startup/renderer.h"
#include "gui/repaint.h"
#include "racket_ui/poll.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "racket_ui/state.h"
#include "settings/session.h"
#include "settings/value_ranges.h"
#include "terminal/session.h"
#include "ui/project_search.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

// Whether the file on disk is another than the one we read or wrote.
bool changed_on_disk(const Document& doc) {
    std::error_code ec;
    if (!doc.file_stamp) return fs::exists(*doc.file_path, ec);
    return file_differs_from(*doc.file_stamp, *doc.file_path);
}

// Re-reads every unmodified document whose file is among `changed`; a
// document whose file is gone keeps its text as unsaved, said once.
void reload_changed(App& app, const std::vector<fs::path>& changed) {
    std::vector<std::uint64_t> ids;
    for (const auto& d : app.docs.documents) {
        if (!d->file_path) continue;
        const bool listed = std::any_of(changed.begin(), changed.end(),
                                        [&](const fs::path& p) { return paths_equal(p, *d->file_path); });
        if (!listed) continue;
        // Decided by the file as it is now: one replaced by a rename is back already.
        std::error_code ec;
        if (!fs::exists(*d->file_path, ec) && !ec) {
            if (std::getenv("VANDREL_TRACE")) std::fprintf(stderr, "document watch: %s is gone\n", d->file_path->c_str());
            // The user's own trash: the tab stays as it was.
            if (d->file_trashed) continue;
            if (!d->file_deleted)
                push_toast(app.toasts,
                           d->display_name() +
                               " was deleted on disk. Its text is kept here: Save to write the file again.",
                           ToastKind::Info);
            d->file_deleted = true;
            continue;
        }
        // Back again: followed as any other change.
        d->file_deleted = false;
        d->file_trashed = false;
        if (!d->modified() && changed_on_disk(*d)) ids.push_back(d->doc_id);
    }
    DocumentServices services = vandrel::services(app);
    // A file that cannot be read now is tried again at its next change.
    for (std::uint64_t id : ids) (void)reread_document(app.docs, services, id, Refill::Reload);
}

void autosave(App& app, gui::Context& ctx) {
    if (!app.settings.autosave) return;
    const double delay = static_cast<double>(app.settings.autosave_delay_ms) / 1000.0;
    const double now = ctx.time();
    std::vector<std::uint64_t> due;
    for (const auto& d : app.docs.documents) {
        const std::uint64_t version = d->definitions.buffer.version;
        if (version != d->autosave_version) {
            d->autosave_version = version;
            d->autosave_time = now;
        }
        // A file deleted, by another program or to the Trash, is written again by Save alone.
        if (!d->file_path || !d->modified() || d->file_deleted || d->file_trashed) continue;
        // A failed autosave is not retried until the text changes: the toast
        // it raised would otherwise repaint and fail again every frame.
        if (auto it = app.autosave_failed.find(d->doc_id); it != app.autosave_failed.end()) {
            if (it->second == version) continue;
            app.autosave_failed.erase(it);
        }
        const double idle = now - d->autosave_time;
        if (idle >= delay) due.push_back(d->doc_id);
        else ctx.request_repaint_after(delay - idle + 0.01);
    }
    for (std::uint64_t id : due) {
        auto index = app.docs.index_of(id);
        if (!index) continue;
        const std::uint64_t edited = app.docs.documents[*index]->definitions.buffer.version;
        // Skipped for this text already: the file is looked at again after the next edit, not every frame.
        if (auto it = app.autosave_outside_change.find(id); it != app.autosave_outside_change.end() && it->second == edited)
            continue;
        // Autosave never writes over another program's change; Save asks.
        if (const Document& doc = *app.docs.documents[*index]; changed_by_another_program(doc)) {
            const bool told = app.autosave_outside_change.contains(id);
            app.autosave_outside_change[id] = edited;
            if (!told)
                push_toast(app.toasts,
                           "Autosave skipped " + doc.display_name() +
                               ": another program changed the file. Save to choose whether to overwrite it.",
                           ToastKind::Info);
            continue;
        }
        app.autosave_outside_change.erase(id);
        const std::uint64_t version = app.docs.documents[*index]->definitions.buffer.version;
        if (save_document(app, *index, false)) app.autosave_failed.erase(id);
        else app.autosave_failed[id] = version;
    }
    // Forget documents that were closed.
    std::erase_if(app.autosave_failed, [&](const auto& entry) { return !app.docs.find(entry.first); });
    std::erase_if(app.autosave_outside_change, [&](const auto& entry) { return !app.docs.find(entry.first); });
}

void write_session(App& app, gui::Context& ctx) {
    if (app.automation) return;
    const double now = ctx.time();
    const double since = now - app.last_session_save;
    if (!(since >= 1.0) && !std::isnan(since)) return;
    app.last_session_save = now;
    std::string text = app.session_snapshot().to_json();
    if (text == app.last_session_json) return;
    write_session_file(text);
    app.last_session_json = std::move(text);
}

}  // namespace

void App::logic(gui::Context& context, gui::FrameInfo&) {
    // The renderer worked: the start-up marker goes from the third frame on.
    clear_starting_marker(context.frame_nr());

    // Developer themes.
    reload_dev_themes(themes, settings);

    for (std::string& refused : context.take_refusals()) push_toast(toasts, std::move(refused), ToastKind::Failure);

    // Tabs closed in the last pass take their tools' state with them.
    forget_closed_documents();

    // A close with unsaved work asks first.
    if (context.close_requested() && !quit_confirmed && any_unsaved(*this)) {
        context.cancel_close();
        modal = QuitModal{};
    }

    // Files changed on disk: the open documents' (their own watch hands a
    // change on once the write is whole), those of documents back from a
    // parked tab, and the open folder's (as soon as a write starts: for the
    // search alone, unless the documents' watch could not be had).
    std::vector<fs::path> changed = std::exchange(recheck_on_disk, {});
    std::vector<fs::path> files;
    for (const auto& d : docs.documents)
        if (d->file_path) files.push_back(*d->file_path);
    document_watch.follow(files);
    for (fs::path& p : document_watch.take_changed()) changed.push_back(std::move(p));
    if (auto wait = document_watch.look_again_in()) context.request_repaint_after(*wait + 0.01);
    std::vector<fs::path> searched = changed;
    if (workspace) {
        (void)workspace->poll_events();
        for (fs::path& p : std::exchange(workspace->changed_files, {})) {
            if (!document_watch.live()) changed.push_back(p);
            searched.push_back(std::move(p));
        }
    }
    if (!changed.empty()) reload_changed(*this, changed);
    // After the reload: an open file's hits are taken from its new text.
    if (!searched.empty()) refresh_search_files(*this, search, searched);

    // A settings file that cannot be used is said once, in the first frame
    // (a toast of the constructor could expire before the window shows), and
    // so is a damaged record the start set aside.
    if (auto error = take_unusable_settings_error())
        push_toast(toasts, settings_error_notice(*error), ToastKind::Failure);
    for (std::string& notice : take_damaged_file_notices()) push_toast(toasts, std::move(notice), ToastKind::Failure);
    for (std::string& notice : take_record_write_notices()) push_toast(toasts, std::move(notice), ToastKind::Failure);
    for (std::string& notice : take_settings_notices())
        push_toast(toasts, "settings.json: " + notice, ToastKind::Failure);

    // The recent entries found gone at the start leave the lists.
    if (auto gone = recents_gone.try_receive()) recents.drop_gone(*gone);

    // Autosave.
    autosave(*this, context);

    // The session file, at most once a second and only when it changed.
    write_session(*this, context);

    // A language follows the undo and redo of the edit that changed it.
    for (const auto& d : docs.documents) (void)follow_language_history(*d);

    // The Racket side.
    poll_backends(*this, racket_tools(), context);
    // A dialog's Save that waited for the language server's write.
    resume_after_save(*this);

    // The updater: the setting may have changed; notices become toasts.
    if (updater.shared) updater.shared->auto_check = settings.check_for_updates;
    if (auto notice = updater.take_notice())
        if (auto toast = update_notice_toast(notice->first, notice->second, last_update_notice))
            push_toast(toasts, std::move(toast->first), toast->second);

    // What the terminals' programs put on the clipboard, hidden tabs' included.
    for (terminal::TerminalTab& t : terminals)
        if (t.session) t.session->apply_clipboard_stores(context);
}

}  // namespace vandrel
