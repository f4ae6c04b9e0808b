// Keyboard focus for our own widgets (editor panes, the terminal, the
// visualizer canvas), which ImGui does not know about. A widget with the
// focus reads keys from the frame's input and consumes them; while it holds
// the focus ImGui gets no keyboard input at all, so Tab, the arrows and
// Escape never move ImGui's focus behind its back.
//
// The keys' holder is that widget, or else an ImGui text field (the find
// field, the Search field), or no one. A dialog that takes the keys for a
// while gives them back to the holder it found, a field with its caret.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vandrel::gui {

using WidgetId = uint64_t;

// Who has the keys, and the area (a dock, say) it was last drawn in; area 0
// is outside every area.
struct KeysHolder {
    std::optional<WidgetId> widget;  // one of our widgets
    unsigned field = 0;              // else the ImGui id of a text field, 0 for none
    int cursor = 0;                  // the field's caret and selection
    int select_start = 0;
    int select_end = 0;
    int area = 0;

    bool nobody() const { return !widget && field == 0; }
};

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
    void hand_to_text_field();
    bool has(WidgetId id) const { return focused_ == id; }
    std::optional<WidgetId> focused() const { return focused_; }
    // The focused widget was drawn this frame (or none is focused).
    bool focused_drawn() const;
    // The focus moved to another widget during the current frame (so ImGui's
    // active field must yield); a request by the focused widget is no move.
    bool taken_this_frame() const { return taken_this_frame_; }

    // Widgets and fields drawn between these two calls are in `area` (not 0).
    void enter_area(int area);
    void leave_area();
    // `area` was drawn in the last frame.
    bool area_drawn(int area) const { return (areas_drawn_before_ >> area & 1U) != 0; }
    // Who has the keys now.
    KeysHolder holder() const;
    // Gives the keys to a field holder the next time it is drawn, its caret
    // where it was, unless a widget or another field took them earlier in
    // this frame. A holder that is a widget is offered the focus.
    void give_back(const KeysHolder& holder);
    // A field given the keys back that was not drawn since.
    bool field_return_waiting() const;
    void drop_field_return();

private:
    std::optional<WidgetId> focused_;
    bool seen_ = false;  // the focused widget showed itself this frame
    bool taken_this_frame_ = false;
    bool field_claimed_ = false;  // hand_to_text_field was called this frame
    int area_ = 0;                // the area being drawn
    int focused_area_ = 0;        // where the focused widget was drawn
    unsigned field_ = 0;          // the active field whose area is known
    int field_area_ = 0;
    bool field_alive_at_enter_ = false;
    std::vector<WidgetId> drawn_;  // the widgets drawn this frame
    std::uint32_t areas_drawn_ = 0;  // bit n: area n was drawn this frame
    std::uint32_t areas_drawn_before_ = 0;
};

// Called by a text field right before it is drawn: true when the keys go
// back to it now (the caller asks ImGui for its keyboard focus). Its caret
// and selection are put back as they were.
bool take_field_return(unsigned field);

}  // namespace vandrel::gui
