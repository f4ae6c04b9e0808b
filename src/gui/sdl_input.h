// Translation of SDL's events into the frame's input events.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/events.h"
#include "gui/x11_drag.h"

union SDL_Event;

namespace vandrel::gui {

// Wheel "lines" (notches) become this many points of scrolling.
inline constexpr float kPointsPerScrollLine = 50.0f;
// A pinch zooms by 2^(this × the change of the fingers' distance), the
// distance measured in touch-pad widths: spreading by half the pad doubles.
inline constexpr float kPinchZoomPerPadWidth = 2.0f;

// The logical key for an SDL key code, falling back to the physical position
// (scan code) for layouts whose keys are not Latin (so Ctrl+C still copies on
// a Cyrillic layout). None for keys we have no name for.
Key key_from_sdl(int sdl_keycode, int sdl_scancode);
// Our modifiers from SDL's modifier state.
Modifiers modifiers_from_sdl(unsigned sdl_mod);

class SdlTranslator {
public:
    using ClipboardReader = std::function<std::string()>;
    using ClipboardImageReader = std::function<std::optional<EncodedImage>()>;
    // Starts a paste's clipboard read on a worker; null where the clipboard
    // is read at once.
    using PasteStarter = std::function<std::shared_ptr<PasteTicket>()>;

    // `clipboard` is read for a paste request; when it gives no text,
    // `clipboard_image` is asked for a picture (an image paste).
    // `points_per_pixel` scales pointer positions (SDL reports window
    // coordinates).
    explicit SdlTranslator(ClipboardReader clipboard, ClipboardImageReader clipboard_image = {})
        : clipboard_(std::move(clipboard)), clipboard_image_(std::move(clipboard_image)) {}

    // Appends the events `ev` stands for to `out` (none for events that carry
    // no input: window, quit and user events are the run loop's).
    void translate(const SDL_Event& ev, std::vector<Event>& out);

    // The Copy, Cut or Paste request a pressed key brings beside itself
    // (Ctrl+C, Shift+Insert, ...); a paste reads the clipboard now.
    void push_clipboard_request(Key key, Modifiers now, std::vector<Event>& out) const;

    // With a starter a paste request carries the read under way instead of
    // the text (the window does not wait for the clipboard's owner).
    void set_paste_starter(PasteStarter start) { start_paste_ = std::move(start); }

    Modifiers modifiers() const { return mods_; }
    float points_per_pixel = 1.0f;
    // Ctrl+Shift+C and Ctrl+Shift+V are copy and paste too (a terminal has
    // the keyboard).
    bool terminal_clipboard_chords = false;

    // Files dragged over the window: set by XdndEnter and XdndPosition
    // (X11 window-manager messages, SDL_SYSWMEVENT), ended by XdndLeave,
    // XdndDrop and SDL_DROPCOMPLETE. Never set on other platforms.
    bool files_hovering() const { return files_hovering_; }
    // The name of an X11 atom of a message's display; the default asks Xlib.
    AtomNamer atom_name;

private:
    ClipboardReader clipboard_;
    ClipboardImageReader clipboard_image_;
    PasteStarter start_paste_;
    Modifiers mods_;
    int last_down_ = 0;  // the scan code of the last key other than a modifier pressed
    bool composing_ = false;  // an input-method composition is under way
    bool files_hovering_ = false;
};

// Drops the key presses, typed text, button presses and wheel turns waiting
// in SDL's queue: after a dialog that held the interface thread they were
// meant for the dialog, not for the document behind it. Releases and motion
// stay, so no key or button is left down. Nothing without SDL's events.
void drop_queued_presses();

}  // namespace vandrel::gui
