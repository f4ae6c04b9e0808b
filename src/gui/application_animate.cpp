// Animated booleans of the frame context.
#include <algorithm>
#include <cmath>

#include "gui/application.h"

namespace vandrel::gui {

float Context::animate_bool(std::uint32_t id, bool target, double seconds) {
    const float goal = target ? 1.0f : 0.0f;
    const double now = time();
    // A new id starts at its goal, so nothing animates on first appearance.
    auto [it, fresh] = animations_.try_emplace(id, Animation{goal, now, goal});
    Animation& a = it->second;
    if (fresh) return a.value;
    const double elapsed = std::max(now - a.time, 0.0);
    // Stored even at rest, so a later change of target measures time from the previous call.
    a.time = now;
    a.goal = goal;
    if (a.value == goal) return a.value;
    // With a duration of 0.2, 0.05 elapsed seconds move the value by 0.25; an unusable duration
    // jumps straight to the goal.
    const double step = seconds > 0 && std::isfinite(seconds) ? elapsed / seconds : 1.0;
    const double moved = goal > a.value ? std::min<double>(a.value + step, goal) : std::max<double>(a.value - step, goal);
    a.value = std::isfinite(moved) ? static_cast<float>(moved) : goal;
    if (a.value != goal) request_repaint();
    return a.value;
}

// Compares with the goal of each id's last call, so one abandoned midway keeps this false.
bool Context::animations_still() const {
    return std::all_of(animations_.begin(), animations_.end(), [](const auto& e) { return e.second.value == e.second.goal; });
}

}  // namespace vandrel::gui
