#include "workbench/workbench.h"

#include <algorithm>

namespace vandrel {

bool Workbench::holds_document(std::uint64_t doc_id) const {
    if (docs.index_of(doc_id)) return true;
    return std::ranges::any_of(projects, [&](const Project& p) {
        return std::ranges::any_of(p.documents, [&](const auto& d) { return d->doc_id == doc_id; });
    });
}

Document* Workbench::document_anywhere(std::uint64_t doc_id) {
    if (Document* doc = docs.find(doc_id)) return doc;
    for (Project& p : projects)
        for (auto& d : p.documents)
            if (d->doc_id == doc_id) return d.get();
    return nullptr;
}

}  // namespace vandrel
