// A key held down while the keys change hands repeats for nobody until it is
// released; keys pressed afresh, and keys held with no hand-over, repeat.
#include "gui/held_keys.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/sdl_input.h"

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

SDL_Event sdl_key(SDL_Keycode sym, SDL_Scancode sc, Uint16 mod, bool repeat) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

// A clipboard chord held across a hand-over: the window's translator makes
// each repeat a copy, cut or paste beside its key, and those go with the
// repeat; the chord pressed afresh acts again.
TEST(HeldKeys, ARepeatDroppedTakesTheCopyCutOrPasteItsChordAskedFor) {
    struct Case {
        const char* name;
        SDL_Keycode sym;
        SDL_Scancode sc;
        Uint16 mod;
        EventKind request;
    } cases[] = {
        {"ctrl+v", 'v', SDL_SCANCODE_V, KMOD_LCTRL, EventKind::Paste},
        {"ctrl+x", 'x', SDL_SCANCODE_X, KMOD_LCTRL, EventKind::Cut},
        {"ctrl+c", 'c', SDL_SCANCODE_C, KMOD_LCTRL, EventKind::Copy},
        {"ctrl+insert", SDLK_INSERT, SDL_SCANCODE_INSERT, KMOD_LCTRL, EventKind::Copy},
        {"shift+insert", SDLK_INSERT, SDL_SCANCODE_INSERT, KMOD_LSHIFT, EventKind::Paste},
        {"shift+delete", SDLK_DELETE, SDL_SCANCODE_DELETE, KMOD_LSHIFT, EventKind::Cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SdlTranslator translator([] { return std::string("pasted"); });
        HeldKeys held;
        Input press;
        translator.translate(sdl_key(c.sym, c.sc, c.mod, false), press.events);
        held.filter(press);
        held.hand_over();

        Input repeats;
        translator.translate(sdl_key(c.sym, c.sc, c.mod, true), repeats.events);
        translator.translate(sdl_key(c.sym, c.sc, c.mod, true), repeats.events);
        ASSERT_EQ(repeats.events.size(), 4u);
        EXPECT_EQ(repeats.events[1].kind, c.request);
        EXPECT_EQ(held.filter(repeats), 2);
        for (const Event& e : repeats.events) EXPECT_TRUE(e.consumed) << static_cast<int>(e.kind);

        // Pressed afresh after its release: it acts.
        Input again;
        SDL_Event up = sdl_key(c.sym, c.sc, c.mod, false);
        up.type = SDL_KEYUP;
        translator.translate(up, again.events);
        translator.translate(sdl_key(c.sym, c.sc, c.mod, false), again.events);
        EXPECT_EQ(held.filter(again), 0);
        for (const Event& e : again.events) EXPECT_FALSE(e.consumed) << static_cast<int>(e.kind);
    }
}

// A repeat that asks for nothing leaves the next key's request alone.
TEST(HeldKeys, ARepeatLeavesTheNextKeysRequest) {
    HeldKeys held;
    Input press = frame_of({key_event(Key::Enter, true)});
    held.filter(press);
    held.hand_over();
    Event paste = make_event(EventKind::Paste);
    paste.text = "pasted";
    Input frame = frame_of({repeat_of(Key::Enter), key_event(Key::V, true, {.ctrl = true, .command = true}), paste});
    EXPECT_EQ(held.filter(frame), 1);
    EXPECT_TRUE(frame.events[0].consumed);
    EXPECT_FALSE(frame.events[1].consumed);
    EXPECT_FALSE(frame.events[2].consumed);
}

}  // namespace
}  // namespace vandrel::gui
