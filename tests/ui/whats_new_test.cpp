// The What's New page on a headless ImGui frame: version headings and their
// order, the badge, the geometry of rules, headings and margins.
#include "ui/whats_new.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gui/application.h"
#include "gui/svg.h"
#include "ui/file_icons.h"
#include "support/headless_imgui.h"
#include "support/ui_frames.h"

namespace vandrel {
namespace {

TEST(WhatsNew, DisplayVersion) {
    EXPECT_EQ(display_version("1.0.0-beta.11"), "1.0.0 beta 11");
    EXPECT_EQ(display_version("2.1.0"), "2.1.0");
    EXPECT_EQ(display_version("1.2.3-rc.1.2"), "1.2.3 rc 1 2");
    EXPECT_EQ(display_version("1.0.0--x"), "1.0.0  x");  // empty pieces are kept
}

TEST(WhatsNew, NewestFirst) {
    std::vector<std::string> order;
    for (const ReleaseNote& n : release_notes_newest_first()) order.emplace_back(n.version);
    std::vector<std::string> want = {"1.0.0-beta.11", "1.0.0-beta.10"};
    for (int i = 9; i >= 1; --i) want.push_back("1.0.0-beta." + std::to_string(i));
    EXPECT_EQ(order, want);
}

TEST(WhatsNew, TopMargin) {
    EXPECT_FLOAT_EQ(whats_new_top_margin(200), 28);
    EXPECT_FLOAT_EQ(whats_new_top_margin(350), 28);
    EXPECT_FLOAT_EQ(whats_new_top_margin(500), 40);
    EXPECT_FLOAT_EQ(whats_new_top_margin(800), 64);
    EXPECT_FLOAT_EQ(whats_new_top_margin(1200), 64);
}

// The two logos, drawn at their own size: every opaque pixel is the accent,
// the body (whose colour runs from the first colour at the top of the
// drawing to the second at its bottom), or where the accent's edge crosses
// the body, a mix of the two. Nothing else is painted.
TEST(WhatsNew, TheLogosAreABodyGradientAndOneAccent) {
    struct Variant {
        std::string_view uri;
        Color top, bottom, accent;
    };
    const Variant variants[] = {
        {kLogoUri, rgb(0xee, 0xf0, 0xf3), rgb(0xae, 0xb4, 0xbf), rgb(0x61, 0xaf, 0xef)},
        {kLogoLightUri, rgb(0x4b, 0x52, 0x63), rgb(0x23, 0x27, 0x2e), rgb(0x40, 0x78, 0xf2)},
    };
    struct Rgb {
        float r, g, b;
    };
    const auto mix = [](Rgb a, Rgb b, float t) { return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; };
    const auto of = [](Color c) { return Rgb{float(c.r), float(c.g), float(c.b)}; };
    const auto near = [](Rgb a, Rgb b, float tolerance) {
        return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.uri);
        const int w = 95, h = 146;
        auto img = gui::rasterize_svg(embedded_image(v.uri), w, h);
        ASSERT_TRUE(img) << img.error();
        int accent = 0, body = 0, edge = 0, other = 0;
        float body_top = h, body_bottom = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = &img->pixels[static_cast<std::size_t>(y * w + x) * 4];
                if (p[3] < 255) continue;  // outer edges blend with what is under them
                const Rgb px{float(p[0]), float(p[1]), float(p[2])};
                const Rgb ground = mix(of(v.top), of(v.bottom), (static_cast<float>(y) + 0.5f) / static_cast<float>(h));
                if (near(px, of(v.accent), 3)) {
                    ++accent;
                } else if (near(px, ground, 4)) {
                    ++body;
                    body_top = std::min(body_top, static_cast<float>(y));
                    body_bottom = std::max(body_bottom, static_cast<float>(y));
                } else {
                    bool between = false;
                    for (int k = 1; k < 32 && !between; ++k) between = near(px, mix(ground, of(v.accent), k / 32.0f), 5);
                    ++(between ? edge : other);
                }
            }
        EXPECT_GT(accent, 300);
        EXPECT_GT(body, 300);
        EXPECT_LT(edge, 100) << "only the accent's edge over the body mixes";
        EXPECT_EQ(other, 0) << "a colour neither the body nor the accent";
        // The body spans the drawing's height, so its colours do too.
        EXPECT_LT(body_top, 10);
        EXPECT_GT(body_bottom, 135);
    }
}

class WhatsNewPage : public ::testing::Test {
protected:
    void SetUp() override {
        imgui_.bake({{"proportional", 14.5f}, {"semibold", 14.5f}, {"semibold", 15}, {"semibold", 16},
                     {"semibold", 19}, {"semibold", 26}, {"semibold", 11.5f}, {"monospace", 13}});
        theme_.text = Color{220, 220, 220, 255};
        theme_.text_muted = Color{140, 140, 140, 255};
        theme_.text_accent = Color{97, 175, 239, 255};
    }
    WhatsNewArgs args(std::string_view running, float height) {
        WhatsNewArgs a;
        a.visible_min = ImVec2(0, 0);
        a.visible_max = ImVec2(800, height);
        a.column_width = 680;
        a.text = theme_.text;
        a.muted = theme_.text_muted;
        a.accent = theme_.text_accent;
        a.running_version = running;
        a.rule = Color{90, 91, 92, 255};
        a.theme = &theme_;
        return a;
    }
    std::pair<WhatsNewLayout, test::DrawnScene> draw(const WhatsNewArgs& a) {
        WhatsNewLayout l;
        ImGui::GetIO().DisplaySize = ImVec2(800, a.visible_max.y);
        const test::DrawnScene s = test::read_scene(imgui_.frame([&](ImDrawList&) { l = show_whats_new(ctx_, a); }));
        return {l, s};
    }
    test::HeadlessImGui imgui_;
    gui::Context ctx_;
    Theme theme_;
};

