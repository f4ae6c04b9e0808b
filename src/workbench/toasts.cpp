#include "workbench/toasts.h"

#include <algorithm>

namespace vandrel {

void push_toast(ToastList& list, std::string text, ToastKind kind) {
    list.toasts.push_back(Toast{std::move(text), list.time() + kToastSeconds, kind});
    if (list.observer) list.observer(list.toasts.back());
    if (list.repaint) list.repaint();
}

void drop_expired_toasts(ToastList& list, double now) {
    std::erase_if(list.toasts, [now](const Toast& t) { return !(t.expires > now); });
}

}  // namespace vandrel
