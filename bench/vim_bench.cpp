// vim_bench [LINES]: wall time of each huge-count vim case on a generated
// Racket text of LINES lines (default 10,000). Each case should stay under
// a second; run by hand, never part of the test suite.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/vim/state.h"

using namespace vandrel::editor;

namespace {

// Generates a text, then runs each case against its own fresh buffer and vim state, so that no
// case sees edits left by another. A case has two key strings: the first prepares the buffer
// untimed, the second is timed. Both go through the same feed lambda, which also plays the host's
// part by storing clipboard effects and offering them back through the context.
std::string make_text(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += (i % 5 == 0) ? "(define (f" + std::to_string(i) + " x)\n" : "  (+ x " + std::to_string(i) + "))\n";
    return text;
}

struct Case {
    const char* name;
    const char* setup;
    const char* keys;
};

}  // namespace

int main(int argc, char** argv) {
    const int lines = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const std::string text = make_text(lines);
    // The count 99999999999 is too large for 32 bits, and the case with a count on both d and w
    // has a product of about 1e22, past 64 bits too. The Ctrl-A case first types 2^63 - 1, so
    // adding one has no room in an i64.
    const std::vector<Case> cases = {
        {"99999999999p", "yl", "99999999999p"},
        {"99999999999.", "x", "99999999999."},
        {"qa@a@aq@a", "", "qa@a@aq@a"},
        {"99999999999w", "", "99999999999w"},
        {"99999999999x", "", "99999999999x"},
        {"99999999999d99999999999w", "", "99999999999d99999999999w"},
        {"Ctrl-A on the largest i64", "O9223372036854775807\x1b", "\x01"},
        {"99999999999 Ctrl-F", "", "99999999999\x06"},
        {"'a after dG", "Gmagg", "dG'a`a"},
    };
    std::printf("%d lines, %zu chars\n", lines, text.size());
    for (const Case& c : cases) {
        Buffer buffer = Buffer::from_text(text);
        VimState state;
        VimContext ctx;
        std::optional<std::string> clipboard;
        // Captured by reference, so a read returns what the last SetClipboard effect stored, and
        // nullopt before the first one.
        ctx.read_clipboard = [&] { return clipboard; };
        ctx.last_visible_line = 40;
        auto feed = [&](const char* keys) {
            for (const char32_t k : vim_parse_key_notation(keys))
                for (const VimEffect& e : vim_key(state, buffer, ctx, k))
                    if (e.kind == VimEffect::Kind::SetClipboard) clipboard = e.text;
        };
        feed(c.setup);
        const auto t0 = std::chrono::steady_clock::now();
        feed(c.keys);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%-28s %10.1f ms  (replayed keys %llu, %llu chars left)\n", c.name, ms,
                    static_cast<unsigned long long>(state.replayed_keys),
                    static_cast<unsigned long long>(buffer.len_chars().value));
    }
    return 0;
}
