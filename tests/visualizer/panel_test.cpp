// The Visualizer panel in a headless ImGui context on a fake clock, with
// synthesized keys and pointer: its states, the counter at three widths,
// keys inside and outside, the timeline click, a zero-sized panel, and the
// narration quoting the recorded text after an edit.
#include "visualizer/panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "editor_view/view.h"
#include "fixture_recording.h"
#include "gui/focus.h"
#include "paint_harness.h"
#include "platform/utf8_text.h"
#include "support/ui_frames.h"
#include "widgets/widgets.h"

namespace vandrel {
namespace {

using gui::ShapeKind;

struct PanelRun {
    test::HeadlessImGui imgui;
    test::ShapeRecording shapes;
    gui::Input input;
    gui::Focus focus;
    std::optional<VisualizerState> state;
    editor_view::Editor definitions = editor_view::Editor::make("", editor_view::widget_id("panel-test", 1));
    PanelResult result;
    test::DrawnScene scene;  // what the last frame drew
    bool running = false;

    PanelRun() { ImGui::GetIO().DisplaySize = ImVec2(1200, 900); }
    // The fonts of the empty state's glyph, title and hint, so that they
    // reach the draw data.
    void bake_empty_state() { imgui.bake({{"icons", 40}, {"medium", 15}, {gui::kProportional, 13}}); }

