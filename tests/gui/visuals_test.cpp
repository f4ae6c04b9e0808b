// The widget style built from the theme: ImGui's style and our widget style
// for a dark and a light theme, the text style sizes, and when the style is
// applied again.
#include "gui/visuals.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>
#include <string>

#include "gui/fonts.h"
#include "settings/theme_catalog.h"
#include "support/theme_env.h"
#include "settings/theme.h"

namespace vandrel::gui {
namespace {

using vandrel::testing::ThemeEnvTest;

ImVec4 straight(Color c) {
    const StraightRgba s = to_straight_rgba(c);
    return ImVec4(s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, s.a / 255.0f);
}

void expect_color(const ImVec4& got, Color want, const char* what) {
    const ImVec4 w = straight(want);
    EXPECT_NEAR(got.x, w.x, 1e-4) << what;
    EXPECT_NEAR(got.y, w.y, 1e-4) << what;
    EXPECT_NEAR(got.z, w.z, 1e-4) << what;
    EXPECT_NEAR(got.w, w.w, 1e-4) << what;
}

class VisualsTest : public ThemeEnvTest {
protected:
    void SetUp() override {
        ThemeEnvTest::SetUp();
        catalog_ = load_theme_catalog();
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
    }
    void TearDown() override {
        uninstall_fonts();
        ImGui::DestroyContext();
        ThemeEnvTest::TearDown();
    }
    Theme theme(const char* name) {
        Theme t = theme_by_name(catalog_, name);
        EXPECT_EQ(t.name, name);
        return t;
    }
    std::vector<ThemeEntry> catalog_;
};

TEST_F(VisualsTest, DarkThemeStyleValues) {
    const Theme t = theme("Velk One Dark");
    const UiColors ui = UiColors::from_theme(t);
    ImGuiStyle style;
    WidgetStyle w;
    build_visuals(t, ui, 14.0f, style, w);

    EXPECT_TRUE(w.dark_mode);
    EXPECT_EQ(w.text, t.text);
    expect_color(style.Colors[ImGuiCol_Text], t.text, "text");
    // Widget states.
    EXPECT_EQ(w.noninteractive.bg_fill, ui.base_fill);
    EXPECT_EQ(w.noninteractive.border, ui.separator);
    EXPECT_EQ(w.noninteractive.border_width, 1.0f);
    EXPECT_EQ(w.inactive.bg_fill, ui.hover_fill);
    EXPECT_EQ(w.inactive.weak_bg_fill, (Color{0, 0, 0, 0}));
    EXPECT_EQ(w.inactive.text, t.text_muted);
    EXPECT_EQ(w.inactive.border_width, 0.0f);
    EXPECT_EQ(w.hovered.weak_bg_fill, ui.hover_fill);
    EXPECT_EQ(w.active.bg_fill, ui.active_fill);
    EXPECT_EQ(w.open.bg_fill, ui.open_fill);
    for (const WidgetVisuals* v : {&w.noninteractive, &w.inactive, &w.hovered, &w.active, &w.open})
        EXPECT_EQ(v->corner_radius, 6.0f);
    expect_color(style.Colors[ImGuiCol_Button], Color{0, 0, 0, 0}, "button");
    expect_color(style.Colors[ImGuiCol_ButtonHovered], ui.hover_fill, "button hovered");
    expect_color(style.Colors[ImGuiCol_ButtonActive], ui.active_fill, "button active");
    EXPECT_EQ(style.FrameRounding, 6.0f);
    EXPECT_EQ(style.FrameBorderSize, 0.0f);
    // Backgrounds: 18 % of the way to black for a dark theme.
    EXPECT_EQ(w.extreme_bg, mix_colors(ui.base_fill, Color{0, 0, 0, 255}, 0.18f));
    expect_color(style.Colors[ImGuiCol_FrameBg], w.extreme_bg, "extreme");
    EXPECT_EQ(w.faint_bg, ui.hover_fill);
    EXPECT_EQ(w.code_bg, ui.hover_fill);
    EXPECT_EQ(w.hyperlink, t.text_accent);
    EXPECT_EQ(w.warn_fg, t.warning);
    EXPECT_EQ(w.error_fg, t.error);
    // Windows, menus and their shadows.
    EXPECT_EQ(style.WindowRounding, 10.0f);
    EXPECT_EQ(style.PopupRounding, 10.0f);
    EXPECT_EQ(style.WindowBorderSize, 1.0f);
    expect_color(style.Colors[ImGuiCol_Border], ui.frame_outline, "border");
    expect_color(style.Colors[ImGuiCol_PopupBg], ui.popup_fill, "popup");
    expect_color(style.Colors[ImGuiCol_WindowBg], ui.popup_fill, "window");
    EXPECT_EQ(w.panel_fill, ui.window_fill);
    EXPECT_EQ(w.window_shadow, (Shadow{0, 10, 32, 0, ui.shadow}));
    EXPECT_EQ(w.popup_shadow, (Shadow{0, 8, 24, 0, ui.shadow}));
    EXPECT_EQ(w.text_cursor, t.cursor);
    EXPECT_EQ(w.text_cursor_width, 2.0f);
    // Spacing and interaction.
    EXPECT_EQ(style.ItemSpacing.x, 6.0f);
    EXPECT_EQ(style.ItemSpacing.y, 4.0f);
    EXPECT_EQ(style.FramePadding.x, 10.0f);
    EXPECT_EQ(style.FramePadding.y, 5.0f);
    EXPECT_EQ(style.WindowPadding.x, 10.0f);
    EXPECT_EQ(style.ItemInnerSpacing.x, 6.0f);
    EXPECT_EQ(w.interact_size, (std::array<float, 2>{24, 26}));
    EXPECT_EQ(w.menu_margin, 6.0f);
    EXPECT_EQ(w.combo_height, 320.0f);
    EXPECT_FLOAT_EQ(w.tooltip_delay, 0.35f);
    EXPECT_FLOAT_EQ(w.animation_time, 0.12f);
    EXPECT_EQ(style.ScrollbarSize, 8.0f);
    EXPECT_EQ(w.scroll.floating_width, 3.0f);
    EXPECT_EQ(w.scroll.handle_min_length, 24.0f);
    EXPECT_FLOAT_EQ(w.scroll.active_handle_opacity, 0.6f);
    expect_color(style.Colors[ImGuiCol_ScrollbarBg], Color{0, 0, 0, 0}, "scroll bar background");
}

TEST_F(VisualsTest, LightThemeKeepsTheLightBase) {
    const Theme t = theme("One Light");
    ASSERT_FALSE(t.is_dark);
    const UiColors ui = UiColors::from_theme(t);
    ImGuiStyle style;
    WidgetStyle w;
    build_visuals(t, ui, 14.0f, style, w);

    EXPECT_FALSE(w.dark_mode);
    // A colour we leave alone is the toolkit's light one.
    ImGuiStyle light;
    ImGui::StyleColorsLight(&light);
    const ImVec4 a = style.Colors[ImGuiCol_TitleBgActive], b = light.Colors[ImGuiCol_TitleBgActive];
    EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w);
    // 3 % of the way from the editor background to black; popups in white.
    EXPECT_EQ(w.extreme_bg, mix_colors(ui.base_fill, Color{0, 0, 0, 255}, 0.03f));
    EXPECT_NE(w.extreme_bg, mix_colors(ui.base_fill, Color{0, 0, 0, 255}, 0.18f));
    expect_color(style.Colors[ImGuiCol_PopupBg], Color{255, 255, 255, 255}, "popup");
    EXPECT_EQ(w.window_fill, ui.popup_fill);
}

TEST_F(VisualsTest, TextStyleSizes) {
    const Theme t = theme("Velk One Dark");
    ImGuiStyle style;
    WidgetStyle w;
    build_visuals(t, UiColors::from_theme(t), 14.0f, style, w);
    EXPECT_EQ(w.text_style(TextStyle::Small), (TextStyleFont{11.5f, "proportional"}));
    EXPECT_EQ(w.text_style(TextStyle::Body), (TextStyleFont{14.0f, "proportional"}));
    EXPECT_EQ(w.text_style(TextStyle::Button), (TextStyleFont{14.0f, "proportional"}));
    EXPECT_EQ(w.text_style(TextStyle::Heading), (TextStyleFont{20.0f, "semibold"}));
    EXPECT_EQ(w.text_style(TextStyle::Monospace), (TextStyleFont{14.0f, "monospace"}));
}

TEST_F(VisualsTest, SelectionFillIsTheAccentAtAlpha90) {
    struct Case {
        Color accent, want;
    };
    const Case cases[] = {
        {{200, 100, 50, 255}, {71, 35, 18, 90}},   // opaque: r·90/255 rounded
        {{255, 255, 255, 255}, {90, 90, 90, 90}},
        {{0, 0, 0, 0}, {0, 0, 0, 90}},             // fully transparent keeps its stored channels
        {{64, 32, 0, 128}, {45, 23, 0, 90}},       // un-premultiplied first: (128, 64, 0)
    };
    for (const Case& c : cases) EXPECT_EQ(selection_fill_from(c.accent), c.want);

    Theme t = theme("Velk One Dark");
    t.text_accent = Color{200, 100, 50, 255};
    ImGuiStyle style;
    WidgetStyle w;
    build_visuals(t, UiColors::from_theme(t), 14.0f, style, w);
    EXPECT_EQ(w.selection_fill, (Color{71, 35, 18, 90}));
    EXPECT_EQ(w.selection_stroke, t.text);
    expect_color(style.Colors[ImGuiCol_TextSelectedBg], Color{71, 35, 18, 90}, "selection");
}

TEST_F(VisualsTest, AppliedOnlyWhenTheThemeOrTheSizeChanges) {
    install_fonts(NerdFontSearch{});
    const Theme dark = theme("Velk One Dark");
    const Theme light = theme("One Light");
    VisualsKey key;
    struct Step {
        const Theme* theme;
        float size;
        bool applies;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Step steps[] = {
        {&dark, 14, true},  {&dark, 14, false}, {&dark, 16, true},  {&dark, 14, true},
        {&dark, 14, false}, {&light, 14, true}, {&light, 14, false}, {&light, nan, true},
        {&light, nan, true},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        // A stray edit of the live style shows whether it was written again.
        ImGui::GetStyle().WindowRounding = 99.0f;
        EXPECT_EQ(update_theme_visuals(key, *s.theme, s.size), s.applies);
        EXPECT_EQ(ImGui::GetStyle().WindowRounding, s.applies ? 10.0f : 99.0f);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->first, s.theme->name);
        EXPECT_EQ(widget_style().dark_mode, s.theme->is_dark);
    }
    EXPECT_FALSE(visuals_outdated(std::make_pair(std::string("One Light"), 15.0f), "One Light", 15.0f));
    EXPECT_TRUE(visuals_outdated(std::nullopt, "One Light", 15.0f));
}

TEST_F(VisualsTest, TheBodyStyleBecomesImGuisDefaultFont) {
    install_fonts(NerdFontSearch{});
    VisualsKey key;
    update_theme_visuals(key, theme("Velk One Dark"), 16.0f);
    ASSERT_NE(current_fonts(), nullptr);
    EXPECT_TRUE(prepare_fonts_for_frame());
    ImFont* body = text_style_font(TextStyle::Body);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(ImGui::GetIO().FontDefault, body);
    EXPECT_FLOAT_EQ(body->FontSize * body->Scale, 16.0f);
}

}  // namespace
}  // namespace vandrel::gui
