// The shared widgets drawn in headless frames: what each draws (shapes,
// glyphs, text runs with their colours and places) as the pointer moves and
// clicks, and the display form of paths.
#include "widgets/widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "settings/theme_catalog.h"
#include "support/scoped_env.h"
#include "support/ui_frames.h"

namespace vandrel {
namespace {

using test::Button;
using test::DrawnScene;
using test::packed;

// The widgets take this glyph as UTF-8, while the drawn scene is searched with UTF-32 strings, so
// the same code point is kept here in the second form.
constexpr std::u32string_view kClose = U"\uE5CD";

// Measures the text unwrapped with the same layout engine the GUI uses, so the expected widths
// follow the font instead of being fixed numbers. The family and size must match what the widget
// draws with, or every sum built on the result is off.
float label_width(std::string_view text, std::string family, float size) {
    gui::LayoutJob job;
    gui::TextFormat f;
    f.font = gui::FontId{std::move(family), size};
    job.append(text, f);
    return gui::layout(job).width;
}

// Google Test builds a new fixture for each test, so the UI frames and the theme start afresh and
// no test depends on what an earlier one clicked or focused.
class Widgets : public ::testing::Test {
protected:
    Widgets() : theme(theme_by_name({}, kDefaultThemeName)) {
        ui.imgui.bake({{"medium", 15}, {"icons", 40}, {"icons", 15}, {"icons", 18}, {"icons-filled", 17},
                       {gui::kProportional, 13}, {"medium", 13.5f}, {gui::kMonospace, 12.5f}});
        ui.frame([] {});  // sizes asked for before are baked from the next frame on
    }
    test::UiFrames ui;
    Theme theme;
};

// ---------------------------------------------------------------------------
// closable_tab
// ---------------------------------------------------------------------------

struct TabFlags {
    // Filled by position: {false, true, true} is an inactive tab that is modified and closable. A
    // change of the order here silently changes the meaning of the cases below.
    bool active, modified, closable;
};

struct TabRun {
    ClosableTabResponse r;
    DrawnScene scene;
};

// The lambda draws from `flags` by reference, so each case only has to set them before its frames.
// The tab stays at the same place throughout and only the flags and the pointer vary.
TEST_F(Widgets, ClosableTabShowsTheDotOrTheCloseGlyphByStateAndPointer) {
    const TabGlyph icon{"\uE86F", rgb(200, 100, 50)};
    TabFlags flags{};
    ClosableTabResponse last;
    auto draw = [&] {
        // Set again in each frame, because the pointer positions below are worked out from a tab
        // whose top left corner is at (100, 100).
        ImGui::SetCursorScreenPos(ImVec2(100, 100));
        last = closable_tab(ui.ctx, theme, icon, "main.rkt", flags.active, flags.modified, flags.closable, false);
    };
    const ImU32 muted = packed(theme.text_muted);
    // Colour alone does not identify the dot, since other shapes may be drawn in the muted colour
    // too. Only a muted shape more than 5 and less than 9 in both directions counts.
    auto dot = [&](const DrawnScene& s) {
        for (const test::DrawnShape& sh : s.shapes_of(muted))
            if (sh.width() > 5 && sh.width() < 9 && sh.height() > 5 && sh.height() < 9) return true;
        return false;
    };
    // Measured in the proportional family, which is the font of an inactive tab. The close area is
    // only pointed at with an inactive tab, so this width is the right one there.
    const float label_w = label_width("main.rkt", std::string(gui::kProportional), 14);
    // The label starts 32 into the tab, so this is 4 inside it. The tab is 32 high, which puts its
    // middle at 100 + 16 = 116.
    const ImVec2 on_label(100 + 32 + 4, 116);
    // From the label's right end it is 6 to the close area and 9 more to its centre. With a label
    // 60 wide this gives 100 + 32 + 60 + 6 + 9 = 207.
    const ImVec2 close_centre(100 + 32 + label_w + 6 + 9, 116);
    const ImVec2 away(700, 500);

    struct Case {
        const char* name;
        TabFlags flags;
        ImVec2 pointer;
        bool dot, close_glyph;
    };
    // The dot and the close glyph share one place, so no case expects both. Hovering swaps the dot
    // for the glyph only when the tab is closable: the second and fourth cases differ in that flag
    // alone.
    const Case cases[] = {
        {"inactive, modified, closable, pointer away: the unsaved dot", {false, true, true}, away, true, false},
        {"the same with the pointer over the tab: the close glyph", {false, true, true}, on_label, false, true},
        {"active, closable, unmodified: always the close glyph", {true, false, true}, away, false, true},
        {"modified, not closable: the dot only, hovered too", {false, true, false}, on_label, true, false},
        {"neither: nothing", {true, false, false}, on_label, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flags = c.flags;
        ui.move_to(c.pointer, draw);
        // The scene is taken from one more frame after the move, with the pointer already resting
        // at its place.
        const DrawnScene s = ui.frame(draw);
        EXPECT_EQ(dot(s), c.dot);
        EXPECT_EQ(s.has_text(kClose), c.close_glyph);
        EXPECT_TRUE(s.has_text(U"main.rkt"));
    }

    // Pointer on the close area of a modified, closable tab: the close glyph in `text`.
    flags = {false, true, true};
    ui.move_to(close_centre, draw);
    const DrawnScene over_close = ui.frame(draw);
    ASSERT_TRUE(over_close.has_text(kClose));
    EXPECT_EQ(over_close.texts_with(kClose).front().colour, packed(theme.text));
}

TEST_F(Widgets, ClosableTabClicksAndWidth) {
    TabFlags flags{false, true, false};
    // A click takes more than one frame, and its flags need not be set in the last of them. The
    // response of each frame is therefore kept.
    std::vector<ClosableTabResponse> seen;
    auto draw = [&] {
        ImGui::SetCursorScreenPos(ImVec2(100, 100));
        seen.push_back(closable_tab(ui.ctx, theme, TabGlyph{"\uE86F", theme.icon}, "data.rkt", flags.active,
                                    flags.modified, flags.closable, false));
    };
    const float label_w = label_width("data.rkt", std::string(gui::kProportional), 14);
    // Reports whether any frame of the click had each flag set. The list is emptied first, so that
    // responses from an earlier click cannot make this one pass.
    auto clicks = [&](ImVec2 at, Button b) {
        seen.clear();
        ui.click(at, b, draw);
        bool clicked = false, close = false;
        for (const auto& r : seen) {
            clicked |= r.clicked;
            close |= r.close_requested;
        }
        return std::make_pair(clicked, close);
    };
    const ImVec2 close_centre(100 + 32 + label_w + 6 + 9, 116);
    const ImVec2 on_label(100 + 34, 116);

    // Modified and not closable: the close area still takes the click.
    EXPECT_EQ(clicks(close_centre, Button::Primary), std::make_pair(false, true));
    // A middle click anywhere on the tab asks to close, without a click.
    EXPECT_EQ(clicks(on_label, Button::Middle), std::make_pair(false, true));
    // Neither modified nor closable, so the tab shows no dot and no glyph. The middle click still
    // asks to close, while a primary click on the label is reported as a plain click without a
    // close request.
    flags = {true, false, false};
    EXPECT_EQ(clicks(on_label, Button::Middle), std::make_pair(false, true));
    EXPECT_EQ(clicks(on_label, Button::Primary), std::make_pair(true, false));

    struct WidthCase {
        TabFlags flags;
        float extra;
    };
    // Either flag adds the same 22 for the dot or the glyph, and both together add it once. A
    // label 60 wide gives 60 + 44 = 104 without flags and 60 + 66 = 126 with one or both.
    for (const WidthCase& c : {WidthCase{{false, false, false}, 44}, WidthCase{{false, true, false}, 66},
                               WidthCase{{false, false, true}, 66}, WidthCase{{true, true, true}, 66}}) {
        flags = c.flags;
        seen.clear();
        ui.frame(draw);
        // Stops the test before back() would be called on an empty vector, which is undefined
        // behaviour.
        ASSERT_FALSE(seen.empty());
        const gui::Response& r = seen.back().response;
        // An active tab sets its label in the medium family, which has other widths, so the
        // expected width must be measured in the same one.
        const float lw = label_width("data.rkt", c.flags.active ? "medium" : std::string(gui::kProportional), 14);
        EXPECT_NEAR(r.max.x - r.min.x, lw + c.extra, 0.01);
        EXPECT_NEAR(r.max.y - r.min.y, 32, 0.01);
    }
}

// A long label is cut with "…" so the tab, its close glyph included, fits
// its width limit; a short one is left whole.
TEST_F(Widgets, ClosableTabCutsALongLabelToItsWidth) {
    const std::string long_label = "LongTitle LongTitle LongTitle LongTitle LongTitle LongTitle LongTitle";
    std::string label = long_label;
    ClosableTabResponse last;
    auto draw = [&] {
        ImGui::SetCursorScreenPos(ImVec2(100, 100));
        // The last argument is the width limit. The label is captured by reference, so the later
        // change to a short one takes effect in the next frame.
        last = closable_tab(ui.ctx, theme, TabGlyph{"\uEB8E", theme.icon}, label, true, false, true, false, 200);
    };
    ui.frame(draw);
    const DrawnScene s = ui.frame(draw);
    EXPECT_LE(last.response.max.x - last.response.min.x, 200.5f);
    ASSERT_TRUE(s.has_text(kClose));
    // The glyph must end inside the tab: it is the label that gives way to the limit, not the
    // close glyph.
    EXPECT_LE(s.texts_with(kClose).front().max.x, last.response.max.x);
    EXPECT_TRUE(s.has_text(U"LongTitle"));
    EXPECT_TRUE(s.has_text(U"…"));
    label = "sh";
    const DrawnScene whole = ui.frame(draw);
    EXPECT_FALSE(whole.has_text(U"…"));
    // The short label stays below the limit, so the tab has its natural width: the label in the
    // medium family of an active tab, plus the 66 of a closable one.
    EXPECT_NEAR(last.response.max.x - last.response.min.x, label_width("sh", "medium", 14) + 66, 0.01);
}

// ---------------------------------------------------------------------------
// icon_button, icon_tab
// ---------------------------------------------------------------------------

TEST_F(Widgets, IconButtonSkipsAFullyTransparentFill) {
    Theme clear = theme;
    // The hover fill is derived from the theme, and clearing these two colours brings its alpha to
    // 0. The assertion checks this first, because with a visible fill the rest would test nothing.
    clear.editor_background = Color{};
    clear.text = Color{};
    ASSERT_EQ(UiColors::from_theme(clear).hover_fill.a, 0);
    // Switching the theme through a pointer lets both scenes come from the same button with the
    // pointer resting on it, so that the fill is the only thing expected to change.
    const Theme* current = &theme;
    auto draw = [&] {
        ImGui::SetCursorScreenPos(ImVec2(50, 50));
        icon_button(*current, "\uE5CD", "Close", 24, 16, rgb(10, 200, 10), false);
    };
    // The middle of the button: 50 + 24 / 2 = 62 in both directions.
    ui.move_to(ImVec2(62, 62), draw);
    const DrawnScene normal = ui.frame(draw);
    // The control half: with the ordinary theme the hover fill is drawn once, which shows that the
    // button really is hovered when the second scene is taken.
    EXPECT_EQ(normal.shapes_of(packed(UiColors::from_theme(theme).hover_fill)).size(), 1u);

    current = &clear;
    const DrawnScene transparent = ui.frame(draw);
    // Looks for a shape of whatever colour inside the button's box, from 50 to 74 each way, so a
    // fill in an unexpected colour fails as well.
    for (const test::DrawnShape& s : transparent.shapes)
        EXPECT_FALSE(s.min.x >= 50 && s.max.x <= 74 && s.min.y >= 50 && s.max.y <= 74) << "a fill was drawn";
    ASSERT_TRUE(transparent.has_text(kClose));
    EXPECT_EQ(transparent.texts_with(kClose).front().colour, packed(rgb(10, 200, 10)));
}

TEST_F(Widgets, DisabledIconButtonShowsNoHoverOrPressAndTakesNoClick) {
    const UiColors colours = UiColors::from_theme(theme);
    // The same steps run for both states. The enabled run shows that this pointer path does cause
    // a fill, a hand cursor and a click, so their absence in the disabled run means something.
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        gui::Response r;
        auto draw = [&] {
            ImGui::SetCursorScreenPos(ImVec2(50, 50));
            r = icon_button(theme, "\uE5CD", "Close", 24, 16, std::nullopt, false, enabled);
        };
        // Counts the shapes that lie wholly inside the button's box, adding each true as 1.
        auto fills_in_box = [](const DrawnScene& s) {
            int n = 0;
            for (const test::DrawnShape& shape : s.shapes)
                n += shape.min.x >= 50 && shape.max.x <= 74 && shape.min.y >= 50 && shape.max.y <= 74;
            return n;
        };
        const DrawnScene hovered = ui.move_to(ImVec2(62, 62), draw);
        const DrawnScene pressed = ui.press(Button::Primary, draw);
        EXPECT_EQ(fills_in_box(hovered), enabled ? 1 : 0);
        EXPECT_EQ(fills_in_box(pressed), enabled ? 1 : 0);
        EXPECT_EQ(hovered.shapes_of(packed(colours.hover_fill)).size(), enabled ? 1u : 0u);
        ASSERT_TRUE(pressed.has_text(kClose));
        // Compared with !enabled to check both directions: the disabled colour must appear on a
        // disabled button and must not appear on an enabled one.
        EXPECT_EQ(pressed.texts_with(kClose).front().colour == packed(theme.text_disabled), !enabled);
        ui.release(Button::Primary, draw);
        // `r` holds the response of the last frame drawn, so the click must be read right after
        // the release, before the pointer moves away and further frames overwrite it.
        EXPECT_EQ(r.clicked, enabled);
        EXPECT_EQ(ImGui::GetMouseCursor() == ImGuiMouseCursor_Hand, enabled);
        // Leaves the button, so that the second run also begins without a hover.
        ui.move_to(ImVec2(400, 400), draw);
    }
}

TEST_F(Widgets, IconTabWidths) {
    struct Case {
        bool glyph, chevron;
        float extra;
    };
    // The parts add up: 20 for the bare tab, 22 more with a glyph and 16 more with a chevron, so
    // both give 20 + 22 + 16 = 58.
    for (const Case& c : {Case{false, false, 20}, Case{true, false, 42}, Case{false, true, 36}, Case{true, true, 58}}) {
        SCOPED_TRACE(std::to_string(c.glyph) + std::to_string(c.chevron));
        gui::Response r;
        const DrawnScene s = ui.frame([&] {
            std::optional<TabGlyph> g;
            if (c.glyph) g = TabGlyph{"\uE2C7", rgb(1, 2, 3)};
            r = icon_tab(theme, g, "Outline", c.chevron, true);
        });
        EXPECT_NEAR(r.max.x - r.min.x, label_width("Outline", "medium", 14) + c.extra, 0.01);
        EXPECT_NEAR(r.max.y - r.min.y, 30, 0.01);
        EXPECT_EQ(s.has_text(U"\uE5CF"), c.chevron);
        // Selected: the 1-point stroke in the edge colour around the tab.
        EXPECT_FALSE(s.shapes_of(packed(UiColors::from_theme(theme).separator)).empty());
    }
}

// ---------------------------------------------------------------------------
// empty_state
// ---------------------------------------------------------------------------

TEST_F(Widgets, EmptyStatePlacesTheGroupAroundTheMiddle) {
    // The group is measured without a hint first. Those positions are then the base against which
    // the hinted scene is compared.
    const std::string glyph = "\uF8B6";
    auto draw_with = [&](std::string hint) {
        return ui.frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(0, 0));
            empty_state(theme, glyph, "No problems", hint);
        });
    };
    const DrawnScene plain = draw_with("");
    const ImU32 glyph_colour = packed(color_with_alpha(theme.text_muted, 110));
    const std::vector<test::DrawnText> glyphs = plain.texts_with(U"\uF8B6");
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_EQ(glyphs[0].colour, glyph_colour);
    const std::vector<test::DrawnText> titles = plain.texts_with(U"No problems");
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_NEAR(glyphs[0].centre().x, 400, 1.5);
    EXPECT_NEAR(titles[0].centre().x, 400, 1.5);
    // The glyph's box is centred 34 above the middle (300), the title's 6 below.
    EXPECT_NEAR(glyphs[0].centre().y, 300 - 34, 4);
    EXPECT_NEAR(titles[0].centre().y, 300 + 6, 4);

    // A three-line hint lifts the whole group by its height minus 17.
    const std::string hint = "Errors from Run\nand Check Syntax\nappear here";
    gui::LayoutJob job;
    gui::TextFormat f;
    f.font = gui::FontId{std::string(gui::kProportional), 13};
    job.append(hint, f);
    // The hint has to be measured under the same wrap width the widget is expected to use, the 800
    // of the display less 40, or the height and the lift derived from it could differ.
    job.wrap.max_width = 800 - 40;
    // Only the height beyond 17 moves the group: a hint 51 high lifts it by 34, and one 17 high
    // leaves it in place.
    const float lift = gui::layout(job).height - 17;
    ASSERT_GT(lift, 20);
    const DrawnScene hinted = draw_with(hint);
    const auto g2 = hinted.texts_with(U"\uF8B6");
    const auto t2 = hinted.texts_with(U"No problems");
    ASSERT_EQ(g2.size(), 1u);
    ASSERT_EQ(t2.size(), 1u);
    // y grows downwards, so the plain position less the hinted one is positive when the group
    // rises. Glyph and title must move by the same amount, which keeps the distance between them.
    EXPECT_NEAR(glyphs[0].centre().y - g2[0].centre().y, lift, 0.01);
    EXPECT_NEAR(titles[0].centre().y - t2[0].centre().y, lift, 0.01);
    for (const char32_t* row : {U"Errors from Run", U"and Check Syntax", U"appear here"}) {
        SCOPED_TRACE(std::string(row, row + 3).size());
        const auto rows = hinted.texts_with(row);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_NEAR(rows[0].centre().x, 400, 1.5) << "each row centred";
        EXPECT_GT(rows[0].min.y, t2[0].max.y);
        EXPECT_EQ(rows[0].colour, packed(theme.text_placeholder));
    }
}

