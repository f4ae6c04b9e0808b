#include "racket_ui/state.h"

#include <algorithm>

#include "workbench/shell.h"

namespace vandrel {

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
