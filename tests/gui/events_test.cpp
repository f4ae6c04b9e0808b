// How the waiting input events are cut into frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/events.h"

namespace vandrel::gui {
namespace {

// Checks how many waiting events events_for_one_frame lets into the next frame, counted from the
// front of the list. Each table row gives events in order of arrival, what ImGui has still to take
// from earlier frames, and the expected count; the events past that count wait. The rows cover
// acting presses such as Enter, arrows and chords, the split between keys and clicks, and the
// effect of each kind of backlog.
Modifiers ctrl() { return Modifiers::ctrl_only(); }

// A cut lets one frame's result, such as focus moved by a click, take hold before the keys that
// follow are handled.
TEST(EventsForOneFrame, EachActingPressAndEachRunOfClicksGetsAFrameOfItsOwn) {
    Modifiers alt;
    alt.alt = true;
    Modifiers shift;
    shift.shift = true;
    Event paste = make_event(EventKind::Paste);
    paste.text = "p";
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::size_t want;
        // Empty by default, so a row that leaves it out describes ImGui with nothing left to take.
        FeedBacklog behind = {};
    };
    // A keyboard backlog holds acting presses but lets typing through; with an acting press in it,
    // typing waits too while clicks pass; a button backlog holds keys and lets pointer events
    // pass. So a pointer move followed by Enter counts 1 under typing_behind, where a move
    // followed by Ctrl+S with no backlog counts 2.
    const FeedBacklog typing_behind{.keyboard = true};
    const FeedBacklog press_behind{.keyboard = true, .acting_press = true};
    const FeedBacklog buttons_behind{.buttons = true};
    const Event down = pointer_button(PointerButton::Primary, true, 5, 50);
    const Event up = pointer_button(PointerButton::Primary, false, 5, 50);
    // Text right after a chord can belong to it: Alt+; keeps its ";" and the "x" waits, giving 2.
    // After Ctrl+G is pressed and released, "4" is new typing, so the count is again 2 and "4"
    // waits. A count of 0 means that nothing may go in yet, or that nothing was waiting.
    const Case cases[] = {
        {"empty", {}, 0},
        {"typing with the keys that type it",
         {key_event(Key::A, true), text_event("a"), key_event(Key::A, false), key_event(Key::Num1, true, shift),
          text_event("!"), key_event(Key::Space, true), text_event(" ")},
         7},
        {"Enter after typing waits", {text_event("a"), key_event(Key::Enter, true), text_event("b")}, 1},
        {"text after a chord waits", {key_event(Key::G, true, ctrl()), key_event(Key::G, false, ctrl()), text_event("4")}, 2},
        {"a chord keeps its own character", {key_event(Key::Semicolon, true, alt), text_event(";"), text_event("x")}, 2},
        {"a chord keeps its clipboard request", {key_event(Key::V, true, ctrl()), paste, key_event(Key::Enter, true)}, 2},
        {"text then Ctrl+S", {text_event("e"), make_event(EventKind::ModifiersChanged), key_event(Key::S, true, ctrl())}, 2},
        {"two acting presses", {key_event(Key::ArrowDown, true), key_event(Key::ArrowDown, true)}, 1},
        {"a typing press after an acting one", {key_event(Key::A, true, ctrl()), key_event(Key::A, false, ctrl()), key_event(Key::B, true)}, 2},
        {"text then F8", {text_event("x"), key_event(Key::F8, true)}, 1},
        {"a release is no press", {text_event("x"), key_event(Key::S, false, ctrl())}, 2},
        {"pointer then chord", {pointer_moved(1, 2), key_event(Key::S, true, ctrl())}, 2},
        {"ImGui behind: typing goes on", {text_event("x"), key_event(Key::Enter, true)}, 1, typing_behind},
        {"ImGui behind: an acting press waits", {pointer_moved(1, 2), key_event(Key::Enter, true)}, 1, typing_behind},
        // Text typed on after the Enter that closes a prompt goes where the
        // prompt's answer puts the keyboard, once ImGui has taken the Enter.
        {"ImGui behind with an acting press: typing waits",
         {pointer_moved(1, 2), key_event(Key::A, true), text_event("a")}, 1, press_behind},
        {"ImGui behind with an acting press: a click goes on", {down, up}, 2, press_behind},
        // Keys typed before a click go in where they were typed.
        {"a click after typing waits", {key_event(Key::A, true), text_event("a"), pointer_moved(5, 50), down, up}, 3},
        {"a click after an acting press waits", {key_event(Key::Enter, true), down}, 1},
        {"keys after a click wait", {pointer_moved(5, 50), down, up, key_event(Key::A, true), text_event("a")}, 3},
        {"text after a click waits", {down, text_event("a")}, 1},
        {"a release after typing waits", {text_event("a"), up}, 1},
        {"a wheel turn after typing goes on", {text_event("a"), wheel_event(0, 10)}, 2},
        {"Shift after a click waits", {down, up, make_event(EventKind::ModifiersChanged), key_event(Key::B, true, shift)}, 2},
        {"Shift before a click goes on", {make_event(EventKind::ModifiersChanged), down, up}, 3},
        {"ImGui behind on buttons: keys wait", {key_event(Key::A, true), text_event("a")}, 0, buttons_behind},
        {"ImGui behind on buttons: pointer events go on", {pointer_moved(1, 2), down}, 2, buttons_behind},
    };
    // EXPECT, not ASSERT, so one failing row does not hide the rest; the row's name tells which
    // one failed.
    for (const Case& c : cases) EXPECT_EQ(events_for_one_frame(c.events, c.behind), c.want) << c.name;
}

}  // namespace
}  // namespace vandrel::gui
