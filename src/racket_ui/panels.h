// The Racket tool panels' rows: the body each kind draws, and the
// placeholder of each kind while no document is open.
#pragma once

#include <imgui.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "workbench/panels.h"

namespace vandrel::gui {
class Context;
}

namespace vandrel {

class Shell;
struct RacketTools;

// The rows of the Racket tool panels: Interactions, Stepper, Tests, Macro
// Stepper, Docs, Debugger, Profiler, Modules and Log.
std::span<const PanelRow> racket_panel_rows();

// The body of one Racket tool panel in the current window, drawn into
// `body` (screen rectangle x0, y0, x1, y1); other kinds draw nothing here.
void show_racket_panel(Shell& shell, RacketTools& tools, gui::Context& ctx, ImVec4 body, PanelKind kind);

// The placeholder of a kind while no document is open: glyph, title, hint
// (already through shortcut_text). None for the kinds that draw without a
// document (Docs) and for the other folders' kinds.
struct PanelPlaceholder {
    std::string_view glyph;
    std::string_view title;
    std::string hint;
};
std::optional<PanelPlaceholder> panel_placeholder(PanelKind kind);

}  // namespace vandrel
