// Frame timing for the benchmarks that paint a panel with headless ImGui:
// fonts built, no renderer, one full-size window per frame.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "gui/fonts.h"

namespace vandrel::bench {

// The N of a `--frames N` argument, at least 1; `fallback` without one.
inline int frames_arg(int argc, char** argv, int fallback) {
    int frames = fallback;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(1, std::atoi(argv[i + 1]));
    return frames;
}

// Process CPU time in seconds: the frame's own work, not time spent waiting.
inline double cpu_seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
inline double cpu_now() { return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID); }
// The calling thread's CPU time alone, apart from helper threads.
inline double thread_cpu_now() { return cpu_seconds(CLOCK_THREAD_CPUTIME_ID); }

// One frame of `size` whose single window holds what `body` paints.
template <class Body>
void headless_frame(ImVec2 size, Body&& body, bool no_window_padding = false) {
    gui::current_fonts()->rebuild_if_needed();
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&px, &w, &h);
    ImGui::GetIO().DisplaySize = size;
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    if (no_window_padding) ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    if (no_window_padding) ImGui::PopStyleVar();
    ImGui::Render();
}

// Prints min, median and max of `ms`, one value per frame.
inline void print_frame_spread(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%s: min %.3f ms, median %.3f ms, max %.3f ms (%d frames)\n", what, ms.front(), ms[ms.size() / 2],
                ms.back(), static_cast<int>(ms.size()));
}

}  // namespace vandrel::bench
