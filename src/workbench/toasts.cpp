/*
 * Raises, starts and expires toasts; within a frame start_toast_lives has to run before
 * drop_expired_toasts, or a toast raised on a stale time could go early.
 */
#include "workbench/toasts.h"

#include <algorithm>

namespace vandrel {

void push_toast(ToastList& list, std::string text, ToastKind kind) {
    const double now = list.time();
    list.toasts.push_back(Toast{std::move(text), now + kToastSeconds, kind, now, false});
    if (list.observer) list.observer(list.toasts.back());
    if (list.repaint) list.repaint();
}

void start_toast_lives(ToastList& list, double now) {
    for (Toast& t : list.toasts) {
        if (t.started || !(now > t.raised)) continue;
        // Raised at 10 with expiry 13.5, a toast started at 12 expires at 15.5.
        if (t.expires != kToastNever) t.expires += now - t.raised;
        t.started = true;
    }
}

void drop_expired_toasts(ToastList& list, double now) {
    std::erase_if(list.toasts, [now](const Toast& t) { return !(t.expires > now); });
}

}  // namespace vandrel
