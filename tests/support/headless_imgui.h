// A headless ImGui context with the embedded fonts installed and baked at
// the sizes a test asks for: an atlas, no renderer, no window.
#pragma once

#include <imgui.h>

#include <initializer_list>
#include <string_view>
#include <utility>

#include "gui/fonts.h"

namespace vandrel::test {

class HeadlessImGui {
public:
    HeadlessImGui() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        gui::install_fonts(gui::NerdFontSearch{});  // no folders: never the user's Nerd Font
    }
    ~HeadlessImGui() {
        gui::uninstall_fonts();
        ImGui::DestroyContext();
    }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;

    // Bakes the (family, size) pairs; fonts handed out before are invalid after.
    void bake(std::initializer_list<std::pair<std::string_view, float>> wanted) {
        gui::FontSystem* fonts = gui::current_fonts();
        for (auto [family, size] : wanted) fonts->font(family, size);
        fonts->rebuild_if_needed();
    }
    ImFont* font(std::string_view family, float size) { return gui::current_fonts()->font(family, size); }
};

}  // namespace vandrel::test