// ---------------------------------------------------------------------------
// search_field
// ---------------------------------------------------------------------------

TEST_F(Widgets, SearchFieldKeepsItsFocusRingWhileFocused) {
    std::string text;
    auto draw = [&] {
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        search_field(theme, text, "Search files", 300, "palette-input");
    };
    // Ring and edge are told apart by colour alone, so the test relies on the theme giving them
    // different ones.
    const ImU32 ring = packed(color_with_alpha(theme.border_focused, 200));
    const ImU32 edge = packed(UiColors::from_theme(theme).separator);
    DrawnScene s = ui.frame(draw);
    EXPECT_TRUE(s.shapes_of(ring).empty());
    EXPECT_FALSE(s.shapes_of(edge).empty());
    EXPECT_TRUE(s.has_text(U"Search files"));

    ui.click(ImVec2(150, 35), Button::Primary, draw);
    // The text is replaced from outside while the field has the focus. Neither empty nor long text
    // may drop the ring or change its span, from 20 to 20 + 300 = 320.
    for (const char* t : {"", "abc", "a much longer query text"}) {
        SCOPED_TRACE(t);
        text = t;
        s = ui.frame(draw);
        ASSERT_EQ(s.shapes_of(ring).size(), 1u);
        const test::DrawnShape r = s.shapes_of(ring).front();
        EXPECT_NEAR(r.min.x, 20, 1.5);  // a thin line reaches half a point further out
        EXPECT_NEAR(r.max.x, 320, 1.5);
    }
    // A click elsewhere takes the focus away.
    s = ui.click(ImVec2(600, 500), Button::Primary, draw);
    EXPECT_TRUE(ui.frame(draw).shapes_of(ring).empty());
}

