// interactions_bench [--frames N]: the CPU time of one frame of the
// Interactions transcript (headless ImGui, a 460 × 700 scroll area scrolled
// to its end) holding 3,000 entries, one of them a 400,000-byte output of
// 20,000 lines. The first frame lays everything out; the figure that counts
// is the steady frame after it. Then the frame of an output of some 2,000
// lines that grows by a line every frame.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "headless_frame.h"
#include "gui/application.h"
#include "racket_ui/interactions.h"
#include "racket_ui/transcript.h"
#include "settings/theme_catalog.h"

int main(int argc, char** argv) {
    using namespace vandrel;
    const int frames = bench::frames_arg(argc, argv, 200);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    gui::install_fonts(gui::NerdFontSearch{});
    gui::Context ctx;
    const Theme theme = theme_by_name({}, kDefaultThemeName);
    const gui::FontId font{std::string(gui::kMonospace), 14};

    std::vector<TranscriptEntry> transcript;
    bool dirty = false;
    // 20,000 lines of 20 bytes: "output line 0000042\n".
    std::string big;
    big.reserve(400'000);
    for (int i = 0; i < 20'000; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "output line %07d\n", i);
        big += line;
    }
    for (int i = 0; i < 2999; ++i) {
        if (i == 1500) transcript_push(transcript, dirty, TranscriptEntry::output(big, OutputStream::Out));
        switch (i % 3) {
            case 0: transcript_push(transcript, dirty, TranscriptEntry{TranscriptEntry::Input{"(f " + std::to_string(i) + ")"}}); break;
            case 1: transcript_push(transcript, dirty, TranscriptEntry{TranscriptEntry::Rich{{ValuePart{ValuePart::Text{std::to_string(i * 7)}}}}}); break;
            default: transcript_push(transcript, dirty, TranscriptEntry::notice("note " + std::to_string(i))); break;
        }
    }
    std::printf("entries %zu, output %zu bytes, %zu lines\n", transcript.size(), big.size(),
                static_cast<std::size_t>(std::count(big.begin(), big.end(), '\n')));

    auto frame = [&](bool to_end) {
        bench::headless_frame(ImVec2(500, 760), [&] {
            ImGui::BeginChild("transcript", ImVec2(460, 700), false);
            TranscriptResults results;
            show_transcript(ctx, transcript, std::nullopt, theme, font, results);
            if (to_end) ImGui::SetScrollHereY(1.0f);
            ImGui::EndChild();
        });
    };
    std::vector<double> ms;
    for (int i = 0; i < 3; ++i) {
        const double t0 = bench::thread_cpu_now();
        frame(true);
        std::printf("warm-up frame %d: %.3f ms\n", i, (bench::thread_cpu_now() - t0) * 1000);
    }
    for (int i = 0; i < frames; ++i) {
        const double t0 = bench::thread_cpu_now();
        frame(false);
        ms.push_back((bench::thread_cpu_now() - t0) * 1000);
    }
    bench::print_frame_spread("transcript frame at the end", ms);
    // The big output itself in view: scrolled to the middle.
    ms.clear();
    for (int i = 0; i < frames; ++i) {
        const double t0 = bench::thread_cpu_now();
        bench::headless_frame(ImVec2(500, 760), [&] {
            ImGui::BeginChild("transcript", ImVec2(460, 700), false);
            TranscriptResults results;
            show_transcript(ctx, transcript, std::nullopt, theme, font, results);
            ImGui::SetScrollY(ImGui::GetScrollMaxY() / 2);
            ImGui::EndChild();
        });
        ms.push_back((bench::thread_cpu_now() - t0) * 1000);
    }
    bench::print_frame_spread("transcript frame in the big output", ms);

    // An output that grows by one line a frame, as a printing loop makes it,
    // from 2,000 to 2,000 + N lines (whole: under the 3,000 shown lines).
    std::vector<TranscriptEntry> growing;
    bool growing_dirty = false;
    std::string start;
    for (int i = 0; i < 2000; ++i) start += "printed line " + std::to_string(i) + " of the loop\n";
    transcript_push(growing, growing_dirty, TranscriptEntry::output(start, OutputStream::Out));
    auto growing_frame = [&] {
        bench::headless_frame(ImVec2(500, 760), [&] {
            ImGui::BeginChild("growing", ImVec2(460, 700), false);
            TranscriptResults results;
            show_transcript(ctx, growing, std::nullopt, theme, font, results);
            ImGui::SetScrollHereY(1.0f);
            ImGui::EndChild();
        });
    };
    growing_frame();
    ms.clear();
    for (int i = 0; i < frames; ++i) {
        const std::string line = "printed line " + std::to_string(2000 + i) + " of the loop\n";
        const double t0 = bench::thread_cpu_now();
        transcript_push(growing, growing_dirty, TranscriptEntry::output(line, OutputStream::Out));
        growing_frame();
        ms.push_back((bench::thread_cpu_now() - t0) * 1000);
    }
    bench::print_frame_spread("frame of an output growing a line a frame", ms);
    gui::uninstall_fonts();
    ImGui::DestroyContext();
    return 0;
}
