/*
 * Starts two tools for one document, taking the text from its editor buffer, so unsaved edits
 * count. The stepper gets a process of its own, whose backend and event receiver are stored as a
 * session in the document's state. The module browser instead sends a numbered request to the
 * language server and leaves a pending entry for the reply. Both take an index into the open
 * documents and do nothing when it is out of range.
 */
#include "racket_ui/stepper_start.h"

#include <algorithm>
#include <string>
#include <utility>

#include "workbench/document.h"
#include "workbench/racket_start.h"
#include "editor/shortcut_text.h"
#include "gui/repaint.h"
#include "racket_ui/state.h"
#include "workbench/workbench.h"

namespace vandrel {

void start_stepper_for_document(Workbench& wb, RacketTools& tools, std::size_t index) {
    ensure_racket(wb.racket, wb.settings, wb.toasts, [] { gui::request_repaint(); });
    // `ensure_racket` may return with no scripts yet; the call then ends without a toast, and the
    // old session stays.
    if (!wb.racket.scripts || index >= wb.docs.documents.size()) return;
    Document& doc = *wb.docs.documents[index];
    const editor::Buffer& buffer = doc.definitions.buffer;
    const std::string text = buffer.text();
    // Only the first `kLangProbeChars` characters are read to find the level. The minimum keeps
    // the position inside a shorter buffer.
    const std::optional<std::string_view> level =
        doc.language_level.stepper_id(buffer.text_before(CharPos(std::min<std::uint64_t>(kLangProbeChars, buffer.len_chars().value))));
    if (!level) {
        push_toast(wb.toasts,
                   editor::shortcut_text("The stepper works with Beginning Student through Intermediate Student with "
                                         "lambda (Choose Language, ⌘L)."),
                   ToastKind::Info);
        return;
    }
    StepperStart start;
    start.document = doc.file_path;
    start.step.source = text;  // the visible text: the stepper takes no header
    start.step.level = std::string(*level);
    start.step.settings = doc.teaching_settings.to_json();
    start.step.teachpacks = doc.teaching_settings.teachpacks;
    start.step.width = 60;
    start.step.images = collect_request_images(text, buffer.images);
    // The old session is untouched until this succeeds, so a failed start leaves it in place.
    auto spawned = start_stepper(*wb.racket.scripts, std::move(start));
    if (!spawned) {
        push_toast(wb.toasts, "Could not start the stepper: " + spawned.error().text(), ToastKind::Failure);
        return;
    }
    // Replacing the session drops the old backend, which ends its process.
    StepperSession session;
    // Text and version are those the process was started with, so the session keeps its own copy
    // however the buffer changes later.
    session.text = text;
    session.version = buffer.version;
    session.backend.emplace(std::move(spawned->backend));
    session.events.emplace(std::move(spawned->receiver));
    tools.state_of(doc).stepper.reset();
    tools.state_of(doc).stepper.emplace(std::move(session));
    // Marks left in the definitions belong to the replaced session's steps.
    remove_marks(doc.definitions, MarkKind::StepperExpr);
    wb.layout.show_panel(PanelKind::Stepper, DockSide::Right);
}

std::optional<SentRequest> start_module_browser(Workbench& wb, RacketTools& tools, std::size_t index, bool include_libs) {
    if (index >= wb.docs.documents.size()) return std::nullopt;
    Document& doc = *wb.docs.documents[index];
    if (!doc.file_path) {
        push_toast(wb.toasts, "Save the file to browse its modules", ToastKind::Info);
        return std::nullopt;
    }
    ServerRequest::ModuleGraph request;
    request.path = doc.file_path->string();
    request.source = text_with_lang_header(doc.language_level, doc.teaching_settings, doc.file_path,
                                           doc.definitions.buffer.text());
    request.include_libs = include_libs;
    tools.state_of(doc).module_browser = ModuleBrowserState{std::nullopt, std::nullopt, include_libs, true};
    // The counter rises before sending, so this request holds the newest number. From 4 it sends
    // 5, and a late answer carrying 4 can be told apart as older.
    const std::uint64_t number = ++tools.state_of(doc).request_counter;
    return send_server_request(wb, tools, ServerRequest{std::move(request)},
                               PendingRequest{PendingRequest::ModuleGraph{doc.doc_id, number}});
}

}  // namespace vandrel
