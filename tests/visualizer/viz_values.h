// Small builders of visualizer records for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "racket/protocol_viz.h"
#include "visualizer/phrases.h"

namespace vandrel::test {

// Builds protocol records by hand, so that tests can state a recording's objects and steps in a
// few words. The value builders return a VizRef that either points to an object by id or carries a
// printed text and its kind, and these go into the cells, structs and steps made further down. An
// id is not checked here, so a reference may name an object that does not exist.
inline VizRef ref(std::uint64_t id) { return VizRef{VizRef::Object{id}}; }
inline VizRef prim(std::string v, std::string k) { return VizRef{VizRef::Prim{std::move(v), std::move(k)}}; }
inline VizRef num(long long n) { return prim(std::to_string(n), "num"); }
inline VizRef fn(std::string name) { return prim(std::move(name), "fn"); }
inline VizRef empty_list() { return prim("'()", "empty"); }
inline VizRef false_value() { return prim("#false", "bool"); }

// Either part may be nullopt, which stands for a part that was not recorded and differs from an
// empty list.
inline VizObject cons(std::uint64_t id, std::optional<VizRef> first, std::optional<VizRef> rest) {
    VizObject o;
    o.id = id;
    o.k = "cons";
    o.first = std::move(first);
    o.rest = std::move(rest);
    return o;
}

inline VizObject strukt(std::uint64_t id, std::optional<std::string> name,
                        std::vector<std::pair<std::string, VizRef>> fields) {
    VizObject o;
    o.id = id;
    o.k = "struct";
    o.name = std::move(name);
    o.fields = std::move(fields);
    return o;
}

inline VizStep make_step(std::string kind, std::size_t depth = 0) {
    VizStep s;
    s.kind = std::move(kind);
    // Depth counts identical placeholder frames; the default of 0 leaves the step without any.
    for (std::size_t i = 0; i < depth; ++i) s.frames.push_back(VizFrame{"f", {}, false, 0, 0, 0, {}});
    return s;
}

// "[T:words][N:name]…" with one letter per kind.
inline std::string show(const ExplainLine& line) {
    // The segment kind's numeric value is the index, so the letters must stay in the order of that
    // enum and cover each of its values.
    static constexpr const char* kLetters = "TNCWVOA";
    std::string out;
    for (const ExplainSegment& s : line)
        out += std::string("[") + kLetters[static_cast<int>(s.kind)] + ":" + segment_text(s) + "]";
    return out;
}

}  // namespace vandrel::test
