// A key held down while the keys change hands repeats for nobody until it is
// released; keys pressed afresh, and keys held with no hand-over, repeat.
#include "gui/held_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace vandrel::gui {
namespace {

Input frame_of(std::vector<Event> events) {
    Input input;
    input.events = std::move(events);
    return input;
}

Event repeat_of(Key key) { return key_event(key, true, {}, true); }

TEST(HeldKeys, RepeatsAfterAHandOverAreDroppedWithTheirTextUntilTheRelease) {
    HeldKeys held;
    Input press = frame_of({key_event(Key::Space, true), text_event(" "), key_event(Key::Enter, true)});
    EXPECT_EQ(held.filter(press), 0);
    held.hand_over();

    Input repeats = frame_of({repeat_of(Key::Space), text_event(" "), repeat_of(Key::Enter), repeat_of(Key::Enter)});
    EXPECT_EQ(held.filter(repeats), 3);
    for (const Event& e : repeats.events) EXPECT_TRUE(e.consumed) << key_name(e.key) << " " << e.text;

    // Released and pressed again: a fresh press, and its repeats count.
    Input again = frame_of({key_event(Key::Enter, false), key_event(Key::Enter, true), repeat_of(Key::Enter),
                            repeat_of(Key::Space), text_event(" ")});
    EXPECT_EQ(held.filter(again), 1);
    EXPECT_FALSE(again.events[1].consumed);
    EXPECT_FALSE(again.events[2].consumed);
    EXPECT_TRUE(again.events[3].consumed);
    EXPECT_TRUE(again.events[4].consumed);
}

TEST(HeldKeys, WithoutAHandOverOrForKeysPressedAfterItRepeatsPass) {
    HeldKeys held;
    Input first = frame_of({key_event(Key::ArrowDown, true), repeat_of(Key::ArrowDown)});
    EXPECT_EQ(held.filter(first), 0);
    EXPECT_FALSE(first.events[1].consumed);

    // Nothing is down at the hand-over: a key pressed after it repeats.
    Input up = frame_of({key_event(Key::ArrowDown, false)});
    held.filter(up);
    held.hand_over();
    Input later = frame_of({key_event(Key::Enter, true), repeat_of(Key::Enter)});
    EXPECT_EQ(held.filter(later), 0);
    EXPECT_FALSE(later.events[1].consumed);
    EXPECT_TRUE(held.down(Key::Enter));
    EXPECT_FALSE(held.down(Key::ArrowDown));
}

}  // namespace
}  // namespace vandrel::gui
