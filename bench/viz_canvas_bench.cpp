// viz_canvas_bench [--frames N]: CPU time of one visualizer canvas frame
// (headless ImGui, fonts built, no renderer) for one heavy step: 40 live
// frames and 300 objects reachable from them (a cons list of 100 cells, a
// chain of 100 linked structs, 100 plain objects and vectors), the layout
// already cached, the view settled. Prints min, median and max. Goal:
// under 4 ms.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "gui/events.h"
#include "gui/fonts.h"
#include "settings/theme_catalog.h"
#include "visualizer/canvas.h"

namespace {

using namespace vandrel;

double cpu_now() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

VizRef ref(std::uint64_t id) { return VizRef{VizRef::Object{id}}; }
VizRef num(long long n) { return VizRef{VizRef::Prim{std::to_string(n), "num"}}; }

VizRecording heavy_recording() {
    VizStep step;
    step.kind = "call";
    step.name = "walk";
    // Cons cells 1..100, struct nodes 101..200 (sent deepest first), others 201..300.
    for (std::uint64_t i = 1; i <= 100; ++i) {
        VizObject c;
        c.id = i;
        c.k = "cons";
        c.first = num(static_cast<long long>(i));
        c.rest = i < 100 ? ref(i + 1) : VizRef{VizRef::Prim{"'()", "empty"}};
        step.objects.push_back(c);
    }
    for (std::uint64_t i = 200; i >= 101; --i) {
        VizObject s;
        s.id = i;
        s.k = "struct";
        s.name = "node";
        s.fields = {{"value", num(static_cast<long long>(i))},
                    {"next", i < 200 ? ref(i + 1) : VizRef{VizRef::Prim{"#false", "bool"}}}};
        step.objects.push_back(s);
    }
    for (std::uint64_t i = 201; i <= 300; ++i) {
        VizObject o;
        o.id = i;
        if (i % 2 == 0) {
            o.k = "other";
            o.text = "#<procedure:helper-" + std::to_string(i) + ">";
        } else {
            o.k = "vector";
            o.items = {num(1), num(22), num(333), ref(1)};
        }
        step.objects.push_back(o);
    }
    step.globals = {{"lst", ref(1)}, {"tree", ref(101)}, {"walk", VizRef{VizRef::Prim{"walk", "fn"}}}};
    for (std::uint64_t i = 281; i <= 300; ++i) step.globals.emplace_back("g" + std::to_string(i), ref(i));
    for (std::uint64_t f = 0; f < 40; ++f) {
        VizFrame frame;
        frame.name = "walk";
        frame.nargs = 2;
        frame.vars = {{"n", num(static_cast<long long>(f))}, {"item", ref(201 + f)}, {"acc", ref(241 + f)}};
        step.frames.push_back(frame);
    }
    VizRecording r;
    r.set_source("(walk 0 lst tree)");
    r.push_step(std::move(step));
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 200;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(1, std::atoi(argv[i + 1]));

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
        gui::current_fonts()->rebuild_if_needed();
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&px, &w, &h);
        ImGui::GetIO().DisplaySize = size;
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::GetIO().MousePos = ImVec2(400, 300);
        input.time = now;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        paint_viz_canvas(state, CanvasFrame{&input, nullptr, nullptr}, VizRect{0, 0, size.x, size.y}, theme, exchange);
        ImGui::End();
        ImGui::Render();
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
    std::sort(ms.begin(), ms.end());
    std::printf("canvas frame: min %.3f ms, median %.3f ms, max %.3f ms (%d frames)\n", ms.front(), ms[ms.size() / 2],
                ms.back(), frames);
    ImGui::DestroyContext();
    return 0;
}
