// Starting the Racket side from the application's settings, with failures
// shown as toasts.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "workbench/toasts.h"
#include "racket/racket_side.h"
#include "settings/config.h"

namespace vandrel {

// `start_racket_side` with the configured racket path; an install failure is
// a toast that never expires.
void ensure_racket(RacketSide& racket, const Settings& settings, ToastList& toasts, const RedrawHandle& redraw);

// Starts the Racket side if needed, then `wait_server_reply`.
std::expected<ServerReply, std::string> server_request_blocking(RacketSide& racket, const Settings& settings,
                                                                ToastList& toasts, const RedrawHandle& redraw,
                                                                const ServerRequest& request,
                                                                std::chrono::milliseconds timeout = kBlockingServerWait);

}  // namespace vandrel
