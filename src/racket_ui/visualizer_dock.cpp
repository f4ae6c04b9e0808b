/*
 * Draws the Visualizer panel for the active document and acts on what the drawing reports back.
 * visualizer_body is the entry from the panel row; show_visualizer_panel hands the document's
 * state to draw_visualizer_panel, then turns the result into repaint requests and, if asked, a
 * run. The workbench's visualizer_panel_doc links drawing and cleanup: it names the document whose
 * player was drawn, and clear_undrawn_visualizers spares that one.
 */
#include "racket_ui/visualizer_dock.h"

#include <cstdio>
#include <cstdlib>

#include "visualizer/state.h"
#include "workbench/document.h"
#include "workbench/shell.h"
#include "gui/application.h"
#include "racket_ui/commands.h"
#include "racket_ui/state.h"
#include "racket_ui/language.h"
#include "racket_ui/panel_kit.h"
#include "widgets/widgets.h"
#include "visualizer/panel.h"
#include "visualizer/player.h"
#include "workbench/workbench.h"

namespace vandrel {

void show_visualizer_panel(Shell& shell, RacketTools& tools, gui::Context& ctx, ImVec4 panel_rect) {
    Workbench& wb = shell.state();
    Document* doc = wb.active_document();
    std::optional<PanelDoc> panel_doc;
    // While its program runs without a step yet the panel says it is recording.
    std::optional<VisualizerState>* viz = doc ? &tools.visualizers->of(doc->doc_id) : nullptr;
    if (doc) panel_doc = PanelDoc{viz, &doc->definitions, program_running(tools, *doc)};
    // Read before drawing, since the panel works on this same state and may start playback; the
    // trace below reports only that change.
    const bool was_playing = viz && *viz && (*viz)->playing;
    const PanelResult r = draw_visualizer_panel(panel_doc ? &*panel_doc : nullptr,
                                                CanvasFrame{&ctx.input(), &ctx.textures(), &ctx.focus()}, panel_rect,
                                                wb.themes.theme);
    tools.visualizers->panel_showed_recording = r.showed_recording;
    if (doc && r.drew_player) wb.visualizer_panel_doc = doc->doc_id;
    if (!was_playing && viz && *viz && (*viz)->playing && std::getenv("VANDREL_TRACE"))
        std::fputs("visualizer: playing\n", stderr);
    // Zero or less asks for a repaint at once, a positive value for one after that delay, and no
    // value for none.
    if (r.repaint_after) {
        if (*r.repaint_after <= 0) ctx.request_repaint();
        else ctx.request_repaint_after(*r.repaint_after);
    }
    // Comes last, as the command may replace the recording `viz` points to.
    if (r.run_visualize) start_visualize(shell);
}

void start_visualize(Shell& shell) {
    Workbench& wb = shell.state();
    if (wb.active_document()) run_racket_command(shell, kVisualize);
}

// Has to run after the panel had its chance to draw, or visualizer_panel_doc still names the
// document of an earlier pass.
void clear_undrawn_visualizers(Workbench& bench, VisualizerStates& visualizers) {
    auto clear = [&](Document& doc) {
        VisualizerState* viz = visualizers.find(doc.doc_id);
        // Without a synced step there are no highlights to take out, so such documents are left
        // untouched.
        if (doc.doc_id == bench.visualizer_panel_doc || !viz || !viz->editor_synced_step) return;
        clear_editor_sync(*viz, doc.definitions);
    };
    for (auto& doc : bench.docs.documents) clear(*doc);
    for (Project& p : bench.projects)
        for (auto& doc : p.documents) clear(*doc);
}

namespace {

void visualizer_body(Shell& shell, gui::Context& ctx, PanelKind) {
    Workbench& wb = shell.state();
    // The visualizer paints textures; a frame without them (a headless one)
    // shows its name only.
    if (ctx.has_textures()) show_visualizer_panel(shell, shell.racket_tools(), ctx, available_rect());
    else empty_state(wb.themes.theme, "\uE97A", "Visualizer", "");
}

}  // namespace

// A const at namespace scope is local to its source file unless declared extern first, so the
// header's declaration must stay included above.
const PanelRow kVisualizerPanelRow{PanelKind::Visualizer, "Visualizer", "\uE97A", visualizer_body};

}  // namespace vandrel
