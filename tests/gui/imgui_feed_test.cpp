// The events of one frame reach Dear ImGui 1.86 one change per key a frame,
// consumed keys never reach it, and a custom widget's focus hides the keyboard.
#include "gui/imgui_feed.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

#include "gui/focus.h"
#include "support/fed_imgui.h"

namespace vandrel::gui {
namespace {

// Each test puts a burst of events into one frame, then runs frames with no new events and watches
// what ImGui reports. Key and text results are looked for in those later frames, because keys are
// held until the frame's own code has had its chance to consume them.
class HeadlessImGui : public test::FedImGui {
protected:
    // Passes the event list itself rather than a copy made here, so a callback that consumes a key
    // from the same Input affects what is fed on. keyboard_taken covers this one frame only.
    template <class F>
    void frame(Input& input, F&& during, bool keyboard_taken = false) {
        fed_frame(input.events, during, keyboard_taken);
    }
    void frame(Input& input) {
        frame(input, [] {});
    }
};

TEST_F(HeadlessImGui, FivePressesInOneFrameAreFiveEventsAndFivePressesForImGui) {
    Input input;
    const Key keys[] = {Key::A, Key::B, Key::A, Key::A, Key::C};
    for (Key k : keys) {
        input.events.push_back(key_event(k, true));
        input.events.push_back(key_event(k, false));
    }
    // The frame's list keeps all ten, in arrival order.
    ASSERT_EQ(input.events.size(), 10u);
    // Presses sit at even places and their releases right after: i = 2 checks events 4 and 5, the
    // second A.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(input.events[2 * i].key, keys[i]);
        EXPECT_TRUE(input.events[2 * i].pressed);
        EXPECT_FALSE(input.events[2 * i + 1].pressed);
    }
    std::vector<Key> seen;
    frame(input);
    Input empty;
    // Runs until the feed has drained; the cap of 40 makes a feed that never drains fail the check
    // below instead of hanging.
    for (int i = 0; i < 40 && feed.has_pending(); ++i) {
        frame(empty, [&] {
            // With repeat off, IsKeyPressed is true only in the frame the key goes down, so A
            // counts three times only if ImGui saw it go up between presses.
            for (Key k : {Key::A, Key::B, Key::C})
                if (ImGui::IsKeyPressed(static_cast<int>(k), false)) seen.push_back(k);
        });
    }
    EXPECT_FALSE(feed.has_pending());
    EXPECT_EQ(seen, std::vector<Key>(std::begin(keys), std::end(keys)));
    // The last release must arrive too, or A would stay held for ImGui.
    EXPECT_FALSE(ImGui::GetIO().KeysDown[static_cast<int>(Key::A)]);
}

TEST_F(HeadlessImGui, ConsumedCtrlTabNeverReachesImGui) {
    // Even with ImGui's keyboard navigation on, which would start its
    // Ctrl+Tab window switcher.
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    Input input;
    const Modifiers ctrl = Modifiers::ctrl_only();
    Event mod = make_event(EventKind::ModifiersChanged);
    mod.mods = ctrl;
    input.events.push_back(mod);
    input.events.push_back(key_event(Key::Tab, true, ctrl));
    input.events.push_back(key_event(Key::Tab, false, ctrl));
    bool fired = false;
    bool tab_seen = false;
    // Consuming happens inside the frame that brought the press, before its keys are passed on; a
    // call in a later frame would be too late.
    frame(input, [&] { fired = input.consume_key(ctrl, Key::Tab); });
    EXPECT_TRUE(fired);
    EXPECT_FALSE(input.consume_key(ctrl, Key::Tab)) << "one press fires one handler";
    Input empty;
    // Several frames, so that a Tab merely delayed by the feed would be caught as well.
    for (int i = 0; i < 5; ++i) {
        frame(empty, [&] {
            tab_seen |= ImGui::IsKeyDown(static_cast<int>(Key::Tab));
            tab_seen |= GImGui->NavWindowingTarget != nullptr;
        });
    }
    EXPECT_FALSE(tab_seen);
    // No event released Ctrl, so it is still down after all these frames.
    EXPECT_TRUE(ImGui::GetIO().KeyCtrl) << "the modifier itself still reaches ImGui";
}

// Counterpart of the test above: a feed that dropped every Tab would pass that one but fails here.
TEST_F(HeadlessImGui, UnconsumedTabDoesReachImGui) {
    Input input;
    input.events.push_back(key_event(Key::Tab, true));
    input.events.push_back(key_event(Key::Tab, false));
    frame(input);
    bool seen = false;
    Input empty;
    for (int i = 0; i < 3; ++i) frame(empty, [&] { seen |= ImGui::IsKeyPressed(static_cast<int>(Key::Tab), false); });
    EXPECT_TRUE(seen);
}

TEST_F(HeadlessImGui, CustomWidgetFocusHidesKeysAndTextButLetsHeldKeysGoUp) {
    Input held;
    held.events.push_back(key_event(Key::ArrowDown, true));
    frame(held);
    Input none;
    // The press was queued by the frame before; this one lets ImGui take it, so the arrow is
    // really held before the focus changes.
    frame(none);
    ASSERT_TRUE(ImGui::GetIO().KeysDown[static_cast<int>(Key::ArrowDown)]);

    Input input;
    input.events.push_back(key_event(Key::Escape, true));
    input.events.push_back(text_event("x"));
    input.events.push_back(key_event(Key::ArrowDown, false));
    // The keyboard is taken for this frame only. The frames after it run with it free, so Escape
    // or text that was postponed rather than dropped would show up there.
    frame(input, [] {}, /*keyboard_taken=*/true);
    bool escape = false;
    int chars = 0;
    for (int i = 0; i < 3; ++i)
        frame(none, [&] {
            escape |= ImGui::IsKeyDown(static_cast<int>(Key::Escape));
            chars += ImGui::GetIO().InputQueueCharacters.Size;
        });
    EXPECT_FALSE(escape);
    EXPECT_EQ(chars, 0);
    // A release withheld here would leave the arrow stuck down in ImGui.
    EXPECT_FALSE(ImGui::GetIO().KeysDown[static_cast<int>(Key::ArrowDown)]);
}

TEST_F(HeadlessImGui, ClickWithinOneFrameIsAClickForImGui) {
    Input input;
    input.events.push_back(pointer_moved(10, 10));
    input.events.push_back(pointer_button(PointerButton::Primary, true, 10, 10));
    input.events.push_back(pointer_button(PointerButton::Primary, false, 10, 10));
    bool clicked = false, released = false;
    // The click is looked for in the very frame that brought the events, unlike keys. ImGui 1.86
    // reads button state once a frame, so a press and release applied together would cancel out;
    // the release has to follow in a later frame.
    frame(input, [&] { clicked |= ImGui::IsMouseClicked(0); });
    Input none;
    for (int i = 0; i < 3; ++i) frame(none, [&] { released |= ImGui::IsMouseReleased(0); });
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(released);
    EXPECT_EQ(ImGui::GetIO().MousePos.x, 10.0f);
}

TEST_F(HeadlessImGui, AMoveAfterAReleaseWaitsForTheNextFrame) {
    Input input;
    input.events.push_back(pointer_moved(10, 10));
    input.events.push_back(pointer_button(PointerButton::Middle, true, 10, 10));
    input.events.push_back(pointer_button(PointerButton::Middle, false, 10, 10));
    input.events.push_back(pointer_moved(300, 300));
    // Stores the pointer position for each release, so the size check also catches a release
    // reported twice.
    std::vector<ImVec2> released_at;
    auto watch = [&] {
        if (ImGui::IsMouseReleased(2)) released_at.push_back(ImGui::GetIO().MousePos);
    };
    frame(input, watch);
    Input none;
    for (int i = 0; i < 3; ++i) frame(none, watch);
    ASSERT_EQ(released_at.size(), 1u);
    EXPECT_EQ(released_at[0].x, 10.0f) << "the release happened on the button's own spot";
    EXPECT_EQ(ImGui::GetIO().MousePos.x, 300.0f) << "and the move came after it";
}

TEST_F(HeadlessImGui, TextKeepsItsOrderAcrossKeyChanges) {
    Input input;
    input.events.push_back(text_event("a"));
    input.events.push_back(key_event(Key::Backspace, true));
    input.events.push_back(key_event(Key::Backspace, false));
    input.events.push_back(key_event(Key::Backspace, true));
    input.events.push_back(text_event("b"));
    frame(input);
    std::vector<std::pair<int, bool>> order;  // (char or -1 for backspace, ...)
    Input none;
    for (int i = 0; i < 5; ++i)
        frame(none, [&] {
            // Characters are recorded before the key within each frame, whatever their arrival
            // order. That is why 'b', typed after the second press, comes before that press's -1
            // below: the frames give 'a', -1, then 'b', -1.
            for (ImWchar c : ImGui::GetIO().InputQueueCharacters) order.push_back({c, false});
            if (ImGui::IsKeyPressed(static_cast<int>(Key::Backspace), false)) order.push_back({-1, true});
        });
    // "a" and the first press come together; the second press waits a frame,
    // and "b" (after it) waits with it.
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0].first, 'a');
    EXPECT_EQ(order[1].first, -1);
    EXPECT_EQ(order[2].first, 'b');
    EXPECT_EQ(order[3].first, -1);
}

