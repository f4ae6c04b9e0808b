// The frames Dear ImGui needs after a change, drawn without waiting for
// input. A popup, modal or window opened in one frame is only measured
// (hidden) in the next and shown in the one after; a focus, activation or
// scroll request takes effect a frame late; a modal's dimming fades in; what
// lies under a still pointer is known only a frame after the layout moved.
// The run loop asks `LayoutSettle` after each frame whether to draw another
// one at once; once nothing changes any more the window goes back to sleep.
#pragma once

#include <cstdint>
#include <vector>

struct ImGuiContext;

namespace vandrel::gui {

class LayoutSettle {
public:
    // After ImGui::Render: true when ImGui needs another frame to show what
    // this one changed. `own_focus` is the widget holding our keyboard focus
    // (0 for none): a hand-over redraws both widgets.
    bool after_frame(const ImGuiContext& g, uint64_t own_focus);

    // What is open, focused and shown, compared frame to frame.
    struct State {
        std::vector<uint32_t> popups;   // the open popup stack, by id
        std::vector<uint32_t> windows;  // windows shown this frame, by id, in display order
        uint32_t focused_window = 0;    // ImGui's focused (navigation) window
        uint32_t hovered_window = 0;
        uint32_t active_id = 0;
        uint32_t hovered_id = 0;
        uint64_t own_focus = 0;
        friend bool operator==(const State&, const State&) = default;
    };
    static State state_of(const ImGuiContext& g, uint64_t own_focus);
    // Work ImGui left for the next frame whatever changed: hidden frames of
    // a window being measured, auto-fitting, a pending scroll, focus or
    // activation request.
    static bool work_pending(const ImGuiContext& g);

private:
    State last_;
    int changes_in_a_row_ = 0;
    int pending_in_a_row_ = 0;
};

}  // namespace vandrel::gui
