// Caret timing and motion, computed from time stamps alone: the caller asks
// the window for a frame when the next change is due, so no timer exists.
#include <cmath>

#include "editor_view/view.h"

namespace vandrel::editor_view {

namespace {
constexpr double kSolidAfterChange = 0.6;  // the caret stays on this long after a change
constexpr double kBlinkPhase = 0.53;
}  // namespace

BlinkState caret_blink(bool blink, double now, double caret_time) {
    if (!blink) return {true, std::nullopt};
    double e = now - caret_time;
    if (!std::isfinite(e)) e = 0;
    if (e < kSolidAfterChange) return {true, kSolidAfterChange - e};
    const std::uint64_t k = to_count(std::trunc((e - kSolidAfterChange) / kBlinkPhase), std::uint64_t{1} << 52);
    const double next = static_cast<double>(k + 1) * kBlinkPhase + kSolidAfterChange - e;
    return {k % 2 == 1, std::max(next, 0.01)};
}

CaretStep smooth_caret_step(std::optional<Vec2> current, Vec2 target) {
    const Vec2 p = current.value_or(target);
    const float d = std::hypot(target.x - p.x, target.y - p.y);
    if (!(d <= 400) || d < 0.5f) return {target, false};
    const Vec2 next{p.x + (target.x - p.x) * 0.45f, p.y + (target.y - p.y) * 0.45f};
    return {next, !(next == target)};
}

}  // namespace vandrel::editor_view
