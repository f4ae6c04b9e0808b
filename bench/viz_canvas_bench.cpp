// viz_canvas_bench [--frames N]: CPU time of one visualizer canvas frame
// (headless ImGui, fonts built, no renderer) for one heavy step: 40 live
// frames and 300 objects reachable from them (a cons list of 100 cells, a
// chain of 100 linked structs, 100 plain objects and vectors), the layout
// already cached, the view settled. Prints min, median and max. Goal:
// under 4 ms.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "headless_frame.h"
#include "viz_fixtures.h"
#include "gui/events.h"
#include "gui/fonts.h"
#include "settings/theme_catalog.h"
#include "visualizer/canvas.h"

using namespace vandrel;
using namespace vandrel::bench;

int main(int argc, char** argv) {
    const int frames = frames_arg(argc, argv, 200);

    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    // As every renderer of ours does: one draw list may pass 65,536 vertices.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    gui::install_fonts(gui::NerdFontSearch{});
    const Theme theme = theme_by_name(load_theme_catalog(), kDefaultThemeName);

    VisualizerState state;
    state.recording = heavy_recording();
    state.fit_pending = false;
    state.zoom = 0.6f;
    CanvasExchange exchange;
    gui::Input input;
    const ImVec2 size(1600, 1000);
    double now = 0;
    auto frame = [&] {
        ImGui::GetIO().MousePos = ImVec2(400, 300);
        input.time = now;
        headless_frame(size, [&] {
            paint_viz_canvas(state, CanvasFrame{&input, nullptr, nullptr}, VizRect{0, 0, size.x, size.y}, theme,
                             exchange);
        });
    };
    // Lays the step out, bakes the sizes in use, lets everything fade in.
    for (int i = 0; i < 5; ++i) {
        now += 1;
        frame();
    }
    std::printf("cards %zu, boxes %zu, animating %d\n", state.layout_cache->cards.size(),
                state.layout_cache->boxes.size(), exchange.animating ? 1 : 0);
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
        now += 1.0 / 60;
        const double t0 = cpu_now();
        frame();
        ms.push_back((cpu_now() - t0) * 1000);
    }
    int vertices = 0;
    for (int i = 0; i < ImGui::GetDrawData()->CmdListsCount; ++i) vertices += ImGui::GetDrawData()->CmdLists[i]->VtxBuffer.Size;
    std::printf("vertices %d\n", vertices);
    print_frame_spread("canvas frame", std::move(ms));
    ImGui::DestroyContext();
    return 0;
}
