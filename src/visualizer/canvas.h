// The visualizer canvas: one recorded step drawn as a column of frame cards
// joined by call arrows, the heap objects they reach as boxes to the right,
// reference arrows from value dots to those boxes, and hover popups; all of
// it animated between steps. Layout comes from layout_snapshot; the frame's
// preparation (cache, navigation, fitting, transition) from animation.h;
// the boxes and arrows from heap_paint.h.
#pragma once

#include <imgui.h>

#include <optional>
#include <vector>

#include "gui/events.h"
#include "settings/theme.h"
#include "visualizer/heap_paint.h"
#include "visualizer/state.h"

namespace vandrel {

namespace gui {
class Context;
class Focus;
class TextureCache;
}  // namespace gui

// A rectangle whose value is shown on hover.
struct HoverTarget {
    ImVec4 rect;
    VizRef value;
};

// What the canvas takes from the window each frame.
struct CanvasFrame {
    gui::Input* input = nullptr;            // this frame's events and clock
    gui::TextureCache* textures = nullptr;  // null: images are not shown
    gui::Focus* focus = nullptr;            // dropped when the canvas is clicked
};

// The badge of a card at the step.
BadgeState badge_state(const FrameCard& card, const VizStep* step);

// Draws the current step into `canvas` (screen points) of the current ImGui
// window and handles the pointer over it.
void paint_viz_canvas(VisualizerState& state, const CanvasFrame& frame, VizRect canvas, const Theme& theme,
                      CanvasExchange& exchange);
void paint_viz_canvas(VisualizerState& state, gui::Context& ui, VizRect canvas, const Theme& theme,
                      CanvasExchange& exchange);

}  // namespace vandrel
