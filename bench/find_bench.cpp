// find_bench [ROUNDS]: wall time of the find bar's search (PCRE2 with match
// and depth limits) on a runaway pattern and on large texts. Run by hand.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor/find_bar.h"

using vandrel::editor::FindOptions;
using vandrel::editor::search_text;

namespace {

// Times the find bar's search on a pattern that backtracks heavily and on 10 MB of generated text.
// Each case keeps its shortest round, as other work on the machine can only add time, and prints
// the match count of its last round.
template <class F>
void time_it(const char* what, int rounds, F&& f) {
    double best = 1e9;
    std::size_t n = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        n = f();
        const std::chrono::duration<double, std::milli> dt = std::chrono::steady_clock::now() - t0;
        if (dt.count() < best) best = dt.count();
    }
    std::printf("%-58s %9.2f ms  (%zu matches)\n", what, best, n);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is no number reads as 0 and becomes one round, so a time is always measured.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    // The closing 'b' makes '$' fail after each of the exponentially many ways to split the run of
    // 'a'.
    const std::string runaway = std::string(100000, 'a') + "b";
    time_it("(a+)+$ over 100,000 'a' and a 'b' (gives up at the limit)", rounds,
            [&] { return search_text(runaway, "(a+)+$", FindOptions{.regex = true}).matches.size(); });

    // A line is 72 bytes, as λ takes two, so the loop stops at 138,889 lines; 'acc' stands three
    // times in each, far beyond 100,000.
    std::string source;
    while (source.size() < 10'000'000) source += "(define (loop-λ n acc) (if (zero? n) acc (loop-λ (- n 1) (+ acc n))))\n";
    time_it("literal 'acc' in 10 MB of Racket (stops at 100,000)", rounds,
            [&] { return search_text(source, "acc", FindOptions{}).matches.size(); });
    time_it("literal 'nowhere' in 10 MB (no match)", rounds,
            [&] { return search_text(source, "nowhere", FindOptions{}).matches.size(); });
    // Four matches a line; the 'n' inside 'define' is no whole word.
    time_it("whole word 'n' in 10 MB (stops at 100,000)", rounds,
            [&] { return search_text(source, "n", FindOptions{.whole_word = true}).matches.size(); });
    time_it("regex '\\(zero\\? \\w+\\)' case-sensitive in 10 MB", rounds, [&] {
        return search_text(source, "\\(zero\\? \\w+\\)", FindOptions{.match_case = true, .regex = true}).matches.size();
    });
    return 0;
}
