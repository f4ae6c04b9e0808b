// palette_bench [ROUNDS]: the per-frame cost of building and ranking the
// Files results (the palette rebuilds them every frame it is open) for
// 100,000 generated relative paths and for the files under
// /usr/share/racket, with a one-word and a two-word query.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "workbench/commands.h"
#include "ui/palette.h"

namespace fs = std::filesystem;
using namespace vandrel;

namespace {

std::vector<fs::path> generated(std::size_t n) {
    static const char* const words[] = {"src",    "lib",   "test",  "main",  "util",   "core", "private", "scribblings",
                                        "racket", "draw",  "gui",   "net",   "syntax", "data", "collects",  "compiled",
                                        "json",   "parse", "render", "pict", "planet", "info", "docs",      "examples"};
    std::mt19937 rng(7);
    std::vector<fs::path> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::string p;
        const int depth = 1 + static_cast<int>(rng() % 5);
        for (int d = 0; d < depth; ++d) p += std::string(words[rng() % 24]) + "/";
        p += std::string(words[rng() % 24]) + "-" + std::to_string(i) + (rng() % 3 ? ".rkt" : ".scrbl");
        out.emplace_back(p);
    }
    return out;
}

std::vector<fs::path> listed(const fs::path& root) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec)) out.push_back(it->path().lexically_relative(root));
    return out;
}

void measure(const char* name, const std::vector<fs::path>& index, const char* query, int rounds) {
    PaletteSources src;
    src.commands = command_table();
    src.root = fs::path("/proj");
    src.file_index = index;
    PaletteState state = PaletteState::open(PaletteMode::Files, query);
    const PaletteQuery q = parse_palette_query(state);
    std::size_t results = 0;
    double best = 1e9, total = 0, copy_best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        // A frame copies the index out from under its lock first.
        std::vector<fs::path> copy = index;
        copy_best = std::min(copy_best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        src.file_index = copy;
        results = palette_results(state, q, src).size();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, ms);
        total += ms;
    }
    // The same without the copy, for the matcher's and the ranking's share.
    double match_best = 1e9;
    src.file_index = index;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        results = palette_results(state, q, src).size();
        match_best = std::min(match_best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::printf("%-18s %7zu paths  query %-12s  %2zu results  best %6.2f ms (index copy %5.2f, without copy %5.2f)  mean %6.2f ms\n",
                name, index.size(), ("\"" + std::string(query) + "\"").c_str(), results, best, copy_best, match_best,
                total / rounds);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::vector<fs::path> big = generated(100000);
    const std::vector<fs::path> racket = listed("/usr/share/racket");
    for (const char* q : {"main", "util main"}) {
        measure("generated", big, q, rounds);
        measure("/usr/share/racket", racket, q, rounds);
    }
}
