// How the waiting input events are cut into frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/events.h"

namespace vandrel::gui {
namespace {

Modifiers ctrl() { return Modifiers::ctrl_only(); }

TEST(EventsForOneFrame, AChordAfterTypingWaitsForTheNextFrame) {
    Modifiers alt;
    alt.alt = true;
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::size_t want;
    };
    const Case cases[] = {
        {"empty", {}, 0},
        {"typing only", {text_event("a"), key_event(Key::Enter, true), text_event("b")}, 3},
        {"a chord first", {key_event(Key::S, true, ctrl()), text_event("a")}, 2},
        {"text then Ctrl+S", {text_event("e"), make_event(EventKind::ModifiersChanged), key_event(Key::S, true, ctrl())}, 2},
        {"Backspace then Ctrl+S", {key_event(Key::Backspace, true), key_event(Key::S, true, ctrl())}, 1},
        {"text then Alt chord", {text_event("x"), key_event(Key::F, true, alt)}, 1},
        {"text then F8", {text_event("x"), key_event(Key::F8, true)}, 1},
        {"a release is no chord", {text_event("x"), key_event(Key::S, false, ctrl())}, 2},
        {"pointer then chord", {pointer_moved(1, 2), key_event(Key::S, true, ctrl())}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(events_for_one_frame(c.events), c.want) << c.name;
}

}  // namespace
}  // namespace vandrel::gui
