// Starting the Racket side from the application's settings, with failures
// shown as toasts.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "workbench/toasts.h"
#include "racket/racket_side.h"
#include "settings/config.h"

namespace vandrel {

// `start_racket_side` with the configured racket path; an install failure is
// a toast that never expires.
void ensure_racket(RacketSide& racket, const Settings& settings, ToastList& toasts, const RedrawHandle& redraw);

// Starts the Racket side before the window exists, from the settings file
// as it stands: a Run pressed in the first frame then finds its runner
// already loading instead of waiting for the window's start-up as well.
void start_racket_before_window();

// The side started before the window, for the application to adopt (its
// install failure becomes the same toast); none the second time, or when
// nothing was started early.
struct EarlyRacket {
    RacketSide side;
    std::optional<std::string> failure;
};
std::optional<EarlyRacket> take_early_racket();
void adopt_early_racket(EarlyRacket early, RacketSide& racket, ToastList& toasts);

// Starts the Racket side if needed, then `wait_server_reply`.
std::expected<ServerReply, std::string> server_request_blocking(RacketSide& racket, const Settings& settings,
                                                                ToastList& toasts, const RedrawHandle& redraw,
                                                                const ServerRequest& request,
                                                                std::chrono::milliseconds timeout = kBlockingServerWait);

}  // namespace vandrel
