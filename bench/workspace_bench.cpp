// workspace_bench [FOLDER]: the index scan of a folder (default
// /usr/share/racket/collects: file count and seconds), and Workspace::open
// plus the first visible_rows on a folder holding `loop -> ..` and `root -> /`.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "projects/workspace.h"

using namespace vandrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? argv[1] : "/usr/share/racket/collects";
    {
        auto index = std::make_shared<IndexCell>();
        auto gen = std::make_shared<ScanState>();
        gen->counter = 1;
        const auto t0 = Clock::now();
        index_scan(folder, index, gen, {}, 1);
        const double s = seconds_since(t0);
        std::printf("index scan of %s: %zu files in %.3f s\n", folder.c_str(), index->paths->size(), s);
    }
    char tmpl[] = "/tmp/vandrel-workspace-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path root = tmpl;
    std::ofstream(root / "main.rkt") << "#lang racket\n";
    fs::create_symlink("..", root / "loop");
    fs::create_symlink("/", root / "root");
    {
        const auto t0 = Clock::now();
        auto ws = Workspace::open(root, {});
        const std::size_t rows = ws->visible_rows().size();
        const double s = seconds_since(t0);
        std::printf("open + first visible_rows on loop -> .. and root -> /: %zu rows in %.3f s\n", rows, s);
        // Let the scan finish so the process ends with nothing running.
        while (scan_thread_count().alive > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
