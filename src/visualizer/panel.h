// The Visualizer dock panel: before a run the "Visualize" start, while the
// first steps arrive "Recording…", then the player: toolbar, timeline,
// canvas with its zoom box, the resizable explanation pane, and the current
// step highlighted in the definitions editor. The rules it applies are in
// player.h; what lasts between frames is in the document's VisualizerState.
#pragma once

#include <imgui.h>

#include <optional>

#include "settings/theme.h"
#include "visualizer/canvas.h"
#include "visualizer/state.h"

namespace vandrel {

namespace editor_view {
struct Editor;
}

// The active document as the panel sees it.
struct PanelDoc {
    std::optional<VisualizerState>* state = nullptr;  // the document's visualizer state
    editor_view::Editor* definitions = nullptr;
    bool program_running = false;
};

// What the application does after the panel was drawn.
struct PanelResult {
    bool run_visualize = false;            // "Visualize" or "Record again": start a visualize run
    bool drew_player = false;              // this document's highlight stays (visualizer_panel_doc)
    bool showed_recording = false;         // "Recording…": the program runs, no step has come
    std::optional<double> repaint_after;   // seconds; 0: at once
};

// Draws the panel for `doc` (null: no document open) into `panel_rect`
// (screen points) of the current ImGui window.
PanelResult draw_visualizer_panel(PanelDoc* doc, const CanvasFrame& frame, ImVec4 panel_rect, const Theme& theme);

}  // namespace vandrel
