#include "racket_ui/status.h"

#include "workbench/documents.h"
#include "racket/racket_side.h"
#include "racket_ui/state.h"

namespace vandrel {

namespace {

const Document* active_of(const DocumentSet& docs) {
    if (docs.active_document >= docs.documents.size()) return nullptr;
    return docs.documents[docs.active_document].get();
}


// The document whose pause the status reports: the active one in a debug
// run, else the first one in a debug run, else the active one.
const Document* debug_document(const RacketTools& tools, const DocumentSet& docs) {
    const Document* active = active_of(docs);
    if (active && in_debug_run(tools.state_of(*active))) return active;
    for (const auto& d : docs.documents)
        if (in_debug_run(tools.state_of(*d))) return d.get();
    return active;
}

}  // namespace

RacketStatus racket_status_text(const RacketSide& racket, const RacketTools& tools, const DocumentSet& docs,
                                const Theme& theme) {
    if (racket.racket_missing) return {"Racket not found", theme.error};
    if (racket.scripts && racket.scripts->build_state().kind == BuildState::Kind::Running)
        return {"Preparing Racket tools…", theme.text_muted};
    if (!docs.documents.empty()) {
        if (const Document* dbg = debug_document(tools, docs); dbg && tools.state_of(*dbg).paused) return {"Paused", theme.warning};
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
