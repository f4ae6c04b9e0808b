// Feeding the input events to Dear ImGui 1.86, which only knows key and
// button states (KeysDown[], MouseDown[]) sampled once per frame: a press and
// its release within one frame would be lost. The feed keeps a queue and
// gives ImGui at most one change per key or button per frame, so every press
// reaches it; the rest waits for the next frame (`has_pending` asks for one).
//
// ImGui counts double and triple clicks by its frame clock, so presses the
// queue hands over frames apart (or slow frames) would look slow; the feed
// tells it instead whether each press came soon after the last by the
// presses' own times (`Event::time`).
//
// Keyboard events reach ImGui one frame after they arrive, and only those no
// handler consumed: that way a consumed shortcut (or a key a custom widget
// with keyboard focus took) never starts ImGui's own handling, which runs
// inside ImGui::NewFrame before any handler could act.
#pragma once

#include <array>
#include <deque>
#include <span>

#include "gui/events.h"

struct ImGuiIO;

namespace vandrel::gui {

class ImGuiFeed {
public:
    // Key map, backend flags; call once after creating the ImGui context.
    static void setup(ImGuiIO& io);

    // Queues the pointer, wheel and focus events of a frame (before NewFrame).
    void push_pointer(std::span<const Event> events);
    // Queues the frame's unconsumed keyboard events (after the frame's
    // handlers ran). With `keyboard_taken` (a custom widget has the keyboard
    // focus) nothing is queued but key releases, so ImGui's held keys go up.
    void push_keyboard(std::span<const Event> events, bool keyboard_taken);

    // Applies queued events to `io` for the coming NewFrame, stopping before
    // the second change of one key or button.
    void apply(ImGuiIO& io);
    bool has_pending() const { return !queue_.empty(); }
    // What of earlier frames' keys, text and buttons ImGui has not taken yet.
    FeedBacklog backlog() const;

private:
    void judge_repeat(ImGuiIO& io, size_t button, double time);

    std::deque<Event> queue_;
    std::array<bool, static_cast<size_t>(Key::Count)> key_down_{};  // what ImGui was told
    std::array<double, 5> last_press_{-1e9, -1e9, -1e9, -1e9, -1e9};  // per button: time of the last press
};

}  // namespace vandrel::gui
