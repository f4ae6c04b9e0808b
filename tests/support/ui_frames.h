// Headless UI frames for widget tests: the pointer (moves and the primary,
// secondary and middle buttons) through ImGui's io as editor_frames.h does,
// keys and text through gui::Context::input(), a fake clock; and what a
// frame drew read back from ImGui's draw data as filled shapes, text runs
// and images with their colours and positions.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gui/application.h"
#include "gui/events.h"
#include "support/headless_imgui.h"

namespace vandrel::test {

// ---------------------------------------------------------------------------
// What was drawn
// ---------------------------------------------------------------------------

// One run of solid geometry in one colour (a fill, a stroke, a circle; runs
// of the same colour drawn one after another merge). The box holds the
// opaque vertices, not the anti-aliasing fringe.
struct DrawnShape {
    ImVec2 min, max;
    ImU32 colour = 0;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};

// Glyphs drawn one after another in one colour, with their characters.
// Blanks draw nothing, so they are not in `text`.
struct DrawnText {
    ImVec2 min, max;
    ImU32 colour = 0;
    std::u32string text;
    std::vector<ImVec4> glyph_boxes{};  // per character of `text`: (x0, y0, x1, y1)
    ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};

struct DrawnImage {
    ImVec2 min, max;
    ImTextureID texture = nullptr;
};

// `text` without its blanks, which draw nothing.
inline std::u32string ink_of(std::u32string_view text) {
    std::u32string ink;
    for (char32_t c : text)
        if (c != U' ') ink.push_back(c);
    return ink;
}

struct DrawnScene {
    std::vector<DrawnShape> shapes;
    std::vector<DrawnText> texts;
    std::vector<DrawnImage> images;

    std::vector<DrawnShape> shapes_of(ImU32 colour) const {
        std::vector<DrawnShape> out;
        for (const DrawnShape& s : shapes)
            if (s.colour == colour) out.push_back(s);
        return out;
    }
    // Text runs holding `needle` (its blanks left out, as they draw nothing).
    std::vector<DrawnText> texts_with(std::u32string_view needle) const {
        const std::u32string ink = ink_of(needle);
        std::vector<DrawnText> out;
        for (const DrawnText& t : texts)
            if (t.text.find(ink) != std::u32string::npos) out.push_back(t);
        return out;
    }
    bool has_text(std::u32string_view needle) const { return !texts_with(needle).empty(); }
    // The centre of the first drawn occurrence of `needle` (blanks left out),
    // even inside a longer run of the same colour.
    // Only occurrences whose centre lies in `region` (x0, y0, x1, y1) count.
    std::optional<ImVec2> centre_of(std::u32string_view needle,
                                    ImVec4 region = ImVec4(-1e9f, -1e9f, 1e9f, 1e9f)) const {
        const std::u32string ink = ink_of(needle);
        if (ink.empty()) return std::nullopt;
        for (const DrawnText& t : texts)
            for (std::size_t at = t.text.find(ink); at != std::u32string::npos; at = t.text.find(ink, at + 1)) {
                if (at + ink.size() > t.glyph_boxes.size()) break;
                const ImVec4 a = t.glyph_boxes[at], b = t.glyph_boxes[at + ink.size() - 1];
                const ImVec2 c((a.x + b.z) / 2, (std::min(a.y, b.y) + std::max(a.w, b.w)) / 2);
                if (c.x >= region.x && c.x < region.z && c.y >= region.y && c.y < region.w) return c;
            }
        return std::nullopt;
    }
    std::u32string all_text() const {
        std::u32string out;
        for (const DrawnText& t : texts) out += t.text;
        return out;
    }
    // Whether the frame's whole text holds `text` (blanks left out): for
    // text drawn a token at a time.
    bool shows(std::u32string_view text) const { return all_text().find(ink_of(text)) != std::u32string::npos; }
};

// The one bar drawn in `colour` over character `at` of the text that holds
// `needle` (a repeating decimal's overline): over that character, and ending
// before the middle of the one after it.
inline void expect_overline_over(const DrawnScene& s, std::u32string_view needle, std::size_t at, ImU32 colour) {
    const auto texts = s.texts_with(needle);
    ASSERT_EQ(texts.size(), 1u);
    const DrawnText& t = texts[0];
    const std::size_t i = t.text.find(needle) + at;
    ASSERT_LT(i + 1, t.glyph_boxes.size());
    const ImVec4 glyph = t.glyph_boxes[i], next = t.glyph_boxes[i + 1];
    std::vector<DrawnShape> bars;
    for (const DrawnShape& sh : s.shapes_of(colour))
        if (sh.height() < 3 && sh.width() > 2) bars.push_back(sh);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_GT(bars[0].centre().x, glyph.x);
    EXPECT_LT(bars[0].centre().x, glyph.z);
    EXPECT_LT(bars[0].max.x, (next.x + next.z) / 2);
    EXPECT_LT(bars[0].centre().y, glyph.w);
    EXPECT_GT(bars[0].centre().y, glyph.y - 8);
}

inline std::uint64_t uv_key(float u, float v) {
    return static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(u)) << 32 | std::bit_cast<std::uint32_t>(v);
}

