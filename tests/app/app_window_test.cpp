// The main window drawn by the App on a headless ImGui context: the title
// bar's buttons and their tooltips, the window requests of the drag strip,
// the menus, the dock animation and What's New in the centre.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/app_window.h"
#include "app/menus.h"
#include "gui/visuals.h"
#include "workbench/window_layout.h"
#include "platform/utf8_text.h"
#include "racket_ui/state.h"
#include "support/app_frames.h"

namespace vandrel {
namespace {

using test::DrawnScene;
using test::packed;
using Req = gui::Context::WindowRequest;

class AppWindow : public test::WorkbenchFrames {
protected:
    // Two clicks within the double-click time.
    void double_click(App& app, ImVec2 p) {
        click(app, p);
        down_[0] = true;
        step(app);
        down_[0] = false;
        step(app);
    }
    // The centre of the first drawn occurrence of `needle` whose centre lies in [x0, x1).
    std::optional<ImVec2> where(std::u32string_view needle, float x0 = -1e9f, float x1 = 1e9f, float y1 = 1e9f) const {
        return last_.centre_of(needle, ImVec4(x0, -1e9f, x1, y1));
    }
    bool has_text_coloured(std::u32string_view needle, Color c) const {
        for (const test::DrawnText& t : last_.texts_with(needle))
            if (t.colour == packed(c)) return true;
        return false;
    }
};

TEST_F(AppWindow, TitleBarWithoutADocument) {
    auto app = make();
    step(*app);
    step(*app);
    EXPECT_TRUE(last_.has_text(U"\uE86F")) << "the Racket glyph";
    EXPECT_TRUE(last_.has_text(U"Racket"));
    EXPECT_TRUE(has_text_coloured(U"\uE037", UiColors::from_theme(app->themes.theme).positive)) << "the Run glyph";
    EXPECT_FALSE(last_.has_text(U"\uE047"));
}

TEST_F(AppWindow, TitleBarFollowsTheLanguageAndTheRunStateOfEachDocument) {
    auto app = make({file("a.rkt", "(define x 1)\n"), file("b.rkt", "#lang racket\n")});
    Document& teaching = *app->docs.documents[0];
    teaching.language_level = LanguageLevel::Beginner;
    doc_state(*app, teaching).running = true;
    app->docs.active_document = 0;
    step(*app);
    step(*app);
    const std::string short_name(LanguageLevel(LanguageLevel::Beginner).short_label());
    EXPECT_TRUE(last_.has_text(std::u32string(short_name.begin(), short_name.end())));
    EXPECT_TRUE(last_.has_text(U"\uE80C")) << "the teaching glyph";
    EXPECT_TRUE(has_text_coloured(U"\uE047", app->themes.theme.error)) << "Stop in the error colour";
    EXPECT_FALSE(last_.has_text(U"\uE037"));

    // A click on Stop asks for Kill, not for a run (which would fail without Racket with a toast).
    const auto stop = where(U"\uE047");
    ASSERT_TRUE(stop);
    click(*app, *stop);
    EXPECT_TRUE(app->toasts.toasts.empty());

    // The other document shows its own state: Run, and the click runs it.
    app->docs.active_document = 1;
    step(*app);
    EXPECT_TRUE(last_.has_text(U"\uE037"));
    EXPECT_FALSE(last_.has_text(U"\uE047"));
    EXPECT_TRUE(last_.has_text(U"\uE86F"));
    const auto run = where(U"\uE037");
    ASSERT_TRUE(run);
    click(*app, *run);
    EXPECT_FALSE(app->toasts.toasts.empty()) << "Run was asked for";
}

TEST_F(AppWindow, TooltipsShowTheShortcutsAsText) {
    auto app = make();
    step(*app);
    step(*app);
    struct Case {
        std::u32string glyph;
        std::u32string tip;
    };
    const Case cases[] = {
        {U"\uF717", U"Toggle Left Sidebar (Ctrl+B)"},
        {U"\uF705", U"Toggle Right Sidebar (Ctrl+E)"},
        {U"\uE037", U"Run (Ctrl+R)"},
        {U"\uE86F", U"Choose Language (Ctrl+L)"},
    };
    for (const Case& c : cases) {
        move(*app, ImVec2(-1000, -1000));
        const auto at = where(c.glyph, 0, 1400);
        ASSERT_TRUE(at);
        move(*app, *at);
        move(*app, ImVec2(at->x + 1, at->y));
        // Tooltips wait until the pointer has rested 0.35 s.
        EXPECT_FALSE(last_.has_text(c.tip)) << std::string(c.tip.begin(), c.tip.end());
        for (int i = 0; i < 24; ++i) step(*app);
        std::string all;
        for (char32_t ch : last_.all_text()) if (ch < 128) all.push_back(static_cast<char>(ch));
        EXPECT_TRUE(last_.has_text(c.tip)) << std::string(c.tip.begin(), c.tip.end()) << " at " << at->x << "," << at->y << " in " << all;
    }
}

TEST_F(AppWindow, DoubleClickOnTheFreeStripTogglesMaximized) {
    auto app = make();
    step(*app);
    const ImVec2 strip(700, 23);
    double_click(*app, strip);
    EXPECT_EQ(ctx_.take_window_requests(), std::vector<Req>{Req::Maximize});

    ctx_.set_window_state(true, false);
    move(*app, ImVec2(701, 23));
    double_click(*app, ImVec2(701, 23));
    EXPECT_EQ(ctx_.take_window_requests(), std::vector<Req>{Req::Restore});

    // On a button: no request (the left toggle).
    const auto toggle = where(U"\uF716", 0, 1400);  // the left dock is open: its open glyph shows
    const auto open_toggle = where(U"\uF717", 0, 1400);
    ASSERT_TRUE(toggle || open_toggle);
    const ImVec2 at = open_toggle ? *open_toggle : *toggle;
    move(*app, at);
    double_click(*app, at);
    for (Req r : ctx_.take_window_requests()) EXPECT_EQ(r, Req::StartMove);

    // A drag on the strip asks to move the window.
    move(*app, strip);
    down_[0] = true;
    step(*app);
    move(*app, ImVec2(strip.x + 30, strip.y));
    down_[0] = false;
    step(*app);
    EXPECT_EQ(ctx_.take_window_requests(), std::vector<Req>{Req::StartMove});
}

// A drag of the strip holds the pointer frame after frame until the release
// and asks for one move.
TEST_F(AppWindow, TitleBarDragStaysHeldOverManyFrames) {
    auto app = make();
    step(*app);
    const ImVec2 strip(700, 23);
    move(*app, strip);
    down_[0] = true;
    step(*app);
    const ImGuiID held = GImGui->ActiveId;
    ASSERT_NE(held, 0u);
    for (int i = 1; i <= 6; ++i) {
        move(*app, ImVec2(strip.x + 12.0f * static_cast<float>(i), strip.y + 40.0f * static_cast<float>(i)));
        EXPECT_EQ(GImGui->ActiveId, held) << "frame " << i;
    }
    down_[0] = false;
    step(*app);
    EXPECT_EQ(ctx_.take_window_requests(), std::vector<Req>{Req::StartMove});
}

TEST_F(AppWindow, MenusListTheCommandTable) {
    const std::vector<std::pair<std::string, std::size_t>> counts = {
        {"File", 14}, {"Racket", 26}, {"View", 16}, {"Go", 9}, {"App", 7}};
    std::size_t total = 0;
    for (const auto& [name, n] : counts) {
        EXPECT_EQ(menu_rows(name).size(), n) << name;
        total += n;
        for (const CommandSpec* row : menu_rows(name)) EXPECT_NE(row->label, "Toggle Vim Mode");
    }
    EXPECT_EQ(total, 72u);
    EXPECT_EQ(menu_rows("File").front()->label, "Revert to Saved");
    EXPECT_EQ(menu_rows("App").front()->label, "Report a Problem…");

    // Drawn: each submenu shows its labels and shortcut texts, and is at least 260 wide.
    auto app = make({file("a.rkt", "#lang racket\n")});
    step(*app);
    click(*app, ImVec2(24, 23));  // the Menu button
    step(*app);
    for (const auto& [name, n] : counts) {
        SCOPED_TRACE(name);
        const std::u32string wide(name.begin(), name.end());
        const auto entry = where(wide, 0, 300, 250);  // the popup's entry, not a dock's title
        ASSERT_TRUE(entry);
        move(*app, *entry);
        move(*app, ImVec2(entry->x + 2, entry->y));
        step(*app);
        for (const CommandSpec* row : menu_rows(name)) {
            const std::string l(row->label);
            std::u32string label;
            for (char32_t c : utf8::decode_lossy(l)) label.push_back(c);
            EXPECT_TRUE(last_.has_text(label)) << l;
        }
        const ImGuiWindow* menu = nullptr;
        for (const ImGuiWindow* w : GImGui->Windows)
            if ((w->Flags & ImGuiWindowFlags_ChildMenu) && w->Active) menu = w;
        ASSERT_NE(menu, nullptr);
        EXPECT_GE(menu->Size.x, kSubmenuMinWidth);
        if (name == "Go") {
            EXPECT_TRUE(last_.has_text(U"Ctrl+Tab"));
        }
        if (name == "Racket") {
            EXPECT_TRUE(last_.has_text(U"Ctrl+R"));
        }
    }
}

// The title-bar menu (File … App) keeps the menus' inner margin on every
// side: its first and last rows' hover fills lie 6 inside its border, and
// each row's ▶ arrow stays inside the row.
TEST_F(AppWindow, TheMenuKeepsItsInnerMarginOnEverySide) {
    auto app = make({file("a.rkt", "#lang racket\n")});
    step(*app);
    click(*app, ImVec2(24, 23));  // the Menu button
    step(*app);
    ASSERT_FALSE(GImGui->OpenPopupStack.empty());
    const ImGuiWindow* menu = GImGui->OpenPopupStack.front().Window;
    ASSERT_NE(menu, nullptr);
    const ImRect box = menu->Rect();
    const float margin = gui::widget_style().menu_margin;
    const ImU32 hover = ImGui::GetColorU32(ImGuiCol_HeaderHovered);
    const ImU32 arrow = ImGui::GetColorU32(ImGuiCol_Text);
    std::vector<ImRect> rows;
    for (const char* name : {"File", "App"}) {
        SCOPED_TRACE(name);
        const std::string n(name);
        const auto entry = where(std::u32string(n.begin(), n.end()), box.Min.x, box.Max.x, box.Max.y);
        ASSERT_TRUE(entry);
        // Still for a frame, so that a move off an open submenu's entry is not
        // taken as heading into it.
        move(*app, *entry);
        move(*app, *entry);
        step(*app);
        std::optional<ImRect> row;
        for (const test::DrawnShape& s : last_.shapes_of(hover))
            if (s.min.x >= box.Min.x - 1 && s.max.x <= box.Max.x + 1 && s.min.y <= entry->y && s.max.y >= entry->y)
                row = ImRect(s.min, s.max);
        ASSERT_TRUE(row);
        rows.push_back(*row);
        // The arrow: the text-coloured shape right of the label on this row.
        std::optional<ImRect> mark;
        for (const test::DrawnShape& s : last_.shapes_of(arrow))
            if (s.min.x > entry->x + 20 && s.min.y >= row->Min.y && s.max.y <= row->Max.y &&
                s.max.x <= box.Max.x + 1)
                mark = ImRect(s.min, s.max);
        ASSERT_TRUE(mark) << "no arrow on the row";
        EXPECT_LE(mark->Max.x, row->Max.x - 2) << "the arrow stays inside its row";
    }
    EXPECT_NEAR(rows.front().Min.y - box.Min.y, margin, 0.5f);
    EXPECT_NEAR(box.Max.y - rows.back().Max.y, margin, 0.5f);
    for (const ImRect& row : rows) {
        EXPECT_NEAR(row.Min.x - box.Min.x, margin, 0.5f);
        EXPECT_NEAR(box.Max.x - row.Max.x, margin, 0.5f);
    }
}

// A submenu keeps the menus' inner margin on every side: its first row's
// hover fill starts 6 below its top, its last row's ends 6 above its
// bottom, and every row ends 6 inside its left and right edges (a row with
// a shortcut shows it at the row's right end).
TEST_F(AppWindow, SubmenusKeepTheirInnerMarginOnEverySide) {
    auto app = make({file("a.rkt", "#lang racket\n")});
    step(*app);
    click(*app, ImVec2(24, 23));  // the Menu button
    step(*app);
    const float margin = gui::widget_style().menu_margin;
    for (const char* name : {"File", "Go"}) {
        SCOPED_TRACE(name);
        const std::string n(name);
        const auto entry = where(std::u32string(n.begin(), n.end()), 0, 300, 250);
        ASSERT_TRUE(entry);
        move(*app, *entry);
        move(*app, ImVec2(entry->x + 2, entry->y));
        step(*app);
        const ImGuiWindow* menu = nullptr;
        for (const ImGuiWindow* w : GImGui->Windows)
            if ((w->Flags & ImGuiWindowFlags_ChildMenu) && w->Active) menu = w;
        ASSERT_NE(menu, nullptr);
        const ImRect box = menu->Rect();
        // The hover fill under the pointer, inside the submenu.
        const auto fill_at = [&](ImVec2 p) -> std::optional<ImRect> {
            move(*app, p);
            move(*app, ImVec2(p.x + 1, p.y));
            const ImU32 hover = ImGui::GetColorU32(ImGuiCol_HeaderHovered);
            for (const test::DrawnShape& s : last_.shapes_of(hover))
                if (s.min.x >= box.Min.x && s.max.x <= box.Max.x + 1 && s.min.y <= p.y && s.max.y >= p.y)
                    return ImRect(s.min, s.max);
            return std::nullopt;
        };
        const auto wide = [](std::string_view text) {
            std::u32string out;
            for (char32_t c : utf8::decode_lossy(text)) out.push_back(c);
            return out;
        };
        const auto first_at = where(wide(menu_rows(n).front()->label), box.Min.x, box.Max.x);
        const auto last_at = where(wide(menu_rows(n).back()->label), box.Min.x, box.Max.x);
        ASSERT_TRUE(first_at && last_at);
        const auto first = fill_at(*first_at);
        const auto last = fill_at(*last_at);
        ASSERT_TRUE(first && last);
        EXPECT_NEAR(first->Min.y - box.Min.y, margin, 0.5f);
        EXPECT_NEAR(box.Max.y - last->Max.y, margin, 0.5f);
        for (const ImRect& row : {*first, *last}) {
            EXPECT_NEAR(row.Min.x - box.Min.x, margin, 0.5f);
            EXPECT_NEAR(box.Max.x - row.Max.x, margin, 0.5f);
        }
        // The Go menu's rows show their shortcuts at the row's right end.
        if (n == "Go") {
            const auto drawn = last_.texts_with(U"Ctrl+Tab");
            ASSERT_FALSE(drawn.empty());
            EXPECT_GT(drawn.front().max.x, box.Max.x - margin - 8) << "the shortcut ends near the row's right end";
        }
        move(*app, *entry);  // back onto the entry, for the next submenu
    }
}

TEST_F(AppWindow, CloseTabFromTheMenuClosesThePopupChainAndTheTab) {
    auto app = make({file("a.rkt", "#lang racket\n")});
    step(*app);
    click(*app, ImVec2(24, 23));
    step(*app);
    const auto entry = where(U"File", 0, 300, 250);
    ASSERT_TRUE(entry);
    move(*app, *entry);
    move(*app, ImVec2(entry->x + 2, entry->y));
    step(*app);
    const auto item = where(U"Close Tab", entry->x + 20);
    ASSERT_TRUE(item);
    move(*app, *item);
    move(*app, ImVec2(item->x + 1, item->y));
    down_[0] = true;
    step(*app);
    down_[0] = false;
    step(*app);
    EXPECT_TRUE(app->docs.documents.empty());
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
}

// The left edge of the editor area's child window this frame.
float editor_area_left() {
    for (const ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::string_view(w->Name).find("editor-area") != std::string_view::npos) return w->Pos.x;
    return -1;
}

TEST_F(AppWindow, DockAnimationAndStoredSizes) {
    auto app = make();
    app->layout.left.open = false;
    app->layout.left.size = 100;  // raised to the minimum by the next frame
    step(*app);
    step(*app);
    EXPECT_FLOAT_EQ(app->layout.left.size, 180);
    EXPECT_FLOAT_EQ(editor_area_left(), 6) << "the hidden dock takes no space";
    app->layout.left.size = 260;
    app->layout.left.open = true;
    // Opened in the frame at t; 0.08 s later the visible width is 0.875 × 260.
    // (Child windows sit on whole pixels.)
    frame(*app, t_);
    ctx_.clear_repaint_request();
    frame(*app, t_ + 0.08);
    EXPECT_NEAR(editor_area_left(), 6 + 0.875f * 260 + 6, 1);
    EXPECT_TRUE(ctx_.repaint_requested()) << "frames are asked for while a dock moves";
    frame(*app, t_ + 0.16);
    EXPECT_NEAR(editor_area_left(), 6 + 260 + 6, 1);
    ctx_.clear_repaint_request();
    frame(*app, t_ + 0.17);
    EXPECT_FALSE(ctx_.repaint_requested()) << "still";
}

TEST_F(AppWindow, SplitterDragsResizeTheDocks) {
    auto app = make();
    step(*app);
    step(*app);
    const WindowGeometry g = window_geometry(Box{0, 0, 1400, 900}, app->layout, DockAnims{1, 1, 0}, false);
    ASSERT_TRUE(g.left && g.right);
    const ImVec2 at((g.left->splitter.x0 + g.left->splitter.x1) / 2, 400);
    move(*app, at);
    move(*app, at);
    down_[0] = true;
    step(*app);
    // The pointer runs ahead of the strip, over the editor area beside it.
    for (int dx = 10; dx <= 80; dx += 10) move(*app, ImVec2(at.x + dx, at.y));
    down_[0] = false;
    step(*app);
    EXPECT_FLOAT_EQ(app->layout.left.size, 260 + 80);
    // The right splitter's drag to the left widens the right dock.
    const ImVec2 r((g.right->splitter.x0 + g.right->splitter.x1) / 2, 400);
    move(*app, r);
    move(*app, r);
    down_[0] = true;
    step(*app);
    move(*app, ImVec2(r.x - 30, r.y));
    down_[0] = false;
    step(*app);
    EXPECT_FLOAT_EQ(app->layout.right.size, 520 + 30);
}

TEST_F(AppWindow, AnimatedBooleansFollowTheFrameClock) {
    gui::Context ctx;
    ctx.input().time = 1;
    EXPECT_FLOAT_EQ(ctx.animate_bool(7, false, 0.16), 0);
    EXPECT_TRUE(ctx.animations_still());
    EXPECT_FLOAT_EQ(ctx.animate_bool(7, true, 0.16), 0);
    EXPECT_FALSE(ctx.animations_still()) << "a new target, not reached";
    ctx.input().time = 1.08;
    EXPECT_FLOAT_EQ(dock_ease(ctx.animate_bool(7, true, 0.16)), 0.875f);
    EXPECT_TRUE(ctx.repaint_requested());
    EXPECT_FALSE(ctx.animations_still());
    ctx.clear_repaint_request();
    ctx.input().time = 1.16;
    EXPECT_FLOAT_EQ(ctx.animate_bool(7, true, 0.16), 1);
    EXPECT_FALSE(ctx.repaint_requested());
    EXPECT_TRUE(ctx.animations_still());
}

TEST_F(AppWindow, WhatsNewInTheCentreHidesDocksAndEditor) {
    auto app = make({file("a.rkt", "#lang racket\n(define zz 1)\n")});
    app->docs.whats_new_centred = true;
    step(*app);
    step(*app);
    EXPECT_TRUE(last_.has_text(U"1.0.0-beta.11"));
    EXPECT_FALSE(last_.has_text(U"definezz1")) << "no editor";
    EXPECT_FALSE(last_.centre_of(U"a.rkt", ImVec4(0, 46, 1400, 900 - 32))) << "no tab strip (the status bar names the file)";
    EXPECT_FALSE(last_.has_text(U"Interactions")) << "no dock";
    EXPECT_TRUE(last_.has_text(U"\uE037")) << "the title bar";
    app->docs.whats_new_centred = false;
    step(*app);
    step(*app);
    EXPECT_TRUE(last_.centre_of(U"a.rkt", ImVec4(0, 46, 1400, 900 - 32)));
    EXPECT_TRUE(last_.has_text(U"Interactions"));
}

}  // namespace
}  // namespace vandrel
