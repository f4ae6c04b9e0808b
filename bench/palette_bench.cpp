// palette_bench [ROUNDS [QUERY...]]: the cost of one key in Go to File: the shown Files
// results ranked over 7,300 and 200,000 generated relative paths and the
// files under /usr/share/racket, for a one-letter, a one-word and a two-word
// query; beside it, what each frame cost when the index was copied and every
// match ranked. Then queries typed a letter at a time: each key and the slowest.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/commands.h"
#include "workbench/commands.h"
#include "projects/workspace.h"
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

// Milliseconds of `f`, best and median of `rounds`.
template <class F>
std::pair<double, double> timed(int rounds, F f) {
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

void measure(const char* name, const std::vector<fs::path>& index, const char* query, int rounds) {
    PaletteSources src;
    src.commands = command_table();
    src.root = fs::path("/proj");
    src.file_index = index;
    const FuzzyTexts texts = index_texts(index);  // as the scan publishes them
    src.file_texts = &texts;
    PaletteState state = PaletteState::open(PaletteMode::Files, query);
    const PaletteQuery q = parse_palette_query(state);
    std::size_t results = 0;
    // A key now: the shown rows ranked once over the index read in place;
    // the frames after it reuse them until the query or the index changes.
    const auto [key_best, key_median] = timed(rounds, [&] { results = palette_results(state, q, src).size(); });
    // As every frame was before: the index copied out from under its lock,
    // then every match ranked in full.
    std::size_t matched = 0;
    const auto [old_best, old_median] = timed(rounds, [&] {
        std::vector<fs::path> copy = index;
        std::vector<std::string_view> texts(copy.size());
        for (std::size_t i = 0; i < copy.size(); ++i) texts[i] = copy[i].native();
        matched = rank_candidates(state, q.text, texts.size(), [&](std::size_t i) { return texts[i]; }).size();
    });
    std::printf("%-18s %7zu paths  query %-12s  %2zu rows of %6zu matches  one key: best %7.2f ms, median %7.2f ms"
                "   (copy + full ranking, as each frame did: best %7.2f, median %7.2f)\n",
                name, index.size(), ("\"" + std::string(query) + "\"").c_str(), results, matched, key_best, key_median,
                old_best, old_median);
}

// The query typed a letter at a time, each key searching the hits of the
// one before, as the palette does: for each key, its median and slowest
// over the rounds, and the slowest key of each round (median and worst).
void measure_typed(const char* name, const std::vector<fs::path>& index, const char* query, int rounds) {
    PaletteSources src;
    src.commands = command_table();
    src.root = fs::path("/proj");
    src.file_index = index;
    const FuzzyTexts texts = index_texts(index);
    src.file_texts = &texts;
    const std::string full = query;
    std::vector<std::vector<double>> per_key(full.size());
    std::vector<double> slowest;
    for (int r = 0; r < rounds; ++r) {
        PaletteFileHits previous;
        bool have_previous = false;
        double worst = 0;
        for (std::size_t n = 1; n <= full.size(); ++n) {
            PaletteState state = PaletteState::open(PaletteMode::Files, full.substr(0, n));
            const PaletteQuery q = parse_palette_query(state);
            PaletteFileHits hits;
            src.previous_hits = have_previous ? &previous : nullptr;
            src.hits = &hits;
            const auto t0 = std::chrono::steady_clock::now();
            palette_results(state, q, src);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            per_key[n - 1].push_back(ms);
            worst = std::max(worst, ms);
            previous = std::move(hits);
            have_previous = true;
        }
        slowest.push_back(worst);
    }
    std::sort(slowest.begin(), slowest.end());
    std::printf("%-18s %7zu paths  typed %-12s  slowest key: median %7.2f ms, worst %7.2f ms\n", name, index.size(),
                ("\"" + full + "\"").c_str(), slowest[slowest.size() / 2], slowest.back());
    for (std::size_t n = 1; n <= full.size(); ++n) {
        std::vector<double>& ms = per_key[n - 1];
        std::sort(ms.begin(), ms.end());
        std::printf("    key %-12s  median %7.2f ms, slowest %7.2f ms\n", ("\"" + full.substr(0, n) + "\"").c_str(),
                    ms[ms.size() / 2], ms.back());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    install_program_tables();
    const std::vector<fs::path> small = generated(7300);
    const std::vector<fs::path> big = generated(200000);
    // Queries after the rounds: only those, typed, over the generated paths
    // (for a profile of one sequence).
    if (argc > 2) {
        for (int i = 2; i < argc; ++i) {
            measure_typed("generated", small, argv[i], rounds);
            measure_typed("generated", big, argv[i], rounds);
        }
        return 0;
    }
    const std::vector<fs::path> racket = listed("/usr/share/racket");
    // What the scan adds to publish an index: its texts packed for searching.
    for (const std::vector<fs::path>* index : {&small, &big}) {
        std::size_t bytes = 0;
        const auto [best, median] = timed(rounds, [&] { bytes += index_texts(*index).bytes.size(); });
        if (bytes == 0) std::printf("(empty)\n");
        std::printf("%-18s %7zu paths  packed for searching once per scan: best %7.2f ms, median %7.2f ms\n",
                    "generated", index->size(), best, median);
    }
    for (const char* q : {"m", "main", "util main"}) {
        measure("generated", small, q, rounds);
        measure("generated", big, q, rounds);
        measure("/usr/share/racket", racket, q, rounds);
    }
    for (const char* q : {"m", "main", "util main", "scrbl pict"}) {
        measure_typed("generated", small, q, rounds);
        measure_typed("generated", big, q, rounds);
    }
}
