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
#include <vector>

#include "viz_fixtures.h"
#include "visualizer/layout.h"

namespace {

using namespace vandrel;
using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const VizRecording recording = bench::heavy_recording();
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
