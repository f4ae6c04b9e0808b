// The Settings window: the page list on the left, the selected page in a
// scroll area, the title and the close button. It keeps nothing: the pages
// write the live Settings and the modal host (app/app_modals.cpp) saves them
// after the frame. The selected page lives in the modal slot.
#pragma once

#include <imgui.h>

#include "settings/theme.h"
#include "workbench/modal.h"

namespace vandrel {

class Shell;

// What the host hands the window every frame.
struct SettingsWindowColors {
    Color separator;  // divider line
    Color hover;      // page-list background (at alpha 120) and hover fills
    Color selected;   // the selected page's row
    Color text, accent, icon;
    Color fill;       // the window's own fill, behind the close button
};

// The page area's rectangle in a window whose inside starts at `origin`.
ImVec4 settings_page_area(ImVec2 origin, ImVec2 size);
// The close button's square (x0, y0, x1, y1), over the page area's top right
// corner; the page's scroll bar runs below it.
ImVec4 settings_close_rect(ImVec2 origin, ImVec2 size);
// How far the close button, with 4 points of air, reaches into the right end
// of a page's column at its top: a full-width box there stops short by it.
float settings_close_reach();

// One frame of the window, `size` exactly, at the cursor of the host's frame.
// A click in the page list changes `tab` (the page shows at once, the
// highlight follows on the next frame); the close button sets `close`.
void show_settings_window(ImVec2 size, const SettingsWindowColors& colors, SettingsTab& tab, Shell& shell, bool& close);

// The body of the scroll area: fixes the page column's width to the area's
// width − 8 and draws the page of `tab`.
void show_settings_page(ImVec4 area, SettingsTab tab, Shell& shell);

// The modal frame around the window: the toolkit's window shadow, the fill
// (corner radius 14) and the window stroke, painted under the body.
void paint_settings_frame(ImVec4 rect, Color fill);

}  // namespace vandrel