    void load(std::string_view fixture) {
        state = test::load_viz_fixture(fixture);
        std::string text;
        for (char32_t c : state->recording.source) text += static_cast<char>(c);
        definitions = editor_view::Editor::make(text, editor_view::widget_id("panel-test", 1));
    }
    void frame(ImVec4 rect, double time, std::optional<ImVec2> mouse = std::nullopt,
               std::vector<gui::Event> events = {}, bool button = false, bool no_doc = false) {
        shapes.clear();
        input.time = time;
        input.events = std::move(events);
        input.modifiers = {};
        for (const gui::Event& e : input.events)
            if (e.kind == gui::EventKind::Key) input.modifiers = e.mods;
        ImGui::GetIO().MousePos = mouse ? *mouse : ImVec2(-FLT_MAX, -FLT_MAX);
        ImGui::GetIO().MouseDown[0] = button;
        PanelDoc doc{&state, &definitions, running};
        scene = test::read_scene(imgui.frame([&](ImDrawList&) {
            result = draw_visualizer_panel(no_doc ? nullptr : &doc, CanvasFrame{&input, nullptr, &focus}, rect,
                                           test::default_theme());
        }));
    }
    bool shows(std::string_view text) const { return !shapes.texts(text).empty(); }
};

const ImVec4 kWide(0, 0, 1000, 800);

// Every text run the shared empty state draws in `area` is drawn by the
// panel at the same place in the same colour.
void expect_shared_empty_state(PanelRun& p, ImVec4 area, std::string_view title, std::string_view hint) {
    const test::DrawnScene panel = p.scene;
    const test::DrawnScene shared = test::read_scene(p.imgui.frame(
        [&](ImDrawList&) { empty_state(test::default_theme(), area, "\uE97A", title, hint); }));
    // The glyph, then the title and hint (one run when their colours agree).
    ASSERT_GE(shared.texts.size(), 2u);
    ASSERT_TRUE(shared.shows(utf8::decode_lossy(title)));
    for (const test::DrawnText& want : shared.texts) {
        SCOPED_TRACE(utf8::encode(want.text));
        const auto found = std::find_if(panel.texts.begin(), panel.texts.end(), [&](const test::DrawnText& t) {
            return t.text == want.text && t.colour == want.colour && std::abs(t.min.x - want.min.x) < 0.5f &&
                   std::abs(t.min.y - want.min.y) < 0.5f;
        });
        EXPECT_NE(found, panel.texts.end()) << "a run of the shared empty state";
    }
}

TEST(VisualizerPanel, TheFourStates) {
    PanelRun p;
    p.bake_empty_state();
    p.frame(kWide, 0, std::nullopt, {}, false, true);
    expect_shared_empty_state(p, kWide, "Visualizer", "Open a Racket file");
    p.frame(kWide, 0);
    EXPECT_TRUE(p.shows("Visualize"));
    // The whole hint, its shortcut written out in words.
    expect_shared_empty_state(
        p, kWide, "Visualizer",
        "Watch your program run: every call, question and data structure, step by step (Ctrl+Shift+V)");
    // The start button: a click asks for a run.
    const auto label = p.shapes.texts("Visualize").front();
    const ImVec2 at((label.min.x + label.max.x) / 2, (label.min.y + label.max.y) / 2);
    p.frame(kWide, 0.1, at);
    p.frame(kWide, 0.2, at, {}, true);
    EXPECT_TRUE(p.result.run_visualize);
    p.running = true;
    p.frame(kWide, 0.3);
    expect_shared_empty_state(p, kWide, "Recording\xE2\x80\xA6", "Running the program and recording each step");
    EXPECT_FALSE(p.result.drew_player);
    p.load("fact");
    p.frame(kWide, 0.4);
    EXPECT_TRUE(p.result.drew_player);
    EXPECT_TRUE(p.shows("Step 1 of 15"));
}

TEST(VisualizerPanel, ANarrowPanelWrapsTheHintOverRowsAndCutsNothing) {
    PanelRun p;
    p.bake_empty_state();
    const ImVec4 narrow(40, 30, 300, 700);
    p.frame(narrow, 0);
    expect_shared_empty_state(
        p, narrow, "Visualizer",
        "Watch your program run: every call, question and data structure, step by step (Ctrl+Shift+V)");
    EXPECT_TRUE(p.scene.shows(U"(Ctrl+Shift+V)"));
    EXPECT_FALSE(p.scene.shows(U"\u2026")) << "no row cut short";
}

TEST(VisualizerPanel, TheCounterTakesItsShortFormAndThenNone) {
    PanelRun p;
    p.load("fact");
    p.state->finished = false;
    p.frame(kWide, 0);
    EXPECT_TRUE(p.shows("Step 1 of 15+"));
    p.frame(ImVec4(0, 0, 470, 800), 0.1);
    EXPECT_FALSE(p.shows("Step 1 of 15+"));
    EXPECT_TRUE(p.shows("1/15+"));
    p.frame(ImVec4(0, 0, 400, 800), 0.2);
    EXPECT_FALSE(p.shows("1/15+"));
}

TEST(VisualizerPanel, ArrowsActOnlyWithThePointerInsideAndNoFocus) {
    PanelRun p;
    p.load("fact");
    const auto right = [] { return std::vector<gui::Event>{gui::key_event(gui::Key::ArrowRight, true)}; };
    p.frame(kWide, 0, ImVec2(500, 400));
    p.frame(kWide, 0.1, ImVec2(1100, 400), right());  // outside the panel
    EXPECT_EQ(p.state->current_step, 0u);
    p.focus.request(7);
    ASSERT_TRUE(p.focus.has(7));
    p.frame(kWide, 0.2, ImVec2(500, 400), right());  // the editor has the focus
    EXPECT_EQ(p.state->current_step, 0u);
    p.focus.clear();
    p.frame(kWide, 0.3, ImVec2(500, 400), right());
    EXPECT_EQ(p.state->current_step, 1u);
}

TEST(VisualizerPanel, AClickOnTheTimelineSeeksAndPauses) {
    PanelRun p;
    p.load("fact");
    p.state->playing = true;
    p.state->last_advance = 1e9;  // the clock never ticks here
    const float x0 = 12, x1 = 1000 - 12;
    const ImVec2 at(x0 + (x1 - x0) * 0.5f, 42 + 11);
    p.frame(kWide, 0, at);
    p.frame(kWide, 0.1, at, {}, true);
    EXPECT_FALSE(p.state->playing);
    EXPECT_EQ(p.state->current_step, 7u);  // 0.5 × 14
}

TEST(VisualizerPanel, AZeroSizedPanelRunsClean) {
    PanelRun p;
    p.load("fact");
    p.frame(ImVec4(100, 100, 100, 100), 0, ImVec2(100, 100));
    p.frame(ImVec4(100, 100, 90, 80), 0.1, ImVec2(100, 100), {}, true);
    EXPECT_TRUE(p.result.drew_player);
}

TEST(VisualizerPanel, TheNarrationQuotesTheRecordedTextAfterAnEdit) {
    PanelRun p;
    p.load("fact");
    p.definitions = editor_view::Editor::make(";;;;;;;;;\n" + p.definitions.buffer.text(), editor_view::widget_id("panel-test", 1));
    p.state->current_step = 1;  // the call (fact 3)
    p.frame(kWide, 0);
    EXPECT_TRUE(p.shows(" (fact 3) "));
    // The editor highlight is over the recorded range (the buffer was edited
    // outside the recording; positions refer to the recorded text).
    ASSERT_FALSE(p.definitions.marked_ranges.empty());
    EXPECT_EQ(p.definitions.marked_ranges.back().kind, editor::MarkKind::VisualizerStep);  // drawn with the step's triangle
}

// Clicks at `at`: a frame to hover, a frame pressing, a frame releasing.
void click(PanelRun& p, ImVec4 rect, double& t, ImVec2 at) {
    p.frame(rect, t += 0.01, at);
    p.frame(rect, t += 0.01, at, {}, true);
    p.frame(rect, t += 0.01, at);
}

TEST(VisualizerPanel, TheZoomBoxKeepsItsLimitsAndItsFitControlFits) {
    PanelRun p;
    p.load("fact");
    double t = 0;
    p.frame(kWide, t);
    EXPECT_TRUE(p.shows("100%"));
    // The box: 120 × 30 at the canvas's bottom right; "−", the percentage, "+".
    const float divider_y = 800 - p.state->explain_height - 8;
    const float cb = divider_y - 4;
    const ImVec2 out(1000 - 132 + 10, cb - 25), in(1000 - 12 - 10, cb - 25), fit(1000 - 72, cb - 25);
    p.state->fit_pending = false;
    p.state->zoom = 0.2f;
    p.state->pan = {30, 40};
    click(p, kWide, t, out);
    EXPECT_FLOAT_EQ(p.state->zoom, 0.2f);
    EXPECT_FLOAT_EQ(p.state->pan.x, 30);
    EXPECT_FLOAT_EQ(p.state->pan.y, 40);
    p.state->zoom = 2.5f;
    click(p, kWide, t, in);
    EXPECT_FLOAT_EQ(p.state->zoom, 2.5f);
    EXPECT_FLOAT_EQ(p.state->pan.x, 30);
    p.state->zoom = 1;
    click(p, kWide, t, in);
    EXPECT_FLOAT_EQ(p.state->zoom, 1.2f);
    EXPECT_FALSE(p.state->fit_pending);
    click(p, kWide, t, fit);
    EXPECT_TRUE(p.state->fit_pending);
}

TEST(VisualizerPanel, DraggingTheDividerIsUndoneByTheClampNextFrame) {
    PanelRun p;
    p.load("fact");
    double t = 0;
    p.frame(kWide, t);
    const float y = 800 - p.state->explain_height - 8;
    p.frame(kWide, t += 0.01, ImVec2(500, y));
    p.frame(kWide, t += 0.01, ImVec2(500, y), {}, true);
    p.frame(kWide, t += 0.01, ImVec2(500, y - 100), {}, true);
    EXPECT_FLOAT_EQ(p.state->explain_height, 170 + 100);
    p.frame(kWide, t += 0.01, ImVec2(500, 0), {}, true);  // far above: taller than allowed
    p.frame(kWide, t += 0.01, ImVec2(500, 0));
    EXPECT_FLOAT_EQ(p.state->explain_height, 800 - 200);
}

TEST(VisualizerPanel, AChipHoveredInThePaneGrowsTheCanvasRingNextFrame) {
    PanelRun p;
    p.load("list5");
    p.state->current_step = 0;  // (define lst ...): the explanation names the list
    double t = 0;
    p.frame(kWide, t += 1);
    p.frame(kWide, t += 1);
    std::optional<gui::ShapeRecord> chip;
    for (const auto& r : p.shapes.of(ShapeKind::Text))
        if (r.family == "monospace" && r.min.y > 800 - p.state->explain_height && r.text.find("list") != std::string::npos)
            chip = r;
    ASSERT_TRUE(chip) << "no object chip in the pane";
    const ImVec2 at((chip->min.x + chip->max.x) / 2, (chip->min.y + chip->max.y) / 2);
    p.frame(kWide, t += 0.01, at);
    p.frame(kWide, t += 0.01, at);
    ASSERT_TRUE(p.state->explain_hover_object);
    p.frame(kWide, t += 0.01, at);
    bool strong = false;
    for (const auto& r : p.shapes.of(ShapeKind::Stroke))
        if (r.width == 2.5f && r.color == rgb(0x3B, 0x82, 0xF6)) strong = true;
    EXPECT_TRUE(strong);
}

TEST(VisualizerPanel, RepaintsAreAskedForWhilePlayingOrAnimating) {
    PanelRun p;
    p.load("fact");
    p.state->fit_pending = false;
    p.frame(kWide, 0);
    EXPECT_EQ(p.result.repaint_after, std::optional<double>(0));  // everything fades in
    p.frame(kWide, 10);
    EXPECT_FALSE(p.result.repaint_after);  // settled, not playing: no frames of its own
    p.state->playing = true;
    p.state->speed = 4;
    p.state->last_advance = 10;
    p.frame(kWide, 10.1);  // no tick yet, nothing moves
    EXPECT_EQ(p.result.repaint_after, std::optional<double>(0.125));
}

}  // namespace
}  // namespace vandrel
