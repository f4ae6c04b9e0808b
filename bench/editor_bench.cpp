// editor_bench [LINES] [ROUNDS]: one editor pane drawn headless (Dear ImGui
// without a window) over a generated Racket file of LINES lines (100,000 by
// default). Each round types one character in the middle of the text with
// `Buffer::type_text` and measures the CPU time of the next frame: the
// editor's `show` and ImGui's render of the draw lists.
#include <imgui.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config.h"
#include "editor/view.h"
#include "gui/app.h"
#include "gui/fonts.h"
#include "theme.h"

namespace {

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string generated_source(int lines) {
    std::string s = "#lang racket\n";
    for (int i = 1; i < lines; ++i) {
        switch (i % 5) {
            case 0: s += "(define (f" + std::to_string(i) + " x y)\n"; break;
            case 1: s += "  (let ([z (* x y)] [w \"text " + std::to_string(i) + "\"])\n"; break;
            case 2: s += "    ;; a comment about z\n"; break;
            case 3: s += "    (if (> z 10) (list z w 'sym #:key 3.5) (vector z #t #\\a))\n"; break;
            default: s += "    (displayln (string-append w (number->string z)))))\n"; break;
        }
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int lines = argc > 1 ? std::max(std::atoi(argv[1]), 10) : 100'000;
    const int rounds = argc > 2 ? std::max(std::atoi(argv[2]), 1) : 300;

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1480, 940);
    io.IniFilename = nullptr;
    vandrel::gui::install_fonts(vandrel::gui::NerdFontSearch{});

    vandrel::Settings settings;
    vandrel::ThemeState themes;
    themes.theme_catalog = vandrel::load_theme_catalog();
    vandrel::apply_theme(themes, settings);
    const vandrel::editor::EditorParams params{themes.theme, settings, 16.0f, false};

    vandrel::gui::Context ctx;
    auto editor = vandrel::editor::Editor::make(generated_source(lines), vandrel::editor::widget_id("editor", 0));
    editor.focus_request = true;
    const std::uint64_t middle = editor.buffer.line_to_char(static_cast<std::uint64_t>(lines / 2)) + 10;
    editor.buffer.set_selections(vandrel::editor::SelectionSet::single(middle, middle));
    editor.reveal_caret = true;

    double now = 0;
    auto frame = [&] {
        vandrel::gui::prepare_fonts_for_frame();
        now += 1.0 / 60;
        ctx.input().time = now;
        io.DeltaTime = 1.0f / 60;
        ctx.focus().begin_frame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        editor.show(ctx, vandrel::editor::Rect{{0, 0}, {1480, 940}}, params);
        editor.requests.clear();
        ImGui::End();
        ImGui::Render();
    };
    for (int i = 0; i < 10; ++i) frame();  // fonts baked, focus taken, caret revealed

    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(rounds));
    for (int i = 0; i < rounds; ++i) {
        editor.buffer.type_text(i % 2 ? "y" : "x", settings.auto_close_brackets);
        const double start = thread_cpu_seconds();
        frame();
        times.push_back(thread_cpu_seconds() - start);
    }
    const auto worst = std::max_element(times.begin(), times.end()) - times.begin();
    std::printf("slowest round: %lld (%.3f ms)\n", static_cast<long long>(worst), times[static_cast<std::size_t>(worst)] * 1000);
    std::sort(times.begin(), times.end());
    auto ms = [](double s) { return s * 1000; };
    std::printf("editor frame after typing one char, %d lines, %d rounds: median %.3f ms, p90 %.3f ms, max %.3f ms\n",
                lines, rounds, ms(times[times.size() / 2]), ms(times[times.size() * 9 / 10]), ms(times.back()));
    std::printf("(text length %llu chars, visible rows %zu)\n",
                static_cast<unsigned long long>(editor.buffer.len_chars()), editor.row_cache.size());

    vandrel::gui::uninstall_fonts();
    ImGui::DestroyContext();
    return 0;
}
