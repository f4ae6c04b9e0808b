// server_bench [ROUNDS]
// server_bench --wxme [ROUNDS]   (needs a DISPLAY, e.g. under xvfb-run)
//
// The language server's warm round trips, through the app's own path: the
// programs are installed and compiled by the installer (into a temporary
// cache folder) and requests go through LanguageServer.
//   1. check syntax of three collects files of about 1,000 lines each, against
//      `show-content` of drracket/check-syntax on the same files in a warm
//      racket process this bench starts itself (the ratio should stay at or
//      below 1.15);
//   2. "docs-search" for "map" (goal: under 100 ms).
// Each figure is the median of ROUNDS (default 7) timed rounds after two
// untimed ones.
// With --wxme: a generated WXME file of about 1 MB with 20 images, written
// by wxme-write, then read by "wxme-read": cold (the first request of a
// fresh server) and warm (goal: under 1 s).
#include <csignal>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_backends.h"
#include "platform/png.h"
#include "platform/subprocess.h"
#include "racket/server.h"

namespace {

using namespace vandrel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Prints one median in milliseconds per file argument, one per line.
constexpr const char* kReference = R"(#lang racket/base
(require drracket/check-syntax racket/list)
(define args (vector->list (current-command-line-arguments)))
(define rounds (string->number (car args)))
(for ([file (in-list (cdr args))])
  (for ([i 2]) (show-content file))
  (define times
    (for/list ([i rounds])
      (define start (current-inexact-milliseconds))
      (show-content file)
      (- (current-inexact-milliseconds) start)))
  (printf "~a\n" (list-ref (sort times <) (quotient rounds 2))))
)";

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median round trip of `request`; negative when a reply failed.
double time_request(LanguageServer& server, const ServerRequest& request, int rounds) {
    std::vector<double> ms;
    for (int i = 0; i < rounds + 2; ++i) {
        auto start = Clock::now();
        auto reply = server.wait_response(server.send(request), std::chrono::minutes(2));
        auto end = Clock::now();
        if (!reply || !*reply) {
            std::fprintf(stderr, "request failed: %s\n", reply ? reply->error().c_str() : "no reply");
            return -1;
        }
        if (i >= 2) ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    return median(ms);
}

int run(int rounds) {
    bench::TempCache cache;
    auto env = bench::install_backends(cache);
    if (!env) return 1;
    const fs::path racket = (*env)->racket;

    const fs::path collects = fs::path(racket.parent_path()).parent_path() / "share/racket/collects";
    std::vector<fs::path> files;
    for (const char* rel : {"racket/list.rkt", "file/gunzip.rkt", "file/private/glob.rkt"}) {
        fs::path p = fs::exists(collects / rel) ? collects / rel : fs::path("/usr/share/racket/collects") / rel;
        if (!fs::exists(p)) {
            std::fprintf(stderr, "missing %s\n", p.c_str());
            return 1;
        }
        files.push_back(p);
    }

    const fs::path script = cache.path / "reference.rkt";
    std::ofstream(script) << kReference;
    std::vector<std::string> argv{racket.string(), script.string(), std::to_string(rounds)};
    for (const auto& f : files) argv.push_back(f.string());
    CaptureOptions options;
    options.timeout = std::chrono::minutes(10);
    auto reference = run_capture(argv, options);
    if (!reference || reference->exit_code != 0) {
        std::fprintf(stderr, "the reference run failed\n");
        return 1;
    }
    std::vector<double> reference_ms;
    std::istringstream lines(reference->out);
    for (double v; lines >> v;) reference_ms.push_back(v);
    if (reference_ms.size() != files.size()) {
        std::fprintf(stderr, "unexpected reference output: %s\n", reference->out.c_str());
        return 1;
    }

    auto server = LanguageServer::create(*env);
    if (!server) {
        std::fprintf(stderr, "server start failed: %s\n", server.error().text().c_str());
        return 1;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        ServerRequest request{ServerRequest::CheckSyntax{files[i].string(), read_text(files[i]), 0, {}}};
        double ms = time_request(*server, request, rounds);
        if (ms < 0) return 1;
        std::printf("check syntax %-28s server %7.1f ms  show-content %7.1f ms  ratio %.2f\n",
                    files[i].filename().c_str(), ms, reference_ms[i], ms / reference_ms[i]);
    }
    double search = time_request(*server, ServerRequest{ServerRequest::DocsSearch{"map", 50}}, rounds);
    if (search < 0) return 1;
    std::printf("docs-search \"map\": %.1f ms\n", search);
    return 0;
}

// About 600 kB of program text with 20 image placeholders spread through it,
// and 20 different 64 × 64 PNGs: a WXME file of about 1 MB.
std::pair<std::string, Images> wxme_content() {
    std::string text = "#lang racket/base\n";
    Images images;
    for (int i = 0; text.size() < 600'000; ++i) {
        text += "(define (function-" + std::to_string(i) + " x) (list x \"some text here\" 42))\n";
        if (i % 500 == 499 && images.size() < 20) {
            const char32_t code = kFirstImagePlaceholder + static_cast<char32_t>(images.size());
            std::vector<std::uint8_t> rgba(64 * 64 * 4);
            for (std::size_t p = 0; p < rgba.size(); ++p) rgba[p] = static_cast<std::uint8_t>((p * 7 + i) % 251);
            images[std::to_string(static_cast<std::uint32_t>(code))] = *encode_png_base64(std::move(rgba), 64, 64)->png_base64;
            text += "(define picture-" + std::to_string(images.size()) + " ";
            // U+F0000.. in UTF-8: four bytes.
            text += static_cast<char>(0xF0 | (code >> 18));
            text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
            text += ")\n";
        }
    }
    return {text, images};
}

int run_wxme(int rounds) {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "--wxme writes its file through racket/gui/base: give it a DISPLAY (xvfb-run)\n");
        return 1;
    }
    bench::TempCache cache;
    auto env = bench::install_backends(cache);
    if (!env) return 1;
    const fs::path file = cache.path / "big-wxme.rkt";
    {
        auto writer = LanguageServer::create(*env);
        if (!writer) {
            std::fprintf(stderr, "server start failed: %s\n", writer.error().text().c_str());
            return 1;
        }
        auto [text, images] = wxme_content();
        auto written = writer->wait_response(
            writer->send(ServerRequest{ServerRequest::WxmeWrite{file.string(), std::move(text), std::move(images)}}),
            std::chrono::minutes(5));
        if (!written || !*written) {
            std::fprintf(stderr, "wxme-write failed: %s\n", written ? written->error().c_str() : "no reply");
            return 1;
        }
    }
    std::printf("file: %.2f MB\n", static_cast<double>(fs::file_size(file)) / 1e6);

    auto server = LanguageServer::create(*env);
    if (!server) {
        std::fprintf(stderr, "server start failed: %s\n", server.error().text().c_str());
        return 1;
    }
    const ServerRequest read{ServerRequest::WxmeRead{file.string()}};
    auto start = Clock::now();
    auto first = server->wait_response(server->send(read), std::chrono::minutes(5));
    auto end = Clock::now();
    if (!first || !*first) {
        std::fprintf(stderr, "wxme-read failed: %s\n", first ? first->error().c_str() : "no reply");
        return 1;
    }
    const auto& got = std::get<ServerReply::WxmeRead>((*first)->value).file;
    std::printf("wxme-read cold: %.1f ms (%zu images, %zu bytes of text)\n",
                std::chrono::duration<double, std::milli>(end - start).count(), got.images.size(), got.text.size());
    double warm = time_request(*server, read, rounds);
    if (warm < 0) return 1;
    std::printf("wxme-read warm: %.1f ms\n", warm);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const bool wxme = argc > 1 && std::string(argv[1]) == "--wxme";
    const int arg = wxme ? 2 : 1;
    int rounds = argc > arg ? std::max(1, std::atoi(argv[arg])) : 7;
    return wxme ? run_wxme(rounds) : run(rounds);
}
