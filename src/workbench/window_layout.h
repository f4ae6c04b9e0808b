// The main window's geometry as pure functions: from the window rectangle,
// the dock layout, the dock animations and the fullscreen flag to the
// rectangle of every part (title bar, status bar, docks, splitters, the
// Interactions area below the editor, the editor area) and the dock sizes
// to store back. `show_window` (app_window.cpp) draws into these; tests
// check them without a window.
#pragma once

#include <optional>

#include "editor/decorations.h"
#include "settings/layout.h"

namespace vandrel {

using Box = editor::BoxF;

inline constexpr float kTitleBarHeight = 46;
inline constexpr float kStatusBarHeight = 32;
inline constexpr float kContentInset = 6;  // left and right of the content area
inline constexpr float kSplitterThickness = 6;
inline constexpr float kFrameRadius = 10;
inline constexpr double kDockAnimSeconds = 0.16;
inline constexpr float kMenuButtonSide = 28;
inline constexpr float kMenuPopupWidth = 260;
inline constexpr float kProjectTabsMinWidth = 60;  // narrower: no project tabs this frame
inline constexpr float kEditorLeastHeight = 160;   // the tab strip and several text lines
inline constexpr float kStackedLeastHeight = 120;  // the bottom dock and the Interactions below give way to this

// The docks' easing: 1 − (1 − a)³.
float dock_ease(float a);

// The raw animation values (0 hidden .. 1 shown) of the three docks.
struct DockAnims {
    float left = 1, right = 1, bottom = 1;
};

// A dock panel and the splitter beside it; none while the dock is hidden.
struct DockPlace {
    Box panel;
    Box splitter;
};

struct WindowGeometry {
    Box title_bar;    // full width, 46 high
    Box title_inner;  // the row inside the title bar's margins
    Box menu_button;
    Box status_bar;   // full width, 32 high
    Box content;      // between title and status bar, inset 6 on both sides
    std::optional<DockPlace> left, right, bottom, below;  // `below`: the right dock's panels under the editor
    Box editor;       // the editor area
    float left_size = 0;     // clamped widths, to store back in the layout
    float right_size = 0;
    float bottom_shown = 0;  // the bottom dock's shown height (its size is not rewritten)
};

// Whether a dock's animation aims at shown: open and holding a panel.
bool dock_shown_target(const DockState& dock);

// The side docks' clamped widths and the bottom dock's shown height for a
// content area w × h (sizes that are not finite count as the minimum).
float clamp_left_size(float size, float content_width);
float clamp_right_size(float size, float content_width);
float clamp_bottom_shown(float size, float content_height);

WindowGeometry window_geometry(Box window, const Layout& layout, DockAnims anims, bool fullscreen);

// The title bar's right group, laid out from the right edge inward.
struct TitleRightGroup {
    Box right_toggle, bottom_toggle, left_toggle;
    Box separator;  // 1 × 20
    Box run;        // 32 × 32
    Box language;   // `language_width` wide, 30 high
    float left = 0;  // the group's left end
};
TitleRightGroup title_right_group(Box title_inner, float language_width);

// The space between the Menu button and the right group that the project
// tabs take; none when it is not wider than 60.
std::optional<Box> project_tabs_space(const WindowGeometry& g, float right_group_left);

}  // namespace vandrel
