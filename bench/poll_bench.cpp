// poll_bench [--docs N] [--lines L] [--rounds R]: CPU time of one frame's
// `poll_backends` with N open documents of L generated lines each (50 and
// 2,000 by default) and nothing waiting: no server reply, no run, no
// stepper, no check due. A temporary configuration folder is used.
#include <imgui.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "racket_ui/poll.h"
#include "headless_frame.h"

namespace {

std::string generated_source(int lines) {
    std::string s = "#lang racket\n";
    for (int i = 1; i < lines; ++i)
        s += i % 2 ? "(define (f" + std::to_string(i) + " x) (* x x))\n" : "  ;; a comment\n";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int docs = 50, lines = 2000, rounds = 2000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--docs") == 0) docs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--lines") == 0) lines = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    }
    char tmpl[] = "/tmp/vandrel-poll-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::filesystem::path config = std::filesystem::path(tmpl) / "config";
    std::filesystem::create_directories(config);
    std::ofstream(config / "settings.json") << R"({"restore_session": false, "check_for_updates": false})";
    std::ofstream(config / "last-version") << "1.0.0-beta.11";
    setenv("VANDREL_CONFIG_DIR", config.c_str(), 1);
    ImGui::CreateContext();
    {
        vandrel::gui::Context ctx;
        vandrel::AppHooks hooks;
        hooks.start_racket = [] {};
        hooks.start_updater = [](bool) { return vandrel::Updater{}; };
        vandrel::App app(ctx, {}, std::move(hooks));
        const std::string text = generated_source(lines);
        for (int i = 0; i < docs; ++i) vandrel::add_document(app.docs, std::nullopt, text);
        // Settle: every version seen, the checks that the opening scheduled started (no server: nothing sent).
        ctx.input().time = 0;
        vandrel::poll_backends(app, app.racket_tools(), ctx);
        ctx.input().time = 10;
        vandrel::poll_backends(app, app.racket_tools(), ctx);

        std::vector<double> times;
        times.reserve(static_cast<std::size_t>(rounds));
        for (int r = 0; r < rounds; ++r) {
            ctx.input().time = 10 + r / 60.0;
            const double t0 = vandrel::bench::thread_cpu_now();
            vandrel::poll_backends(app, app.racket_tools(), ctx);
            times.push_back(vandrel::bench::thread_cpu_now() - t0);
        }
        std::sort(times.begin(), times.end());
        double sum = 0;
        for (double t : times) sum += t;
        std::printf("poll_backends, %d documents of %d lines, %d frames: mean %.4f ms, median %.4f ms, p99 %.4f ms\n",
                    docs, lines, rounds, 1000 * sum / times.size(), 1000 * times[times.size() / 2],
                    1000 * times[times.size() * 99 / 100]);
    }
    ImGui::DestroyContext();
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return 0;
}
