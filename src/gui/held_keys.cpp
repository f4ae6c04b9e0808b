#include "gui/held_keys.h"

#include <vector>

namespace vandrel::gui {

int HeldKeys::filter(Input& input) {
    int dropped = 0;
    std::vector<Event>& events = input.events;
    for (std::size_t i = 0; i < events.size(); ++i) {
        Event& e = events[i];
        if (e.kind != EventKind::Key || e.key == Key::None || e.key >= Key::Count) continue;
        const std::size_t k = index(e.key);
        if (!e.pressed) {
            down_[k] = from_before_[k] = false;
        } else if (!e.repeat) {
            down_[k] = true;
            from_before_[k] = false;
        } else if (from_before_[k] && !e.consumed) {
            input.consume(e);
            // Only the text right after the repeat is its own: a key that
            // types nothing (Enter) must not take the next key's letter.
            if (i + 1 < events.size() && events[i + 1].kind == EventKind::Text) events[i + 1].consumed = true;
            ++dropped;
        }
    }
    return dropped;
}

void HeldKeys::hand_over() { from_before_ = down_; }

}  // namespace vandrel::gui
