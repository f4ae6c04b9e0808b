// SDL events become the frame's input events: layout-aware keys, exact
// modifiers, clipboard requests, IME commits, wheel in points, order kept.
#include "gui/sdl_input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>

namespace vandrel::gui {
namespace {

// Feeds hand-built SDL events through SdlTranslator and checks the events it appends, then checks
// how Input hands key presses to shortcuts. Each translator test keeps one translator and one
// output vector for all its calls, because a result can depend on earlier events: a held modifier,
// an open composition, the last key pressed. The order of the translate calls is therefore part of
// what is tested. Expected indexes count output events, not SDL events, since one SDL event may
// give none, one or two.
SDL_Event key(Uint32 type, SDL_Keycode sym, SDL_Scancode sc, Uint16 mod, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

// The two event types keep their text in different members of the union, so the type decides which
// array is filled; a type other than SDL_TEXTINPUT is filled as an editing event. The copy stops
// one byte short of the array to leave room for the terminator.
SDL_Event text(Uint32 type, const char* s) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_TEXTINPUT) std::strncpy(e.text.text, s, sizeof e.text.text - 1);
    else std::strncpy(e.edit.text, s, sizeof e.edit.text - 1);
    return e;
}

TEST(KeyFromSdl, LayoutDecidesAndScanCodeIsTheFallback) {
    struct Case {
        SDL_Keycode sym;
        SDL_Scancode sc;
        Key want;
    };
    // The first rows make symbol and scan code disagree on purpose: if the scan code were asked
    // first, 'a' on SDL_SCANCODE_Q would give Q. In the 0x441 and 0xE9 rows the symbol names no
    // Key, so the position decides.
    const Case cases[] = {
        {'a', SDL_SCANCODE_Q, Key::A},             // AZERTY: the key labelled A
        {'z', SDL_SCANCODE_W, Key::Z},
        {0x441, SDL_SCANCODE_C, Key::C},           // Cyrillic "с": its place
        {0xE9, SDL_SCANCODE_2, Key::Num2},         // French "é" on the 2 key
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, Key::Enter},
        {SDLK_F13, SDL_SCANCODE_F13, Key::F13},
        {SDLK_TAB, SDL_SCANCODE_TAB, Key::Tab},
        {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, Key::None},
    };
    // The symbol is printed on failure because it tells which row failed; EXPECT lets the
    // remaining rows run.
    for (const Case& c : cases) EXPECT_EQ(key_from_sdl(c.sym, c.sc), c.want) << c.sym;
}

TEST(SdlTranslator, ModifiersAreExactAndCtrlIsAlsoCommand) {
    SdlTranslator t([] { return std::string(); });
    std::vector<Event> out;
    // A modifier key by itself gives ModifiersChanged and no Key event.
    t.translate(key(SDL_KEYDOWN, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL), out);
    t.translate(key(SDL_KEYDOWN, 's', SDL_SCANCODE_S, KMOD_LCTRL | KMOD_LSHIFT), out);
    t.translate(key(SDL_KEYDOWN, 's', SDL_SCANCODE_S, KMOD_LCTRL | KMOD_LSHIFT, true), out);
    // The mod field holds the state after the release, so KMOD_NONE here must come out as empty
    // Modifiers.
    t.translate(key(SDL_KEYUP, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_NONE), out);
    // ASSERT, because the checks below index into the vector and must not run on a shorter one.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].kind, EventKind::ModifiersChanged);
    EXPECT_EQ(out[0].mods, Modifiers::ctrl_only());
    EXPECT_EQ(out[1].kind, EventKind::Key);
    EXPECT_EQ(out[1].key, Key::S);
    // One held Ctrl sets both ctrl and command, and Shift is kept beside them, so the whole set is
    // compared and not single flags.
    EXPECT_EQ(out[1].mods, (Modifiers{.ctrl = true, .shift = true, .command = true}));
    EXPECT_FALSE(out[1].repeat);
    EXPECT_TRUE(out[2].repeat);
    EXPECT_EQ(out[3].kind, EventKind::ModifiersChanged);
    EXPECT_EQ(out[3].mods, Modifiers{});
    // Serials must rise with the output order, both from a modifier change to a key and from a key
    // to a modifier change.
    EXPECT_LT(out[0].serial, out[1].serial);
    EXPECT_LT(out[2].serial, out[3].serial);
}

