// The main window: background, title bar with the Menu, the dock toggles,
// Run/Stop and Choose Language; the status bar; and the content area with
// What's New in the centre, or the three docks with their splitters, the
// Interactions area below the editor and the editor area. The rectangles
// come from window_layout.h.
#pragma once

#include <string_view>

#include "settings/layout.h"
#include "workbench/window_layout.h"
#include "settings/color.h"

namespace vandrel::gui {
class Context;
}

namespace vandrel {

class App;

// Draws the whole window once a frame, in the toolkit's root area.
void show_window(App& app, gui::Context& ctx);

// The dock on `side` in the current child area: its header, what the user
// asked of it carried out, then the shown panel's body.
void show_dock(App& app, gui::Context& ctx, DockSide side);

// The draggable strip `r` between a dock and its neighbour, sensing drags
// under ("splitter", name); the pointer's movement of this frame along the
// splitter's axis while it is dragged (x for a vertical splitter), else 0.
float dock_splitter(Color color, Box r, std::string_view name, bool vertical);

// The tooltips of the title bar's buttons, as the user reads them.
inline constexpr std::string_view kTipToggleRight = "Toggle Right Sidebar (⌘E)";
inline constexpr std::string_view kTipToggleBottom = "Toggle Bottom Panel (⌘J)";
inline constexpr std::string_view kTipToggleLeft = "Toggle Left Sidebar (⌘B)";
inline constexpr std::string_view kTipRun = "Run (⌘R)";
inline constexpr std::string_view kTipStop = "Stop (⌘K)";
inline constexpr std::string_view kTipChooseLanguage = "Choose Language (⌘L)";

inline constexpr std::string_view kGlyphMenu = "\uE5D2";
inline constexpr std::string_view kGlyphRun = "\uE037";
inline constexpr std::string_view kGlyphStop = "\uE047";

}  // namespace vandrel
