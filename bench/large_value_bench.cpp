// large_value_bench [SIZE...]: how long a large last value takes to show,
// against `racket` printing it.
//
// For each size (characters; default 1000000 2000000 8000000) and each of
// (make-string SIZE #\A) and (make-bytes SIZE 65) as a program's last value:
// - racket: `racket FILE` with its output to /dev/null, start included;
// - value: a warm runner (spawn_runner, 4 s to load its tooling, as the spare
//   runner does) from the run request to the decoded "value" event;
// - first frame: the Interactions transcript (headless ImGui, 460 × 700,
//   scrolled to its end) drawing the value the first time, laid out;
// - next frame: the frame after it, what the window pays while it shows it.
// Goal: value + first frame within 3 × racket.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "bench_backends.h"
#include "headless_frame.h"
#include "gui/application.h"
#include "racket/transport.h"
#include "racket_ui/interactions.h"
#include "racket_ui/transcript.h"
#include "settings/theme_catalog.h"

extern char** environ;

namespace {

using namespace vandrel;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// `racket FILE` with standard output to /dev/null: wall milliseconds, or a
// negative number when it fails.
double time_racket(const std::string& racket, const std::string& file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(racket.c_str()), const_cast<char*>(file.c_str()), nullptr};
    const auto t0 = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, racket.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return ms_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
    if (sizes.empty()) sizes = {1'000'000, 2'000'000, 8'000'000};

    bench::TempCache cache;
    auto env = bench::install_backends(cache);
    if (!env) return 1;
    const std::string racket = (*env)->racket.string();

    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    gui::install_fonts(gui::NerdFontSearch{});
    gui::Context ctx;
    const Theme theme = theme_by_name({}, kDefaultThemeName);
    const gui::FontId font{std::string(gui::kMonospace), 14};

    std::printf("%-32s %10s %10s %12s %11s %8s\n", "program's last value", "racket ms", "value ms", "1st frame ms",
                "next frame", "ratio");
    for (const long size : sizes) {
        for (const char* form : {"(make-string %ld #\\A)", "(make-bytes %ld 65)"}) {
            char expr[64];
            std::snprintf(expr, sizeof expr, form, size);
            const std::string source = std::string("#lang racket/base\n") + expr + "\n";
            const std::string file = (cache.path / "value.rkt").string();
            std::ofstream(file) << source;
            const double racket_ms = time_racket(racket, file);

            auto spawned = spawn_runner(**env);
            if (!spawned) {
                std::fprintf(stderr, "spawn failed: %s\n", spawned.error().text().c_str());
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::seconds(4));
            RunnerCommand::Run request;
            request.source = source;
            const auto t0 = Clock::now();
            if (auto w = write_runner_request(spawned->backend, RunnerCommand{request}); !w) {
                std::fprintf(stderr, "write failed: %s\n", w.error().text().c_str());
                return 1;
            }
            std::optional<RunEvent::Value> value;
            while (auto e = spawned->receiver.receive_for(std::chrono::seconds(600))) {
                if (auto* v = std::get_if<RunEvent::Value>(&e->event)) {
                    value = std::move(*v);
                    break;
                }
                if (std::holds_alternative<RunEvent::Terminated>(e->event)) break;
            }
            const double value_ms = ms_since(t0);
            if (!value) {
                std::fprintf(stderr, "no value for %s\n", expr);
                return 1;
            }

            // The entry the run events make of a value of text segments.
            std::vector<TranscriptEntry> transcript;
            bool dirty = false;
            std::vector<ValuePart> parts;
            for (const Segment& s : value->segments)
                if (const auto* t = std::get_if<Segment::Text>(&s.form)) parts.push_back(ValuePart{ValuePart::Text{t->text}});
            transcript_push(transcript, dirty, TranscriptEntry{TranscriptEntry::Rich{std::move(parts)}});
            auto frame = [&] {
                const auto f0 = Clock::now();
                bench::headless_frame(ImVec2(500, 760), [&] {
                    ImGui::BeginChild("transcript", ImVec2(460, 700), false);
                    TranscriptResults results;
                    show_transcript(ctx, transcript, std::nullopt, theme, font, results);
                    ImGui::SetScrollHereY(1.0f);
                    ImGui::EndChild();
                });
                return ms_since(f0);
            };
            const double first_ms = frame();
            double next_ms = 0;
            for (int i = 0; i < 5; ++i) next_ms = std::max(next_ms, frame());
            std::printf("%-32s %10.0f %10.0f %12.0f %11.2f %8.2f\n", expr, racket_ms, value_ms, first_ms, next_ms,
                        (value_ms + first_ms) / racket_ms);
            std::fflush(stdout);
        }
    }
    gui::uninstall_fonts();
    ImGui::DestroyContext();
    return 0;
}
