// terminal_bench [MEGABYTES]
//
// Writes MEGABYTES (default 50) of lines with SGR colours to a temporary
// file, runs `cat` on it in a terminal session started as the panel starts
// one, and meanwhile takes a renderable view of the grid every 16 ms as the
// painter would. Prints the throughput into the grid (MB/s, from start to the
// child's exit) and the longest and median time the UI side waited for the
// grid lock.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "terminal/session.h"

namespace {

using namespace vandrel::terminal;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::size_t write_input_file(const fs::path& path, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::size_t written = 0;
    for (unsigned i = 0; written < bytes; ++i) {
        const std::string line = "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) +
                                 " \x1b[1;38;5;" + std::to_string(i % 256) + "mcoloured text of a typical log\x1b[0m " +
                                 std::string(20 + i % 30, 'x') + "\r\n";
        out << line;
        written += line.size();
    }
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
    char tmpl[] = "/tmp/vandrel-terminal-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    const std::size_t bytes = write_input_file(dir / "input.txt", megabytes * 1024 * 1024);

    auto session = TerminalSession::create(dir, PtyProgram{"cat", {(dir / "input.txt").string()}}, "bench", [] {});
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        return 1;
    }
    TerminalSession& s = **session;
    s.listener_state->text_area_size.set({50, 200, 9, 18});
    {
        std::lock_guard lock(s.term->lock());
        s.term->resize(50, 200);
    }
    std::vector<double> waits_ms;
    const auto started = Clock::now();
    if (auto error = s.start()) {
        std::fprintf(stderr, "start: %s\n", error->c_str());
        return 1;
    }
    auto next_frame = Clock::now();
    std::size_t cells = 0;
    while (!s.listener_state->exit_code.get()) {
        next_frame += std::chrono::milliseconds(16);
        std::this_thread::sleep_until(next_frame);
        const auto asked = Clock::now();
        std::lock_guard lock(s.term->lock());
        waits_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        const RenderableView view = s.term->view();
        cells += view.lines.size() * static_cast<std::size_t>(view.columns);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::sort(waits_ms.begin(), waits_ms.end());
    std::printf("%.1f MB through the grid in %.2f s: %.1f MB/s\n", bytes / 1048576.0, seconds,
                bytes / 1048576.0 / seconds);
    if (!waits_ms.empty())
        std::printf("UI lock wait over %zu snapshots: median %.3f ms, max %.3f ms (%zu cells copied)\n",
                    waits_ms.size(), waits_ms[waits_ms.size() / 2], waits_ms.back(), cells);
    session->reset();

    // The same bytes fed straight into a grid of the same size, without the
    // PTY and the reader thread: the parsing and scrollback cost alone.
    {
        std::ifstream in(dir / "input.txt", std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Grid grid(50, 200, TerminalListener{});
        Processor processor;
        const auto t0 = Clock::now();
        for (std::size_t at = 0; at < all.size(); at += 4096)
            processor.advance(grid, std::string_view(all).substr(at, 4096));
        const double grid_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf("grid alone (200 x 50): %.1f MB/s\n", all.size() / 1048576.0 / grid_seconds);
        Grid small(24, 80, TerminalListener{});
        const auto t1 = Clock::now();
        for (std::size_t at = 0; at < all.size(); at += 4096)
            processor.advance(small, std::string_view(all).substr(at, 4096));
        const double small_seconds = std::chrono::duration<double>(Clock::now() - t1).count();
        std::printf("grid alone (80 x 24): %.1f MB/s\n", all.size() / 1048576.0 / small_seconds);
    }
    fs::remove_all(dir);
    return 0;
}
