#include "gui/focus.h"

namespace vandrel::gui {

void Focus::begin_frame() {
    if (focused_ && !seen_) focused_.reset();
    seen_ = false;
    taken_this_frame_ = false;
    field_claimed_ = false;
}

void Focus::interested(WidgetId id) {
    if (focused_ == id) seen_ = true;
}

void Focus::request(WidgetId id) {
    // Only a real hand-over takes the keyboard from ImGui's active item: a
    // click in the widget that already has the focus would otherwise end its
    // own drag.
    if (focused_ != id) taken_this_frame_ = true;
    focused_ = id;
    seen_ = true;
}

void Focus::offer(WidgetId id) {
    if (!focused_ && !field_claimed_) request(id);
}

void Focus::surrender(WidgetId id) {
    if (focused_ == id) focused_.reset();
}

}  // namespace vandrel::gui
