// Keyboard focus for our own widgets (editor panes, the terminal, the
// visualizer canvas), which ImGui does not know about. A widget with the
// focus reads keys from the frame's input and consumes them; while it holds
// the focus ImGui gets no keyboard input at all, so Tab, the arrows and
// Escape never move ImGui's focus behind its back.
#pragma once

#include <cstdint>
#include <optional>

namespace vandrel::gui {

using WidgetId = uint64_t;

class Focus {
public:
    // Start of a frame: a focused widget that did not show itself in the
    // previous frame (it is gone) loses the focus; a request made last frame
    // takes effect.
    void begin_frame();
    // A focusable widget calls this every frame it is drawn.
    void interested(WidgetId id);
    // Gives `id` the focus now.
    void request(WidgetId id);
    // Gives `id` the focus now unless a widget holds it or a text field
    // claimed it (hand_to_text_field) earlier in this frame: the keyboard
    // going back to the editor when a dialog closes must not take it from
    // the widget the dialog's answer gave it to.
    void offer(WidgetId id);
    // Drops the focus if `id` holds it.
    void surrender(WidgetId id);
    // Drops any focus (an ImGui text field was activated, the window lost focus).
    void clear() { focused_.reset(); }
    // Drops any focus for an ImGui text field that takes the keyboard from
    // the next frame (ImGui's own focus request waits a frame); an offer
    // later in this frame yields to it.
    void hand_to_text_field() {
        focused_.reset();
        field_claimed_ = true;
    }
    bool has(WidgetId id) const { return focused_ == id; }
    std::optional<WidgetId> focused() const { return focused_; }
    // The focus moved to another widget during the current frame (so ImGui's
    // active field must yield); a request by the focused widget is no move.
    bool taken_this_frame() const { return taken_this_frame_; }

private:
    std::optional<WidgetId> focused_;
    bool seen_ = false;  // the focused widget showed itself this frame
    bool taken_this_frame_ = false;
    bool field_claimed_ = false;  // hand_to_text_field was called this frame
};

}  // namespace vandrel::gui
