/*
 * Draws the modules a document requires as a layered graph that can be scrolled and clicked.
 * module_layers puts modules below those that require them, lay_out_modules orders each layer and
 * reserves lanes for requires that skip layers, and the rect functions turn that layout into
 * screen positions. The layout is independent of the panel's width and is kept in the
 * ModuleBrowserState, so a frame only draws. graph_canvas returns a clicked path up through
 * show_module_graph to show_modules_panel, which opens it. The library switch starts the browser
 * again instead of filtering the graph.
 */
#include "racket_ui/panels/modules.h"

#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "workbench/document.h"
#include "gui/im_color.h"
#include "gui/places.h"
#include "racket_ui/panel_kit.h"
#include "racket_ui/stepper_start.h"
#include "widgets/spinner.h"
#include "widgets/widgets.h"
#include "racket_ui/state.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace {

constexpr std::string_view kGlyphModules = "\uE97A";
constexpr std::string_view kGlyphLibrary = "\uE1A1";
constexpr std::string_view kGlyphModule = "\uE873";


// Measuring and drawing share this font; with different ones the labels would not fit the node
// widths.
const gui::FontId& label_font() {
    static const gui::FontId font{"medium", 12.5f};
    return font;
}

// The colour has no bearing on the width, so a default one will do.
float measured_label_width(std::string_view text) { return lay_out_label(text, label_font(), Color{}).width; }

// The layout of the state's graph, made when a graph is first drawn.
const ModuleLayout& cached_layout(ModuleBrowserState& state) {
    // state.graph must be set; show_module_graph tests it before calling.
    const ModuleGraph& graph = *state.graph;
    // Only the counts are compared. Whoever puts another graph into a state that has a layout must
    // drop that layout too, since a graph of equal counts would otherwise be drawn with the old
    // positions.
    if (!state.layout || state.layout->node_count != graph.nodes.size() ||
        state.layout->edge_count != graph.edges.size()) {
        static std::uint64_t serials = 0;
        ModuleLayout made = lay_out_modules(graph, measured_label_width);
        // Each layout made gets a number of its own, across all documents; graph_canvas knows a
        // new graph by it.
        made.serial = ++serials;
        state.layout = std::make_shared<const ModuleLayout>(std::move(made));
    }
    return *state.layout;
}

// Edges are pairs of node indices, requiring module first. Test one with this before using it as
// an index; a pair that fails is left out of layers, layout and drawing alike.
bool edge_in_range(const PosPair& e, std::size_t n) { return e.first < n && e.second < n; }

// The path a hovered node of the user's own shows below itself.
struct NodeTip {
    std::string text;
    ImVec2 min, max;
};

