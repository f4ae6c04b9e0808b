// editor_bench [--lines N] [--rounds R] [--decorations] [--first TEXT]: one editor pane drawn headless (Dear
// ImGui without a window) over a generated Racket file of N lines (100,000 by
// default). Each round types one character in the middle of the text with
// `Buffer::type_text` and measures the CPU time of the keystroke itself and of
// the next frame (the editor's `show` and ImGui's render of the draw lists).
// The first keystroke is reported apart: it is the one that pays for any
// structure the editor builds lazily; --first gives what it types (a space
// splits a token, so the token list grows). With --decorations the file carries
// 10,000 problems, 10,000 marked ranges and 10,000 line notes, as after a
// check, a coverage run and a visualizer step over a large program. With
// --long-line MB the text is one line of MB megabytes, typed into at its end
// (the peak resident set is printed too).
#include <imgui.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "settings/config.h"
#include "editor_view/view.h"
#include "gui/application.h"
#include "gui/fonts.h"
#include "settings/theme_catalog.h"
#include "headless_frame.h"

namespace {

using vandrel::CharCount;
using vandrel::CharPos;
using vandrel::LineIndex;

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

struct Options {
    int lines = 100'000;
    int rounds = 300;
    bool decorations = false;
    int long_line_mb = 0;  // a one-line text of this many megabytes instead
    std::string first = "x";
};

std::string long_line(int megabytes) {
    std::string s;
    const std::size_t size = static_cast<std::size_t>(megabytes) << 20;
    s.reserve(size + 8);
    while (s.size() < size) s += "(x 1) ";
    return s;
}

// 10,000 of each decoration spread evenly over the text, of every kind.
void add_decorations(vandrel::editor_view::Editor& e) {
    constexpr std::uint64_t kCount = 10'000;
    const std::uint64_t n = e.buffer.len_lines();
    for (std::uint64_t i = 0; i < kCount; ++i) {
        const std::uint64_t line = i * n / kCount;
        const CharPos s = e.buffer.line_to_char(LineIndex(line)), end = e.buffer.line_end(LineIndex(line));
        e.problems.push_back({.shown_since = std::nullopt, .message = "problem " + std::to_string(i), .range = {s, std::max(end, s + CharCount{1})},
                              .severity = i % 2 ? vandrel::editor::Severity::Warning : vandrel::editor::Severity::Error,
                              .origin = i % 3 == 0 ? vandrel::editor::ProblemOrigin::Run : vandrel::editor::ProblemOrigin::CheckSyntax});
        e.marked_ranges.push_back({.range = {s + CharCount{2}, end + CharCount{40}}, .kind = static_cast<vandrel::editor::MarkKind>(i % 6)});
        e.line_notes.push_back({.text = "= " + std::to_string(i), .pos = end.value, .kind = static_cast<std::uint8_t>(i % 2)});
    }
}

Options parse_options(int argc, char** argv) {
    Options o;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--lines") == 0 && has_value) {
            o.lines = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--rounds") == 0 && has_value) {
            o.rounds = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--long-line") == 0 && has_value) {
            o.long_line_mb = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--first") == 0 && has_value) {
            o.first = argv[++i];
        } else if (std::strcmp(argv[i], "--decorations") == 0) {
            o.decorations = true;
        } else if (positional == 0) {  // the older form: editor_bench [LINES] [ROUNDS]
            o.lines = std::atoi(argv[i]);
            ++positional;
        } else {
            o.rounds = std::atoi(argv[i]);
        }
    }
    o.lines = std::max(o.lines, 10);
    o.rounds = std::max(o.rounds, 1);
    return o;
}

struct Summary {
    double median, p90, p95, max;
};

Summary summarise(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2] * 1000, times[times.size() * 9 / 10] * 1000, times[times.size() * 19 / 20] * 1000,
            times.back() * 1000};
}

}  // namespace

int main(int argc, char** argv) {
    const Options opt = parse_options(argc, argv);
    const int lines = opt.lines;
    const int rounds = opt.rounds;

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1480, 940);
    io.IniFilename = nullptr;
    vandrel::gui::install_fonts(vandrel::gui::NerdFontSearch{});

    vandrel::Settings settings;
    vandrel::ThemeState themes;
    themes.theme_catalog = vandrel::load_theme_catalog();
    vandrel::apply_theme(themes, settings);
    const vandrel::editor_view::EditorParams params{themes.theme, settings, 16.0f, false};

    vandrel::gui::Context ctx;
    const double load_start = vandrel::bench::thread_cpu_now();
    auto editor = vandrel::editor_view::Editor::make(opt.long_line_mb ? long_line(opt.long_line_mb) : generated_source(lines),
                                                vandrel::editor_view::widget_id("editor", 0));
    const double load_time = vandrel::bench::thread_cpu_now() - load_start;
    if (opt.decorations) add_decorations(editor);
    editor.focus_request = true;
    const CharPos middle = opt.long_line_mb ? editor.buffer.end_pos()
                                            : editor.buffer.line_to_char(LineIndex(static_cast<std::uint64_t>(lines / 2))) + CharCount{10};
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
        editor.show(ctx, vandrel::editor_view::Rect{{0, 0}, {1480, 940}}, params);
        editor.requests.clear();
        ImGui::End();
        ImGui::Render();
    };
    for (int i = 0; i < 10; ++i) frame();  // fonts baked, focus taken, caret revealed

    std::vector<double> key_times, frame_times;
    key_times.reserve(static_cast<std::size_t>(rounds));
    frame_times.reserve(static_cast<std::size_t>(rounds));
    double first_key = 0, first_frame = 0;
    for (int i = 0; i <= rounds; ++i) {
        const double key_start = vandrel::bench::thread_cpu_now();
        editor.buffer.type_text(i == 0 ? opt.first : i % 2 ? "y" : "x", settings.auto_close_brackets);
        const double start = vandrel::bench::thread_cpu_now();
        frame();
        const double end = vandrel::bench::thread_cpu_now();
        if (i == 0) {
            first_key = start - key_start;
            first_frame = end - start;
            continue;
        }
        key_times.push_back(start - key_start);
        frame_times.push_back(end - start);
    }
    const Summary key = summarise(key_times), fr = summarise(frame_times);
    if (opt.long_line_mb) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("one line of %d MB, typed into at its end; peak resident set %.0f MB\n", opt.long_line_mb,
                    static_cast<double>(usage.ru_maxrss) / 1024);
    }
    std::printf("%d lines (%llu chars), load %.1f ms%s\n", opt.long_line_mb ? 1 : lines,
                static_cast<unsigned long long>(editor.buffer.len_chars().value), load_time * 1000,
                opt.decorations ? ", with 10,000 problems, marked ranges and line notes" : "");
    std::printf("first keystroke: %.3f ms, first frame after it: %.3f ms\n", first_key * 1000, first_frame * 1000);
    std::printf("keystroke, %d rounds: median %.3f ms, p90 %.3f ms, p95 %.3f ms, max %.3f ms\n", rounds, key.median,
                key.p90, key.p95, key.max);
    std::printf("frame after typing one char, %d rounds: median %.3f ms, p90 %.3f ms, p95 %.3f ms, max %.3f ms\n", rounds,
                fr.median, fr.p90, fr.p95, fr.max);

    vandrel::gui::uninstall_fonts();
    ImGui::DestroyContext();
    return 0;
}
