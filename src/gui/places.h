// Where the window drew some of its parts in the last frame, by name
// ("dock-strip:right", "welcome-action:0"), for the automation driver's
// layout lines: a script asks for them and a test checks that nothing is
// drawn over another thing. Nothing is kept until the driver turns the
// noting on, so an ordinary run pays one test per place.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

namespace vandrel::gui {

struct Place {
    std::string name;
    ImVec2 min, max;  // screen points
};

// Turns the noting on (the automation driver) or off (and forgets all).
void note_places(bool on);
bool noting_places();
// Notes `name` at [min, max] in the frame being drawn; the last note of a
// name in a frame wins.
void note_place(std::string_view name, ImVec2 min, ImVec2 max);
// The places noted in the last frame that noted any, whose names start with
// `prefix`, ordered by name.
std::vector<Place> last_frame_places(std::string_view prefix);

}  // namespace vandrel::gui
