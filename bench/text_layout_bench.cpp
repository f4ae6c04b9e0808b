// Text layout cost of one editor frame: 60 visible lines of about 100
// characters of highlighted Racket, laid out into reused galleys and painted
// onto a draw list, on a headless ImGui context with the embedded fonts.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "gui/fonts.h"
#include "editor_view/snippet.h"
#include "settings/theme_catalog.h"
#include "gui/text_layout.h"

namespace {

using namespace vandrel;

// Three benchmarks time separate stages of the same 60 lines: highlighting text into a layout job,
// laying the job out into a galley, and painting the galley. They take their input from one shared
// Setup, built on first use before the timed loop, so context and font work is not measured. One
// iteration covers all 60 lines, which makes a reported time the cost per frame, not per line.
constexpr int kLines = 60;

struct Setup {
    Setup() {
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        gui::install_fonts(gui::NerdFontSearch{});
        gui::current_fonts()->font(gui::kMonospace, 14);
        gui::current_fonts()->rebuild_if_needed();
        theme = theme_by_name({}, kDefaultThemeName);
        for (int i = 0; i < kLines; ++i) {
            std::string line = "  (define (handler-" + std::to_string(i) +
                               " request) (let ([x (vector-ref request 2)]) (string-append \"id: \" x)))  ; note";
            lines.push_back(line);
            jobs.push_back(editor_view::highlight_snippet(line, theme, gui::FontId{std::string(gui::kMonospace), 14}, {}, Color{}));
        }
        galleys.resize(kLines);
    }
    Theme theme;
    std::vector<std::string> lines;
    std::vector<gui::LayoutJob> jobs;
    std::vector<gui::Galley> galleys;
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_LayoutVisibleLines(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) gui::layout(s.jobs[i], s.galleys[i]);
        benchmark::DoNotOptimize(s.galleys.back().width);
    }
    std::size_t chars = 0;
    for (const auto& j : s.jobs) chars += j.text.size();
    // A plain counter without a rate flag: the byte total of one frame's text is shown as it is.
    state.counters["chars/frame"] = static_cast<double>(chars);
}
BENCHMARK(BM_LayoutVisibleLines);

void BM_PaintVisibleLines(benchmark::State& state) {
    Setup& s = setup();
    // Laid out before the loop, so that only painting is timed and the benchmark also works when
    // it is the only one selected.
    for (int i = 0; i < kLines; ++i) gui::layout(s.jobs[i], s.galleys[i]);
    ImDrawList list(ImGui::GetDrawListSharedData());
    for (auto _ : state) {
        // Without the reset, vertices would pile up from one iteration to the next. It empties the
        // clip stack too, hence the push each time.
        list._ResetForNewFrame();
        list.PushClipRect(ImVec2(0, 0), ImVec2(4000, 4000));
        for (int i = 0; i < kLines; ++i) gui::paint_galley(&list, ImVec2(10, 10.0f + 18.0f * i), s.galleys[i], rgb(200, 200, 200));
        benchmark::DoNotOptimize(list.VtxBuffer.Size);
    }
}
BENCHMARK(BM_PaintVisibleLines);

void BM_HighlightSnippetLines(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state)
        for (int i = 0; i < kLines; ++i)
            benchmark::DoNotOptimize(
                editor_view::highlight_snippet(s.lines[i], s.theme, gui::FontId{std::string(gui::kMonospace), 14}, {}, Color{}));
}
BENCHMARK(BM_HighlightSnippetLines);

}  // namespace

BENCHMARK_MAIN();
