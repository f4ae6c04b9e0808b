// The per-frame input event list: what the window received since the last
// frame, in arrival order, as records every widget reads the same way.
//
// [SECTION] Keys and modifiers
// [SECTION] Events
// [SECTION] The frame's input (consumable events)
//
// A handler that acts on an event consumes it; consumed events are hidden
// from later handlers and never reach Dear ImGui (see imgui_feed.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/image_decode.h"

namespace vandrel::gui {

class PasteTicket;

// ---------------------------------------------------------------------------
// [SECTION] Keys and modifiers
// ---------------------------------------------------------------------------

// Modifier keys held with an event. On Linux Ctrl sets both `ctrl` and
// `command` (the "primary" modifier); `mac_cmd` is never set here.
struct Modifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool mac_cmd = false;
    bool command = false;
    friend bool operator==(const Modifiers&, const Modifiers&) = default;

    static Modifiers none() { return {}; }
    static Modifiers ctrl_only() { return {.ctrl = true, .command = true}; }
    bool any() const { return alt || ctrl || shift || mac_cmd || command; }
    // A shortcut written with `pattern` fires for these modifiers: alt and
    // shift must be held when the pattern has them (extra ones are allowed),
    // while the primary modifier (ctrl/command) must match exactly.
    bool matches_logically(const Modifiers& pattern) const;
};

// Logical (layout-aware) keys: the key the keyboard layout puts under the
// finger, so Ctrl+Z is the key labelled Z on an AZERTY keyboard too.
enum class Key : uint16_t {
    None = 0,
    ArrowDown, ArrowLeft, ArrowRight, ArrowUp,
    Escape, Tab, Backspace, Enter, Space, Insert, Delete, Home, End, PageUp, PageDown,
    Minus, Equals, Plus, Comma, Period, Semicolon, Slash, Backslash, OpenBracket, CloseBracket,
    Backtick, Quote,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20,
    Count,
};

// "A", "Tab", "ArrowUp", "F5", ...; "" for None.
std::string_view key_name(Key key);
// The inverse of key_name (exact); None for unknown names.
Key key_from_name(std::string_view name);

// ---------------------------------------------------------------------------
// [SECTION] Events
// ---------------------------------------------------------------------------

enum class EventKind : uint8_t {
    Key,               // key, pressed, repeat, mods
    ModifiersChanged,  // a modifier key alone went down or up; mods is the new state
    Text,              // typed text (never control characters)
    ImePreedit,        // the input method's composition so far (text, may be empty)
    ImeCommit,         // the input method committed `text`
    Copy,              // the user asked to copy (Ctrl+C, Ctrl+Insert)
    Cut,               // the user asked to cut (Ctrl+X, Shift+Delete)
    Paste,             // the user asked to paste; `text` is the clipboard's text, or `paste` the read under way
    PointerMoved,      // pointer at (x, y) points
    PointerButton,     // button pressed or released at (x, y)
    PointerGone,       // the pointer left the window
    Wheel,             // scroll by (dx, dy) points; dy > 0 scrolls up, dx > 0 right
    Focus,             // the window gained (focused) or lost keyboard focus
    DropFile,          // a file was dropped on the window; `text` is its path
    ImagePaste,        // paste while the clipboard holds a picture and no text; `image`
    Pinch,             // two or more fingers on a touch pad pinched or spread; `zoom`
};

enum class PointerButton : uint8_t { Primary, Secondary, Middle, Extra1, Extra2 };