// Keys typed by a program come close enough for SDL to take a release
// followed by a later press of the same key for an autorepeat: the release
// is dropped and the press comes as a repeat. After another key went down
// it is a fresh press with its release first (an autorepeat of a held key
// ends when another key goes down); a repeat right after its own press,
// and one across a Shift, stays a repeat.
TEST(SdlTranslator, ARepeatAfterAnotherKeyIsAPressWhoseReleaseWasLost) {
    SdlTranslator t([] { return std::string(); });
    std::vector<Event> out;
    t.translate(key(SDL_KEYDOWN, 'd', SDL_SCANCODE_D, KMOD_NONE), out);  // its release lost
    t.translate(key(SDL_KEYDOWN, 'e', SDL_SCANCODE_E, KMOD_NONE), out);
    t.translate(key(SDL_KEYUP, 'e', SDL_SCANCODE_E, KMOD_NONE), out);
    // SDL calls this a repeat, but E went down since D's press, so this one event must give two:
    // D's missing release, then a fresh press.
    t.translate(key(SDL_KEYDOWN, 'd', SDL_SCANCODE_D, KMOD_NONE, true), out);
    // D is now the last key pressed, so the same SDL event stays a repeat and no release is made
    // up.
    t.translate(key(SDL_KEYDOWN, 'd', SDL_SCANCODE_D, KMOD_NONE, true), out);
    // Shift gives ModifiersChanged and does not count as another key going down; otherwise the
    // next D would be split into a release and a press.
    t.translate(key(SDL_KEYDOWN, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), out);
    t.translate(key(SDL_KEYDOWN, 'd', SDL_SCANCODE_D, KMOD_LSHIFT, true), out);
    struct Want {
        Key key;
        bool pressed;
        bool repeat;
    };
    // Seven SDL events give eight entries, because the first flagged D becomes a release and a
    // press. Key::None stands for the ModifiersChanged entry, whose key fields are not compared.
    const std::vector<Want> want{{Key::D, true, false}, {Key::E, true, false}, {Key::E, false, false},
                                 {Key::D, false, false}, {Key::D, true, false}, {Key::D, true, true},
                                 {Key::None, false, false}, {Key::D, true, true}};
    ASSERT_EQ(out.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (want[i].key == Key::None) {
            EXPECT_EQ(out[i].kind, EventKind::ModifiersChanged) << i;
            continue;
        }
        EXPECT_EQ(out[i].kind, EventKind::Key) << i;
        EXPECT_EQ(out[i].key, want[i].key) << i;
        EXPECT_EQ(out[i].pressed, want[i].pressed) << i;
        EXPECT_EQ(out[i].repeat, want[i].repeat) << i;
    }
}

TEST(SdlTranslator, ClipboardRequestsFollowTheirKey) {
    // The callback stands in for the system clipboard; its string must arrive as the text of a
    // Paste event.
    SdlTranslator t([] { return std::string("pasted"); });
    std::vector<Event> out;
    t.translate(key(SDL_KEYDOWN, 'c', SDL_SCANCODE_C, KMOD_LCTRL), out);
    // The right Ctrl key has to work like the left one.
    t.translate(key(SDL_KEYDOWN, 'x', SDL_SCANCODE_X, KMOD_RCTRL), out);
    t.translate(key(SDL_KEYDOWN, 'v', SDL_SCANCODE_V, KMOD_LCTRL), out);
    t.translate(key(SDL_KEYDOWN, SDLK_INSERT, SDL_SCANCODE_INSERT, KMOD_LSHIFT), out);
    t.translate(key(SDL_KEYDOWN, 'c', SDL_SCANCODE_C, KMOD_LCTRL | KMOD_LSHIFT), out);  // no copy
    std::vector<EventKind> kinds;
    for (const Event& e : out) kinds.push_back(e.kind);
    // Five presses give nine events: four bring a request directly after their own key, while
    // Ctrl+Shift+C brings its key alone.
    EXPECT_EQ(kinds, (std::vector<EventKind>{EventKind::Key, EventKind::Copy, EventKind::Key, EventKind::Cut,
                                             EventKind::Key, EventKind::Paste, EventKind::Key, EventKind::Paste,
                                             EventKind::Key}));
    // Index 5 is the Paste that follows the Ctrl+V key.
    EXPECT_EQ(out[5].text, "pasted");
}

