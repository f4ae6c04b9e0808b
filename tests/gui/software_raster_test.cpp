// The software device's rectangle path against SDL's own software renderer:
// the same draw data through both gives the same pixels, and a glyph of a
// grown atlas is copied texel for texel.
#include "gui/software_raster.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_sdlrenderer.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/headless_imgui.h"

namespace vandrel::gui {
namespace {

constexpr int kW = 320, kH = 200;

struct Differences {
    int pixels = 0;   // pixels that differ in some channel by more than the tolerance
    int largest = 0;  // largest difference of any channel
};

Differences compare(const SDL_Surface* a, const SDL_Surface* b, int tolerance) {
    Differences d;
    for (int y = 0; y < kH; ++y) {
        const auto* ra = reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(a->pixels) + y * a->pitch);
        const auto* rb = reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(b->pixels) + y * b->pitch);
        for (int x = 0; x < kW; ++x) {
            int worst = 0;
            for (int shift : {0, 8, 16})
                worst = std::max(worst, std::abs(static_cast<int>((ra[x] >> shift) & 0xFF) - static_cast<int>((rb[x] >> shift) & 0xFF)));
            d.largest = std::max(d.largest, worst);
            d.pixels += worst > tolerance;
        }
    }
    return d;
}

// A software renderer on a memory surface with ImGui's backend on it.
class SoftwareRasterTest : public ::testing::Test {
protected:
    void SetUp() override {
        imgui.bake({{"monospace", 14}, {"proportional", 20}});
        ImGui::GetIO().DisplaySize = ImVec2(kW, kH);
        surface = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(surface, nullptr);
        renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(renderer, nullptr);
        ASSERT_TRUE(ImGui_ImplSDLRenderer_Init(renderer));
        ASSERT_TRUE(ImGui_ImplSDLRenderer_CreateFontsTexture());
    }
    void TearDown() override {
        ImGui_ImplSDLRenderer_Shutdown();
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
    }

    // The scene drawn by `path` onto a cleared surface; returns a copy.
    SDL_Surface* draw(const std::function<void(ImDrawList&)>& scene, bool direct) {
        ImDrawData* data = imgui.frame([&](ImDrawList& list) { scene(list); });
        SDL_SetRenderDrawColor(renderer, 30, 33, 39, 255);
        SDL_RenderClear(renderer);
        if (direct)
            render_draw_data_software(renderer, surface, data);
        else
            ImGui_ImplSDLRenderer_RenderDrawData(data);
        SDL_RenderFlush(renderer);
        return SDL_DuplicateSurface(surface);
    }

    test::HeadlessImGui imgui;
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
};

struct RasterScene {
    const char* name;
    std::function<void(ImDrawList&)> draw;
    // Share of the pixels the scene draws that may differ: rectangles, glyphs
    // and images match exactly; the triangles of round shapes and lines are
    // sampled at pixel centres, as a GPU does, and SDL's edges fall up to a
    // pixel away (about 6% of this scene).
    double may_differ = 0;
};

TEST_F(SoftwareRasterTest, DrawsWhatSdlDraws) {
    ImFont* mono = imgui.font("monospace", 14);
    ImFont* big = imgui.font("proportional", 20);
    // An image of four coloured quarters, drawn by SDL between our fills.
    SDL_Texture* image = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 2, 2);
    ASSERT_NE(image, nullptr);
    const std::uint32_t quarters[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu};
    SDL_UpdateTexture(image, nullptr, quarters, 8);
    SDL_SetTextureBlendMode(image, SDL_BLENDMODE_BLEND);
    const std::vector<RasterScene> scenes = {
        {"opaque and translucent fills at fractional corners",
         [](ImDrawList& l) {
             l.AddRectFilled({10.4f, 5.6f}, {200.7f, 80.2f}, IM_COL32(200, 40, 90, 255));
             l.AddRectFilled({50.5f, 30.5f}, {310.5f, 190.5f}, IM_COL32(20, 200, 90, 100));
             l.AddRectFilled({0, 0}, {kW, kH}, IM_COL32(255, 255, 255, 17));
         }},
        {"text of two fonts over a fill",
         [mono, big](ImDrawList& l) {
             l.AddRectFilled({0, 0}, {kW, 100}, IM_COL32(240, 240, 230, 255));
             l.AddText(mono, 14, {3, 4}, IM_COL32(10, 10, 10, 255), "(define (f x) (* x 2)) ; λ → ∀");
             l.AddText(big, 20, {7.5f, 40.25f}, IM_COL32(160, 0, 60, 200), "Proportional text, Wg");
             l.AddText(mono, 14, {2, 120}, IM_COL32(220, 220, 90, 255), "on the dark clear colour");
         }},
        {"text cut by clip rectangles",
         [mono](ImDrawList& l) {
             l.PushClipRect({20.5f, 10.5f}, {90.5f, 19.5f});
             l.AddText(mono, 14, {5, 8}, IM_COL32(255, 255, 255, 255), "clipped across a glyph's middle");
             l.PopClipRect();
             l.PushClipRect({-10, 150}, {500, 400});
             l.AddText(mono, 14, {-7, 190}, IM_COL32(255, 200, 200, 255), "past the left and bottom edges");
             l.PopClipRect();
         }},
        {"scaled glyphs",
         [mono](ImDrawList& l) { l.AddText(mono, 23, {4, 20}, IM_COL32(255, 255, 255, 255), "scaled (x 23/14)"); }},
        {"an image between fills keeps its place",
         [mono, image](ImDrawList& l) {
             l.AddRectFilled({0, 0}, {200, 120}, IM_COL32(90, 90, 90, 255));
             l.AddImage(image, {20, 20}, {180, 100});
             l.AddRectFilled({60, 50}, {140, 70}, IM_COL32(0, 0, 0, 160));
             l.AddText(mono, 14, {62, 52}, IM_COL32(255, 255, 255, 255), "over it");
         }},
        {"shapes between rectangles keep their order",
         [mono](ImDrawList& l) {
             l.AddRectFilled({10, 10}, {150, 150}, IM_COL32(50, 90, 200, 255));
             l.AddRectFilled({30, 30}, {120, 120}, IM_COL32(240, 240, 240, 255), 8.0f);
             l.AddText(mono, 14, {35, 60}, IM_COL32(0, 0, 0, 255), "over a rounded one");
             l.AddCircleFilled({200, 100}, 40, IM_COL32(250, 120, 0, 180));
             l.AddRectFilled({180, 90}, {260, 110}, IM_COL32(0, 0, 0, 255));
             l.AddLine({5, 190}, {300, 160}, IM_COL32(255, 255, 255, 255), 2.0f);
             l.AddRect({160.5f, 5.5f}, {310.5f, 60.5f}, IM_COL32(255, 255, 0, 255), 0.0f, 0, 1.0f);
         },
         0.08},
    };
    for (const RasterScene& s : scenes) {
        SCOPED_TRACE(s.name);
        SDL_Surface* want = draw(s.draw, false);
        SDL_Surface* got = draw(s.draw, true);
        ASSERT_TRUE(want && got);
        // Something was drawn at all: the scene differs from a bare clear.
        SDL_Surface* bare = draw([](ImDrawList&) {}, false);
        const int drawn = compare(want, bare, 0).pixels;
        EXPECT_GT(drawn, 100);
        const Differences d = compare(want, got, 1);
        EXPECT_LE(d.pixels, static_cast<int>(s.may_differ * drawn))
            << "of " << drawn << " drawn; largest channel difference " << d.largest;
        SDL_FreeSurface(bare);
        SDL_FreeSurface(want);
        SDL_FreeSurface(got);
    }
    SDL_DestroyTexture(image);
}

