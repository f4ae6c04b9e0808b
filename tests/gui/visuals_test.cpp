// The widget style built from the theme: ImGui's style and our widget style
// for a dark and a light theme, the text style sizes, and when the style is
// applied again.
#include "gui/visuals.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <optional>
#include <limits>
#include <string>

#include "gui/fonts.h"
#include "gui/interact.h"
#include "support/headless_imgui.h"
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
    EXPECT_EQ(style.FramePadding.y, 6.0f);  // a 14-point text in a 26-point frame
    EXPECT_EQ(style.WindowPadding.x, 10.0f);
    EXPECT_EQ(style.ItemInnerSpacing.x, 6.0f);
    EXPECT_EQ(w.interact_size, (std::array<float, 2>{24, 26}));
    EXPECT_EQ(w.menu_margin, 6.0f);
    EXPECT_EQ(w.combo_height, 320.0f);
    EXPECT_FLOAT_EQ(w.tooltip_delay, 0.35f);
    EXPECT_FLOAT_EQ(w.animation_time, 0.12f);
    EXPECT_LE(style.ScrollbarSize, 1.0f / 1024);  // floating bars: no width reserved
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


// Frames drawn with the dark theme's style at 14 points: what ImGui draws
// for menus, widgets, popups, tooltips and scroll bars.
class VisualsFrameTest : public ThemeEnvTest {
protected:
    void SetUp() override {
        ThemeEnvTest::SetUp();
        catalog_ = load_theme_catalog();
        imgui_.emplace();
        theme_ = theme_by_name(catalog_, "Velk One Dark");
        apply_theme_visuals(theme_, 14);
        imgui_->bake({{kProportional, 14}});
    }
    void TearDown() override {
        imgui_.reset();
        ThemeEnvTest::TearDown();
    }
    template <class F>
    void frame(F&& f, ImVec2 pointer = ImVec2(-1000, -1000)) {
        ImGui::GetIO().MousePos = pointer;
        imgui_->frame([&](ImDrawList&) { f(); });
    }
    std::optional<test::HeadlessImGui> imgui_;
    std::vector<ThemeEntry> catalog_;
    Theme theme_;
};

TEST_F(VisualsFrameTest, InteractiveWidgetsAreAtLeast24By26) {
    ImVec2 button_size, check;
    frame([&] {
        button("i");
        button_size = ImGui::GetItemRectSize();
        bool on = false;
        ImGui::Checkbox("##c", &on);
        check = ImGui::GetItemRectSize();
    });
    EXPECT_EQ(button_size.x, 24.0f);
    EXPECT_EQ(button_size.y, 26.0f);
    EXPECT_EQ(check.y, 26.0f);
}

