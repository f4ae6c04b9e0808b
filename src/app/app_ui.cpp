// The second per-frame pass (everything the window shows) and the rest of
// the toolkit's application interface.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>
#include <system_error>
#include <utility>

#include "app/app.h"

#include "automation/automation.h"
#include "app/app_modals.h"
#include "app/app_palette.h"
#include "app/app_window.h"
#include "startup/renderer.h"
#include "app/shortcut_pass.h"
#include "ui/toast_view.h"
#include "gui/fonts.h"
#include "gui/visuals.h"
#include "racket_ui/panels/stepper.h"
#include "racket_ui/visualizer_dock.h"
#include "settings/config.h"
#include "settings/session.h"
#include "terminal/session.h"
#include "visualizer/state.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the renderer was handed last frame, read before this frame's windows
// draw: the draw lists of the windows shown then (each still holds its
// meshes until the window begins again) and the background and foreground
// lists. Draw calls are the draw commands; ImGui counts no shapes, so the
// layers with the most vertices stand for them.
struct PaintStats {
    int draw_calls = 0, vertices = 0, triangles = 0;
    std::vector<std::pair<int, std::string>> layers;  // (vertices, window name), most first
};

PaintStats previous_frame_paint() {
    PaintStats stats;
    auto add = [&stats](const ImDrawList* list, const char* name) {
        if (!list || list->CmdBuffer.Size == 0) return;
        int calls = 0;
        for (const ImDrawCmd& cmd : list->CmdBuffer) calls += cmd.ElemCount > 0 || cmd.UserCallback != nullptr;
        if (calls == 0) return;
        stats.draw_calls += calls;
        stats.vertices += list->VtxBuffer.Size;
        stats.triangles += list->IdxBuffer.Size / 3;
        if (name) stats.layers.emplace_back(list->VtxBuffer.Size, name);
    };
    const ImGuiContext& g = *GImGui;
    const auto* vp = static_cast<const ImGuiViewportP*>(g.Viewports[0]);
    if (vp->DrawListsLastFrame[0] == g.FrameCount - 1) add(vp->DrawLists[0], nullptr);
    for (const ImGuiWindow* w : g.Windows)
        if (w->WasActive && !w->Hidden) add(w->DrawList, w->Name);
    if (vp->DrawListsLastFrame[1] == g.FrameCount - 1) add(vp->DrawLists[1], nullptr);
    std::stable_sort(stats.layers.begin(), stats.layers.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    return stats;
}

void print_paint_line(const PaintStats& stats) {
    std::string most;
    for (std::size_t i = 0; i < stats.layers.size() && i < 3; ++i) {
        if (i) most += ", ";
        most += stats.layers[i].second + " " + std::to_string(stats.layers[i].first);
    }
    std::fprintf(stderr, "paint: %d draw calls, %d vertices, %d triangles | most shapes: %s\n", stats.draw_calls,
                 stats.vertices, stats.triangles, most.c_str());
}

// Who has the keyboard for the shortcut pass: a terminal, the active
// document's definitions editor or Interactions input, or none of them.
ShortcutFocus shortcut_focus(App& app, gui::Context& context) {
    if (app.terminal_has_focus()) return ShortcutFocus::Terminal;
    const Document* doc = app.active_document();
    if (doc && context.focus().has(doc->definitions.id)) return ShortcutFocus::Editor;
    if (doc && context.focus().has(doc->interactions_input.id)) return ShortcutFocus::Interactions;
    return ShortcutFocus::Other;
}

}  // namespace

