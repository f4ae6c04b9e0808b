#include "racket_ui/doc_state.h"

#include <algorithm>

namespace vandrel {

void remove_marks(editor_view::Editor& editor, MarkKind kind) {
    std::erase_if(editor.marked_ranges, [kind](const Mark& m) { return m.kind == kind; });
}

std::vector<RunEvent> drain_run_events(RunSession& session) {
    std::vector<RunEvent> out;
    while (auto ev = session.events.try_receive()) out.push_back(std::move(*ev));
    return out;
}

}  // namespace vandrel
