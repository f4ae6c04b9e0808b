#include "racket_ui/server_requests.h"

#include "gui/repaint.h"
#include "racket_ui/state.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace {

// The document a request was made for, when its answer only matters while
// that document is open.
std::optional<std::uint64_t> request_document(const PendingRequest& pending) {
    return std::visit(
        []<typename P>(const P& p) -> std::optional<std::uint64_t> {
            if constexpr (requires { p.doc_id; }) return p.doc_id;
            else return std::nullopt;
        },
        pending.value);
}

// Whether a newer request makes an older one useless: a check, a hover, a
// blue box or a jump for the same document (the newest text or caret wins).
bool supersedes(const PendingRequest& newer, const PendingRequest& older) {
    if (newer.tag() != older.tag()) return false;
    const bool per_caret = std::holds_alternative<PendingRequest::CheckSyntax>(newer.value) ||
                           std::holds_alternative<PendingRequest::BlueboxAt>(newer.value) ||
                           std::holds_alternative<PendingRequest::BlueboxByName>(newer.value) ||
                           std::holds_alternative<PendingRequest::JumpTarget>(newer.value);
    return per_caret && request_document(newer) == request_document(older);
}

// Cancels (and forgets) every pending request `drop` names.
template <class Pred>
void cancel_requests_where(Workbench& wb, RacketTools& tools, Pred drop) {
    for (auto it = tools.pending_requests.begin(); it != tools.pending_requests.end();) {
        if (!drop(it->second)) {
            ++it;
            continue;
        }
        if (wb.racket.language_server) wb.racket.language_server->cancel(it->first);
        it = tools.pending_requests.erase(it);
    }
}

}  // namespace

void cancel_requests_of_closed_documents(Workbench& wb, RacketTools& tools) {
    cancel_requests_where(wb, tools, [&](const PendingRequest& p) {
        const std::optional<std::uint64_t> doc = request_document(p);
        return doc && !wb.docs.find(*doc);
    });
}

SentRequest send_server_request(Workbench& wb, RacketTools& tools, ServerRequest request, PendingRequest pending) {
    ensure_racket(wb.racket, wb.settings, wb.toasts, [] { gui::request_repaint(); });
    if (!wb.racket.language_server) return {};
    cancel_requests_where(wb, tools, [&](const PendingRequest& older) { return supersedes(pending, older); });
    const std::uint64_t id = wb.racket.language_server->send(std::move(request));
    tools.pending_requests.insert_or_assign(id, std::move(pending));
    return {true, id};
}

std::shared_ptr<const DocumentSnapshot> document_snapshot(const Document& doc) {
    const editor::Buffer& buffer = doc.definitions.buffer;
    BackendSource header = backend_source_text(doc.language_level, doc.teaching_settings, doc.file_path, {});
    auto snapshot = std::make_shared<DocumentSnapshot>();
    snapshot->header = std::move(header.text);
    snapshot->offset = header.offset.value;
    snapshot->text = buffer.content;
    if (!buffer.images.empty())
        snapshot->images = [table = buffer.images](std::string_view text) { return collect_request_images(text, table); };
    return snapshot;
}

SentRequest start_check_syntax(Workbench& wb, RacketTools& tools, std::size_t index, bool explicit_request) {
    Document& doc = *wb.docs.documents[index];
    RacketDocState& doc_tools = tools.state_of(doc);
    const editor::Buffer& buffer = doc.definitions.buffer;
    // No copy of the text on this thread: the writer thread makes it from
    // the snapshot as it encodes the request.
    std::shared_ptr<const DocumentSnapshot> snapshot = document_snapshot(doc);
    ServerRequest::CheckSyntax request;
    request.path = doc.file_path ? std::optional<std::string>(doc.file_path->string()) : std::nullopt;
    request.offset = snapshot->offset;
    const std::uint64_t doc_id = doc.doc_id;
    const std::uint64_t version = buffer.version;

    std::optional<PendingRequest::CheckSyntax::Asked> asked;
    if (explicit_request) {
        const editor::Selection s = buffer.primary_selection();
        asked = PendingRequest::CheckSyntax::Asked{version, s.anchor.value, s.head.value};
    }
    // The previous check still in flight is cancelled as the new one is sent
    // (it is superseded); the newer check answers for it, so a check the user
    // asked for still ends with its result (selection, toast), judged by
    // what the text and the selection were when the user asked.
    if (const auto previous = std::exchange(doc_tools.check_in_flight, std::nullopt)) {
        auto it = tools.pending_requests.find(*previous);
        if (it != tools.pending_requests.end())
            if (auto* old = std::get_if<PendingRequest::CheckSyntax>(&it->second.value); old && !explicit_request) {
                explicit_request = old->explicit_request;
                asked = old->asked;
            }
    }
    // This check covers the text as it is now: a delayed automatic check of
    // the same text would only replace it.
    doc_tools.seen_version = buffer.version;
    doc_tools.check_pending = false;
    const double sent_at = wb.toasts.time();

    SentRequest sent = send_server_request(wb, tools, ServerRequest{std::move(request), std::move(snapshot)},
                                           PendingRequest{PendingRequest::CheckSyntax{doc_id, version, explicit_request, asked}});
    // Starting Racket may not touch the document list, but look it up by id all the same.
    if (Document* d = wb.docs.find(doc_id)) {
        tools.state_of(*d).check_in_flight = sent.sent ? std::optional(sent.id) : std::nullopt;
        tools.state_of(*d).check_sent_at = sent_at;
    }
    return sent;
}

}  // namespace vandrel
