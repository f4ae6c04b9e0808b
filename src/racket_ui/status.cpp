/*
 * Turns the shared Racket side, the per-document tool states and the document set into one short
 * text with a theme colour. The checks run from window-wide trouble, through the debugged document
 * and the active one, down to the plain version, and the first that holds returns. Nothing is
 * changed: the const `state_of` gives an empty state for a document without one.
 */
#include "racket_ui/status.h"

#include "workbench/documents.h"
#include "racket/racket_side.h"
#include "racket_ui/panels/debugger.h"
#include "racket_ui/state.h"

namespace vandrel {

namespace {

const Document* active_of(const DocumentSet& docs) {
    // The index can lie past the end, as 0 does in an empty set; callers then get null.
    if (docs.active_document >= docs.documents.size()) return nullptr;
    return docs.documents[docs.active_document].get();
}


}  // namespace

RacketStatus racket_status_text(const RacketSide& racket, const RacketTools& tools, const DocumentSet& docs,
                                const Theme& theme) {
    if (racket.racket_missing) return {"Racket not found", theme.error};
    if (racket.scripts && racket.scripts->build_state().kind == BuildState::Kind::Running)
        return {"Preparing Racket tools…", theme.text_muted};
    if (!docs.documents.empty()) {
        // The pause the Debugger panel shows.
        const std::size_t dbg = debugger_document(tools, docs);
        // An index past the end means no document to debug.
        if (dbg < docs.documents.size() && tools.state_of(*docs.documents[dbg]).paused) return {"Paused", theme.warning};
    }
    if (const Document* a = active_of(docs)) {
        const RacketDocState& state = tools.state_of(*a);
        if (state.memory_limit_pause) return {"Paused: memory limit", theme.warning};
        if (state.input_wanted) return {"Waiting for input", theme.info};
        if (state.running) return {"Running…", theme.success};
    }
    if (racket.language_server && racket.language_server->start_failure())
        return {"Racket server stopped", theme.error};
    if (racket.racket_version) return {"Racket " + *racket.racket_version, theme.text_muted};
    return {"", theme.text_muted};
}

}  // namespace vandrel
