#include "gui/focus.h"

namespace vandrel::gui {

void Focus::begin_frame() {
    if (focused_ && !seen_) focused_.reset();
    seen_ = false;
    taken_this_frame_ = false;
}

void Focus::interested(WidgetId id) {
    if (focused_ == id) seen_ = true;
}

void Focus::request(WidgetId id) {
    focused_ = id;
    seen_ = true;
    taken_this_frame_ = true;
}

void Focus::surrender(WidgetId id) {
    if (focused_ == id) focused_.reset();
}

}  // namespace vandrel::gui
