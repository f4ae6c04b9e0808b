/*
 * Works out a rectangle for each heap object to be drawn at one step. The objects are collected
 * breadth first from the roots and handled in that order: one with link fields starts a tree, a
 * cons cell starts a chain, and the others flow in rows. One cursor carries the next free position
 * through all three, and one set of placed ids gives an object reached by several paths a single
 * box. A tree is first built as a flat node list, then measured from the children up and
 * positioned from the root down.
 */
#include "visualizer/placement.h"

#include <algorithm>
#include <deque>

#include "platform/rope.h"
#include "visualizer/value_text.h"

namespace vandrel {

namespace {

// Gaps and sizes of the flow rows, the chains and the trees.
constexpr float kRowLimit = 720;
constexpr float kRowGap = 30;
constexpr float kBoxGap = 28;
constexpr float kCellGap = 24;
constexpr float kCellHeight = 32;
// Leaves 66 - 32 = 34 free below a chain; it has to stay larger than kCellHeight or the next part
// would overlap.
constexpr float kChainAdvance = 66;
constexpr float kTreeLevel = 86;
// Counted from the top of the deepest level, whose nodes are 34 high, so 40 stays free below a
// tree.
constexpr float kTreeBottom = 74;
constexpr float kNodeGap = 18;
constexpr float kEmptySlotWidth = 26;
// Equals kEmptySlotWidth + kNodeGap, 26 + 18. place_tree measures with those two and steps with
// this one, so they must change together.
constexpr float kEmptySlotAdvance = 44;


// The text a primitive shows in a box: "empty" for the empty list.
std::string prim_box_text(const VizRef::Prim& p) { return p.k == "empty" ? "empty" : p.v; }

std::string ref_box_text(const VizRef& ref) {
    if (const auto* p = prim_of(ref)) return prim_box_text(*p);
    return "•";
}

// A value takes at least 14 even when its text is empty, as it is for a reference. Two rows give a
// height of 2 * 26 + 38 = 90.
std::pair<float, float> rows_box_size(const std::string& title,
                                      const std::vector<std::pair<std::string, std::string>>& rows, float cw) {
    float width = chars(title) * cw + 24;
    for (const auto& [name, text] : rows)
        width = std::max(width, std::max(chars(text) * cw, 14.0f) + chars(name) * cw + 36);
    return {std::clamp(width, 90.0f, 260.0f), static_cast<float>(rows.size()) * 26 + 38};
}

// The size of an object placed in the flow rows.
std::pair<float, float> plain_box_size(const VizObject& o, float cw) {
    if (o.k == "hash") {
        float widest = 90;
        for (const auto& [key, value] : o.pairs)
            widest = std::max(widest, (chars(ref_box_text(key)) + chars(ref_box_text(value))) * cw + 40);
        return {std::min(widest, 300.0f), static_cast<float>(std::max<std::size_t>(o.pairs.size(), 1)) * 26 + 38};
    }
    if (o.k == "image") {
        const float w = static_cast<float>(o.width);
        const float h = static_cast<float>(o.height);
        // Scales the longer side down to 140 but never enlarges: 280 by 70 gives s = 0.5 and a box
        // of 152 by 47. The 1 in the max prevents a division by zero for an empty image.
        const float s = std::min(140.0f / std::max({w, h, 1.0f}), 1.0f);
        return {w * s + 12, h * s + 12};
    }
    if (o.k == "struct") return rows_box_size(o.name.value_or("box"), struct_field_rows(o.fields), cw);
    if (o.k == "box") {
        std::string text;
        if (!o.items.empty())
            if (const auto* p = prim_of(o.items[0])) text = prim_box_text(*p);
        return {rows_box_size(o.name.value_or("box"), {{"value", text}}, cw).first, 64};
    }
    if (o.k == "vector") {
        if (o.items.empty()) return {48, 54};
        float sum = 0;
        for (const VizRef& item : o.items) {
            const auto* p = prim_of(item);
            sum += p == nullptr ? 30.0f : std::clamp(chars(prim_box_text(*p)) * cw + 14, 30.0f, 140.0f);
        }
        return {std::max(sum, 40.0f) + 8, 54};
    }
    return {std::clamp(chars(o.text.value_or("?")) * cw + 20, 60.0f, 300.0f), 30};
}

// Follows references in every slot, whatever the object's kind. The order of the pushes decides
// the breadth-first order and with it the layout.
void push_refs(const VizObject& o, std::deque<std::uint64_t>& queue) {
    auto push = [&](const VizRef& r) {
        if (auto id = object_id_of(r)) queue.push_back(*id);
    };
    if (o.first) push(*o.first);
    if (o.rest) push(*o.rest);
    for (const auto& f : o.fields) push(f.second);
    for (const auto& item : o.items) push(item);
    for (const auto& [key, value] : o.pairs) {
        push(key);
        push(value);
    }
}

// x0 is the left edge that rows return to, x and y the next free corner, and h the tallest box in
// the open row. When h is 0 the row is still empty and y itself is free.
struct Cursor {
    float x0 = 0;
    float x = 0;
    float y = 0;
    float h = 0;
    // The top of a part that takes a row of its own.
    float own_row() const { return h > 0 ? y + h + kRowGap : y; }
};

// Callers check placed first; a second call with the same id would list it twice in order while
// boxes keeps only one entry.
void add_box(PlacedObjects& out, const VizObject& object, BoxPlacement placement, VizRect rect) {
    out.order.push_back(object.id);
    out.boxes.insert_or_assign(object.id, ObjectBox{object, std::move(placement), rect});
}

// Follows rest from cell to cell along one row, without a right limit. It stops at a cell already
// placed, which ends circular lists and leaves a shared tail where it was first put.
void place_chain(const VizRecording& r, StepIndex step, std::uint64_t id, std::set<std::uint64_t>& placed,
                 Cursor& cur, float cw, PlacedObjects& out) {
    const float y = cur.own_row();
    float x = cur.x0;
    for (std::size_t cell = 0; cell < kMaxChainCells; ++cell) {
        const VizObject* o = r.object_at(id, step);
        if (placed.contains(id) || o == nullptr || o->k != "cons") break;
        placed.insert(id);
        float width = 56;
        if (o->first)
            if (const auto* p = prim_of(*o->first))
                width = std::clamp(chars(prim_box_text(*p)) * cw + 14, 30.0f, 140.0f) + 26;
        add_box(out, *o, {BoxPlacement::Kind::Cell, {}}, {x, y, x + width, y + kCellHeight});
        if (!o->rest) break;
        x += width + kCellGap;
        const auto next = object_id_of(*o->rest);
        if (!next) break;
        id = *next;
    }
    cur.y = y + kChainAdvance;
    cur.h = 0;
    cur.x = cur.x0;
}

void place_tree(const VizRecording& r, StepIndex step, std::uint64_t id, std::set<std::uint64_t>& placed,
                Cursor& cur, float cw, PlacedObjects& out) {
    const float top = cur.own_row();
    std::vector<StructTreeNode> nodes;
    build_struct_tree(id, 0, r, step, placed, nodes, cw);

    // Children come after their parents, so a backward pass sees them first.
    auto slot_width = [&](const ChildSlot& c) { return c.empty() ? kEmptySlotWidth : nodes[*c.node].subtree_width; };
    auto gaps = [](const StructTreeNode& n) {
        return static_cast<float>(n.children.empty() ? 0 : n.children.size() - 1) * kNodeGap;
    };
    for (std::size_t i = nodes.size(); i-- > 0;) {
        float sum = 0;
        for (const ChildSlot& c : nodes[i].children) sum += slot_width(c);
        // A node wider than its children keeps its own width. Two childless nodes 44 wide under a
        // parent 44 wide need 44 + 18 + 44 = 106.
        nodes[i].subtree_width = std::max(nodes[i].width, sum + gaps(nodes[i]));
    }
    // Each entry is a node and the left edge of its subtree, relative to the tree. For the widths
    // 44, 18 and 44 the parent is centred at 53 and the children start at 0 and 62.
    std::vector<std::pair<std::size_t, float>> stack{{0, 0.0f}};
    while (!stack.empty()) {
        const auto [index, left] = stack.back();
        stack.pop_back();
        StructTreeNode& n = nodes[index];
        n.center_x = left + n.subtree_width / 2;
        float sum = 0;
        for (const ChildSlot& c : n.children) sum += slot_width(c);
        // Centres the children as a block; the offset is above 0 only when the node is wider than
        // that block.
        float x = left + (n.subtree_width - (gaps(n) + sum)) / 2;
        for (const ChildSlot& c : n.children) {
            if (c.empty()) {
                x += kEmptySlotAdvance;
                continue;
            }
            stack.emplace_back(*c.node, x);
            x += nodes[*c.node].subtree_width + kNodeGap;
        }
    }
    std::size_t deepest = 0;
    for (const StructTreeNode& n : nodes) {
        deepest = std::max(deepest, n.depth);
        const VizObject* o = r.object_at(n.id, step);
        VizObject object = o != nullptr ? *o : VizObject{};
        // Without an object at this step the box still needs the node's id, since it is stored
        // under it.
        if (o == nullptr) object.id = n.id;
        const float x = cur.x0 + n.center_x - n.width / 2;
        const float y = top + static_cast<float>(n.depth) * kTreeLevel;
        add_box(out, object, {BoxPlacement::Kind::TreeNode, r.struct_link_fields(object).value_or(std::vector<std::size_t>{})},
                {x, y, x + n.width, y + n.height});
    }
    cur.y = top + static_cast<float>(deepest) * kTreeLevel + kTreeBottom;
    cur.h = 0;
    cur.x = cur.x0;
}

}  // namespace

// A field that holds a reference gets an empty text but keeps its row, so rows and fields stay in
// the same order.
std::vector<std::pair<std::string, std::string>> struct_field_rows(
    const std::vector<std::pair<std::string, VizRef>>& fields) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& [name, value] : fields) {
        const auto* p = prim_of(value);
        rows.emplace_back(name, p == nullptr ? std::string() : prim_box_text(*p));
    }
    return rows;
}