// Glyph corners in the atlas → character. Tests read many frames of one
// atlas, and building the table for every frame was most of their time: it
// is built again only when the atlas's glyphs change.
inline const std::unordered_map<std::uint64_t, char32_t>& glyph_corners(const ImFontAtlas& atlas) {
    static std::unordered_map<std::uint64_t, char32_t> table;
    static std::uint64_t built_for = 0;
    std::uint64_t fingerprint = 14695981039346656037ull;
    for (const ImFont* font : atlas.Fonts)
        for (const ImFontGlyph& g : font->Glyphs)
            fingerprint = ((fingerprint ^ uv_key(g.U0, g.V0)) * 1099511628211ull ^ g.Codepoint) * 1099511628211ull;
    if (fingerprint != built_for || table.empty()) {
        table.clear();
        for (const ImFont* font : atlas.Fonts)
            for (const ImFontGlyph& g : font->Glyphs) table.emplace(uv_key(g.U0, g.V0), g.Codepoint);
        built_for = fingerprint;
    }
    return table;
}

// Reads the frame's draw data: every list, in order.
inline DrawnScene read_scene(const ImDrawData* data) {
    DrawnScene scene;
    if (!data) return scene;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const auto& glyphs = glyph_corners(*atlas);

    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList& list = *data->CmdLists[l];
        std::vector<ImTextureID> tex(static_cast<std::size_t>(list.VtxBuffer.Size), nullptr);
        for (const ImDrawCmd& cmd : list.CmdBuffer)
            for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount && i < static_cast<unsigned>(list.IdxBuffer.Size); ++i) {
                const unsigned v = cmd.VtxOffset + list.IdxBuffer[static_cast<int>(i)];
                if (v < tex.size()) tex[v] = cmd.TextureId;
            }
        enum class Kind { None, Shape, Glyph } kind = Kind::None;
        for (int v = 0; v < list.VtxBuffer.Size;) {
            const ImDrawVert& vert = list.VtxBuffer[v];
            const bool font_texture = tex[static_cast<std::size_t>(v)] == atlas->TexID || tex[static_cast<std::size_t>(v)] == nullptr;
            if (!font_texture) {
                // An image: four corners.
                if (v + 3 < list.VtxBuffer.Size) {
                    DrawnImage img{vert.pos, vert.pos, tex[static_cast<std::size_t>(v)]};
                    for (int k = 1; k < 4; ++k) {
                        const ImVec2 p = list.VtxBuffer[v + k].pos;
                        img.min = ImVec2(std::min(img.min.x, p.x), std::min(img.min.y, p.y));
                        img.max = ImVec2(std::max(img.max.x, p.x), std::max(img.max.y, p.y));
                    }
                    scene.images.push_back(img);
                }
                kind = Kind::None;
                v += 4;
                continue;
            }
            // Solid geometry uses the atlas's white pixel; thin anti-aliased
            // lines use other texels of the atlas, but never a glyph's corner.
            auto glyph_at = glyphs.find(uv_key(vert.uv.x, vert.uv.y));
            const bool glyph = glyph_at != glyphs.end() && v + 3 < list.VtxBuffer.Size &&
                               list.VtxBuffer[v + 2].uv.x != vert.uv.x;
            if (!glyph) {
                const bool fringe = (vert.col & IM_COL32_A_MASK) == 0;
                if (!fringe) {
                    if (kind != Kind::Shape || scene.shapes.back().colour != vert.col) {
                        scene.shapes.push_back({vert.pos, vert.pos, vert.col});
                        kind = Kind::Shape;
                    }
                    DrawnShape& s = scene.shapes.back();
                    s.min = ImVec2(std::min(s.min.x, vert.pos.x), std::min(s.min.y, vert.pos.y));
                    s.max = ImVec2(std::max(s.max.x, vert.pos.x), std::max(s.max.y, vert.pos.y));
                }
                ++v;
                continue;
            }
            // A glyph: four corners, the first at the glyph's top-left UV.
            const char32_t ch = glyph_at->second;
            if (kind != Kind::Glyph || scene.texts.back().colour != vert.col) {
                scene.texts.push_back({vert.pos, vert.pos, vert.col, {}});
                kind = Kind::Glyph;
            }
            DrawnText& t = scene.texts.back();
            t.text.push_back(ch);
            ImVec4 box(vert.pos.x, vert.pos.y, vert.pos.x, vert.pos.y);
            for (int k = 0; k < 4; ++k) {
                const ImVec2 p = list.VtxBuffer[v + k].pos;
                t.min = ImVec2(std::min(t.min.x, p.x), std::min(t.min.y, p.y));
                t.max = ImVec2(std::max(t.max.x, p.x), std::max(t.max.y, p.y));
                box = ImVec4(std::min(box.x, p.x), std::min(box.y, p.y), std::max(box.z, p.x), std::max(box.w, p.y));
            }
            t.glyph_boxes.push_back(box);
            v += 4;
        }
    }
    return scene;
}

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