// While a terminal has the keyboard, Ctrl+Shift+C and Ctrl+Shift+V copy and
// paste through the same requests; Alt added makes them plain chords again.
TEST(SdlTranslator, TerminalChordsBringCopyAndPaste) {
    SdlTranslator t([] { return std::string("pasted"); });
    // This flag is the only difference from the test above, where Ctrl+Shift+C gave no Copy.
    t.terminal_clipboard_chords = true;
    std::vector<Event> out;
    t.translate(key(SDL_KEYDOWN, 'c', SDL_SCANCODE_C, KMOD_LCTRL | KMOD_LSHIFT), out);
    t.translate(key(SDL_KEYDOWN, 'v', SDL_SCANCODE_V, KMOD_LCTRL | KMOD_LSHIFT), out);
    t.translate(key(SDL_KEYDOWN, 'v', SDL_SCANCODE_V, KMOD_LCTRL | KMOD_LSHIFT | KMOD_LALT), out);
    // The flag adds no cut: Ctrl+Shift+X stays a plain key.
    t.translate(key(SDL_KEYDOWN, 'x', SDL_SCANCODE_X, KMOD_LCTRL | KMOD_LSHIFT), out);
    std::vector<EventKind> kinds;
    for (const Event& e : out) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<EventKind>{EventKind::Key, EventKind::Copy, EventKind::Key, EventKind::Paste,
                                             EventKind::Key, EventKind::Key}));
    EXPECT_EQ(out[3].text, "pasted");
}

// The key event must still arrive when there is nothing to paste, so a shortcut bound to Ctrl+V
// can see the press.
TEST(SdlTranslator, EmptyClipboardGivesNoPaste) {
    SdlTranslator t([] { return std::string(); });
    std::vector<Event> out;
    t.translate(key(SDL_KEYDOWN, 'v', SDL_SCANCODE_V, KMOD_LCTRL), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, EventKind::Key);
}

TEST(SdlTranslator, TextImeAndControlCharacters) {
    // No clipboard callback is needed, as nothing in this test asks for a paste.
    SdlTranslator t(nullptr);
    std::vector<Event> out;
    t.translate(text(SDL_TEXTINPUT, "é"), out);
    // Editing text opens a composition. That is why the next SDL_TEXTINPUT is an ImeCommit, while
    // the "é" before it was plain Text.
    t.translate(text(SDL_TEXTEDITING, "ni"), out);
    t.translate(text(SDL_TEXTEDITING, "nih"), out);
    t.translate(text(SDL_TEXTINPUT, "你"), out);
    t.translate(text(SDL_TEXTINPUT, "\t"), out);  // a key, not text
    // The commit closed the composition, so this letter is Text again; a state left open would
    // turn it into a second commit.
    t.translate(text(SDL_TEXTINPUT, "b"), out);
    // Six SDL events give five, because the tab is dropped.
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].kind, EventKind::Text);
    EXPECT_EQ(out[0].text, "é");
    EXPECT_EQ(out[1].kind, EventKind::ImePreedit);
    EXPECT_EQ(out[2].text, "nih");
    EXPECT_EQ(out[3].kind, EventKind::ImeCommit);
    EXPECT_EQ(out[3].text, "你");
    EXPECT_EQ(out[4].kind, EventKind::Text);
}

TEST(SdlTranslator, TextOfACtrlChordIsNotTyped) {
    SdlTranslator t(nullptr);
    std::vector<Event> out;
    // A text event carries no modifiers, so the translator has to remember them from the key
    // events before it.
    t.translate(key(SDL_KEYDOWN, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL), out);
    t.translate(text(SDL_TEXTINPUT, "="), out);  // X11 sends it with Ctrl+=
    t.translate(key(SDL_KEYDOWN, SDLK_RALT, SDL_SCANCODE_RALT, KMOD_LCTRL | KMOD_RALT), out);
    t.translate(text(SDL_TEXTINPUT, "@"), out);  // AltGr reported as Ctrl+Alt
    // The mod field is now empty, which clears Ctrl as well as Alt although no release of Ctrl was
    // sent; the last "=" is therefore typed.
    t.translate(key(SDL_KEYUP, SDLK_RALT, SDL_SCANCODE_RALT, KMOD_NONE), out);
    t.translate(text(SDL_TEXTINPUT, "="), out);
    std::vector<std::string> typed;
    for (const Event& e : out)
        if (e.kind == EventKind::Text) typed.push_back(e.text);
    EXPECT_EQ(typed, (std::vector<std::string>{"@", "="}));
}

