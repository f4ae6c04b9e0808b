/*
 * Silences a handled key's character in the event list.
 */
#include "gui/key_text.h"

namespace vandrel::gui {

void consume_text_of(Input& input, const Event& press) {
    std::vector<Event>& events = input.events;
    // Found by address, so a copy of the press matches nothing.
    std::size_t i = 0;
    while (i < events.size() && &events[i] != &press) ++i;
    for (++i; i < events.size(); ++i) {
        Event& e = events[i];
        if (e.kind == EventKind::Key && e.pressed) return;
        if (e.kind != EventKind::Text) continue;
        e.consumed = true;
        return;
    }
}

}  // namespace vandrel::gui
