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
    // frame after it closed the keys go back to whoever had them when it
    // opened: the definitions, the Interactions input, a terminal, a find
    // or Search field; unless the dialog's answer gave them to another
    // widget (a terminal the palette opened keeps what is typed next).
    if (modal.is_open()) {
        if (!modal_was_open_) keys_before_modal_ = context.focus().holder();
        context.focus().clear();
        modal_was_open_ = true;
    } else if (modal_was_open_) {
        modal_was_open_ = false;
        hand_keys_back(context, std::exchange(keys_before_modal_, gui::KeysHolder{}));
    } else {
        follow_hidden_docks(context);
    }
    show_window(*this, context);
    // The keys are never nowhere: when what had them was not drawn (its
    // tab closed, another tab shown in its dock), the editor takes them.
    if (!modal.is_open() && (!context.focus().focused_drawn() || context.focus().field_return_waiting())) {
        context.focus().drop_field_return();
        context.focus().clear();
        if (Document* doc = active_document()) doc->definitions.focus_request = true;
    }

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

void App::hand_keys_back(gui::Context& context, const gui::KeysHolder& holder) {
    // A holder in a hidden dock waits there; the editor has the keys meanwhile.
    if (holder.area != 0 && !dock_shown_target(layout.dock(static_cast<DockSide>(holder.area - 1)))) {
        parked_keys_ = holder;
        parked_keys_at_.reset();
        if (Document* doc = active_document()) {
            doc->definitions.focus_request = true;
            parked_keys_at_ = doc->definitions.id;
        }
        return;
    }
    // Offered, not given: a widget the dialog's answer gave the keys to
    // (a terminal the palette opened) keeps them. One not drawn after all
    // leaves them to the editor (App::ui).
    const Document* doc = active_document();
    // A field is asked for the keys before the widgets draw, so it yields
    // first to whatever the answer asked them for (Go to Line's editor).
    const bool asked_elsewhere =
        search.focus_requested || racket_tools().docs_panel.focus_requested ||
        (doc && (doc->definitions.focus_request || doc->interactions_input.focus_request ||
                 doc->definitions.find.focus_request)) ||
        std::ranges::any_of(terminals, [](const terminal::TerminalTab& t) { return t.session && t.focus_pending; });
    if (holder.field != 0 && asked_elsewhere) return;
    const bool exists =
        holder.field != 0 || (doc && (holder.widget == doc->definitions.id || holder.widget == doc->interactions_input.id)) ||
        (holder.widget && std::ranges::any_of(terminals, [&](const terminal::TerminalTab& t) {
             return t.session && t.session->widget_id == *holder.widget;
         }));
    if (exists) context.focus().give_back(holder);
    // A holder that is gone (its document closed) leaves them to the editor.
    else if (doc && !holder.nobody()) context.focus().offer(doc->definitions.id);
}

void App::follow_hidden_docks(gui::Context& context) {
    gui::Focus& focus = context.focus();
    const gui::KeysHolder now = focus.holder();
    if (!parked_keys_) {
        if (now.area != 0 && !dock_shown_target(layout.dock(static_cast<DockSide>(now.area - 1)))) {
            // A field keeps what was typed before this frame; the editor's
            // taking the focus ends its edit.
            focus.clear();
            hand_keys_back(context, now);
        }
        return;
    }
    // The user put the keys elsewhere meanwhile: they stay there.
    if (now.widget != parked_keys_at_ || now.field != 0) {
        parked_keys_.reset();
        return;
    }
    // Back once the dock is drawn again (its opening may take a frame).
    const gui::KeysHolder parked = *parked_keys_;
    if (!dock_shown_target(layout.dock(static_cast<DockSide>(parked.area - 1))) || !focus.area_drawn(parked.area))
        return;
    parked_keys_.reset();
    focus.clear();
    hand_keys_back(context, parked);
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
