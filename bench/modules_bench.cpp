// modules_bench [--frames N]: the CPU time of one Modules panel frame
// (headless ImGui, a 500 × 760 panel) showing a 2,000-node chain with 6,000
// edges (each node requires the next three or four). The first frame works out the
// layers; the figure that counts is a frame after it.
#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "headless_frame.h"
#include "gui/application.h"
#include "racket_ui/panels/modules.h"
#include "settings/theme_catalog.h"

int main(int argc, char** argv) {
    using namespace vandrel;
    const int frames = bench::frames_arg(argc, argv, 200);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    gui::install_fonts(gui::NerdFontSearch{});
    const Theme theme = theme_by_name({}, kDefaultThemeName);

    constexpr std::size_t kNodes = 2000;
    ModuleBrowserState state;
    state.graph.emplace();
    for (std::size_t i = 0; i < kNodes; ++i)
        state.graph->nodes.push_back(GraphNode{"/tmp/m" + std::to_string(i) + ".rkt", "m" + std::to_string(i) + ".rkt",
                                               i % 5 == 4});
    // Each node requires the next three, then the fourth until there are 6,000.
    for (std::size_t d = 1; d <= 4; ++d)
        for (std::size_t i = 0; i + d < kNodes && state.graph->edges.size() < 6000; ++i)
            state.graph->edges.push_back({i, i + d});
    std::printf("nodes %zu, edges %zu\n", state.graph->nodes.size(), state.graph->edges.size());

    auto frame = [&] {
        bench::headless_frame(
            ImVec2(500, 760), [&] { (void)show_module_graph(theme, state, ImVec4(0, 0, 500, 760)); }, true);
    };
    const double t0 = bench::thread_cpu_now();
    frame();
    std::printf("first frame (layers worked out): %.3f ms\n", (bench::thread_cpu_now() - t0) * 1000);
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
        const double t = bench::thread_cpu_now();
        frame();
        ms.push_back((bench::thread_cpu_now() - t) * 1000);
    }
    bench::print_frame_spread("modules frame after the first", ms);
    gui::uninstall_fonts();
    ImGui::DestroyContext();
    return 0;
}
