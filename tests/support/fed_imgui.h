// A headless ImGui context fed through the program's ImGuiFeed: a built font
// atlas, no renderer, and frames run in the order the run loop runs them.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

#include "gui/events.h"
#include "gui/imgui_feed.h"

namespace vandrel::test {

class FedImGui : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        gui::ImGuiFeed::setup(io);
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // One frame as the run loop does it: pointer events in, apply, NewFrame,
    // the handlers (`during`, inside a window), then the unconsumed keyboard
    // events queued.
    template <class F>
    void fed_frame(std::vector<gui::Event>& events, F&& during, bool keyboard_taken = false) {
        ImGuiIO& io = ImGui::GetIO();
        feed.push_pointer(events);
        feed.apply(io);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::Begin("w");
        during();
        ImGui::End();
        ImGui::EndFrame();
        feed.push_keyboard(events, keyboard_taken);
    }

    gui::ImGuiFeed feed;
};

}  // namespace vandrel::test