TEST_F(WhatsNewPage, HeadingsBadgeAndRules) {
    // Tall enough that every version is drawn (rows outside the clip are skipped).
    auto [l, scene] = draw(args("1.0.0-beta.11", 8000));
    ASSERT_EQ(l.heading_tops.size(), 11u);
    // Headings in order, the newest first, as display texts.
    EXPECT_TRUE(scene.has_text(U"1.0.0 beta 11"));
    const auto first = scene.centre_of(U"1.0.0 beta 11");
    const auto second = scene.centre_of(U"1.0.0 beta 10");
    ASSERT_TRUE(first && second);
    EXPECT_LT(first->y, second->y);
    // The first heading 19 tall, the others 16.
    EXPECT_NEAR(l.heading_heights[0] / l.heading_heights[1], 19.0 / 16.0, 0.03);
    for (std::size_t i = 2; i < l.heading_heights.size(); ++i) EXPECT_FLOAT_EQ(l.heading_heights[i], l.heading_heights[1]);
    // First heading 82 below the top; the top 64 below the content's top (8 of window padding here).
    EXPECT_FLOAT_EQ(l.top, 8 + 64);
    EXPECT_FLOAT_EQ(l.heading_tops[0], l.top + 82);
    // No rule above the first entry; each rule 14 below the notes above it,
    // the next heading 26 below the rule, drawn across the column.
    ASSERT_EQ(l.rules.size(), 10u);
    const auto lines = scene.shapes_of(IM_COL32(90, 91, 92, 255));
    ASSERT_EQ(lines.size(), 10u);
    for (std::size_t i = 0; i < l.rules.size(); ++i) {
        EXPECT_FLOAT_EQ(l.rules[i], l.notes_bottoms[i] + 14) << i;
        EXPECT_FLOAT_EQ(l.heading_tops[i + 1], l.rules[i] + 26) << i;
        EXPECT_NEAR(lines[i].centre().y, l.rules[i], 1) << i;
        EXPECT_NEAR(lines[i].min.x, 60, 1);
        EXPECT_NEAR(lines[i].max.x, 740, 1);
        EXPECT_GT(l.rules[i], l.heading_tops[i]);
    }
    EXPECT_LT(l.heading_tops[0], lines[0].min.y);
    EXPECT_FLOAT_EQ(l.content_bottom, l.notes_bottoms.back() + 48);
    // The badge on the running version, right of its heading, in the accent colour.
    EXPECT_EQ(l.badge, std::optional<std::size_t>(0));
    const auto badge = scene.centre_of(U"Installed");
    ASSERT_TRUE(badge);
    EXPECT_GT(badge->x, first->x);
    EXPECT_NEAR(badge->y, l.heading_tops[0] + l.heading_heights[0] / 2, 3);
    EXPECT_EQ(scene.texts_with(U"Installed").size(), 1u);
}

TEST_F(WhatsNewPage, BadgeOnlyForTheRunningVersion) {
    {
        auto [l, scene] = draw(args("1.0.0-beta.9", 600));
        EXPECT_EQ(l.badge, std::optional<std::size_t>(2));
        // The newest heading stays the large one when an older version runs.
        EXPECT_NEAR(l.heading_heights[0] / l.heading_heights[2], 19.0 / 16.0, 0.03);
        const auto badge = scene.centre_of(U"Installed");
        ASSERT_TRUE(badge);
        EXPECT_NEAR(badge->y, l.heading_tops[2] + l.heading_heights[2] / 2, 3);
    }
    for (const char* running : {"9.9.9", "1.0.0-beta.9 ", "v1.0.0-beta.9"}) {
        auto [l, scene] = draw(args(running, 600));
        EXPECT_FALSE(l.badge) << running;
        EXPECT_FALSE(scene.has_text(U"Installed")) << running;
        EXPECT_EQ(l.heading_tops.size(), 11u);
    }
}

TEST_F(WhatsNewPage, TopMarginFollowsTheHeight) {
    for (const auto& [height, margin] : std::vector<std::pair<float, float>>{{350, 28}, {500, 40}, {800, 64}}) {
        auto [l, scene] = draw(args("1.0.0-beta.11", height));
        EXPECT_FLOAT_EQ(l.top, 8 + margin) << height;
        // The title's middle 13 below the top.
        const auto title = scene.centre_of(U"What's New");
        ASSERT_TRUE(title);
        EXPECT_NEAR(title->y, l.top + 13, 4) << height;
        EXPECT_NEAR(scene.texts_with(U"What's")[0].min.x, 60 + 49.8, 2.5);
    }
}

}  // namespace
}  // namespace vandrel
