// Where the heap objects reachable at a step stand on the visualizer
// canvas, right of the frame column: boxes in rows like words of a
// paragraph, cons lists as horizontal chains of cells, and structs that link
// to structs of their own kind as trees. Canvas units, y downward.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rope.h"
#include "visualizer/recording.h"

namespace vandrel {

// The length of `text` in characters: its width in character cells.
inline float chars(std::string_view text) { return static_cast<float>(utf8_char_count(text)); }

// A rectangle in canvas units; the default one is empty (min +∞, max −∞).
struct VizRect {
    float min_x = std::numeric_limits<float>::infinity();
    float min_y = std::numeric_limits<float>::infinity();
    float max_x = -std::numeric_limits<float>::infinity();
    float max_y = -std::numeric_limits<float>::infinity();

    float width() const { return max_x - min_x; }
    float height() const { return max_y - min_y; }
    friend bool operator==(const VizRect&, const VizRect&) = default;
};

// How a box was placed.
struct BoxPlacement {
    enum class Kind : std::uint8_t { Cell, Plain, TreeNode };
    Kind kind = Kind::Plain;
    std::vector<std::size_t> links;  // TreeNode: the struct's link fields, ascending
    friend bool operator==(const BoxPlacement&, const BoxPlacement&) = default;
};

struct ObjectBox {
    VizObject object;  // the version current at the step
    BoxPlacement placement;
    VizRect rect;
};

// One link field of a tree node: no child drawn, or the child's node index.
struct ChildSlot {
    std::optional<std::size_t> node;
    bool empty() const { return !node.has_value(); }
    friend bool operator==(const ChildSlot&, const ChildSlot&) = default;
};

struct StructTreeNode {
    std::vector<ChildSlot> children;  // one per link field
    std::uint64_t id = 0;
    float width = 0;
    float height = 0;
    std::size_t depth = 0;  // 0 for the root
    float subtree_width = 0;
    float center_x = 0;  // from the tree's left edge
};

struct PlacedObjects {
    std::vector<std::uint64_t> order;  // placement order, which is painting order
    std::map<std::uint64_t, ObjectBox> boxes;
    std::optional<std::set<std::uint64_t>> focus;  // absent without focus roots
};

inline constexpr std::size_t kMaxReachableObjects = 300;
inline constexpr std::size_t kMaxChainCells = 40;
inline constexpr std::size_t kMaxTreeDepth = 40;

// The objects reachable from the roots, breadth first, at most 300.
std::vector<std::uint64_t> collect_reachable_objects(const VizRecording& recording, StepIndex step,
                                                     const std::vector<VizRef>& roots);

PlacedObjects place_heap_objects(const VizRecording& recording, StepIndex step, const std::vector<VizRef>& roots,
                                 const std::optional<std::vector<VizRef>>& focus_roots, float x0, float char_width);

// Builds the nodes of a struct tree depth first, parents before children;
// returns the index of the node made for `id`.
std::size_t build_struct_tree(std::uint64_t id, std::size_t depth, const VizRecording& recording, StepIndex step,
                              std::set<std::uint64_t>& placed, std::vector<StructTreeNode>& nodes, float char_width);

// A struct's rows as (field name, value text): empty text for an object,
// "empty" for the empty list, else the printed primitive.
std::vector<std::pair<std::string, std::string>> struct_field_rows(
    const std::vector<std::pair<std::string, VizRef>>& fields);

}  // namespace vandrel
