// Shapes over an ImDrawList beyond what ImGui draws itself: box shadows,
// dashed and dotted lines, sampled Bezier curves, rectangles rounded at the
// bottom only, strokes kept inside their rectangle, nested clips, and a slot
// reserved beneath everything painted later. Colours are premultiplied
// (settings/color.h) and scaled by an opacity the one way the canvas needs.
//
// [SECTION] Colour opacity
// [SECTION] Curves
// [SECTION] Shape recording (what tests read back)
// [SECTION] Painter
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/text_layout.h"
#include "settings/color.h"

namespace vandrel::gui {

// ---------------------------------------------------------------------------
// [SECTION] Colour opacity
// ---------------------------------------------------------------------------

// Each channel c becomes trunc(clamp(c × o + 0.5, 0, 255)); unchanged for
// o ≥ 1 (and for NaN). Premultiplied colours stay premultiplied.
Color scale_opacity(Color c, float o);

// ---------------------------------------------------------------------------
// [SECTION] Curves
// ---------------------------------------------------------------------------

// The cubic Bezier through p0..p3 sampled at i / (count − 1), i = 0..count−1
// (count at least 2).
std::vector<ImVec2> bezier_points(ImVec2 p0, ImVec2 p1, ImVec2 p2, ImVec2 p3, int count);
// The point at t.
ImVec2 bezier_point(ImVec2 p0, ImVec2 p1, ImVec2 p2, ImVec2 p3, float t);

// ---------------------------------------------------------------------------
// [SECTION] Shape recording
// ---------------------------------------------------------------------------

enum class ShapeKind : std::uint8_t {
    Fill,      // filled (rounded) rectangle
    Stroke,    // rectangle outline, drawn inside the rectangle
    Shadow,    // box shadow of the rectangle (offset applied)
    Circle,    // filled circle; rect is its bounding box
    Ring,      // circle outline
    Line,      // straight segment; rect from its two ends (not sorted)
    Polyline,  // open or closed solid path
    Dashed,    // dashed path
    Dotted,    // row of dots
    Triangle,  // filled triangle or convex polygon
    Bezier,    // cubic curve stroke
    Text,      // one section of a laid-out text
    Image,     // textured rectangle
};

struct ShapeRecord {
    ShapeKind kind = ShapeKind::Fill;
    ImVec2 min, max;  // the shape's rectangle (for Line and Bezier: first and last point)
    float width = 0;  // stroke width; dots: radius; shadow: blur
    Color color;      // premultiplied, as handed in
    float radius = 0;             // corner radius
    std::vector<ImVec2> points{}; // paths, triangles, dots, Bezier control points
    std::string text{};           // Text: the section's characters (UTF-8)
    std::string family{};         // Text: font family
    float size = 0;               // Text: font size in points
    int channel = 1;              // the draw-list channel it went into (0 the reserved slot)
    ImVec4 clip{};                // the clip in force
};

// While a log is installed every Painter appends what it paints to it.
struct ShapeLog {
    std::vector<ShapeRecord> shapes;  // in painting order
    // In the order the draw list holds them after the channels are merged.
    std::vector<ShapeRecord> merged() const;
};
void set_shape_log(ShapeLog* log);
ShapeLog* shape_log();

// ---------------------------------------------------------------------------
// [SECTION] Painter
// ---------------------------------------------------------------------------

enum class Corners : std::uint8_t { All, Bottom, None };

class Painter {
public:
    // Paints into `list`, clipped to `clip` (intersected with the list's).
    Painter(ImDrawList* list, ImVec4 clip);
    ~Painter();  // merges the channels and pops the clip
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    ImDrawList* list() const { return list_; }

    // Splits the list so that what goes into the slot lies beneath all that
    // is painted afterwards.
    void reserve_slot();
    // Paints into the slot (or in place when none was reserved) until `end_slot`.
    void begin_slot();
    void end_slot();
    // Joins the channels; later painting goes on top.
    void merge();

    // Clips further painting to `r` within the current clip.
    void push_clip(ImVec4 r);
    void pop_clip();
    ImVec4 clip() const;

    void fill_rect(ImVec4 r, Color c, float radius = 0, Corners corners = Corners::All);
    // An outline `width` wide lying inside `r`.
    void stroke_rect_inside(ImVec4 r, Color c, float radius, float width);
    // A blurred halo of `r` moved by `offset`, grown by `spread`, fading over `blur`.
    void box_shadow(ImVec4 r, float radius, ImVec2 offset, float blur, float spread, Color c);
    void fill_circle(ImVec2 centre, float radius, Color c);
    void stroke_circle(ImVec2 centre, float radius, Color c, float width);
    void line(ImVec2 a, ImVec2 b, Color c, float width);
    void polyline(std::span<const ImVec2> points, Color c, float width, bool closed = false);
    void dashed_polyline(std::span<const ImVec2> points, Color c, float width, float dash, float gap);
    // Dots of `radius` every `spacing` from a to b, both ends included when they fit.
    void dotted_line(ImVec2 a, ImVec2 b, Color c, float radius, float spacing);
    void fill_triangle(ImVec2 a, ImVec2 b, ImVec2 c, Color colour);
    void fill_convex(std::span<const ImVec2> points, Color c);
    void bezier(ImVec2 p0, ImVec2 p1, ImVec2 p2, ImVec2 p3, Color c, float width);
    // `family` only names the font in the shape log.
    void text(ImVec2 top_left, const Galley& galley, Color fallback, std::string_view family = {});
    void image(ImTextureID texture, ImVec4 r, Color tint);

private:
    void record(ShapeRecord r);

    ImDrawList* list_;
    ImDrawListSplitter splitter_;
    bool split_ = false;
    bool in_slot_ = false;
    int clips_ = 0;
};

// The shadow under a floating panel (modals, popups, vim's panels): offset
// (0, 6), blur 18, black at alpha 110 on dark themes and 40 on light ones.
void panel_shadow(Painter& p, ImVec4 r, float radius, bool dark);

}  // namespace vandrel::gui
