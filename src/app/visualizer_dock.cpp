/*
 * Connects the visualizer panel to the active document: it hands the document's state to the
 * drawing code and then acts on the result, which may ask for a repaint or a new run. The id of
 * the document whose player was drawn is kept in visualizer_panel_doc, and
 * clear_undrawn_visualizers uses it to remove the editor marks of the others. That clearing
 * therefore has to come after the panel's drawing in a frame.
 */
#include "app/visualizer_dock.h"

#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "visualizer/state.h"
#include "workbench/document.h"
#include "gui/application.h"
#include "racket_ui/commands.h"
#include "racket_ui/state.h"
#include "racket_ui/language.h"
#include "racket_ui/panel_kit.h"
#include "widgets/widgets.h"
#include "visualizer/panel.h"
#include "visualizer/player.h"

namespace vandrel {

void show_visualizer_panel(Shell& app, RacketTools& tools, gui::Context& ctx, ImVec4 panel_rect) {
    Document* doc = app.active_document();
    std::optional<PanelDoc> panel_doc;
    // While its program runs without a step yet the panel says it is recording.
    std::optional<VisualizerState>* viz = doc ? &tools.visualizers->of(doc->doc_id) : nullptr;
    if (doc) panel_doc = PanelDoc{viz, &doc->definitions, program_running(tools, *doc)};
    // Read before drawing, because the panel's controls can change `playing`; the trace line below
    // needs the change from stopped to playing.
    const bool was_playing = viz && *viz && (*viz)->playing;
    const PanelResult r = draw_visualizer_panel(panel_doc ? &*panel_doc : nullptr,
                                                CanvasFrame{&ctx.input(), &ctx.textures(), &ctx.focus()}, panel_rect,
                                                app.themes.theme);
    tools.visualizers->panel_showed_recording = r.showed_recording;
    if (doc && r.drew_player) app.visualizer_panel_doc = doc->doc_id;
    if (!was_playing && viz && *viz && (*viz)->playing && std::getenv("VANDREL_TRACE"))
        std::fputs("visualizer: playing\n", stderr);
    if (r.repaint_after) {
        // A delay of zero or less means the very next frame.
        if (*r.repaint_after <= 0) ctx.request_repaint();
        else ctx.request_repaint_after(*r.repaint_after);
    }
    // Nothing reads doc or viz after this call, so the command is free to change them.
    if (r.run_visualize) start_visualize(app);
}

void start_visualize(Shell& app) {
    if (app.active_document()) run_racket_command(app, kVisualize);
}

void App::clear_undrawn_visualizers() {
    auto clear = [&](Document& doc) {
        VisualizerState* viz = visualizers.find(doc.doc_id);
        // Documents without visualizer state, or with no step synced to the editor, have nothing
        // to clear.
        if (doc.doc_id == visualizer_panel_doc || !viz || !viz->editor_synced_step) return;
        clear_editor_sync(*viz, doc.definitions);
    };
    for (auto& doc : docs.documents) clear(*doc);
    // Documents are held both in docs and in the projects, so both are walked.
    for (Project& p : projects)
        for (auto& doc : p.documents) clear(*doc);
}

namespace {

void visualizer_body(Shell& shell, gui::Context& ctx, PanelKind) {
    // The visualizer paints textures; a frame without them (a headless one)
    // shows its name only.
    if (ctx.has_textures()) show_visualizer_panel(shell, shell.racket_tools(), ctx, available_rect());
    else empty_state(shell.themes.theme, "\uE97A", "Visualizer", "");
}

}  // namespace

// visualizer_body is local to its namespace block; this row is how the panel code reaches it.
const PanelRow kVisualizerPanelRow{PanelKind::Visualizer, "Visualizer", "\uE97A", visualizer_body};

}  // namespace vandrel
