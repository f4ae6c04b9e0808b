/*
 * Draws line, arc, block, shade and quadrant characters as filled shapes in a cell.
 * paint_block_element is the entry: is_block_element decides whether the character is covered,
 * measure turns the cell into a CellGeometry, and one of paint_lines, paint_arc or paint_block
 * adds shapes to the ImDrawList. Straight and mixed lines are driven by a table of arm weights,
 * while arcs and blocks are computed from the code point. The painters skip range checks of their
 * own, so they rely on is_block_element having accepted the character first.
 */
#include "terminal/box_drawing.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vandrel::terminal {

namespace {

struct Covered {
    std::uint16_t offset;  // from U+2500
    // Order is up, right, down, left; 0 is no arm, 1 light, 2 heavy, 3 double. U+250D is {0, 2, 1,
    // 0}: heavy to the right, light downwards.
    BoxWeights weights;
};

// The weights each character's Unicode name states.
constexpr Covered kCovered[] = {
    {0x00, {0, 1, 0, 1}}, {0x01, {0, 2, 0, 2}}, {0x02, {1, 0, 1, 0}}, {0x03, {2, 0, 2, 0}},
    {0x0C, {0, 1, 1, 0}}, {0x0D, {0, 2, 1, 0}}, {0x0E, {0, 1, 2, 0}}, {0x0F, {0, 2, 2, 0}},
    {0x10, {0, 0, 1, 1}}, {0x11, {0, 0, 1, 2}}, {0x12, {0, 0, 2, 1}}, {0x13, {0, 0, 2, 2}},
    {0x14, {1, 1, 0, 0}}, {0x15, {1, 2, 0, 0}}, {0x16, {2, 1, 0, 0}}, {0x17, {2, 2, 0, 0}},
    {0x18, {1, 0, 0, 1}}, {0x19, {1, 0, 0, 2}}, {0x1A, {2, 0, 0, 1}}, {0x1B, {2, 0, 0, 2}},
    {0x1C, {1, 1, 1, 0}}, {0x1D, {1, 2, 1, 0}}, {0x20, {2, 1, 2, 0}}, {0x23, {2, 2, 2, 0}},
    {0x24, {1, 0, 1, 1}}, {0x25, {1, 0, 1, 2}}, {0x28, {2, 0, 2, 1}}, {0x2B, {2, 0, 2, 2}},
    {0x2C, {0, 1, 1, 1}}, {0x2F, {0, 2, 1, 2}}, {0x30, {0, 1, 2, 1}}, {0x33, {0, 2, 2, 2}},
    {0x34, {1, 1, 0, 1}}, {0x37, {1, 2, 0, 2}}, {0x38, {2, 1, 0, 1}}, {0x3B, {2, 2, 0, 2}},
    {0x3C, {1, 1, 1, 1}}, {0x3F, {1, 2, 1, 2}}, {0x42, {2, 1, 2, 1}}, {0x4B, {2, 2, 2, 2}},
    {0x50, {0, 3, 0, 3}}, {0x51, {3, 0, 3, 0}}, {0x54, {0, 3, 3, 0}}, {0x57, {0, 0, 3, 3}},
    {0x5A, {3, 3, 0, 0}}, {0x5D, {3, 0, 0, 3}}, {0x60, {3, 3, 3, 0}}, {0x63, {3, 0, 3, 3}},
    {0x66, {0, 3, 3, 3}}, {0x69, {3, 3, 0, 3}}, {0x6C, {3, 3, 3, 3}},
    {0x74, {0, 0, 0, 1}}, {0x75, {1, 0, 0, 0}}, {0x76, {0, 1, 0, 0}}, {0x77, {0, 0, 1, 0}},
    {0x78, {0, 0, 0, 2}}, {0x79, {2, 0, 0, 0}}, {0x7A, {0, 2, 0, 0}}, {0x7B, {0, 0, 2, 0}},
    {0x7C, {0, 2, 0, 1}}, {0x7D, {1, 0, 2, 0}}, {0x7E, {0, 1, 0, 2}}, {0x7F, {2, 0, 1, 0}},
};

constexpr std::array<BoxWeights, 128> make_table() {
    std::array<BoxWeights, 128> table{};
    // Zeroed weights would mean a character drawn with no arms, so gaps must hold kNotDrawn;
    // otherwise dashed lines such as U+2504 would be accepted and come out blank.
    for (auto& entry : table) entry = kNotDrawn;
    for (const Covered& c : kCovered) table[c.offset] = c.weights;
    return table;
}

// Rounds half away from zero (std::round does).
float snap_to(float v, float ppp) { return std::round(v * ppp) / ppp; }

// The per-call values every arm reads.
struct CellGeometry {
    ImDrawList* shapes;
    Color colour;  // premultiplied
    // ppp is pixels per coordinate unit, px the size of one pixel in those units.
    float ppp, px;
    float minx, miny, maxx, maxy, w, h;
    // Line thicknesses, at least one and two pixels.
    float light, heavy;
    float cx, cy;