// Draws the graph on a canvas at the cursor; the path of a clicked module
// of the user's own, if any.
std::optional<std::string> graph_canvas(const Theme& theme, const ModuleGraph& graph, const ModuleLayout& layout,
                                        float panel_width, std::optional<NodeTip>& tip) {
    const UiColors ui = UiColors::from_theme(theme);
    const Color accent = accent_color(theme);
    const float w = modules_canvas_width(layout, panel_width);
    const float h = modules_canvas_height(layout);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Gives the scroll area its content size. The nodes are painted at computed positions and
    // would not create a scroll range themselves.
    ImGui::Dummy(ImVec2(w + 20, h));
    // A new graph opens on the document's own module, which a wide layer of
    // libraries would otherwise push out of view.
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID shown_key = ImGui::GetID("shown-layout");
    // The mask keeps the number from being negative, so it cannot equal the -1 that stands for
    // "nothing shown yet".
    const int serial = static_cast<int>(layout.serial & 0x7fffffff);
    // Happens once per layout; later frames leave the user's scrolling alone.
    if (memory->GetInt(shown_key, -1) != serial && !graph.nodes.empty()) {
        memory->SetInt(shown_key, serial);
        const ImVec4 root = module_node_rect(layout, 0, w, origin);
        // Subtracting origin cancels the current scroll. A root centred 900 into the canvas in a
        // window 400 wide gives a scroll of 700; one near the left edge gives 0.
        ImGui::SetScrollX(std::max((root.x + root.z) / 2 - origin.x - ImGui::GetWindowWidth() / 2, 0.0f));
        ImGui::SetScrollY(0);
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Only what lies in view is drawn or takes the pointer: big graphs stay cheap.
    // (The scroll area's own rectangle: its clip rectangle is not yet set in
    // the frames where it first appears.)
    const ImVec2 clip_min = ImGui::GetWindowPos();
    const ImVec2 clip_max(clip_min.x + ImGui::GetWindowWidth(), clip_min.y + ImGui::GetWindowHeight());
    // True for any overlap, touching edges included, so partly visible items are drawn.
    auto visible = [&](float x0, float y0, float x1, float y1) {
        return x1 >= clip_min.x && x0 <= clip_max.x && y1 >= clip_min.y && y0 <= clip_max.y;
    };
    const std::size_t n = graph.nodes.size();
    auto rect = [&](std::size_t i) { return module_node_rect(layout, i, w, origin); };

    const bool noting = gui::noting_places();
    // Edges are drawn before the nodes, so the nodes cover any line that reaches under them.
    for (std::size_t k = 0; k < graph.edges.size(); ++k) {
        const PosPair& e = graph.edges[k];
        if (!edge_in_range(e, n)) continue;
        const ImVec4 from = rect(e.first), to = rect(e.second);
        // From the bottom of `from` through each pass (down its layer beside
        // the nodes) to the top of `to`; a curve between layers only crosses
        // the gap, where no node stands.
        std::vector<ImVec2> stops{ImVec2((from.x + from.z) / 2, from.w)};
        static const std::vector<ModulePass> kNoPasses;
        const std::vector<ModulePass>& passes = k < layout.passes.size() ? layout.passes[k] : kNoPasses;
        for (std::size_t p = 0; p < passes.size(); ++p) {
            const ImVec4 r = module_pass_rect(layout, passes[p], w, origin);
            // Each pass adds its top and its bottom, so together with the two ends the number of
            // stops is even; the drawing loop below relies on that.
            stops.emplace_back((r.x + r.z) / 2, r.y);
            stops.emplace_back((r.x + r.z) / 2, r.w);
            if (noting)
                gui::note_place("module-pass:" + std::to_string(k) + ":" + std::to_string(p), ImVec2(r.x, r.y),
                                ImVec2(r.z, r.w));
        }
        stops.emplace_back((to.x + to.z) / 2, to.y);
        // The box around the stops also holds the curves: their control points take x from one end
        // and y from between the two, so testing the box misses no visible part.
        float x0 = stops[0].x, y0 = stops[0].y, x1 = x0, y1 = y0;
        for (const ImVec2& s : stops) {
            x0 = std::min(x0, s.x), y0 = std::min(y0, s.y), x1 = std::max(x1, s.x), y1 = std::max(y1, s.y);
        }
        if (!visible(x0, y0, x1, y1)) continue;
        const ImU32 colour = u32(module_edge_color(theme, graph.nodes[e.second].lib));
        for (std::size_t s = 0; s + 1 < stops.size(); s += 2) {
            const ImVec2 a = stops[s], d = stops[s + 1];
            const float half = (d.y - a.y) / 2;
            dl->AddBezierCubic(a, ImVec2(a.x, a.y + half), ImVec2(d.x, d.y - half), d, colour, 1.3f);
            if (s + 2 < stops.size()) dl->AddLine(d, stops[s + 2], colour, 1.3f);
        }
        // The dot marks the end at the required module and so gives the edge its direction.
        dl->AddCircleFilled(stops.back(), 2.5f, colour);
    }

    std::optional<std::string> chosen;
    const ImGuiID base = ImGui::GetID("module-node");
    for (std::size_t i = 0; i < n; ++i) {
        const ImVec4 r = rect(i);
        if (!visible(r.x, r.y, r.z, r.w)) continue;
        const GraphNode& node = graph.nodes[i];
        const ImVec2 min(r.x, r.y), max(r.z, r.w);
        if (noting) gui::note_place("module-node:" + std::to_string(i), min, max);
        // The node IDs are built on this base and the node's index, which keeps them apart from
        // one another and the same in each frame.
        ImGui::PushOverrideID(base);
        const gui::Response resp = gui::interact_rect(ImGui::GetCurrentWindow()->GetID(static_cast<int>(i)), min, max, gui::Sense::Click);
        ImGui::PopID();
        // Node 0 is the document's own module; it keeps its accent fill and does not change under
        // the pointer.
        if (i == 0) {
            dl->AddRectFilled(min, max, u32(mix_colors(ui.base_fill, accent, 0.22f)), 15);
            dl->AddRect(min, max, u32(color_with_alpha(accent, 180)), 15, 0, 1);
        } else {
            dl->AddRectFilled(min, max, u32(resp.hovered ? ui.active_fill : ui.hover_fill), 15);
            dl->AddRect(min, max, u32(ui.separator), 15, 0, 1);
        }
        const float cy = (r.y + r.w) / 2;
        const gui::Galley glyph = lay_out_label(node.lib ? kGlyphLibrary : kGlyphModule, gui::FontId{"icons", 15},
                                                node.lib ? theme.text_placeholder : theme.syntax_function.color);
        gui::paint_galley(dl, ImVec2(r.x + 16 - glyph.width / 2, cy - glyph.height / 2), glyph, theme.text);
        const Color text = node.lib ? theme.text_muted : theme.text;
        const gui::Galley name = lay_out_label(node.label, label_font(), text);
        gui::paint_galley(dl, ImVec2(r.x + 30, cy - name.height / 2), name, text);
        // Libraries and nodes without a path take the pointer but give neither a path tip nor
        // something to open.
        if (node.path && !node.lib) {
            if (resp.hovered) tip = NodeTip{display_path(std::filesystem::path(*node.path)), min, max};
            if (resp.clicked) chosen = *node.path;
        }
    }
    return chosen;
}

}  // namespace