// An id is marked when it leaves the queue, so duplicates are handled once and cycles end. Ids
// without an object at this step are dropped and do not count towards the limit.
std::vector<std::uint64_t> collect_reachable_objects(const VizRecording& recording, StepIndex step,
                                                     const std::vector<VizRef>& roots) {
    std::deque<std::uint64_t> queue;
    for (const VizRef& root : roots)
        if (auto id = object_id_of(root)) queue.push_back(*id);
    std::vector<std::uint64_t> result;
    std::set<std::uint64_t> visited;
    while (!queue.empty() && result.size() < kMaxReachableObjects) {
        const std::uint64_t id = queue.front();
        queue.pop_front();
        if (!visited.insert(id).second) continue;
        const VizObject* o = recording.object_at(id, step);
        if (o == nullptr) continue;
        result.push_back(id);
        push_refs(*o, queue);
    }
    return result;
}

// Appends a node before recursing into its children, so a parent's index is always lower than
// theirs; the backward pass in place_tree depends on it. Marking the id on entry makes a link back
// to an ancestor end in an empty slot.
std::size_t build_struct_tree(std::uint64_t id, std::size_t depth, const VizRecording& recording, StepIndex step,
                              std::set<std::uint64_t>& placed, std::vector<StructTreeNode>& nodes, float char_width) {
    placed.insert(id);
    static const VizObject kAbsent;
    const VizObject* found = recording.object_at(id, step);
    const VizObject& o = found != nullptr ? *found : kAbsent;
    const std::vector<std::size_t> links = recording.struct_link_fields(o).value_or(std::vector<std::size_t>{});
    const float label = chars(struct_node_label(o, links)) * char_width + 28;
    const float width = std::min(std::max({label, 44.0f, static_cast<float>(links.size()) * 22}), 220.0f);
    const std::size_t index = nodes.size();
    nodes.push_back(StructTreeNode{{}, id, width, 34, depth, 0, 0});
    std::vector<ChildSlot> children;
    for (std::size_t field : links) {
        ChildSlot slot;
        if (field < o.fields.size() && depth < kMaxTreeDepth) {
            if (auto child = object_id_of(o.fields[field].second)) {
                const VizObject* c = recording.object_at(*child, step);
                // Only structs of the same name join the tree. Any other child leaves its slot
                // empty and is left for place_heap_objects.
                if (c != nullptr && c->k == "struct" && c->name == o.name && !placed.contains(*child))
                    slot.node = build_struct_tree(*child, depth + 1, recording, step, placed, nodes, char_width);
            }
        }
        // One slot is added for each link, even an empty one, so a lone second child keeps its
        // place on the right.
        children.push_back(slot);
    }
    // The recursion may have reallocated nodes, so the parent is reached through its index; a
    // reference taken earlier could dangle.
    nodes[index].children = std::move(children);
    return index;
}