// ---------------------------------------------------------------------------
// paint_text, code_tooltip
// ---------------------------------------------------------------------------

TEST_F(Widgets, PaintTextReturnsItsWidthAndCutsWithAnEllipsis) {
    const gui::FontId font{std::string(gui::kProportional), 14};
    float short_w = 0, long_w = 0;
    const DrawnScene s = ui.frame([&] {
        // Drawn from x = 10, centred on y = 50, with 500 as the width limit. This is ample, so the
        // returned width must equal the measured one.
        short_w = paint_text("Problems", font, theme.text, 10, 50, 500);
        long_w = paint_text(std::string(200, 'x'), font, theme.warning, 10, 100, 120);
    });
    EXPECT_NEAR(short_w, label_width("Problems", std::string(gui::kProportional), 14), 0.01);
    EXPECT_LE(long_w, 120);
    // The lower bound checks that the cut keeps about as much text as fits in 120, instead of
    // dropping far more than needed.
    EXPECT_GT(long_w, 100);
    const auto cut = s.texts_with(U"\u2026");
    // Exactly one text holds the ellipsis, so the short one was left whole.
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].text.back(), U'\u2026');
    EXPECT_LT(cut[0].text.size(), 200u);
    EXPECT_LE(cut[0].max.x, 10 + 120 + 0.5);
    // Vertically centred on the given y.
    EXPECT_NEAR(s.texts_with(U"Problems")[0].centre().y, 50, 4);
}

