// The Modules panel: the modules the active document requires as a layered
// graph (the document on top, each module a layer below those requiring
// it), with library modules on demand and a click opening a module's file.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "racket/server_records.h"
#include "racket_ui/state.h"
#include "settings/theme.h"

namespace vandrel {

struct Workbench;
struct RacketTools;
namespace gui {
class Context;
}

inline constexpr float kModuleNodeHeight = 30;
inline constexpr float kModuleRowPitch = 86;  // node height and the 56-point gap
inline constexpr float kModuleGap = 14;       // between nodes of a layer
inline constexpr float kModuleMarginLeft = 10;
inline constexpr float kModuleMarginTop = 14;
// The room a require that skips layers takes in each layer it passes, so
// that it runs beside the layer's nodes and never behind one.
inline constexpr float kModulePassWidth = 10;

// One layer per node: every edge [from, to] puts `to` at least a layer below
// `from`, over at most n passes; edges naming a missing node are skipped and
// no layer reaches n, so cycles end.
std::vector<std::uint32_t> module_layers(std::size_t node_count, const std::vector<PosPair>& edges);

// Where a require that skips layers crosses one layer between its ends.
struct ModulePass {
    std::uint32_t layer = 0;
    float offset = 0;  // of the pass's left edge, from the layer's left edge
    friend bool operator==(const ModulePass&, const ModulePass&) = default;
};

// What a received graph's drawing needs besides the panel width, worked out
// once per graph. Within a layer, nodes and passes are ordered by where what
// leads to them stands in the layer above (nodes by index where that ties).
struct ModuleLayout {
    std::vector<std::uint32_t> layer;               // per node
    std::vector<std::vector<std::size_t>> members;  // per layer, nodes in drawn order
    std::vector<float> node_width;                  // label width + 40
    std::vector<float> node_offset;                 // from the layer's left edge
    std::vector<float> layer_width;                 // Σ (node width + 14) + Σ (pass width + 14)
    std::vector<std::vector<ModulePass>> passes;    // per edge, top to bottom; empty for most
    float widest = 0;                               // the largest layer width
    std::size_t node_count = 0, edge_count = 0;     // of the graph it was made for
    std::uint64_t serial = 0;                       // tells a new graph's layout from the last one's
};
ModuleLayout lay_out_modules(const ModuleGraph& graph, const std::function<float(std::string_view)>& label_width);

// The canvas: W = max(panel width − 30, widest layer), H = layers × 86 + 20.
float modules_canvas_width(const ModuleLayout& layout, float panel_width);
float modules_canvas_height(const ModuleLayout& layout);

// Node `i`'s rectangle (x0, y0, x1, y1) on a canvas whose corner is (x0, y0).
ImVec4 module_node_rect(const ModuleLayout& layout, std::size_t i, float canvas_width, ImVec2 origin);
// The rectangle a pass takes in its layer, on the same canvas.
ImVec4 module_pass_rect(const ModuleLayout& layout, const ModulePass& pass, float canvas_width, ImVec2 origin);

// An edge toward a library module is fainter than one toward the user's own.
Color module_edge_color(const Theme& theme, bool library_target);

// The graph part of the panel in `body`: the line under the toolbar and the
// canvas scrolling both ways. The path of a clicked module of the user's own.
std::optional<std::string> show_module_graph(const Theme& theme, ModuleBrowserState& state, ImVec4 body);

// The panel's body; a click on one of the user's modules opens its file.
void show_modules_panel(Workbench& wb, RacketTools& tools, gui::Context& ctx, ImVec4 body);

}  // namespace vandrel
