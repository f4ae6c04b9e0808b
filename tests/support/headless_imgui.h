// A headless ImGui context with the embedded fonts installed and baked at
// the sizes a test asks for: an atlas, no renderer, no window.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/fonts.h"
#include "gui/shapes.h"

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

    // One frame: `draw` runs inside a borderless window filling the display,
    // then the frame is rendered; returns the frame's draw data.
    template <class F>
    ImDrawData* frame(F&& draw) {
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("headless", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
        draw(*ImGui::GetWindowDrawList());
        ImGui::End();
        ImGui::Render();
        return ImGui::GetDrawData();
    }
};

// Every shape the painters of gui/shapes.h paint while it lives, with its
// kind, rectangle, width, colour and draw-list channel.
class ShapeRecording {
public:
    ShapeRecording() { gui::set_shape_log(&log); }
    ~ShapeRecording() { gui::set_shape_log(nullptr); }
    ShapeRecording(const ShapeRecording&) = delete;
    ShapeRecording& operator=(const ShapeRecording&) = delete;

    void clear() { log.shapes.clear(); }
    std::vector<gui::ShapeRecord> of(gui::ShapeKind kind) const {
        std::vector<gui::ShapeRecord> out;
        for (const gui::ShapeRecord& s : log.shapes)
            if (s.kind == kind) out.push_back(s);
        return out;
    }
    // The text records whose characters are exactly `text`.
    std::vector<gui::ShapeRecord> texts(std::string_view text) const {
        std::vector<gui::ShapeRecord> out;
        for (const gui::ShapeRecord& s : log.shapes)
            if (s.kind == gui::ShapeKind::Text && s.text == text) out.push_back(s);
        return out;
    }

    gui::ShapeLog log;
};

// A filled, unrounded rectangle read back from a draw list.
struct RecordedRect {
    ImVec2 min, max;
    ImU32 colour = 0;
};

// The filled rectangles of `list` from vertex `first_vertex` on, in drawing
// order: the quads whose indices follow the (v, v+1, v+2, v, v+2, v+3)
// pattern that AddRectFilled writes. Other shapes are skipped.
inline std::vector<RecordedRect> recorded_rects(const ImDrawList& list, unsigned first_vertex = 0) {
    std::vector<RecordedRect> out;
    const auto& idx = list.IdxBuffer;
    const auto& vtx = list.VtxBuffer;
    unsigned base = 0;  // vertex offset of the command owning the indices
    int cmd = 0;
    unsigned cmd_end = list.CmdBuffer.Size > 0 ? list.CmdBuffer[0].IdxOffset + list.CmdBuffer[0].ElemCount : 0;
    for (int i = 0; i + 5 < idx.Size;) {
        while (cmd + 1 < list.CmdBuffer.Size && static_cast<unsigned>(i) >= cmd_end) {
            ++cmd;
            base = list.CmdBuffer[cmd].VtxOffset;
            cmd_end = list.CmdBuffer[cmd].IdxOffset + list.CmdBuffer[cmd].ElemCount;
        }
        const unsigned v = base + idx[i];
        const bool quad = idx[i + 1] == idx[i] + 1 && idx[i + 2] == idx[i] + 2 && idx[i + 3] == idx[i] &&
                          idx[i + 4] == idx[i] + 2 && idx[i + 5] == idx[i] + 3 && v + 3 < static_cast<unsigned>(vtx.Size);
        if (!quad) {
            i += 3;
            continue;
        }
        const ImVec2 a = vtx[v].pos, c = vtx[v + 2].pos;
        const bool axis_aligned = vtx[v + 1].pos.x == c.x && vtx[v + 1].pos.y == a.y && vtx[v + 3].pos.x == a.x &&
                                  vtx[v + 3].pos.y == c.y;
        if (axis_aligned && v >= first_vertex) {
            out.push_back({ImVec2(std::min(a.x, c.x), std::min(a.y, c.y)), ImVec2(std::max(a.x, c.x), std::max(a.y, c.y)),
                           vtx[v].col});
        }
        i += axis_aligned ? 6 : 3;
    }
    return out;
}

}  // namespace vandrel::test