    float snap(float v) const { return snap_to(v, ppp); }
    // How far a line of this weight reaches sideways from its centre: half the thickness, or for a
    // double line the distance to the middle of a strand. Crossing arms are lengthened by this
    // much.
    float ext(std::uint8_t weight) const {
        switch (weight) {
        case kArmLight: return light / 2;
        case kArmHeavy: return heavy / 2;
        case kArmDouble: return 1.5f * light;
        default: return 0;
        }
    }
    void rect(float x0, float y0, float x1, float y1) const {
        shapes->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), to_straight_u32(colour));
    }
    void vertical_arm(std::uint8_t weight, float ya, float yb) const {
        const float y0 = std::min(ya, yb), y1 = std::max(ya, yb);
        switch (weight) {
        case kArmLight: rect(cx - light / 2, y0, cx + light / 2, y1); break;
        case kArmHeavy: rect(cx - heavy / 2, y0, cx + heavy / 2, y1); break;
        case kArmDouble:
            // Two light strands with a gap between them, each centre snapped separately. With
            // light 2 and cx 10 at ppp 1 the centres are 7 and 13, so the strands cover 6 to 8 and
            // 12 to 14.
            for (float c : {snap(cx - 1.5f * light), snap(cx + 1.5f * light)}) rect(c - light / 2, y0, c + light / 2, y1);
            break;
        default: break;
        }
    }
    void horizontal_arm(std::uint8_t weight, float xa, float xb) const {
        const float x0 = std::min(xa, xb), x1 = std::max(xa, xb);
        switch (weight) {
        case kArmLight: rect(x0, cy - light / 2, x1, cy + light / 2); break;
        case kArmHeavy: rect(x0, cy - heavy / 2, x1, cy + heavy / 2); break;
        case kArmDouble:
            for (float c : {snap(cy - 1.5f * light), snap(cy + 1.5f * light)}) rect(x0, c - light / 2, x1, c + light / 2);
            break;
        default: break;
        }
    }
};

CellGeometry measure(ImDrawList& shapes, ImVec2 min, ImVec2 max, Color colour, float ppp) {
    CellGeometry g{};
    g.shapes = &shapes;
    g.colour = colour;
    // A zero or negative scale counts as 1, since px and snap_to divide by it.
    g.ppp = ppp > 0 ? ppp : 1.0f;
    g.px = 1.0f / g.ppp;
    g.minx = min.x, g.miny = min.y, g.maxx = max.x, g.maxy = max.y;
    g.w = max.x - min.x, g.h = max.y - min.y;
    // A ninth of the cell width, rounded to whole pixels. At ppp 1 a width of 18 gives light 2 and
    // heavy 4; a width of 3 would round to 0, so the inner max raises it to 1.
    g.light = std::max(snap_to(std::max(g.w / 9, g.px), g.ppp), g.px);
    g.heavy = std::max(snap_to(2 * g.light, g.ppp), 2 * g.px);
    g.cx = snap_to((min.x + max.x) / 2, g.ppp);
    g.cy = snap_to((min.y + max.y) / 2, g.ppp);
    return g;
}