TEST_F(Widgets, CodeTooltipShowsALongTextWhole) {
    // Widened so that the edge of the display does not limit a run of 500 characters.
    ImGui::GetIO().DisplaySize = ImVec2(6000, 600);
    std::string text;
    // The letters run through the alphabet again and again, so a missing or misplaced piece shows
    // up in the comparison.
    for (int i = 0; i < 500; ++i) text += static_cast<char>('a' + i % 26);
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::BeginTooltip();
        code_tooltip(text, rgb(250, 120, 30));
        ImGui::EndTooltip();
    };
    ui.frame(draw);  // a tooltip sizes itself in its first frame and shows from the second
    const DrawnScene s = ui.frame(draw);
    // The text may be drawn in several runs, so they are joined in drawing order. The colour, used
    // for nothing else here, separates them from any other text.
    std::u32string drawn;
    for (const test::DrawnText& t : s.texts)
        if (t.colour == packed(rgb(250, 120, 30))) drawn += t.text;
    // Copying char by char into UTF-32 is right only because the text is plain ASCII.
    EXPECT_EQ(drawn, std::u32string(text.begin(), text.end()));
}

// ---------------------------------------------------------------------------
// modal_button, display_path
// ---------------------------------------------------------------------------

TEST_F(Widgets, ModalButtonIsFilledWithTheAccentAndLabelledInWhite) {
    bool clicked = false;
    auto draw = [&] {
        ImGui::SetCursorScreenPos(ImVec2(40, 40));
        // Gathered over all frames, since a later frame of the same click would otherwise
        // overwrite the true.
        clicked |= modal_button(theme, "Save");
    };
    const DrawnScene s = ui.frame(draw);
    ASSERT_EQ(s.shapes_of(packed(accent_color(theme))).size(), 1u);
    ASSERT_TRUE(s.has_text(U"Save"));
    EXPECT_EQ(s.texts_with(U"Save")[0].colour, IM_COL32(255, 255, 255, 255));
    // The button's size is not assumed: the click goes to the centre of the fill as it was drawn
    // in the first frame.
    const test::DrawnShape fill = s.shapes_of(packed(accent_color(theme))).front();
    ui.click(fill.centre(), Button::Primary, draw);
    EXPECT_TRUE(clicked);
}