enum class Button { Primary = 0, Secondary = 1, Middle = 2 };

class UiFrames {
public:
    explicit UiFrames(ImVec2 display = ImVec2(800, 600)) {
        ImGui::GetIO().DisplaySize = display;
        imgui.bake({{gui::kProportional, 14}, {"medium", 14}, {"icons", 17}});
    }

    // One frame at the next tick of the clock with these events: `draw` runs
    // inside a borderless window filling the display (padding `padding`).
    DrawnScene frame(const std::function<void()>& draw, std::vector<gui::Event> events = {},
                     ImVec2 padding = ImVec2(0, 0)) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        for (int b = 0; b < 3; ++b) io.MouseDown[b] = down[b];
        io.DeltaTime = 1.0f / 60.0f;
        if (gui::FontSystem* fonts = gui::current_fonts()) fonts->rebuild_if_needed();
        ctx.input().events = std::move(events);
        ctx.input().time = time += 1.0 / 60.0;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        ctx.focus().begin_frame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
        ImGui::Begin("host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse);
        draw();
        ImGui::End();
        ImGui::PopStyleVar();
        ImGui::Render();
        last = read_scene(ImGui::GetDrawData());
        return last;
    }

    // Pointer steps, each one frame drawing `draw`.
    DrawnScene move_to(ImVec2 p, const std::function<void()>& draw) {
        mouse = p;
        return frame(draw);
    }
    DrawnScene press(Button b, const std::function<void()>& draw) {
        down[static_cast<int>(b)] = true;
        return frame(draw);
    }
    DrawnScene release(Button b, const std::function<void()>& draw) {
        down[static_cast<int>(b)] = false;
        return frame(draw);
    }
    // Move, press, release: three frames; returns the last.
    DrawnScene click(ImVec2 p, Button b, const std::function<void()>& draw) {
        move_to(p, draw);
        press(b, draw);
        return release(b, draw);
    }
    DrawnScene key(gui::Key k, const std::function<void()>& draw, gui::Modifiers mods = {}) {
        return frame(draw, {gui::key_event(k, true, mods)});
    }
    DrawnScene type(std::string text, const std::function<void()>& draw) {
        return frame(draw, {gui::text_event(std::move(text))});
    }

    HeadlessImGui imgui;
    gui::Context ctx;
    double time = 0;
    ImVec2 mouse{-1000, -1000};
    bool down[3] = {false, false, false};
    DrawnScene last;
};

// ImGui's packed colour of a theme colour, as the widgets draw it.
inline ImU32 packed(Color c) { return to_straight_u32(c); }

}  // namespace vandrel::test