// Each pass over the edges pushes a target to at least one layer below its source, until nothing
// moves, so a module ends up under the longest chain leading to it. Edges 0→1, 0→2 and 2→1 first
// put 1 in layer 1, then move it to 2 because 2 stands in 1: the layers are 0, 2, 1.
std::vector<std::uint32_t> module_layers(std::size_t node_count, const std::vector<PosPair>& edges) {
    std::vector<std::uint32_t> layer(node_count, 0);
    // Without cycles the layers settle within node_count passes; the bound also ends the work when
    // modules lead back to each other.
    for (std::size_t pass = 0; pass < node_count; ++pass) {
        bool changed = false;
        for (const PosPair& e : edges) {
            if (!edge_in_range(e, node_count)) continue;
            const std::uint64_t c = std::uint64_t{layer[e.first]} + 1;
            // No layer reaches node_count, which stops a cycle from pushing its members down
            // without end. With two nodes and edges 0→1 and 1→0, node 1 goes to layer 1; the edge
            // back would need layer 2 and is ignored.
            if (layer[e.second] < c && c < node_count) {
                layer[e.second] = static_cast<std::uint32_t>(c);
                changed = true;
            }
        }
        if (!changed) break;
    }
    return layer;
}

// Text measuring is passed in, so the layout itself needs neither fonts nor a frame. Offsets are
// relative to the left edge of their layer; the rect functions add the centring for the real
// canvas.
ModuleLayout lay_out_modules(const ModuleGraph& graph, const std::function<float(std::string_view)>& label_width) {
    ModuleLayout out;
    const std::size_t n = graph.nodes.size();
    out.node_count = n;
    out.edge_count = graph.edges.size();
    out.layer = module_layers(n, graph.edges);
    std::uint32_t largest = 0;
    for (std::uint32_t l : out.layer) largest = std::max(largest, l);
    // An empty graph still counts as one layer, so the arrays and the canvas height are never of
    // zero layers.
    const std::size_t layers = graph.nodes.empty() ? 1 : std::size_t{largest} + 1;
    out.members.resize(layers);
    out.layer_width.assign(layers, 0);
    out.node_width.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The label is drawn 30 from the node's left edge, after the glyph, which leaves 10 of
        // these 40 at its right.
        out.node_width.push_back(label_width(graph.nodes[i].label) + 40);
        // A gap is counted after each item, the last one too; the placing loop below advances by
        // the same sums.
        out.layer_width[out.layer[i]] += out.node_width[i] + kModuleGap;
    }

    // What stands in each layer: nodes, and a pass for every require that
    // skips it. An item is a node (its index) or a pass (edge index, tagged).
    struct Item {
        bool pass = false;
        std::size_t index = 0;
        float key = 0;  // where what leads to it stands in the layer above
    };
    std::vector<std::vector<Item>> items(layers);
    for (std::size_t i = 0; i < n; ++i) items[out.layer[i]].push_back({false, i, 0});
    out.passes.resize(graph.edges.size());
    for (std::size_t e = 0; e < graph.edges.size(); ++e) {
        const PosPair& edge = graph.edges[e];
        if (!edge_in_range(edge, n)) continue;
        // A require from layer 0 to layer 3 gets passes in layers 1 and 2; one to the next layer
        // gets none, nor does one that leads to the same layer or back up.
        for (std::uint32_t k = out.layer[edge.first] + 1; k < out.layer[edge.second]; ++k) {
            items[k].push_back({true, e, 0});
            // Passes take up room as nodes do, so a line through a layer has a lane and does not
            // run under a node.
            out.layer_width[k] += kModulePassWidth + kModuleGap;
        }
    }
    for (float lw : out.layer_width) out.widest = std::max(out.widest, lw);

    // Layer by layer from the top: the centres of the layer above (on a
    // canvas as wide as the widest layer: a wider one shifts every layer
    // alike), then this layer's order by the mean centre of what leads in.
    out.node_offset.assign(n, 0);
    std::vector<float> node_centre(n, 0);
    std::vector<std::vector<float>> pass_centre(graph.edges.size());
    std::vector<float> pass_key(graph.edges.size(), 0);
    // Goes from the top down because the order of a layer depends on the final centres of the one
    // above it.
    for (std::size_t k = 0; k < layers; ++k) {
        if (k > 0) {
            std::vector<float> sum(n, 0), count(n, 0);
            for (std::size_t e = 0; e < graph.edges.size(); ++e) {
                const PosPair& edge = graph.edges[e];
                // Requires that end above this layer have no say in its order.
                if (!edge_in_range(edge, n) || out.layer[edge.second] < k) continue;
                float from = 0;
                // The line comes either straight from a source in the layer above or from its
                // latest pass. Passes are added one per layer, so the last one stands in the layer
                // above. A source in this layer or below is skipped.
                if (out.layer[edge.first] + 1 == k) from = node_centre[edge.first];
                else if (out.layer[edge.first] + 1 < k && !pass_centre[e].empty()) from = pass_centre[e].back();
                else continue;
                if (out.layer[edge.second] == k) {
                    // Summed for the mean: a node required from centres 100 and 300 gets the key
                    // 200 and so stands between them.
                    sum[edge.second] += from;
                    count[edge.second] += 1;
                } else {
                    pass_key[e] = from;
                }
            }
            // A node nothing above leads to takes the middle of the widest layer as its key.
            for (Item& it : items[k])
                it.key = it.pass ? pass_key[it.index]
                                 : count[it.index] > 0 ? sum[it.index] / count[it.index] : out.widest / 2;
            // Stable, so items of equal key keep their order, nodes by index before passes, and
            // the same graph gives the same picture.
            std::stable_sort(items[k].begin(), items[k].end(),
                             [](const Item& a, const Item& b) { return a.key < b.key; });
        }
        float x = 0;
        // Centres the layer for the keys: with a widest layer of 600, one of 400 starts at 100.
        // This shift goes only into the centres, not into the stored offsets.
        const float left = (out.widest - out.layer_width[k]) / 2;
        for (const Item& it : items[k]) {
            if (it.pass) {
                // Layers are visited in order, so an edge's passes are stored from top to bottom,
                // as the drawing needs them.
                out.passes[it.index].push_back({static_cast<std::uint32_t>(k), x});
                pass_centre[it.index].push_back(left + x + kModulePassWidth / 2);
                x += kModulePassWidth + kModuleGap;
            } else {
                out.node_offset[it.index] = x;
                node_centre[it.index] = left + x + out.node_width[it.index] / 2;
                // Added in sorted order, so members lists each layer's nodes from left to right.
                out.members[k].push_back(it.index);
                x += out.node_width[it.index] + kModuleGap;
            }
        }
    }
    return out;
}