// Ctrl+A as xdotool sends it (Ctrl goes up before A), then typing: ImGui
// sees A down with Ctrl held in one frame, and the typed text only in a
// later one, after Ctrl went up (its fields take a frame's text first).
TEST_F(HeadlessImGui, AChordKeepsItsModifiersForItsFrameAndTextAfterItWaits) {
    Modifiers ctrl = Modifiers::ctrl_only();
    Event ctrl_up = make_event(EventKind::ModifiersChanged);
    Input input;
    // Ctrl's release lies between A's press and release, so applying the whole list at once would
    // lose the chord.
    input.events = {key_event(Key::A, true, ctrl), ctrl_up, key_event(Key::A, false), text_event("4")};
    frame(input);
    struct Seen {
        bool a = false, ctrl = false;
        int chars = 0;
    };
    std::vector<Seen> seen;
    Input none;
    for (int i = 0; i < 3; ++i)
        frame(none, [&] {
            const ImGuiIO& io = ImGui::GetIO();
            seen.push_back({ImGui::IsKeyPressed(static_cast<int>(Key::A), false), io.KeyCtrl, io.InputQueueCharacters.Size});
        });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].a && seen[0].ctrl) << "Ctrl+A arrived as a plain A";
    EXPECT_EQ(seen[0].chars, 0);
    EXPECT_FALSE(seen[1].ctrl);
    // The first frame had no text, so the single "4" came in the second or third; which of them is
    // left open.
    EXPECT_EQ(seen[0].chars + seen[1].chars + seen[2].chars, 1);
}

}  // namespace
}  // namespace vandrel::gui
