#include "workbench/racket_start.h"

namespace vandrel {

void ensure_racket(RacketSide& racket, const Settings& settings, ToastList& toasts, const RedrawHandle& redraw) {
    start_racket_side(racket, settings.racket_path,
                      [&toasts](const std::string& message) {
                          toasts.toasts.push_back(Toast{message, kToastNever, ToastKind::Failure});
                          if (toasts.repaint) toasts.repaint();
                      },
                      redraw);
}

std::expected<ServerReply, std::string> server_request_blocking(RacketSide& racket, const Settings& settings,
                                                                ToastList& toasts, const RedrawHandle& redraw,
                                                                const ServerRequest& request,
                                                                std::chrono::milliseconds timeout) {
    ensure_racket(racket, settings, toasts, redraw);
    return wait_server_reply(racket, request, timeout);
}

}  // namespace vandrel