// The title bar's submenus (File, Racket, ...) have a menu's inner margin,
// not a window's.
TEST_F(VisualsFrameTest, ASubmenuHasTheMenuMargin) {
    ImVec2 at(-1000, -1000), item(0, 0), window(0, 0);
    bool opened = false;
    for (int i = 0; i < 8 && !opened; ++i)
        frame(
            [&] {
                if (i == 0) ImGui::OpenPopup("menus");
                if (!ImGui::BeginPopup("menus")) return;
                if (begin_menu("File")) {
                    ImGui::MenuItem("New File");
                    item = ImGui::GetItemRectMin();
                    window = ImGui::GetWindowPos();
                    opened = !ImGui::GetCurrentWindow()->Hidden;
                    ImGui::EndMenu();
                } else {
                    at = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                                (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
                }
                ImGui::EndPopup();
            },
            at);
    ASSERT_TRUE(opened) << "the submenu did not open under the pointer";
    // A menu item's rectangle reaches half the item spacing into the margin.
    const ImVec2 half(ImGui::GetStyle().ItemSpacing.x / 2, ImGui::GetStyle().ItemSpacing.y / 2);
    EXPECT_EQ(item.x - window.x + half.x, 6.0f);
    EXPECT_EQ(item.y - window.y + half.y, 6.0f);
}

// A popup's shadow lies beneath it, offset (0, 8) with a blur of 24, and is
// drawn before the popup's own fill; a window marked as popup-like gets one,
// a plain window none.
TEST_F(VisualsFrameTest, PopupsAndMarkedWindowsCastTheShadow) {
    test::ShapeRecording rec;
    ImGuiWindow* popup = nullptr;
    for (int i = 0; i < 3; ++i) {
        rec.clear();
        frame([&] {
            if (i == 0) ImGui::OpenPopup("p");
            if (ImGui::BeginPopup("p")) {
                ImGui::MenuItem("Item");
                popup = ImGui::GetCurrentWindow();
                ImGui::EndPopup();
            }
            ImGui::SetNextWindowPos(ImVec2(400, 300));
            ImGui::SetNextWindowSize(ImVec2(100, 80));
            ImGui::Begin("palette-like", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoFocusOnAppearing);
            cast_popup_shadow();
            ImGui::End();
            ImGui::SetNextWindowPos(ImVec2(600, 300));
            ImGui::SetNextWindowSize(ImVec2(100, 80));
            ImGui::Begin("plain", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoFocusOnAppearing);
            ImGui::End();
            paint_popup_shadows();
        });
    }
    ASSERT_NE(popup, nullptr);
    const Color shadow = UiColors::from_theme(theme_).shadow;
    const auto shadows = rec.of(ShapeKind::Shadow);
    ASSERT_EQ(shadows.size(), 2u);
    EXPECT_EQ(shadows[0].min.x, popup->Pos.x);
    EXPECT_EQ(shadows[0].min.y, popup->Pos.y + 8);
    EXPECT_EQ(shadows[0].max.y, popup->Pos.y + popup->Size.y + 8);
    EXPECT_EQ(shadows[0].width, 24.0f);
    EXPECT_EQ(shadows[0].color, shadow);
    EXPECT_EQ(shadows[1].min.x, 400.0f);
    EXPECT_EQ(shadows[1].min.y, 308.0f);
    // The popup's list starts with the shadow: its first command reaches
    // below the popup, where the window itself draws nothing.
    const ImDrawList& dl = *popup->DrawList;
    ASSERT_GT(dl.CmdBuffer.Size, 1);
    const ImDrawCmd& first = dl.CmdBuffer[0];
    float lowest = -1;
    for (unsigned k = 0; k < first.ElemCount; ++k)
        lowest = std::max(lowest, dl.VtxBuffer[first.VtxOffset + dl.IdxBuffer[first.IdxOffset + k]].pos.y);
    EXPECT_GT(lowest, popup->Pos.y + popup->Size.y + 8);
}

// A tooltip waits for the pointer to rest the first time; once shown it
// stays while the pointer moves. The editor's hover popup is never held.
TEST_F(VisualsFrameTest, TooltipsWaitOnlyForTheirFirstAppearance) {
    TooltipRest rest;
    double now = 0;
    auto tooltip_frame = [&](ImVec2 pointer, bool tooltip, bool hover_popup = false) {
        frame(
            [&] {
                if (tooltip) {
                    ImGui::BeginTooltip();
                    ImGui::TextUnformatted("tip");
                    ImGui::EndTooltip();
                }
                if (hover_popup) {
                    ImGui::SetNextWindowPos(ImVec2(300, 300));
                    ImGui::SetNextWindowSize(ImVec2(80, 40));
                    ImGui::Begin("##hover-7", nullptr,
                                 ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs);
                    ImGui::TextUnformatted("doc");
                    ImGui::End();
                }
                hold_tooltips_until_still(rest, now);
            },
            pointer);
    };
    auto hover_popup_shown = [] {
        const ImGuiWindow* w = ImGui::FindWindowByName("##hover-7");
        return w && w->Active && !w->Hidden;
    };
    tooltip_frame(ImVec2(100, 100), true);  // ImGui measures a new tooltip in a hidden frame
    now = 0.1;
    tooltip_frame(ImVec2(100, 100), true);
    EXPECT_TRUE(rest.held) << "a new tooltip waits for the pointer to rest";
    EXPECT_FALSE(tooltip_shown());
    now = 0.5;
    tooltip_frame(ImVec2(100, 100), true);
    EXPECT_FALSE(rest.held);
    EXPECT_TRUE(tooltip_shown());
    for (float x : {101.0f, 110.0f, 140.0f}) {
        now += 0.02;
        tooltip_frame(ImVec2(x, 100), true);
        EXPECT_FALSE(rest.held) << "moved to " << x;
        EXPECT_TRUE(tooltip_shown()) << "moved to " << x;
    }
    // Gone for a frame: the next one waits again.
    now += 0.02;
    tooltip_frame(ImVec2(150, 100), false);
    for (int i = 0; i < 2; ++i) {  // the first of them ImGui hides itself, measuring
        now += 0.02;
        tooltip_frame(ImVec2(160, 100), true);
    }
    EXPECT_TRUE(rest.held);
    // The hover popup shows whatever the pointer does.
    for (int i = 0; i < 3; ++i) {
        now += 0.02;
        tooltip_frame(ImVec2(301.0f + static_cast<float>(i), 310), false, true);
    }
    EXPECT_TRUE(hover_popup_shown());
    EXPECT_FALSE(rest.held);
}

// The scroll bars float over the content: a scrolled area's content may
// draw up to its right edge. The handle is not drawn while the pointer is
// away from the area (dormant), thin at 0.6 of the muted text colour's
// opacity and at least 24 long while the pointer is over the area, and wide
// and opaque while the pointer is on the bar, which takes the pointer before
// the rows under it and scrolls the area when dragged.
TEST_F(VisualsFrameTest, ScrollBarsFloatOverTheContent) {
    ImGuiWindow* area = nullptr;
    bool row_hovered = false, row_clicked = false;
    auto draw = [&] {
        take_scroll_bar_pointer();
        ImGui::SetCursorScreenPos(ImVec2(50, 50));
        ImGui::BeginChild("area", ImVec2(200, 120));
        row_hovered = false;
        for (int i = 0; i < 200; ++i) {
            row_clicked = ImGui::Button(("row " + std::to_string(i)).c_str(), ImVec2(-FLT_MIN, 0)) || row_clicked;
            // The row's own hover (IsItemHovered tests only the rectangle).
            row_hovered = row_hovered || GImGui->HoveredId == ImGui::GetItemID();
        }
        area = ImGui::GetCurrentWindow();
        ImGui::EndChild();
        paint_scroll_bars();
    };
    // What is drawn in the muted text colour in the bar's strip (the
    // rightmost 12 points of the area): the visible vertices' span along and
    // across, and their alpha.
    struct Drawn {
        float length = 0, width = 0;
        int alpha = 0;
    };
    const ImU32 muted_rgb = ImGui::ColorConvertFloat4ToU32(straight(theme_.text_muted)) & ~IM_COL32_A_MASK;
    auto handle = [&] {
        ImRect span(ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f));
        Drawn d;
        for (const ImDrawVert& v : area->DrawList->VtxBuffer) {
            const int a = static_cast<int>(v.col >> IM_COL32_A_SHIFT);
            if (v.pos.x < 250 - 12 || v.pos.x > 250 || a == 0 || (v.col & ~IM_COL32_A_MASK) != muted_rgb) continue;
            span.Add(v.pos);
            d.alpha = std::max(d.alpha, a);
        }
        d.length = span.GetHeight();
        d.width = span.GetWidth();
        return d;
    };
    const int muted = to_straight_rgba(theme_.text_muted).a;
    for (int i = 0; i < 2; ++i) frame(draw, ImVec2(700, 500));
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(area->ScrollbarY);
    ASSERT_GT(area->ScrollMax.y, 0);
    // No width reserved: the content's clip rectangle reaches the area's edge.
    int content_cmds = 0;
    for (const ImDrawCmd& cmd : area->DrawList->CmdBuffer) {
        if (cmd.ElemCount == 0) continue;
        ++content_cmds;
        EXPECT_EQ(cmd.ClipRect.z, 250.0f) << "room kept beside the content for a bar";
    }
    EXPECT_GT(content_cmds, 0);
    EXPECT_EQ(handle().alpha, 0) << "a dormant handle is drawn";

    for (int i = 0; i < 2; ++i) frame(draw, ImVec2(100, 100));
    Drawn d = handle();
    EXPECT_GE(d.length, 22.5f);  // 24 long; its anti-aliased fringe (alpha 0) is not counted
    EXPECT_LE(d.width, 4.0f);    // thin: 3, with its fringe
    EXPECT_NEAR(d.alpha, 0.6 * muted, 2.0);
    EXPECT_TRUE(row_hovered);

    // On the bar: the row beneath is not hovered, and the handle is wide and opaque.
    const ImVec2 on_bar(250 - 4, 60);
    for (int i = 0; i < 2; ++i) frame(draw, on_bar);
    EXPECT_FALSE(row_hovered) << "the row under the bar took the pointer";
    d = handle();
    EXPECT_GE(d.width, 6.5f);  // wide: 8, less the fringe
    EXPECT_NEAR(d.alpha, muted, 2.0);

    // Pressed and dragged down, the area scrolls; the rows stay untouched.
    EXPECT_EQ(area->Scroll.y, 0.0f);
    ImGui::GetIO().MouseDown[0] = true;
    frame(draw, on_bar);
    for (float y = 70; y <= 130; y += 20) {
        frame(draw, ImVec2(on_bar.x - 40, y));  // a drag keeps the bar off its strip too
        EXPECT_FALSE(row_hovered);
    }
    ImGui::GetIO().MouseDown[0] = false;
    frame(draw, ImVec2(on_bar.x - 40, 130));
    frame(draw, ImVec2(on_bar.x - 40, 130));
    EXPECT_GT(area->Scroll.y, area->ScrollMax.y * 0.5f);
    EXPECT_EQ(ImGui::GetActiveID(), 0u);
    EXPECT_FALSE(row_clicked);
}

}  // namespace
}  // namespace vandrel::gui
