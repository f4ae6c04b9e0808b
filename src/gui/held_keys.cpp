#include "gui/held_keys.h"

#include "gui/key_text.h"

namespace vandrel::gui {

int HeldKeys::filter(Input& input) {
    int dropped = 0;
    for (Event& e : input.events) {
        if (e.kind != EventKind::Key || e.key == Key::None || e.key >= Key::Count) continue;
        const std::size_t k = index(e.key);
        if (!e.pressed) {
            down_[k] = from_before_[k] = false;
        } else if (!e.repeat) {
            down_[k] = true;
            from_before_[k] = false;
        } else if (from_before_[k] && !e.consumed) {
            input.consume(e);
            consume_text_of(input, e);
            ++dropped;
        }
    }
    return dropped;
}

void HeldKeys::hand_over() { from_before_ = down_; }

}  // namespace vandrel::gui
