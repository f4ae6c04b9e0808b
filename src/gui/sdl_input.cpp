/*
 * Turns SDL events, one at a time, into the frame's input events, appended to the caller's vector;
 * one SDL event may give none, one or several. The translator keeps state between calls (the
 * modifiers, the last key pressed, whether a composition is under way, whether files hover), so
 * events must be passed in the order SDL delivered them. A key press is named, checked for a
 * release SDL lost, and may then bring a clipboard request behind it. Text, pointer and wheel
 * events carry the modifiers of the last key event, not a fresh reading.
 */
#include "gui/sdl_input.h"

#include <cmath>

#include <SDL.h>

#include "gui/x11_drag.h"

namespace vandrel::gui {

namespace {

// Names a key by its place on a US keyboard. The arithmetic needs Key's letters, and its digits 1
// to 9, to be consecutive. SDL puts the scan code of 0 after 9, so 0 is matched in the switch
// instead.
Key key_from_scancode(int sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return static_cast<Key>(static_cast<int>(Key::A) + (sc - SDL_SCANCODE_A));
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return static_cast<Key>(static_cast<int>(Key::Num1) + (sc - SDL_SCANCODE_1));
    switch (sc) {
    case SDL_SCANCODE_0: return Key::Num0;
    case SDL_SCANCODE_MINUS: return Key::Minus;
    case SDL_SCANCODE_EQUALS: return Key::Equals;
    case SDL_SCANCODE_COMMA: return Key::Comma;
    case SDL_SCANCODE_PERIOD: return Key::Period;
    case SDL_SCANCODE_SEMICOLON: return Key::Semicolon;
    case SDL_SCANCODE_SLASH: return Key::Slash;
    case SDL_SCANCODE_BACKSLASH: return Key::Backslash;
    case SDL_SCANCODE_LEFTBRACKET: return Key::OpenBracket;
    case SDL_SCANCODE_RIGHTBRACKET: return Key::CloseBracket;
    case SDL_SCANCODE_GRAVE: return Key::Backtick;
    case SDL_SCANCODE_APOSTROPHE: return Key::Quote;
    default: return Key::None;
    }
}

}  // namespace

// The key code is tried first, so a Latin layout keeps its own letters: on AZERTY the key at the
// US Q place sends 'a' and becomes Key::A. Only a code that matches nothing here falls back to the
// scan code.
Key key_from_sdl(int kc, int sc) {
    if (kc >= 'a' && kc <= 'z') return static_cast<Key>(static_cast<int>(Key::A) + (kc - 'a'));
    if (kc >= '1' && kc <= '9') return static_cast<Key>(static_cast<int>(Key::Num1) + (kc - '1'));
    if (kc >= SDLK_F1 && kc <= SDLK_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (kc - SDLK_F1));
    // SDL's codes for F13 onwards do not follow on from F12, so they need a range of their own.
    if (kc >= SDLK_F13 && kc <= SDLK_F20) return static_cast<Key>(static_cast<int>(Key::F13) + (kc - SDLK_F13));
    switch (kc) {
    case SDLK_DOWN: return Key::ArrowDown;
    case SDLK_LEFT: return Key::ArrowLeft;
    case SDLK_RIGHT: return Key::ArrowRight;
    case SDLK_UP: return Key::ArrowUp;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_TAB: return Key::Tab;
    case SDLK_BACKSPACE: return Key::Backspace;
    // The main and keypad Enter keys become one key here, so code that receives Key::Enter cannot
    // tell them apart.
    case SDLK_RETURN: case SDLK_RETURN2: case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_SPACE: return Key::Space;
    case SDLK_INSERT: return Key::Insert;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_0: return Key::Num0;
    case SDLK_MINUS: case SDLK_KP_MINUS: return Key::Minus;
    case SDLK_EQUALS: return Key::Equals;
    case SDLK_PLUS: case SDLK_KP_PLUS: return Key::Plus;
    case SDLK_COMMA: return Key::Comma;
    case SDLK_PERIOD: return Key::Period;
    case SDLK_SEMICOLON: return Key::Semicolon;
    case SDLK_SLASH: return Key::Slash;
    case SDLK_BACKSLASH: return Key::Backslash;
    case SDLK_LEFTBRACKET: return Key::OpenBracket;
    case SDLK_RIGHTBRACKET: return Key::CloseBracket;
    case SDLK_BACKQUOTE: return Key::Backtick;
    case SDLK_QUOTE: return Key::Quote;
    default: break;
    }
    // A key the layout gives a character we don't name (é, я, ...): its place.
    return key_from_scancode(sc);
}

Modifiers modifiers_from_sdl(unsigned m) {
    Modifiers mods;
    // Each mask covers the left and the right key, so either one sets the flag.
    mods.alt = (m & KMOD_ALT) != 0;
    mods.ctrl = (m & KMOD_CTRL) != 0;
    mods.shift = (m & KMOD_SHIFT) != 0;
    // Shortcuts that test command answer to Ctrl; the GUI key is not read here.
    mods.command = mods.ctrl;
    return mods;
}

void SdlTranslator::push_clipboard_request(Key key, Modifiers now, std::vector<Event>& out) const {
    // Ctrl+Alt may be AltGr typing a character, so no chord counts as a clipboard request while
    // Alt is held.
    if (now.alt) return;
    // Clipboard requests travel beside the key, so a text field need not
    // know the platform's clipboard keys.
    const bool primary = now.ctrl;
    // EventKind::Key stands for "no request" in this function, which emits no key events itself.
    EventKind request = EventKind::Key;
    if (primary && !now.shift && key == Key::C) request = EventKind::Copy;
    else if (primary && !now.shift && key == Key::X) request = EventKind::Cut;
    else if (primary && !now.shift && key == Key::V) request = EventKind::Paste;
    else if (primary && !now.shift && key == Key::Insert) request = EventKind::Copy;
    else if (!primary && now.shift && key == Key::Delete) request = EventKind::Cut;
    else if (!primary && now.shift && key == Key::Insert) request = EventKind::Paste;
    else if (primary && now.shift && terminal_clipboard_chords && key == Key::C) request = EventKind::Copy;
    else if (primary && now.shift && terminal_clipboard_chords && key == Key::V) request = EventKind::Paste;
    if (request == EventKind::Key) return;
    Event e = make_event(request);
    e.mods = now;
    // A ticket from the starter goes out as a Paste with its text left empty, to be filled from
    // the read under way. A null ticket falls through to the direct read below.
    if (request == EventKind::Paste && start_paste_) {
        e.paste = start_paste_();
        if (e.paste) {
            out.push_back(std::move(e));
            return;
        }
    }
    if (request == EventKind::Paste) {
        e.text = clipboard_ ? clipboard_() : std::string();
        // Text wins over a picture: the image reader is asked only when the text is empty. If
        // there is no picture either, no paste event is sent, though translate has already pushed
        // the key itself.
        if (e.text.empty()) {
            std::optional<EncodedImage> image = clipboard_image_ ? clipboard_image_() : std::nullopt;
            if (!image) return;
            e.kind = EventKind::ImagePaste;
            e.image = std::make_shared<const EncodedImage>(std::move(*image));
        }
    }
    out.push_back(std::move(e));
}

void SdlTranslator::translate(const SDL_Event& ev, std::vector<Event>& out) {
    const float s = points_per_pixel;
    switch (ev.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const bool down = ev.type == SDL_KEYDOWN;
        const Modifiers now = modifiers_from_sdl(ev.key.keysym.mod);
        switch (ev.key.keysym.sym) {
        case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LSHIFT: case SDLK_RSHIFT:
        case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE:
            // A held Shift that repeats changes nothing and gives no event. Modifier keys return
            // before last_down_ is touched, so pressing Shift while A is held does not make A's
            // next repeat look like a fresh press.
            if (now != mods_) {
                mods_ = now;
                Event e = make_event(EventKind::ModifiersChanged);
                e.mods = now;
                out.push_back(std::move(e));
            }
            return;
        default:
            break;
        }
        mods_ = now;
        const Key key = key_from_sdl(ev.key.keysym.sym, ev.key.keysym.scancode);
        // SDL takes a release with a press of the same key close behind it
        // anywhere in X's queue for an autorepeat, and drops the release:
        // keys a program types come within that time. The key then comes
        // back as a repeat, though another key went down since, which no
        // autorepeat does (only the last key pressed repeats): it is a fresh
        // press after the lost release.
        bool repeat = ev.key.repeat != 0;
        const bool lost_release = down && repeat && ev.key.keysym.scancode != last_down_;
        // Must come after the comparison above, which needs the previous key, and before the
        // return for unnamed keys, so that a key without a name still counts as the last one
        // pressed.
        if (down) last_down_ = ev.key.keysym.scancode;
        if (key == Key::None) return;
        // For A down, B down, then A down flagged as a repeat, last_down_ is B's code: A's missing
        // release is pushed first, then a press with the repeat flag cleared, so the receiver sees
        // two separate strokes of A.
        if (lost_release) {
            out.push_back(key_event(key, false, now));
            repeat = false;
        }
        out.push_back(key_event(key, down, now, repeat));
        // The key goes out first, then its request: Ctrl+C arrives as the key C, then Copy.
        // Repeats ask too, so holding Ctrl+V pastes again with each one.
        if (down) push_clipboard_request(key, now, out);
        return;
    }
    case SDL_TEXTEDITING: {
        Event e = make_event(EventKind::ImePreedit);
        e.text = ev.edit.text;
        // An empty preedit ends the composition, so text that follows counts as typing. The event
        // is still sent, letting the receiver take down the preedit it shows.
        composing_ = !e.text.empty();
        e.mods = mods_;
        out.push_back(std::move(e));
        return;
    }
    case SDL_TEXTINPUT: {
        std::string text = ev.text.text;
        if (text.empty()) return;
        // Control characters come as keys, never as text.
        if (static_cast<unsigned char>(text[0]) < 0x20 || text == "\x7f") return;
        // X11 also sends the character of a Ctrl chord on punctuation (Ctrl+=);
        // that chord is a shortcut, not typing. Ctrl+Alt stays: AltGr is
        // reported that way on some layouts.
        if (mods_.ctrl && !mods_.alt) return;
        // The first text accepted during a composition is its commit. The flag is cleared at once,
        // so the next text is plain typing unless another preedit comes first.
        Event e = make_event(composing_ ? EventKind::ImeCommit : EventKind::Text);
        composing_ = false;
        e.text = std::move(text);
        e.mods = mods_;
        out.push_back(std::move(e));
        return;
    }
    case SDL_MOUSEMOTION: {
        // SDL also makes mouse motion out of touches and marks it with this id; that motion is not
        // passed on as pointer movement.
        if (ev.motion.which == SDL_TOUCH_MOUSEID) return;
        // SDL's window coordinates become points here: x 300 at a scale of 0.5 is 150.
        Event e = pointer_moved(static_cast<float>(ev.motion.x) * s, static_cast<float>(ev.motion.y) * s);
        e.mods = mods_;
        out.push_back(std::move(e));
        return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        PointerButton b;
        switch (ev.button.button) {
        case SDL_BUTTON_LEFT: b = PointerButton::Primary; break;
        case SDL_BUTTON_RIGHT: b = PointerButton::Secondary; break;
        case SDL_BUTTON_MIDDLE: b = PointerButton::Middle; break;
        case SDL_BUTTON_X1: b = PointerButton::Extra1; break;
        case SDL_BUTTON_X2: b = PointerButton::Extra2; break;
        // A button without a name gives no event, and returning here keeps b from being read
        // unset.
        default: return;
        }
        out.push_back(pointer_button(b, ev.type == SDL_MOUSEBUTTONDOWN, static_cast<float>(ev.button.x) * s,
                                     static_cast<float>(ev.button.y) * s, mods_));
        return;
    }
    case SDL_MOUSEWHEEL: {
        // The precise values keep fractions of a notch, as touch pads send them: 0.5 becomes 25
        // points of scrolling.
        float dx = ev.wheel.preciseX;
        float dy = ev.wheel.preciseY;
        // A flipped wheel reports both axes with the opposite sign; negating them gives one
        // direction convention whatever the system's setting.
        if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
            dx = -dx;
            dy = -dy;
        }
        if (dx == 0 && dy == 0) return;
        out.push_back(wheel_event(dx * kPointsPerScrollLine, dy * kPointsPerScrollLine, mods_));
        return;
    }
    case SDL_MULTIGESTURE: {
        // No change in distance would be a zoom by 1, so it is dropped; a non-finite one would
        // give a zoom factor nothing could use.
        if (ev.mgesture.numFingers < 2 || ev.mgesture.dDist == 0 || !std::isfinite(ev.mgesture.dDist)) return;
        // A dDist of 0.5 gives 2^1 = 2, and -0.5 gives 2^-1 = 0.5, so spreading and closing by the
        // same amount cancel out.
        out.push_back(pinch_event(std::exp2(ev.mgesture.dDist * kPinchZoomPerPadWidth)));
        return;
    }
    case SDL_WINDOWEVENT:
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST: {
            Event e = make_event(EventKind::Focus);
            e.focused = ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            out.push_back(std::move(e));
            return;
        }
        case SDL_WINDOWEVENT_LEAVE:
            out.push_back(make_event(EventKind::PointerGone));
            return;
        default:
            return;
        }
    case SDL_SYSWMEVENT:
        // An empty result means the message says nothing about hovering, and the flag stays as it
        // was.
        if (auto hovering = xdnd_hovering(ev, atom_name)) files_hovering_ = *hovering;
        return;
    case SDL_DROPCOMPLETE:
        files_hovering_ = false;
        return;
    case SDL_DROPFILE: {
        if (ev.drop.file == nullptr) return;
        Event e = make_event(EventKind::DropFile);
        e.text = ev.drop.file;
        out.push_back(std::move(e));
        return;
    }
    default:
        return;
    }
}

void drop_queued_presses() {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    // Pumping first moves what the system still holds into SDL's queue; without it those presses
    // would arrive after the flush and reach the document.
    SDL_PumpEvents();
    for (const Uint32 type : {SDL_KEYDOWN, SDL_TEXTINPUT, SDL_TEXTEDITING, SDL_MOUSEBUTTONDOWN, SDL_MOUSEWHEEL})
        SDL_FlushEvent(type);
}

}  // namespace vandrel::gui
