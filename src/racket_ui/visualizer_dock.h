// The Racket tools' side of the Visualizer panel: its panel row, drawing it
// for the active document, running what its buttons ask for, the repaints it
// needs, and the highlights of the documents whose panel was not drawn.
#pragma once

#include <imgui.h>

#include "workbench/panels.h"

namespace vandrel {

class Shell;
struct RacketTools;
struct VisualizerStates;
struct Workbench;
namespace gui {
class Context;
}

// The Visualizer's panel row.
extern const PanelRow kVisualizerPanelRow;

// Draws the Visualizer dock panel into `panel_rect` (called once per frame
// by the dock while the Visualizer tab is shown).
void show_visualizer_panel(Shell& shell, RacketTools& tools, gui::Context& ctx, ImVec4 panel_rect);

// Visualize and Record again: the active document's recording is replaced
// (its highlight and notes go with it) before a run is asked for.
void start_visualize(Shell& shell);

// Takes the visualizer's highlight and notes out of every document, parked
// ones too, whose Visualizer panel was not drawn in this ui pass.
void clear_undrawn_visualizers(Workbench& bench, VisualizerStates& visualizers);

}  // namespace vandrel