struct Event {
    EventKind kind = EventKind::Key;
    uint64_t serial = 0;        // arrival number, unique within the process
    double time = 0;            // seconds on the frame clock when the window got it; 0 until the loop stamps it
    Modifiers mods;             // modifiers held when the event arrived
    Key key = Key::None;        // Key
    bool pressed = false;       // Key, PointerButton
    bool repeat = false;        // Key: auto-repeat of a held key
    std::string text;           // Text, Ime*, Paste, DropFile
    std::shared_ptr<const EncodedImage> image;  // ImagePaste (shared: event lists are copied)
    std::shared_ptr<PasteTicket> paste;          // Paste whose clipboard read is under way (text then empty)
    float x = 0, y = 0;         // Pointer*: position in points
    PointerButton button = PointerButton::Primary;
    float dx = 0, dy = 0;       // Wheel: points
    float zoom = 1;             // Pinch: factor of this motion (above 1 spreads)
    bool focused = false;       // Focus
    bool consumed = false;      // a handler took it

    // True for the events Dear ImGui gets only after the frame's handlers
    // had their chance to consume them (keyboard and text input).
    bool is_keyboard() const;
    // True for the events whose `mods` are those held when they came (not
    // for focus, drops, the pointer leaving or a pinch).
    bool reports_modifiers() const;
};

// Factories used by the translator, the automation driver and tests.
Event key_event(Key key, bool pressed, Modifiers mods = {}, bool repeat = false);
Event text_event(std::string text);
Event pointer_moved(float x, float y);
Event pointer_button(PointerButton button, bool pressed, float x, float y, Modifiers mods = {});
Event wheel_event(float dx, float dy, Modifiers mods = {});
Event pinch_event(float zoom);
// Any other kind, with a fresh serial and default fields.
Event make_event(EventKind kind);

// A press that only types its character (the text event that follows does
// the work): a plain or shifted letter, digit, punctuation key or Space.
bool is_typing_press(const Event& e);

// What Dear ImGui has not yet taken of earlier frames' input.
struct FeedBacklog {
    bool keyboard = false;      // key presses or text
    bool acting_press = false;  // a press that is no typing (Enter, Escape, Tab, a chord)
    bool buttons = false;       // pointer buttons going down or up
};

// How many of the waiting events belong in the next frame. Each event must
// act on the state the ones before it left, while shortcuts run before the
// widgets read their input, a widget reads a frame's clicks before its keys,
// and ImGui's fields see keyboard input a frame late. So a frame holds
// typing, or one acting press (Enter, an arrow, Escape, a chord, a function
// key; with its own character and its clipboard request), or clicks, and
// what comes after waits for the next frame: Ctrl+S right after typing saves
// the typed text, text after Ctrl+G goes into the field Ctrl+G opened, keys
// typed before a click go in where they were typed, and Shift pressed right
// after a click makes no Shift+click of it. With a `behind` backlog
// the keyboard waits for ImGui: an acting press for earlier keys (Enter acts
// on the text typed into a field just before it), any key for an earlier
// acting press (text typed after the Enter that closes a prompt goes where
// the prompt's answer puts the keyboard) and for clicks.
std::size_t events_for_one_frame(const std::vector<Event>& waiting, FeedBacklog behind = {});

// ---------------------------------------------------------------------------
// [SECTION] The frame's input (consumable events)
// ---------------------------------------------------------------------------

struct Vec2 {
    float x = 0, y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

class Input {
public:
    std::vector<Event> events;     // this frame's events, in arrival order
    double time = 0;               // seconds since the window opened (the frame's clock)
    Modifiers modifiers;           // modifiers held at the end of the event list
    Vec2 screen_size;              // inner window size in points
    float pixels_per_point = 1.0f;
    bool files_hovering = false;   // a drag with files is over the window (X11 only)

    // Consumes the first unconsumed press of `key` whose modifiers match
    // `mods` logically (auto-repeats count); true when one was found.
    bool consume_key(Modifiers mods, Key key);
    // Marks one of `events` consumed.
    void consume(Event& event);
    // An unconsumed press of `key` (any modifiers) is in this frame's events.
    bool key_pressed(Key key) const;
    // Number of unconsumed wheel events this frame.
    int wheel_event_count() const;
    // Paths dropped on the window this frame, in order.
    std::vector<std::string> dropped_files() const;
};

}  // namespace vandrel::gui
