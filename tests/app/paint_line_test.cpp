// The "paint" statistics line of VANDREL_FRAME_STATS=paint: on every 60th
// frame, the draw commands, vertices and triangles the renderer was handed
// for the previous frame, and the windows holding the most vertices.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/app_frames.h"
#include "support/scoped_env.h"

namespace vandrel {
namespace {

class PaintLine : public test::AppFrames {};

TEST_F(PaintLine, CountsTheDrawCommandsOfTheFrameBefore) {
    test::ScopedEnv stats("VANDREL_FRAME_STATS", "paint");
    auto app = make({file("a.rkt", "#lang racket\n(define x 1)\n")});
    // A window of known, heavy content besides the App's own.
    int expected_calls = 0, expected_vertices = 0;
    std::string printed;
    for (int i = 1; i <= 60; ++i) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        if (gui::FontSystem* fonts = gui::current_fonts()) fonts->rebuild_if_needed();
        ctx_.input().events.clear();
        ctx_.input().time = i / 60.0;
        gui::FrameInfo info;
        ImGui::NewFrame();
        app->logic(ctx_, info);
        if (i == 60) testing::internal::CaptureStderr();
        app->ui(ctx_, info);
        if (i == 60) printed = testing::internal::GetCapturedStderr();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::Begin("heavy-test-window", nullptr, ImGuiWindowFlags_NoSavedSettings);
        for (int row = 0; row < 40; ++row) ImGui::TextUnformatted("many glyphs on every row of this window");
        ImGui::End();
        ImGui::Render();
        if (i == 59) {
            const ImDrawData* d = ImGui::GetDrawData();
            for (int l = 0; l < d->CmdListsCount; ++l) expected_calls += d->CmdLists[l]->CmdBuffer.Size;
            expected_vertices = d->TotalVtxCount;
        }
    }
    const std::size_t at = printed.find("paint: ");
    ASSERT_NE(at, std::string::npos) << printed;
    int calls = 0, vertices = 0, triangles = 0, shapes = 0;
    char window[128] = {};
    ASSERT_EQ(std::sscanf(printed.c_str() + at, "paint: %d draw calls, %d vertices, %d triangles | most shapes: %127s %d",
                          &calls, &vertices, &triangles, window, &shapes),
              5)
        << printed;
    EXPECT_EQ(calls, expected_calls);
    EXPECT_EQ(vertices, expected_vertices);
    EXPECT_EQ(std::string(window), "heavy-test-window");
    EXPECT_GT(shapes, 1000);
}

}  // namespace
}  // namespace vandrel
