// Heap placement: the flow rows and their size table, cons chains, struct
// trees, the reach limit and the focus set.
#include "visualizer/placement.h"

#include <gtest/gtest.h>

#include "visualizer/viz_values.h"

namespace vandrel {
namespace {

using namespace test;

// A round character width lets the expected sizes be worked out by hand: a text of 20 characters
// measures 160 before padding and limits.
constexpr float kCharWidth = 8.0f;
// Left edge of the first box in each row. Expected rectangles are written relative to it, so that
// a non-zero start is tested as well.
constexpr float kX0 = 320.0f;

// Puts all objects into a single step, so the tests pass step index 0. The order of `objects`
// matters for structs, since a field counts as a link once its target is known.
VizRecording one_step(std::vector<VizObject> objects) {
    VizRecording r;
    VizStep s = make_step("define");
    s.objects = std::move(objects);
    r.push_step(std::move(s));
    return r;
}

// Without text the box falls back to its least size of 60 × 30; a long text is held at 300 wide.
VizObject other(std::uint64_t id, std::optional<std::string> text) {
    VizObject o;
    o.id = id;
    o.k = "other";
    o.text = std::move(text);
    return o;
}

// Leaves items, pairs and image size unset, so the caller either fills in what it measures or
// tests the size of an empty object.
VizObject kind(std::uint64_t id, std::string k) {
    VizObject o;
    o.id = id;
    o.k = std::move(k);
    return o;
}

// A list of n cells 1..n; the last one closes the list, or points back to
// `back_to` when given.
std::vector<VizObject> cons_list(std::uint64_t n, std::optional<std::uint64_t> back_to = {}) {
    std::vector<VizObject> cells;
    // Ids run from 1 to n and equal the cell values, so an id in an expectation also tells the
    // cell's place in the list. With `back_to` the last cell closes a cycle instead of ending in
    // the empty list.
    for (std::uint64_t i = 1; i <= n; ++i)
        cells.push_back(cons(i, num(static_cast<long long>(i)), i < n ? ref(i + 1) : back_to ? ref(*back_to) : empty_list()));
    return cells;
}

// n structs "node" linked 1 → 2 → … → n, sent deepest first so each link
// is known to point at a node.
std::vector<VizObject> node_chain(std::uint64_t n) {
    std::vector<VizObject> nodes;
    // The index is unsigned and counts down: the test `i >= 1` ends the loop when i reaches 0,
    // whereas `i >= 0` would hold for every value.
    for (std::uint64_t i = n; i >= 1; --i)
        nodes.push_back(strukt(i, "node", {{"v", num(static_cast<long long>(i))}, {"next", i < n ? ref(i + 1) : false_value()}}));
    return nodes;
}

TEST(Placement, FiftyConsCellsMakeTwoChains) {
    const auto r = one_step(cons_list(50));
    const auto placed = place_heap_objects(r, 0, {ref(1)}, std::nullopt, kX0, kCharWidth);
    ASSERT_EQ(placed.order.size(), 50u);
    // A one-digit head: clamp(8 + 14, 30, 140) + 26 = 56 wide; two digits: 56 too.
    EXPECT_EQ(placed.boxes.at(1).rect, (VizRect{kX0, 0, kX0 + 56, 32}));
    // Cells in a chain stand 80 apart: 56 for the box and a gap of 24 for the arrow, so the second
    // spans 80 to 136.
    EXPECT_EQ(placed.boxes.at(2).rect, (VizRect{kX0 + 80, 0, kX0 + 136, 32}));
    EXPECT_EQ(placed.boxes.at(40).rect.min_y, 0);
    // A chain takes 40 cells. Cell 41 starts a new one at the left edge, 66 down, which is the
    // cell height of 32 plus a gap of 34; the remaining ten cells share that row.
    EXPECT_EQ(placed.boxes.at(41).rect, (VizRect{kX0, 66, kX0 + 56, 98}));
    EXPECT_EQ(placed.boxes.at(50).rect.min_y, 66);
    EXPECT_EQ(placed.boxes.at(1).placement.kind, BoxPlacement::Kind::Cell);
    // No focus was passed in, so none comes out. That differs from an empty focus set, which the
    // binary tree test covers.
    EXPECT_FALSE(placed.focus.has_value());
}

TEST(Placement, CyclicListStopsAtThePlacedCell) {
    // The third cell refers back to the first. Since cell 1 is already placed, the chain ends
    // there and each id occurs once in the order.
    const auto r = one_step(cons_list(3, 1));
    const auto placed = place_heap_objects(r, 0, {ref(1)}, std::nullopt, kX0, kCharWidth);
    EXPECT_EQ(placed.order, (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(placed.boxes.at(3).rect.min_y, 0);
}

TEST(Placement, SizesOfEmptyObjectsInOneRow) {
    VizObject image = kind(3, "image");
    const auto r = one_step({kind(1, "hash"), kind(2, "vector"), image, other(4, std::nullopt)});
    // The number 5 among the roots is no object and gets no box. The others follow each other with
    // a gap of 28: the hash ends at 90, so the vector starts at 118, ends at 166, and the image
    // starts at 194.
    const auto placed = place_heap_objects(r, 0, {ref(1), ref(2), ref(3), ref(4), num(5)}, std::nullopt, kX0, kCharWidth);
    ASSERT_EQ(placed.order, (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(placed.boxes.at(1).rect, (VizRect{kX0, 0, kX0 + 90, 64}));
    // An empty vector still gets 48 × 54, and an image without dimensions below shrinks to its 12
    // of padding.
    EXPECT_EQ(placed.boxes.at(2).rect, (VizRect{kX0 + 118, 0, kX0 + 166, 54}));
    EXPECT_EQ(placed.boxes.at(3).rect, (VizRect{kX0 + 194, 0, kX0 + 206, 12}));
    EXPECT_EQ(placed.boxes.at(4).rect, (VizRect{kX0 + 234, 0, kX0 + 294, 30}));
}

TEST(Placement, SizeTable) {
    VizObject hash = kind(1, "hash");
    hash.pairs = {{prim("key", "sym"), num(1)}, {ref(9), empty_list()}};  // "•empty": 6 × 8 + 40 = 88 → 90
    hash.pairs.push_back({prim("a-long-key-name", "sym"), prim("\"value\"", "str")});  // 22 × 8 + 40 = 216
    VizObject image = kind(2, "image");
    image.width = 280;
    image.height = 70;  // s = 0.5
    VizObject point = strukt(3, "posn", {{"x", num(3)}, {"y", ref(9)}});  // max(4·8+24, 8+8+36=52→ 14+8+36=58) → 90
    VizObject box = kind(4, "box");
    box.items = {prim("\"a fairly long text\"", "str")};  // 20 × 8 + 5 × 8 + 36 = 236
    VizObject vec = kind(5, "vector");
    vec.items = {num(1), ref(9), empty_list()};  // 30 + 30 + 54 = 114 + 8
    const auto r = one_step({hash, image, point, box, vec, other(6, std::string(50, 'x'))});
    // Width and height for ids 1 to 6, in that order. The image scales to 140 × 35 and adds 12
    // each way, giving 152 × 47; the 50 characters of the last text would need 400 and are held at
    // 300.
    const std::pair<float, float> expected[] = {{216, 3 * 26 + 38}, {152, 47}, {90, 2 * 26 + 38},
                                                {236, 64},          {122, 54}, {300, 30}};
    for (std::uint64_t id = 1; id <= 6; ++id) {
        // Each object is the only root, so neither gaps nor row breaks affect its size. The id 9
        // used in references is not in the recording, which keeps the order at one object.
        const auto placed = place_heap_objects(r, 0, {ref(id)}, std::nullopt, kX0, kCharWidth);
        ASSERT_EQ(placed.order.size(), 1u) << id;
        EXPECT_EQ(placed.boxes.at(id).rect.width(), expected[id - 1].first) << id;
        EXPECT_EQ(placed.boxes.at(id).rect.height(), expected[id - 1].second) << id;
    }
    // A reference has an empty text in its row, whereas the empty list is written out as "empty".
    EXPECT_EQ(struct_field_rows(point.fields),
              (std::vector<std::pair<std::string, std::string>>{{"x", "3"}, {"y", ""}}));
    EXPECT_EQ(struct_field_rows({{"rest", empty_list()}}),
              (std::vector<std::pair<std::string, std::string>>{{"rest", "empty"}}));
}

VizObject wide_vector(std::uint64_t id) {
    VizObject v = kind(id, "vector");
    for (int i = 0; i < 10; ++i) v.items.push_back(prim(std::string(20, 'w'), "sym"));  // 10 × 140 + 8
    return v;
}

// A wide vector overflows its row instead of being split, and what follows starts a new row. Rows
// are 30 apart: 54 + 30 = 84 for the two small boxes, 84 + 30 + 30 = 144 for the next vector, and
// 198 + 30 = 228 for the last box.
TEST(Placement, WideObjectsTakeARowWithoutWrapping) {
    const auto r = one_step({wide_vector(1), other(2, "a"), other(3, "b"), wide_vector(4), other(5, "c")});
    const auto placed = place_heap_objects(r, 0, {ref(1), ref(2), ref(3), ref(4), ref(5)}, std::nullopt, kX0, kCharWidth);
    EXPECT_EQ(placed.boxes.at(1).rect, (VizRect{kX0, 0, kX0 + 1408, 54}));
    EXPECT_EQ(placed.boxes.at(2).rect, (VizRect{kX0, 84, kX0 + 60, 114}));
    EXPECT_EQ(placed.boxes.at(3).rect, (VizRect{kX0 + 88, 84, kX0 + 148, 114}));
    EXPECT_EQ(placed.boxes.at(4).rect, (VizRect{kX0, 144, kX0 + 1408, 198}));
    EXPECT_EQ(placed.boxes.at(5).rect.min_y, 228);
}

TEST(Placement, BinaryTreeCentresChildrenUnderTheRoot) {
    // The children are listed before the root, so their struct is known when the root's fields are
    // read and l and r count as links.
    const auto r = one_step({strukt(2, "t", {{"l", false_value()}, {"v", num(1)}, {"r", false_value()}}),
                             strukt(3, "t", {{"l", false_value()}, {"v", num(3)}, {"r", false_value()}}),
                             strukt(1, "t", {{"l", ref(2)}, {"v", num(5)}, {"r", ref(3)}})});
    const auto placed = place_heap_objects(r, 0, {num(0), ref(1)}, std::vector<VizRef>{}, kX0, kCharWidth);
    ASSERT_EQ(placed.order, (std::vector<std::uint64_t>{1, 2, 3}));
    // The child centres lie at 35 and 123, and their mean, 79, is the centre of the root, which
    // spans 57 to 101. Levels are 86 apart: 34 for the node and 52 for the links.
    EXPECT_EQ(placed.boxes.at(1).rect, (VizRect{kX0 + 57, 0, kX0 + 101, 34}));
    EXPECT_EQ(placed.boxes.at(2).rect, (VizRect{kX0 + 13, 86, kX0 + 57, 120}));
    EXPECT_EQ(placed.boxes.at(3).rect, (VizRect{kX0 + 101, 86, kX0 + 145, 120}));
    // The indices 0 and 2 are the fields l and r; field 1 holds a number and is no link.
    EXPECT_EQ(placed.boxes.at(1).placement, (BoxPlacement{BoxPlacement::Kind::TreeNode, {0, 2}}));
    ASSERT_TRUE(placed.focus.has_value());
    // An empty focus was passed, and it must stay present and empty rather than turn into no focus
    // at all.
    EXPECT_TRUE(placed.focus->empty());
}

TEST(Placement, LinkBackToAnAncestorIsEmpty) {
    // The second node links back to the first, which makes "next" a link.
    const auto r = one_step({strukt(1, "node", {{"v", num(1)}, {"next", ref(2)}}),
                             strukt(2, "node", {{"v", num(2)}, {"next", ref(1)}})});
    std::set<std::uint64_t> placed;
    std::vector<StructTreeNode> nodes;
    // The builder appends to `nodes` and returns the index of the root, here 0. Child slots hold
    // indices into the same vector, so ChildSlot{1} is the second node.
    EXPECT_EQ(build_struct_tree(1, 0, r, 0, placed, nodes, kCharWidth), 0u);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].children, (std::vector<ChildSlot>{ChildSlot{1}}));
    // The link back keeps its slot but points nowhere; following it would bring the walk round to
    // node 1 again.
    EXPECT_EQ(nodes[1].children, (std::vector<ChildSlot>{ChildSlot{}}));
    EXPECT_EQ(nodes[1].depth, 1u);
}

TEST(Placement, FiftyLinkedStructsMakeTwoTrees) {
    const auto r = one_step(node_chain(50));
    const auto placed = place_heap_objects(r, 0, {ref(1)}, std::nullopt, kX0, kCharWidth);
    ASSERT_EQ(placed.order.size(), 50u);
    EXPECT_EQ(placed.boxes.at(1).rect.min_y, 0);
    // One tree holds depths 0 to 40, which is 41 nodes, each level 86 below the last. Id 41 is
    // thus at 3440, and id 42 starts a tree of its own below it: 34 for the node plus a gap of 40.
    EXPECT_EQ(placed.boxes.at(41).rect.min_y, 40 * 86);
    EXPECT_EQ(placed.boxes.at(42).rect.min_y, 40 * 86 + 74);  // the second tree's root
    EXPECT_EQ(placed.boxes.at(50).rect.min_y, 40 * 86 + 74 + 8 * 86);

    std::set<std::uint64_t> marked;
    std::vector<StructTreeNode> nodes;
    build_struct_tree(1, 0, r, 0, marked, nodes, kCharWidth);
    // Built directly, the same chain shows the cut itself: the node at depth 40 keeps an empty
    // slot where id 42 would have followed.
    ASSERT_EQ(nodes.size(), 41u);
    EXPECT_EQ(nodes.back().depth, 40u);
    EXPECT_EQ(nodes.back().children, (std::vector<ChildSlot>{ChildSlot{}}));
}

TEST(Placement, PrimitivesOnlyAndTheReachLimit) {
    const auto none = one_step({});
    EXPECT_TRUE(place_heap_objects(none, 0, {num(1), empty_list()}, std::nullopt, kX0, kCharWidth).order.empty());

    std::vector<VizObject> many;
    std::vector<VizRef> roots;
    for (std::uint64_t id = 1; id <= 400; ++id) {
        many.push_back(other(id, "x"));
        roots.push_back(ref(id));
    }
    const auto r = one_step(many);
    // At most 300 objects are collected, even when all 400 are roots themselves. Placement and the
    // focus set go through the same limit, so the focus cannot name far more objects than there
    // are boxes.
    EXPECT_EQ(collect_reachable_objects(r, 0, roots).size(), 300u);
    const auto placed = place_heap_objects(r, 0, roots, roots, kX0, kCharWidth);
    EXPECT_EQ(placed.boxes.size(), 300u);
    EXPECT_EQ(placed.focus->size(), 300u);
}

TEST(Placement, ReachIsBreadthFirstAndSkipsMissingObjects) {
    VizObject pair = strukt(1, "pair", {{"a", ref(3)}, {"b", ref(99)}});
    const auto r = one_step({pair, cons(2, ref(4), empty_list()), other(3, "c"), other(4, "d")});
    // Both roots come before their children: a depth-first walk would give 1, 3, 2, 4. Id 99 has
    // no object in the step, 0 is a plain number, and the second mention of 1 adds nothing.
    EXPECT_EQ(collect_reachable_objects(r, 0, {ref(1), num(0), ref(2), ref(1)}),
              (std::vector<std::uint64_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace vandrel