// A small graph is centred in the panel; one wider than the panel sets the width itself and the
// area scrolls.
float modules_canvas_width(const ModuleLayout& layout, float panel_width) {
    return std::max(panel_width - 30, layout.widest);
}

float modules_canvas_height(const ModuleLayout& layout) {
    return static_cast<float>(layout.members.size()) * kModuleRowPitch + 20;
}

// An index outside the layout gives an empty rectangle at the origin. Otherwise the layer is
// centred by its own width: on a canvas of 800 a layer 400 wide starts 200 in, plus the margin.
ImVec4 module_node_rect(const ModuleLayout& layout, std::size_t i, float canvas_width, ImVec2 origin) {
    if (i >= layout.layer.size()) return ImVec4(origin.x, origin.y, origin.x, origin.y);
    const std::uint32_t k = layout.layer[i];
    const float x = origin.x + kModuleMarginLeft + (canvas_width - layout.layer_width[k]) / 2 + layout.node_offset[i];
    const float y = origin.y + kModuleMarginTop + kModuleRowPitch * static_cast<float>(k);
    return ImVec4(x, y, x + layout.node_width[i], y + kModuleNodeHeight);
}

ImVec4 module_pass_rect(const ModuleLayout& layout, const ModulePass& pass, float canvas_width, ImVec2 origin) {
    if (pass.layer >= layout.layer_width.size()) return ImVec4(origin.x, origin.y, origin.x, origin.y);
    // The same centring as in module_node_rect; change both together, or lines will run off their
    // lanes and across nodes.
    const float x =
        origin.x + kModuleMarginLeft + (canvas_width - layout.layer_width[pass.layer]) / 2 + pass.offset;
    const float y = origin.y + kModuleMarginTop + kModuleRowPitch * static_cast<float>(pass.layer);
    return ImVec4(x, y, x + kModulePassWidth, y + kModuleNodeHeight);
}

