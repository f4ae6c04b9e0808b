/*
 * Computes how the visualizer's drawing moves, from times in seconds that the caller passes in.
 * When the step changes, refresh_layout_cache lays it out anew and gives each card and box a glide
 * from where it is now to its new place; animated_rect then samples those glides. Input and
 * fit_view both change the pan and zoom in VisualizerState, and user input clears fit_pending. A
 * separate clock, transition_progress, drives the staggered effects of transition_phases, and
 * canvas_animating tells whether anything is still moving.
 */
#include "visualizer/animation.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "gui/events.h"
#include "gui/fonts.h"
#include "gui/sdl_input.h"
#include "visualizer/state.h"

namespace vandrel {

namespace {

// Fitting keeps this much room around the drawing, and eases by this much
// of the remaining way each frame.
constexpr float kFitMargin = 18;
constexpr float kFitEase = 0.18f;

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

float lerp(float a, float b, float f) { return a + (b - a) * f; }

}  // namespace

// Fast at first, slow at the end: 0.5 gives 0.875. Not-a-number counts as 0, because clamp would
// let it through.
double ease_out_cubic(double x) {
    const double c = clamp01(std::isnan(x) ? 0.0 : x);
    return 1.0 - (1.0 - c) * (1.0 - c) * (1.0 - c);
}

// An unknown key gets the fallback at full strength, as if its animation were over. The second
// value grows linearly from `appeared`, apart from the eased movement.
AnimatedRect animated_rect(const AnimationMap& map, double now, AnimationKey key, VizRect fallback) {
    auto it = map.find(key);
    if (it == map.end()) return {fallback, 1.0f};
    const CardAnimation& a = it->second;
    const float e = static_cast<float>(ease_out_cubic((now - a.start) / kGlideSeconds));
    const VizRect rect{lerp(a.from.min_x, a.to.min_x, e), lerp(a.from.min_y, a.to.min_y, e),
                       lerp(a.from.max_x, a.to.max_x, e), lerp(a.from.max_y, a.to.max_y, e)};
    return {rect, static_cast<float>(clamp01((now - a.appeared) / kGlideSeconds))};
}

// A glide starts from where the rectangle is at this moment, not from its old target, so a step
// change midway makes no jump: halfway in time from x 0 to 100, the new glide starts at 87.5.
// `appeared` is kept, so the fade doesn't restart. A new key has equal ends and only fades in.
void retarget_animation(const AnimationMap& old, double now, AnimationMap& next, AnimationKey key, VizRect target) {
    auto it = old.find(key);
    if (it == old.end()) {
        next.insert_or_assign(key, CardAnimation{target, target, now, now});
        return;
    }
    next.insert_or_assign(key, CardAnimation{animated_rect(old, now, key, target).rect, target, now, it->second.appeared});
}

VizRect layout_bounds(const SnapshotLayout& layout) {
    // A layout without cards or boxes gives the default VizRect back unchanged.
    VizRect b;
    auto add = [&](float x0, float y0, float x1, float y1) {
        b.min_x = std::min(b.min_x, x0);
        b.min_y = std::min(b.min_y, y0);
        b.max_x = std::max(b.max_x, x1);
        b.max_y = std::max(b.max_y, y1);
    };
    for (const FrameCard& c : layout.cards) add(c.rect.min_x, c.rect.min_y, c.rect.max_x, c.rect.max_y);
    for (const auto& [id, box] : layout.boxes)
        add(box.rect.min_x, box.rect.min_y - 24, box.rect.max_x, box.rect.max_y + 24);
    return b;
}

// The cache is keyed by the step alone: after a change of recording or character width,
// layout_cache has to be reset to get a new layout.
bool refresh_layout_cache(VisualizerState& state, double now, float char_width, const LayoutFunction& layout) {
    if (state.layout_cache && state.layout_cache_step == state.current_step) return false;
    SnapshotLayout fresh = layout(state.recording, state.current_step, char_width);
    // A new map, so that keys the new layout lacks are dropped, while the old map stays whole for
    // sampling until every key is done.
    AnimationMap next;
    for (const FrameCard& card : fresh.cards)
        retarget_animation(state.animations, now, next, {kCardKind, card.key}, card.rect);
    for (const auto& [id, box] : fresh.boxes) retarget_animation(state.animations, now, next, {kBoxKind, id}, box.rect);
    state.animations = std::move(next);
    // Must come before layout_cache is overwritten. On the first layout there is nothing to move,
    // so transition_from stays empty and transition_progress gives 1.
    state.transition_from = std::move(state.layout_cache);
    state.transition_start = now;
    state.layout_cache = std::move(fresh);
    state.layout_cache_step = state.current_step;
    return true;
}

// A drag counts even when the pointer has left the canvas; zoom and wheel need it hovered, and a
// valid zoom suppresses the wheel pan.
bool apply_canvas_input(VisualizerState& state, const CanvasInput& input, VizRect canvas) {
    if (input.dragged) {
        state.pan.x += input.drag_dx;
        state.pan.y += input.drag_dy;
        state.fit_pending = false;
    }
    if (input.hovered) {
        const float f = input.zoom_factor;
        if (std::isfinite(f) && f > 0 && f != 1.0f) {
            // Clamped before the growth is worked out, so at a zoom limit the growth is 0 and the
            // pan stays put.
            const float z = std::clamp(state.zoom * f, kMinZoom, kMaxZoom);
            const float ax = input.pointer ? input.pointer->first : (canvas.min_x + canvas.max_x) / 2;
            const float ay = input.pointer ? input.pointer->second : (canvas.min_y + canvas.max_y) / 2;
            // Keeps the layout point under the anchor where it is.
            const float grow = z / state.zoom - 1;
            // With pan 0 and the anchor 100 from the canvas edge, zooming from 1 to 2 gives pan
            // -100, and layout point 100 lands at -100 + 200 = 100 again.
            state.pan.x -= ((ax - canvas.min_x) - state.pan.x) * grow;
            state.pan.y -= ((ay - canvas.min_y) - state.pan.y) * grow;
            state.zoom = z;
            state.fit_pending = false;
        } else if (input.wheel_dx != 0 || input.wheel_dy != 0) {
            state.pan.x += input.wheel_dx;
            state.pan.y += input.wheel_dy;
            state.fit_pending = false;
        }
    }
    return input.clicked_or_drag_started;
}

std::pair<float, float> wheel_scroll_delta(const gui::Input& input, [[maybe_unused]] VizRect canvas) {
    // Our wheel events carry points, kPointsPerScrollLine to a wheel line;
    // the canvas pans by its own amount per line. No wheel reports pages.
    float dx = 0;
    float dy = 0;
    for (const gui::Event& e : input.events) {
        // Ctrl+wheel is left to zoom_gesture_factor, so no event both pans and zooms.
        if (e.kind != gui::EventKind::Wheel || e.consumed || e.mods.ctrl) continue;
        dx += e.dx / gui::kPointsPerScrollLine * kPanPerLine;
        dy += e.dy / gui::kPointsPerScrollLine * kPanPerLine;
    }
    return {dx, dy};
}

float zoom_gesture_factor(const gui::Input& input) {
    // A pinch wins over Ctrl+wheel in the same frame.
    float pinch = 1.0f;
    bool pinched = false;
    float wheel = 1.0f;
    for (const gui::Event& e : input.events) {
        if (e.consumed) continue;
        if (e.kind == gui::EventKind::Pinch && std::isfinite(e.zoom) && e.zoom > 0) {
            pinch *= e.zoom;
            pinched = true;
        } else if (e.kind == gui::EventKind::Wheel && e.mods.ctrl) {
            // Factors multiply, so equal turns up and down in one frame cancel to 1, which
            // apply_canvas_input takes as no zoom.
            wheel *= std::pow(kZoomPerWheelLine, e.dy / gui::kPointsPerScrollLine);
        }
    }
    return pinched ? pinch : wheel;
}

float monospace_char_width() {
    constexpr float kSize = 13.5f;
    ImFont* font = nullptr;
    if (gui::FontSystem* fonts = gui::current_fonts()) font = fonts->font(gui::kMonospace, kSize);
    if (font == nullptr || font->FontSize <= 0) return kSize * 0.6f;  // before any font is loaded
    // The font may be loaded at another size, so its advance is scaled: 10 at size 20 becomes 6.75
    // at 13.5.
    return font->GetCharAdvance(static_cast<ImWchar>('M')) * kSize / font->FontSize;
}

bool fit_view(VisualizerState& state, const SnapshotLayout& layout, float canvas_width, float canvas_height) {
    const VizRect b = layout_bounds(layout);
    // Written as a negation so that not-a-number sizes are refused too.
    if (!(b.width() > 0 && b.height() > 0)) return false;
    // fmin gives the other ratio when one is not a number.
    const float ratio = std::fmin((canvas_width - 2 * kFitMargin) / b.width(), (canvas_height - 2 * kFitMargin) / b.height());
    if (std::isnan(ratio)) return false;
    const float z = std::clamp(ratio, kMinFitZoom, kMaxFitZoom);
    // Centred across but never closer than the margin; downwards the drawing is pinned to the top
    // margin.
    const float margin = std::max((canvas_width - b.width() * z) / 2, kFitMargin);
    const float tx = margin - b.min_x * z;
    const float ty = kFitMargin - b.min_y * z;
    // Easing alone only creeps towards the target, so close to it the values are set exactly and
    // false reports that the movement is over.
    if (std::abs(z - state.zoom) <= 0.002f && std::hypot(tx - state.pan.x, ty - state.pan.y) <= 0.5f) {
        state.zoom = z;
        state.pan = {tx, ty};
        return false;
    }
    // Each call leaves 82% of the way, about 14% after ten, so the pace follows the frame count,
    // not the clock.
    state.zoom += (z - state.zoom) * kFitEase;
    state.pan.x += (tx - state.pan.x) * kFitEase;
    state.pan.y += (ty - state.pan.y) * kFitEase;
    return true;
}

double transition_duration(bool playing, float speed) {
    if (!playing) return 0.6;
    // Faster playback shortens the transition: speed 2 gives 0.425 s, speed 1 hits the 0.6 cap.
    // The floor of 0.1 keeps zero or negative speeds out of the division.
    return std::min(0.6, 0.85 / std::max(static_cast<double>(speed), 0.1));
}

double transition_progress(const VisualizerState& state, double now) {
    if (!state.transition_from) return 1.0;
    const double t = (now - state.transition_start) / transition_duration(state.playing, state.speed);
    return std::isnan(t) ? 1.0 : clamp01(t);
}

// Each effect has its own window, (t - start) / length, and the easing's clamp holds it still
// outside. `receive` runs from 0.2 to 0.75 and is at 0.875 when t is 0.475. Start plus length must
// not pass 1, or the effect would never finish.
TransitionPhases transition_phases(double t) {
    const auto e = ease_out_cubic;
    TransitionPhases p;
    p.t = t;
    p.old_fade = 1 - e(t / 0.25);
    p.pill_in = e(t / 0.25);
    p.receive = e((t - 0.2) / 0.55);
    p.row_in = e((t - 0.2) / 0.35);
    p.draw_in = e((t - 0.3) / 0.5);
    p.card_in = e((t - 0.5) / 0.45);
    p.flash = 40 * (1 - e((t - 0.3) / 0.7));
    p.answer_in = e(t / 0.6);
    p.question_text_in = e(t / 0.4);
    p.question_in = e((t - 0.35) / 0.5);
    p.continuation_in = e((t - 0.1) / 0.4);
    p.slot_in = e((t - 0.75) / 0.25);
    p.args_out = 1 - e((t - 0.8) / 0.15);
    return p;
}

bool canvas_animating(double t, const AnimationMap& animations, double now, bool fit_moving) {
    // The slack is half a float step below 1: from there on t rounds to 1 as a float.
    if (t < 1.0 - std::ldexp(1.0, -25)) return true;
    for (const auto& [key, a] : animations)
        if (now - a.start < kGlideSeconds || now - a.appeared < kGlideSeconds) return true;
    return fit_moving;
}

}  // namespace vandrel
