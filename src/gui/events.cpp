/*
 * Builds input events, answers queries over a frame's list, and decides how many waiting events
 * one frame may take. The factories all go through make(), which numbers each event. Handlers then
 * mark events consumed, and the key and wheel queries skip those. events_for_one_frame works on
 * the list before that, cutting it where a later event must see the effect of an earlier one.
 */
#include "gui/events.h"

#include <array>
#include <atomic>

namespace vandrel::gui {

namespace {

// Indexed by the value of Key, so the order must follow the enum exactly. A name left out would
// shift all those after it and leave an empty one at the end.
constexpr std::array<std::string_view, static_cast<size_t>(Key::Count)> kKeyNames = {
    "",
    "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp",
    "Escape", "Tab", "Backspace", "Enter", "Space", "Insert", "Delete", "Home", "End", "PageUp", "PageDown",
    "Minus", "Equals", "Plus", "Comma", "Period", "Semicolon", "Slash", "Backslash", "OpenBracket",
    "CloseBracket", "Backtick", "Quote",
    "Num0", "Num1", "Num2", "Num3", "Num4", "Num5", "Num6", "Num7", "Num8", "Num9",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T",
    "U", "V", "W", "X", "Y", "Z",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16",
    "F17", "F18", "F19", "F20",
};

// Starts at 1, so serial 0 marks an Event that did not come from make(). Relaxed order is enough
// because only uniqueness matters.
std::atomic<uint64_t> next_serial{1};

Event make(EventKind kind) {
    Event e;
    e.kind = kind;
    e.serial = next_serial.fetch_add(1, std::memory_order_relaxed);
    return e;
}

}  // namespace

// Ctrl and command count as one primary modifier. With the pattern Ctrl+Z, Ctrl+Shift+Z matches
// too, since extra shift is allowed, so a handler for the shifted chord has to consume it first. A
// plain Z pattern does not match while Ctrl is held.
bool Modifiers::matches_logically(const Modifiers& pattern) const {
    if (pattern.alt && !alt) return false;
    if (pattern.shift && !shift) return false;
    if (pattern.mac_cmd && !mac_cmd) return false;
    const bool want_primary = pattern.ctrl || pattern.command;
    const bool have_primary = ctrl || command;
    return want_primary == have_primary;
}

std::string_view key_name(Key key) {
    const auto i = static_cast<size_t>(key);
    return i < kKeyNames.size() ? kKeyNames[i] : std::string_view{};
}

Key key_from_name(std::string_view name) {
    if (name.empty()) return Key::None;
    for (size_t i = 1; i < kKeyNames.size(); ++i)
        if (kKeyNames[i] == name) return static_cast<Key>(i);
    return Key::None;
}

bool Event::reports_modifiers() const {
    switch (kind) {
    case EventKind::Focus:
    case EventKind::DropFile:
    case EventKind::PointerGone:
    case EventKind::Pinch:
        return false;
    default:
        return true;
    }
}

bool Event::is_keyboard() const {
    switch (kind) {
    case EventKind::Key:
    case EventKind::ModifiersChanged:
    case EventKind::Text:
    case EventKind::ImePreedit:
    case EventKind::ImeCommit:
    case EventKind::Copy:
    case EventKind::Cut:
    case EventKind::Paste:
    case EventKind::ImagePaste:
        return true;
    default:
        return false;
    }
}

Event key_event(Key key, bool pressed, Modifiers mods, bool repeat) {
    Event e = make(EventKind::Key);
    e.key = key;
    e.pressed = pressed;
    e.repeat = repeat;
    e.mods = mods;
    return e;
}

Event text_event(std::string text) {
    Event e = make(EventKind::Text);
    e.text = std::move(text);
    return e;
}

Event pointer_moved(float x, float y) {
    Event e = make(EventKind::PointerMoved);
    e.x = x;
    e.y = y;
    return e;
}

Event pointer_button(PointerButton button, bool pressed, float x, float y, Modifiers mods) {
    Event e = make(EventKind::PointerButton);
    e.button = button;
    e.pressed = pressed;
    e.x = x;
    e.y = y;
    e.mods = mods;
    return e;
}

Event wheel_event(float dx, float dy, Modifiers mods) {
    Event e = make(EventKind::Wheel);
    e.dx = dx;
    e.dy = dy;
    e.mods = mods;
    return e;
}

Event pinch_event(float zoom) {
    Event e = make(EventKind::Pinch);
    e.zoom = zoom;
    return e;
}

Event make_event(EventKind kind) { return make(kind); }

bool Input::consume_key(Modifiers mods, Key key) {
    for (Event& e : events) {
        if (e.consumed || e.kind != EventKind::Key || !e.pressed || e.key != key) continue;
        if (!e.mods.matches_logically(mods)) continue;
        // Takes one press per call; a second press of the key in the same frame needs another
        // call.
        e.consumed = true;
        return true;
    }
    return false;
}

void Input::consume(Event& event) { event.consumed = true; }

bool Input::key_pressed(Key key) const {
    for (const Event& e : events)
        if (!e.consumed && e.kind == EventKind::Key && e.pressed && e.key == key) return true;
    return false;
}

int Input::wheel_event_count() const {
    int n = 0;
    for (const Event& e : events)
        if (!e.consumed && e.kind == EventKind::Wheel) ++n;
    return n;
}

bool is_typing_press(const Event& e) {
    if (e.kind != EventKind::Key || !e.pressed) return false;
    if (e.mods.ctrl || e.mods.command || e.mods.alt || e.mods.mac_cmd) return false;
    // Relies on the enum keeping punctuation, digits and letters together from Minus to Z. Space
    // stands before that range and is tested apart. Shift is not looked at, so shifted characters
    // count as typing.
    return e.key == Key::Space || (e.key >= Key::Minus && e.key <= Key::Z);
}

// Returns the index of the first event that must wait, which is also the number to take now. For
// the presses and texts A, "a", Ctrl+S, the first two set `typed` and the chord at index 2 returns
// 2, so it opens the next frame. Without a backlog the first event never stops the loop, so a
// non-empty list always yields at least 1; with one the answer can be 0 until ImGui catches up.
std::size_t events_for_one_frame(const std::vector<Event>& waiting, FeedBacklog behind) {
    bool typed = false;     // text, or a press that types, is in the frame
    bool acted = false;     // a press that acts (Enter, an arrow, a chord) is in the frame
    bool clicked = false;   // a pointer button went down or up in the frame
    bool own_text = false;  // the next text is the character of that acting press
    // Keys wait for the clicks before them, in the frame or still on their
    // way to ImGui (whose buttons act on the release).
    const auto after_clicks = [&] { return clicked || behind.buttons; };
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        const Event& e = waiting[i];
        switch (e.kind) {
        case EventKind::Key:
            own_text = false;  // a key's character comes before its release
            if (!e.pressed) break;
            if (after_clicks()) return i;
            if (is_typing_press(e)) {
                if (acted || behind.acting_press) return i;
                typed = true;
            } else {
                // Stricter than for typing: an acting press waits for any earlier keyboard input,
                // while typing waits only for earlier acting presses.
                if (typed || acted || behind.keyboard) return i;
                acted = own_text = true;
            }
            break;
        case EventKind::Text:
        case EventKind::ImeCommit:
            // Lets through one text after an acting press. A second one finds `acted` set below
            // and ends the frame.
            if (own_text) {
                own_text = false;
                break;
            }
            if (acted || behind.acting_press || after_clicks()) return i;
            typed = true;
            break;
        // Clipboard requests travel with the press that made them.
        case EventKind::Paste:
        case EventKind::Cut:
        case EventKind::ImagePaste:
            // Never ends the frame itself, but counts as typing, so a later click or acting press
            // waits until the text has changed.
            typed = true;
            break;
        case EventKind::PointerButton:
            // Only keyboard input holds a click back; a press and its release, or several clicks,
            // may share a frame.
            if (typed || acted) return i;
            clicked = true;
            break;
        case EventKind::ModifiersChanged:
            if (clicked) return i;
            break;
        // Pointer motion, wheel and the other kinds neither end a frame nor set a flag.
        default:
            break;
        }
    }
    return waiting.size();
}

std::vector<std::string> Input::dropped_files() const {
    std::vector<std::string> out;
    for (const Event& e : events)
        if (e.kind == EventKind::DropFile) out.push_back(e.text);
    return out;
}

}  // namespace vandrel::gui
