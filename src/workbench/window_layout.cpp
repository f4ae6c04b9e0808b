/*
 * Turns a window rectangle, stored dock sizes and animation values into rectangles, keeping
 * nothing between calls. window_geometry clamps the sizes first, then cuts the content area from
 * the outside in: side docks, bottom dock, the area below the editor, and the editor gets what
 * remains. The title row is shared out afterwards: title_right_group fills it from the right, and
 * its left end goes to project_tabs_space with the geometry.
 */
#include "workbench/window_layout.h"

#include <algorithm>
#include <cmath>

namespace vandrel {

namespace {

// min(max(share × extent, floor_max), max(size, least)), with a size that
// is not a number counting as `least`.
float clamp_size(float size, float extent, float share, float floor_max, float least) {
    // A left dock of 500 in a content width of 1000 gives min(450, 500) = 450; in a width of 300
    // the share is only 135, so the limit is 200.
    const float upper = std::max(std::isfinite(extent) ? share * extent : 0.0f, floor_max);
    const float s = std::isfinite(size) ? std::max(size, least) : least;
    return std::min(upper, s);
}

Box centred_v(float x0, float width, float height, const Box& row) {
    const float cy = (row.y0 + row.y1) / 2;
    return Box{x0, cy - height / 2, x0 + width, cy + height / 2};
}

}  // namespace

float dock_ease(float a) {
    const float t = std::clamp(std::isfinite(a) ? a : 0.0f, 0.0f, 1.0f);
    // Fast at first, slow at the end: 0.5 gives 1 − 0.125 = 0.875. A value that is not finite
    // counts as hidden.
    return 1 - (1 - t) * (1 - t) * (1 - t);
}

bool dock_shown_target(const DockState& dock) { return dock.open && !dock.items.empty(); }

float clamp_left_size(float size, float w) { return clamp_size(size, w, 0.45f, 200, 180); }
float clamp_right_size(float size, float w) { return clamp_size(size, w, 0.45f, 300, 280); }
float clamp_bottom_shown(float size, float h) { return clamp_size(size, h, 0.7f, 140, 120); }

WindowGeometry window_geometry(Box r, const Layout& layout, DockAnims anims, bool fullscreen) {
    WindowGeometry g;
    g.title_bar = Box{r.x0, r.y0, r.x1, r.y0 + kTitleBarHeight};
    g.title_inner = Box{r.x0 + (fullscreen ? 4.0f : 10.0f), r.y0, r.x1 - 10, r.y0 + kTitleBarHeight};
    g.menu_button = centred_v(g.title_inner.x0, kMenuButtonSide, kMenuButtonSide, g.title_inner);
    g.status_bar = Box{r.x0, r.y1 - kStatusBarHeight, r.x1, r.y1};
    const Box c{r.x0 + kContentInset, r.y0 + kTitleBarHeight, r.x1 - kContentInset, r.y1 - kStatusBarHeight};
    g.content = c;
    const float W = c.x1 - c.x0, H = c.y1 - c.y0;

    const float sl = clamp_left_size(layout.left.size, W);
    float sr = clamp_right_size(layout.right.size, W);
    const float sb = clamp_bottom_shown(layout.bottom.size, H);
    g.left_size = sl;
    g.right_size = sr;

    // The areas stacked under the editor leave it room for its text: the
    // Interactions area gives way first, then the bottom dock, each down to
    // its least height; a window too low for even those gives the editor the rest.
    const bool below = layout.interactions_below && anims.right > 0;
    // With H = 500, a bottom dock of 200 and a right size of 300, room is 328, so hi_full shrinks
    // to 128 and the dock keeps its 200.
    float sb_room = sb, hi_full = below ? std::min(sr, 0.6f * H) : 0.0f;
    if (below) {
        const float room = H - kEditorLeastHeight - 2 * kSplitterThickness;
        const float sb_eased = dock_ease(anims.bottom) * sb;
        if (sb_eased + hi_full > room) hi_full = std::max(std::min(hi_full, kStackedLeastHeight), room - sb_eased);
        // sb_room is the height before easing and is eased again for hb, hence the division;
        // sb_eased > 0 keeps the divisor from being zero.
        if (sb_eased + hi_full > room && sb_eased > 0)
            sb_room = std::max(std::min(sb, kStackedLeastHeight), (room - hi_full) / dock_ease(anims.bottom));
    }

    const float wl = dock_ease(anims.left) * sl;
    const float wr = layout.interactions_below ? 0.0f : dock_ease(anims.right) * sr;
    const float hb = dock_ease(anims.bottom) * sb_room;
    g.bottom_shown = sb_room;

    float xl = c.x0, xr = c.x1;
    if (wl > 1) {
        // The panel keeps its full width and slides: with sl = 200 and wl = 50 it starts 150 left
        // of the content area.
        g.left = DockPlace{Box{c.x0 + wl - sl, c.y0, c.x0 + wl, c.y1}, Box{c.x0 + wl, c.y0, c.x0 + wl + kSplitterThickness, c.y1}};
        xl = c.x0 + wl + kSplitterThickness;
    }
    if (wr > 1) {
        g.right = DockPlace{Box{c.x1 - wr, c.y0, c.x1 - wr + sr, c.y1}, Box{c.x1 - wr - kSplitterThickness, c.y0, c.x1 - wr, c.y1}};
        xr = c.x1 - wr - kSplitterThickness;
    }
    float yb = c.y1;
    if (hb > 1) {
        // Unlike the side docks, the bottom panel shrinks to the eased height instead of sliding.
        g.bottom = DockPlace{Box{xl, c.y1 - hb, xr, c.y1}, Box{xl, c.y1 - hb - kSplitterThickness, xr, c.y1 - hb}};
        yb = c.y1 - hb - kSplitterThickness;
    }
    float ye = yb;
    if (below) {
        const float hi = dock_ease(anims.right) * hi_full;
        g.below = DockPlace{Box{xl, yb - hi, xr, yb}, Box{xl, yb - hi - kSplitterThickness, xr, yb - hi}};
        ye = yb - hi - kSplitterThickness;
    }
    g.editor = Box{xl, c.y0, xr, ye};
    return g;
}

TitleRightGroup title_right_group(Box inner, float language_width) {
    TitleRightGroup t;
    float x = inner.x1;
    // x is the right edge for the next box. From 1000 the toggles start at 970, 938 and 906, the
    // separator at 895 and the run button at 853.
    auto place = [&](float w, float h, float gap_after) {
        const Box b = centred_v(x - w, w, h, inner);
        x -= w + gap_after;
        return b;
    };
    constexpr float kItem = 2, kSpace = 6 + kItem;
    t.right_toggle = place(30, 30, kItem);
    t.bottom_toggle = place(30, 30, kItem);
    t.left_toggle = place(30, 30, kItem + kSpace);
    t.separator = place(1, 20, kItem + kSpace);
    t.run = place(32, 32, kItem + kSpace);
    t.language = place(std::max(std::isfinite(language_width) ? language_width : 0.0f, 0.0f), 30, 0);
    t.left = t.language.x0;
    return t;
}

std::optional<Box> project_tabs_space(const WindowGeometry& g, float right_group_left) {
    const Box b{g.menu_button.x1 + 6, g.title_bar.y0, right_group_left - 16, g.title_bar.y1};
    // The negated comparison also turns a width that is not a number into none.
    if (!(b.x1 - b.x0 > kProjectTabsMinWidth)) return std::nullopt;
    return b;
}

}  // namespace vandrel
