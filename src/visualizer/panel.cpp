/*
 * Draws the visualizer panel for one frame and turns clicks and keys into changes of the player's
 * state. Without recorded steps it shows a start button or a recording notice. Otherwise the
 * toolbar, keys, timeline and playback settle the current step first, and the explanation, canvas
 * and pane are then built from that step. Step moves are gathered in one PlayerMoves and applied
 * after playback has advanced. Canvas and pane tell each other what is hovered through
 * VisualizerState, and the editor is synced last.
 */
#include "visualizer/panel.h"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "editor/shortcut_text.h"
#include "editor_view/view.h"
#include "gui/focus.h"
#include "gui/fonts.h"
#include "gui/interact.h"
#include "gui/places.h"
#include "gui/shapes.h"
#include "platform/numeric.h"
#include "visualizer/chips.h"
#include "visualizer/explain_pane.h"
#include "visualizer/player.h"
#include "widgets/widgets.h"

namespace vandrel {

namespace {

// Glyphs of the icon font.
constexpr const char* kGlyphViz = "\xEE\xA5\xBA";         // U+E97A
constexpr const char* kGlyphFirst = "\xEE\x97\x9C";       // U+E5DC
constexpr const char* kGlyphPrevious = "\xEE\x97\x8B";    // U+E5CB
constexpr const char* kGlyphPlay = "\xEE\x80\xB7";        // U+E037
constexpr const char* kGlyphPause = "\xEE\x80\xB4";       // U+E034
constexpr const char* kGlyphNext = "\xEE\x97\x8C";        // U+E5CC
constexpr const char* kGlyphLast = "\xEE\x97\x9D";        // U+E5DD
constexpr const char* kGlyphStepOver = "\xEF\x9B\xBF";    // U+F6FF
constexpr const char* kGlyphStepOut = "\xEF\x9C\x80";     // U+F700
constexpr const char* kGlyphRecord = "\xEE\x81\x82";      // U+E042
constexpr const char* kGlyphFit = "\xEF\x87\x8E";         // U+F1CE
constexpr const char* kGlyphCursorLine = "\xEE\x95\x9C";  // U+E55C
constexpr const char* kGlyphSpeed = "\xEE\xA7\xA4";       // U+E9E4

// Holds references to the theme and painter, and its text context points at the same two, so it
// must not outlive the draw call that built it. The context's pointers are filled in after
// construction, before any text is painted.
struct Ui {
    const Theme& theme;
    UiColors colors;
    gui::Painter& painter;
    PaintContext text;  // for paint_aligned_text
};

// Rectangles that do not overlap give a result whose maximum lies below its minimum; hit_area
// tests for exactly that.
ImVec4 intersect(ImVec4 a, ImVec4 b) {
    return ImVec4(std::max(a.x, b.x), std::max(a.y, b.y), std::min(a.z, b.z), std::min(a.w, b.w));
}


// The toolbar and the timeline below it, from the panel's top.
constexpr float kBarsHeight = 68;
// The least canvas height that holds the zoom box (40 from its foot) clear of the bars.
constexpr float kZoomBoxRoom = 48;

// An interactive rectangle (clipped); false when nothing of it is left.
bool hit_area(const char* id, ImVec4 r) {
    const ImVec4 clip = ImGui::GetWindowDrawList()->_ClipRectStack.back();
    const ImVec4 c = intersect(r, clip);
    ImGui::SetCursorScreenPos(ImVec2(c.x, c.y));
    // ImGui does not accept an invisible button of size zero, hence the minimum of 1. The item is
    // submitted even when the clipped area is empty, so a caller's IsItemHovered or IsItemClicked
    // asks about this id and not about an earlier item.
    ImGui::InvisibleButton(id, ImVec2(std::max(c.z - c.x, 1.0f), std::max(c.w - c.y, 1.0f)));
    return c.z > c.x && c.w > c.y;
}

// A square button with one glyph; true when clicked.
bool tool_button(Ui& ui, const char* id, const char* glyph, float glyph_size, const char* tooltip, float x, float cy,
                 std::optional<Color> tint = std::nullopt, bool selected = false) {
    const ImVec4 r(x, cy - 15, x + 30, cy + 15);
    if (gui::noting_places()) gui::note_place(std::string("viz-tool:") + id, ImVec2(r.x, r.y), ImVec2(r.z, r.w));
    // The hover, click and active queries below refer to the last submitted item, so this must
    // come before them. The fill is painted next and the glyph after it, which keeps the glyph on
    // top.
    hit_area(id, r);
    const bool hovered = ImGui::IsItemHovered();
    // IsItemClicked reports the press of the mouse button, not its release, so a tool acts as soon
    // as it is pressed.
    const bool clicked = ImGui::IsItemClicked();
    if (hovered || selected || ImGui::IsItemActive()) ui.painter.fill_rect(r, ui.colors.hover_fill, 6);
    paint_aligned_text(ui.text, glyph, "icons", glyph_size, tint.value_or(ui.theme.text), x + 15, cy, HAlign::Center);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        gui::tooltip_below(ImVec2(r.x, r.y), ImVec2(r.z, r.w), tooltip);
    }
    return clicked;
}

// Without an input no key counts as pressed.
bool key_press(const gui::Input* input, gui::Key key) { return input && input->key_pressed(key); }

// The toolbar; returns the clicks as moves, jumps and flags.
struct ToolbarClicks {
    bool record_again = false;
    bool jump_to_line = false;
};
// Places buttons from the left edge with x and from the right edge inwards with rx, then fits the
// step counter between the two groups. Step moves and jumps go into `moves` and two requests come
// back as flags, while play, speed and fit change the state at once.
ToolbarClicks toolbar(Ui& ui, VisualizerState& s, PlayerMoves& moves, ImVec4 panel) {
    ToolbarClicks clicks;
    const float left = panel.x + 6, right = panel.z - 6;
    const float cy = panel.y + 4 + 17;
    float x = left;
    const Color accent = visualizer_accent_color(ui.theme);
    // A button is 30 wide, so a step of 32 leaves a gap of 2.
    auto next = [&] { x += 32; };
    if (tool_button(ui, "viz-first", kGlyphFirst, 20, "First step", x, cy))
        moves.move = PlayerMoves::PendingMove{PlayerMoves::Move::First, 0};
    next();
    if (tool_button(ui, "viz-previous", kGlyphPrevious, 20, "Previous step (\xE2\x86\x90)", x, cy))
        moves.move = PlayerMoves::PendingMove{PlayerMoves::Move::Delta, -1};
    next();
    if (tool_button(ui, "viz-play", s.playing ? kGlyphPause : kGlyphPlay, 22,
                    s.playing ? "Pause (Space)" : "Play (Space)", x, cy, accent))
        toggle_play_button(s);
    next();
    if (tool_button(ui, "viz-next", kGlyphNext, 20, "Next step (\xE2\x86\x92)", x, cy))
        moves.move = PlayerMoves::PendingMove{PlayerMoves::Move::Delta, +1};
    next();
    if (tool_button(ui, "viz-last", kGlyphLast, 20, "Last step", x, cy))
        moves.move = PlayerMoves::PendingMove{PlayerMoves::Move::Last, 0};
    next();
    x += 4;
    if (tool_button(ui, "viz-step-over", kGlyphStepOver, 20,
                    "Step over: skip what this call does, to where it returns (\xE2\x87\xA7\xE2\x86\x92)", x, cy))
        moves.jump = s.recording.step_over_target(s.current_step);
    next();
    if (tool_button(ui, "viz-step-out", kGlyphStepOut, 20,
                    "Step out: to where the running call returns (\xE2\x87\xA7\xE2\x86\x91)", x, cy))
        moves.jump = s.recording.step_out_target(s.current_step);
    next();
    // The last step of 32 already left a gap of 2, so adding 6 makes it 8 before the counter.
    x += 8 - 2;
    const float left_end = x;

    // The right group gives way in a narrow panel rather than lie over the
    // left one: Fit diagram first (the zoom box has it too), then the speed
    // label (the glyph stays, the tooltip tells the speed), then Jump to
    // the cursor's line, then the speed control.
    const std::string label = speed_label(s.speed);
    const float tab_full = 18 + 4 + text_width(label, "medium", 13) + 16, tab_glyph = 18 + 16;
    bool show_fit = true, show_jump = true, show_speed = true, show_label = true;
    const auto needed = [&] {
        return 30 + (show_fit ? 32.0f : 0.0f) + (show_jump ? 32.0f : 0.0f) +
               (show_speed ? 2 + (show_label ? tab_full : tab_glyph) : 0.0f);
    };
    // The width is worked out again before each item is dropped, so hiding stops as soon as the
    // rest fits. With a label 30 wide the whole group needs 164: in a room of 140 dropping Fit
    // diagram is enough, as 132 remain, while a room of 120 loses the label too and ends at 98.
    // Record again has no flag and stays at any width.
    for (bool* shown : {&show_fit, &show_label, &show_jump, &show_speed})
        if (needed() > right - left_end) *shown = false;

    float rx = right - 30;
    clicks.record_again = tool_button(ui, "viz-record-again", kGlyphRecord, 19, "Record again", rx, cy);
    if (show_fit) {
        rx -= 32;
        if (tool_button(ui, "viz-fit", kGlyphFit, 18, "Fit diagram", rx, cy, std::nullopt, s.fit_pending))
            s.fit_pending = true;
    }
    if (show_jump) {
        rx -= 32;
        clicks.jump_to_line = tool_button(ui, "viz-cursor-line", kGlyphCursorLine, 18,
                                          "Jump to the next step on the cursor's line", rx, cy);
    }
    // The speed tab: its glyph and label.
    if (show_speed) {
        const float tab_w = show_label ? tab_full : tab_glyph;
        rx -= 2 + tab_w;
        const ImVec4 tab(rx, cy - 15, rx + tab_w, cy + 15);
        if (gui::noting_places()) gui::note_place("viz-tool:viz-speed", ImVec2(tab.x, tab.y), ImVec2(tab.z, tab.w));
        hit_area("viz-speed", tab);
        if (ImGui::IsItemHovered()) {
            ui.painter.fill_rect(tab, ui.colors.hover_fill, 6);
            gui::tooltip_below(ImVec2(tab.x, tab.y), ImVec2(tab.z, tab.w),
                               show_label ? std::string("Playback speed") : "Playback speed (" + label + ")");
        }
        if (ImGui::IsItemClicked()) s.speed = next_speed(s.speed);
        // The returned rectangle tells where the glyph ended, and the label starts 4 to the right
        // of that.
        const ImVec4 glyph =
            paint_aligned_text(ui.text, kGlyphSpeed, "icons", 16, ui.theme.text_muted, rx + 8, cy, HAlign::Left);
        if (show_label) paint_aligned_text(ui.text, label, "medium", 13, ui.theme.text, glyph.z + 4, cy, HAlign::Left);
    }
    const float right_start = rx;

    // The counter: long, else short, else none.
    const float room = right_start - left_end - 8;
    // The texts are tried in this order and the first that fits is painted. The room already
    // leaves 8 free before the right group.
    for (const std::string& text : {step_counter_long(s), step_counter_short(s)})
        if (const float w = text_width(text, "medium", 13); w <= room) {
            paint_aligned_text(ui.text, text, "medium", 13, ui.theme.text_muted, left_end, cy, HAlign::Left);
            if (gui::noting_places()) gui::note_place("viz-counter", ImVec2(left_end, cy - 8), ImVec2(left_end + w, cy + 8));
            break;
        }
    return clicks;
}

void timeline(Ui& ui, VisualizerState& s, ImVec4 panel) {
    const float x0 = panel.x + 12, x1 = panel.z - 12, y0 = panel.y + 42;
    const TimelineGeometry g = timeline_geometry(s, x0, x1, y0);
    // Reaches 3 beyond the bars above and below, which makes the strip easier to grab. In a panel
    // too narrow for its margins, the right edge is held at the left one so that the rectangle
    // does not turn inside out.
    const ImVec4 timeline(x0, y0 - 3, std::max(x1, x0), g.y1 + 3);
    // Submitted before anything is painted, because the size of the cursor's dot depends on
    // whether the strip is hovered or held.
    hit_area("viz-timeline", timeline);
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    const Color accent = visualizer_accent_color(ui.theme);
    ui.painter.fill_rect(ImVec4(x0, y0, x1, g.y1), color_with_alpha(ui.colors.hover_fill, 120), 4);
    for (const TimelineBar& b : g.bars)
        ui.painter.fill_rect(ImVec4(b.x0, b.y0, b.x1, g.y1),
                             b.reached ? color_with_alpha(accent, 150) : color_with_alpha(ui.theme.text_muted, 60));
    ui.painter.line(ImVec2(g.cursor_x, y0), ImVec2(g.cursor_x, g.y1), accent, 1.5f);
    ui.painter.fill_circle(ImVec2(g.cursor_x, g.dot_y), hovered || active ? 4.5f : 3.5f, accent);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (hovered && ImGui::IsMousePosValid())
        gui::tooltip_below(ImVec2(mouse.x, timeline.y), ImVec2(mouse.x, timeline.w),
                           timeline_tooltip(s, timeline_step_at(s, mouse.x, x0, x1)));
    // The item stays active while the button is held, even when the pointer leaves the strip, so a
    // drag keeps choosing steps. Playback is switched off here, before draw_visualizer_panel goes
    // on to advance it.
    if (active && ImGui::IsMousePosValid()) {
        s.current_step = timeline_step_at(s, mouse.x, x0, x1);
        s.playing = false;
    }
    ui.painter.line(ImVec2(panel.x, panel.y + 67), ImVec2(panel.z, panel.y + 67), ui.colors.separator, 1);
}

// Handles the drag line between canvas and explanation and returns its y, from which the caller
// derives both areas. The line is 1 thick but can be grabbed from 5 above to 5 below.
float divider(Ui& ui, VisualizerState& s, ImVec4 panel, float explain_height) {
    const float y = panel.w - explain_height - 8;
    hit_area("viz-divider", ImVec4(panel.x, y - 5, panel.z, y + 5));
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    if (hovered || active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    // Moving up gives a negative delta, so subtracting it makes the explanation taller: a delta of
    // -10 turns 200 into 210. This frame still uses the height passed in, and the new value is
    // clamped on the next one.
    if (active) s.explain_height -= ImGui::GetIO().MouseDelta.y;
    const Color accent = visualizer_accent_color(ui.theme);
    ui.painter.line(ImVec2(panel.x, y), ImVec2(panel.z, y), hovered || active ? accent : ui.colors.separator, 1);
    const float cx = (panel.x + panel.z) / 2;
    ui.painter.fill_rect(ImVec4(cx - 14, y - 2, cx + 14, y + 2), hovered ? accent : ui.colors.hover_fill, 2);
    return y;
}

void zoom_box(Ui& ui, VisualizerState& s, ImVec4 panel, ImVec4 canvas) {
    const float cb = canvas.w;
    const ImVec4 box(panel.z - 132, cb - 40, panel.z - 12, cb - 10);
    ui.painter.fill_rect(box, ui.colors.popup_fill, 8);  // UiColors entry 7
    ui.painter.stroke_rect_inside(box, ui.colors.frame_outline, 8, 1);
    // Each zoom button takes 120 / 3.6, about 33.3, of the box's 120, which leaves about 53.3 in
    // the middle for the percentage.
    const float s3 = 120 / 3.6f;
    const ImVec4 out(box.x, box.y, box.x + s3, box.w), in(box.z - s3, box.y, box.z, box.w),
        fit(out.z, box.y, in.x, box.w);
    const float cy = (box.y + box.w) / 2;
    const float cw = canvas.z - canvas.x, ch = canvas.w - canvas.y;
    // Submits the item first, then paints the hover fill, inset by 3 to stay within the box's
    // outline, and the label on top. The canvas size is passed along with the factor to
    // zoom_canvas.
    auto zoom_button = [&](const char* id, ImVec4 r, const char* label, float factor) {
        hit_area(id, r);
        if (ImGui::IsItemHovered()) ui.painter.fill_rect(ImVec4(r.x + 3, r.y + 3, r.z - 3, r.w - 3), ui.colors.hover_fill, 6);
        if (ImGui::IsItemClicked()) zoom_canvas(s, factor, cw, ch);
        paint_aligned_text(ui.text, label, "medium", 16, ui.theme.text, (r.x + r.z) / 2, cy, HAlign::Center);
    };
    // This factor is the inverse of the 1.2 used for zooming in, so multiplying by one and then
    // the other brings a scale back to where it was, apart from rounding.
    zoom_button("viz-zoom-out", out, "\xE2\x88\x92", 0.8333333f);
    hit_area("viz-zoom-fit", fit);
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) gui::tooltip_below(ImVec2(fit.x, fit.y), ImVec2(fit.z, fit.w), "Fit the diagram");
    // The canvas has already been painted when this box is drawn, so the request is left for a
    // later frame. The toolbar's Fit diagram sets the same flag before the canvas is painted.
    if (ImGui::IsItemClicked()) s.fit_pending = true;
    paint_aligned_text(ui.text, zoom_percent_text(s.zoom), "medium", 12.5f,
                       hovered ? visualizer_accent_color(ui.theme) : ui.theme.text_muted, (fit.x + fit.z) / 2, cy,
                       HAlign::Center);
    zoom_button("viz-zoom-in", in, "+", 1.2f);
}

// The pointer is over the panel, with no popup or other window above it there.
bool pointer_over_panel(ImVec4 panel) {
    if (!ImGui::IsMousePosValid()) return false;
    // The part of the panel outside the current clip rectangle does not count, so a pointer over a
    // hidden part is not over the panel. The window test below still passes while an item is held
    // down, but an open popup blocks it.
    const ImVec4 clip = ImGui::GetWindowDrawList()->_ClipRectStack.back();
    if (!contains(intersect(panel, clip), ImGui::GetIO().MousePos)) return false;
    return ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
}

// The editor's focus, a text field, any held ImGui item or a pointer outside the panel each keep
// the keys from the player. The held item matters during a timeline drag, when an arrow key would
// otherwise compete with the pointer for the step.
bool keys_may_act(const CanvasFrame& frame, ImVec4 panel) {
    if (frame.focus && frame.focus->focused()) return false;
    // An ImGui text field (a panel's search field, say) has the keyboard.
    if (ImGui::GetIO().WantTextInput || ImGui::GetActiveID() != 0) return false;
    return pointer_over_panel(panel);
}

}  // namespace

