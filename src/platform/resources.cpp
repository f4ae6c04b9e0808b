/*
 * Looks up embedded files by scanning a table up to its null name; results point into the embedded
 * data and copy none of it.
 */
#include "platform/resources.h"

#include <algorithm>

namespace vandrel::resources {

std::span<const unsigned char> find(std::string_view name) {
    for (const detail::Entry* e = detail::kEntries; e->name; ++e)
        if (name == e->name) return {e->begin, static_cast<size_t>(e->end - e->begin)};
    return {};
}

std::string_view text(std::string_view name) {
    auto bytes = find(name);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::vector<Resource> with_prefix(std::string_view prefix) {
    std::vector<Resource> out;
    for (const detail::Entry* e = detail::kEntries; e->name; ++e) {
        std::string_view n = e->name;
        if (n.starts_with(prefix))
            out.push_back({n, {e->begin, static_cast<size_t>(e->end - e->begin)}});
    }
    // Callers get name order whatever the table's order. An empty prefix matches every entry, and
    // no match gives an empty vector.
    std::sort(out.begin(), out.end(), [](const Resource& a, const Resource& b) { return a.name < b.name; });
    return out;
}

}  // namespace vandrel::resources
