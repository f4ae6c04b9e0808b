// software_frame_bench [--frames N] [--sdl]: one editor pane full of code at
// 1600 × 1000, scrolled a little every frame, drawn headless and rasterised
// by the software device's path (rectangles filled directly, the rest through
// SDL's software renderer) onto a surface.
// Prints the CPU time per frame of the UI, of the rasterisation and of both;
// the window system's present is not part of it. --sdl rasterises through
// ImGui's SDL-renderer backend alone, as the device did before.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdlrenderer.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor_view/view.h"
#include "gui/application.h"
#include "gui/fonts.h"
#include "gui/software_raster.h"
#include "headless_frame.h"
#include "settings/config.h"
#include "settings/theme_catalog.h"

namespace {

std::string generated_source(int lines) {
    std::string s = "#lang racket\n";
    for (int i = 1; i < lines; ++i) {
        switch (i % 5) {
            case 0: s += "(define (f" + std::to_string(i) + " x y)\n"; break;
            case 1: s += "  (let ([z (* x y)] [w \"text " + std::to_string(i) + "\"])\n"; break;
            case 2: s += "    ;; a comment about z and what it is for in this long line of a comment\n"; break;
            case 3: s += "    (if (> z 10) (list z w 'sym #:key 3.5 (vector z #t #\\a)) (hash 'a 1 'b 2 'c 3))\n"; break;
            default: s += "    (displayln (string-append w (number->string z) \" and more text\")))))\n"; break;
        }
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    using vandrel::bench::cpu_now;
    const int frames = vandrel::bench::frames_arg(argc, argv, 60);
    bool sdl_only = false;
    for (int i = 1; i < argc; ++i) sdl_only = sdl_only || std::string(argv[i]) == "--sdl";
    constexpr int kW = 1600, kH = 1000;

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(kW, kH);
    // Without an ini file, ImGui neither restores nor saves window state, so one run cannot
    // influence the next.
    io.IniFilename = nullptr;
    vandrel::gui::install_fonts(vandrel::gui::NerdFontSearch{});
    vandrel::Settings settings;
    vandrel::ThemeState themes;
    themes.theme_catalog = vandrel::load_theme_catalog();
    vandrel::apply_theme(themes, settings);
    const vandrel::editor_view::EditorParams params{themes.theme, settings, 16.0f, false};
    vandrel::gui::Context ctx;
    auto editor = vandrel::editor_view::Editor::make(generated_source(2000), vandrel::editor_view::widget_id("editor", 0));
    editor.focus_request = true;

    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
    // A failed surface leaves the renderer null as well, so the single check below covers both
    // failures. The renderer draws into the surface's own pixels, which lets the software path
    // write to the same image directly.
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!renderer || !ImGui_ImplSDLRenderer_Init(renderer)) {
        std::fprintf(stderr, "no software renderer: %s\n", SDL_GetError());
        return 1;
    }

    double now = 0;
    // Builds one frame without rasterising it. The clock advances by a fixed 1/60 s however long
    // the frame really took, so time-dependent drawing is the same in each run. The backend's
    // NewFrame has to come before ImGui's, and the returned draw data belongs to ImGui and holds
    // only until the next call.
    auto frame = [&] {
        vandrel::gui::prepare_fonts_for_frame();
        now += 1.0 / 60;
        ctx.input().time = now;
        io.DeltaTime = 1.0f / 60;
        ctx.focus().begin_frame();
        ImGui_ImplSDLRenderer_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        editor.show(ctx, vandrel::editor_view::Rect{{0, 0}, {kW, kH}}, params);
        // Nothing here acts on the editor's requests, so they are dropped each frame instead of
        // piling up.
        editor.requests.clear();
        ImGui::End();
        ImGui::Render();
        return ImGui::GetDrawData();
    };
    for (int i = 0; i < 5; ++i) frame();  // fonts baked, layout settled

    std::vector<double> ui_ms, raster_ms, total_ms;
    for (int i = 0; i < frames; ++i) {
        // The offset runs 0, 40, 80 up to 760 and returns to 0 at frame 20, far less than the
        // height of 2000 lines.
        editor.scroll.y = static_cast<float>(i % 20) * 40.0f;  // scrolling: every frame differs
        double t = cpu_now();
        ImDrawData* data = frame();
        const double built = cpu_now();
        SDL_SetRenderDrawColor(renderer, 30, 33, 39, 255);
        SDL_RenderClear(renderer);
        if (sdl_only)
            ImGui_ImplSDLRenderer_RenderDrawData(data);
        else
            vandrel::gui::render_draw_data_software(renderer, surface, data);
        // SDL may queue draw commands. Flushing makes it carry them out before the clock is read,
        // otherwise their cost would fall outside this frame's raster time.
        SDL_RenderFlush(renderer);
        const double done = cpu_now();
        ui_ms.push_back((built - t) * 1000);
        raster_ms.push_back((done - built) * 1000);
        total_ms.push_back((done - t) * 1000);
    }
    // The draw data is still that of the last frame, since no new one has begun. Three indices
    // make a triangle, so a plain rectangle of six counts as two.
    std::size_t triangles = 0;
    for (int n = 0; n < ImGui::GetDrawData()->CmdListsCount; ++n)
        triangles += static_cast<std::size_t>(ImGui::GetDrawData()->CmdLists[n]->IdxBuffer.Size / 3);
    vandrel::bench::print_frame_spread("UI (editor pane and ImGui's render)", ui_ms);
    vandrel::bench::print_frame_spread(
        sdl_only ? "rasterisation (ImGui's SDL-renderer backend)" : "rasterisation (software device)", raster_ms);
    vandrel::bench::print_frame_spread("frame", total_ms);
    std::printf("%zu triangles a frame\n", triangles);
    // The backend goes first because it frees its texture through the renderer, and the surface
    // goes last because the renderer draws into it.
    ImGui_ImplSDLRenderer_Shutdown();
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    return 0;
}