PanelResult draw_visualizer_panel(PanelDoc* doc, const CanvasFrame& frame, ImVec4 panel, const Theme& theme) {
    PanelResult result;
    ImDrawList* list = ImGui::GetWindowDrawList();
    gui::Painter painter(list, panel);
    Ui ui{theme, UiColors::from_theme(theme), painter, PaintContext{}};
    ui.text.theme = &theme;
    ui.text.ui = ui.colors;
    ui.text.painter = &painter;

    if (!doc) {
        empty_state(theme, panel, kGlyphViz, "Visualizer", "Open a Racket file");
        return result;
    }
    std::optional<VisualizerState>& slot = *doc->state;
    // An absent state and a recording with zero steps are treated alike. Such a panel offers the
    // start button when no program runs and the recording notice when one does; a recording that
    // has steps shows the player even while a program runs.
    const bool no_steps = !slot || slot->recording.steps.empty();
    if (no_steps && !doc->program_running) {
        empty_state(theme, panel, kGlyphViz, "Visualizer",
                    editor::shortcut_text("Watch your program run: every call, question and data structure, step by "
                                          "step (\xE2\x87\xA7\xE2\x8C\x98V)"));
        const float cx = (panel.x + panel.z) / 2, cy = (panel.y + panel.w) / 2 + 64;
        const ImVec4 button(cx - 75, cy - 16, cx + 75, cy + 16);
        hit_area("start-viz", button);
        const Color accent = visualizer_accent_color(theme);
        painter.fill_rect(button, ImGui::IsItemHovered() ? mix_colors(accent, rgb(255, 255, 255), 0.1f) : accent, 8);
        paint_aligned_text(ui.text, "Visualize", "medium", 13.5f, rgb(255, 255, 255), cx, cy, HAlign::Center);
        result.run_visualize = ImGui::IsItemClicked();
        return result;
    }
    if (no_steps) {
        empty_state(theme, panel, kGlyphViz, "Recording\xE2\x80\xA6", "Running the program and recording each step");
        result.showed_recording = true;
        return result;
    }

    VisualizerState& s = *slot;
    editor_view::Editor& definitions = *doc->definitions;
    result.drew_player = true;
    // The input's own time is preferred, and ImGui's clock serves when there is no input.
    const double now = frame.input ? frame.input->time : ImGui::GetTime();
    const TextOf text_of = recording_text_of(s.recording);

    // A click on the panel, its toolbar as well as the canvas, takes the
    // keys from the editor: → then steps, as the Next button's tooltip says.
    if (frame.focus && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && pointer_over_panel(panel)) frame.focus->clear();
    // Collects what both the toolbar and the keys ask for; apply_player_moves is called once for
    // the two, after the timeline and playback have had their turn.
    PlayerMoves moves;
    const ToolbarClicks clicks = toolbar(ui, s, moves, panel);
    // Runs after the toolbar on purpose: a button pressed in this frame is already ImGui's active
    // item, so the keys are passed over until it is let go.
    if (keys_may_act(frame, panel)) {
        const PlayerKeys keys{key_press(frame.input, gui::Key::ArrowRight), key_press(frame.input, gui::Key::ArrowLeft),
                              key_press(frame.input, gui::Key::ArrowUp), key_press(frame.input, gui::Key::Space),
                              frame.input && frame.input->modifiers.shift};
        apply_player_keys(s, keys, moves);
    }
    timeline(ui, s, panel);
    // Must follow the timeline, since a drag there has just chosen a step and cleared s.playing.
    advance_playback(s, now);
    // A higher speed asks for the next frame sooner: a speed value of 1 gives 0.5 and a value of 2
    // gives 0.25. An animating canvas replaces this with 0 further down.
    if (s.playing) result.repaint_after = 0.5 / static_cast<double>(s.speed);
    apply_player_moves(s, moves);
    // Ends the frame here, so the canvas and the explanation are not drawn and the editor is not
    // synced; the caller learns of the request from run_visualize.
    if (clicks.record_again) {
        result.run_visualize = true;
        return result;
    }
    if (clicks.jump_to_line) {
        const editor::Buffer& buffer = definitions.buffer;
        // The text may have become shorter since the recording, so a recorded position can lie
        // past its end. Each one is capped at this length before the buffer is asked for its line,
        // and the cursor is capped at the buffer's end in the same way.
        const std::uint64_t len = buffer.len_chars().value;
        const std::uint64_t line = buffer.char_to_line(std::min(buffer.primary_selection().head, buffer.end_pos())).value;
        jump_to_line(s, line, [&](std::uint64_t pos) { return buffer.char_to_line(CharPos(std::min(pos, len))).value; });
    }

    s.explain_height = clamp_explain_height(s.explain_height, panel.w - panel.y);
    // In a short area the explanation gives way (its kept height comes back
    // with room): the toolbar and the timeline above it stay clear of it and
    // take their clicks.
    const float bars_end = panel.y + kBarsHeight;
    // The 16 covers the 8 between divider and explanation and leaves the divider 8 below the bars.
    // In a panel 200 high at most 200 - 68 - 16 = 116 is used: the divider then lies at 76 and its
    // grab area starts at 71, clear of the bars' end at 68. The smaller height is a local value,
    // so s.explain_height is not overwritten by it.
    const float explain_height = std::min(s.explain_height, std::max(panel.w - bars_end - 16, 0.0f));
    const float divider_y = divider(ui, s, panel, explain_height);
    const ImVec4 canvas(panel.x, bars_end, panel.z, divider_y - 4);
    const ImVec4 explain_area(panel.x + 10, divider_y + 8, panel.z - 10, panel.w - 6);

    const std::size_t n = s.recording.steps.size();
    std::optional<StepExplanation> explanation;
    // A step number past the end leaves the explanation absent, and the pane then gets null
    // pointers for both explanation and step.
    if (s.current_step < n) explanation = explain_step(s.recording, s.recording.steps[s.current_step], text_of);
    std::map<std::uint64_t, Color> colors;
    // Filled before either side is drawn, because the canvas copies this map and the palette
    // points to it; an object thus has the same colour in the text and in its box.
    if (explanation) assign_object_colors(colors, explanation_object_ids(*explanation), 0);

    painter.merge();
    CanvasExchange exchange;
    // The pane is drawn after the canvas, so this is the object hovered there in an earlier frame.
    // In the other direction there is no delay: the canvas's hover is stored before the palette is
    // built.
    exchange.explain_hover = s.explain_hover_object;
    exchange.object_colors = colors;
    // With little room the canvas's foot can lie above its top; raising it to the top gives an
    // empty rectangle instead of an inverted one.
    paint_viz_canvas(s, frame, VizRect{canvas.x, canvas.y, canvas.z, std::max(canvas.w, canvas.y)}, theme, exchange);
    s.canvas_hover_object = exchange.canvas_hover;
    if (exchange.animating) result.repaint_after = 0;
    // The zoom box sits at the canvas's foot, where a short canvas has no room.
    if (canvas.w - canvas.y >= kZoomBoxRoom) zoom_box(ui, s, panel, canvas);

    // The palette and the pane input point to locals of this call and to the recording, so neither
    // may be kept after the frame.
    ExplainPalette palette{&theme, ui.colors, &colors, &s.recording, s.current_step, s.canvas_hover_object,
                           s.explain_hover_object};
    PaneInput pane;
    pane.explanation = explanation ? &*explanation : nullptr;
    pane.step = s.current_step < n ? &s.recording.steps[s.current_step] : nullptr;
    // True on the last step of a truncated recording: with 10 steps, at index 9.
    pane.truncated_end = s.truncated && s.current_step + 1 == n;
    pane.max_steps = s.max_steps;
    pane.show_work = s.show_work;
    pane.has_output = has_output(s.recording, s.current_step);
    if (pane.has_output) pane.output = output_tail(s.recording, s.current_step);
    if (explain_area.w > explain_area.y) {
        if (gui::noting_places())
            gui::note_place("viz-explain", ImVec2(explain_area.x, explain_area.y), ImVec2(explain_area.z, explain_area.w));
        const PaneOutput out = show_explanation_pane(palette, pane, explain_area);
        s.explain_hover_object = out.hovered;
        // The pane has already been painted with the old setting, so the switched work shows from
        // the next frame on.
        if (out.work_clicked) s.show_work = !s.show_work;
    }

    // Comes after everything that can change the current step, so the editor is matched to the
    // step this frame has settled on.
    sync_editor(s, definitions, text_of);
    return result;
}

}  // namespace vandrel