PlacedObjects place_heap_objects(const VizRecording& recording, StepIndex step, const std::vector<VizRef>& roots,
                                 const std::optional<std::vector<VizRef>>& focus_roots, float x0, float char_width) {
    PlacedObjects out;
    // Absent focus_roots leave focus unset, while an empty list gives an empty set. The layout is
    // the same either way.
    if (focus_roots) {
        const auto reached = collect_reachable_objects(recording, step, *focus_roots);
        out.focus.emplace(reached.begin(), reached.end());
    }
    Cursor cur{x0, x0, 0, 0};
    const float right = x0 + kRowLimit;
    std::set<std::uint64_t> placed;
    for (std::uint64_t id : collect_reachable_objects(recording, step, roots)) {
        // A chain or tree places several ids at once, so ids that come later in the list may
        // already have their box.
        if (placed.contains(id)) continue;
        const VizObject* o = recording.object_at(id, step);
        if (o == nullptr) continue;
        if (recording.struct_link_fields(*o)) {
            place_tree(recording, step, id, placed, cur, char_width, out);
            continue;
        }
        if (o->k == "cons") {
            place_chain(recording, step, id, placed, cur, char_width, out);
            continue;
        }
        const auto [width, height] = plain_box_size(*o, char_width);
        // The first box of a row is never wrapped, since a new row would give it no more room. A
        // vector of 30 references, 30 * 30 + 8 = 908 wide, therefore stays at x0 despite the limit
        // of 720.
        if (cur.x > x0 && cur.x + width > right) {
            if (cur.h > 0) cur.y += cur.h + kRowGap;
            cur.x = x0;
            cur.h = 0;
        }
        placed.insert(id);
        add_box(out, *o, {BoxPlacement::Kind::Plain, {}}, {cur.x, cur.y, cur.x + width, cur.y + height});
        cur.x += width + kBoxGap;
        cur.h = std::max(cur.h, height);
    }
    return out;
}

}  // namespace vandrel
