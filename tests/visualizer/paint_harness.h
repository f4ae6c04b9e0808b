// Painting the visualizer's pieces in a headless ImGui context, with every
// shape recorded: a paint context over the default theme, and a canvas run
// on a fake clock with a synthesized pointer.
#pragma once

#include <imgui.h>

#include <cfloat>
#include <functional>
#include <optional>

#include "gui/events.h"
#include "settings/theme_catalog.h"
#include "support/headless_imgui.h"
#include "visualizer/canvas.h"
#include "visualizer/chips.h"

namespace vandrel::test {

inline const Theme& default_theme() {
    static const Theme theme = theme_by_name({}, kDefaultThemeName);
    return theme;
}

class PaintHarness {
public:
    HeadlessImGui imgui;
    ShapeRecording shapes;

    PaintHarness() { ImGui::GetIO().DisplaySize = ImVec2(1400, 1000); }

    // Runs `paint` with a fresh context (zoom z, opacity o) inside one frame.
    void paint(float z, float o, const std::function<void(const PaintContext&)>& paint) {
        shapes.clear();
        imgui.frame([&](ImDrawList& list) {
            gui::Painter painter(&list, ImVec4(0, 0, 1400, 1000));
            PaintContext ctx;
            ctx.theme = &default_theme();
            ctx.ui = UiColors::from_theme(default_theme());
            ctx.zoom = z;
            ctx.opacity = o;
            ctx.painter = &painter;
            paint(ctx);
        });
    }
};

// The canvas on a fake clock: each frame sets the time and the pointer.
class CanvasHarness {
public:
    HeadlessImGui imgui;
    ShapeRecording shapes;
    gui::Input input;
    CanvasExchange exchange;
    VizRect canvas{0, 0, 1400, 1000};
    ImDrawData* draw_data = nullptr;

    CanvasHarness() { ImGui::GetIO().DisplaySize = ImVec2(1400, 1000); }

    void frame(VisualizerState& state, double time, std::optional<ImVec2> pointer = std::nullopt) {
        shapes.clear();
        input.time = time;
        ImGui::GetIO().MousePos = pointer ? *pointer : ImVec2(-FLT_MAX, -FLT_MAX);
        draw_data = imgui.frame([&](ImDrawList&) {
            paint_viz_canvas(state, CanvasFrame{&input, nullptr, nullptr}, canvas, default_theme(), exchange);
        });
        input.events.clear();
    }
    // Windows that drew something: the canvas's, plus one for an open popup.
    int drawn_windows() const {
        int n = 0;
        for (int i = 0; draw_data && i < draw_data->CmdListsCount; ++i)
            if (draw_data->CmdLists[i]->VtxBuffer.Size > 0) ++n;
        return n;
    }
};

}  // namespace vandrel::test
