// terminal_paint_bench [--frames N]: CPU time of one terminal panel frame
// (headless ImGui) for a 200 × 60 screen of coloured text, when nothing
// changed and when every row changed. Prints the median of each.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "gui/application.h"
#include "gui/fonts.h"
#include "headless_frame.h"
#include "settings/theme_catalog.h"
#include "terminal/session.h"

using namespace vandrel;
using namespace vandrel::terminal;
using vandrel::bench::cpu_now;

namespace {

// A screen of 60 rows, each 200 cells of words in changing colours.
std::string screen_text(int variant) {
    // Starts at the top left corner, so each new screen overwrites the previous one in place.
    std::string out = "\x1b[H";
    for (int r = 0; r < 60; ++r) {
        std::string row;
        // `row` collects only the visible characters, so the colour sequences in `out` do not
        // count towards the 200.
        for (int w = 0; static_cast<int>(row.size()) < 200; ++w) {
            // Stays within 31 to 37, the standard foreground colours. Raising `variant` by one
            // changes both the colour and the number of every word: the first goes from "word0" in
            // 31 to "word1" in 32.
            const int colour = 31 + (r + w + variant) % 7;
            const std::string word = "word" + std::to_string((r * 7 + w + variant) % 1000) + " ";
            out += "\x1b[" + std::to_string(colour) + "m" + word;
            row += word;
        }
        // Resets the colour, then erases whatever an earlier screen left to the right of the text.
        out += "\x1b[0m\x1b[K";
        // No line break after the last row, as one at the bottom of the grid would scroll the
        // screen up.
        if (r + 1 < 60) out += "\r\n";
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = bench::frames_arg(argc, argv, 200);

    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    gui::install_fonts(gui::NerdFontSearch{});
    gui::current_fonts()->font(gui::kMonospace, 15);
    gui::current_fonts()->rebuild_if_needed();
    const Theme theme = theme_by_name(load_theme_catalog(), kDefaultThemeName);
    gui::Context ctx;
    // The text on screen comes from `feed` below, not from this program; `start` is not called on
    // the session here.
    auto made = TerminalSession::create("/tmp", PtyProgram{"/bin/sh", {"-c", "sleep 600"}}, "bench", [] {});
    if (!made) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return 1;
    }
    TerminalSession& s = **made;

    ImVec2 size(1000, 600);
    // `size` is captured by reference, so the frame after the resize below uses the new value.
    auto frame = [&] { bench::headless_frame(size, [&] { s.show(ctx, theme, 15); }, /*no_window_padding=*/true); };
    frame();  // measures the cells
    // Room for 200 columns and 60 rows plus the inset on both sides, with one spare pixel against
    // rounding.
    size = ImVec2(200 * s.cell_width + 2 * kTextInsetX + 1, 60 * s.cell_height + 2 * kTextInsetY + 1);
    frame();
    std::printf("grid %u x %u, cell %.1f x %.1f\n", s.grid_cols, s.grid_lines, s.cell_width, s.cell_height);

    auto feed = [&](int variant) {
        std::lock_guard lock(s.term->lock());
        s.parser.advance(*s.term, screen_text(variant));
    };
    // Sorts its own copy and takes the upper middle value, index 100 of 200. It needs at least one
    // sample.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };

    // Laying out the new text happens in this untimed frame, so the loop below measures only
    // repeats of the same screen.
    feed(0);
    frame();
    std::vector<double> unchanged;
    const std::uint64_t built_before = s.rows_built;
    for (int i = 0; i < frames; ++i) {
        const double t0 = cpu_now();
        frame();
        unchanged.push_back(cpu_now() - t0);
    }
    const std::uint64_t built_unchanged = s.rows_built - built_before;

    std::vector<double> changed;
    for (int i = 0; i < frames; ++i) {
        // Variants start at 1 because 0 is already on screen. Feeding comes before the clock is
        // read, so parsing is not counted.
        feed(i + 1);
        const double t0 = cpu_now();
        frame();
        changed.push_back(cpu_now() - t0);
    }
    std::printf("unchanged frame: %.3f ms CPU (rows laid out over %d frames: %llu)\n", median(unchanged) * 1e3,
                frames, static_cast<unsigned long long>(built_unchanged));
    std::printf("every row changed: %.3f ms CPU\n", median(changed) * 1e3);
    made->reset();
    gui::uninstall_fonts();
    ImGui::DestroyContext();
    return 0;
}
