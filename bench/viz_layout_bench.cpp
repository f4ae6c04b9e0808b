// viz_layout_bench [ROUNDS]
//
// `layout_snapshot` of one heavy step: 40 live frames and 300 objects
// reachable from them (a cons list of 100 cells, a chain of 100 linked
// structs, 100 plain objects and vectors). Prints min, median and max per
// call. Goal: under 1 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "visualizer/layout.h"

namespace {

using namespace vandrel;
using Clock = std::chrono::steady_clock;

VizRef ref(std::uint64_t id) { return VizRef{VizRef::Object{id}}; }
VizRef num(long long n) { return VizRef{VizRef::Prim{std::to_string(n), "num"}}; }

VizRecording heavy_recording() {
    VizStep step;
    step.kind = "call";
    step.name = "walk";
    // Cons cells 1..100, struct nodes 101..200 (sent deepest first), others 201..300.
    for (std::uint64_t i = 1; i <= 100; ++i) {
        VizObject c;
        c.id = i;
        c.k = "cons";
        c.first = num(static_cast<long long>(i));
        c.rest = i < 100 ? ref(i + 1) : VizRef{VizRef::Prim{"'()", "empty"}};
        step.objects.push_back(c);
    }
    for (std::uint64_t i = 200; i >= 101; --i) {
        VizObject s;
        s.id = i;
        s.k = "struct";
        s.name = "node";
        s.fields = {{"value", num(static_cast<long long>(i))},
                    {"next", i < 200 ? ref(i + 1) : VizRef{VizRef::Prim{"#false", "bool"}}}};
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
            o.items = {num(1), num(22), num(333), ref(1)};
        }
        step.objects.push_back(o);
    }
    step.globals = {{"lst", ref(1)}, {"tree", ref(101)}, {"walk", VizRef{VizRef::Prim{"walk", "fn"}}}};
    for (std::uint64_t i = 281; i <= 300; ++i) step.globals.emplace_back("g" + std::to_string(i), ref(i));
    for (std::uint64_t f = 0; f < 40; ++f) {
        VizFrame frame;
        frame.name = "walk";
        frame.nargs = 2;
        frame.vars = {{"n", num(static_cast<long long>(f))}, {"item", ref(201 + f)}, {"acc", ref(241 + f)}};
        step.frames.push_back(frame);
    }
    VizRecording r;
    r.set_source("(walk 0 lst tree)");
    r.push_step(std::move(step));
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const VizRecording recording = heavy_recording();
    const SnapshotLayout check = layout_snapshot(recording, 0, 8.1f);
    std::printf("cards %zu, boxes %zu\n", check.cards.size(), check.boxes.size());
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        const SnapshotLayout layout = layout_snapshot(recording, 0, 8.1f);
        const auto end = Clock::now();
        if (layout.cards.empty()) return 1;
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("layout_snapshot: min %.3f ms, median %.3f ms, max %.3f ms (%d rounds)\n", ms.front(),
                ms[ms.size() / 2], ms.back(), rounds);
    return 0;
}
