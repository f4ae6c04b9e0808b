// project_search_bench [FOLDER] [ROUNDS]: one project search over the file
// index of FOLDER (default /usr/share/racket/collects), with the page cache
// warm: a query with no hits and one that reaches the 2000-hit cap. The
// search is the one the Search panel runs (`search_candidates` over the
// folder's index joined to its root, files read by `read_searchable_file`).
// Goal: under 80 ms for the query with no hits. Then the search of one open
// 5 MB document (66,000 lines) held in a rope, as the panel repeats it in a
// frame after that document was edited; it should stay well inside a frame
// (16 ms) so typing in it stays smooth. Run by hand.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/rope.h"
#include "projects/workspace.h"
#include "ui/project_search.h"

namespace fs = std::filesystem;
using vandrel::SearchHit;

namespace {

std::vector<fs::path> folder_candidates(const fs::path& root) {
    auto index = std::make_shared<vandrel::IndexCell>();
    auto gen = std::make_shared<vandrel::ScanState>();
    gen->counter = 1;
    vandrel::index_scan(root, index, gen, {}, 1);
    std::vector<fs::path> out;
    out.reserve(index->paths->size());
    for (const fs::path& rel : *index->paths) out.push_back(root / rel);
    return out;
}

std::vector<SearchHit> search(const std::vector<fs::path>& candidates, const std::string& query) {
    return vandrel::search_candidates(
        candidates, query, [](const fs::path&) { return std::optional<std::string>(); },
        vandrel::read_searchable_file);
}

void time_query(const char* what, const std::vector<fs::path>& candidates, const std::string& query, int rounds) {
    search(candidates, query);  // warms the page cache
    double best = 1e9, total = 0;
    std::vector<SearchHit> hits;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        hits = search(candidates, query);
        const std::chrono::duration<double, std::milli> dt = std::chrono::steady_clock::now() - t0;
        best = std::min(best, dt.count());
        total += dt.count();
    }
    std::set<fs::path> files;
    for (const SearchHit& h : hits) files.insert(h.path);
    std::printf("%-34s best %8.2f ms  mean %8.2f ms  (%zu hits in %zu files)\n", what, best, total / rounds,
                hits.size(), files.size());
}

void time_open_document(int rounds) {
    std::string text = "#lang racket\n";
    for (int i = 0; text.size() < 5'000'000; ++i)
        text += "(define (value-" + std::to_string(i) + " x) (+ x " + std::to_string(i) + ")) ; step\n";
    text += "(define zebra 1)\n";
    const vandrel::Rope rope = vandrel::Rope::from_utf8(text);
    const fs::path path = "/bench/open.rkt";
    const fs::path one[] = {path};
    double best = 1e9, total = 0;
    std::size_t hits = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        hits = vandrel::search_candidates(
                   one, "zebra", [&](const fs::path&) { return std::optional<std::string>(rope.to_utf8()); },
                   [](const fs::path&) { return std::optional<std::string>(); })
                   .size();
        const std::chrono::duration<double, std::milli> dt = std::chrono::steady_clock::now() - t0;
        best = std::min(best, dt.count());
        total += dt.count();
    }
    std::printf("%-34s best %8.2f ms  mean %8.2f ms  (%zu hits, %.1f MB)\n", "open 5 MB document (\"zebra\")", best,
                total / rounds, hits, static_cast<double>(text.size()) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = argc > 1 ? argv[1] : "/usr/share/racket/collects";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const std::vector<fs::path> candidates = folder_candidates(root);
    std::uintmax_t bytes = 0, searched = 0;
    for (const fs::path& p : candidates)
        if (vandrel::searchable_extension(p)) {
            ++searched;
            std::error_code ec;
            const auto n = fs::file_size(p, ec);
            if (!ec) bytes += n;
        }
    std::printf("%s: %zu indexed files, %ju searchable (%.1f MB)\n", root.c_str(), candidates.size(), searched,
                static_cast<double>(bytes) / 1e6);
    time_query("no hits (\"qzxjv-nowhere\")", candidates, "qzxjv-nowhere", rounds);
    time_query("2000-hit cap (\"define\")", candidates, "define", rounds);
    time_query("2000-hit cap, capitals (\"DEFINE\")", candidates, "DEFINE", rounds);
    time_open_document(rounds);
    return 0;
}