// Each arm runs from its cell edge past the centre by the reach of the widest crossing arm, which
// fills the corner. For U+250C with light 2 and centre (10, 20), the down arm starts at y 19 and
// the right arm at x 9; stopping both at the centre would leave a notch. With no crossing arm the
// reach is 0 and the line ends at the centre.
void paint_lines(const CellGeometry& g, const BoxWeights& wt) {
    const float hext = std::max(g.ext(wt[3]), g.ext(wt[1]));
    const float vext = std::max(g.ext(wt[0]), g.ext(wt[2]));
    g.vertical_arm(wt[0], g.miny, g.cy + hext);
    g.vertical_arm(wt[2], g.cy - hext, g.maxy);
    g.horizontal_arm(wt[3], g.minx, g.cx + vext);
    g.horizontal_arm(wt[1], g.cx - vext, g.maxx);
}

// `i` counts from U+256D: down-right, down-left, up-left, up-right. The signs place the circle's
// centre inside that quarter, so the curve leaves the vertical and horizontal centre lines as a
// tangent and meets straight neighbours.
void paint_arc(const CellGeometry& g, int i) {
    static constexpr float kSigns[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    const float sx = kSigns[i][0], sy = kSigns[i][1];
    const float r = std::min(g.w / 2, g.h / 2);
    const ImVec2 o(g.cx + sx * r, g.cy + sy * r);
    ImVec2 points[13];
    points[0] = ImVec2(g.cx, i < 2 ? g.maxy : g.miny);
    // Eleven points in 9 degree steps, from the vertical line (0) to the horizontal one (90).
    // Points 0 and 12 add the straight runs to the cell edges.
    for (int k = 0; k <= 10; ++k) {
        const float theta = static_cast<float>(k) * 9.0f * static_cast<float>(M_PI) / 180.0f;
        points[1 + k] = ImVec2(o.x - sx * r * std::cos(theta), o.y - sy * r * std::sin(theta));
    }
    points[12] = ImVec2((i == 0 || i == 3) ? g.maxx : g.minx, g.cy);
    if (g.light <= 0 || g.colour.a == 0) return;
    g.shapes->AddPolyline(points, 13, to_straight_u32(g.colour), ImDrawFlags_None, g.light);
}

// Every premultiplied channel scaled: the same colour at a fraction of its opacity.
Color scale_colour(Color colour, float t) {
    auto one = [t](std::uint8_t c) {
        // Rounds to nearest: 255 at 0.25 is 63.75, giving 64.
        return static_cast<std::uint8_t>(std::clamp(std::floor(static_cast<float>(c) * t + 0.5f), 0.0f, 255.0f));
    };
    return {one(colour.r), one(colour.g), one(colour.b), one(colour.a)};
}

void paint_block(const CellGeometry& g, char32_t ch) {
    auto snapped = [&](float x0, float y0, float x1, float y1) { g.rect(g.snap(x0), g.snap(y0), g.snap(x1), g.snap(y1)); };
    if (ch == 0x2580) return snapped(g.minx, g.miny, g.maxx, g.cy);
    if (ch >= 0x2581 && ch <= 0x2587) {
        // Eighths filled from the bottom: U+2583 gives 3, so a cell 16 high is filled over its
        // lowest 6.
        const float n = static_cast<float>(ch - 0x2580);
        return snapped(g.minx, g.maxy - n * g.h / 8, g.maxx, g.maxy);
    }
    if (ch == 0x2588) return g.rect(g.minx, g.miny, g.maxx, g.maxy);
    if (ch >= 0x2589 && ch <= 0x258F) {
        // Counts down as the code point rises: U+2589 is seven eighths from the left, U+258F one
        // eighth.
        const float m = static_cast<float>(0x2590 - ch);
        return snapped(g.minx, g.miny, g.minx + m * g.w / 8, g.maxy);
    }
    if (ch == 0x2590) return snapped(g.cx, g.miny, g.maxx, g.maxy);
    if (ch >= 0x2591 && ch <= 0x2593) {
        // Shades are a flat fill at 25, 50 or 75 percent opacity, not a dot pattern.
        const float t = 0.25f * static_cast<float>(ch - 0x2590);
        g.shapes->AddRectFilled(ImVec2(g.minx, g.miny), ImVec2(g.maxx, g.maxy), to_straight_u32(scale_colour(g.colour, t)));
        return;
    }
    if (ch == 0x2594) return snapped(g.minx, g.miny, g.maxx, g.miny + g.h / 8);
    if (ch == 0x2595) return snapped(g.maxx - g.w / 8, g.miny, g.maxx, g.maxy);
    // Quadrants U+2596 ... U+259F: upper left, upper right, lower left, lower right.
    static constexpr bool kQuadrants[10][4] = {
        {false, false, true, false}, {false, false, false, true}, {true, false, false, false},
        {true, false, true, true},   {true, false, false, true},  {true, true, true, false},
        {true, true, false, true},   {false, true, false, false}, {false, true, true, false},
        {false, true, true, true},
    };
    // Only U+2596 to U+259F get here, as the branches above return for the rest of the block
    // range; any other character would index outside the table.
    const bool* q = kQuadrants[ch - 0x2596];
    for (const QuadrantRect& r : quadrant_rects(q[0], q[1], q[2], q[3], ImVec2(g.minx, g.miny),
                                                ImVec2(g.maxx, g.maxy), ImVec2(g.cx, g.cy), g.ppp))
        g.rect(r.min.x, r.min.y, r.max.x, r.max.y);
}

}  // namespace

