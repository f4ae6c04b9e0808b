// Requests of the tools to the language server: each one is remembered with
// what it was for, so the poll can apply its answer in a later frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "racket/server_records.h"
#include "racket_ui/state.h"

namespace vandrel {

class App;

struct SentRequest {
    bool sent = false;
    std::uint64_t id = 0;  // meaningful only when sent
};

// Starts Racket if needed and sends the request; without a language server
// nothing is sent.
SentRequest send_server_request(App& app, const ServerRequest& request, PendingRequest pending);

// Sends the document's check-syntax request after cancelling its previous
// one still in flight.
SentRequest start_check_syntax(App& app, std::size_t index, bool explicit_request);

}  // namespace vandrel
