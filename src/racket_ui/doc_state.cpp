/*
 * Erases editor marks in place, by kind or by owner, and empties a run's event channel.
 */
#include "racket_ui/doc_state.h"

#include <algorithm>

namespace vandrel {

void remove_marks(editor_view::Editor& editor, MarkKind kind) {
    std::erase_if(editor.marked_ranges, [kind](const Mark& m) { return m.kind == kind; });
}

void remove_pause_marks(const std::vector<std::unique_ptr<Document>>& documents, std::uint64_t owner) {
    // The owner's marks may sit in other tabs, so each document is searched.
    for (const auto& d : documents)
        std::erase_if(d->definitions.marked_ranges,
                      [owner](const Mark& m) { return m.kind == MarkKind::PausePos && m.owner == owner; });
}

std::vector<RunEvent> drain_run_events(RunSession& session) {
    // Received events leave the channel, so the caller must handle all of them.
    std::vector<RunEvent> out;
    while (auto ev = session.events.try_receive()) out.push_back(std::move(*ev));
    return out;
}

}  // namespace vandrel