const std::array<BoxWeights, 128> BOX_LINE_WEIGHTS = make_table();

BoxWeights box_line_weights(char32_t ch) {
    if (ch < 0x2500 || ch > 0x257F) return kNotDrawn;
    return BOX_LINE_WEIGHTS[ch - 0x2500];
}

// Neighbouring quadrants snap the same centre value, so they share an edge without gap or overlap.
// With no flag set the list is empty.
std::vector<QuadrantRect> quadrant_rects(bool upper_left, bool upper_right, bool lower_left, bool lower_right,
                                         ImVec2 min, ImVec2 max, ImVec2 centre, float ppp) {
    auto s = [&](float v) { return snap_to(v, ppp > 0 ? ppp : 1.0f); };
    std::vector<QuadrantRect> out;
    if (upper_left) out.push_back({{s(min.x), s(min.y)}, {s(centre.x), s(centre.y)}});
    if (upper_right) out.push_back({{s(centre.x), s(min.y)}, {s(max.x), s(centre.y)}});
    if (lower_left) out.push_back({{s(min.x), s(centre.y)}, {s(centre.x), s(max.y)}});
    if (lower_right) out.push_back({{s(centre.x), s(centre.y)}, {s(max.x), s(max.y)}});
    return out;
}

bool is_block_element(char32_t ch) {
    // A first weight of 0xFF marks a character the table leaves out. The arcs are among those, so
    // they are accepted by range below.
    if (box_line_weights(ch)[0] != 0xFF) return true;
    return (ch >= 0x256D && ch <= 0x2570) || (ch >= 0x2580 && ch <= 0x259F);
}

// Returns false, with nothing added to `shapes`, for a character not covered here. True means it
// was handled, even if the colour is fully transparent.
bool paint_block_element(ImDrawList& shapes, ImVec2 min, ImVec2 max, char32_t ch, Color colour, float ppp) {
    if (!is_block_element(ch)) return false;
    const CellGeometry g = measure(shapes, min, max, colour, ppp);
    if (const BoxWeights wt = box_line_weights(ch); wt[0] != 0xFF) {
        paint_lines(g, wt);
    } else if (ch >= 0x256D && ch <= 0x2570) {
        paint_arc(g, static_cast<int>(ch - 0x256D));
    } else {
        paint_block(g, ch);
    }
    return true;
}

}  // namespace vandrel::terminal
