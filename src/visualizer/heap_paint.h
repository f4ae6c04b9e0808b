// The heap objects on the visualizer canvas: one box per placed object
// (cons cells, struct-tree nodes, images, vectors, boxes, structs, hashes
// and anything else), its highlight ring, and the reference arrows from
// every value dot to the box it points at, drawn beneath everything.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/color.h"
#include "visualizer/animation.h"
#include "visualizer/chips.h"
#include "visualizer/images.h"

namespace vandrel {

namespace gui {
class TextureCache;
}

// Whether `p` lies in the rectangle `r` (min x, min y, max x, max y), edges included.
inline bool contains(ImVec4 r, ImVec2 p) { return p.x >= r.x && p.x <= r.z && p.y >= r.y && p.y <= r.w; }

// What the panel and the canvas hand each other every frame.
struct CanvasExchange {
    std::optional<std::uint64_t> explain_hover;  // in: the object pointed at in the explanation
    std::map<std::uint64_t, Color> object_colors;  // in: objects the explanation names, with their colours
    std::optional<std::uint64_t> canvas_hover;   // out: the object under the pointer
    bool animating = false;                      // out: another frame is needed
};

// One labelled row of a box or hash.
struct ValueRow {
    std::string label;
    VizRef value;
};
std::vector<ValueRow> box_value_rows(const std::vector<VizRef>& items);
std::vector<ValueRow> hash_pair_rows(const std::vector<std::pair<VizRef, VizRef>>& pairs);

// What painting the boxes needs besides the paint context.
struct HeapFrame {
    const VizRecording* recording = nullptr;
    StepIndex step = 0;
    const AnimationMap* animations = nullptr;
    double now = 0;
    std::optional<ImVec2> hover_point;
    const CanvasExchange* exchange = nullptr;
    VizImages* images = nullptr;
    gui::TextureCache* textures = nullptr;  // null: images show only their frame
};

// Paints every box of the layout in `order`, each followed by its ring;
// records the painted rectangles and the object under the hover point.
void paint_object_boxes(const PaintContext& ctx, const HeapFrame& frame, std::vector<ArrowSource>& arrows,
                        std::map<std::uint64_t, ImVec4>& painted, std::optional<std::uint64_t>& hovered);

// Where an arrow enters its target box, and the direction it comes in.
struct ArrowEnd {
    ImVec2 point;
    ImVec2 direction;
};
ArrowEnd arrow_end(const ArrowSource& source, ImVec4 box);

// The reference arrows into the painter's reserved slot.
void paint_reference_arrows(const PaintContext& ctx, const std::vector<ArrowSource>& arrows,
                            const std::map<std::uint64_t, ImVec4>& painted);

}  // namespace vandrel