TEST_F(Widgets, ToggleSwitchFlipsOnClickAndSlidesItsKnob) {
    bool on = false;
    SwitchResponse last;
    int changes = 0;
    auto draw = [&] {
        ImGui::SetCursorScreenPos(ImVec2(200, 200));
        last = toggle_switch(theme, on, "autosave");
        // Adds 1 for each frame that reports a change, so one click reported in two frames would
        // be noticed.
        changes += last.changed;
    };
    const ImU32 white = IM_COL32(255, 255, 255, 255);
    const ImU32 off_track = packed(UiColors::from_theme(theme).active_fill);
    DrawnScene s = ui.frame(draw);
    EXPECT_NEAR(last.response.max.x - last.response.min.x, 36, 0.01);
    EXPECT_NEAR(last.response.max.y - last.response.min.y, 20, 0.01);
    ASSERT_EQ(s.shapes_of(off_track).size(), 1u);
    ASSERT_EQ(s.shapes_of(white).size(), 1u);
    // The switch spans x from 200 to 236. The knob's centre rests 10 in from either end, at 210
    // when off and at 226 when on.
    EXPECT_NEAR(s.shapes_of(white)[0].centre().x, 210, 0.5);  // the knob at the left

    // The centre of the 36 by 20 switch: 200 + 18 and 200 + 10. The widget flips `on` itself,
    // through the reference it is given.
    ui.click(ImVec2(218, 210), Button::Primary, draw);
    EXPECT_TRUE(on);
    EXPECT_EQ(changes, 1);
    // Moving: after 0.12 s (eight frames of 1/60 s) the knob rests at the right on the accent.
    for (int i = 0; i < 8; ++i) s = ui.frame(draw);
    ASSERT_EQ(s.shapes_of(white).size(), 1u);
    EXPECT_NEAR(s.shapes_of(white)[0].centre().x, 226, 0.5);
    EXPECT_EQ(s.shapes_of(packed(accent_color(theme))).size(), 1u);

    ui.click(ImVec2(218, 210), Button::Primary, draw);
    EXPECT_FALSE(on);
    EXPECT_EQ(changes, 2);
    ui.frame(draw);
    EXPECT_EQ(changes, 2) << "a frame without a click changes nothing";
}

