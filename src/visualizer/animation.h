// What the visualizer canvas works out before it paints: the cached layout
// of the current step, the glide of every card and box from where it was to
// where it now goes, pointer navigation (drag, wheel, zoom about the
// pointer), fitting the drawing into view, the timed phases of a step
// transition and whether another frame is needed.
//
// Time is always handed in (the frame's input time, seconds), never read.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "visualizer/layout.h"

namespace vandrel {

namespace gui {
class Input;
}

struct VisualizerState;

// E(x) = 1 − (1 − c)³ with c = x clamped to 0..1.
double ease_out_cubic(double x);

struct AnimationKey {
    std::uint64_t kind = 0;  // 1 a frame card, 0 an object box
    std::uint64_t id = 0;    // the card's key or the object id
    friend auto operator<=>(const AnimationKey&, const AnimationKey&) = default;
};
inline constexpr std::uint64_t kCardKind = 1;
inline constexpr std::uint64_t kBoxKind = 0;

struct CardAnimation {
    VizRect from;
    VizRect to;
    double start = 0;     // when the move from `from` to `to` began
    double appeared = 0;  // when the item first appeared
    friend bool operator==(const CardAnimation&, const CardAnimation&) = default;
};

using AnimationMap = std::map<AnimationKey, CardAnimation>;

// How long a move and a fade-in take.
inline constexpr double kGlideSeconds = 0.35;

// Writes the item's entry into `next`: a known item glides on from where it
// is now, a new one stands at its target and starts to fade in.
void retarget_animation(const AnimationMap& old, double now, AnimationMap& next, AnimationKey key, VizRect target);

struct AnimatedRect {
    VizRect rect;
    float appear = 1;  // 0..1
};
AnimatedRect animated_rect(const AnimationMap& map, double now, AnimationKey key, VizRect fallback);

// Every card, and every box grown by 24 above and below.
VizRect layout_bounds(const SnapshotLayout& layout);

// ---------------------------------------------------------------------------
// Layout cache
// ---------------------------------------------------------------------------

using LayoutFunction = std::function<SnapshotLayout(const VizRecording&, StepIndex, float)>;

// Lays out the current step when the cache holds another step (or none),
// re-targets the animations and starts a transition; true when it did.
bool refresh_layout_cache(VisualizerState& state, double now, float char_width,
                          const LayoutFunction& layout = layout_snapshot);

// ---------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------

// What the canvas widget reports about the pointer this frame.
struct CanvasInput {
    bool clicked_or_drag_started = false;  // primary click, or a drag began on the canvas
    bool dragged = false;
    float drag_dx = 0, drag_dy = 0;  // the pointer's movement this frame
    bool hovered = false;
    std::optional<std::pair<float, float>> pointer;  // screen points, when known
    float zoom_factor = 1;                           // zoom_gesture_factor
    float wheel_dx = 0, wheel_dy = 0;                // wheel_scroll_delta
};

// Pan per wheel line, and the zoom limits of gestures and of fitting.
inline constexpr float kPanPerLine = 24;
inline constexpr float kMinZoom = 0.2f;
inline constexpr float kMaxZoom = 2.5f;
inline constexpr float kMinFitZoom = 0.25f;
inline constexpr float kMaxFitZoom = 1.0f;
// Ctrl+wheel zooms by this factor per wheel line (up zooms in).
inline constexpr float kZoomPerWheelLine = 1.1f;

// Applies drag, zoom and wheel to `pan` and `zoom`; any of them stops the
// fitting. True when the keyboard focus should be dropped.
bool apply_canvas_input(VisualizerState& state, const CanvasInput& input, VizRect canvas);

// The wheel events of this frame without the zoom modifier, as points of
// pan: 24 per wheel line.
std::pair<float, float> wheel_scroll_delta(const gui::Input& input, VizRect canvas);
// The zoom of this frame: pinches and Ctrl+wheel; 1 when neither.
float zoom_gesture_factor(const gui::Input& input);
// The advance of "M" in the monospace family at 13.5 points.
float monospace_char_width();

// One easing step of the view towards the fitted position; true while it
// still moves. Nothing moves for bounds without a positive size.
bool fit_view(VisualizerState& state, const SnapshotLayout& layout, float canvas_width, float canvas_height);

// ---------------------------------------------------------------------------
// Transition
// ---------------------------------------------------------------------------

// 0.6 s; while playing at most 0.85 / speed.
double transition_duration(bool playing, float speed);
// 0..1; 1 without a transition.
double transition_progress(const VisualizerState& state, double now);

struct TransitionPhases {
    double t = 1;
    double old_fade = 0;
    double pill_in = 1;
    double receive = 1;
    double row_in = 1;
    double draw_in = 1;
    double card_in = 1;
    double flash = 0;  // alpha 0..40
    double answer_in = 1;
    double question_text_in = 1;
    double question_in = 1;
    double continuation_in = 1;
    double slot_in = 1;
    double args_out = 0;
};
TransitionPhases transition_phases(double t);

// Another frame is needed: a transition runs, an item glides or fades, or
// the view is still easing into place.
bool canvas_animating(double t, const AnimationMap& animations, double now, bool fit_moving);

}  // namespace vandrel
