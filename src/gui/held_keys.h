// Keys held down while the keyboard changes hands: a question appears or
// goes, or the document that had the keys closes. The window system goes on
// repeating such a key; those repeats were meant for what came before, so
// they are dropped until the key is released. A held Enter then answers no
// question it opened, and types into no other document.
#pragma once

#include <array>
#include <cstddef>

#include "gui/events.h"

namespace vandrel::gui {

class HeldKeys {
public:
    // Reads the frame's key events in order: follows which keys are down,
    // and consumes the repeats of keys held from before a hand-over, with
    // the text each of them typed and the copy, cut or paste each asked for.
    // The number of repeats dropped.
    int filter(Input& input);
    // Every key down now is held from before; ImGui sees it up.
    void hand_over();
    bool down(Key key) const { return down_[index(key)]; }

private:
    static std::size_t index(Key key) { return static_cast<std::size_t>(key); }
    std::array<bool, static_cast<std::size_t>(Key::Count)> down_{};
    std::array<bool, static_cast<std::size_t>(Key::Count)> from_before_{};
};

}  // namespace vandrel::gui