// Home is matched by whole path components and not as a string prefix, which is why /home/ann2 is
// not shortened for the home /home/ann. Home itself becomes "~/", with the slash. Bytes that are
// not UTF-8 are shown as U+FFFD, whether the path is under home or not.
TEST(DisplayPath, UnderHomeByComponents) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        fs::path path;
        std::optional<fs::path> home;
        std::string shown;
    };
    const Case cases[] = {
        {"under home", "/home/ann/src/main.rkt", fs::path("/home/ann"), "~/src/main.rkt"},
        {"home itself", "/home/ann", fs::path("/home/ann"), "~/"},
        {"home with a trailing slash", "/home/ann/x", fs::path("/home/ann/"), "~/x"},
        {"a sibling whose name starts with home's", "/home/ann2/x.rkt", fs::path("/home/ann"), "/home/ann2/x.rkt"},
        {"outside home", "/tmp/x.rkt", fs::path("/home/ann"), "/tmp/x.rkt"},
        {"no home", "/home/ann/x.rkt", std::nullopt, "/home/ann/x.rkt"},
        {"not UTF-8, shown lossily", fs::path("/home/ann/caf\xE9.rkt"), fs::path("/home/ann"), "~/caf\uFFFD.rkt"},
        {"not UTF-8 outside home", fs::path("/srv/\xFF"), fs::path("/home/ann"), "/srv/\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(display_path(c.path, c.home), c.shown);
    }
    // Home from HOME: unset and empty mean none.
    {
        // Without a second argument the home comes from the environment, so the variable is set
        // for these calls and the result does not depend on who runs the test.
        test::ScopedEnv home("HOME", "/home/ann");
        EXPECT_EQ(display_path("/home/ann/a.rkt"), "~/a.rkt");
        EXPECT_EQ(display_path("/home/ann2/a.rkt"), "/home/ann2/a.rkt");
    }
    // The null pointer stands for an unset variable. The cast is needed because the loop deduces
    // one element type for the braced list, which a bare nullptr next to a string literal would
    // not give.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        test::ScopedEnv home("HOME", value);
        EXPECT_EQ(display_path("/home/ann/a.rkt"), "/home/ann/a.rkt");
    }
}

}  // namespace
}  // namespace vandrel