Color module_edge_color(const Theme& theme, bool library_target) {
    return library_target ? color_with_alpha(theme.text_muted, 70) : color_with_alpha(accent_color(theme), 140);
}

std::optional<std::string> show_module_graph(const Theme& theme, ModuleBrowserState& state, ImVec4 body) {
    if (!state.graph) return std::nullopt;
    const ModuleLayout& layout = cached_layout(state);
    const UiColors ui = UiColors::from_theme(theme);
    const float width = body.z - body.x;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(body.x, body.y + 42), ImVec2(body.z, body.y + 42), u32(ui.separator),
                                        1);
    std::optional<std::string> chosen;
    std::optional<NodeTip> tip;
    ImGui::SetCursorScreenPos(ImVec2(body.x, body.y + 44));
    const ImVec2 size(width, body.w - body.y - 44);
    // The area below the separator may have no height in a small panel; nothing is drawn then and
    // nothing can be chosen.
    if (size.x >= 1 && size.y >= 1) {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        gui::note_place("modules-view", ImVec2(body.x, body.y + 44), ImVec2(body.x + size.x, body.y + 44 + size.y));
        if (ImGui::BeginChild("modules", size, false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_HorizontalScrollbar))
            chosen = graph_canvas(theme, *state.graph, layout, width, tip);
        ImGui::EndChild();
        ImGui::PopStyleVar();
        // Once the canvas has ended, over everything in the panel.
        if (tip) gui::tooltip_below(tip->min, tip->max, tip->text);
    }
    return chosen;
}

