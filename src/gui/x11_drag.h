// X11's drag-and-drop messages (XdndEnter, XdndPosition, XdndLeave,
// XdndDrop) read from SDL's window-manager events, kept apart from the rest
// of the input code because Xlib's headers define names like None.
#pragma once

#include <functional>
#include <optional>
#include <string>

union SDL_Event;

namespace vandrel::gui {

using AtomNamer = std::function<std::string(void* display, unsigned long atom)>;

// True for XdndEnter and XdndPosition, false for XdndLeave and XdndDrop,
// none for any other event. `namer` names the message's atom (empty
// function: Xlib's XGetAtomName).
std::optional<bool> xdnd_hovering(const SDL_Event& ev, const AtomNamer& namer);

}  // namespace vandrel::gui
