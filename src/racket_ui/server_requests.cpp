#include "racket_ui/server_requests.h"

#include "app/app.h"
#include "gui/repaint.h"

namespace vandrel {

SentRequest send_server_request(App& app, const ServerRequest& request, PendingRequest pending) {
    ensure_racket(app.racket, app.settings, app.toasts, [] { gui::request_repaint(); });
    if (!app.racket.language_server) return {};
    const std::uint64_t id = app.racket.language_server->send(request);
    app.pending_requests.insert_or_assign(id, std::move(pending));
    return {true, id};
}

SentRequest start_check_syntax(App& app, std::size_t index, bool explicit_request) {
    Document& doc = *app.docs.documents[index];
    const editor::Buffer& buffer = doc.definitions.buffer;
    const std::string text = buffer.text();
    BackendSource source = backend_source_text(doc.language_level, doc.teaching_settings, doc.file_path, text);
    ServerRequest::CheckSyntax request;
    request.images = collect_request_images(source.text, buffer.images);
    request.path = doc.file_path ? std::optional<std::string>(doc.file_path->string()) : std::nullopt;
    request.source = std::move(source.text);
    request.offset = source.offset.value;
    const std::uint64_t doc_id = doc.doc_id;
    const std::uint64_t version = buffer.version;

    const std::optional<std::uint64_t> previous = std::exchange(doc.check_in_flight, std::nullopt);
    if (previous) {
        // The newer check answers for the one it replaces: a check the user
        // asked for still ends with its result (selection, toast).
        auto it = app.pending_requests.find(*previous);
        if (it != app.pending_requests.end())
            if (auto* old = std::get_if<PendingRequest::CheckSyntax>(&it->second.value))
                explicit_request = explicit_request || old->explicit_request;
        if (app.racket.language_server) app.racket.language_server->cancel(*previous);
    }
    // This check covers the text as it is now: a delayed automatic check of
    // the same text would only replace it.
    doc.seen_version = buffer.version;
    doc.check_pending = false;

    SentRequest sent = send_server_request(app, ServerRequest{std::move(request)},
                                           PendingRequest{PendingRequest::CheckSyntax{doc_id, version, explicit_request}});
    // Starting Racket may not touch the document list, but look it up by id all the same.
    if (Document* d = app.docs.find(doc_id)) d->check_in_flight = sent.sent ? std::optional(sent.id) : std::nullopt;
    return sent;
}

}  // namespace vandrel
