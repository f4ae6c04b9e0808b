// The heavy visualizer step the layout and canvas benchmarks share: 40 live
// frames and 300 objects reachable from them (a cons list of 100 cells, a
// chain of 100 linked structs, 100 plain objects and vectors).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "visualizer/recording.h"

namespace vandrel::bench {

// Builds a recording with a single step whose object graph is fixed, so that separate runs and
// benchmarks measure the same input. Objects refer to each other by id through viz_ref, and
// numbers are carried as text by viz_num. Ids are split into ranges by kind, and the globals and
// frames are chosen so that together they reach the whole of 1..300.
inline VizRef viz_ref(std::uint64_t id) { return VizRef{VizRef::Object{id}}; }
inline VizRef viz_num(long long n) { return VizRef{VizRef::Prim{std::to_string(n), "num"}}; }

inline VizRecording heavy_recording() {
    VizStep step;
    step.kind = "call";
    step.name = "walk";
    // Cons cells 1..100, struct nodes 101..200 (sent deepest first), others 201..300.
    for (std::uint64_t i = 1; i <= 100; ++i) {
        VizObject c;
        c.id = i;
        c.k = "cons";
        c.first = viz_num(static_cast<long long>(i));
        // Cell 100 closes the list with '() instead of pointing at 101, which is the first struct.
        c.rest = i < 100 ? viz_ref(i + 1) : VizRef{VizRef::Prim{"'()", "empty"}};
        step.objects.push_back(c);
    }
    for (std::uint64_t i = 200; i >= 101; --i) {
        VizObject s;
        s.id = i;
        s.k = "struct";
        s.name = "node";
        s.fields = {{"value", viz_num(static_cast<long long>(i))},
                    {"next", i < 200 ? viz_ref(i + 1) : VizRef{VizRef::Prim{"#false", "bool"}}}};
        step.objects.push_back(s);
    }
    for (std::uint64_t i = 201; i <= 300; ++i) {
        VizObject o;
        o.id = i;
        if (i % 2 == 0) {
            o.k = "other";
            o.text = "#<procedure:helper-" + std::to_string(i) + ">";
        } else {
            o.k = "vector";
            // The 50 vectors (odd ids 201 to 299) all point at cell 1, so they share one target.
            o.items = {viz_num(1), viz_num(22), viz_num(333), viz_ref(1)};
        }
        step.objects.push_back(o);
    }
    step.globals = {{"lst", viz_ref(1)}, {"tree", viz_ref(101)}, {"walk", VizRef{VizRef::Prim{"walk", "fn"}}}};
    // The frames below reach 201..280 only, so these twenty globals are what makes 281..300
    // reachable.
    for (std::uint64_t i = 281; i <= 300; ++i) step.globals.emplace_back("g" + std::to_string(i), viz_ref(i));
    for (std::uint64_t f = 0; f < 40; ++f) {
        VizFrame frame;
        frame.name = "walk";
        frame.nargs = 2;
        // With f from 0 to 39, item covers 201..240 and acc 241..280, without overlap.
        frame.vars = {{"n", viz_num(static_cast<long long>(f))}, {"item", viz_ref(201 + f)}, {"acc", viz_ref(241 + f)}};
        step.frames.push_back(frame);
    }
    VizRecording r;
    r.set_source("(walk 0 lst tree)");
    r.push_step(std::move(step));
    return r;
}

}  // namespace vandrel::bench
