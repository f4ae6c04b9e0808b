// Requests of the tools to the language server: each one is remembered with
// what it was for, so the poll can apply its answer in a later frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "racket/server_records.h"
#include "racket_ui/state.h"

namespace vandrel {

struct Document;
struct RacketTools;
struct Workbench;

struct SentRequest {
    bool sent = false;
    std::uint64_t id = 0;  // meaningful only when sent
};

// Starts Racket if needed and sends the request; without a language server
// nothing is sent. A check, hover or blue box for a document replaces the
// one of the same kind still pending for it: that one is cancelled.
SentRequest send_server_request(Workbench& wb, RacketTools& tools, ServerRequest request, PendingRequest pending);

// Cancels the pending requests made for documents that are no longer open
// (a closed tab's check, hover or macro steps).
void cancel_requests_of_closed_documents(Workbench& wb, RacketTools& tools);

// The document's text as a request carries it: a snapshot of its buffer,
// with the hidden header of a teaching level in front.
std::shared_ptr<const DocumentSnapshot> document_snapshot(const Document& doc);

// Sends the document's check-syntax request after cancelling its previous
// one still in flight.
SentRequest start_check_syntax(Workbench& wb, RacketTools& tools, std::size_t index, bool explicit_request);

}  // namespace vandrel
