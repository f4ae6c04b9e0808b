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
    // Drops the focus if `id` holds it.
    void surrender(WidgetId id);
    // Drops any focus (an ImGui text field was activated, the window lost focus).
    void clear() { focused_.reset(); }
    bool has(WidgetId id) const { return focused_ == id; }
    std::optional<WidgetId> focused() const { return focused_; }
    // The focus moved to another widget during the current frame (so ImGui's
    // active field must yield); a request by the focused widget is no move.
    bool taken_this_frame() const { return taken_this_frame_; }

private:
    std::optional<WidgetId> focused_;
    bool seen_ = false;  // the focused widget showed itself this frame
    bool taken_this_frame_ = false;
};

}  // namespace vandrel::gui
