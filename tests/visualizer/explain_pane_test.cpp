// The explanation pane, read back from the recorded shapes in a headless
// ImGui context; hovering and clicking with a synthesized pointer.
#include "visualizer/explain_pane.h"

#include <gtest/gtest.h>

#include <cfloat>

#include "fixture_recording.h"
#include "paint_harness.h"
#include "support/ui_frames.h"
#include "visualizer/chips.h"
#include "viz_values.h"

namespace vandrel {
namespace {

using gui::ShapeKind;
using test::default_theme;

// Drives the explanation pane through headless ImGui frames and checks the recorded shapes, the
// drawn glyphs and the hover and click results. The fixture's palette points at the fixture's own
// colours and recording, so a copied Pane would still point into the one it came from. Its frame
// method sets pointer and button, draws one frame and keeps what the pane reported in out. The
// pane only reports events: the tests feed show_work and the hovered object back themselves before
// the next frame. Other tests call the text and colour helpers directly, without drawing.
struct Pane {
    test::HeadlessImGui imgui;
    test::ShapeRecording shapes;
    std::map<std::uint64_t, Color> colors;
    VizRecording recording;
    ExplainPalette palette;
    PaneOutput out;

    // The palette gets pointers to colors and recording, so what a test adds to them later is seen
    // by the next frame.
    Pane() {
        ImGui::GetIO().DisplaySize = ImVec2(900, 700);
        palette.theme = &default_theme();
        palette.ui = UiColors::from_theme(default_theme());
        palette.object_colors = &colors;
        palette.recording = &recording;
    }
    void frame(const PaneInput& in, std::optional<ImVec2> mouse = std::nullopt, bool click = false) {
        // Without this, shapes from earlier frames would add to the counts the tests make.
        shapes.clear();
        // ImGui takes -FLT_MAX as no pointer at all, so a frame without a mouse position hovers
        // nothing. Position and button are set before the frame starts, because ImGui reads them
        // there.
        ImGui::GetIO().MousePos = mouse ? *mouse : ImVec2(-FLT_MAX, -FLT_MAX);
        ImGui::GetIO().MouseDown[0] = click;
        imgui.frame([&](ImDrawList&) { out = show_explanation_pane(palette, in, ImVec4(10, 10, 610, 410)); });
    }
    // Joins the recorded texts, so a message can be found even when it was drawn as several
    // shapes.
    std::string all_text() const {
        std::string s;
        for (const auto& r : shapes.of(ShapeKind::Text)) s += r.text;
        return s;
    }
};

TEST(ExplainPane, SegmentsLookAsTheirKindSays) {
    Pane p;
    const Theme& th = default_theme();
    // Object 5 has a colour of its own; object 6 has none and must fall back to the accent colour.
    p.colors[5] = rgb(0x3B, 0x82, 0xF6);
    struct Case {
        ExplainSegment seg;
        std::string text, family;
        float size;
        Color colour, background;
    };
    const Color muted = th.text_muted;
    // Code, work, value and object segments are chips: padded with a space on each side and set
    // one point smaller in monospace, so 13.5 becomes 12.5. The other kinds keep the given size
    // and have no background.
    const Case cases[] = {
        {ExplainSegment::plain("is"), "is", "proportional", 13.5f, muted, {}},
        {ExplainSegment::name("fact"), "fact", "medium", 13.5f, th.syntax_variable.color, {}},
        {ExplainSegment::code("(f 1)"), " (f 1) ", "monospace", 12.5f, th.text, p.palette.ui.hover_fill},
        {ExplainSegment::work("(- n 1)"), " (- n 1) ", "monospace", 12.5f, th.text, color_with_alpha(th.terminal_ansi[5], 56)},
        {ExplainSegment::value("3"), " 3 ", "monospace", 12.5f, th.text, color_with_alpha(visualizer_accent_color(th), 40)},
        {ExplainSegment::object("a list", 5), " a list ", "monospace", 12.5f, th.text, color_with_alpha(rgb(0x3B, 0x82, 0xF6), 55)},
        {ExplainSegment::object("other", 6), " other ", "monospace", 12.5f, th.text, color_with_alpha(visualizer_accent_color(th), 55)},
        {ExplainSegment::yes_no(true), "Yes", "semibold", 13.5f, success_color(th), {}},
        {ExplainSegment::yes_no(false), "No", "semibold", 13.5f, th.error, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SegmentLook look = segment_look(p.palette, c.seg, 13.5f, muted);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.family, c.family);
        EXPECT_FLOAT_EQ(look.size, c.size);
        EXPECT_EQ(look.color, c.colour);
        EXPECT_EQ(look.background, c.background);
    }
    // Hovered on the canvas (this frame) or in the pane (last frame): 110.
    p.palette.canvas_hover = 5;
    EXPECT_EQ(segment_look(p.palette, ExplainSegment::object("x", 5), 13, muted).background,
              color_with_alpha(rgb(0x3B, 0x82, 0xF6), 110));
    // Without this reset the canvas hover would still light the chip, and the second check would
    // prove nothing about explain_hover.
    p.palette.canvas_hover.reset();
    p.palette.explain_hover = 5;
    EXPECT_EQ(segment_look(p.palette, ExplainSegment::object("x", 5), 13, muted).background,
              color_with_alpha(rgb(0x3B, 0x82, 0xF6), 110));
}

TEST(ExplainPane, TheCodeChipIsCutPast80Characters) {
    EXPECT_EQ(code_chip_text(std::string(80, 'c')), std::string(80, 'c'));
    // 79 characters plus the ellipsis make 80 again, the longest text that passes unchanged.
    EXPECT_EQ(code_chip_text(std::string(81, 'c')), std::string(79, 'c') + "\xE2\x80\xA6");
    const Theme& th = default_theme();
    VizStep call = test::make_step("call");
    EXPECT_EQ(step_badge(th, &call).first, "CALL");
    VizStep set = test::make_step("set");
    // The badge is the kind in capitals, but set also gains an exclamation mark, and a null step
    // reads as DONE.
    EXPECT_EQ(step_badge(th, &set), (std::pair<std::string, Color>{"SET!", th.warning}));
    EXPECT_EQ(step_badge(th, nullptr).first, "DONE");
}

TEST(ExplainPane, HeaderTitleLinesTruncationAndWork) {
    Pane p;
    StepExplanation e;
    e.code = "(fact 3)";
    e.title = {ExplainSegment::plain("Calls "), ExplainSegment::name("fact")};
    e.lines = {{ExplainSegment::plain("with n = "), ExplainSegment::value("3")}};
    e.work = {{ExplainSegment::work("(- 3 1)")}, {ExplainSegment::work("(* 2 1)")}, {ExplainSegment::work("(zero? 3)")}};
    VizStep step = test::make_step("call");
    // The input holds pointers to e and step, so both must outlive the frames below. The 1500 is
    // the step count that the message quotes once truncated_end is set.
    PaneInput in{&e, &step, false, 1500, false, false, {}};
    p.frame(in);
    EXPECT_EQ(p.shapes.texts("CALL").size(), 1u);
    EXPECT_EQ(p.shapes.texts(" (fact 3) ").size(), 1u);
    EXPECT_EQ(p.shapes.texts("fact").size(), 1u);
    EXPECT_EQ(p.shapes.texts("Show the work (3)").size(), 1u);
    // The direction is read from the triangle's bounds: taller than wide points right, wider than
    // tall points down.
    const auto closed = p.shapes.of(ShapeKind::Triangle);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_GT(closed[0].max.y - closed[0].min.y, closed[0].max.x - closed[0].min.x) << "pointing right";
    // While closed, the header still counts the work lines, but their chips are not drawn.
    EXPECT_TRUE(p.shapes.texts(" (- 3 1) ").empty());
    EXPECT_EQ(p.all_text().find("recording stopped"), std::string::npos);
    EXPECT_FALSE(p.out.work_clicked);

    // Clicking the header reports it; the panel flips show_work.
    const auto header = p.shapes.texts("Show the work (3)").front();
    // The click point is the middle of the header text as recorded in the previous frame, which
    // holds only while the layout stays the same.
    const ImVec2 at((header.min.x + header.max.x) / 2, (header.min.y + header.max.y) / 2);
    // The pointer arrives a frame before the button goes down, so the press starts over a header
    // that is already under it.
    p.frame(in, at);
    p.frame(in, at, true);  // the press is the click
    EXPECT_TRUE(p.out.work_clicked);
    p.frame(in, at, false);
    EXPECT_FALSE(p.out.work_clicked);

    in.show_work = true;
    in.truncated_end = true;
    p.frame(in);
    EXPECT_EQ(p.shapes.texts("Show the work (3)").size(), 1u);
    const auto open = p.shapes.of(ShapeKind::Triangle);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_GT(open[0].max.x - open[0].min.x, open[0].max.y - open[0].min.y) << "pointing down";
    EXPECT_EQ(p.shapes.texts(" (- 3 1) ").size(), 1u);
    // There is one bullet for each work line, in the same terminal colour that tints the work
    // chips.
    EXPECT_EQ(p.shapes.texts(" \xE2\x80\xA2  ").size(), 3u);
    EXPECT_EQ(p.shapes.texts(" \xE2\x80\xA2  ").front().color, default_theme().terminal_ansi[5]);
    EXPECT_NE(p.all_text().find("(recording stopped after 1500 steps)"), std::string::npos);
}

// What reaches the screen: the glyphs drawn are the labels' own letters,
// and no character is drawn as a replacement box.
TEST(ExplainPane, DrawnGlyphsAreTheLabelsOwnLetters) {
    Pane p;
    StepExplanation e;
    e.code = "(fact 3)";
    e.title = {ExplainSegment::plain("Calls "), ExplainSegment::name("fact")};
    e.work = {{ExplainSegment::work("(- 3 1)")}};
    VizStep step = test::make_step("question");
    PaneInput in{&e, &step, false, 0, false, false, {}};
    in.has_output = true;
    in.output = "42";
    ImDrawData* data = nullptr;
    for (int i = 0; i < 3; ++i) {  // sizes first asked for are baked for the next frame
        if (gui::FontSystem* fonts = gui::current_fonts()) fonts->rebuild_if_needed();
        p.shapes.clear();
        // The frame is run directly rather than through p.frame, which drops the draw data. ImGui
        // keeps that data valid until the next frame starts, so it is read after the loop and
        // before any further frame.
        data = p.imgui.frame([&](ImDrawList&) { p.out = show_explanation_pane(p.palette, in, ImVec4(10, 10, 610, 410)); });
    }
    const test::DrawnScene scene = test::read_scene(data);
    // Labels are spelled without spaces because a space leaves no glyph to read back, so OUTPUT SO
    // FAR becomes OUTPUTSOFAR.
    for (std::u32string_view label : {U"QUESTION", U"OUTPUTSOFAR", U"Showthework(1)", U"Callsfact", U"(fact3)", U"42"})
        EXPECT_TRUE(scene.has_text(label)) << std::string(label.begin(), label.end()) << " in "
                                           << std::string(scene.all_text().begin(), scene.all_text().end());
    EXPECT_EQ(scene.all_text().find(U'\uFFFD'), std::u32string::npos) << "a replacement box";
}

TEST(ExplainPane, WithoutAnExplanationOnlyTheOutputShows) {
    Pane p;
    // A default input has neither explanation nor step. Although a null step's badge reads DONE,
    // no badge is drawn without an explanation.
    PaneInput in;
    in.has_output = true;
    in.output = "9\n10";
    p.frame(in);
    EXPECT_EQ(p.shapes.texts("OUTPUT SO FAR").size(), 1u);
    EXPECT_TRUE(p.shapes.texts("DONE").empty());
    EXPECT_EQ(p.shapes.of(ShapeKind::Fill).size(), 1u);  // the frame
    // Only newlines: the label and an empty frame.
    in.output = "";
    p.frame(in);
    EXPECT_EQ(p.shapes.texts("OUTPUT SO FAR").size(), 1u);
    EXPECT_EQ(p.shapes.of(ShapeKind::Fill).size(), 1u);
    // has_output decides whether the section shows, not the text: the empty output above still had
    // its label and frame, and now nothing is drawn at all.
    in.has_output = false;
    p.frame(in);
    EXPECT_TRUE(p.shapes.log.shapes.empty());
}

TEST(ExplainPane, HoveringAnObjectChipReportsItAndBothChipsOfItLightUp) {
    Pane p;
    VizStep s = test::make_step("define");
    s.objects.push_back(test::cons(4, test::num(1), test::empty_list()));
    p.recording.push_step(s);
    p.colors[4] = rgb(0x3B, 0x82, 0xF6);
    StepExplanation e;
    e.title = {ExplainSegment::object("a list", 4), ExplainSegment::plain(" and "), ExplainSegment::object("a list", 4)};
    // The input points at the step stored in the recording, so the push has to come first.
    PaneInput in{&e, &p.recording.steps[0], false, 0, false, false, {}};
    p.frame(in);
    const auto chips = p.shapes.texts(" a list ");
    ASSERT_EQ(chips.size(), 2u);
    const ImVec2 at((chips[0].min.x + chips[0].max.x) / 2, (chips[0].min.y + chips[0].max.y) / 2);
    p.frame(in, at);
    p.frame(in, at);
    EXPECT_EQ(p.out.hovered, std::optional<std::uint64_t>(4));
    // The palette does not pick up the reported hover by itself, so the test stores it there, and
    // the stronger tint shows in the frame after.
    p.palette.explain_hover = p.out.hovered;
    p.frame(in, at);
    std::size_t lit = 0;
    // Both chips name object 4, so both must have alpha 110 although the pointer is over the first
    // one alone.
    for (const auto& f : p.shapes.of(ShapeKind::Fill)) lit += f.color == color_with_alpha(rgb(0x3B, 0x82, 0xF6), 110);
    EXPECT_EQ(lit, 2u);
}

}  // namespace
}  // namespace vandrel
