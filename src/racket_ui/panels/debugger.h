// The Debugger panel: control of a debug run (continue, pause, the three
// steps), and the stop's result, local variables and call stack.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "racket/protocol_runner.h"

namespace vandrel {

struct Workbench;
struct RacketTools;
struct DocumentSet;

// The document the panel (and the status bar's "Paused") follows: the one
// whose debug run is paused, else one whose debug run goes on between its
// stops, else the active one; among several, the active one first, then
// the tab order. An old finished run elsewhere is not shown.
std::size_t debugger_document(const RacketTools& tools, const DocumentSet& docs);

struct DebugButton {
    std::string_view glyph;
    std::string_view tooltip;
    DebugAction action;
};
// The toolbar, in order.
const std::array<DebugButton, 5>& debug_buttons();

// Continue and the steps while paused; Pause while running and not paused.
bool debug_button_enabled(DebugAction action, bool paused, bool running);

// "Paused", "Running" or "Finished".
std::string_view debug_status_label(bool paused, bool running);

void show_debugger_panel(Workbench& wb, RacketTools& tools, ImVec4 body);

}  // namespace vandrel