void App::ui(gui::Context& context, gui::FrameInfo& frame) {
    // The frame's time and number, for the developer statistics.
    const double started = steady_seconds();
    ++frame_counter;
    visualizer_panel_doc.reset();
    stepper_highlight_doc.reset();
    // Taken before any window of this frame begins and clears its list.
    std::optional<PaintStats> paint;
    if (frame_stats && frame_stats_mode_ == "paint" && frame_counter % 60 == 0) paint = previous_frame_paint();

    // A theme previewed by a palette that another modal replaced (the
    // window's close question) goes with its palette.
    end_theme_preview_unless_shown(*this);
    // The widget style follows the theme and the UI font size.
    gui::update_theme_visuals(themes.visuals_key, themes.theme, settings.ui_font_size);
    gui::take_scroll_bar_pointer();

    // The keys change hands when a question comes or goes, whatever opened
    // it since the last frame's keys: a command, an answer, the window's
    // close request or a signal (opened by the logic pass, before this one).
    if (modal.serial != modal_keys_) {
        held_keys_.hand_over();
        modal_keys_ = modal.serial;
    }
    // A key held while the keys changed hands repeats for nobody.
    if (const int dropped = held_keys_.filter(context.input()); dropped > 0 && std::getenv("VANDREL_TRACE"))
        std::fprintf(stderr, "keys: %d repeats of a key held from before dropped\n", dropped);
    const std::optional<std::uint64_t> doc_at_start =
        active_document() ? std::optional(active_document()->doc_id) : std::nullopt;

    // Shortcuts, only with no modal open.
    if (!modal.is_open()) {
        const ShortcutFocus focus = shortcut_focus(*this, context);
        for (Command c : take_shortcut_commands(context.input(), focus)) execute_command(*this, c);
    }

    // The window. While a modal is open the editor keeps no keyboard
    // focus, so keys meant for the dialog never type into the text. In the
    // frame after it closed the keys go back where they were when it
    // opened: the Interactions input or a terminal, else the definitions;
    // unless the dialog's answer gave them to a widget drawn before the
    // editor (the docks are): a terminal the palette opened keeps what is
    // typed next, and the palette's Escape asks for the definitions.
    std::optional<std::uint64_t> offered_to;
    if (modal.is_open()) {
        if (!modal_was_open_) keys_before_modal_ = context.focus().focused();
        context.focus().clear();
        modal_was_open_ = true;
    } else if (modal_was_open_) {
        modal_was_open_ = false;
        const std::optional<gui::WidgetId> before = std::exchange(keys_before_modal_, std::nullopt);
        const bool to_terminal = before && std::ranges::any_of(terminals, [&](const terminal::TerminalTab& t) {
                                     return t.session && t.session->widget_id == *before;
                                 });
        if (to_terminal) {
            context.focus().offer(*before);
        } else if (Document* doc = active_document()) {
            (before == doc->interactions_input.id ? doc->interactions_input : doc->definitions).focus_offer = true;
            offered_to = doc->doc_id;
        }
    }
    show_window(*this, context);
    // An offer is for this frame alone; an editor not drawn in it lets it go.
    if (offered_to)
        if (Document* doc = docs.find(*offered_to)) doc->definitions.focus_offer = doc->interactions_input.focus_offer = false;

    // The modal dialog; one it opened or closed hands the keys over in the next frame.
    show_modals(*this, context);
    // The keys changed hands: the document that had them closed.
    if (doc_at_start && !docs.find(*doc_at_start)) held_keys_.hand_over();
    clear_undrawn_visualizers(*this, visualizers);
    clear_undrawn_stepper_highlights(*this, racket_tools());

    // Toasts, over everything.
    show_toasts(toasts, themes.theme, context);
    context.set_terminal_clipboard_chords(!modal.is_open() && terminal_has_focus());

    // Files dragged over the window.
    if (context.input().files_hovering) draw_drop_overlay(themes.theme);

    // Dropped files.
    for (const std::string& dropped : context.input().dropped_files()) open_file_or_folder(fs::path(dropped));

    // Tooltips show once the pointer has rested, with a frame asked for then.
    if (auto wait = gui::hold_tooltips_until_still(tooltip_rest, context.time())) context.request_repaint_after(*wait);
    tooltip_drawn = gui::tooltip_shown();
    gui::paint_popup_shadows();
    gui::paint_scroll_bars();

    // Developer statistics.
    if (!frame_stats) return;
    const float fill = gui::atlas_fill_ratio();
    FrameSample sample;
    sample.start = started;
    sample.end = steady_seconds();
    sample.ui_seconds = sample.end - started;
    sample.cpu_seconds = frame.cpu_usage.value_or(0.0f);
    sample.scroll_events = context.input().wheel_event_count();
    sample.atlas_fill = fill;
    if (auto line = frame_stats->add(sample)) std::fprintf(stderr, "%s\n", line->c_str());
    if (paint) print_paint_line(*paint);
    if (frame_stats_mode_ == "causes")
        for (const std::string& cause : context.repaint_causes()) std::fprintf(stderr, "repaint cause: %s\n", cause.c_str());
    if (frame_stats_mode_ == "continuous") context.request_repaint();
    // A driver that types through the window system times each keystroke to
    // the end of the frame that took it (bench/big_file_typing).
    if (frame_stats_mode_ == "keys" && std::ranges::any_of(context.input().events, [](const gui::Event& e) {
            return e.kind == gui::EventKind::Text;
        }))
        std::fprintf(stderr, "typed text drawn: ui %s\n", format_duration(sample.ui_seconds).c_str());
}

void App::save() {
    // Changes held while settings.json did not read are written once the
    // user mends it, without waiting for another change, and at quit.
    if (settings_changes_held()) (void)settings.save();
    if (automation) return;
    std::string text = session_snapshot().to_json();
    write_session_file(text);
    last_session_json = std::move(text);
}

void App::on_exit() {
    // A ready update is installed (and started, on a restart); otherwise a restart relaunches this program.
    const bool started = install_update_on_quit(updater, restart_requested);
    if (!started && restart_requested) relaunch_self();
}

std::array<float, 4> App::clear_color() const {
    const StraightRgba c = to_straight_rgba(UiColors::from_theme(themes.theme).window_fill);
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

void App::raw_input_hook(gui::Context& context, gui::Input& raw) {
    if (automation) run_automation_hook(automation, *this, context, raw);
}

}  // namespace vandrel