// The atlas grows taller (its height is no power of two) and a glyph's
// normalised coordinates no longer land on whole texels: v * height comes out
// a hair below the texel's edge. A rectangle as large as its texels still
// copies them one for one.
TEST(SoftwareRaster, OneToOneRectanglesTakeWholeTexels) {
    constexpr int kAtlasW = 4;
    std::vector<std::uint32_t> pixels(8 * 32, 0);
    const RasterTarget target{pixels.data(), 8, 32, 8};
    int below_edge = 0;
    for (int height : {310, 1237, 1850, 1966}) {
        // Coverage that names its own row, so a shifted copy shows.
        std::vector<std::uint8_t> alpha(static_cast<std::size_t>(height) * kAtlasW);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < kAtlasW; ++x) alpha[static_cast<std::size_t>(y * kAtlasW + x)] = static_cast<std::uint8_t>(y % 251 + 1);
        const AtlasCoverage atlas{alpha.data(), kAtlasW, height};
        // As ImGui computes them: texel times the reciprocal size.
        const float scale = 1.0f / static_cast<float>(height);
        for (int ty = 1; ty < height - 20; ++ty) {
            const float v0 = static_cast<float>(ty) * scale, v1 = static_cast<float>(ty + 20) * scale;
            below_edge += v0 * static_cast<float>(height) < static_cast<float>(ty);
            std::fill(pixels.begin(), pixels.end(), 0u);
            fill_rect(target, atlas, ClipBox{0, 0, 8, 32}, TexturedRect{2, 3, 3, 23, 0.25f, v0, 0.5f, v1, 0xFFFFFFFFu});
            for (int i = 0; i < 20; ++i) {
                const std::uint32_t expect = static_cast<std::uint32_t>((ty + i) % 251 + 1);
                ASSERT_EQ((pixels[static_cast<std::size_t>((3 + i) * 8 + 2)] >> 16) & 0xFF, expect)
                    << "height " << height << ", texel row " << ty + i;
            }
        }
    }
    EXPECT_GT(below_edge, 0) << "no case puts a glyph's edge below its texel";
}

// The two-lane blend is exact: every colour, coverage and background gives
// what one channel at a time gives.
TEST(SoftwareRaster, PackedBlendMatchesChannelByChannel) {
    const std::uint8_t white = 255;
    const AtlasCoverage atlas{&white, 1, 1};
    std::uint32_t packed = 0, plain = 0;
    const RasterTarget packed_target{&packed, 1, 1, 1, 16, 8, 0, 24};
    const RasterTarget plain_target{&plain, 1, 1, 1, 0, 8, 16, 24};  // the same channels, another order
    for (std::uint32_t a = 1; a < 255; a += 3)
        for (std::uint32_t c = 0; c < 256; c += 5)
            for (std::uint32_t d = 0; d < 256; d += 7) {
                packed = (d << 24) | (d << 16) | ((255 - d) << 8) | (d / 2);
                plain = (d << 24) | ((d / 2) << 16) | ((255 - d) << 8) | d;
                const std::uint32_t col = (a << 24) | ((255 - c) << 16) | (c / 3 << 8) | c;
                fill_rect(packed_target, atlas, ClipBox{0, 0, 1, 1}, TexturedRect{0, 0, 1, 1, 0, 0, 0, 0, col});
                fill_rect(plain_target, atlas, ClipBox{0, 0, 1, 1}, TexturedRect{0, 0, 1, 1, 0, 0, 0, 0, col});
                const std::uint32_t back = (plain & 0xFF00FF00u) | ((plain & 0xFF) << 16) | ((plain >> 16) & 0xFF);
                ASSERT_EQ(packed, back) << "alpha " << a << ", colour " << c << ", under " << d;
            }
}

}  // namespace
}  // namespace vandrel::gui
