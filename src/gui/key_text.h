// The text a key press typed, for handlers that took the press: a key that
// ran a shortcut or a binding must not also type its character.
#pragma once

#include "gui/events.h"

namespace vandrel::gui {

// Consumes the first Text event after `press` (one of `input.events`) that
// comes before the next key press: the character the window layer reported
// for that same press. Nothing when `press` is not in the list.
void consume_text_of(Input& input, const Event& press);

}  // namespace vandrel::gui
