#include "racket_ui/state.h"

#include <algorithm>

#include "gui/repaint.h"
#include "racket/racket_side.h"
#include "workbench/racket_start.h"
#include "workbench/shell.h"
#include "workbench/workbench.h"

namespace vandrel {

bool start_racket_after_first_frame(Workbench& wb) {
    // Starting Racket (finding it, writing the backend programs, starting
    // the server and a spare runner), when the program did not start it
    // before the window, waits until the first frame is on screen.
    if (!wb.racket.racket_started && wb.frame_counter == 0) {
        gui::request_repaint();
        return false;
    }
    ensure_racket(wb.racket, wb.settings, wb.toasts, [] { gui::request_repaint(); });
    watch_spare_runner(wb.racket);
    return true;
}

const RacketDocState& RacketTools::state_of(std::uint64_t doc_id) const {
    static const RacketDocState none;
    auto it = docs.find(doc_id);
    return it == docs.end() ? none : it->second;
}

void RacketTools::forget_closed(const std::function<bool(std::uint64_t doc_id)>& open) {
    std::erase_if(docs, [&](const auto& entry) { return !open(entry.first); });
}

RacketDocState& doc_state(Shell& shell, const Document& doc) { return shell.racket_tools().state_of(doc); }
const RacketDocState& doc_state(const Shell& shell, const Document& doc) { return shell.racket_tools().state_of(doc); }

}  // namespace vandrel
