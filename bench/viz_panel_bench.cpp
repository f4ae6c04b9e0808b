// viz_panel_bench [--frames N]: CPU time of one Visualizer player frame
// (headless ImGui, fonts built, no renderer) on a recording of 1500 steps
// of recursive calls up to 30 deep: the toolbar, the timeline's buckets
// over every step, the narration, the output so far, the canvas and the
// pane. Measured twice: on one step (what an idle or animating frame
// costs) and moving one step every frame (layout and editor highlight
// rebuilt each time). Prints min, median and max. Goal: under 3 ms.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "editor_view/view.h"
#include "gui/events.h"
#include "gui/fonts.h"
#include "headless_frame.h"
#include "settings/theme_catalog.h"
#include "visualizer/panel.h"

namespace {

using namespace vandrel;
using namespace vandrel::bench;

VizRef num(long long n) { return VizRef{VizRef::Prim{std::to_string(n), "num"}}; }

const char* kProgram =
    "#lang racket\n(define (count n)\n  (if (zero? n)\n      0\n      (+ 1 (count (- n 1)))))\n(count 700)\n";

// 25 runs of (count 30): each 30 calls going down and 30 returns coming
// back up, 1500 steps in all.
VizRecording long_recording() {
    VizRecording r;
    r.set_source(kProgram);
    const std::uint64_t call_pos = 84, inner_pos = 59;
    for (int run = 0; run < 25; ++run) {
        std::vector<VizFrame> frames;
        for (int k = 0; k < 30; ++k) {
            VizStep s;
            s.kind = "call";
            s.name = "count";
            s.pos = k == 0 ? call_pos : inner_pos;
            s.span = k == 0 ? 11 : 15;
            frames.push_back(VizFrame{"count", {{"n", num(30 - k)}}, false, 1, s.pos, s.span, {}});
            s.frames = frames;
            s.globals = {{"count", VizRef{VizRef::Prim{"count", "fn"}}}};
            s.output = k == 0 ? "run " + std::to_string(run) + "\n" : "";
            r.push_step(std::move(s));
        }
        for (int k = 0; k < 30; ++k) {
            VizStep s;
            s.kind = "return";
            s.name = "count";
            s.pos = inner_pos;
            s.span = 15;
            s.value = num(k);
            s.frames = frames;
            s.globals = {{"count", VizRef{VizRef::Prim{"count", "fn"}}}};
            frames.pop_back();
            r.push_step(std::move(s));
        }
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = frames_arg(argc, argv, 300);

    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    gui::install_fonts(gui::NerdFontSearch{});
    const Theme theme = theme_by_name(load_theme_catalog(), kDefaultThemeName);

    std::optional<VisualizerState> state;
    state.emplace();
    state->recording = long_recording();
    state->finished = true;
    state->fit_pending = false;
    state->zoom = 0.5f;
    editor_view::Editor definitions = editor_view::Editor::make(kProgram, editor_view::widget_id("bench", 1));
    PanelDoc doc{&state, &definitions, false};
    gui::Input input;
    const ImVec2 size(900, 1000);
    double now = 0;
    auto frame = [&] {
        input.time = now;
        headless_frame(size, [&] {
            draw_visualizer_panel(&doc, CanvasFrame{&input, nullptr, nullptr}, ImVec4(0, 0, size.x, size.y), theme);
        });
    };
    state->current_step = 29;
    for (int i = 0; i < 5; ++i) {
        now += 1;
        frame();
    }
    std::printf("steps %zu, cards %zu\n", state->recording.steps.size(), state->layout_cache->cards.size());
    auto measure = [&](const char* what, bool stepping) {
        std::vector<double> ms;
        for (int i = 0; i < frames; ++i) {
            now += 1.0 / 60;
            if (stepping) state->current_step = 600 + static_cast<StepIndex>(i % 600);
            gui::current_fonts()->rebuild_if_needed();  // baking new sizes is not the frame's own work
            const double t0 = cpu_now();
            frame();
            ms.push_back((cpu_now() - t0) * 1000);
        }
        print_frame_spread(what, std::move(ms));
    };
    measure("player frame, same step", false);
    measure("player frame, a new step each frame", true);
    ImGui::DestroyContext();
    return 0;
}
