#include "workbench/racket_start.h"

#include <utility>

#include "gui/repaint.h"
#include "platform/files.h"
#include "platform/jsonc.h"

namespace vandrel {
namespace {

void show_start_failure(ToastList& toasts, const std::string& message) {
    toasts.toasts.push_back(Toast{message, kToastNever, ToastKind::Failure});
    if (toasts.repaint) toasts.repaint();
}

// Started on the main thread before the window, taken by the application
// on the same thread.
std::optional<EarlyRacket> early_racket;

// The configured path without Settings::load's side effects (the first
// start's import and save, the notice of a damaged file): the application
// does those once, and a file it cannot use configures no path here either.
std::optional<std::string> configured_racket_path() {
    auto text = read_whole_file(settings_path());
    if (!text) return std::nullopt;
    auto settings = Settings::deserialize(strip_jsonc(*text));
    return settings ? settings->racket_path : std::nullopt;
}

}  // namespace

void ensure_racket(RacketSide& racket, const Settings& settings, ToastList& toasts, const RedrawHandle& redraw) {
    start_racket_side(racket, settings.racket_path,
                      [&toasts](const std::string& message) { show_start_failure(toasts, message); }, redraw);
}

void start_racket_before_window() {
    EarlyRacket early;
    start_racket_side(early.side, configured_racket_path(),
                      [&early](const std::string& message) { early.failure = message; },
                      [] { gui::request_repaint(); });
    early_racket.emplace(std::move(early));
}

std::optional<EarlyRacket> take_early_racket() { return std::exchange(early_racket, std::nullopt); }

void adopt_early_racket(EarlyRacket early, RacketSide& racket, ToastList& toasts) {
    racket = std::move(early.side);
    if (early.failure) show_start_failure(toasts, *early.failure);
}

std::expected<ServerReply, std::string> server_request_blocking(RacketSide& racket, const Settings& settings,
                                                                ToastList& toasts, const RedrawHandle& redraw,
                                                                const ServerRequest& request,
                                                                std::chrono::milliseconds timeout) {
    ensure_racket(racket, settings, toasts, redraw);
    return wait_server_reply(racket, request, timeout);
}

}  // namespace vandrel