void show_modules_panel(Workbench& wb, RacketTools& tools, gui::Context& ctx, ImVec4 body) {
    const Theme theme = wb.themes.theme;
    Document* doc = wb.active_document();
    if (!doc) return;  // the panel's placeholder is drawn by show_racket_panel
    const std::size_t index = wb.docs.active_document;
    // Until the browser is started for this document there is only the offer to do so, which
    // begins without library modules.
    if (!tools.state_of(*doc).module_browser) {
        empty_state(theme, kGlyphModules, "Module Browser", "See which modules this file requires");
        if (start_button(theme, StartButton::Modules, body)) start_module_browser(wb, tools, index, false);
        return;
    }
    const float width = body.z - body.x;

    // The toolbar: the library switch; a change asks again.
    ImGui::SetCursorScreenPos(ImVec2(body.x + 10, body.y + 4));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    std::optional<bool> libs_changed;
    if (ImGui::BeginChild("modules-toolbar", ImVec2(std::max(width - 20, 1.0f), 34), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoScrollWithMouse)) {
        // The switch works on a copy; the state is not written here, the new value goes to
        // start_module_browser instead.
        bool on = tools.state_of(*doc).module_browser->include_libs;
        const gui::Galley text = lay_out_label("Show library modules", gui::FontId{}, theme.text_muted);
        ImGui::SetCursorPosY(std::max((34 - ImGui::GetFrameHeight()) / 2, 0.0f));
        if (toggle_switch(theme, on, "include-libs").changed) libs_changed = on;
        gui::note_place("modules-libs-switch", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::SameLine(0, 8);
        ImGui::SetCursorPosY((34 - text.height) / 2);
        place_galley(text, theme.text_muted);
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
    // Waits until the toolbar's child and style are closed. The start may change the documents'
    // state, so the document and its browser are looked up and tested again before use.
    if (libs_changed) {
        start_module_browser(wb, tools, index, *libs_changed);
        doc = wb.active_document();
        if (!doc || !tools.state_of(*doc).module_browser) return;
    }

    // Taken only after a possible restart, so the reference is to the present state.
    ModuleBrowserState& state = *tools.state_of(*doc).module_browser;
    // Loading comes before error and graph, so the spinner shows even if either of them is set.
    if (state.loading) {
        const float size = 22;
        ImGui::SetCursorScreenPos(ImVec2((body.x + body.z) / 2 - size / 2, (body.y + body.w) / 2 - size / 2));
        // The spinner needs more than 102 in both directions; in a smaller panel nothing is drawn
        // while loading.
        if (body.z - body.x > 80 + size && body.w - body.y > 80 + size) spinner(ctx, theme, size);
        return;
    }
    if (state.error) {
        const ImVec2 min(body.x + 14, body.y + 50), max(body.z - 14, body.w - 50);
        if (max.x - min.x < 1 || max.y - min.y < 1) return;
        ImGui::SetCursorScreenPos(min);
        if (ImGui::BeginChild("modules-error", ImVec2(max.x - min.x, max.y - min.y), false,
                              ImGuiWindowFlags_NoBackground))
            label(*state.error, gui::FontId{}, theme.error, max.x - min.x);
        ImGui::EndChild();
        return;
    }
    if (!state.graph) return;

    const std::optional<std::string> chosen = show_module_graph(theme, state, body);
    // Opened when the drawing is over. The path is a copy, so it does not depend on the graph
    // staying in place while the file opens.
    if (chosen) open_file(wb, std::filesystem::path(*chosen));
}

}  // namespace vandrel