TEST(SdlTranslator, WheelInPointsPointerAndDrops) {
    SdlTranslator t(nullptr);
    std::vector<Event> out;
    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.preciseY = 1.0f;
    w.wheel.preciseX = -0.5f;
    w.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    t.translate(w, out);
    // Only the direction changes, so the same movement must come out with its sign turned: 50
    // becomes -50.
    w.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    t.translate(w, out);
    SDL_Event b{};
    b.type = SDL_MOUSEBUTTONDOWN;
    b.button.button = SDL_BUTTON_RIGHT;
    b.button.x = 30;
    b.button.y = 40;
    // Set after the wheel events, so their distances were taken at the default scale. The button
    // position is scaled: 30 * 0.5 = 15 and 40 * 0.5 = 20.
    t.points_per_pixel = 0.5f;
    t.translate(b, out);
    SDL_Event d{};
    d.type = SDL_DROPFILE;
    // The field takes a non-const pointer, hence the array. It lives on the stack, so translate
    // must not free it.
    char path[] = "/tmp/a b.rkt";
    d.drop.file = path;
    t.translate(d, out);
    ASSERT_EQ(out.size(), 4u);
    // One wheel step is 50 points, so half a step to the left is -25.
    EXPECT_EQ(out[0].dy, 50.0f);
    EXPECT_EQ(out[0].dx, -25.0f);
    EXPECT_EQ(out[1].dy, -50.0f);
    EXPECT_EQ(out[2].button, PointerButton::Secondary);
    EXPECT_TRUE(out[2].pressed);
    EXPECT_EQ(out[2].x, 15.0f);
    EXPECT_EQ(out[2].y, 20.0f);
    EXPECT_EQ(out[3].kind, EventKind::DropFile);
    EXPECT_EQ(out[3].text, "/tmp/a b.rkt");
}

TEST(SdlTranslator, TwoFingerPinchBecomesAZoomFactor) {
    SdlTranslator t(nullptr);
    std::vector<Event> out;
    SDL_Event g{};
    g.type = SDL_MULTIGESTURE;
    g.mgesture.numFingers = 2;
    g.mgesture.dDist = 0.5f;  // spread by half the pad
    t.translate(g, out);
    g.mgesture.dDist = -0.25f;
    t.translate(g, out);
    g.mgesture.dDist = 0.0f;  // a rotation without a pinch
    t.translate(g, out);
    g.mgesture.numFingers = 1;
    g.mgesture.dDist = 0.5f;
    t.translate(g, out);
    // Four gestures give two events: no change in distance and a single finger both give nothing.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].kind, EventKind::Pinch);
    // Both factors fit 2^(2 * dDist): 0.5 gives 2^1 = 2, and -0.25 gives 2^-0.5, about 0.71.
    // Opposite movements thus cancel out.
    EXPECT_FLOAT_EQ(out[0].zoom, 2.0f);
    EXPECT_FLOAT_EQ(out[1].zoom, std::sqrt(0.5f));
    EXPECT_FALSE(out[0].is_keyboard());
}

TEST(ShortcutMatching, PrimaryExactAltAndShiftAtLeast) {
    Input input;
    input.events.push_back(key_event(Key::P, true, {.ctrl = true, .shift = true, .command = true}));
    // The more specific pattern is tried first by the caller; each pattern
    // sees only unconsumed presses.
    EXPECT_FALSE(input.consume_key({.alt = true, .ctrl = true, .command = true}, Key::P));
    EXPECT_FALSE(input.consume_key({}, Key::P)) << "plain P must not fire under Ctrl";
    // The failed tries above must leave the press in place, or this exact match would find
    // nothing.
    EXPECT_TRUE(input.consume_key({.ctrl = true, .shift = true, .command = true}, Key::P));
    // The pattern itself would match, as the second Input below shows; it fails here only because
    // the press is used up.
    EXPECT_FALSE(input.consume_key(Modifiers::ctrl_only(), Key::P)) << "already consumed";
    EXPECT_FALSE(input.key_pressed(Key::P));

    // A new Input is needed because the press in the first one is consumed.
    Input extra;
    extra.events.push_back(key_event(Key::P, true, {.ctrl = true, .shift = true, .command = true}));
    EXPECT_TRUE(extra.consume_key(Modifiers::ctrl_only(), Key::P)) << "extra shift is allowed";
}

}  // namespace
}  // namespace vandrel::gui
