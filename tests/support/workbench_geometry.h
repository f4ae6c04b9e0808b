// Where the workbench puts its parts in a window of a given size with the
// first-start dock layout, for tests of the real program that click or look
// at them (window coordinates; add the window's screen position).
#pragma once

#include "workbench/window_layout.h"
#include "settings/layout.h"

namespace vandrel::test {

inline WindowGeometry default_workbench(float width, float height, const Layout& layout = Layout::defaults()) {
    const DockAnims shown{dock_shown_target(layout.left) ? 1.0f : 0.0f, dock_shown_target(layout.right) ? 1.0f : 0.0f,
                          dock_shown_target(layout.bottom) ? 1.0f : 0.0f};
    return window_geometry(Box{0, 0, width, height}, layout, shown, false);
}

// The definitions editor's rectangle: the editor area below its 40-high
// tab strip, inset as the editor area draws it.
inline Box editor_rect(const WindowGeometry& g) {
    return Box{g.editor.x0 + 1, g.editor.y0 + 40, g.editor.x1 - 1, g.editor.y1 - 5};
}

}  // namespace vandrel::test
